/*
 * Loads sequences from XML, compiles their scripts and runs them in the order their prerequisites
 * allow. BeginElement creates a sequence and EndElement reads and compiles its script behind a
 * prelude that declares the world's named objects and groups. Tick starts what is ready, and
 * OnScriptEnd marks a sequence finished and calls Tick again, so one ending sets off the next. The
 * progress is kept as text in the script environment, not in the sequence, while the compiled
 * source is saved with the sequence.
 */
#include "scenario/sequence_manager.h"

#include "engine/core/crash_report.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

ZR_IMPLEMENT_CLASS(CZRSequence, CZRPersistent, "CZRSequence")
ZR_IMPLEMENT_CLASS(CZRSequenceManager, CZRScriptable, "CZRSequenceManager")

namespace {

bool NameIs(const char* a, const char* b) { return StrCompareNoCase(a, b) == 0; }

// Gives the raw value, still with its XML escapes, so callers unescape it. Null means the
// attribute is absent, which differs from an empty value.
const char* Attr(const TXMLElement* e, const char* name) {
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (NameIs(e->attributes[i].name, name)) return e->attributes[i].value;
    return nullptr;
}

// A saved count, bounded by the bytes left (every entry takes at least `least` bytes).
void CheckCount(CZRPersistStream& stream, int32_t count, uint32_t least, uint32_t limit) {
    if (count < 0 || static_cast<uint32_t>(count) > limit) throw CZRPersistException(ERR_INVALIDFORMAT);
    // The product is taken in 64 bits so that it cannot wrap. With a least size of 6, a count of
    // 100 needs 600 bytes and is rejected when 599 remain. Without a port only the fixed limit
    // applies.
    if (CZRPersistPort* port = stream.GetPort(); port && static_cast<uint64_t>(count) * least > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
}

void SequenceLog(const char* format, const char* text) {
    CLog* log = GetLog();
    if (log && log->IsEnabled()) {
        log->Print("\r\n ");
        log->Print(format, text);
    }
}

// Accepts ASCII letters, digits and underscores, with no digit in front: "gate_2" passes, "2gate"
// and "north gate" do not. The prelude uses names as script variables, where one bad name would
// keep the whole sequence from compiling.
bool IsIdentifier(const std::string& name) {
    if (name.empty()) return false;
    auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Compiles the sequence's whole text under its name; false when it does not compile.
bool CompileSequence(const std::string& name, const std::string& text) {
    return GetScriptLibrary().CompileAndStore(name.c_str(), text.c_str(), "void", true) == nullptr;
}

// Milliseconds between the slices of a sequence's script.
int32_t SequenceInterval() {
    CHashIni ini(8, 64);
    if (ini.Load("data/zrConst.ini")) return 100;
    int32_t v = 100;
    // Text without a leading number is read as 0, and zero or less falls back to 100 below. So
    // "250" gives 250, while "abc" and "-5" give 100.
    if (const char* text = ini.GetValue("GamePlay", "SequenceExecutionInterval")) v = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    return v > 0 ? v : 100;
}

const char kWaiting[] = "Waiting";
const char kRunning[] = "Running";
const char kFinished[] = "Finished";

}  // namespace

// Builds the declarations, then the assignments, then an opening brace that EndElement closes
// after the script. With an object gate and the groups gate and wolves the result is `NamedObj
// gate;Query wolves;gate=GetNamedObj("gate");wolves=Group("wolves");{`. It holds no line break, so
// the script's own lines keep their numbers. Only names registered at this moment are included.
std::string BuildSequencePrelude() {
    std::vector<std::string> objects, groups;
    auto collect = [&objects](const std::string& name, CZRAQuery*) { objects.push_back(name); };
    GetNamedObjRegistry().ForEachEntry(collect);
    GetTemplateNamedObjRegistry().ForEachEntry(collect);
    // Sorting serves twice: std::unique drops only neighbouring duplicates, and the binary search
    // below needs the order. A name in both object registries is thus declared once.
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    GetGroupRegistry().ForEachEntry([&](const std::string& name, CZRAQuery*) {
        // A name that is also an object's stays an object, since declaring it twice with different
        // types would clash.
        if (!std::binary_search(objects.begin(), objects.end(), name)) groups.push_back(name);
    });
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::string text;
    for (const std::string& n : objects)
        if (IsIdentifier(n)) text += "NamedObj " + n + ";";
    for (const std::string& n : groups)
        if (IsIdentifier(n)) text += "Query " + n + ";";
    for (const std::string& n : objects)
        if (IsIdentifier(n)) text += n + "=GetNamedObj(\"" + n + "\");";
    for (const std::string& n : groups)
        if (IsIdentifier(n)) text += n + "=Group(\"" + n + "\");";
    return text + "{";
}

void CZRSequence::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "sequence");
    stream.PersistString(name, "name");
    stream.PersistInt(compiled, "compiled-successfully");
    {
        CZRPersistSection pre(stream, "prerequisite");
        int32_t count = static_cast<int32_t>(prerequisites.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            // A saved string takes at least 4 bytes, so the count is checked against the remaining
            // data before the vector is sized by it.
            CheckCount(stream, count, 4, 1u << 20);
            prerequisites.assign(static_cast<size_t>(count), std::string());
        }
        for (std::string& p : prerequisites) {
            CZRPersistXMLSection object(stream, "object");
            stream.PersistString(p, "sequence");
        }
    }
    stream.PersistInt(autorun, "autorun");
    stream.PersistInt(local, "local");
    stream.PersistInt(id, "id");
    stream.PersistInt(lastInstrExceedTime, "lastinstrexceedtime");
    // Depends on `compiled` having been read further up: the text is in the stream only when that
    // flag is set, so the two must keep their order.
    if (compiled) stream.PersistString(source, "source");
    // The saved text is compiled again, so that a running sequence's thread finds its code.
    if (stream.IsLoading && compiled && !CompileSequence(name, source)) compiled = 0;
}

