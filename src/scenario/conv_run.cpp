/*
 * Drives a conversation as a cycle of two steps: say a phrase, then gather and filter what may
 * follow it. Init fills the document and the actors' objects before the first gathering, because
 * conditions are passed those objects. Advance and Choose move the cursor, run the phrase's
 * scripts through SayPhrase and rebuild the candidates through BuildCandidates, CheckPhrase and
 * ApplyMode, so follow-up conditions see what the phrase's action changed. Runs list themselves in
 * a table kept in the world, through which ApplyConvMove finds them by id.
 */
#include "scenario/conv_run.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "game/world/conv_registry.h"
#include "scenario/conv_windows.h"
#include "script/code_block.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_value.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char kConditionSig[] = "bool, Unit prev_actor, Unit actor";
const char kActionSig[] = "void, Unit prev_actor, Unit actor";
const char kReturnSig[] = "str OUT, Unit prev_actor, Unit actor";
constexpr uint32_t kConvScriptBudget = 268435455;

// A Unit value as the stack holds it: the 16-bit handle and a 32-bit offset of 0.
struct TConvUnitArg {
    // The handle goes in low byte first: 0x1234 is stored as 34 12 00 00 00 00. Arg points into
    // this array, so the object must outlive the script run that uses it.
    uint8_t bytes[6] = {};
    explicit TConvUnitArg(uint16_t handle) {
        bytes[0] = static_cast<uint8_t>(handle);
        bytes[1] = static_cast<uint8_t>(handle >> 8);
    }
    ScriptArg Arg() const { return ScriptArg::Value(bytes, sizeof bytes); }
};

// Runs a block to its end under the conversation's script name; false when it failed or could
// not start. The interpreter is asked for its string result before it goes.
bool RunConvScript(uint8_t* block, const ScriptArg* args, uint32_t count, const std::string& scriptName,
                   std::string* result = nullptr) {
    CInterpreter interp(block, args, count);
    if (interp.GetError()) return false;
    interp.SetName(scriptName.c_str());
    interp.Run(kConvScriptBudget, nullptr);
    if (interp.GetStatus() != CInterpreter::kEnded) return false;
    if (result) {
        std::vector<char> text(256);
        // A true answer means the text did not fit, so the buffer grows fourfold (256, 1024, 4096
        // and so on) and the call is repeated. When 16 MiB is still too small the script counts as
        // failed.
        while (interp.GetReturnValue(text.data(), static_cast<uint32_t>(text.size()))) {
            if (text.size() >= (1u << 24)) return false;
            text.resize(text.size() * 4);
        }
        *result = text.data();
    }
    return true;
}

// A phrase script compiled against its signature (FreeCodeBlock), or null after logging that it
// did not compile, with the phrase's text.
uint8_t* CompilePhraseScript(const std::string& source, const char* signature, const char* kind,
                             const std::string& phraseText) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(source.c_str(), signature, &size);
    if (!block) LogMessage("%s script for phrase '%s' did not compile!", kind, phraseText.c_str());
    return block;
}

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty string gives one empty part.
void SplitConvLabels(const std::string& labels, std::vector<std::string>& out) {
    size_t start = 0;
    for (;;) {
        const size_t semi = labels.find(';', start);
        out.push_back(labels.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) return;
        start = semi + 1;
    }
}

void DropNotEligible(std::vector<int32_t>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](int32_t c) { return (c & kConvNotEligible) != 0; }),
               list.end());
}

}  // namespace

// The game's runs by id, kept in the world. Each run remembers the table it is listed in; a table
// that goes before its runs (its world went with runs still alive) unlists them.
struct TConvRunTable {
    TConvRunTable() = default;
    TConvRunTable(const TConvRunTable&) = delete;
    TConvRunTable& operator=(const TConvRunTable&) = delete;
    ~TConvRunTable() {
        // The runs are not owned here. Clearing their pointer keeps a later run destructor from
        // erasing itself from a map that no longer exists.
        for (auto& [id, run] : runs) run->m_Table = nullptr;
    }
    std::map<uint32_t, CZRConvRun*> runs;
};

namespace {

TConvRunTable& RunTable() {
    // Part hands out a reference to the world's own slot, so the table made here on first use
    // stays with that world. Lookups by id therefore see only the runs of the current world.
    std::unique_ptr<TConvRunTable>& kept = GetWorld().Part<TConvRunTable>();
    if (!kept) kept = std::make_unique<TConvRunTable>();
    return *kept;
}

std::map<uint32_t, CZRConvRun*>& ConvRunTable() { return RunTable().runs; }

}  // namespace

