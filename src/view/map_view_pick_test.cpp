#include "engine/core/view_projection.h"
#include "game/movement/movement_world_test.h"
#include "view/map_view.h"
#include "view/visible.h"

#include <gtest/gtest.h>

namespace {

// An entity drawable that every point of its rectangle hits at a fixed depth.
class CHitBox : public CZRVisibleEntity {
public:
    CHitBox(TRect r, int32_t depth) : m_Rect(r), m_Depth(depth) {}
    bool HitTest(TPoint p, int32_t* depth) override {
        if (p.x < m_Rect.left || p.x > m_Rect.right || p.y < m_Rect.top || p.y > m_Rect.bottom) return false;
        *depth = m_Depth;
        return true;
    }

private:
    TRect m_Rect;
    int32_t m_Depth;
};

class PickTest : public ::testing::Test {
protected:
    PickTest() : view(TRect{0, 0, 1023, 767}, &bins) {}
    TZBinDef bins = [] {
        TZBinDef d;
        d.Insert(0, 1);
        return d;
    }();
    ~PickTest() override {
        for (CZRUnit* u : units) u->SetDrawable(nullptr);
    }
    CZRUnit* Unit(TPoint at, CHitBox* box) {
        CZRUnit* u = world.Spawn("Walker", at);  // radius 16
        u->SetDrawable(box);
        units.push_back(u);
        return u;
    }
    movetest::World world;
    CZRView view;
    std::vector<CZRUnit*> units;
};

TEST_F(PickTest, PrefersTheLowerUnitToAHitBehindIt) {
    // The building's picture covers the point; the unit stands on it, lower on the map.
    CHitBox buildingBox(TRect{380, 150, 420, 270}, 5);
    CZRUnit* building = Unit(TPoint{400, 300}, &buildingBox);
    CHitBox unitBox(TRect{0, 0, -1, -1}, 0);  // its picture misses the point
    CZRUnit* unit = Unit(TPoint{400, 360}, &unitBox);
    const TPoint p = MapToViewPoint(400, 360);
    EXPECT_EQ(view.GetObjectAt(p), unit);
    // A filter that refuses the unit leaves the hit.
    auto notUnit = [](CZRMapObj* o, void* u) { return o != static_cast<CZRMapObj*>(u); };
    EXPECT_EQ(view.GetObjectAt(p, notUnit, unit), building);
    // A unit standing higher on the map than the hit loses to it.
    unit->SetPos(TPoint{400, 250}, true, true);
    EXPECT_EQ(view.GetObjectAt(MapToViewPoint(400, 250)), building);
}

TEST_F(PickTest, TheDeepestHitWinsAndNeighboursAreTried) {
    CHitBox back(TRect{100, 100, 200, 200}, 3), front(TRect{150, 150, 250, 250}, 7);
    Unit(TPoint{300, 300}, &back);
    CZRUnit* f = Unit(TPoint{400, 300}, &front);
    EXPECT_EQ(view.GetObjectAt(TPoint{160, 160}), f);
    // Nothing under the point itself: the point 10 pixels to the right is tried.
    CHitBox side(TRect{600, 50, 610, 60}, 1);
    CZRUnit* s = Unit(TPoint{700, 100}, &side);
    ASSERT_EQ(s->GetPos(), (TPoint{700, 100}));
    EXPECT_EQ(view.GetObjectAt(TPoint{592, 55}), s);
    EXPECT_EQ(view.GetObjectAt(TPoint{560, 55}), nullptr);
}

}  // namespace