CZRSequenceManager::CZRSequenceManager() = default;

CZRSequenceManager::CZRSequenceManager(CZRThreadManager* scheduler) : CZRScriptable(scheduler, false, false, false) {
    SetMaxScripts(1);
}

CZRSequenceManager::~CZRSequenceManager() = default;

const CZRSequence* CZRSequenceManager::FindSequence(const std::string& name) const {
    auto it = m_Sequences.find(name);
    return it == m_Sequences.end() ? nullptr : it->second.get();
}

// The dropped ones are included because the manager owns them too, although FindSequence does not
// reach them.
std::vector<const CZRSequence*> CZRSequenceManager::GetOwnedSequences() const {
    std::vector<const CZRSequence*> out;
    for (const auto& kv : m_Sequences) out.push_back(kv.second.get());
    for (const auto& d : m_Dropped) out.push_back(d.get());
    return out;
}

ErrName CZRSequenceManager::LoadFile(const char* path, bool local) {
    // Sequences already held are not cleared, so several files can be loaded one after another.
    // For a name that occurs twice the first one stays.
    m_Current = nullptr;
    m_LoadingLocal = local ? 1 : 0;
    CXMLReader reader(this);
    ErrName err = reader.ParseFile(path, 4096);
    // A file that is not there, whichever layer says so, is "NOTFOUND".
    if (err == ERR_FILENOTFOUND || err == ERR_PATHNOTFOUND || err == ERR_VOLUMENOTFOUND) err = ERR_NOTFOUND;
    // A parse that stops inside a `sequence` element never reaches its EndElement, so the
    // half-open state is cleared here as well.
    m_Current = nullptr;
    m_ScriptPath.clear();
    return err;
}

void CZRSequenceManager::BeginElement(CXMLReader*, TXMLElement* e) {
    if (NameIs(e->name, "sequence")) {
        const char* name = Attr(e, "name");
        const char* script = Attr(e, "script");
        const char* autorun = Attr(e, "autorunallowed");
        std::string n = name ? UnescapeXMLText(name) : std::string();
        m_ScriptPath = script ? UnescapeXMLText(script) : std::string();
        if (m_Sequences.count(n) || m_Sequences.size() >= kMaxSequences) {
            // A duplicate, or one above the limit, is read into the scratch object. Its
            // prerequisites land there and not on a kept sequence, and EndElement ignores it. The
            // fresh value removes what an earlier duplicate left.
            m_Scratch = CZRSequence();
            m_Current = &m_Scratch;
            return;
        }
        auto seq = std::make_unique<CZRSequence>();
        seq->name = n;
        seq->script = m_ScriptPath;
        // Only the exact text "no" switches autorun off. A missing attribute, "No" or "false"
        // leaves it on.
        seq->autorun = (autorun && UnescapeXMLText(autorun) == "no") ? 0 : 1;
        seq->local = m_LoadingLocal;
        // The id is also the script slot: Start runs the script in it, and OnScriptEnd finds the
        // sequence by it.
        seq->id = m_CurId++;
        // Taken before the move below, which empties `seq`. The object itself stays at its
        // address.
        m_Current = seq.get();
        m_Sequences.emplace(n, std::move(seq));
    } else if (NameIs(e->name, "prerequisite") && m_Current) {
        const char* name = Attr(e, "sequencename");
        // Kept by name, so a sequence may name one that comes later in the file. Tick looks the
        // names up.
        if (name && m_Current->prerequisites.size() < 4096) m_Current->prerequisites.push_back(UnescapeXMLText(name));
    }
}

