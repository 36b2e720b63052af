#include "session/team_status.h"

#include "game/world/world.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Displays that count what the team status asks of them.
struct TDisplayCalls {
    int invalidate = 0, layout = 0;
};
TDisplayCalls g_Calls;

class CCountingDisplays : public IZRTeamStatusDisplays {
public:
    void Invalidate() override { ++g_Calls.invalidate; }
    void Layout() override { ++g_Calls.layout; }
    int32_t GetStatusHeight() override { return 33; }
};
std::unique_ptr<IZRTeamStatusDisplays> MakeCounting(CZRTeamStatus*) { return std::make_unique<CCountingDisplays>(); }

class TeamStatus : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWorld();
        GetWorld().ResetState();
        ResetHandleTable();
        RegisterPersistentClasses();
        SetGameSchedulers(&sync, nullptr, nullptr);
        m_Old = SetTeamStatusDisplaysMaker(MakeCounting);
        g_Calls = {};
    }
    void TearDown() override {
        SetTeamStatusDisplaysMaker(m_Old);
        SetGameSchedulers(nullptr, nullptr, nullptr);
        DestroyPersistentClasses();
        ResetWorld();
        GetWorld().ResetState();
    }
    CZRThreadManager sync{64, 8};

private:
    TZRTeamStatusDisplaysMaker m_Old = nullptr;
};

std::string Save(CZRTeamStatus& status) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    CZRTeamStatus* p = &status;
    EXPECT_EQ(PersistCatch([&] { PersistObjPtr(p, s, "teamstatus"); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

std::unique_ptr<CZRTeamStatus> Load(const std::string& bytes, ErrName* err = nullptr) {
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRTeamStatus* p = nullptr;
    ErrName e = PersistCatch([&] { PersistObjPtr(p, l, "teamstatus"); });
    if (err) *err = e;
    if (e)
        for (CZRPersistent* u : l.UnheldObjects()) delete u;
    return std::unique_ptr<CZRTeamStatus>(e ? nullptr : p);
}

}  // namespace

// The score keys walk the five modes: forwards 0 1 2 3 4 0, backwards 0 4 3 2 1 0; with status
// only set both toggle between 0 and 1 and the table stays hidden while the status shows.
TEST_F(TeamStatus, ScoreModesCycleAndStatusOnlyTogglesTheFirstTwo) {
    CZRTeamStatus t(&sync);
    std::vector<int32_t> seen;
    for (int i = 0; i < 5; ++i) t.NextScoreMode(), seen.push_back(t.GetScoreMode());
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 0}));
    seen.clear();
    for (int i = 0; i < 5; ++i) t.PrevScoreMode(), seen.push_back(t.GetScoreMode());
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 3, 2, 1, 0}));
    EXPECT_FALSE(t.IsScoreShown());
    EXPECT_FALSE(t.IsStatusShown());

    t.NextScoreMode(), t.NextScoreMode();  // mode 2: both shown
    EXPECT_TRUE(t.IsScoreShown() && t.IsStatusShown());
    t.ToggleStatusOnly();
    EXPECT_FALSE(t.IsScoreShown());
    EXPECT_TRUE(t.IsStatusShown());
    EXPECT_EQ(t.GetStatusHeight(), 33);
    seen.clear();
    for (int i = 0; i < 3; ++i) t.NextScoreMode(), seen.push_back(t.GetScoreMode());
    t.PrevScoreMode(), seen.push_back(t.GetScoreMode());
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_FALSE(t.IsScoreShown());
    EXPECT_TRUE(t.IsStatusShown());
    // Every change invalidated the old rectangles and laid the displays out anew.
    EXPECT_GT(g_Calls.invalidate, 0);
    EXPECT_EQ(g_Calls.invalidate, g_Calls.layout);
}

