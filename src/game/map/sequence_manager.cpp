/*
 * Reads sequences from an XML file, compiles their scripts and runs them in the order their
 * prerequisites allow. While LoadFile parses, BeginElement puts a record into the hash table and
 * EndElement compiles its script behind a generated prelude. Tick starts the waiting sequences
 * that are ready, and OnScriptEnd marks one finished and calls Tick again, so that one ending can
 * release the next. Progress is kept as text in the script environment, not in the record, while
 * the record's id doubles as its script slot. Saving writes the compiled text, which loading
 * compiles again before the script threads are restored.
 */
#include "game/map/sequence_manager.h"

#include "engine/core/crash_report.h"
#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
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
#include "script/script_compile.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/token_generator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

ZR_IMPLEMENT_CLASS(CZRSequence, CZRPersistent, "CZRSequence")
ZR_IMPLEMENT_CLASS(CZRSequenceManager, CZRScriptable, "CZRSequenceManager")

namespace {

bool NameIs(const char* a, const char* b) { return StrCompareNoCase(a, b) == 0; }

// Returns the first attribute whose name matches without regard to case, or null. The value is
// still in its escaped XML form, so the caller has to unescape it.
const char* Attr(const TXMLElement* e, const char* name) {
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (NameIs(e->attributes[i].name, name)) return e->attributes[i].value;
    return nullptr;
}

// A saved count, bounded by the bytes left (every entry takes at least `least` bytes).
void CheckCount(CZRPersistStream& stream, int32_t count, uint32_t least, uint32_t limit) {
    // The negative test comes first because the cast would turn -1 into 4294967295.
    if (count < 0 || static_cast<uint32_t>(count) > limit) throw CZRPersistException(ERR_INVALIDFORMAT);
    // The product is taken in 64 bits so that a large count cannot wrap round to a small one.
    // Without a port the fixed limit is the sole bound.
    if (CZRPersistPort* port = stream.GetPort(); port && static_cast<uint64_t>(count) * least > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
}

// The format must hold exactly one %s, which receives the text.
void SequenceLog(const char* format, const char* text) {
    CLog* log = GetLog();
    if (log && log->IsEnabled()) {
        log->Print("\r\n ");
        log->Print(format, text);
    }
}

const char kSequenceSignature[] = "void";

// Compiles the sequence's whole text under its name; false when it does not compile.
bool CompileSequence(const std::string& name, const std::string& text, const CScriptPrelude* prelude = nullptr) {
    // CompileAndStore answers null on success, hence the comparison. The code is stored under the
    // sequence's name, which is how Start asks for it later.
    return GetScriptLibrary().CompileAndStore(name.c_str(), text.c_str(), kSequenceSignature, true, prelude) == nullptr;
}

// Milliseconds between the slices of a sequence's script; 100 when the constants lack a
// positive value.
constexpr int32_t kDefaultSequenceInterval = 100;
int32_t SequenceInterval() {
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni("data/zrConst.ini", &err);
    if (err) return kDefaultSequenceInterval;
    // Text that is not a number gives 0 from strtol and so falls back to the default: "250" gives
    // 250, while "abc", "0" and "-5" give 100.
    int32_t v = kDefaultSequenceInterval;
    if (const char* text = ini->GetValue("GamePlay", "SequenceExecutionInterval")) v = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    return v > 0 ? v : kDefaultSequenceInterval;
}

// The table's sizes: each the next prime of its list.
constexpr uint32_t kTablePrimes[] = {193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};

// The status words as they stand in the environment. They are compared exactly, and any text other
// than the running and finished words counts as waiting.
const char kWaiting[] = "Waiting";
const char kRunning[] = "Running";
const char kFinished[] = "Finished";

}  // namespace

// Decides whether a registered name can be declared as a script variable. BuildSequencePrelude
// leaves out names that fail, since one bad declaration would spoil the prelude shared by the
// sequences of a file.
bool IsValidIdentifier(const std::string& name) {
    // The compiler takes variable names of at most this many characters.
    constexpr size_t kMaxVariableName = 31;
    if (name.empty() || name.size() > kMaxVariableName) return false;
    auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    // A keyword, a type name or a word operator reads as that symbol, never as a variable.
    for (const ScriptKeyword& k : kScriptKeywords)
        if (name == k.text) return false;
    // Names the compiler already knows as symbols are refused too; without a compiler this test is
    // skipped.
    if (const CScriptCompiler* compiler = GetScriptEngine().Compiler())
        for (const auto& symbol : compiler->symbols)
            if (symbol.first == name) return false;
    return true;
}

std::string SequenceStatusKey(const std::string& name) {
    // The map name is part of the key, so sequences of the same name on two maps keep separate
    // statuses: "intro" on map "m1" is found under "/SequenceStatus/m1/intro".
    return "/SequenceStatus/" + GetWorld().State().mapName + "/" + name;
}

// ---- the table ----

CZRSequenceTable::CZRSequenceTable() : m_Buckets(kTablePrimes[0]) {}

// Case-sensitive, with unsigned wrap-around. "ab" gives 5 * 97 + 98 = 583, which is bucket 4 of
// 193. The bucket decides the place in InOrder, so a different hash would also change the order in
// which ready sequences start.
uint32_t CZRSequenceTable::Hash(const std::string& name) {
    uint32_t h = 0;
    for (unsigned char c : name) h = 5 * h + c;
    return h;
}

CZRSequence* CZRSequenceTable::Find(const std::string& name) const {
    for (const auto& seq : m_Buckets[Hash(name) % m_Buckets.size()])
        if (seq->name == name) return seq.get();
    return nullptr;
}

// Takes ownership and does not look for a duplicate name; callers use Find first. The table grows
// when it would hold more sequences than buckets, so the 194th insertion moves from 193 to 389
// buckets.
void CZRSequenceTable::Insert(std::unique_ptr<CZRSequence> seq) {
    if (m_Count + 1 > m_Buckets.size()) {
        size_t next = m_Buckets.size();
        for (uint32_t p : kTablePrimes)
            if (p > m_Buckets.size()) {
                next = p;
                break;
            }
        // Past the last prime no larger size is found, so the table keeps its size and the buckets
        // simply get longer.
        if (next > m_Buckets.size()) {
            // Oldest first into the new buckets, so each keeps its insertion order.
            std::vector<std::vector<std::unique_ptr<CZRSequence>>> old(next);
            old.swap(m_Buckets);
            // These point at the owners inside old, which is not resized while they are in use.
            std::vector<std::unique_ptr<CZRSequence>*> all;
            for (auto& bucket : old)
                for (auto& s : bucket) all.push_back(&s);
            // Sort by id: the order in which they were inserted.
            std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return (*a)->id < (*b)->id; });
            for (auto* s : all) m_Buckets[Hash((*s)->name) % m_Buckets.size()].push_back(std::move(*s));
        }
    }
    // The bucket is chosen after any growth, because the bucket count is part of the choice, and
    // before the move, because the name is read through seq.
    auto& bucket = m_Buckets[Hash(seq->name) % m_Buckets.size()];
    bucket.push_back(std::move(seq));
    ++m_Count;
}