CZRConvRun* FindConvRun(uint32_t id) {
    auto it = ConvRunTable().find(id);
    return it == ConvRunTable().end() ? nullptr : it->second;
}

bool ApplyConvMove(uint32_t id, uint8_t move, int32_t choice) {
    CZRConvRun* run = FindConvRun(id);
    // End itself does not test for a finished run, so this check is what keeps a late or repeated
    // end move from ending a run twice.
    if (!run || run->IsFinished()) return false;
    switch (move) {
    case kConvMoveAdvance:
        return run->Advance();
    case kConvMoveChoose:
        return run->Choose(choice);
    case kConvMoveEnd:
        if (!run->GetCandidates().empty()) return false;
        run->End();
        return true;
    default:
        return false;
    }
}

uint16_t IZRConvActorFinder::FindActorObject(const std::string& actorName) {
    CZRAQuery* query = GetNamedObjRegistry().Find(actorName);
    if (!query) return kConvNoObject;
    // Dead objects are dropped before counting: a query with one living and one dead unit resolves
    // to the living one, while two living units give no object.
    query->RemoveDead();
    const TQueryList& list = query->GetList();
    return list.size() == 1 ? list.front() : kConvNoObject;
}

CZRConvRun::CZRConvRun() {
    uint32_t& last = GetWorld().State().lastConversationId;
    // The counter is part of the world's state. After 4294967295 it wraps to 0, which is skipped,
    // then tries 1, and goes on to 2 if a living run still holds 1.
    do {
        ++last;  // 0 is no run; an id still held (after wrapping round) is skipped
    } while (last == 0 || ConvRunTable().count(last));
    m_Id = last;
    m_Table = &RunTable();
    m_Table->runs[m_Id] = this;
}

CZRConvRun::~CZRConvRun() {
    // The run is still listed under its id during this call; it is unlisted only afterwards.
    ConversationStopped(m_Id);
    if (m_Table) m_Table->runs.erase(m_Id);
    ClearConditionCache();
}

void CZRConvRun::SetConditionCache(bool on) {
    m_CacheConditions = on;
    if (!on) ClearConditionCache();
}

void CZRConvRun::ClearConditionCache() {
    // A null entry records a condition that did not compile, so there is nothing to free for it.
    for (auto& [phrase, block] : m_Conditions)
        if (block) FreeCodeBlock(block);
    m_Conditions.clear();
}

ErrName CZRConvRun::Init(const std::string& name) {
    CZRWorld& world = GetWorld();
    return Init(name, world.GetLocalConversations(), world.GetGlobalConversations());
}

ErrName CZRConvRun::Init(const std::string& name, const CZRConvRegistry* local, const CZRConvRegistry* global) {
    // Cached blocks are keyed by phrase index alone, so they must go before another document gives
    // those indexes other conditions.
    ClearConditionCache();
    m_Current = m_Previous = -1;
    m_Candidates.clear();
    m_Finished = false;
    m_Doc.restore_view = 0;

    const std::string localPath = local ? local->FindPath(name) : std::string();
    const std::string globalPath = localPath.empty() && global ? global->FindPath(name) : std::string();
    if (!localPath.empty()) m_Doc.Load(localPath.c_str(), kConvLoadTranslate);
    else if (!globalPath.empty()) m_Doc.Load(globalPath.c_str(), kConvLoadTranslate | kConvLoadGlobal);

    const size_t actors = m_Doc.actors.size();
    m_ActorObjects.assign(actors, kConvNoObject);
    m_ActorIcons.assign(actors, std::string());
    m_ActorNames.assign(actors, std::string());
    IZRConvActorFinder defaultFinder;
    IZRConvActorFinder& finder = m_Finder ? *m_Finder : defaultFinder;
    // The finder is consulted only here, so SetActorFinder has to be called before Init to have an
    // effect.
    for (size_t i = 0; i < actors; ++i) m_ActorObjects[i] = finder.FindActorObject(m_Doc.actors[i]);

    // With -1 as the previous phrase, an empty startup list begins gathering at phrase 0.
    BuildCandidates(m_Candidates, -1, m_Doc.startup, m_Doc.startup_phrases);
    if (m_Candidates.size() == 1) {
        m_Previous = m_Current;
        m_Current = m_Candidates.front();
        SayPhrase(m_Previous, m_Current);
        const CZRConvPhrase& p = m_Doc.phrases[static_cast<size_t>(m_Current)];
        BuildCandidates(m_Candidates, m_Current, p.followup, p.followup_phrases);
    }
    // Comes after a single startup phrase has been said, so a derived class can receive
    // OnPhraseSaid before OnOpen.
    OnOpen();
    return nullptr;
}

