/*
 * Gives scripts access to the environment store: reading and writing entries, listing them in a
 * dialog, exporting them to a file and recording upgrades. A native pops its arguments from the
 * script stack, last one first, builds a key where an object or player is involved, and does
 * nothing to the store when there is none. The listing natives run in several calls: the first
 * opens a dialog and leaves its id in the script's state, and later ones poll that id until the
 * dialog is finished. Two registration functions hand the natives to the engine in a fixed order.
 */
#include "script/game/env_natives.h"

#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/mounts.h"
#include "game/buildings/settlement_queries.h"
#include "game/objects/report_script_error.h"
#include "game/objects/cmd_registry.h"
#include "game/units/unit_natives.h"
#include "game/world/ports/editor.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/game/gaika_natives.h"
#include "script/script_compiler.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>

namespace {

// A setting of the program, the same for every game it plays.
std::string g_ExportFolder = "logs/";

// EnvList and EnvFind keep their dialog in a 4-byte state on the script stack, which is saved
// with the game; so the state holds an id into this table, never an address. A saved id finds
// no dialog after loading, and the waiting script goes on. A null dialog (no desktop to show it
// on) counts as closed. The game's dialogs are kept in the world.
struct TEnvDialogs {
    std::map<uint32_t, std::unique_ptr<IZRChooser>> open;
    // Id 0 is never handed out, so a state that is still zeroed names no dialog.
    uint32_t nextId = 1;
};

// The table is created on first use and belongs to the current world, so a new world starts with
// no dialogs and with ids from 1 again.
TEnvDialogs& Dialogs() {
    std::unique_ptr<TEnvDialogs>& kept = GetWorld().Part<TEnvDialogs>();
    if (!kept) kept = std::make_unique<TEnvDialogs>();
    return *kept;
}

const char kEnvCaption[] = "Environment";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Measures first and prints second. The measuring pass uses up its argument list, so it works on a
// copy and leaves the original for the real pass. If the format fails or prints nothing, the
// result is the empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One extra byte makes room for the terminator that vsnprintf writes, and the second
        // resize cuts it off again. "/Isle/Player3/T" has 15 characters, so the string grows to 16
        // and ends at 15.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

void ScopeNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds detail to the entry that the native's CScopeEntry opened, so it belongs after that object.
// Without a trace it formats nothing, and text beyond 1023 characters is cut off.
void ScopeNote(const char* format, ...) {
    CScopeTrace* trace = GetScopeTrace();
    if (!trace) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    trace->Append(buffer);
}

// Popped str arguments, released exactly once whatever path the native takes.
class CStrArg {
public:
    // Constructing the object pops the stack, so the order of declarations in a native is the
    // order of popping: the last script argument must be declared first.
    explicit CStrArg(CScriptStack& st) : m_Block(PopScriptStr(st)) {}
    ~CStrArg() { ReleaseScriptString(m_Block); }
    // A copy would release the same block a second time.
    CStrArg(const CStrArg&) = delete;
    CStrArg& operator=(const CStrArg&) = delete;
    const char* Text() const { return ScriptStringText(m_Block); }
    const ScriptStringBlock* Block() const { return m_Block; }

private:
    ScriptStringBlock* m_Block;
};

// The new block goes straight to the stack, so whoever pops it has to release it. The text ends at
// its first zero byte, because it is passed as a C string.
void PushStr(CScriptStack& st, const std::string& text) { PushScriptStr(st, NewScriptString(text.c_str())); }

// Reports and nothing more; the caller still has to clean the stack and push its neutral result.
void ReportInvalid(const char* param, const char* function) {
    ReportScriptError(
        Format("Parameter #%s in function '%s' is uninitialized or invalid object.", param, function).c_str());
}

// Object values carry offset 0: any other offset is a forged value.
bool SettlementOf(ScriptRef value, int32_t* id) {
    // The cheap checks come first, so the query never sees a null handle or a value with an
    // offset. The id may be used only when the answer is true.
    return value.handle != kNullScriptHandle && value.offset == 0 && GetSettlementId(value.handle, id);
}
// The id that comes back is that of the settlement the building belongs to; the building itself is
// told apart by its handle.
bool BuildingOf(ScriptRef value, int32_t* settlementId) {
    return value.handle != kNullScriptHandle && value.offset == 0 && GetBuildingSettlementId(value.handle, settlementId);
}

// May be null when no store exists, which is why the callers test the result before each use.
CZREnvironment* Env() { return GetEnvironment(); }

// Plain keys.
int EnvWriteStringN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvWriteString ");
    CStrArg val(st);
    CStrArg key(st);
    // The plain natives pass the string block to the store's Key methods, whereas the object and
    // player forms pass a finished absolute key as text.
    if (CZREnvironment* env = Env()) env->WriteStringKey(key.Block(), val.Text());
    return kNativeDone;
}
int EnvWriteIntN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvWriteInt ");
    int32_t val = st.PopI32();
    CStrArg key(st);
    ScopeNote("[%s] = %d", key.Text(), val);
    if (CZREnvironment* env = Env()) env->WriteIntKey(key.Block(), val);
    return kNativeDone;
}
int EnvReadStringN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvReadStr ");
    std::string value;
    {
        // The key lives in an inner block, so it is popped and released before the result is
        // pushed. The value has been copied into a std::string by then and does not depend on it.
        CStrArg key(st);
        ScopeNote("[%s]", key.Text());
        if (CZREnvironment* env = Env()) value = env->ReadStringKey(key.Block());
    }
    PushStr(st, value);
    return kNativeDone;
}
int EnvReadIntN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvReadInt ");
    int32_t value = 0;
    {
        CStrArg key(st);
        ScopeNote("[%s]", key.Text());
        if (CZREnvironment* env = Env()) value = env->ReadIntKey(key.Block());
    }
    st.PushI32(value);
    return kNativeDone;
}

