/*
 * Checks the installed interface from the game's side: scripts change and read the local
 * selection, and notices travel through the world's port to a listener. The fixture sets no
 * controller of its own, resets the user input before installing and again after removing, and so
 * starts each test with an empty selection.
 */
#include "ingame/ingame_interface.h"

#include "game/objects/obj_script_test_util.h"
#include "game/world/world.h"
#include "ingame/notifications.h"
#include "ingame/user_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ingame_interface_test {

using namespace objscript;

// The object script world with the in-game interface installed in the world.
class InGameInterfaceTest : public ObjScriptTest {
protected:
    void SetUp() override {
        ObjScriptTest::SetUp();
        ResetUserInput();
        InstallInGameInterface();
    }
    void TearDown() override {
        RemoveInGameInterface();
        ResetUserInput();
        ObjScriptTest::TearDown();
    }
};

TEST_F(InGameInterfaceTest, SelectionBelongsToTheLocalPlayer) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    GetWorld().State().localPlayer = 1;  // player 2 in scripts
    // Script players count from 1 and localPlayer from 0, so Select(1) is for another player here
    // and changes nothing.
    EXPECT_EQ(Run("ObjList s; a.Select(1); s = _GetSelection(); return s.count;", a, b), "=0");
    // Selecting a twice keeps one entry in first place: 2 objects * 10 + 1 = 21.
    EXPECT_EQ(Run("ObjList s; a.Select(2); b.Select(2); a.Select(2); s = _GetSelection(); return s.count * 10 + (s[0] == a);",
                  a, b),
              "=21");
    EXPECT_TRUE(a->dwFlags & kMapObjSelected);
    EXPECT_EQ(Run("ObjList s; a.Deselect(1); b.Deselect(); s = _GetSelection(); return s.count;", a, b), "=1");
    b->health = 0;
    // b has no health left, so selecting it adds nothing, and ClearSelection(3) is for another
    // player; a alone remains.
    EXPECT_EQ(Run("ObjList s; b.Select(2); ClearSelection(3); s = _GetSelection(); return s.count;", a, b), "=1");
    EXPECT_EQ(Run("ObjList s; ClearSelection(2); s = _GetSelection(); return s.count;", a, b), "=0");
    EXPECT_FALSE(a->dwFlags & kMapObjSelected);
}

std::vector<std::string> g_Heard;

// Notices reach the notification window's listener: a point notice with its text and no object,
// an object notice at the object's place; once the interface is out of the world, nothing.
TEST_F(InGameInterfaceTest, NoticesReachTheListenerWhileInstalled) {
    CZRScriptObj* a = Spawn({300, 400});
    g_Heard.clear();
    // The listener has no captures and writes to the global g_Heard; the old one is kept and put
    // back below.
    const NotificationListener old = SetNotificationListener([](const TNotification& n) {
        g_Heard.push_back(std::string(n.type) + "|" + n.text + "|" + std::to_string(n.handle) + "|" +
                          std::to_string(n.x) + "," + std::to_string(n.y));
    });
    ShowNotification("diplomacy changed", "now allied", -1, -1);
    ShowObjNotification("unit attacked", a);
    ShowObjNotification("unit attacked", nullptr);
    ShowNotification(nullptr, "no type", 1, 1);
    RemoveInGameInterface();
    ShowNotification("lost", "", 5, 5);
    SetNotificationListener(old);
    // Five notices are sent and two arrive: the null object, the null type and the notice after
    // removal are dropped. 65535 is the handle of a notice without an object.
    const std::vector<std::string> want = {
        "diplomacy changed|now allied|65535|-1,-1",
        "unit attacked||" + std::to_string(H(a)) + "|300,400",
    };
    EXPECT_EQ(g_Heard, want);
}

}  // namespace ingame_interface_test
