// Latent frames:
//   Conversation::Run: [Conversation& 6][call byte]
//   RunConv:           [str 8][window id 4][call byte]
#include "scenario/conv_natives.h"

#include "engine/core/le.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_script_types.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "game/world/conv_registry.h"
#include "scenario/conv_run.h"
#include "scenario/conv_windows.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <algorithm>
#include <array>

namespace conv_natives_detail {

// The window factors of the script functions: the view's top right corner.
constexpr int32_t kScriptWindowHx = 2, kScriptWindowHy = 0;
constexpr uint32_t kConvPollMs = 1;

std::string PopText(CScriptStack& st) {
    ScriptStringBlock* b = PopScriptStr(st);
    // The text is copied before the release, which may free the block.
    std::string text(ScriptStringText(b), ScriptStringLength(b));
    ReleaseScriptString(b);
    return text;
}

uint16_t PopObjHandle(CScriptStack& st) {
    CZRMapObj* obj = ResolveObjRef(st.PopRef());
    // A reference that resolves to no object becomes kConvNoObject, so callers need no null test.
    return obj ? static_cast<uint16_t>(obj->GetHandle()) : kConvNoObject;
}

std::string ReturnValueOf(const std::string& name) {
    CZREnvironment* env = GetEnvironment();
    // For "Talk" the key is "/Talk/Return Value". The text lives in the environment and not in the
    // window, so it outlasts the window, and the value of an earlier run is answered until
    // something overwrites it.
    return env ? env->ReadString(("/" + name + "/Return Value").c_str()) : std::string();
}

int Again() {
    // Asks to be called again after the poll interval. Without a target the interval is left
    // alone, but the native still reports that it is not done.
    if (int32_t* target = GetCallIntervalTarget()) *target = static_cast<int32_t>(kConvPollMs);
    return kNativeAgain;
}

// ---- the type's handlers ----

int ConvCons(CScriptStack& st, const ScriptOperand&) {
    // A new variable starts as 0, no window. The 4 bytes pushed must agree with kConvValueSize,
    // which ConvDestroy drops.
    st.PushU32(0);
    return kNativeDone;
}
int ConvCopy(CScriptStack& st, const ScriptOperand& op) {
    if (const uint8_t* p = OperandBytes(op, kConvValueSize)) st.PushBytes(p, kConvValueSize);
    else st.fault = true;
    return kNativeDone;
}
int ConvDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(kConvValueSize);
    return kNativeDone;
}

// ---- natives ----

int InitN(CScriptStack& st, const ScriptOperand&) {
    // The last parameter is on top, so the name comes off before the reference. Both are popped
    // before the first return, which keeps the stack balanced.
    const std::string name = PopText(st);
    uint8_t* var = ResolveScriptRef(st.PopRef(), kConvValueSize);
    if (!var) return kNativeDone;
    DeleteConversationWindow(LoadLE32(var));
    // Cleared at once, so that a failed Init below leaves the variable without a window instead of
    // with the id of the deleted one.
    StoreLE32(var, 0);
    CZRConvRun* window = CreateConversationWindow(kScriptWindowHx, kScriptWindowHy);
    if (window->Init(name)) {
        DeleteConversationWindow(window->GetId());
        return kNativeDone;
    }
    StoreLE32(var, window->GetId());
    return kNativeDone;
}

int SetActorN(CScriptStack& st, const ScriptOperand&) {
    const uint16_t object = PopObjHandle(st);
    const std::string actor = PopText(st);
    // The id is popped inside the condition, so it leaves the stack whether or not a window is
    // found.
    if (CZRConvRun* window = FindConversationWindow(st.PopU32())) window->SetActor(actor, object, nullptr, nullptr);
    return kNativeDone;
}

int SetDefActorN(CScriptStack& st, const ScriptOperand&) {
    const std::string icon = PopText(st);
    const std::string name = PopText(st);
    if (CZRConvRun* window = FindConversationWindow(st.PopU32())) window->SetDefaultActor(name, icon);
    return kNativeDone;
}

int ActorPresentN(CScriptStack& st, const ScriptOperand&) {
    const std::string actor = PopText(st);
    bool present = false;
    if (const CZRConvRun* active = GetActiveConversation()) {
        const std::vector<std::string>& actors = active->Document().actors;
        // An actor's place in the document is also its index for GetActorObject. A listed actor
        // counts as present only when an object plays it, and only the active conversation is
        // asked, not one that is merely prepared.
        for (size_t i = 0; i < actors.size() && !present; ++i)
            present = actors[i] == actor && active->GetActorObject(static_cast<int32_t>(i)) != kConvNoObject;
    }
    PushScriptBool(st, present);
    return kNativeDone;
}

int ConvResultN(CScriptStack& st, const ScriptOperand&) {
    const std::string name = PopText(st);
    PushScriptStr(st, NewScriptString(ReturnValueOf(name).c_str()));
    return kNativeDone;
}