void CZRConvRun::BuildCandidates(std::vector<int32_t>& list, int32_t previous, int32_t mode,
                                 const std::string& labels) {
    list.clear();
    const int32_t count = static_cast<int32_t>(m_Doc.phrases.size());
    if (labels.empty()) {
        // Without labels the candidates are neighbours in the document. If phrases 4, 5 and 6 have
        // actors 1, 1 and 0, then after phrase 3 the list is 4 and 5. After the last phrase
        // nothing is left and the list stays empty.
        const int32_t first = previous + 1;
        if (first < 0 || first >= count) return;
        const int32_t actor = m_Doc.phrases[static_cast<size_t>(first)].actor;
        for (int32_t i = first; i < count && m_Doc.phrases[static_cast<size_t>(i)].actor == actor; ++i)
            CheckPhrase(list, i, previous);
    } else {
        std::vector<std::string> parts;
        SplitConvLabels(labels, parts);
        // The order of the labels comes first, document order second. A label named twice lists
        // its phrases twice and evaluates their conditions twice.
        for (const std::string& label : parts)
            for (int32_t i = 0; i < count; ++i)
                if (m_Doc.phrases[static_cast<size_t>(i)].label == label) CheckPhrase(list, i, previous);
    }
    ApplyMode(list, previous, mode);
}

void CZRConvRun::KeepRandom(std::vector<int32_t>& list) {
    // An empty list draws nothing, but a single entry still takes a draw. Changing either would
    // shift the shared generator for everything that draws after it.
    if (list.empty()) return;
    CRandom& random = m_Random ? *m_Random : GetWorld().State().syncRandom;
    const int32_t k = random.Random(0, static_cast<int32_t>(list.size()) - 1);
    const int32_t kept = list[static_cast<size_t>(std::clamp<int32_t>(k, 0, static_cast<int32_t>(list.size()) - 1))];
    list.assign(1, kept);
}

void CZRConvRun::ApplyMode(std::vector<int32_t>& list, int32_t previous, int32_t mode) {
    switch (mode) {
    case kConvChoice:
        DropNotEligible(list);
        return;
    case kConvRandom:
        DropNotEligible(list);
        KeepRandom(list);
        return;
    case kConvEnd:
        list.clear();
        return;
    case kConvCycle:
    case kConvCycleThenFirst:
    case kConvCycleThenRandom:
        break;
    default:  // kConvFirst
        DropNotEligible(list);
        if (list.size() > 1) list.resize(1);
        return;
    }

    // The cycle modes need the full list with its marks, because the stored position counts
    // ineligible entries too. Dropping them first would make the same position mean another phrase
    // whenever a condition changes.
    CZREnvironment* env = GetEnvironment();
    // The position lives outside the run, so a later run of the same conversation continues the
    // cycle. Startup phrases use the key ending in "Phrase -1".
    const std::string key = "/" + m_Doc.name + "/Phrase " + std::to_string(previous);
    const int32_t gathered = static_cast<int32_t>(list.size());
    int32_t p = env ? env->ReadInt(key.c_str()) : 0;
    auto findFrom = [&](int32_t from) {
        for (int32_t j = std::max(from, 0); j < gathered; ++j)
            if (!(list[static_cast<size_t>(j)] & kConvNotEligible)) return j;
        return -1;
    };
    int32_t j = findFrom(p);
    // Only the plain cycle wraps. With three eligible entries and p = 3 the first search finds
    // nothing, the second returns entry 0, and the stored position becomes 1.
    if (j < 0 && mode == kConvCycle) j = findFrom(0);
    if (j >= 0) {
        list.assign(1, list[static_cast<size_t>(j)]);
        p = j + 1;
    } else if (mode == kConvCycle) {
        list.clear();
        p = gathered;
    } else {
        // The cycle is used up, so the mode falls back to the first or a random eligible entry.
        // The position is kept at or past the end: with three entries it stays 3, and every later
        // visit with the same list takes this fallback again.
        DropNotEligible(list);
        if (mode == kConvCycleThenFirst) {
            if (list.size() > 1) list.resize(1);
        } else {
            KeepRandom(list);
        }
        p = std::max(p, gathered);
    }
    if (env) env->WriteInt(key.c_str(), p);
}

