// summon.h -- objects summoned by a player command ("_Summon").
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

// Creates the class for the player index (0..15) at the point and answers the new object's
// handle, or -1 (nothing made, or a map object that is not a script object). The command comes
// from a peer, so the player index, the point (on the map or exactly the off-map point) and the
// class name (registered) are checked before anything is made.
int32_t SummonObjectAt(const char* className, int32_t playerIndex, TPoint pt);

// The script function "_Summon" asks the session to send the summon player command
// (IZRSession::SendSummon); without a session it sends nothing.
