#include "game/units/feedback.h"

#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/selection.h"
#include "object/handle_table.h"
#include "script/script_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace feedback_test {

using unittest::World;

const zrtest::TFiles kFiles = {
    {"classes/Marker.sc.xml",
     "<class id=\"Marker\" cpp_class=\"CZRFeedback\" entity=\"walker\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Exclamation_Mark.sc.xml",
     "<class id=\"Exclamation_Mark\" cpp_class=\"CZRMapObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
};

std::vector<std::string> g_Errors;
void Errors(const char* m) { g_Errors.emplace_back(m); }

// The local selection as the interface gives it.
struct TSelection : IZRInterface {
    std::vector<uint16_t> handles;
    std::vector<uint16_t> GetSelection() const override { return handles; }
};

// Object 'waiting' waits for a conversation with the partners.
std::vector<uint16_t> g_Partners;
uint16_t g_Waiting = 0xFFFF;
bool Partners(uint16_t waiting, std::vector<uint16_t>* out) {
    if (waiting != g_Waiting) return false;
    *out = g_Partners;
    return true;
}

template <class T> std::vector<T*> All() {
    std::vector<T*> out;
    for (uint32_t h = 0; h < 65535; ++h)
        if (T* t = ZrCast<T>(LookupLiveObject(static_cast<uint16_t>(h))))
            out.push_back(t);
    return out;
}

class Feedback : public ::testing::Test {
protected:
    void SetUp() override {
        g_Errors.clear();
        m_OldSink = SetScriptErrorSinkForTests(Errors);
        SetFeedbackConstants(TZRFeedbackConstants{});
    }
    void TearDown() override {
        for (CZRFeedback* f : All<CZRFeedback>()) delete f;
        SetScriptErrorSinkForTests(m_OldSink);
    }
    World w{kFiles};

private:
    ScriptErrorSink m_OldSink = nullptr;
};

}  // namespace feedback_test

using feedback_test::All;
using feedback_test::Feedback;
using feedback_test::g_Errors;

// One marker per unit: a second is refused while the flag is set; once the first ends (flag
// cleared) a new one can come. The marker stands over the unit's head and follows it.
TEST_F(Feedback, OneMarkerPerUnitAndANewOneAfterItEnds) {
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    CreateUnitFeedback("Marker", u, -1);
    CreateUnitFeedback("Marker", u, -1);
    auto markers = All<CZRFeedback>();
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_TRUE(u->TestUnitFlags(kUnitFeedbackFlag));
    EXPECT_EQ(markers[0]->GetPos(), (TPoint{1000, 990}));  // radius 10 above
    EXPECT_EQ(markers[0]->following_unit, u->GetHandle());

    u->SetPos({1200, 1300}, true, true);
    w.Run(w.Now() + 150);
    EXPECT_EQ(markers[0]->GetPos(), (TPoint{1200, 1290}));

    markers[0]->OnAnimFinished();  // played once
    EXPECT_TRUE(All<CZRFeedback>().empty());
    EXPECT_FALSE(u->TestUnitFlags(kUnitFeedbackFlag));
    CreateUnitFeedback("Marker", u, -1);
    EXPECT_EQ(All<CZRFeedback>().size(), 1u);
}

// Duration 0 plays once like none; a longer one starts the animation again until its end.
TEST_F(Feedback, DurationsKeepTheAnimationGoingUntilTheirEnd) {
    CZRUnit* a = w.Spawn("Walker", {1000, 1000}, 0);
    CZRUnit* b = w.Spawn("Walker", {2000, 1000}, 0);
    CreateUnitFeedback("Marker", a, 0);
    CreateUnitFeedback("Marker", b, 500);
    auto markers = All<CZRFeedback>();
    ASSERT_EQ(markers.size(), 2u);
    CZRFeedback* onA = markers[0]->following_unit == a->GetHandle() ? markers[0] : markers[1];
    CZRFeedback* onB = onA == markers[0] ? markers[1] : markers[0];
    EXPECT_EQ(onB->time_end, static_cast<int32_t>(w.Now() + 500));
    onA->OnAnimFinished();
    onB->OnAnimFinished();
    ASSERT_EQ(All<CZRFeedback>().size(), 1u);
    w.Run(w.Now() + 600);
    onB->OnAnimFinished();
    EXPECT_TRUE(All<CZRFeedback>().empty());
    EXPECT_FALSE(b->TestUnitFlags(kUnitFeedbackFlag));
}

