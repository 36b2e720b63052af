/*
 * Lets scripts start the current map's sequences, list them on the console and test their state.
 * Starting and listing go through the map's manager and do nothing when there is no map or
 * manager; the three tests compare the status text in the environment store with one fixed word,
 * so they cause no status to be written.
 */
#include "scenario/sequence_natives.h"

#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/world/world.h"
#include "game/map/sequence_manager.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <array>
#include <string>

namespace sequence_natives_detail {

CZRSequenceManager* Manager() {
    CZRMap* map = GetWorld().GetMap();
    return map ? map->GetSequenceManager() : nullptr;
}

bool StatusIs(const char* name, const char* status) {
    const CZREnvironment* env = GetEnvironment();
    // A status that was not written yet reads as empty text and so matches none of the three
    // words.
    return env && env->ReadString(SequenceStatusKey(name).c_str()) == status;
}

int RunSequenceN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg name(st);
    // The tick follows a real start only: a running, uncompiled or unknown sequence returns 0.
    if (CZRSequenceManager* m = Manager(); m && m->RunSequence(name.Text())) m->Tick();
    return kNativeDone;
}

int SequencesStatusN(CScriptStack&, const ScriptOperand&) {
    if (const CZRSequenceManager* m = Manager())
        for (const std::string& line : m->StatusLines()) GetWorld().Console().Print("%s", line.c_str());
    return kNativeDone;
}

template <const char* Status> int StatusN(CScriptStack& st, const ScriptOperand&) {
    bool is = false;
    {
        // The inner block ends the argument's life before the result is pushed on the same stack.
        const ScriptStrArg name(st);
        is = StatusIs(name.Text(), Status);
    }
    PushScriptBool(st, is);
    return kNativeDone;
}

constexpr char kRunning[] = "Running";
constexpr char kWaiting[] = "Waiting";
constexpr char kFinished[] = "Finished";
constexpr uint16_t kStrParam[] = {kTypeStr};

// Frozen: a native's place here is its index in compiled code. Append only.
const std::array<TModuleNative, 5> kSequenceNatives = {{
    {RunSequenceN, "RunSequence", 0, 1, kStrParam},
    {SequencesStatusN, "_SequencesStatus", 0, 0, nullptr},
    {StatusN<kRunning>, "IsRunning", kTypeBool, 1, kStrParam},
    {StatusN<kWaiting>, "IsWaiting", kTypeBool, 1, kStrParam},
    {StatusN<kFinished>, "IsFinished", kTypeBool, 1, kStrParam},
}};

}  // namespace sequence_natives_detail

using namespace sequence_natives_detail;

uint32_t RegisterSequenceFunctions(CScriptEngine& e) {
    RegisterModuleNatives(e, "sequences", kSequenceNatives);
    return 0;
}

std::vector<const char*> SequenceNativeNames() { return ModuleNativeNames(kSequenceNatives); }