// Object and player keys. `Resolve` answers the absolute key or false.
template <class Resolve> int WriteStringObj(CScriptStack& st, const char* function, Resolve resolve) {
    CScopeEntry scope("EnvWriteString ");
    CStrArg val(st);
    CStrArg key(st);
    std::string full;
    // The resolver runs before the store is looked up, because it also pops the object or player
    // argument. Skipping it when there is no store would leave that argument on the stack.
    if (resolve(st, key.Text(), &full, function)) {
        if (CZREnvironment* env = Env()) env->WriteString(full.c_str(), val.Text());
    }
    return kNativeDone;
}
template <class Resolve> int WriteIntObj(CScriptStack& st, const char* function, Resolve resolve) {
    CScopeEntry scope("EnvWriteInt ");
    int32_t val = st.PopI32();
    CStrArg key(st);
    ScopeNote("[%s] = %d", key.Text(), val);
    std::string full;
    // At this point the value and the key are off the stack, which puts the object or player
    // argument on top, where the resolver expects it.
    if (resolve(st, key.Text(), &full, function)) {
        if (CZREnvironment* env = Env()) env->WriteInt(full.c_str(), val);
    }
    return kNativeDone;
}
template <class Resolve> int ReadStringObj(CScriptStack& st, const char* function, Resolve resolve) {
    CScopeEntry scope("EnvReadStr ");
    std::string value;
    {
        CStrArg key(st);
        ScopeNote("[%s]", key.Text());
        std::string full;
        if (resolve(st, key.Text(), &full, function)) {
            if (CZREnvironment* env = Env()) value = env->ReadString(full.c_str());
        }
    }
    // Pushed on every path: an invalid object, a missing entry or no store at all still gives the
    // script its str, then an empty one.
    PushStr(st, value);
    return kNativeDone;
}
template <class Resolve> int ReadIntObj(CScriptStack& st, const char* function, Resolve resolve) {
    CScopeEntry scope("EnvReadInt ");
    int32_t value = 0;
    {
        CStrArg key(st);
        ScopeNote("[%s]", key.Text());
        std::string full;
        if (resolve(st, key.Text(), &full, function)) {
            if (CZREnvironment* env = Env()) value = env->ReadInt(full.c_str());
        }
    }
    // Stays at 0 if the resolver refuses the object, so the compiled code finds an int on the
    // stack in any case.
    st.PushI32(value);
    return kNativeDone;
}

