/*
 * Passes orders on to dispatcher functions held in three file-wide pointers, which start null.
 * While its pointer is null, a default or object order is dropped silently, and setting null again
 * unhooks a dispatcher.
 */
#include "game/orders/cmd_dispatch.h"

namespace {
DefaultCmdDispatcher g_Default = nullptr;
CmdDispatcher g_Cmd = nullptr;
GroupCmdDispatcher g_Groups = nullptr;
}  // namespace

void SetCmdDispatchers(DefaultCmdDispatcher defaultCmd, CmdDispatcher cmd) {
    g_Default = defaultCmd;
    g_Cmd = cmd;
}

void DispatchDefaultCmd(const std::vector<uint16_t>& objects, TPoint pt, uint16_t target, bool flag1, bool flag2,
                        int32_t player) {
    if (g_Default) g_Default(objects, pt, target, flag1, flag2, player);
}

void DispatchCmdToObjects(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, ScriptRef target,
                          bool flag1, bool flag2, int32_t player) {
    if (g_Cmd) g_Cmd(objects, desc, pt, target, flag1, flag2, player);
}

void SetGroupCmdDispatcher(GroupCmdDispatcher groups) { g_Groups = groups; }
GroupCmdDispatcher GetGroupCmdDispatcher() { return g_Groups; }
DefaultCmdDispatcher GetDefaultCmdDispatcher() { return g_Default; }
CmdDispatcher GetCmdDispatcher() { return g_Cmd; }

void DispatchCmdToGroups(const std::vector<uint16_t>& objects, CCmdDesc* desc, TPoint pt, uint16_t target, bool flag1,
                         bool flag2, int32_t player) {
    // Without a group dispatcher the list goes undivided to the object dispatcher, the target
    // handle wrapped as a reference with offset 0.
    if (g_Groups) g_Groups(objects, desc, pt, target, flag1, flag2, player);
    else DispatchCmdToObjects(objects, desc, pt, ScriptRef{target, 0}, flag1, flag2, player);
}

// One static centre handed out by reference, so what one caller writes the next one reads.
TPoint& DispatchCentre() {
    static TPoint centre{0, 0};
    return centre;
}
