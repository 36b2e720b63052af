// The global spells' countdown drawn by the map view's drawable: a spell cast at a stone circle,
// drawn into a memory bitmap with the test font, checked against the picture it has always made.
#include "ingame/score_displays.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/memory_dc.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/settlement_test_util.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace spell_countdown_test {

const zrtest::TFiles kFiles = {
    {"classes/Stonehenge.sc.xml",
     "<class id=\"Stonehenge\" cpp_class=\"CZRTownHall\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"1000\" sight=\"500\" radius=\"40\"/></class>"},
    {"classes/Circle.sc.xml", "<class id=\"Circle\" parent=\"Stonehenge\" cpp_class=\"CZRTownHall\"/>"},
};

// A stone circle that keeps its busy flag as a town hall does.
class CCircle : public CZRBuilding {
public:
    using CZRBuilding::CZRBuilding;
    bool IsSpellBusy() const override { return busy; }
    void SetSpellBusy(bool on) override { busy = on; }
    bool busy = false;
};

// A screen 320 pixels wide whose view starts at the top, without a team status above the
// countdown, lines of the font's height; the players' colours are fixed.
class CSmallScreen : public IZRGlobalSpellsView {
public:
    explicit CSmallScreen(int32_t lineHeight) : m_LineHeight(lineHeight) {}
    int32_t GetScreenWidth() override { return 320; }
    int32_t GetLineHeight() override { return m_LineHeight; }
    uint16_t GetPlayerColour(int32_t player) override { return player == 2 ? 0x7C00 : 0x03E0; }
    bool IsComputerPlayerRunning(int32_t) override { return false; }
    void StartComputerPlayer(int32_t, const char*, int32_t) override {}

private:
    int32_t m_LineHeight;
};

uint32_t Fnv(CBitmap& b) {
    uint32_t h = 2166136261u;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const uint32_t p = b.GetPixel(x, y);
            for (int i = 0; i < 2; ++i) h = (h ^ ((p >> (8 * i)) & 0xFF)) * 16777619u;
        }
    return h;
}

TEST(SpellCountdownVisible, DrawsTheCastSpellsLineInItsPlaceAndNothingElse) {
    settlement_test_detail::TTown town("StonehengeDurationBloodlust=90\r\nStonehengeDurationStarvation=30\r\n", kFiles);
    std::unique_ptr<CABCFont> font = font_test_fonts::TinyFont();
    CSmallScreen screen(font->LineHeight());
    ResetGlobalSpellTable();
    GetWorld().Ports().spellsView.Install(&screen);
    CZRGlobalSpells* spells = CreateGlobalSpells(town.w.scheduler.get());
    auto* circle = new CCircle(town.w.Class("Circle"), 1);
    circle->StartScripts();
    circle->SetPos({1000, 1000}, true, true);

    spells->Start(circle, kSpellBloodlust, 2);
    town.w.Run(5000);
    ASSERT_TRUE(spells->GetOverlay().IsShown());
    ASSERT_EQ(spells->GetOverlay().GetLineCount(), 1);
    const TRect bounds = spells->GetOverlay().GetBounds();
    EXPECT_EQ(bounds.left, 320 - kScoreTableWidth);

    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(320, 48, 3, nullptr, 1), nullptr);
    CMemoryDC dc(&bitmap);
    dc.FillRect(TRect16{0, 0, 319, 47}, 0x0210);
    {
        CZRSpellCountdownVisible countdown(font.get());
        countdown.DrawAt(&dc, 0, 0, TRect{0, 0, 319, 47});
    }
    // The caster's colour square at the line's start, the white text after it, and nothing drawn
    // left of the countdown or above its line's text.
    const int32_t x = bounds.left, y = bounds.top, t = font->LineHeight();
    EXPECT_EQ(bitmap.GetPixel(x + t / 2, y + t / 2), 0x7C00u);
    bool white = false;
    for (int32_t py = 0; py < 48; ++py)
        for (int32_t px = 0; px < 320; ++px) {
            const uint32_t p = bitmap.GetPixel(px, py);
            white = white || (p == 0x7FFF && px > x + t);
            if (px < x || py < y - t) { ASSERT_EQ(p, 0x0210u) << px << "," << py; }
        }
    EXPECT_TRUE(white);
    // Bloodlust began at 0: 85 s are left at 5000.
    EXPECT_EQ(Fnv(bitmap), 0x20c34a0du);

    // A second spell adds a line below the first.
    CBitmap two;
    ASSERT_EQ(two.Create(320, 48, 3, nullptr, 1), nullptr);
    CMemoryDC dc2(&two);
    dc2.FillRect(TRect16{0, 0, 319, 47}, 0x0210);
    auto* other = new CCircle(town.w.Class("Circle"), 1);
    other->StartScripts();
    other->SetPos({3000, 1000}, true, true);
    spells->Start(other, kSpellStarvation, 0);
    town.w.Run(6000);
    {
        CZRSpellCountdownVisible countdown(font.get());
        countdown.DrawAt(&dc2, 0, 0, TRect{0, 0, 319, 47});
    }
    EXPECT_EQ(two.GetPixel(x + t / 2, y + t / 2), 0x7C00u);
    EXPECT_EQ(two.GetPixel(x + t / 2, y + t + t / 2), 0x03E0u);

    DeleteGlobalSpells();
    GetWorld().Ports().spellsView.Remove(&screen);
    ResetGlobalSpellTable();
    town.w.ClearObjects();
}

}  // namespace spell_countdown_test
