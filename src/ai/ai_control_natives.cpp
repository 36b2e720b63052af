// ai_control_natives.cpp -- see ai_control_natives.h.
#include "ai/ai_control_natives.h"

#include "ai/ai_game.h"
#include "ai/ai_hooks.h"
#include "ai/ai_scripts.h"
#include "ai/computer_player.h"
#include "ai/execution_ai.h"
#include "ai/global_ai_game.h"
#include "ai/lsa_routes.h"
#include "engine/core/view_projection.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/units/unit_latent_call.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/scriptable.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ai_control_natives_detail {

// Lets scripts start, replace and stop computer players, run further scripts, give commands and
// move the view. GetAIControlNatives holds the table of names, signatures and handlers, and
// RegisterAIControlNatives hands it to the engine, which then calls the handlers with the script
// stack. Arguments come off the stack last one first, and results are pushed back. Scripts count
// players from 1, while the computer player calls take indexes from 0, so handlers check the
// number first and then subtract 1. ScrollToN is the one handler that runs in several steps,
// keeping its progress in the script's frame.
int32_t LocalPlayer() {
    return GetWorld().State().localPlayer;
}
bool IsShownHere() {
    // The test for a negative player comes first, so code that runs outside an AI player's script
    // never counts as shown.
    return GetAIScriptPlayer() >= 0 && LocalPlayer() == GetAIScriptPlayer();
}

bool ValidPlayer(int32_t number) {
    return number >= 1 && number <= 16;
}

// Whether the profile list holds the name (compared in upper case).
bool IsKnownProfile(const std::string& name) {
    std::string upper = name;
    // Only a to z are folded, so "pro" is looked up as "PRO" while any other byte must match
    // exactly. The entries in the list are compared as they stand.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::vector<std::string>& list = GetAINames().profiles;
    return std::find(list.begin(), list.end(), upper) != list.end();
}

int AIRunN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg script(st);
    const std::string name = script.Text();
    const int32_t p = GetAIScriptPlayer();
    // An empty name, a script without a player or a player without a computer player all end in
    // slot -1. They share the failure path below with a script that RunScript refuses.
    CZRAI* ai = !name.empty() && p >= 0 && p < 16 ? GetComputerPlayer(p) : nullptr;
    const int32_t slot = ai ? ai->RunScript(name, -1) : -1;
    if (slot == -1) {
        AILogLine("Cannot run '%s' script", name.c_str());
        GetWorld().Console().Print("Cannot run '%s' script", name.c_str());
    }
    // The slot is pushed on failure too, because the signature promises an int and the caller will
    // take one off the stack.
    st.PushI32(slot);
    return kNativeDone;
}

int AIExecCmdN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg method(st);
    // The object is popped before the checks, so both arguments have left the stack on the early
    // return as well.
    auto* obj = ZrCast<CZRScriptObj>(ResolveObjRef(st.PopRef()));
    if (!obj || GetWorld().State().editor) return kNativeDone;
    // The command belongs to the object once AddCommand accepts it. If it is refused, it is still
    // ours and must be deleted here.
    if (CZRCmd* cmd = CZRCmd::Create(obj, method.Text(), 0))
        if (!obj->AddCommand(cmd, true)) delete cmd;
    return kNativeDone;
}

int IsAIShowN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, IsShownHere());
    return kNativeDone;
}

// The centre of the view's rectangle, or false without a view.
bool ViewCentre(TPoint* out) {
    TRect r;
    // Without a view the output is left untouched, so callers set their point to zero beforehand.
    if (!GetWorld().Ports().view->GetVisibleRect(&r)) return false;
    *out = TPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return true;
}