// Mode 0 shows the status display only for an important line of the local player; thread 64
// brings it up within 1000 time units, UpdateTeamStatus's Update at once.
TEST_F(TeamStatus, AnImportantLocalLineShowsTheStatusDisplay) {
    CZRTeamStatus t(&sync);
    GetWorld().State().localPlayer = 2;
    t.Start();
    sync.RunUntil(1);
    EXPECT_FALSE(t.IsStatusShown());
    EXPECT_EQ(t.GetStatusHeight(), 0);

    EXPECT_TRUE(t.SetLine(3, "someone else", 1));
    sync.RunUntil(1001);
    EXPECT_FALSE(t.IsStatusShown());

    EXPECT_TRUE(t.SetLine(2, "You won.", 1));
    EXPECT_FALSE(t.IsStatusShown());  // the line alone changes nothing yet
    sync.RunUntil(2001);
    EXPECT_TRUE(t.IsStatusShown());
    EXPECT_EQ(t.GetLine(2).text, "You won.");

    t.SetLine(2, "", 0);
    t.Update(false);
    EXPECT_FALSE(t.IsStatusShown());

    // A local player without a line (index 8 or more) never sees it in mode 0.
    GetWorld().State().localPlayer = 8;
    for (int i = 0; i < 8; ++i) t.SetLine(i, "x", 1);
    t.Update(false);
    EXPECT_FALSE(t.IsStatusShown());
}

TEST_F(TeamStatus, LinesOutsideTheEightPlayersAreRefused) {
    CZRTeamStatus t(&sync);
    for (int32_t bad : {-1, 8, 16}) EXPECT_FALSE(t.SetLine(bad, "no", 1)) << bad;
    for (int32_t i = 0; i < CZRTeamStatus::kLines; ++i) EXPECT_EQ(t.GetLine(i).text, "");
    EXPECT_TRUE(t.SetLine(7, "last", 0));
    EXPECT_EQ(t.GetLine(7).text, "last");
}

// The thread runs every 1000 time units; in an adventure nothing is scheduled or shown.
TEST_F(TeamStatus, ThreadSixtyFourRunsEverySecondOutsideAdventures) {
    CZRTeamStatus t(&sync);
    t.Start();
    ASSERT_NE(t.FindThread(CZRTeamStatus::kThreadUpdate), nullptr);
    sync.RunUntil(3500);
    EXPECT_EQ(g_Calls.layout, 4);  // at 0, 1000, 2000 and 3000

    GetWorld().State().adventure = true;
    CZRTeamStatus adv(&sync);
    adv.Start();
    EXPECT_EQ(adv.FindThread(CZRTeamStatus::kThreadUpdate), nullptr);
    adv.NextScoreMode();
    EXPECT_EQ(adv.GetScoreMode(), 1);
    EXPECT_FALSE(adv.IsScoreShown() || adv.IsStatusShown());
}

// The saved form keeps the lines, the mode and the switch, and the pending thread; a stream of
// version 113 has no "status_only" and loads with it off.
TEST_F(TeamStatus, SavedAndLoadedWithItsThreadAndOlderStreamsWithoutStatusOnly) {
    CZRTeamStatus t(&sync);
    t.Start();
    sync.RunUntil(1500);
    t.SetLine(0, "Defend the hill", 1);
    t.SetLine(5, "gone", 0);
    t.NextScoreMode(), t.NextScoreMode(), t.ToggleStatusOnly();
    const std::string bytes = Save(t);

    std::unique_ptr<CZRTeamStatus> back = Load(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetLine(0).text, "Defend the hill");
    EXPECT_EQ(back->GetLine(0).important, 1);
    EXPECT_EQ(back->GetLine(5).text, "gone");
    EXPECT_EQ(back->GetScoreMode(), 2);
    EXPECT_TRUE(back->IsStatusOnly());
    EXPECT_TRUE(back->IsStatusShown());
    EXPECT_FALSE(back->IsScoreShown());
    ThreadEntry* e = back->FindThread(CZRTeamStatus::kThreadUpdate);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->time, 2000);
    t.KillAllThreads();  // one owner of the entry's time is enough for the scheduler

    GetWorld().State().loadedVersion = 113;
    std::unique_ptr<CZRTeamStatus> old = Load(bytes.substr(0, bytes.size() - 4));
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->IsStatusOnly());
    EXPECT_EQ(old->GetScoreMode(), 2);
    EXPECT_TRUE(old->IsScoreShown());

    // A cut stream is refused, not half-read.
    GetWorld().State().loadedVersion = kSaveVersionCurrent;
    ErrName err = nullptr;
    EXPECT_EQ(Load(bytes.substr(0, bytes.size() - 6), &err), nullptr);
    EXPECT_NE(err, nullptr);
}