// Destroys the sequences, so pointers obtained from Find or InOrder become invalid. The number of
// buckets stays as it was.
void CZRSequenceTable::Clear() {
    for (auto& bucket : m_Buckets) bucket.clear();
    m_Count = 0;
}

// Empties the table and refills it by ascending id, so that within a bucket the order is again
// that of the ids. The bucket count is unchanged, because the number of sequences is.
void CZRSequenceTable::Reorder() {
    std::vector<std::unique_ptr<CZRSequence>> all;
    all.reserve(m_Count);
    for (auto& bucket : m_Buckets)
        for (auto& seq : bucket) all.push_back(std::move(seq));
    for (auto& bucket : m_Buckets) bucket.clear();
    m_Count = 0;
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    for (auto& seq : all) {
        m_Buckets[Hash(seq->name) % m_Buckets.size()].push_back(std::move(seq));
        ++m_Count;
    }
}

// Walks the buckets upwards and each bucket from its newest entry to its oldest: ids 3 and 9 in
// one bucket come out as 9, then 3. This is not the order of the file. The result is a snapshot of
// pointers, which stay valid when the table grows, since growth moves the owners and not the
// records.
std::vector<CZRSequence*> CZRSequenceTable::InOrder() const {
    std::vector<CZRSequence*> out;
    out.reserve(m_Count);
    for (const auto& bucket : m_Buckets)
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) out.push_back(it->get());
    return out;
}