// ScrollTo (point pt, int ms): the arguments (12 bytes), then the state: the start time, the
// time of the last step and a word kept 0. Nothing of this computer's view is kept on the stack:
// every step scrolls from where the view stands now, so the state and the waits are the same
// everywhere.
int ScrollToN(CScriptStack& st, const ScriptOperand&) {
    // The first 12 bytes are the arguments: the point at 0 and ms at 8. The 12 bytes of state
    // follow at offsets 12, 16 and 20, and their size must match the latentState given for
    // ScrollTo in the table.
    CUnitLatentCall call(st, 12, 12);
    if (!call.Ok()) return kNativeAbort;
    const TPoint pt = call.Point(0);
    const int32_t ms = std::max(call.Int(8), 0);
    const TPoint target = MapToViewPoint(pt.x, pt.y);
    const uint32_t now = GetWorld().GetGameTime();
    // This decides only whether the view is moved. It must not influence the stored words or the
    // waits, or computers would run the script differently.
    const bool here = IsShownHere();
    TPoint centre{0, 0};
    const bool view = ViewCentre(&centre);
    if (call.First()) {
        call.SetWord(12, now);
        call.SetWord(16, now);
        call.SetWord(20, 0);
        // A time of zero, or a negative one raised to zero above, finishes in the first call
        // without any wait.
        if (ms == 0) {
            if (here && view) GetWorld().Ports().view->CentreOn(target);
            return call.Done();
        }
        return CUnitLatentCall::Again(std::min<uint32_t>(static_cast<uint32_t>(ms), kScrollStep));
    }
    const uint32_t start = call.Word(12), last = call.Word(16);
    const uint32_t e = now - start;
    // The last step centres on the target itself rather than on an interpolated point, so rounding
    // in earlier steps leaves no error at the end.
    if (e >= static_cast<uint32_t>(ms)) {
        if (here && view) GetWorld().Ports().view->CentreOn(target);
        return call.Done();
    }
    // A target far from where the view stands is not scrolled to: the view jumps when the time is
    // up. Decided from the view at each step, so nothing of this computer's view enters the state.
    const bool far =
        std::abs(target.x - centre.x) > kScrollJump || std::abs(target.y - centre.y) > kScrollJump;
    if (here && view && !far) {
        // From where the view stands to the target, the share of the time left that has passed.
        const int64_t left = static_cast<int64_t>(ms) - (last - start), step = now - last;
        if (left > 0) {
            const TPoint at{static_cast<int32_t>(centre.x + (int64_t{target.x} - centre.x) * step / left),
                            static_cast<int32_t>(centre.y + (int64_t{target.y} - centre.y) * step / left)};
            GetWorld().Ports().view->CentreOn(at);
        }
    }
    // Written whether or not the view moved here, so the state stays equal on every computer.
    call.SetWord(16, now);
    // The wait is cut to the time that remains. With ms = 120 the steps fall at 50, 100 and 120.
    return CUnitLatentCall::Again(std::min<uint32_t>(static_cast<uint32_t>(ms) - e, kScrollStep));
}

int AIHUnitBuiltN(CScriptStack& st, const ScriptOperand&) {
    // A reference that resolves to no object is ignored.
    if (CZRMapObj* o = ResolveObjRef(st.PopRef())) AIOnObjectAdded(static_cast<uint16_t>(o->GetHandle()));
    return kNativeDone;
}

// Gives the view's centre in cells of 128 units: (1000, 707) becomes (7, 5). Without a view the
// result is (0, 0).
int ViewSlotN(CScriptStack& st, const ScriptOperand&) {
    TPoint c{0, 0};
    ViewCentre(&c);
    PushScriptPoint(st, TPoint{c.x / 128, c.y / 128});
    return kNativeDone;
}

int AIAssistN(CScriptStack&, const ScriptOperand&) {
    // LocalPlayer is already an index from 0, so nothing is subtracted here, unlike in the AIStart
    // handlers.
    AIStartPlayer(LocalPlayer(), "Default", 3);
    return kNativeDone;
}

// A script whose own computer player was just replaced or stopped ends here: the rest of it
// would act for the player's new computer player, or for none.
bool RunsFor(int32_t p) {
    // The first test keeps a missing computer player from matching when no scriptable is running
    // and both pointers are null.
    return GetComputerPlayer(p) && GetRunningScriptable() == GetComputerPlayer(p);
}
int StartFor(int32_t number, const char* profile, int32_t difficulty) {
    // This has to be asked before the start, since afterwards the index refers to the new computer
    // player and the running script would no longer match it.
    const bool mine = RunsFor(number - 1);
    // The script is ended only if the start succeeded and it was the player's own. After a failed
    // start it carries on.
    return AIStartPlayer(number - 1, profile, difficulty) && mine ? kNativeAbort : kNativeDone;
}