int RunN(CScriptStack& st, const ScriptOperand&) {
    // The frame is read in place and not popped, because the next call needs it again. It is 7
    // bytes: 2 and 4 for the reference, then the call byte.
    uint8_t* frame = st.Top(kScriptRefSize + 1);
    if (!frame) return kNativeAbort;
    const ScriptRef ref{LoadLE16(frame), static_cast<int32_t>(LoadLE32(frame + 2))};
    uint8_t* var = ResolveScriptRef(ref, kConvValueSize);
    CZRConvRun* window = var ? FindConversationWindow(LoadLE32(var)) : nullptr;
    // Tested before activation, so a finished conversation is not shown again. The variable is
    // cleared along with the window; copies keep the old id, which then finds nothing.
    if (window && window->IsFinished()) {
        DeleteConversationWindow(window->GetId());
        StoreLE32(var, 0);
        window = nullptr;
    }
    // Reached by a reference that does not resolve, a variable without a window, a stale id and a
    // conversation that has just finished. Only here does the frame leave the stack.
    if (!window) {
        st.Drop(kScriptRefSize + 1);
        return kNativeDone;
    }
    // One conversation is active at a time. While another one is, this window stays waiting and
    // each new call tries again.
    if (!GetActiveConversation()) ActivateConversation(window);
    return Again();
}

int RunConvN(CScriptStack& st, const ScriptOperand&) {
    constexpr uint32_t kFrame = kStrValueSize + 4 + 1;
    uint8_t* frame = st.Top(kFrame);
    if (!frame) return kNativeAbort;
    // Copied out of the script string, since `finish` releases that string.
    const std::string name = ScriptStringText(ScriptStringFromIndex(LoadLE32(frame)));
    const bool first = frame[kFrame - 1] != 0;
    const auto finish = [&st](const std::string& text) {
        // Takes the frame apart from the top: 4 bytes of window id and the call byte, then the str
        // argument, whose place the result takes. Each path that ends the call must go through
        // here once.
        st.Drop(4 + 1);
        ReleaseScriptString(PopScriptStr(st));
        PushScriptStr(st, NewScriptString(text.c_str()));
        return kNativeDone;
    };

    if (first) {
        CZRConvRun* window = CreateConversationWindow(kScriptWindowHx, kScriptWindowHy);
        if (window->Init(name)) {
            DeleteConversationWindow(window->GetId());
            return finish(std::string());
        }
        // The id is kept at offset 8 of the 13-byte frame for the later calls. Activation is left
        // to the next call, so two scripts starting together can both have a window before either
        // is shown.
        StoreLE32(frame + kStrValueSize, window->GetId());
        return Again();
    }
    CZRConvRun* window = FindConversationWindow(LoadLE32(frame + kStrValueSize));
    // A window deleted under the script (the game's end) answers nothing.
    if (!window) return finish(std::string());
    if (window->IsFinished()) {
        const std::string result = ReturnValueOf(name);
        DeleteConversationWindow(window->GetId());
        IZRMapView& view = GetWorld().Ports().view.Get();
        // The whole visible part of the map is redrawn now that the window is gone; without a
        // visible rectangle there is nothing to redraw.
        if (TRect rect; view.GetVisibleRect(&rect)) view.InvalidateRect(rect);
        return finish(result);
    }
    if (!GetActiveConversation()) ActivateConversation(window);
    return Again();
}

int ListConvsN(CScriptStack& st, const ScriptOperand&) {
    PushScriptStr(st, NewScriptString(ListConversationNames().c_str()));
    return kNativeDone;
}

constexpr uint16_t kT = kTypeConversation;
// Init and Run take the variable by reference because they write a new id or 0 back into it; the
// setters need just the id. The flag is added to the type: 29 with 0x100 gives 0x11D.
constexpr uint16_t kInitParams[] = {kT | kTypeRef, kTypeStr};
constexpr uint16_t kSetActorParams[] = {kT, kTypeStr, kTypeUnit};
constexpr uint16_t kSetDefActorParams[] = {kT, kTypeStr, kTypeStr};
constexpr uint16_t kStrParam[] = {kTypeStr};
constexpr uint16_t kRunParams[] = {kT | kTypeRef};

// Frozen: a native's place here is its index in compiled code. Append only.
const std::array<TModuleNative, 8> kConvNatives = {{
    {InitN, "Conversation::Init", 0, 2, kInitParams},
    {SetActorN, "Conversation::SetActor", 0, 3, kSetActorParams},
    {SetDefActorN, "Conversation::SetDefActor", 0, 3, kSetDefActorParams},
    {ActorPresentN, "ActorPresent", kTypeBool, 1, kStrParam},
    {ConvResultN, "ConvResult", kTypeStr, 1, kStrParam},
    LatentNative(RunN, "Conversation::Run", 0, 0, 1, kRunParams),
    LatentNative(RunConvN, "RunConv", 4, kTypeStr, 1, kStrParam),
    {ListConvsN, "_ListConvs", kTypeStr, 0, nullptr},
}};

}  // namespace conv_natives_detail

using namespace conv_natives_detail;

uint32_t RegisterConversationFunctions(CScriptEngine& e) {
    // The type comes first, as the parameter lists of the natives refer to it by its id.
    e.RegisterType("Conversation", kTypeConversation, kConvValueSize, ConvCons, ConvCopy, ConvDestroy, nullptr, nullptr);
    RegisterModuleNatives(e, "conversations", kConvNatives);
    return 0;
}

std::vector<const char*> ConversationNativeNames() { return ModuleNativeNames(kConvNatives); }

std::string ListConversationNames() {
    std::string out;
    CZRWorld& world = GetWorld();
    // The order of this list is the order of the output. A name found in both registries appears
    // twice, as in "Shared Talk Other Shared", and a registry that is not there is skipped, so
    // with neither the result is empty.
    for (const CZRConvRegistry* registry : {world.GetGlobalConversations(), world.GetLocalConversations()}) {
        if (!registry) continue;
        for (const auto& [name, path] : registry->GetEntries()) {
            if (!out.empty()) out += ' ';
            out += name;
        }
    }
    return out;
}