// Builds the text placed before each script body, giving it a variable for every registered name
// that is a valid identifier. An object "Gate" and a group "Guards" yield NamedObj Gate;Query
// Guards;Gate=GetNamedObj("Gate");Guards=Group("Guards");{ and the caller must close the brace.
std::string BuildSequencePrelude() {
    std::vector<std::string> objects, groups;
    auto collect = [&objects](const std::string& name, CZRAQuery*) { objects.push_back(name); };
    GetNamedObjRegistry().ForEachEntry(collect);
    GetTemplateNamedObjRegistry().ForEachEntry(collect);
    // Sorting is needed by unique, which removes adjacent equals only, and by the binary search
    // below. It also makes the text independent of the order in which the registries are walked.
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    GetGroupRegistry().ForEachEntry([&](const std::string& name, CZRAQuery*) {
        // A name that is both an object and a group is declared as an object alone; otherwise the
        // prelude would declare the same variable twice.
        if (!std::binary_search(objects.begin(), objects.end(), name)) groups.push_back(name);
    });
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::string text;
    for (const std::string& n : objects)
        if (IsValidIdentifier(n)) text += "NamedObj " + n + ";";
    for (const std::string& n : groups)
        if (IsValidIdentifier(n)) text += "Query " + n + ";";
    for (const std::string& n : objects)
        if (IsValidIdentifier(n)) text += n + "=GetNamedObj(\"" + n + "\");";
    for (const std::string& n : groups)
        if (IsValidIdentifier(n)) text += n + "=Group(\"" + n + "\");";
    // The prelude contains no line break, so the body starts on the first line of the text and its
    // line numbers match those of the script file.
    return text + "{";
}

CZRSequenceCompiler::CZRSequenceCompiler() = default;
CZRSequenceCompiler::~CZRSequenceCompiler() = default;

// The prelude is built and compiled at the first call and then reused, so names registered
// afterwards are not seen by this object. LoadFile makes a new one for each file.
bool CZRSequenceCompiler::Compile(const std::string& name, const std::string& body, std::string* outText) {
    if (!m_Built) {
        m_Prelude = BuildSequencePrelude();
        m_Compiled = CompileScriptPrelude(m_Prelude.c_str(), kSequenceSignature);
        m_Built = true;
    }
    std::string text;
    // The two extra bytes are for the line break and closing brace added at the end.
    text.reserve(m_Prelude.size() + body.size() + 2);
    text += m_Prelude;
    text += body;
    text += "\n}";
    const bool ok = CompileSequence(name, text, m_Compiled.get());
    // The text is handed over after compiling, because the move empties it. The caller receives it
    // even when compiling failed.
    if (outText) *outText = std::move(text);
    return ok;
}