// Each resolver pops the object or player argument (below the key).
bool ResolveSettlement(CScriptStack& st, const char* key, std::string* full, const char* function) {
    // Popped before it is judged, so the stack is balanced even when the value is refused.
    ScriptRef value = st.PopRef();
    int32_t id = 0;
    if (!SettlementOf(value, &id)) {
        ReportInvalid("Settlement", function);
        return false;
    }
    *full = MakeSettlementKey(id, key);
    return true;
}
// Joins two numbers into the key, the id of the settlement and the building's own handle. Handle 9
// in settlement 4 with the key "level" gives "/Isle/Settlement4/Bld9/level" on the map "Isle".
bool ResolveBuilding(CScriptStack& st, const char* key, std::string* full, const char* function) {
    ScriptRef value = st.PopRef();
    int32_t id = 0;
    if (!BuildingOf(value, &id)) {
        ReportInvalid("Building", function);
        return false;
    }
    *full = MakeBuildingKey(id, value.handle, key);
    return true;
}
// Cannot fail: the number goes into the key without a range check, so even a negative one forms a
// key of its own.
bool ResolvePlayer(CScriptStack& st, const char* key, std::string* full, const char*) {
    *full = MakePlayerKey(st.PopI32(), key);
    return true;
}

// The literal is the function name shown in the error report. It is shorter than the name scripts
// call, EnvWriteString, and has no part in the registration.
int SetWriteString(CScriptStack& st, const ScriptOperand&) { return WriteStringObj(st, "EnvWriteStr", ResolveSettlement); }
int SetWriteInt(CScriptStack& st, const ScriptOperand&) { return WriteIntObj(st, "EnvWriteInt", ResolveSettlement); }
int SetReadString(CScriptStack& st, const ScriptOperand&) { return ReadStringObj(st, "EnvReadStr", ResolveSettlement); }
int SetReadInt(CScriptStack& st, const ScriptOperand&) { return ReadIntObj(st, "EnvReadInt", ResolveSettlement); }
int BldWriteString(CScriptStack& st, const ScriptOperand&) { return WriteStringObj(st, "EnvWriteStr", ResolveBuilding); }
int BldWriteInt(CScriptStack& st, const ScriptOperand&) { return WriteIntObj(st, "EnvWriteInt", ResolveBuilding); }
int BldReadString(CScriptStack& st, const ScriptOperand&) { return ReadStringObj(st, "EnvReadStr", ResolveBuilding); }
int BldReadInt(CScriptStack& st, const ScriptOperand&) { return ReadIntObj(st, "EnvReadInt", ResolveBuilding); }
int PlrWriteString(CScriptStack& st, const ScriptOperand&) { return WriteStringObj(st, "EnvWriteStr", ResolvePlayer); }
int PlrWriteInt(CScriptStack& st, const ScriptOperand&) { return WriteIntObj(st, "EnvWriteInt", ResolvePlayer); }
int PlrReadString(CScriptStack& st, const ScriptOperand&) { return ReadStringObj(st, "EnvReadStr", ResolvePlayer); }
int PlrReadInt(CScriptStack& st, const ScriptOperand&) { return ReadIntObj(st, "EnvReadInt", ResolvePlayer); }

// Latent natives with a dialog. Stack on entry: arguments, the 4-byte state, the first-call byte.
uint32_t OpenDialog(const std::string& listing) {
    // Dialogs the user closed while their script was gone (ended, killed) would stay forever; a
    // waiting script that finds its dialog gone goes on just as if it had found it closed.
    TEnvDialogs& dialogs = Dialogs();
    // Entries without a dialog go as well. A script that still waits for one of them finds its id
    // gone, which DialogFinished treats as closed.
    std::erase_if(dialogs.open, [](const auto& kv) { return !kv.second || kv.second->IsClosed(); });
    uint32_t id = dialogs.nextId++;
    // After id 0xFFFFFFFF the counter wraps to 0 and is moved on to 1.
    if (dialogs.nextId == 0) dialogs.nextId = 1;
    // The result is stored even if it is null. The script then waits for one more call, and
    // DialogFinished removes the entry.
    dialogs.open[id] = GetWorld().Ports().editor->OpenChooser(kEnvCaption, listing.c_str(), 1);
    return id;
}