uint16_t CZRConvRun::ObjectOfPhrase(int32_t phrase) const {
    if (phrase < 0 || static_cast<size_t>(phrase) >= m_Doc.phrases.size()) return kConvNoObject;
    return GetActorObject(m_Doc.phrases[static_cast<size_t>(phrase)].actor);
}

uint16_t CZRConvRun::GetActorObject(int32_t actor) const {
    if (actor < 0 || static_cast<size_t>(actor) >= m_ActorObjects.size()) return kConvNoObject;
    return m_ActorObjects[static_cast<size_t>(actor)];
}

bool CZRConvRun::RunCondition(int32_t index, int32_t previous) {
    const CZRConvPhrase& phrase = m_Doc.phrases[static_cast<size_t>(index)];
    uint8_t* block = nullptr;
    auto cached = m_Conditions.find(index);
    // Failed compilations are cached as null as well, so a broken condition is compiled only once
    // while the cache is on.
    if (m_CacheConditions && cached != m_Conditions.end()) {
        block = cached->second;
    } else {
        block = CompilePhraseScript(phrase.condition, kConditionSig, "Condition", phrase.text);
        if (m_CacheConditions) m_Conditions.emplace(index, block);
        if (!block) return false;
    }
    if (!block) {
        // A cached condition that did not compile is reported at every evaluation, as a new
        // compilation would be.
        LogMessage("Condition script for phrase '%s' did not compile!", phrase.text.c_str());
        return false;
    }

    uint8_t verdict = 0;
    // The script writes its bool through this handle into the local verdict, so the handle must be
    // unregistered before the function returns. Without a handle the condition counts as false.
    const uint16_t handle = RegisterScriptBlock(&verdict, 1);
    bool ok = false;
    if (handle != kNullScriptHandle) {
        const TConvUnitArg prev(ObjectOfPhrase(previous)), self(ObjectOfPhrase(index));
        const ScriptArg args[3] = {ScriptArg::Ref(ScriptRef{handle, 0}), prev.Arg(), self.Arg()};
        ok = RunConvScript(block, args, 3, ScriptName()) && verdict != 0;
        UnregisterScriptBlock(handle);
    }
    // With the cache on, m_Conditions owns the block and ClearConditionCache frees it; freeing it
    // here too would leave a dangling entry.
    if (!m_CacheConditions) FreeCodeBlock(block);
    return ok;
}

void CZRConvRun::CheckPhrase(std::vector<int32_t>& list, int32_t index, int32_t previous) {
    if (index < 0 || static_cast<size_t>(index) >= m_Doc.phrases.size()) return;
    if (m_Doc.phrases[static_cast<size_t>(index)].condition.empty() || RunCondition(index, previous))
        list.push_back(index);
    else
        list.push_back(index | kConvNotEligible);
}

void CZRConvRun::RunAction(int32_t index, int32_t previous) {
    const CZRConvPhrase& phrase = m_Doc.phrases[static_cast<size_t>(index)];
    if (phrase.action.empty()) return;
    uint8_t* block = CompilePhraseScript(phrase.action, kActionSig, "Action", phrase.text);
    if (!block) return;
    const TConvUnitArg prev(ObjectOfPhrase(previous)), self(ObjectOfPhrase(index));
    const ScriptArg args[2] = {prev.Arg(), self.Arg()};
    RunConvScript(block, args, 2, ScriptName());
    FreeCodeBlock(block);
}

void CZRConvRun::RunReturn(int32_t index, int32_t previous) {
    const CZRConvPhrase& phrase = m_Doc.phrases[static_cast<size_t>(index)];
    if (phrase.return_script.empty()) return;
    uint8_t* block = CompilePhraseScript(phrase.return_script, kReturnSig, "Return", phrase.text);
    if (!block) return;
    const TConvUnitArg prev(ObjectOfPhrase(previous)), self(ObjectOfPhrase(index));
    const ScriptArg args[3] = {ScriptArg::Text(""), prev.Arg(), self.Arg()};
    std::string value;
    const bool ok = RunConvScript(block, args, 3, ScriptName(), &value);
    FreeCodeBlock(block);
    // A failed script leaves the previous "Return Value" in the store untouched.
    if (!ok) return;
    if (CZREnvironment* env = GetEnvironment()) env->WriteString(("/" + m_Doc.name + "/Return Value").c_str(), value.c_str());
}

