// ai_control_natives.h -- the AI scripts' control of computer players: start and stop them
// (AIStart, AIStop, AIAssist), start a further script of the running player (AIRun), give an
// object a command at once (AIExecCmd), tell the AI of a finished unit (AIH_UnitBuilt), and the
// aids for watching and testing the AI (IsAIShow, ScrollTo, ViewSlot, CheckLP, SendSquadToLsaX,
// GetMouseXY).
//
// Player numbers are 1..16 and difficulties 1..3; anything else does nothing. Natives that read
// this computer's interface or view (AIAssist, IsAIShow, ViewSlot, CheckLP, SendSquadToLsaX,
// GetMouseXY) are registered as local. ScrollTo moves the view only on the computer whose
// player runs the script, but waits the same steps of game time (at most 50 ms each) on every
// computer; far jumps (more than 4096 in x or y) are not interpolated, the view goes straight to
// the target when the time is up.
#pragma once

#include "script/script_value.h"

#include <cstdint>
#include <vector>

class CScriptEngine;

struct TZRAIControlNative {
    const char* name;
    const char* signature;
    ScriptNative native;
    uint8_t flags;        // kNativeLocal
    uint16_t latentState; // bytes of latent state; 0 for a plain native
};
// In the order they are registered (appended to the AI natives' frozen table).
const std::vector<TZRAIControlNative>& GetAIControlNatives();
void RegisterAIControlNatives(CScriptEngine& engine);

// The longest step of ScrollTo, and the distance from which it jumps instead of scrolling.
constexpr uint32_t kScrollStep = 50;
constexpr int32_t kScrollJump = 4096;