// Answers true when the dialog of this id is gone or closed by the user (it is then deleted).
bool DialogFinished(uint32_t id) {
    std::map<uint32_t, std::unique_ptr<IZRChooser>>& open = Dialogs().open;
    auto it = open.find(id);
    if (it == open.end()) return true;
    if (it->second) {
        // The one case in which the script has to keep waiting; a null dialog skips this test and
        // is erased at once.
        if (!it->second->IsClosed()) return false;
        it->second->Close();
    }
    open.erase(it);
    return true;
}

// `makeListing` answers false when the arguments are unusable; the native then ends at once.
template <class MakeListing> int WaitForListing(CScriptStack& st, MakeListing makeListing, void (*popArgs)(CScriptStack&)) {
    // Top(1) is the first-call byte and Top(5) the start of the 4-byte state below it. Nothing
    // here clears that byte, so the caller must set it to 0 before calling again, or a second
    // dialog would open.
    const uint8_t* first = st.Top(1);
    if (!first) return kNativeAbort;
    if (*first) {
        std::string listing;
        // The listing is made while the arguments stay on the stack, because they must still be
        // there when the wait ends and popArgs removes them.
        if (makeListing(st, &listing)) {
            uint8_t* state = st.Top(5);
            // Tested before OpenDialog runs, so no dialog opens whose id could not be kept.
            if (!state) return kNativeAbort;
            StoreLE32(state, OpenDialog(listing));
            return kNativeAgain;
        }
    } else {
        const uint8_t* state = st.Top(5);
        if (!state) return kNativeAbort;
        if (!DialogFinished(LoadLE32(state))) return kNativeAgain;
    }
    // Reached when the dialog is finished or no listing could be made. Both ways remove the state
    // and the first-call byte, 4 + 1 bytes, before the arguments below them.
    st.Drop(5);
    popArgs(st);
    return kNativeDone;
}

// The key lies under the state and the first-call byte.
const char* PeekKey(CScriptStack& st, uint32_t above) {
    // Reads the key in place, with `above` bytes lying on top of it. The text still belongs to the
    // str on the stack, so the pointer must not be used after that is popped.
    const uint8_t* v = st.Top(above + kStrValueSize);
    return v ? ScriptStringText(ScriptStringFromIndex(LoadLE32(v))) : "";
}

void PopKey(CScriptStack& st) { ReleaseScriptString(PopScriptStr(st)); }
// The key was pushed after the settlement, so it has to come off first.
void PopSetAndKey(CScriptStack& st) {
    PopKey(st);
    st.PopRef();
}

int EnvListN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvList");
    return WaitForListing(
        st,
        [](CScriptStack& s, std::string* listing) {
            CZREnvironment* env = Env();
            if (!env) return false;
            *listing = MakeEnvironmentListing(*env, PeekKey(s, 5), 0);
            return true;
        },
        &PopKey);
}

// Lists by the full settlement prefix. For settlement 2 and an empty key that is
// "/Isle/Settlement2/", whose closing slash keeps the entries of settlement 20 out.
int EnvListSet(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvList");
    return WaitForListing(
        st,
        [](CScriptStack& s, std::string* listing) {
            CZREnvironment* env = Env();
            // From the top down lie 5 bytes of state and first-call byte, the key, and then the
            // settlement, so the sum of the sizes reaches the settlement's first byte.
            const uint8_t* v = s.Top(5 + kStrValueSize + kScriptRefSize);
            if (!env || !v) return false;
            // The value is put together by hand from a 2-byte handle and the 4-byte offset behind
            // it, since popping it would disturb the waiting call.
            ScriptRef set{LoadLE16(v), static_cast<int32_t>(LoadLE32(v + 2))};
            int32_t id = 0;
            if (!SettlementOf(set, &id)) {
                ReportInvalid("Settlement", "EnvList");
                return false;
            }
            *listing = MakeEnvironmentListing(*env, MakeSettlementKey(id, PeekKey(s, 5)).c_str(), 0);
            return true;
        },
        &PopSetAndKey);
}

