/*
 * Tests the text drawable at three levels: the UTF-8 cut alone, the rectangle that layout gives
 * for each alignment and after a view move, and the pixels that DrawText leaves in a bitmap. The
 * fixture's view starts at (100, 40), so expected screen positions are that corner plus the text's
 * own offset.
 */
#include "view/visible_text.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/memory_dc.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Members are built in declaration order, and the view receives a pointer to `bins`, so `bins`
// must stay declared before `view`.
class VisibleTextTest : public ::testing::Test {
protected:
    VisibleTextTest() : font(font_test_fonts::TinyFont()), view(TRect{100, 40, 739, 519}, &bins) {}
    TZBinDef bins = [] {
        TZBinDef d;
        d.Insert(0, 1);
        return d;
    }();
    std::unique_ptr<CABCFont> font;
    CZRView view;
};

TEST(CutUtf8, KeepsWholeCharactersWithinTheLimit) {
    struct {
        std::string text;
        size_t want;
    } cases[] = {
        {std::string(300, 'a'), 255},
        {std::string(255, 'a'), 255},
        {std::string(254, 'a') + "\xC3\xA9" + "bc", 254},          // bytes 255 and 256 are one character
        {std::string(253, 'a') + "\xC3\xA9" + "bc", 255},          // it ends at byte 255
        {std::string(253, 'a') + "\xE2\x82\xAC" + "x", 253},      // a three-byte character across the limit
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CutUtf8(c.text.c_str(), 255), c.want) << c.text.size();
}

TEST_F(VisibleTextTest, SetTextCutsMeasuresAndLaysOut) {
    CZRVisibleText t(10, 20, font.get(), CZRVisibleText::kAlignLeft);
    EXPECT_EQ(t.GetWidth(), 2);  // an empty text with a font
    // 254 letters and a two-byte character make 256 bytes, one too many, so the last character
    // goes as a whole.
    t.SetText((std::string(254, 'A') + "\xC3\xA9").c_str());
    EXPECT_EQ(std::string(t.GetText()).size(), 254u);
    EXPECT_EQ(t.GetCharCount(), 254);
    t.SetText("B\xC3\xA9");
    EXPECT_EQ(t.GetCharCount(), 2);
    // The rectangle: from one pixel before the point, two line heights high.
    t.SetText("ABC");
    const int32_t w = t.GetWidth(), h = t.GetLineHeight();
    EXPECT_EQ(h, font->LineHeight() + 2);
    // The point is (100 + 10, 40 + 20) = (110, 60), and the rectangle starts one pixel before it.
    EXPECT_EQ(t.GetVisBounds(), (TRect{109, 59, 110 + w - 2, 60 + 2 * h - 2}));
    // Without a font: width 0, height 1.
    CZRVisibleText bare(0, 0, nullptr, CZRVisibleText::kAlignLeft);
    bare.SetText("ABC");
    EXPECT_EQ(bare.GetWidth(), 0);
    // Width 0 is laid out as 1 and line height is 1, which leaves one column and two rows.
    EXPECT_EQ(bare.GetVisBounds(), (TRect{99, 39, 99, 40}));
}

TEST_F(VisibleTextTest, AlignmentMovesTheRectangleLeft) {
    CZRVisibleText t(300, 0, font.get(), CZRVisibleText::kAlignLeft);
    t.SetText(std::string(50, 'B').c_str());
    // Fifty letters measure 100 pixels, plus 2 for the outline; the offsets below rest on this
    // number.
    ASSERT_EQ(t.GetWidth(), 102);
    const int32_t x = 100 + 300;
    EXPECT_EQ(t.GetVisBounds().left, x - 1);
    t.SetPosition(300, 0, CZRVisibleText::kAlignRight);
    // One pixel of margin and the full width of 102 make 103.
    EXPECT_EQ(t.GetVisBounds().left, x - 103);
    t.SetPosition(300, 0, CZRVisibleText::kAlignCentre);
    EXPECT_EQ(t.GetVisBounds().left, x - 1 - 51);
}

TEST_F(VisibleTextTest, ChangesMarkTheOldAndNewRectangles) {
    CZRVisibleText t(0, 0, font.get(), CZRVisibleText::kAlignLeft);
    t.SetText("AAAA");
    TRect out[8];
    // Empties the dirty list first, so the marks checked below come from SetPosition and not from
    // the earlier calls.
    while (view.CollectDirtyRects(out, 8)) {
    }
    t.SetPosition(200, 200, CZRVisibleText::kAlignLeft);
    EXPECT_TRUE(view.IsCellDirty(0, 0));
    EXPECT_TRUE(view.IsCellDirty(12, 12));
    // The text follows the view and is never deleted by a move.
    view.Draw(TRect{1000, 40, 1639, 519});
    // The view's left edge is now 1000; the text keeps its offset of 200 and its margin of 1.
    EXPECT_EQ(t.GetVisBounds().left, 1000 + 200 - 1);
    EXPECT_EQ(view.GetBin(0).first->owner, &t);
    // It sits above the map's drawables.
    EXPECT_EQ(view.ChooseBin(CZRVisibleText::kDepth), 0u);
}

// The rows of a 15-bit bitmap holding a pixel of the colour.
std::vector<int32_t> RowsWith(CBitmap& b, uint32_t colour) {
    // The break after the first hit lists a row once, and the rows come out in ascending order.
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            if (b.GetPixel(x, y) == colour) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(VisibleTextTest, LinesDrawOneFontHeightApartWithAnOutline) {
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(64, 48, 3, nullptr, 1), nullptr);
    CMemoryDC dc(&bitmap);
    // The background differs from both the outline's 0 and the text's 0x7FFF, so neither search
    // can match it.
    dc.FillRect(TRect16{0, 0, 63, 47}, 0x0210);
    CZRVisibleText t(0, 0, font.get(), CZRVisibleText::kAlignLeft);
    t.SetText("A");
    t.DrawText(&dc, 10, 10);
    const std::vector<int32_t> one = RowsWith(bitmap, 0x7FFF);
    ASSERT_FALSE(one.empty());
    EXPECT_FALSE(RowsWith(bitmap, 0).empty());  // the dark outline
    dc.FillRect(TRect16{0, 0, 63, 47}, 0x0210);
    t.SetText("A\nA");
    t.DrawText(&dc, 10, 10);
    std::vector<int32_t> want = one;
    // The second line must repeat the first one's rows shifted by one font height. The lists are
    // compared in order, so its rows must also follow all rows of the first.
    for (int32_t r : one) want.push_back(r + font->LineHeight());
    EXPECT_EQ(RowsWith(bitmap, 0x7FFF), want);
}

}  // namespace
