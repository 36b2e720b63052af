#include "ingame/notifications.h"

#include "engine/core/log.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/sound.h"
#include "game/world/world.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace notifications_test {

// The world the registry sees: a clock, objects by handle and a 2000 x 2000 map.
uint32_t g_Now = 0;
std::map<uint16_t, TPoint> g_Objects;
uint32_t Now() { return g_Now; }
bool ObjectPos(uint16_t h, TPoint* at) {
    auto it = g_Objects.find(h);
    if (it == g_Objects.end()) return false;
    *at = it->second;
    return true;
}
bool MapRect(TRect* r) {
    *r = TRect{0, 0, 1999, 1999};
    return true;
}

struct TSounds : IZRSound {
    std::vector<std::string> played;
    bool CreateSound(const char* name, int32_t priority, int32_t channel, int32_t x, int32_t y, uint32_t flags,
                     int32_t volume) override {
        EXPECT_EQ(priority, 2000);
        EXPECT_EQ(channel, 6);
        EXPECT_EQ(x, -1);
        EXPECT_EQ(y, -1);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(volume, 100);
        played.emplace_back(name);
        return true;
    }
};

struct TConsole : IZRConsole {
    std::vector<std::string> lines;
    void Print(const char* line) override { lines.emplace_back(line); }
    std::string LastLine() override { return lines.empty() ? std::string() : lines.back(); }
};

std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}
void CaptureLog(const char* text) { LogLines().emplace_back(text); }

const char kTypes[] = R"(<notifications>
  <notification id="unit attacked" sound="alarm" text="Your units are under attack" suspendradius="500"
                activetime="2500" objnotifytime="2000"/>
  <NOTIFICATION ID="train completed" Text="Unit trained" ActiveTime="1000" Priority="3" unknown="x"/>
  <notification id="moving" changepositiontime="300" activetime="5000"/>
  <notification id="hero level up" priority="7"/>
  <notification id="gold lack" anim="no/such/anim.rle" sound="coins"/>
</notifications>)";

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        g_Now = 1000;
        g_Objects.clear();
        LogLines().clear();
        m_OldSink = SetDebugOutputSink(CaptureLog);
        registry.SetWorld({Now, ObjectPos, MapRect});
        ASSERT_TRUE(registry.LoadText(kTypes));
        // Markers for the types that have one (an animation of four frames).
        for (const char* id : {"unit attacked", "train completed", "moving", "hero level up"})
            registry.EditType(id)->frames = 4;
    }
    void TearDown() override { SetDebugOutputSink(m_OldSink); }

    size_t ActiveCount(const char* id) const {
        auto* list = registry.Active(id);
        return list ? list->size() : 0;
    }
    TZRActiveNotification& First(const char* id) { return *(*registry.Active(id))[0]; }

    TSounds sounds;
    TConsole console;
    TZRPortScope<IZRSound> soundScope{GetWorld().Ports().sound, &sounds};
    TZRPortScope<IZRConsole> consoleScope{GetWorld().Ports().console, &console};
    CZRNotificationRegistry registry;

private:
    DebugOutputSink m_OldSink = nullptr;
};

}  // namespace notifications_test

using notifications_test::Notifications;
using notifications_test::g_Now;
using notifications_test::g_Objects;

// Attribute names in any case and order, unknown ones skipped, defaults for the rest; an id read
// twice keeps the later values; an animation that cannot be loaded is logged and gives no marker.
TEST_F(Notifications, TypesComeFromTheFileWithTheirDefaults) {
    EXPECT_EQ(registry.TypeCount(), 5u);
    const TZRNotificationType* t = registry.FindType("train completed");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "Unit trained");
    EXPECT_EQ(t->activeTime, 1000);
    EXPECT_EQ(t->priority, 3u);
    EXPECT_EQ(t->suspendRadius, 500);
    EXPECT_EQ(t->changePositionTime, -1);
    EXPECT_EQ(t->frameChangeTime, 100);
    EXPECT_EQ(t->objNotifyTime, 2000);
    const TZRNotificationType* gold = registry.FindType("gold lack");
    ASSERT_NE(gold, nullptr);
    EXPECT_EQ(gold->frames, 0);
    bool logged = false;
    for (const std::string& l : notifications_test::LogLines())
        logged |= l.find("Couldn't load notification animation no/such/anim.rle") != std::string::npos;
    EXPECT_TRUE(logged);
    registry.Raise("gold lack", "", 100, 100, 0xFFFF);
    EXPECT_EQ(sounds.played, std::vector<std::string>{"coins"});
    EXPECT_TRUE(GetNotificationMarkers().empty());

    ASSERT_TRUE(registry.LoadText(R"(<n><notification id="a" activetime="5"/><notification id="a" priority="2"/></n>)"));
    EXPECT_EQ(registry.TypeCount(), 1u);
    EXPECT_EQ(registry.FindType("a")->activeTime, 2500);
    EXPECT_EQ(registry.FindType("a")->priority, 2u);
}

