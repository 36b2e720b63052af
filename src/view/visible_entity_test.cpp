#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "game/entity/entity.h"
#include "game/world/ports/view_surface.h"
#include "object/thread_manager.h"
#include "view/entity_data.h"
#include "view/map_view.h"
#include "view/visible.h"
#include "view/zrImage/zr_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

struct TDrawn {
    int32_t image, column, row, x, y;
};
std::vector<TDrawn> g_Drawn;

// A picture of 10 x 10 pixels in every frame of its grid that records where it is drawn; its
// left half is the key colour.
class CProbeImage : public CZRImage {
public:
    CProbeImage(int32_t id, int32_t columns, int32_t rows) : m_Id(id), m_Columns(columns), m_Rows(rows) {}
    ErrName SetFrame(int32_t column, int32_t row) override {
        m_Column = column, m_Row = row;
        return nullptr;
    }
    int32_t GetColumn() override { return m_Column; }
    int32_t GetRow() override { return m_Row; }
    int32_t GetColumns() override { return m_Columns; }
    int32_t GetRows() override { return m_Rows; }
    ErrName Create(const char*, int32_t, int32_t, int32_t) override { return nullptr; }
    TRect* GetFrameRect(TRect* out) override {
        *out = TRect{0, 0, 9, 9};
        return out;
    }
    TRect* GetBounds(TRect* out) override { return GetFrameRect(out); }
    void DrawToBitmap(CBitmap*, int32_t, int32_t, const CZRPaletteShader*) override {}
    void DrawToDC(CDC*, int32_t x, int32_t y, const CZRPaletteShader*) override {
        g_Drawn.push_back(TDrawn{m_Id, m_Column, m_Row, x, y});
    }
    ErrName Save(CFile*, bool) override { return nullptr; }
    ErrName Load(CFile*, bool) override { return nullptr; }
    bool IsTransparentAt(int32_t x, int32_t) override { return x < 5; }

    int32_t m_Id, m_Columns, m_Rows, m_Column = 0, m_Row = 0;
};

// One layer (image 0: the still states, 8 directions), states "stand" and "down"; animation 0
// plays 4 frames of 100 ms from stand to down with image 1 in the middle, animation 1 has no
// frame elements, animation 2 walks 2 frames of 400 ms.
std::unique_ptr<Entity> MakeEntity() {
    auto e = std::make_unique<Entity>();
    e->variations = 8;
    e->layerCount = 1;
    e->layers[0].exists = true;
    e->layers[0].image = 0;
    e->layers[0].z = 7;
    e->stateCount = 2;
    e->states[0].exists = e->states[1].exists = true;
    // Each record is filled before the next is made (making one may move the others).
    TEntityAnim& a = e->MakeAnim(0);
    a.frames = 4;
    a.startState = 0;
    a.endState = 1;
    a.SetReplace(0, 1, TPoint{0, 0});
    a.frameDurations.assign(4, 100);
    a.duration = 400;
    TEntityAnim& b = e->MakeAnim(1);
    b.frames = 3;
    b.endState = 1;
    TEntityAnim& w = e->MakeAnim(2);
    w.frames = 2;
    w.frameDurations.assign(2, 400);
    w.duration = 800;
    TEntityAnim& slow = e->MakeAnim(3);
    slow.frames = 3;
    slow.endState = 1;
    slow.SetReplace(0, 1, TPoint{0, 0});
    slow.frameDurations.assign(3, 20000);
    slow.duration = 60000;
    e->animCount = 4;
    auto d = std::make_shared<CZREntityDrawing>();
    d->images[0] = std::make_unique<CProbeImage>(0, 8, 2);
    d->images[1] = std::make_unique<CProbeImage>(1, 8, 2);
    d->bounds = TRect{0, 0, 9, 9};
    e->drawing = d;
    return e;
}

class EntityDrawableTest : public ::testing::Test {
protected:
    EntityDrawableTest() : scheduler(64, 16), entity(MakeEntity()) {
        bitmap.Create(64, 64, PIXEL_555, nullptr, 1);
        pixels = bitmap.Lock();
        dc = std::make_unique<CMemoryDC>(&bitmap);
        surface = std::make_unique<CZRViewSurface>(reinterpret_cast<uint16_t*>(pixels), 64, 64, bitmap.Pitch() / 2);
        surface->SetDC(dc.get());
        link.layer = 0;
        scheduler.RunUntil(1000);
    }
    ~EntityDrawableTest() override { bitmap.Unlock(); }
    // What one draw of layer 0 shows: (image, column, row).
    std::vector<int32_t> Shown(CZRVisibleEntity& v) {
        g_Drawn.clear();
        v.Draw(*surface, &link);
        if (g_Drawn.empty()) return {};
        return {g_Drawn.back().image, g_Drawn.back().column, g_Drawn.back().row};
    }