// A unit in a holder gets none; a unit that leaves the map takes its marker with it.
TEST_F(Feedback, HeldUnitsGetNoneAndMarkersLeaveWithTheirUnit) {
    CZRUnit* held = w.Spawn("Walker", {1000, 1000}, 0);
    held->SetHolderHandle(unittest::kHolderHandle);
    CreateUnitFeedback("Marker", held, -1);
    EXPECT_TRUE(All<CZRFeedback>().empty());

    CZRUnit* u = w.Spawn("Walker", {1500, 1000}, 0);
    CreateUnitFeedback("Marker", u, 2000);
    ASSERT_EQ(All<CZRFeedback>().size(), 1u);
    u->SetPos(kOffMapPoint, true, true);
    w.Run(w.Now() + 150);
    EXPECT_TRUE(All<CZRFeedback>().empty());
    EXPECT_FALSE(u->TestUnitFlags(kUnitFeedbackFlag));
}

TEST_F(Feedback, ClassesThatMakeNoMarkerAreReported) {
    CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
    CreateUnitFeedback("Nope", u, -1);
    CreateUnitFeedback("Walker", u, -1);
    CreatePointFeedback("Nope", {10, 10}, -1);
    CreatePointFeedback("Walker", {10, 10}, 100);
    EXPECT_EQ(g_Errors, (std::vector<std::string>{"No feedback class with name Nope", "No feedback class with name Walker",
                                                  "No class with name Nope", "No class with name Walker"}));
    EXPECT_TRUE(All<CZRFeedback>().empty());
    EXPECT_FALSE(u->TestUnitFlags(kUnitFeedbackFlag));
    // At a point with a duration: a marker there until its end.
    CreatePointFeedback("Marker", {300, 400}, 100);
    auto markers = All<CZRFeedback>();
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0]->GetPos(), (TPoint{300, 400}));
    EXPECT_EQ(markers[0]->time_end, static_cast<int32_t>(w.Now() + 100));
}

// The exclamation marks: made for the partners a selected, waiting unit sees; local handles,
// outside the object grid; kept for "CFStayLitIvl" after the partner stops qualifying, taken
// back at once by a selection within that time, or removed at once with the interval 0.
TEST_F(Feedback, ExclamationMarksComeAndGoWithTheLocalSelection) {
    feedback_test::TSelection selection;
    TZRPortScope<IZRInterface> scope(GetWorld().Ports().ui, &selection);
    const TZRWaitPartners old = SetFeedbackWaitPartners(feedback_test::Partners);
    CZRUnit* talker = w.Spawn("Walker", {1000, 1000}, 0);
    CZRUnit* partner = w.Spawn("Walker", {1300, 1000}, 1);
    CZRUnit* held = w.Spawn("Walker", {1100, 1000}, 1);
    CZRMapObj* barn = w.CTestWorld::Spawn<CZRScriptObj>("Barn", {1100, 1100}, 1);
    held->SetHolderHandle(static_cast<uint16_t>(barn->GetHandle()));
    feedback_test::g_Waiting = static_cast<uint16_t>(talker->GetHandle());
    feedback_test::g_Partners = {static_cast<uint16_t>(partner->GetHandle()), static_cast<uint16_t>(held->GetHandle())};
    selection.handles = {static_cast<uint16_t>(talker->GetHandle())};

    {
        CZRCFBMan man(w.scheduler.get());
        SetFeedbackConstants(TZRFeedbackConstants{});
        man.Update();
        ASSERT_EQ(man.GetMarks().size(), 1u);  // the held unit gets none
        const uint16_t mark = man.GetMarks()[0];
        EXPECT_GE(mark, kSyncHandleLimit);
        auto* cf = ZrCast<CZRConvFeedback>(LookupLiveObject(mark));
        ASSERT_NE(cf, nullptr);
        EXPECT_EQ(cf->GetPos(), (TPoint{1300, 990}));
        EXPECT_EQ(cf->Cell, nullptr);  // no synchronised query finds it

        // Deselected: kept for the interval; selected again within it: the same mark.
        selection.handles.clear();
        man.Update();
        EXPECT_EQ(man.GetMarks(), std::vector<uint16_t>{mark});
        w.Run(w.Now() + 300);
        selection.handles = {static_cast<uint16_t>(talker->GetHandle())};
        man.Update();
        EXPECT_EQ(man.GetMarks(), std::vector<uint16_t>{mark});
        w.Run(w.Now() + 700);
        EXPECT_NE(LookupLiveObject(mark), nullptr);
        // Out of sight (600 plus both radii): gone once the interval has passed.
        partner->SetPos({3000, 1000}, true, true);
        man.Update();
        w.Run(w.Now() + 700);
        EXPECT_EQ(LookupLiveObject(mark), nullptr);
        man.Update();
        EXPECT_TRUE(man.GetMarks().empty());

        // With the interval 0 a mark goes in the update in which its partner stops qualifying.
        partner->SetPos({1300, 1000}, true, true);
        man.Update();
        ASSERT_EQ(man.GetMarks().size(), 1u);
        const uint16_t again = man.GetMarks()[0];
        SetFeedbackConstants(TZRFeedbackConstants{0, 666, 50});
        selection.handles.clear();
        man.Update();
        EXPECT_TRUE(man.GetMarks().empty());
        EXPECT_EQ(LookupLiveObject(again), nullptr);
        selection.handles = {static_cast<uint16_t>(talker->GetHandle())};
        man.Update();
        EXPECT_EQ(man.GetMarks().size(), 1u);
    }  // the manager deletes the marks it keeps
    EXPECT_TRUE(All<CZRConvFeedback>().empty());
    SetFeedbackWaitPartners(old);
}