TEST_F(Notifications, AnUnreadableFileLeavesTheRegistryEmptyAndSilent) {
    CZRNotificationRegistry empty;
    EXPECT_FALSE(empty.Load("no/such/zrNotifications.xml"));
    EXPECT_EQ(empty.TypeCount(), 0u);
    bool logged = false;
    for (const std::string& l : notifications_test::LogLines()) logged |= l.find("Failed loading zrNotifications.xml") != std::string::npos;
    EXPECT_TRUE(logged);
    empty.Raise("unit attacked", "hello", 10, 10, 0xFFFF);
    EXPECT_FALSE(registry.LoadText("<broken"));
    EXPECT_EQ(registry.TypeCount(), 0u);
    registry.Raise("unit attacked", "hello", 10, 10, 0xFFFF);
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_TRUE(console.lines.empty());
}

// Reports of units 400 apart merge (one sound, one line, one marker, a later end); 600 apart
// they do not. Unknown types are ignored.
TEST_F(Notifications, ObjectReportsWithinTheSuspendRadiusMerge) {
    g_Objects = {{1, {100, 100}}, {2, {500, 100}}, {3, {1100, 100}}};
    registry.Raise("unit attacked", "", -1, -1, 1);
    g_Now = 1500;
    registry.Raise("unit attacked", "", -1, -1, 2);
    EXPECT_EQ(ActiveCount("unit attacked"), 1u);
    EXPECT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(console.lines, std::vector<std::string>{"Your units are under attack"});
    EXPECT_EQ(GetNotificationMarkers().size(), 1u);
    EXPECT_EQ(First("unit attacked").endTime, 1500u + 2500u);
    EXPECT_EQ(First("unit attacked").objects.size(), 2u);

    registry.Raise("unit attacked", "Elsewhere", -1, -1, 3);
    EXPECT_EQ(ActiveCount("unit attacked"), 2u);
    EXPECT_EQ(sounds.played.size(), 2u);
    EXPECT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(GetNotificationMarkers().size(), 2u);
    EXPECT_EQ(registry.GetLastPos().x, 1100);

    registry.Raise("no such type", "text", 5, 5, 0xFFFF);
    EXPECT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(registry.GetLastPos().x, 1100);
}

// A point and a no-point notice merge (one side without a place), two without a place merge; an
// ended notification is dropped with its marker when the next one of its type comes.
TEST_F(Notifications, PlacesAndNoPlacesMergeAndEndedOnesGo) {
    registry.Raise("train completed", "", 300, 300, 0xFFFF);
    registry.Raise("train completed", "", -1, -1, 0xFFFF);
    EXPECT_EQ(ActiveCount("train completed"), 1u);
    EXPECT_EQ(registry.GetLastPos().x, 300);  // (-1, -1) leaves the last place

    registry.Raise("hero level up", "One", -1, -1, 0xFFFF);
    registry.Raise("hero level up", "Two", -1, -1, 0xFFFF);
    EXPECT_EQ(ActiveCount("hero level up"), 1u);
    EXPECT_TRUE(GetNotificationMarkers().size() == 1u);  // no place: no marker

    g_Now = 1000 + 1001;  // the train notice ended
    registry.Raise("train completed", "", 1500, 1500, 0xFFFF);
    EXPECT_EQ(ActiveCount("train completed"), 1u);
    EXPECT_EQ(First("train completed").fixed.x, 1500);
    EXPECT_EQ(GetNotificationMarkers().size(), 1u);
    EXPECT_EQ(GetNotificationMarkers()[0]->GetPoint().x, 1500);
}

// Change-position time -1: an object notice's marker stays where it first was; with a time, the
// marker follows the objects once that time has passed.
TEST_F(Notifications, TheMarkerMovesOnlyWithAChangePositionTime) {
    g_Objects = {{1, {100, 100}}};
    registry.Raise("unit attacked", "", -1, -1, 1);
    CZRNotificationMarker* m = GetNotificationMarkers().at(0);
    g_Objects[1] = {300, 300};
    g_Now += 1000;
    EXPECT_TRUE(m->OnTimer(g_Now));
    EXPECT_EQ(m->GetPoint().x, 100);
    EXPECT_EQ(m->GetFrame(), 1);

    registry.Raise("moving", "", -1, -1, 1);
    ASSERT_EQ(GetNotificationMarkers().size(), 2u);
    CZRNotificationMarker* follows = GetNotificationMarkers()[1];
    g_Objects[1] = {700, 900};
    g_Now += 200;
    follows->OnTimer(g_Now);
    EXPECT_EQ(follows->GetPoint().x, 300);  // not yet
    g_Now += 200;
    follows->OnTimer(g_Now);
    EXPECT_EQ(follows->GetPoint().x, 700);
    EXPECT_EQ(follows->GetPoint().y, 900);
    for (int i = 0; i < 2; ++i) follows->OnTimer(g_Now);
    EXPECT_EQ(follows->GetFrame(), 0);  // four frames, then round again

    // Past its notification's end the marker unlinks and goes at its next timer.
    g_Now += 10000;
    EXPECT_FALSE(m->OnTimer(g_Now));
    EXPECT_EQ(First("unit attacked").marker, nullptr);
    EXPECT_EQ(GetNotificationMarkers().size(), 1u);
}