void CZRSequenceManager::EndElement(CXMLReader*, TXMLElement* e) {
    if (!NameIs(e->name, "sequence")) return;
    // The open state is copied and cleared before anything can return, so no exit leaves m_Current
    // pointing at a finished element.
    CZRSequence* seq = m_Current;
    const std::string path = m_ScriptPath;
    m_Current = nullptr;
    m_ScriptPath.clear();
    if (!seq || seq == &m_Scratch || path.empty()) return;
    std::unique_ptr<CFile> file = FileOpen(path.c_str(), FILE_READ | FILE_SHARE_READ);
    std::string body;
    if (file) {
        const uint32_t size = file->GetSize();
        body.resize(size);
        uint32_t got = 0;
        // A read error or a short read drops the file, which leads into the same failure branch as
        // a file that did not open. An empty file skips the read and compiles as an empty block.
        if (size && (file->Read(body.data(), size, &got) || got != size)) file.reset();
    }
    if (!file) {
        SequenceLog("Error compiling sequence script %s", path.c_str());
        return;
    }
    // A text with a zero byte ends there, as the compiler reads it.
    body.resize(std::strlen(body.c_str()));
    const std::string text = BuildSequencePrelude() + body + "\n}";
    // A sequence that fails here stays registered with `compiled` at 0. Tick later marks it
    // finished without running it, so those that wait for it can go on.
    if (!CompileSequence(seq->name, text)) {
        SequenceLog("Error compiling sequence script %s", path.c_str());
        return;
    }
    seq->compiled = 1;
    seq->source = text;
}

std::string CZRSequenceManager::StatusKey(const CZRSequence& seq) const {
    // The map name is part of the key, as in "/SequenceStatus/Vale/intro", so sequences of the
    // same name on two maps have separate progress.
    return "/SequenceStatus/" + GetWorld().State().mapName + "/" + seq.name;
}

// Returns 0 for waiting, 1 for running and 2 for finished. A missing entry is written as "Waiting"
// on the way, and an unknown text counts as waiting. Without an environment the answer is 0 and
// nothing is written.
int32_t CZRSequenceManager::GetSequenceStatus(const CZRSequence& seq) {
    CZREnvironment* env = GetEnvironment();
    if (!env) return 0;
    const std::string key = StatusKey(seq);
    const std::string value = env->ReadString(key.c_str());
    if (value.empty()) {
        env->WriteString(key.c_str(), kWaiting);
        return 0;
    }
    return value == kRunning ? 1 : value == kFinished ? 2 : 0;
}

void CZRSequenceManager::DumpSequenceStatus() const {
    const CZREnvironment* env = GetEnvironment();
    CrashReportPrintf("\r\n--------[ Sequences ]--------\r\n");
    for (const auto& [name, seq] : m_Sequences) {
        // Reads the environment directly instead of through GetSequenceStatus, which would write
        // missing entries. A report must not change the state it describes.
        std::string status = env ? env->ReadString(StatusKey(*seq).c_str()) : std::string();
        CrashReportPrintf("%s: %s%s\r\n", name.c_str(), status.empty() ? kWaiting : status.c_str(),
                          seq->compiled ? "" : " (not compiled)");
    }
}

void CZRSequenceManager::SetSequenceStatus(const CZRSequence& seq, const char* status) {
    if (CZREnvironment* env = GetEnvironment()) env->WriteString(StatusKey(seq).c_str(), status);
}