namespace feedback_test {

struct TRun {
    uint32_t checksum = 0;
    TPoint markerAt{-1, -1};
    bool flagAtMid = false, flagAtEnd = true, markerAtEnd = true;
};

// A marker over a walking unit for 2000 ms: the same steps whether or not the game was saved and
// loaded in the middle.
TRun Play(bool reload) {
    TRun r;
    std::string bytes;
    CZRUnit* u = nullptr;
    {
        World w(kFiles);
        u = w.Spawn("Walker", {1000, 1000}, 0);
        w.Run(10);
        CreateUnitFeedback("Marker", u, 2000);
        w.Run(300);
        u->SetPos({1100, 1000}, true, true);
        if (!reload) {
            w.Run(350);
            r.markerAt = All<CZRFeedback>().at(0)->GetPos();
            r.flagAtMid = u->TestUnitFlags(kUnitFeedbackFlag) != 0;
            w.Run(3000);
            r.checksum = w.checksum;
            r.flagAtEnd = u->TestUnitFlags(kUnitFeedbackFlag) != 0;
            r.markerAtEnd = !All<CZRFeedback>().empty();
            return r;
        }
        CZRFeedback* marker = All<CZRFeedback>().at(0);
        bytes = zrtest::SaveRunningGame(w, [&](CZRPersistStream& s) {
            GetUnitBonuses()->Persist(s);
            s.PersistObject(u, "unit", 0);
            s.PersistObject(marker, "marker", 0);
        });
    }
    World w(kFiles);
    CZRFeedback* marker = nullptr;
    u = nullptr;
    EXPECT_EQ(zrtest::LoadRunningGame(w, bytes, [&](CZRPersistStream& s) {
                  GetUnitBonuses()->Persist(s);
                  PersistObjPtr(u, s, "unit");
                  PersistObjPtr(marker, s, "marker");
              }),
              nullptr);
    if (!u || !marker) return r;
    EXPECT_EQ(marker->time_end, 2010);
    w.Run(350);
    r.markerAt = marker->GetPos();
    r.flagAtMid = u->TestUnitFlags(kUnitFeedbackFlag) != 0;
    w.Run(3000);
    r.checksum = w.checksum;
    r.flagAtEnd = u->TestUnitFlags(kUnitFeedbackFlag) != 0;
    r.markerAtEnd = !All<CZRFeedback>().empty();
    return r;
}

}  // namespace feedback_test

TEST(FeedbackPersist, AMarkerSavedMidwayGoesOnTheSameAfterLoading) {
    const feedback_test::TRun straight = feedback_test::Play(false);
    const feedback_test::TRun loaded = feedback_test::Play(true);
    EXPECT_EQ(straight.markerAt, (TPoint{1100, 990}));
    EXPECT_TRUE(straight.flagAtMid);
    EXPECT_FALSE(straight.flagAtEnd);
    EXPECT_FALSE(straight.markerAtEnd);
    EXPECT_EQ(loaded.markerAt, straight.markerAt);
    EXPECT_EQ(loaded.flagAtMid, straight.flagAtMid);
    EXPECT_EQ(loaded.flagAtEnd, straight.flagAtEnd);
    EXPECT_EQ(loaded.markerAtEnd, straight.markerAtEnd);
    EXPECT_EQ(loaded.checksum, straight.checksum);
}