    CZRThreadManager scheduler;
    std::unique_ptr<Entity> entity;
    CBitmap bitmap;
    uint8_t* pixels = nullptr;
    std::unique_ptr<CMemoryDC> dc;
    std::unique_ptr<CZRViewSurface> surface;
    CZRZBinLink link;
};

TEST_F(EntityDrawableTest, AnAnimationPlaysItsFramesAndStopsInItsEndState) {
    CZRVisibleEntity v(entity.get(), &scheduler);
    const TPoint at{20, 20};
    v.StartMoveAnim(0, 1000, 3, at, at, 0);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{0, 3, 0}));  // frame 0: the start state's row
    EXPECT_EQ(g_Drawn.back().x, 20);
    scheduler.RunUntil(1100);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{1, 3, 0}));  // the middle rows of the replacement
    scheduler.RunUntil(1200);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{1, 3, 1}));
    scheduler.RunUntil(1300);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{0, 3, 1}));  // the end state
    EXPECT_NE(v.FindThread(kThreadEntityAnim), nullptr);
    scheduler.RunUntil(1400);
    EXPECT_EQ(v.GetShow(), CZRVisibleEntity::kStateBase + 1);
    EXPECT_EQ(v.FindThread(kThreadEntityAnim), nullptr);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{0, 3, 1}));
}

TEST_F(EntityDrawableTest, LateOrEmptyAnimationsShowTheirEndAtOnce) {
    CZRVisibleEntity v(entity.get(), &scheduler);
    // Started long before now, with times whose products pass 32 bits.
    scheduler.RunUntil(3000000);
    CZRVisibleEntity half(entity.get(), &scheduler);
    half.StartMoveAnim(3, 3000000 - 50000, 0, TPoint{0, 0}, TPoint{0, 0}, 0);
    EXPECT_EQ(half.GetShow(), 3);
    EXPECT_EQ(half.GetFrame(), 2);
    v.StartMoveAnim(3, 3000000 - 100000, 0, TPoint{0, 0}, TPoint{40, 30}, 0);
    EXPECT_EQ(v.GetShow(), CZRVisibleEntity::kStateBase + 1);
    EXPECT_EQ(v.GetVisPos(), (TPoint{40, 30}));
    EXPECT_EQ(v.FindThread(kThreadEntityAnim), nullptr);
    // An animation without frame durations lasts 0: its end state, no division by zero.
    CZRVisibleEntity w(entity.get(), &scheduler);
    w.StartMoveAnim(1, scheduler.GetTime(), 0, TPoint{0, 0}, TPoint{8, 8}, 0);
    EXPECT_EQ(w.GetShow(), CZRVisibleEntity::kStateBase + 1);
    EXPECT_EQ(w.GetVisPos(), (TPoint{8, 8}));
    // Played over a given duration, a start half-way through lands in the frame of that moment.
    CZRVisibleEntity x(entity.get(), &scheduler);
    x.StartMoveAnim(0, scheduler.GetTime() - 1000, 0, TPoint{0, 0}, TPoint{0, 0}, 1600);
    EXPECT_EQ(x.GetFrame(), 2);
}

TEST_F(EntityDrawableTest, AMovingAnimationStepsItsPositionEvery150ms) {
    CZRVisibleEntity v(entity.get(), &scheduler);
    v.StartMoveAnim(2, 1000, 0, TPoint{0, 0}, TPoint{800, 0}, 0);
    std::vector<int32_t> xs;
    for (uint32_t t = 1000; t <= 1800; t += 50) {
        scheduler.RunUntil(t);
        xs.push_back(v.GetVisPos().x);
    }
    // Position updates at 150, 300, 400 (the frame change), 550, 700 ms, then the end.
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 0, 0, 150, 150, 150, 300, 300, 400, 400, 400, 550, 550, 550, 700, 700, 800}));
    EXPECT_EQ(v.FindThread(kThreadEntityAnim), nullptr);
}