// Works like EnvList but with mode 1, which finds the text anywhere in an entry and not just at
// the start of its key.
int EnvFindN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvFind");
    return WaitForListing(
        st,
        [](CScriptStack& s, std::string* listing) {
            CZREnvironment* env = Env();
            if (!env) return false;
            *listing = MakeEnvironmentListing(*env, PeekKey(s, 5), 1);
            return true;
        },
        &PopKey);
}

int EnvExportN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("EnvExport");
    CStrArg name(st);
    CZREnvironment* env = Env();
    if (!env) return kNativeDone;
    // The name comes from the script and is joined to the folder unchanged, so it is checked
    // before a path exists. A refused name is reported, while a file that cannot be opened is
    // passed over silently.
    if (!IsPlainExportName(name.Text())) {
        ReportScriptError(Format("EnvExport: '%s' is no plain file name", name.Text()).c_str());
        return kNativeDone;
    }
    std::string path = g_ExportFolder + name.Text();
    std::unique_ptr<CFile> file = FileOpen(path.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    if (!file) return kNativeDone;
    std::string listing = MakeEnvironmentListing(*env, "", 0);
    // An empty store skips the write, though the file has been opened by then.
    if (!listing.empty()) file->Write(listing.data(), static_cast<uint32_t>(listing.size()));
    return kNativeDone;
}

int ClearEnvN(CScriptStack&, const ScriptOperand&) {
    // Clears the whole store, not just the entries under the running script's name.
    if (CZREnvironment* env = Env()) env->Clear();
    return kNativeDone;
}

// The triples (kind, key, value) of an upgrade command's param text. `ownKind` writes
// "researched", `setsKind` the value, `foreignKind` is refused with `refusal`.
void ApplyUpgrade(const CCmdDesc& desc, const char* ownKind, const char* setsKind, const char* foreignKind,
                  const char* refusal, std::string (*makeKey)(int32_t, const char*), int32_t owner) {
    const char* param = desc.GetParam().c_str();
    int32_t pos = 0;
    // The loop runs even without a store, so a foreign kind is still reported.
    CZREnvironment* env = Env();
    // Each round takes three items, and the round that reaches the end of the text is still
    // carried out. "NamePlr, T, 0" is done in one round. Items past the end are empty, so a short
    // "NamePlr,T" still writes its key. After a trailing comma comes a round of empty items, which
    // matches no kind and ends the loop.
    while (true) {
        std::string kind = GetNextListItem(param, &pos);
        std::string key = GetNextListItem(param, &pos);
        std::string value = GetNextListItem(param, &pos);
        // The third item is read to keep the triples in step, but it is not used for this kind.
        if (kind == ownKind) {
            if (env) env->WriteString(makeKey(owner, key.c_str()).c_str(), "researched");
        } else if (kind == setsKind) {
            if (env) env->WriteString(makeKey(owner, key.c_str()).c_str(), value.c_str());
        } else if (kind == foreignKind) {
            // Ends the whole command: triples before this one stay written and those after it are
            // not read. `refusal` serves as the format, so it must hold exactly one %s, for the
            // command's name.
            ReportScriptError(Format(refusal, desc.GetName().c_str()).c_str());
            return;
        }
        if (pos == -1) return;
    }
}

// An absent registry and an unknown name give the same report and a null result, on which the
// callers stop.
const CCmdDesc* FindUpgrade(const char* name) {
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    const CCmdDesc* desc = registry ? registry->FindCmd(name) : nullptr;
    if (!desc) ReportScriptError(Format("No such upgrade %s", name).c_str());
    return desc;
}

std::string SettlementKeyOf(int32_t id, const char* key) { return MakeSettlementKey(id, key); }
std::string PlayerKeyOf(int32_t player, const char* key) { return MakePlayerKey(player, key); }

int RegisterSettlementUpgradeN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("RegisterSettlementUpgrade");
    CStrArg name(st);
    // Both arguments are off the stack before the first check, so any of the early returns below
    // leaves it balanced.
    ScriptRef set = st.PopRef();
    int32_t id = 0;
    if (!SettlementOf(set, &id)) {
        ReportInvalid("Settlement", "RegisterSettlementUpgrade");
        return kNativeDone;
    }
    const CCmdDesc* desc = FindUpgrade(name.Text());
    if (!desc) return kNativeDone;
    ApplyUpgrade(*desc, "NameSet", "SetsSet", "NamePlr", "%s is not settlement upgrade", &SettlementKeyOf, id);
    return kNativeDone;
}