int AIStartN(CScriptStack& st, const ScriptOperand&) {
    const int32_t number = st.PopI32();
    // A null profile and difficulty 0 mean "not given": a computer player that is started again
    // keeps the ones it had.
    return ValidPlayer(number) ? StartFor(number, nullptr, 0) : kNativeDone;
}
int AIStartProfileN(CScriptStack& st, const ScriptOperand&) {
    ScriptStrArg profile(st);
    const int32_t number = st.PopI32();
    return ValidPlayer(number) && IsKnownProfile(profile.Text()) ? StartFor(number, profile.Text(), 0)
                                                                 : kNativeDone;
}
int AIStartLevelN(CScriptStack& st, const ScriptOperand&) {
    const int32_t difficulty = st.PopI32();
    ScriptStrArg profile(st);
    const int32_t number = st.PopI32();
    // Everything is checked before StartFor, so one bad argument leaves the running computer
    // player as it was.
    if (!ValidPlayer(number) || difficulty < 1 || difficulty > 3 || !IsKnownProfile(profile.Text()))
        return kNativeDone;
    return StartFor(number, profile.Text(), difficulty);
}
int AIStopN(CScriptStack& st, const ScriptOperand&) {
    const int32_t number = st.PopI32();
    if (!ValidPlayer(number)) return kNativeDone;
    // Taken before the stop for the same reason as in StartFor: afterwards there is no computer
    // player left to compare with.
    const bool mine = RunsFor(number - 1);
    AIStopPlayer(number - 1);
    return mine ? kNativeAbort : kNativeDone;
}

int CheckLPN(CScriptStack&, const ScriptOperand&) {
    (void)FindLSARoute(3, 1, 1, std::string(), -1, -1);
    return kNativeDone;
}

int SendSquadToLsaXN(CScriptStack&, const ScriptOperand&) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ga) return kNativeDone;
    uint32_t g = 0;
    while (g < ga->GetGAIKACount() && ga->GetGAIKA(static_cast<uint16_t>(g)).lsa != 1) ++g;
    if (g == 0 || g >= ga->GetGAIKACount()) return kNativeDone;
    const std::vector<uint16_t> selection = GetWorld().Ports().ui->GetSelection();
    auto* unit =
        selection.empty() ? nullptr : ZrCast<CZRUnit>(ResolveObjRef(ScriptRef{selection.front(), 0}));
    // The order goes to the computer player that owns the first selected unit, which need not be
    // the local player's.
    if (CZRAI* ai = unit ? GetComputerPlayer(unit->GetPlayer()) : nullptr)
        ai->GetExecutionAI().AddOrder(2, kOrderSendSquad, unit->Squad, 3);
    return kNativeDone;
}

int GetMouseXYN(CScriptStack&, const ScriptOperand&) {
    TPoint p{0, 0};
    // Nothing is printed when the interface has no mouse position to give.
    if (GetWorld().Ports().ui->GetMouseScreenPos(&p))
        GetWorld().Console().Print("Mouse at %d : %d", p.x, p.y);
    return kNativeDone;
}

} // namespace ai_control_natives_detail

using namespace ai_control_natives_detail;

const std::vector<TZRAIControlNative>& GetAIControlNatives() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The three AIStart entries share a name and are told apart by their signatures.
    static const std::vector<TZRAIControlNative> s_Natives = {
        {"AIRun", "int, str script", AIRunN, 0, 0},
        {"AIExecCmd", "void, Obj obj, str signature", AIExecCmdN, 0, 0},
        {"IsAIShow", "bool", IsAIShowN, kNativeLocal, 0},
        {"ScrollTo", "void, point pt, int ms", ScrollToN, 0, 12},
        {"AIH_UnitBuilt", "void,       Unit unit", AIHUnitBuiltN, 0, 0},
        {"ViewSlot", "point", ViewSlotN, kNativeLocal, 0},
        {"AIAssist", "void", AIAssistN, kNativeLocal, 0},
        {"AIStart", "void, int player", AIStartN, 0, 0},
        {"AIStart", "void, int player, str profile", AIStartProfileN, 0, 0},
        {"AIStart", "void, int player, str profile, int difficulty", AIStartLevelN, 0, 0},
        {"AIStop", "void, int player", AIStopN, 0, 0},
        {"CheckLP", "void", CheckLPN, kNativeLocal, 0},
        {"SendSquadToLsaX", "void", SendSquadToLsaXN, kNativeLocal, 0},
        {"GetMouseXY", "void", GetMouseXYN, kNativeLocal, 0},
    };
    return s_Natives;
}

void RegisterAIControlNatives(CScriptEngine& e) {
    for (const TZRAIControlNative& n : GetAIControlNatives()) {
        // A nonzero state size selects latent registration, which passes that size to the engine.
        // ScrollTo is the only entry that takes this branch.
        if (n.latentState)
            e.RegisterLatentFunctionSig(n.native, n.name, n.latentState, n.signature, n.flags);
        else
            e.RegisterFunctionSig(n.native, n.name, n.signature, n.flags);
    }
}
