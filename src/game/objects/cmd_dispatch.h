// cmd_dispatch.h -- handing commands to groups of objects, as a player's orders do.
// The dispatchers sit in the world's hook table (GetWorld().Hooks().dispatchers); until the game
// installs them (InstallObjDispatchers) nothing is dispatched. Callers set the dispatch centre
// just before a named dispatch.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/hook_entries.h"  // the dispatcher types and TCmdDispatchers
#include "script/script_value.h"

#include <cstdint>
#include <vector>

class CCmdDesc;

void DispatchDefaultCmd(const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool flag1, bool flag2,
                        int32_t player);
void DispatchCmdToObjects(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, ScriptRef target,
                          bool flag1, bool flag2, int32_t player);
// A command-bar order for a player's selection, which the installed dispatcher splits into
// groups. Without one the whole list goes to DispatchCmdToObjects as one group.
void DispatchCmdToGroups(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool flag1,
                         bool flag2, int32_t player);
// The centre a named dispatch arranges its objects around.
TPoint& DispatchCentre();