int RegisterPlayerUpgradeN(CScriptStack& st, const ScriptOperand&) {
    CScopeEntry scope("RegisterPlayerUpgrade");
    CStrArg name(st);
    int32_t player = st.PopI32();
    const CCmdDesc* desc = FindUpgrade(name.Text());
    if (!desc) return kNativeDone;
    // Player upgrades must be research commands. The settlement form has no such test and goes by
    // the kinds in the triples alone.
    if (desc->GetMethod() != "research") {
        ReportScriptError(Format("%s is not upgrade command", name.Text()).c_str());
        return kNativeDone;
    }
    ApplyUpgrade(*desc, "NamePlr", "SetsPlr", "NameSet", "%s is not player upgrade", &PlayerKeyOf, player);
    return kNativeDone;
}

// One row of the table below. A null signature stands for a native with neither result nor
// parameters, and `latent` marks those that wait for a dialog.
struct TEnvNative {
    const char* name;
    const char* signature;
    ScriptNative native;
    bool latent;
};

// Frozen: compiled code calls these by the index this order gives them. Append only.
const TEnvNative kEnvNatives[] = {
    {"EnvWriteString", "void, str key, str val", EnvWriteStringN, false},
    {"EnvWriteInt", "void, str key, int val", EnvWriteIntN, false},
    {"EnvReadString", "str,  str key", EnvReadStringN, false},
    {"EnvReadInt", "int,  str key", EnvReadIntN, false},
    {"EnvWriteString", "void, Settlement set, str key, str val", SetWriteString, false},
    {"EnvWriteInt", "void, Settlement set, str key, int val", SetWriteInt, false},
    {"EnvReadString", "str,  Settlement set, str key", SetReadString, false},
    {"EnvReadInt", "int,  Settlement set, str key", SetReadInt, false},
    {"EnvWriteString", "void, Building bld, str key, str val", BldWriteString, false},
    {"EnvWriteInt", "void, Building bld, str key, int val", BldWriteInt, false},
    {"EnvReadString", "str,  Building bld, str key", BldReadString, false},
    {"EnvReadInt", "int,  Building bld, str key", BldReadInt, false},
    {"EnvWriteString", "void, int plr, str key, str val", PlrWriteString, false},
    {"EnvWriteInt", "void, int plr, str key, int val", PlrWriteInt, false},
    {"EnvReadString", "str,  int plr, str key", PlrReadString, false},
    {"EnvReadInt", "int,  int plr, str key", PlrReadInt, false},
    {"EnvList", "void, str key", EnvListN, true},
    {"EnvList", "void, Settlement set, str key", EnvListSet, true},
    {"EnvFind", "void, str key", EnvFindN, true},
    {"EnvExport", "void, str filename", EnvExportN, false},
    {"_ClearEnv", nullptr, ClearEnvN, false},
    {"RegisterSettlementUpgrade", "void, Settlement set, str name_of_command_from_commands_xml",
     RegisterSettlementUpgradeN, false},
    {"RegisterPlayerUpgrade", "void, int player, str name_of_command_from_commands_xml", RegisterPlayerUpgradeN,
     false},
};

// Holds the dialog id. The engine adds the first-call byte, so the offsets and drops of 5 in
// WaitForListing and in the peeking code depend on this size.
constexpr uint16_t kDialogStateSize = 4;

// EndGame: `int` player, `bool`, `str` text; no result. The session ends the game when the
// player is the local one.
int EndGameNative(CScriptStack& st, const ScriptOperand&) {
    ScriptStringBlock* text = PopScriptStr(st);
    const bool flag = st.PopU8() != 0;
    const int32_t player = st.PopI32();
    GetWorld().Ports().session->EndGame(player, flag, ScriptStringText(text));
    // Released after the call, because EndGame is given a pointer into this block.
    ReleaseScriptString(text);
    return kNativeDone;
}

}  // namespace

