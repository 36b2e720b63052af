// cmd_dispatch.h -- handing commands to groups of objects, as a player's orders do.
// The dispatchers sit in the world's hook table (GetWorld().Hooks().dispatchers); until the game
// installs them (InstallObjDispatchers) nothing is dispatched. Callers set the dispatch centre
// just before a named dispatch.
#pragma once

#include "engine/core/geometry.h"
#include "script/script_value.h"

#include <cstdint>
#include <vector>

class CCmdDesc;

// The default command of a group, as for a right click. player: an index, or -1 for a list.
using DefaultCmdDispatcher = void (*)(const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool flag1,
                                      bool flag2, int32_t player);
// A named command for a group.
using CmdDispatcher = void (*)(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, ScriptRef target,
                               bool flag1, bool flag2, int32_t player);

void DispatchDefaultCmd(const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool flag1, bool flag2,
                        int32_t player);
void DispatchCmdToObjects(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, ScriptRef target,
                          bool flag1, bool flag2, int32_t player);
// A command-bar order for a player's selection, which the installed dispatcher splits into
// groups. Without one the whole list goes to DispatchCmdToObjects as one group.
using GroupCmdDispatcher = void (*)(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, uint16_t target,
                                    bool flag1, bool flag2, int32_t player);
void DispatchCmdToGroups(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool flag1,
                         bool flag2, int32_t player);

// The installed dispatchers (null: none).
struct TCmdDispatchers {
    DefaultCmdDispatcher defaultCmd = nullptr;
    CmdDispatcher cmd = nullptr;
    GroupCmdDispatcher groups = nullptr;
};
// The centre a named dispatch arranges its objects around.
TPoint& DispatchCentre();