// Saves and loads one sequence. The script's path is not part of the record: the full compiled
// text, prelude included, is saved in its place, so loading does not need the script file.
void CZRSequence::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "sequence");
    stream.PersistString(name, "name");
    // This has to come before the source, because on loading the flag just read decides whether a
    // source is expected.
    stream.PersistInt(compiled, "compiled-successfully");
    {
        CZRPersistSection pre(stream, "prerequisite");
        int32_t count = static_cast<int32_t>(prerequisites.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            // The count is checked before it sizes the vector, so a damaged value cannot ask for a
            // huge allocation. The ceiling is 1048576 entries.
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
    if (compiled) stream.PersistString(source, "source");
    // The saved text is compiled again, so that a running sequence's thread finds its code.
    if (stream.IsLoading && compiled && !CompileSequence(name, source)) compiled = 0;
}

CZRSequenceManager::CZRSequenceManager() = default;

CZRSequenceManager::CZRSequenceManager(CZRThreadManager* scheduler) : CZRScriptable(scheduler, false, false, false) {
    SetMaxScripts(1);
}

CZRSequenceManager::~CZRSequenceManager() = default;

const CZRSequence* CZRSequenceManager::FindSequence(const std::string& name) const { return m_Sequences.Find(name); }

std::vector<const CZRSequence*> CZRSequenceManager::GetSequences() const {
    std::vector<const CZRSequence*> out;
    for (CZRSequence* seq : m_Sequences.InOrder()) out.push_back(seq);
    return out;
}

// Adds the records that loading kept out of the table but which the manager still owns, so this
// list can be longer than GetSequences.
std::vector<const CZRSequence*> CZRSequenceManager::GetOwnedSequences() const {
    std::vector<const CZRSequence*> out = GetSequences();
    for (const auto& d : m_Dropped) out.push_back(d.get());
    return out;
}

// Parses one file, with the reader calling BeginElement and EndElement on this object. The table
// is not cleared first, so several files add up, and a name already taken by an earlier file
// counts as a duplicate.
ErrName CZRSequenceManager::LoadFile(const char* path, bool local) {
    m_Current = nullptr;
    m_LoadingLocal = local ? 1 : 0;
    CXMLReader reader(this);
    // The compiler lives exactly as long as the parse, so the file's sequences share one prelude
    // and the next file gets one built from the names registered by then.
    m_Compiler = std::make_unique<CZRSequenceCompiler>();
    ErrName err = reader.ParseFile(path, 4096);
    m_Compiler.reset();
    // A file that is not there, whichever layer says so, is "NOTFOUND".
    if (err == ERR_FILENOTFOUND || err == ERR_PATHNOTFOUND || err == ERR_VOLUMENOTFOUND) err = ERR_NOTFOUND;
    // A parse that stops inside a sequence never reaches its end element, so the state is cleared
    // here as well.
    m_Current = nullptr;
    m_ScriptPath.clear();
    return err;
}

void CZRSequenceManager::BeginElement(CXMLReader*, TXMLElement* e) {
    if (NameIs(e->name, "sequence")) {
        // The attributes in document order: a duplicate name hands the rest of the element to
        // the scratch record, whose attributes, prerequisites and script are ignored.
        auto seq = std::make_unique<CZRSequence>();
        seq->local = m_LoadingLocal;
        CZRSequence* target = seq.get();
        bool named = false;
        m_ScriptPath.clear();
        for (uint32_t i = 0; i < e->attributeCount; ++i) {
            const char* attr = e->attributes[i].name;
            const std::string value = UnescapeXMLText(e->attributes[i].value);
            if (NameIs(attr, "name") && !named && target != &m_Scratch) {
                named = true;
                // A full table is treated like a duplicate name, and logged with the same message.
                if (m_Sequences.Find(value) || m_Sequences.Size() >= kMaxSequences) {
                    SequenceLog("%s duplicate sequence name", value.c_str());
                    m_Scratch = CZRSequence();
                    target = &m_Scratch;
                    continue;
                }
                seq->name = value;
            } else if (target == &m_Scratch) {
                continue;
            } else if (NameIs(attr, "script")) {
                m_ScriptPath = value;
            } else if (NameIs(attr, "autorunallowed")) {
                // The value is compared exactly: "no" turns automatic starting off, while "No" or
                // "false" leaves it as it was.
                if (value == "no") seq->autorun = 0;
            }
        }
        if (target == &m_Scratch || !named) {
            // Not kept: a duplicate, or no name at all.
            m_Scratch = CZRSequence();
            // The scratch record becomes current so that prerequisites nested in a rejected
            // element land there and not on a kept sequence.
            m_Current = &m_Scratch;
            m_ScriptPath.clear();
            return;
        }
        seq->script = m_ScriptPath;
        // The id is also the script slot used by Start and OnScriptEnd. Rejected elements do not
        // use one up.
        seq->id = m_CurId++;
        // The raw pointer is taken before ownership moves to the table. It stays good through
        // table growth, since the record itself does not move.
        m_Current = seq.get();
        m_Sequences.Insert(std::move(seq));
    } else if (NameIs(e->name, "prerequisite") && m_Current) {
        const char* name = Attr(e, "sequencename");
        // Names past the first 4096 are dropped and so are not waited for. A prerequisite may name
        // a sequence that comes later in the file, because names are looked up in Tick.
        if (name && m_Current->prerequisites.size() < 4096) m_Current->prerequisites.push_back(UnescapeXMLText(name));
    }
}

// Reads and compiles the script once the element is complete. On any failure the sequence stays in
// the table uncompiled, and Tick then treats it as one with nothing to run.
void CZRSequenceManager::EndElement(CXMLReader*, TXMLElement* e) {
    if (!NameIs(e->name, "sequence")) return;
    CZRSequence* seq = m_Current;
    // Copied because the member is cleared before the path is used.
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
        // A read error or a short read drops the file, so it takes the same way out as one that
        // could not be opened. An empty file is accepted and gives an empty body.
        if (size && (file->Read(body.data(), size, &got) || got != size)) file.reset();
    }
    if (!file) {
        SequenceLog("Error compiling sequence script %s", path.c_str());
        return;
    }
    // A text with a zero byte ends there, as the compiler reads it.
    body.resize(std::strlen(body.c_str()));
    std::string text;
    // Without a shared compiler the prelude is built on the spot, and text receives the same
    // composition either way.
    const bool compiled = m_Compiler ? m_Compiler->Compile(seq->name, body, &text)
                                     : CompileSequence(seq->name, text = BuildSequencePrelude() + body + "\n}");
    if (!compiled) {
        SequenceLog("Error compiling sequence script %s", path.c_str());
        return;
    }
    seq->compiled = 1;
    seq->source = text;
}