uint32_t RegisterEnvironmentFunctions(CScriptEngine& engine) {
    return RegisterModuleNatives(
        engine, "RegisterEnvironmentFunctions", kEnvNatives, [](const TEnvNative& n) {
            // There is nothing to parse without a signature, so the row is filled in by hand with
            // no result type and no parameters.
            if (!n.signature) return TModuleNative{n.native, n.name, 0, 0, nullptr};
            TModuleNative row = SigNative(n.native, n.name, n.signature, n.latent ? kNativeLocal : 0);
            row.latent = n.latent;
            // The state size covers the dialog id alone; natives that finish in one call get none.
            row.stateSize = n.latent ? kDialogStateSize : 0;
            return row;
        });
}

uint32_t RegisterMiscScriptFunctions(CScriptEngine& engine) {
    // Static, because the rows of the static table below keep pointers to these arrays.
    static const uint16_t kFreedom[] = {21, kTypeBool};
    static const uint16_t kEndGame[] = {kTypeInt, kTypeBool, kTypeStr};
    static const uint16_t kHero[] = {24};
    // The GAIKA natives need the computer player's script type. Until its module registers the
    // type they are left out without a message (nothing could call them), and they take their
    // places in front of the others once it does.
    bool isRef = false;
    // Without a compiler the type counts as unknown, and a reference type of that name does not
    // qualify either.
    const bool haveGaika = engine.Compiler() && engine.Compiler()->FindType("GAIKA", &isRef) && !isRef;
    static const TModuleNative kNatives[] = {
        SigNative(GaikaSetControlFlag, "GAIKA::SetControlFlag", "void, GAIKA g, int player, bool value"),
        SigNative(GaikaGetControlFlag, "GAIKA::GetControlFlag", "bool, GAIKA g, int player"),
        SigNative(GaikaControlledNeighbors, "GAIKA::ControlledNeighbors", "int, GAIKA g, int player"),
        {UnitSetFreedom, "Unit::SetFreedom", 0, 2, kFreedom},
        {EndGameNative, "EndGame", 0, 3, kEndGame},
        {HeroIsArmyOutside, "Hero::IsArmyOutside", kTypeBool, 1, kHero},
    };
    // Must equal the number of GAIKA rows at the front of the table. If the type is unknown, the
    // span starts at index 3 and just the last three rows are registered.
    constexpr size_t kGaikaCount = 3;
    return RegisterModuleNatives(engine, "RegisterMiscScriptFunctions",
                                 std::span(kNatives).subspan(haveGaika ? 0 : kGaikaCount));
}

// The folder is put in front of the name as it is: "logs/" and "env.txt" give "logs/env.txt", so
// the separator must be part of it. Null becomes an empty folder.
void SetEnvExportFolder(const char* folder) { g_ExportFolder = folder ? folder : ""; }
// The pointer is good until the folder is set again.
const char* GetEnvExportFolder() { return g_ExportFolder.c_str(); }

// Refuses separators and drive colons anywhere in the name, but dots only if they are the entire
// name, so "..hidden" passes and "../x" does not.
bool IsPlainExportName(const char* name) {
    if (!name || !name[0]) return false;
    if (std::strpbrk(name, "/\\:")) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The map name comes from the current world, so the same id gives different keys on different
// maps. A null key counts as empty and leaves a prefix that ends in a slash.
std::string MakeSettlementKey(int32_t settlementId, const char* key) {
    return Format("/%s/Settlement%d/%s", GetWorld().State().mapName.c_str(), settlementId, key ? key : "");
}

std::string MakeBuildingKey(int32_t settlementId, uint32_t buildingHandle, const char* key) {
    return Format("/%s/Settlement%d/Bld%u/%s", GetWorld().State().mapName.c_str(), settlementId, buildingHandle, key ? key : "");
}

std::string MakePlayerKey(int32_t player, const char* key) {
    return Format("/%s/Player%d/%s", GetWorld().State().mapName.c_str(), player, key ? key : "");
}

// Counts the table's entries, so a dialog the user has closed still counts until its script polls
// it or another dialog is opened.
uint32_t OpenEnvDialogCount() { return static_cast<uint32_t>(Dialogs().open.size()); }
// Scripts that still wait find their id gone and go on. The counter is not set back, so an old id
// does not meet a dialog opened soon after.
void CloseAllEnvDialogs() { Dialogs().open.clear(); }