void CZRConvRun::SayPhrase(int32_t previous, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= m_Doc.phrases.size()) return;
    RunAction(index, previous);
    RunReturn(index, previous);
    OnPhraseSaid(index);
}

bool CZRConvRun::Advance() {
    if (m_Finished || m_Candidates.size() != 1) return false;
    m_Previous = m_Current;
    m_Current = m_Candidates.front();
    SayPhrase(m_Previous, m_Current);
    const CZRConvPhrase& p = m_Doc.phrases[static_cast<size_t>(m_Current)];
    BuildCandidates(m_Candidates, m_Current, p.followup, p.followup_phrases);
    OnRefresh();
    return true;
}

bool CZRConvRun::Choose(int32_t k) {
    // k is a position in the candidate list, not a phrase index: with candidates 7 and 9, k = 1
    // says phrase 9.
    if (m_Finished || m_Candidates.size() < 2 || k < 0 || static_cast<size_t>(k) >= m_Candidates.size())
        return false;
    m_Previous = m_Current;
    m_Current = m_Candidates[static_cast<size_t>(k)];
    SayPhrase(m_Previous, m_Current);
    const CZRConvPhrase& p = m_Doc.phrases[static_cast<size_t>(m_Current)];
    BuildCandidates(m_Candidates, m_Current, p.followup, p.followup_phrases);
    if (p.choice_text.empty()) {
        // The player has read the phrase in the list already: move on at once.
        if (m_Candidates.size() != 1) {
            // End notifies through OnEnd, so this path returns without asking for a refresh.
            End();
            return true;
        }
        m_Previous = m_Current;
        m_Current = m_Candidates.front();
        SayPhrase(m_Previous, m_Current);
        const CZRConvPhrase& next = m_Doc.phrases[static_cast<size_t>(m_Current)];
        // Only one automatic step is made: the follow-ups of this second phrase wait for the next
        // move.
        BuildCandidates(m_Candidates, m_Current, next.followup, next.followup_phrases);
    }
    OnRefresh();
    return true;
}

void CZRConvRun::End() {
    // Set before the hook and the stop call, so any move made from within them is refused.
    m_Finished = true;
    if (CZREnvironment* env = GetEnvironment()) env->WriteInt(("/" + m_Doc.name + "/IsFinished").c_str(), 1);
    OnEnd();
    ConversationStopped(m_Id);
}

bool CZRConvRun::EndIfNoPhrases() {
    if (m_Finished || m_Current >= 0 || !m_Candidates.empty()) return false;
    End();
    LogMessage("Conversation had no initial phrases!");
    return true;
}

ErrName CZRConvRun::SetActor(const std::string& actorName, uint16_t object, const char* iconPath,
                             const char* displayName) {
    for (size_t i = 0; i < m_Doc.actors.size() && i < m_ActorObjects.size(); ++i) {
        if (m_Doc.actors[i] != actorName) continue;
        m_ActorObjects[i] = object;
        if (iconPath && *iconPath) m_ActorIcons[i] = iconPath;
        if (displayName && *displayName) m_ActorNames[i] = displayName;
        return nullptr;
    }
    return ERR_BADPARAMS;
}

bool CZRConvRun::IsActor(uint16_t object) const {
    // Actors without an object hold kConvNoObject in this list, so without the first test that
    // value would match them.
    return object != kConvNoObject && std::find(m_ActorObjects.begin(), m_ActorObjects.end(), object) != m_ActorObjects.end();
}

const std::string& CZRConvRun::ChoiceTextOf(int32_t phrase) const {
    // The function returns a reference, so an invalid index needs a string that outlives the call.
    static const std::string empty;
    if (phrase < 0 || static_cast<size_t>(phrase) >= m_Doc.phrases.size()) return empty;
    const CZRConvPhrase& p = m_Doc.phrases[static_cast<size_t>(phrase)];
    return p.choice_text.empty() ? p.text : p.choice_text;
}