// Outside the map: the sound and the text, no marker. Objects report their average place.
TEST_F(Notifications, APlaceOutsideTheMapGivesNoMarker) {
    registry.Raise("train completed", "", 2500, 100, 0xFFFF);
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_TRUE(GetNotificationMarkers().empty());
    EXPECT_EQ(ActiveCount("train completed"), 1u);

    g_Objects = {{4, {100, 100}}, {5, {300, 500}}};
    registry.Raise("moving", "", -1, -1, 4);
    registry.Raise("moving", "", -1, -1, 5);
    g_Now += 301;
    EXPECT_EQ(registry.PositionOf(First("moving"), false, g_Now).x, 200);
    EXPECT_EQ(registry.PositionOf(First("moving"), false, g_Now).y, 300);
    // Objects that are gone or expired no longer count; none left: no place.
    g_Objects.erase(4);
    EXPECT_EQ(registry.PositionOf(First("moving"), true, g_Now).x, 300);
    g_Now += 2001;
    EXPECT_EQ(registry.PositionOf(First("moving"), true, g_Now).x, -1);
    EXPECT_TRUE(First("moving").objects.empty());
}

TEST_F(Notifications, TheSameTextTwiceIsPrintedOnce) {
    registry.Raise("hero level up", "Level 2", -1, -1, 0xFFFF);
    g_Now += 10000;
    registry.Raise("hero level up", "Level 2", -1, -1, 0xFFFF);
    registry.Raise("train completed", "Level 2", 20, 20, 0xFFFF);
    EXPECT_EQ(console.lines, std::vector<std::string>{"Level 2"});
    registry.Raise("train completed", "", 900, 900, 0xFFFF);
    registry.Raise("moving", "Level 2", 1900, 1900, 0xFFFF);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Level 2", "Unit trained", "Level 2"}));
}

// Where two markers' rectangles overlap, the one of strictly higher priority hides the other.
TEST_F(Notifications, AHigherPriorityHidesALowerMarkerWhereTheyOverlap) {
    registry.Raise("train completed", "", 100, 100, 0xFFFF);  // priority 3
    registry.Raise("hero level up", "", 110, 100, 0xFFFF);    // priority 7
    const auto& markers = GetNotificationMarkers();
    ASSERT_EQ(markers.size(), 2u);
    const TRect a{0, 0, 20, 20}, overlapping{15, 15, 30, 30}, apart{21, 0, 40, 20};
    EXPECT_TRUE(markers[0]->IsHiddenBy(a, overlapping, markers[1]->GetPriority()));
    EXPECT_FALSE(markers[0]->IsHiddenBy(a, apart, markers[1]->GetPriority()));
    EXPECT_FALSE(markers[1]->IsHiddenBy(overlapping, a, markers[0]->GetPriority()));
    EXPECT_FALSE(markers[0]->IsHiddenBy(a, overlapping, markers[0]->GetPriority()));  // equal: both draw
}

// The notification natives fill their slot of the module list, in their frozen order; moving the
// view is local, a scripted notice (shown to its player only, changing nothing) is not.
TEST(NotificationNatives, RegisterInTheirSlotInOrderAsLocal) {
    ResetScriptModuleSlots();
    FillNotificationScriptModuleSlot();
    zrtest::CTestWorld world;
    ASSERT_EQ(world.SetupScripts(), nullptr);
    const CScriptEngine& e = GetScriptEngine();
    uint32_t at = 0;
    for (uint32_t i = 0; i < e.NativeCount(); ++i)
        if (e.Names()->NativeName(i) == "void ShowLastNotificationPos()") at = i;
    ASSERT_NE(at, 0u);
    EXPECT_EQ(e.Names()->NativeName(at + 1), "void UserNotification(str, str, point, int)");
    EXPECT_TRUE(e.IsLocalNative(at));
    EXPECT_FALSE(e.IsLocalNative(at + 1));
    ResetScriptModuleSlots();
}