void CZRSequenceManager::Start(CZRSequence& seq) {
    const uint32_t slot = static_cast<uint32_t>(seq.id);
    if (RunScript(slot, seq.name.c_str(), 0, SequenceInterval(), nullptr, 0)) {
        SequenceLog("Error compiling sequence script %s", seq.name.c_str());
        // A script that cannot be started counts as finished, so its dependents are not held up by
        // it.
        SetSequenceStatus(seq, kFinished);
        return;
    }
    if (ScriptThread* t = GetScriptThread(slot); t && t->interpreter) t->interpreter->SetName("/");
    SetSequenceStatus(seq, kRunning);
}

void CZRSequenceManager::Tick() {
    // Passes repeat because finishing one sequence can free another that the name order has
    // already gone by. Say a needs b, and b is not compiled: the first pass skips a and marks b
    // finished, the second starts a, the third finds nothing to do.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& [name, seq] : m_Sequences) {
            // Every sequence's status is read (a missing one becomes "Waiting").
            if (GetSequenceStatus(*seq) != 0 || !seq->autorun) continue;
            bool ready = true;
            for (const std::string& p : seq->prerequisites) {
                auto it = m_Sequences.find(p);
                if (it == m_Sequences.end()) {
                    // A prerequisite that does not exist is logged and then treated as met.
                    SequenceLog("%s sequence not found", p.c_str());
                    continue;
                }
                // A running prerequisite still blocks. Two waiting sequences that name each other
                // are therefore never started here.
                if (GetSequenceStatus(*it->second) != 2) {
                    ready = false;
                    break;
                }
            }
            if (!ready) continue;
            changed = true;
            if (seq->compiled) Start(*seq);
            else SetSequenceStatus(*seq, kFinished);
        }
    }
}

int CZRSequenceManager::OnScriptEnd(uint32_t slot, bool) {
    // The flag passed with the slot is not looked at: however the script ended, the sequence
    // counts as finished. Tick follows at once and starts what was waiting for it.
    for (auto& [name, seq] : m_Sequences)
        if (static_cast<uint32_t>(seq->id) == slot) SetSequenceStatus(*seq, kFinished);
    Tick();
    return 0;
}

void CZRSequenceManager::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "sequencemanager");
    {
        CZRPersistSection seqs(stream, "sequences");
        int32_t count = static_cast<int32_t>(m_Sequences.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (!stream.IsLoading) {
            for (auto& [name, seq] : m_Sequences) {
                // The map's keys are const, while PersistString takes a string it can also fill,
                // hence the copy.
                std::string key = name;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistString(key, "sequence");
                }
                CZRPersistXMLSection v(stream, "value");
                stream.PersistObject(seq.get(), "sequence", 0);
            }
        } else {
            // Counts at least 6 bytes for an entry, and the stream may not hold more sequences
            // than BeginElement would accept.
            CheckCount(stream, count, 6, kMaxSequences);
            m_Sequences.clear();
            for (int32_t i = 0; i < count; ++i) {
                std::string key;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistString(key, "sequence");
                }
                CZRSequence* seq = nullptr;
                {
                    CZRPersistXMLSection v(stream, "value");
                    PersistObjPtr(seq, stream, "sequence");
                }
                if (!seq) continue;
                // A shared reference to a sequence already kept, or a second key: keep one owner.
                bool owned = false;
                for (auto& kv : m_Sequences) owned = owned || kv.second.get() == seq;
                if (owned) continue;
                for (auto& d : m_Dropped) owned = owned || d.get() == seq;
                if (owned) continue;
                if (m_Sequences.count(key)) {
                    // A different object under a key already taken is kept alive here, not
                    // deleted, so a later reference to it in the stream is still valid and is
                    // recognised by the check above.
                    m_Dropped.emplace_back(seq);
                    continue;
                }
                m_Sequences.emplace(key, std::unique_ptr<CZRSequence>(seq));
            }
        }
    }
    // Comes after the sequences, whose loading has compiled their texts again by this point.
    CZRScriptable::Persist(stream);
    stream.PersistString(m_ScriptPath, "script");
    // Saved so that sequences added after a load get ids, and with them script slots, that
    // continue from the earlier ones.
    stream.PersistInt(m_CurId, "curid");
    stream.PersistInt(m_LoadingLocal, "loading-local");
}
