// ai_scripts.cpp -- see ai_scripts.h.
#include "ai/ai_scripts.h"

#include "ai/computer_player.h"
#include "ai/execution_ai.h"
#include "ai/global_ai_game.h"
#include "engine/core/hash_ini.h"
#include "engine/core/le.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/buildings/settlement.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_script_types.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/builtin_types.h"
#include "script/script_errors.h"
#include "script/script_string.h"
#include "session/basic_game.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <utility>

// Turns the "ai.ini" files and script files below this folder into numbered names and library
// scripts, and runs those scripts for the computer players. Set-up registers the fixed constants,
// reads the names into g_Names and registers them by their position there; compiling is a separate
// step. A run starts with ResolveAIScriptName, which prefers the profile's script to the default
// one, and goes on to RunAIScriptNamed, through RunAIIntScript when the script answers by an int
// reference. Scripts count players from 1 while the code here uses indexes from 0, so values
// change by one wherever they cross over.
const char kAIFolder[] = "data/ai/";

namespace ai_scripts_detail {

// The state and variable names are script functions without arguments answering their number:
// one native per number, made by the compiler.
constexpr size_t kMaxAINames = 512;

// A plain function has nowhere to keep its number, so the number is a template argument and each
// one gets its own instantiation.
template <size_t N>
int NumberConst(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(static_cast<int32_t>(N));
    return kNativeDone;
}

// Expands 0..N-1 into one function pointer per number, so that the array index and the number
// pushed agree: kNumberNatives[7] pushes 7.
template <size_t... N>
constexpr std::array<ScriptNative, sizeof...(N)> MakeNumberNatives(std::index_sequence<N...>) {
    return {&NumberConst<N>...};
}

constexpr std::array<ScriptNative, kMaxAINames> kNumberNatives = MakeNumberNatives(std::make_index_sequence<kMaxAINames>{});

TZRAINames g_Names;
// Stays false until AIScriptSetup has registered the names; until then the two name lookups answer
// "?!?", even if LoadAINames has already filled g_Names.
bool g_NamesRegistered = false;

// Keys without a name are skipped. The set drops names repeated in other sections or folders and
// keeps the rest sorted, which the numbering and the binary search in FindAIStateValue depend on.
void AddKeys(const CHashIni& ini, const char* section, std::set<std::string>& into) {
    for (TIniKey* k = ini.GetFirstKey(section); k; k = CHashIni::GetNextKey(k))
        if (const char* name = CHashIni::GetKeyName(k); name && *name) into.insert(name);
}

// Adds the names of one "ai.ini"; a file that does not load adds nothing.
void LoadAIIni(const std::string& path, std::set<std::string>& states, std::set<std::string>& vars) {
    CHashIni ini(32, 128);
    // Load answers an error, so a true result means failure.
    if (ini.Load(path.c_str())) return;
    for (const char* s : {"SquadStates", "GAIKAStrat", "EconomyScripts"}) AddKeys(ini, s, states);
    for (const char* s : {"Vars.Easy", "Vars.Normal", "Vars.Hard"}) AddKeys(ini, s, vars);
}

// Changes the ASCII letters a to z and leaves other bytes alone, so the result does not depend on
// the locale.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The sub-folders of "data/ai" that are profiles, as listed (not yet upper-cased).
std::vector<std::string> ProfileFolders() {
    std::vector<std::string> out;
    TFindData fd;
    ErrName err = FileFindFirst(&fd, "data/ai");
    // The end of the listing arrives as an error too, so one condition covers an empty, a finished
    // and an unreadable folder.
    while (!err) {
        // Skipping names that begin with "." also keeps out the entries "." and "..", which would
        // otherwise count as profiles.
        if (fd.name && (fd.attributes & FILE_ATTR_DIRECTORY) && fd.name[0] != '.') out.emplace_back(fd.name);
        err = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    // Sorted so that the result does not depend on the order in which the file system lists the
    // folders.
    std::sort(out.begin(), out.end());
    return out;
}

struct TProfileFolder {
    std::string folder;   // as listed
    std::string profile;  // upper-cased: the library's name
};

// Sorted by library name. Folders that differ only in case, such as "Abc" and "abc", share the
// profile "ABC"; the stable sort keeps "Abc" first, and CompileFolder then skips the scripts the
// library already holds from it.
std::vector<TProfileFolder> ListAIProfileFolders() {
    std::vector<TProfileFolder> out;
    for (const std::string& f : ProfileFolders()) out.push_back({f, Upper(f)});
    std::stable_sort(out.begin(), out.end(), [](const TProfileFolder& a, const TProfileFolder& b) { return a.profile < b.profile; });
    return out;
}

// ---- the script functions ----

int32_t PopPlayerIndex(CScriptStack& st) { return st.PopI32() - 1; }

CZRAI* ComputerPlayerOf(int32_t index) { return index >= 0 && index < 16 ? GetComputerPlayer(index) : nullptr; }

// Null when the player index is out of range, the player has no computer player, or the variable
// does not exist. The pointer leads into the computer player's own list: use it at once and do not
// keep it.
int32_t* VarSlot(int32_t index, int32_t var) {
    CZRAI* ai = ComputerPlayerOf(index);
    if (!ai || var < 0 || var >= static_cast<int32_t>(ai->Vars().size())) return nullptr;
    return &ai->Vars()[static_cast<size_t>(var)];
}

// Arguments come off the stack in reverse order of the signature, so the variable is popped before
// the player. A missing variable reads as 0.
int AIVarN(CScriptStack& st, const ScriptOperand&) {
    const int32_t var = st.PopI32();
    const int32_t* v = VarSlot(PopPlayerIndex(st), var);
    st.PushI32(v ? *v : 0);
    return kNativeDone;
}

int AIVarBitN(CScriptStack& st, const ScriptOperand&) {
    const int32_t bit = st.PopI32();
    const int32_t var = st.PopI32();
    const int32_t* v = VarSlot(PopPlayerIndex(st), var);
    // With the value 5, bit 2 gives 5 >> 2 = 1 and answers true, while bit 1 gives 2, whose lowest
    // bit is 0, and answers false. The range is tested first because a shift by 32 or more is
    // undefined.
    const bool set = v && bit >= 0 && bit < 32 && ((static_cast<uint32_t>(*v) >> bit) & 1u);
    st.PushU8(set ? 1 : 0);
    return kNativeDone;
}

// Does nothing when VarSlot finds no variable; the arguments are off the stack by then in either
// case.
int SetAIVarN(CScriptStack& st, const ScriptOperand&) {
    const int32_t value = st.PopI32();
    const int32_t var = st.PopI32();
    if (int32_t* v = VarSlot(PopPlayerIndex(st), var)) *v = value;
    return kNativeDone;
}

int SetAIVarBitN(CScriptStack& st, const ScriptOperand&) {
    const bool value = st.PopU8() != 0;
    const int32_t bit = st.PopI32();
    const int32_t var = st.PopI32();
    int32_t* v = VarSlot(PopPlayerIndex(st), var);
    if (!v || bit < 0 || bit > 31) return kNativeDone;
    // Unsigned, so that bit 31 can be handled like the others. For bit 3 the mask is 8: setting it
    // turns 5 into 13, clearing it turns 13 back into 5.
    const uint32_t mask = 1u << bit;
    *v = static_cast<int32_t>(value ? static_cast<uint32_t>(*v) | mask : static_cast<uint32_t>(*v) & ~mask);
    return kNativeDone;
}

// AIRun and AIIRun with 0 to 5 ints: the ints come off the stack last first.
template <int Ints, bool WithResult>
int AIRunN(CScriptStack& st, const ScriptOperand&) {
    std::vector<int32_t> ints(Ints);
    for (int i = Ints - 1; i >= 0; --i) ints[static_cast<size_t>(i)] = st.PopI32();
    ScriptStringBlock* script = PopScriptStr(st);
    const int32_t player = PopPlayerIndex(st);
    // The name has to be built before the script string is released, because its text is read from
    // that string.
    const std::string name = ResolveAIScriptName(player, ScriptStringText(script));
    ReleaseScriptString(script);
    // An unknown script leaves this at 0, and AIIRun still pushes it, so the calling script finds
    // the result it expects on the stack.
    int32_t result = 0;
    if (!GetScriptLibrary().Find(name.c_str())) {
        AILogLine("Unknown script: %s", name.c_str());
    } else if (WithResult) {
        RunAIIntScript(name, player, &result, ints);
    } else {
        std::vector<ScriptArg> args;
        // Iterates by reference so that the address passed is that of the element in `ints`, which
        // outlives the run, and not that of a loop copy.
        for (const int32_t& v : ints) args.push_back(ScriptArg::Value(&v, 4));
        RunAIScriptNamed(name, player, args.data(), static_cast<uint32_t>(args.size()));
    }
    if (WithResult) st.PushI32(result);
    return kNativeDone;
}

// Runs `script` resolved for the player with one leading value argument (and optional ints).
void RunForPlayer(int32_t player, ScriptStringBlock* script, const ScriptArg* args, uint32_t count) {
    // Takes over the script string: it is released here on both paths, so a caller must not use or
    // release it after the call.
    const std::string name = ResolveAIScriptName(player, ScriptStringText(script));
    ReleaseScriptString(script);
    if (!GetScriptLibrary().Find(name.c_str())) {
        AILogLine("Unknown script: %s", name.c_str());
        return;
    }
    RunAIScriptNamed(name, player, args, count);
}

int SettlementAIRunN(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* script = PopScriptStr(st);
    const ScriptRef ref = st.PopRef();
    auto* s = ZrCast<CZRSettlement>(ResolveObjRef(ref));
    if (!s) {
        // RunForPlayer is not reached on this path, so the string has to be released here.
        ReleaseScriptString(script);
        return kNativeDone;
    }
    // A script object value as six bytes: the handle in the first two and the offset in the next
    // four, both little-endian.
    uint8_t value[6];
    StoreLE16(value, ref.handle);
    StoreLE32(value + 2, static_cast<uint32_t>(ref.offset));
    const ScriptArg arg = ScriptArg::Value(value, 6);
    RunForPlayer(s->GetPlayer(), script, &arg, 1);
    return kNativeDone;
}

int GaikaAIRunN(CScriptStack& st, const ScriptOperand&) {
    const int32_t idPlayer = st.PopI32();
    ScriptStringBlock* script = PopScriptStr(st);
    const int32_t g = st.PopI32();
    // The script receives the player number as it was given, from 1; only the choice of the
    // profile needs the index, hence idPlayer - 1 below.
    const ScriptArg args[2] = {ScriptArg::Value(&g, 4), ScriptArg::Value(&idPlayer, 4)};
    RunForPlayer(idPlayer - 1, script, args, 2);
    return kNativeDone;
}

int SquadAIRunN(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* script = PopScriptStr(st);
    const int32_t squad = st.PopI32();
    const ScriptArg arg = ScriptArg::Value(&squad, 4);
    // The low four bits of a squad id are its player index, so the squad 0x23 runs its script for
    // index 3.
    RunForPlayer(squad & 0xF, script, &arg, 1);
    return kNativeDone;
}

struct TRunnerNative {
    const char* name;
    const char* signature;
    ScriptNative native;
};

// The signature starts with the result type, followed by the parameters in the order scripts write
// them. Entries of one name differ in their parameters: AIVar with a bit answers a bool, without
// one an int. The template arguments of AIRunN must match the number of ints and the result type
// written beside them.
const TRunnerNative kRunnerNatives[] = {
    {"AIVar", "int, int idPlayer, int var", AIVarN},
    {"AIVar", "bool, int idPlayer, int var, int bit", AIVarBitN},
    {"SetAIVar", "void, int idPlayer, int var, int value", SetAIVarN},
    {"SetAIVar", "void, int idPlayer, int var, int bit, bool value", SetAIVarBitN},
    {"AIRun", "void, int idPlayer, str script", AIRunN<0, false>},
    {"AIRun", "void, int idPlayer, str script, int i1", AIRunN<1, false>},
    {"AIRun", "void, int idPlayer, str script, int i1, int i2", AIRunN<2, false>},
    {"AIRun", "void, int idPlayer, str script, int i1, int i, int i3", AIRunN<3, false>},
    {"AIRun", "void, int idPlayer, str script, int i1, int i2, int i3, int i4", AIRunN<4, false>},
    {"AIRun", "void, int idPlayer, str script, int i1, int i2, int i3, int i4, int i5", AIRunN<5, false>},
    {"AIIRun", "int, int idPlayer, str script", AIRunN<0, true>},
    {"AIIRun", "int, int idPlayer, str script, int i1", AIRunN<1, true>},
    {"AIIRun", "int, int idPlayer, str script, int i1, int i2", AIRunN<2, true>},
    {"AIIRun", "int, int idPlayer, str script, int i1, int i, int i3", AIRunN<3, true>},
    {"AIIRun", "int, int idPlayer, str script, int i1, int i2, int i3, int i4", AIRunN<4, true>},
    {"AIIRun", "int, int idPlayer, str script, int i1, int i2, int i3, int i4, int i5", AIRunN<5, true>},
    {"Settlement::AIRun", "void, Settlement set, str script", SettlementAIRunN},
    {"GAIKA::AIRun", "void, GAIKA g, str script, int idPlayer", GaikaAIRunN},
    {"Squad::AIRun", "void, Squad sq, str script", SquadAIRunN},
};

struct TConstant {
    const char* name;
    int32_t value;
};

// Several values are bits meant to be combined: AI_FRIENDLY is 3, which is AI_OWN (1) together
// with AI_ALLY (2). AI_ALL is the one value RegisterNumber treats apart, as it lies beyond the
// table of natives.
const TConstant kConstants[] = {
    {"AI_NONE", 0},     {"AI_ALL", 65535},  {"AI_COMING", 1},     {"AI_LEAVING", 2}, {"AI_STAYING", 4},
    {"AI_OWN", 1},      {"GS_NONE", 0},     {"ES_NONE", 0},       {"AI_ALLY", 2},    {"AI_ENEMY", 4},
    {"AI_FRIENDLY", 3}, {"SF_NOAI", 1},     {"SF_ADVCHOOSER", 2}, {"SF_PEACEFUL", 4}, {"SF_WANTDRUIDS", 16},
    {"SS_IDLE", 0},
};

void RegisterNumber(CScriptEngine& engine, const std::string& name, size_t number) {
    // The one constant beyond the names' range: AI_ALL, every bit of a 16-bit mask.
    if (number == 0xFFFF) {
        engine.RegisterFunction(&NumberConst<0xFFFF>, name.c_str(), 1, 0, nullptr);
        return;
    }
    // State numbers start at 1 and variable numbers at 0, so there is room for 511 states but 512
    // variables. A name past the limit stays in g_Names, yet scripts cannot write it as a
    // constant.
    if (number >= kMaxAINames) {
        AILogLine("AI name %s not registered: more than %zu names", name.c_str(), kMaxAINames);
        return;
    }
    engine.RegisterFunction(kNumberNatives[number], name.c_str(), 1, 0, nullptr);
}

// A script of the AI that does not compile: the log has the line, and so does the console on
// screen while a map is tried out from the editor, where its maker is looking.
void ReportCompileError(const std::string& name, ErrName err) {
    // The log gets the error in each case; the console is a second outlet that needs both a test
    // run and an installed console port.
    AILogLine("Error compiling %s: %s", name.c_str(), err);
    const CZRBasicGame* game = GetCurrentGame();
    if (game && game->localIsTestRun && GetWorld().Ports().console.IsInstalled())
        GetWorld().Ports().console->Printf("Error compiling %s: %s", name.c_str(), static_cast<const char*>(err));
}

// One folder's "Scripts": "data/ai/" or "data/ai/PROFILE/" for the ini, the same for the files.
int32_t CompileFolder(const std::string& iniFolder, const std::string& libFolder) {
    CHashIni ini(32, 128);
    // A folder without a loadable "ai.ini" has nothing to compile and counts no failure.
    if (ini.Load((iniFolder + "ai.ini").c_str())) return 0;
    int32_t failed = 0;
    for (TIniKey* k = ini.GetFirstKey("Scripts"); k; k = CHashIni::GetNextKey(k)) {
        const char* file = CHashIni::GetKeyName(k);
        // The key is the file name and its value the script's signature; a key without a value is
        // compiled as "void".
        const char* sig = CHashIni::GetKeyValue(k);
        if (!file || !*file) continue;
        const std::string name = libFolder + file;
        // What the library already holds stays, so compiling again neither replaces a script nor
        // counts it as failed.
        if (GetScriptLibrary().Find(name.c_str())) continue;
        if (ErrName err = GetScriptLibrary().LoadFile(name.c_str(), (iniFolder + file).c_str(), sig ? sig : "void", false)) {
            ReportCompileError(name, err);
            ++failed;
        }
    }
    return failed;
}

int32_t IntResult(ErrName err, int32_t value, int32_t onFailure) { return err ? onFailure : value; }

}  // namespace ai_scripts_detail

using namespace ai_scripts_detail;

// The text is cut to 1023 characters. It is handed to Print as an argument and not as the format,
// so a percent sign in a script name does no harm.
void AILogLine(const char* format, ...) {
    CLog* log = GetLog();
    if (!log || !log->IsEnabled()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log->Print("\r\n%s", text);
}

const TZRAINames& GetAINames() { return g_Names; }

// Profiles are cleared and the two name lists replaced, so reading again does not double anything.
// The numbers follow from the sorted union of the names: one new key in any "ai.ini" moves the
// numbers of those sorted after it.
const TZRAINames& LoadAINames() {
    std::set<std::string> states, vars;
    g_Names.profiles.clear();
    LoadAIIni(std::string(kAIFolder) + "ai.ini", states, vars);
    for (const std::string& folder : ProfileFolders()) {
        g_Names.profiles.push_back(Upper(folder));
        LoadAIIni(std::string(kAIFolder) + folder + "/ai.ini", states, vars);
    }
    std::sort(g_Names.profiles.begin(), g_Names.profiles.end());
    g_Names.states.assign(states.begin(), states.end());
    g_Names.vars.assign(vars.begin(), vars.end());
    return g_Names;
}

void AIScriptSetup(CScriptEngine& engine) {
    // LoadAINames has to come before the two loops over g_Names, which would otherwise register
    // nothing or the names of an earlier load.
    for (const TConstant& c : kConstants) RegisterNumber(engine, c.name, static_cast<size_t>(c.value));
    LoadAINames();
    // "SS_IDLE" is 0 (registered with the constants); the states follow from 1.
    for (size_t i = 0; i < g_Names.states.size(); ++i) RegisterNumber(engine, g_Names.states[i], i + 1);
    for (size_t i = 0; i < g_Names.vars.size(); ++i) RegisterNumber(engine, g_Names.vars[i], i);
    g_NamesRegistered = true;
    for (const TRunnerNative& n : kRunnerNatives) engine.RegisterFunctionSig(n.native, n.name, n.signature);
}

std::string GetAIStateName(int32_t value) {
    // The upper bound is inclusive because states count from 1: with 3 states the values 0 to 3
    // are known, and value 3 is states[2].
    if (!g_NamesRegistered || value < 0 || value > static_cast<int32_t>(g_Names.states.size())) return "?!?";
    return value == 0 ? "SS_IDLE" : g_Names.states[static_cast<size_t>(value - 1)];
}

std::string GetAIVarName(int32_t number) {
    if (!g_NamesRegistered || number < 0 || number >= static_cast<int32_t>(g_Names.vars.size())) return "?!?";
    return g_Names.vars[static_cast<size_t>(number)];
}

int32_t GetAIVarCount() { return static_cast<int32_t>(g_Names.vars.size()); }

// The binary search relies on the sorted list. The position gets 1 added to match the registered
// number, so the first state answers 1.
int32_t FindAIStateValue(const std::string& name) {
    if (name == "SS_IDLE") return 0;
    auto it = std::lower_bound(g_Names.states.begin(), g_Names.states.end(), name);
    return it != g_Names.states.end() && *it == name ? static_cast<int32_t>(it - g_Names.states.begin()) + 1 : -1;
}

int32_t CompileAllAIScripts() {
    int32_t failed = CompileFolder(kAIFolder, kAIFolder);
    // The path on disk keeps the folder name as listed, while the library name uses the
    // upper-cased profile that ResolveAIScriptName looks for.
    for (const TProfileFolder& p : ListAIProfileFolders())
        failed += CompileFolder(std::string(kAIFolder) + p.folder + "/", std::string(kAIFolder) + p.profile + "/");
    failed += CompileAIOScripts();
    return failed;
}

// The signature matters only for the first load; when the library already holds the file, the
// answer is true without comparing signatures.
bool CompileAIScript(const std::string& file, const char* signature) {
    if (GetScriptLibrary().Find(file.c_str())) return true;
    if (ErrName err = GetScriptLibrary().LoadFile(file.c_str(), file.c_str(), signature, false)) {
        ReportCompileError(file, err);
        return false;
    }
    return true;
}

// For the profile "ROME" and "SendSquad.zs" this tries "data/ai/ROME/SendSquad.zs" and falls back
// to "data/ai/SendSquad.zs". The fallback is not looked up here, so a caller learns that it is
// missing from Find or from ERR_NOTFOUND.
std::string ResolveAIScriptName(int32_t player, const std::string& file) {
    if (CZRAI* ai = ComputerPlayerOf(player); ai && !ai->GetProfile().empty()) {
        const std::string name = std::string(kAIFolder) + ai->GetProfile() + "/" + file;
        if (GetScriptLibrary().Find(name.c_str())) return name;
    }
    return std::string(kAIFolder) + file;
}

ErrName RunAIScriptNamed(const std::string& name, int32_t player, const ScriptArg* args, uint32_t count) {
    const ScriptLibraryEntry* e = GetScriptLibrary().Find(name.c_str());
    if (!e) return ERR_NOTFOUND;
    CInterpreter interp(e->code, args, count);
    // A call that could not be prepared ends here, before anything of the script has run.
    if (ErrName err = interp.GetError()) return err;
    interp.SetName(std::to_string(player).c_str());
    interp.SetSynchronised(true);
    interp.Run(0x0FFFFFFF, nullptr);
    // An error status without a text of its own becomes ERR_UNKNOWN, because callers read null as
    // success.
    if (interp.GetStatus() == CInterpreter::kError) return interp.GetError() ? interp.GetError() : ERR_UNKNOWN;
    if (interp.GetStatus() == CInterpreter::kAborted) return ERR_SCRIPT_ABORTED;
    return nullptr;
}

// Lends the script two local cells as the targets of its int references. The argument order is
// fixed: the result reference, the ints, then the second reference.
ErrName RunAIIntScript(const std::string& name, int32_t player, int32_t* out, const std::vector<int32_t>& ints,
                       int32_t* second) {
    uint8_t cell[4] = {}, cell2[4] = {};
    const uint16_t handle = RegisterScriptBlock(cell, 4);
    // These early returns leave *out untouched, which is why the callers start their own variable
    // at 0.
    if (handle == kNullScriptHandle) return ERR_ALLOCFAIL;
    uint16_t handle2 = kNullScriptHandle;
    if (second) {
        handle2 = RegisterScriptBlock(cell2, 4);
        if (handle2 == kNullScriptHandle) {
            UnregisterScriptBlock(handle);
            return ERR_ALLOCFAIL;
        }
    }
    std::vector<ScriptArg> args;
    args.push_back(ScriptArg::Ref(ScriptRef{handle, 0}));
    for (const int32_t& v : ints) args.push_back(ScriptArg::Value(&v, 4));
    if (second) args.push_back(ScriptArg::Ref(ScriptRef{handle2, 0}));
    const ErrName err = RunAIScriptNamed(name, player, args.data(), static_cast<uint32_t>(args.size()));
    // The cells are locals of this function, so their handles must be given up before it returns.
    // The values are read whether or not the run failed; the caller decides by the error.
    UnregisterScriptBlock(handle);
    if (second) UnregisterScriptBlock(handle2);
    *out = static_cast<int32_t>(LoadLE32(cell));
    if (second) *second = static_cast<int32_t>(LoadLE32(cell2));
    return err;
}

// ---- the fixed decision scripts ----

int32_t RunGetArmyNeed(uint16_t gaika, int32_t p, int32_t flag, int32_t own, int32_t ally, int32_t enemy) {
    int32_t v = 0;
    // The script gets the player number p + 1, while the profile lookup and the interpreter's name
    // use the index p.
    ErrName err = RunAIIntScript(ResolveAIScriptName(p, "GetArmyNeed.zs"), p, &v, {gaika, p + 1, flag, own, ally, enemy});
    return IntResult(err, v, 0);
}

int32_t RunEvalRecruit(int32_t p, uint16_t squadId, uint16_t gaika, uint16_t* outGaika) {
    int32_t v = 0, g = 0;
    ErrName err = RunAIIntScript(ResolveAIScriptName(p, "EvalRecruit.zs"), p, &v, {squadId, gaika}, &g);
    const CZRGlobalAI* global = GetGlobalAI();
    // The script's second result is accepted only as an index below the number of GAIKAs; a
    // failure, a negative or too large number, or no global AI gives 0.
    if (outGaika)
        *outGaika = !err && g >= 0 && global && static_cast<size_t>(g) < global->GetGAIKACount() ? static_cast<uint16_t>(g) : 0;
    return IntResult(err, v, 0);
}

bool RunSendSquad(int32_t p, uint16_t squadId, uint16_t gaika) {
    int32_t v = 0;
    ErrName err = RunAIIntScript(ResolveAIScriptName(p, "SendSquad.zs"), p, &v, {squadId, gaika});
    return !err && v != 0;
}

int32_t RunCalcMaxTake(int32_t p, int32_t value) {
    int32_t v = 0;
    ErrName err = RunAIIntScript(ResolveAIScriptName(p, "CalcMaxTake.zs"), p, &v, {p + 1, value});
    return err || v < 0 ? 0 : v;
}

int32_t RunGetGAIKAStrat(uint16_t gaika, int32_t p) {
    int32_t v = 0;
    ErrName err = RunAIIntScript(ResolveAIScriptName(p, "GetGAIKAStrat.zs"), p, &v, {gaika, p + 1});
    return err || v < 0 ? 0 : v;
}

int32_t RunCheckMAIKA(int32_t p, uint16_t first, uint16_t second, uint16_t third) {
    int32_t v = 0;
    ErrName err = RunAIIntScript(ResolveAIScriptName(p, "CheckMAIKA.zs"), p, &v, {p + 1, first, second, third});
    // A failed run answers 1 and not 0, since 0 is the answer FindMAIKATransit takes as consent.
    return IntResult(err, v, 1);
}

uint16_t FindMAIKATransit(int32_t p, uint16_t source, uint16_t destination) {
    const CZRGlobalAI* global = GetGlobalAI();
    if (!global) return 0;
    const std::string name = ResolveAIScriptName(p, "CheckMAIKA.zs");
    for (const TZRMAIKA& m : global->GetMAIKAs()) {
        // A source or destination of 0 matches any. With source 4 and destination 0, each entry
        // that starts at 4 is put to the script.
        if ((source && source != m.src) || (destination && destination != m.dst)) continue;
        int32_t v = 0;
        ErrName err = RunAIIntScript(name, p, &v, {p + 1, m.src, m.dst, m.maika});
        // The first entry in list order wins if its script ran without error and answered 0; an
        // entry whose transit is 0 is passed over, because 0 means none.
        if (!err && v == 0 && m.maika) return m.maika;
    }
    return 0;
}

int32_t RunGetEconomyScript(uint16_t settlementHandle, int32_t p) {
    // Does by hand what RunAIIntScript does, because the settlement is a six-byte object value and
    // that helper passes only ints.
    uint8_t cell[4] = {};
    const uint16_t handle = RegisterScriptBlock(cell, 4);
    if (handle == kNullScriptHandle) return 0;
    uint8_t value[6];
    StoreLE16(value, settlementHandle);
    StoreLE32(value + 2, 0);
    const int32_t number = p + 1;
    const ScriptArg args[3] = {ScriptArg::Ref(ScriptRef{handle, 0}), ScriptArg::Value(value, 6), ScriptArg::Value(&number, 4)};
    ErrName err = RunAIScriptNamed(ResolveAIScriptName(p, "GetEconomyScript.zs"), p, args, 3);
    UnregisterScriptBlock(handle);
    const int32_t v = static_cast<int32_t>(LoadLE32(cell));
    // Callers see no negative number: a failure and a negative result both become 0.
    return err || v < 0 ? 0 : v;
}

int32_t RunCalcGAIKAPriority(int32_t p, uint16_t gaika) {
    int32_t v = 0;
    ErrName err = RunAIIntScript(ResolveAIScriptName(p, "CalcGAIKAPriority.zs"), p, &v, {p + 1, gaika});
    return err || v < 0 ? 0 : v;
}
