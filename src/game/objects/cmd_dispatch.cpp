/*
 * Looks the dispatcher up in the world's hook table at each call, so one installed later takes
 * effect from the next order, and an empty slot drops the order without an error. Only group
 * orders have a second route, through the object dispatcher. The dispatch centre belongs to the
 * world, so callers share one point.
 */
#include "game/objects/cmd_dispatch.h"

#include "game/world/world.h"

void DispatchDefaultCmd(const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool flag1, bool flag2,
                        int32_t player) {
    if (DefaultCmdDispatcher d = GetWorld().Hooks().dispatchers.defaultCmd) d(objects, pt, target, flag1, flag2, player);
}

void DispatchCmdToObjects(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, ScriptRef target,
                          bool flag1, bool flag2, int32_t player) {
    if (CmdDispatcher d = GetWorld().Hooks().dispatchers.cmd) d(objects, desc, pt, target, flag1, flag2, player);
}

void DispatchCmdToGroups(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool flag1,
                         bool flag2, int32_t player) {
    if (GroupCmdDispatcher d = GetWorld().Hooks().dispatchers.groups) d(objects, desc, pt, target, flag1, flag2, player);
    else DispatchCmdToObjects(objects, desc, pt, ScriptRef{target, 0}, flag1, flag2, player);
}

namespace {
// The centre of the game's last group dispatch, kept in the world.
struct TDispatchCentre {
    TPoint centre{0, 0};
};
}  // namespace

TPoint& DispatchCentre() {
    std::unique_ptr<TDispatchCentre>& slot = GetWorld().Part<TDispatchCentre>();
    // Made at (0, 0) on first use; the reference returned lets callers write the centre in place.
    if (!slot) slot = std::make_unique<TDispatchCentre>();
    return slot->centre;
}