std::string CZRSequenceManager::StatusKey(const CZRSequence& seq) const { return SequenceStatusKey(seq.name); }

// Gives 0 for waiting, 1 for running and 2 for finished. Reading has a side effect: a sequence
// with no stored status is written down as waiting.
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

std::vector<std::string> CZRSequenceManager::StatusLines() const {
    const CZREnvironment* env = GetEnvironment();
    std::vector<std::string> lines;
    // Names are cut to 500 characters in the formats below, which leaves room for the fixed words
    // and the line number.
    char line[640];
    for (CZRSequence* seq : m_Sequences.InOrder()) {
        // Read directly and not through GetSequenceStatus, so that producing the report writes
        // nothing to the environment.
        const std::string status = env ? env->ReadString(StatusKey(*seq).c_str()) : std::string();
        const char* name = seq->name.c_str();
        if (status == kRunning) {
            ScriptThread* t = const_cast<CZRSequenceManager*>(this)->GetScriptThread(static_cast<uint32_t>(seq->id));
            // A status of running without a live interpreter in the sequence's slot is reported as
            // an error.
            if (t && t->interpreter)
                std::snprintf(line, sizeof line, "'%.500s' running. [Line %d]", name, t->interpreter->GetSourceLine());
            else
                std::snprintf(line, sizeof line, "'%.500s' ERROR", name);
        } else if (status == kFinished) {
            std::snprintf(line, sizeof line, "'%.500s' finished.", name);
        } else {
            std::snprintf(line, sizeof line, "'%.500s' waiting.", name);
        }
        lines.emplace_back(line);
    }
    return lines;
}

void CZRSequenceManager::DumpSequenceStatus() const {
    CrashReportPrintf("\r\n---------------[ Sequence status ]--------------\r\n");
    for (const std::string& line : StatusLines()) CrashReportPrintf("%s\r\n", line.c_str());
}

void CZRSequenceManager::SetSequenceStatus(const CZRSequence& seq, const char* status) {
    if (CZREnvironment* env = GetEnvironment()) env->WriteString(StatusKey(seq).c_str(), status);
}

// Runs the script stored under the sequence's name in the slot given by its id. RunScript returns
// an error name, so a non-null result means that nothing was started.
void CZRSequenceManager::Start(CZRSequence& seq) {
    const uint32_t slot = static_cast<uint32_t>(seq.id);
    if (RunScript(slot, seq.name.c_str(), 0, SequenceInterval(), nullptr, 0)) {
        // The library lost its code or the slot is out of range: it cannot run, so it is done.
        SequenceLog("Error compiling sequence script %s", seq.name.c_str());
        // Marking it finished lets sequences that have this one as a prerequisite go on instead of
        // waiting for a script that will not end.
        SetSequenceStatus(seq, kFinished);
        return;
    }
    if (ScriptThread* t = GetScriptThread(slot); t && t->interpreter) t->interpreter->SetName("/");
    SetSequenceStatus(seq, kRunning);
}