TEST_F(EntityDrawableTest, DirectionsAndStatesOutsideTheGridDrawTheFirstFrame) {
    CZRVisibleEntity v(entity.get(), &scheduler);
    const TPoint at{10, 12};
    v.ShowState(1, 9, &at);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(g_Drawn.back().y, 12);
    v.ShowState(1, 7, &at);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{0, 7, 1}));
    // State 5 exists nowhere: the layer's own image, row 5 outside its grid: row 0.
    v.ShowState(5, 2, nullptr);
    EXPECT_EQ(Shown(v), (std::vector<int32_t>{0, 2, 0}));
    // Hidden: nothing drawn, the thread goes on.
    v.StartMoveAnim(0, scheduler.GetTime(), 0, at, at, 0);
    v.SetHidden(true);
    EXPECT_TRUE(Shown(v).empty());
    EXPECT_NE(v.FindThread(kThreadEntityAnim), nullptr);
}

TEST_F(EntityDrawableTest, HitTestNeedsAnOpaquePixel) {
    CZRVisibleEntity v(entity.get(), &scheduler);
    const TPoint at{100, 100};
    v.ShowState(0, 0, &at);
    int32_t depth = -5;
    EXPECT_TRUE(v.HitTest(TPoint{107, 103}, &depth));  // right half: opaque
    EXPECT_EQ(depth, 7);
    depth = 20;
    EXPECT_TRUE(v.HitTest(TPoint{109, 109}, &depth));
    EXPECT_EQ(depth, 20);  // the larger of the given depth and the layer's
    EXPECT_FALSE(v.HitTest(TPoint{102, 103}, &depth));  // left half: the key colour
    EXPECT_FALSE(v.HitTest(TPoint{110, 103}, &depth));  // outside the frame
    // A layer offset moves what is hit.
    v.SetLayerOffset(0, 5, 0);
    EXPECT_TRUE(v.HitTest(TPoint{112, 103}, &depth));
    EXPECT_EQ(v.GetVisBounds(), (TRect{105, 100, 114, 109}));
}

TEST_F(EntityDrawableTest, AtMostTwelveDecorationsPlayTheirIdleAnimation) {
    std::vector<std::unique_ptr<CZRVisibleDecorObj>> decors;
    for (int i = 0; i < 20; ++i) {
        decors.push_back(std::make_unique<CZRVisibleDecorObj>(entity.get(), TPoint{i * 10, 0}, 0, 0, 0, &scheduler));
        decors.back()->StartIdle();
    }
    scheduler.RunUntil(scheduler.GetTime() + 1);
    EXPECT_EQ(CZRVisibleDecorObj::PlayingCount(), 12);
    int playing = 0;
    for (auto& d : decors) playing += d->IsPlaying();
    EXPECT_EQ(playing, 12);
    // Deleting a playing decoration frees its place for another.
    decors.erase(decors.begin());
    EXPECT_EQ(CZRVisibleDecorObj::PlayingCount(), 11);
    decors.clear();
    EXPECT_EQ(CZRVisibleDecorObj::PlayingCount(), 0);
    // With the option off, none plays.
    SetNoObjectAnimations(true);
    CZRVisibleDecorObj still(entity.get(), TPoint{0, 0}, 0, 0, 0, &scheduler);
    still.StartIdle();
    scheduler.RunUntil(scheduler.GetTime() + 1000);
    EXPECT_FALSE(still.IsPlaying());
    SetNoObjectAnimations(false);
}

}  // namespace

// A change of season deletes the entity drawables before their entities go; the view-wide
// drawables stay.
TEST_F(EntityDrawableTest, DeletingEntityDrawablesKeepsTheViewWideOnes) {
    CZRView view(TRect{0, 0, 639, 479});
    auto owners = [&view] {
        size_t entities = 0, others = 0;
        for (TZRVisibleIter it = view.FirstVisible(); view.IsVisibleIterValid(it); view.NextVisible(&it)) {
            CZRVisible* owner = view.VisibleAt(it)->owner;
            (dynamic_cast<CZRVisibleEntity*>(owner) ? entities : others) += 1;
        }
        return std::pair<size_t, size_t>{entities, others};
    };
    const size_t viewWide = owners().second;
    for (int i = 0; i < 3; ++i) {
        auto* v = new CZRVisibleEntity(entity.get(), &scheduler);  // the view owns it
        const TPoint at{20 + 40 * i, 20};
        v->StartMoveAnim(0, 1000, 3, at, at, 0);
    }
    ASSERT_GT(owners().first, 0u);
    view.DeleteEntityVisibles();
    EXPECT_EQ(owners(), (std::pair<size_t, size_t>{0, viewWide}));
    scheduler.RunUntil(2000);  // no animation thread of a deleted drawable runs
}