// Passes repeat until one changes nothing, because a sequence finished late in a pass may release
// one visited earlier. If B needs the scriptless A and is visited first, pass one finishes A, pass
// two starts B and pass three finds nothing to do.
void CZRSequenceManager::Tick() {
    for (bool changed = true; changed;) {
        changed = false;
        for (CZRSequence* seq : m_Sequences.InOrder()) {
            // Every sequence's status is read (a missing one becomes "Waiting").
            if (GetSequenceStatus(*seq) != 0 || !seq->autorun) continue;
            bool ready = true;
            for (const std::string& p : seq->prerequisites) {
                CZRSequence* pre = m_Sequences.Find(p);
                if (!pre) {
                    SequenceLog("%s sequence not found", p.c_str());
                    // An unknown prerequisite is logged and does not hold the sequence back.
                    continue;
                }
                // Running is not enough; the prerequisite must have finished. A sequence that
                // names itself, or a ring of them, therefore never becomes ready here and needs
                // RunSequence.
                if (GetSequenceStatus(*pre) != 2) {
                    ready = false;
                    break;
                }
            }
            if (!ready) continue;
            changed = true;
            // A sequence without compiled code finishes as soon as it is ready, so it can serve as
            // a mere joining point for others.
            if (seq->compiled) Start(*seq);
            else SetSequenceStatus(*seq, kFinished);
        }
    }
}

// Starts a sequence by name whatever its prerequisites and autorun setting, and runs a finished
// one again. A result of 1 says that Start was called; if the script could not be started, the
// status is already finished.
int32_t CZRSequenceManager::RunSequence(const std::string& name) {
    CZRSequence* seq = m_Sequences.Find(name);
    if (!seq) {
        SequenceLog("Invalid sequence %s -- check sequence name or if the script compiled OK", name.c_str());
        return 0;
    }
    if (!seq->compiled) {
        SetSequenceStatus(*seq, kFinished);
        return 0;
    }
    if (GetSequenceStatus(*seq) == 1) return 0;
    Start(*seq);
    return 1;
}

// Finds the sequence whose id is the slot, marks it finished and lets Tick start what was waiting
// for it. The second argument is ignored, so the way the script ended makes no difference.
int CZRSequenceManager::OnScriptEnd(uint32_t slot, bool) {
    for (CZRSequence* seq : m_Sequences.InOrder())
        if (static_cast<uint32_t>(seq->id) == slot) SetSequenceStatus(*seq, kFinished);
    Tick();
    return 0;
}

void CZRSequenceManager::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "sequencemanager");
    {
        CZRPersistSection seqs(stream, "sequences");
        // Counts the table alone; records in m_Dropped are not written.
        int32_t count = static_cast<int32_t>(m_Sequences.Size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (!stream.IsLoading) {
            for (CZRSequence* seq : m_Sequences.InOrder()) {
                std::string key = seq->name;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistString(key, "sequence");
                }
                CZRPersistXMLSection v(stream, "value");
                stream.PersistObject(seq, "sequence", 0);
            }
        } else {
            // Checked before the table is cleared, so a bad count leaves the present sequences in
            // place.
            CheckCount(stream, count, 6, kMaxSequences);
            m_Sequences.Clear();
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
                // A shared reference to a sequence already kept: keep one owner.
                bool owned = m_Sequences.Find(seq->name) == seq;
                // The dropped records are searched too, because a second owner for a record held
                // in either place would delete it twice.
                for (auto& d : m_Dropped) owned = owned || d.get() == seq;
                if (owned) continue;
                // The table finds sequences by their own name: a key that differs, or a second
                // key, keeps the record owned but unused.
                if (key != seq->name || m_Sequences.Find(key)) m_Dropped.emplace_back(seq);
                else m_Sequences.Insert(std::unique_ptr<CZRSequence>(seq));
            }
            // Into the table again in the order the sequences were first read (their ids), so
            // that it visits them as the saving game did.
            m_Sequences.Reorder();
        }
    }
    // The base class follows the sequences because loading them compiles their code, which the
    // restored threads need. The order is also the layout of the saved data.
    CZRScriptable::Persist(stream);
    stream.PersistString(m_ScriptPath, "script");
    // The counter is saved so that sequences read after loading get ids beyond those in use.
    stream.PersistInt(m_CurId, "curid");
    stream.PersistInt(m_LoadingLocal, "loading-local");
}
