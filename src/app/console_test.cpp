#include "app/console.h"

#include "engine/graphics/font_test_fonts.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "support/test_world.h"
#include "view/map_view.h"
#include "view/visible_text.h"
#include "view/view_render.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"

#include "engine/files/mem_file.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BreakTextLine, EndsAtBreaksBlanksAndTheWidth) {
    auto font = font_test_fonts::TinyFont();
    auto width = [&](const char* utf8) { return GetTextWidth(font.get(), utf8, -1); };
    // Each width lets the text before its last character fit, and no more.
    const int32_t upToSecondBlank = width("BB BB B") - 1, upToIdeographic = width("BB\xE3\x80\x80" "B") - 1;
    const int32_t threeB = width("BBBB") - 1;
    struct Case {
        const char16_t* text;
        int32_t maxChars, width;
        int32_t chars, next;
    } cases[] = {
        {u"BBB", 255, 1000, 3, 3},
        {u"BB\r\nBB", 255, 1000, 2, 4},     // CR LF is one break
        {u"BB\n\rBB", 255, 1000, 2, 4},     // and LF CR
        {u"BB\n\nBB", 255, 1000, 2, 3},     // two line feeds are two breaks
        {u"\nBB", 255, 1000, 0, 1},         // an empty line
        {u"BBBBBB", 4, 1000, 4, 4},         // at most maxChars
        {u"BB BB BB", 255, upToSecondBlank, 6, 6},    // wider than the line: after the last blank that fits
        {u"BB\x3000" u"BBBB", 255, upToIdeographic, 3, 3},  // the ideographic space is a blank
        {u"BBBBBBBB", 255, threeB, 3, 3},    // no blank: the characters that fit
        {u"BBBB", 255, 0, 1, 1},            // not even one fits: one character all the same
    };
    for (const Case& c : cases) {
        int32_t chars = -1;
        EXPECT_EQ(BreakTextLine(c.text, -1, c.maxChars, c.width, font.get(), &chars), c.next)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).size();
        EXPECT_EQ(chars, c.chars);
    }
}

class ConsoleTest : public ::testing::Test {
protected:
    explicit ConsoleTest(const char* constants = "[GamePlay]\nConsoleScroll=1\nConsoleScrollTime=1000\nConsoleNoScrolledLines=3\n")
        : scheduler(1000, 32), font(font_test_fonts::TinyFont()) {
        world.WriteFile("data/zrConst.ini", constants);
        TZBinDef bins;
        bins.Insert(0, 1);
        view = std::make_unique<CZRView>(TRect{0, 0, 299, 199}, &bins);
        console = std::make_unique<CZRConsole>(font.get(), 10, 20, 12, &scheduler);
    }
    ~ConsoleTest() override {
        console.reset();
        view.reset();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < console->GetUsed(); ++i) out.push_back(console->GetLine(i)->GetText());
        return out;
    }
    zrtest::CTestWorld world;
    CZRThreadManager scheduler;
    std::unique_ptr<CABCFont> font;
    std::unique_ptr<CZRView> view;
    std::unique_ptr<CZRConsole> console;
};

TEST_F(ConsoleTest, LinesArePlacedFourThirdsOfAFontHeightApart) {
    const int32_t h = font->LineHeight();
    EXPECT_EQ(console->GetLineCount(), 12);
    EXPECT_EQ(console->GetLine(0)->GetVisPos(), (TPoint{10, 20}));
    EXPECT_EQ(console->GetLine(5)->GetVisPos(), (TPoint{10, 20 + 5 * h * 4 / 3}));
    EXPECT_EQ(console->GetLineWidth(), 200);
}

TEST_F(ConsoleTest, LongMessagesWrapAndBreaksStartNewLines) {
    // 200 pixels per line.
    std::string words;
    for (int i = 0; i < 30; ++i) words += "BBB ";
    console->Print("%s", words.c_str());
    ASSERT_GE(console->GetUsed(), 2);
    for (const std::string& line : Lines()) EXPECT_LE(GetTextWidth(font.get(), line.c_str(), -1), 200) << line;
    console->Clear();
    EXPECT_EQ(console->GetUsed(), 0);
    console->Print("one\r\ntwo %d", 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two 2"}));
    // 8-bit text reaches the lines as UTF-8.
    console->Print("caf\xE9");
    EXPECT_EQ(Lines().back(), "caf\xC3\xA9");
}

// A loaded game prints its version line before its view window gives the view a size: the line
// stays whole (it broke after every character), with an empty view and with none.
TEST_F(ConsoleTest, AViewWithoutASizeLeavesLinesWhole) {
    TZBinDef bins;
    bins.Insert(0, 1);
    for (bool withView : {true, false}) {
        SCOPED_TRACE(withView ? "an empty view" : "no view");
        // The lines are the view's drawables: the console goes before its view.
        console.reset();
        view.reset();
        if (withView) view = std::make_unique<CZRView>(TRect{0, 0, -1, -1}, &bins);
        console = std::make_unique<CZRConsole>(font.get(), 10, 20, 12, &scheduler);
        EXPECT_EQ(console->GetLineWidth(), 0);
        console->Print("Tarnquill version %d.%03d", 1, 9);
        console->Print("one\ntwo");
        EXPECT_EQ(Lines(), (std::vector<std::string>{"Tarnquill version 1.009", "one", "two"}));
    }
}

TEST_F(ConsoleTest, AThirteenthLineScrollsTheOthersUp) {
    for (int i = 1; i <= 12; ++i) console->Print("line %d", i);
    EXPECT_EQ(console->GetUsed(), 12);
    console->Print("line 13");
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 13");
}

TEST_F(ConsoleTest, LinesScrollAwayDownToTheKeptNumber) {
    for (int i = 1; i <= 6; ++i) console->Print("line %d", i);
    scheduler.RunUntil(999);
    EXPECT_EQ(console->GetUsed(), 6);
    scheduler.RunUntil(1000);
    EXPECT_EQ(console->GetUsed(), 5);
    scheduler.RunUntil(10000);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"line 4", "line 5", "line 6"}));
    // The game's own console lines reach the console through the world.
    GetWorld().Console().Print("from the game");
    EXPECT_EQ(Lines().back(), "from the game");
}

class ConsoleWithoutKeysTest : public ConsoleTest {
protected:
    ConsoleWithoutKeysTest() : ConsoleTest("[GamePlay]\nConsoleScroll=1\nConsoleScrollTime=1000\n") {}
};

TEST_F(ConsoleWithoutKeysTest, AMissingKeyLeavesScrollingOff) {
    EXPECT_FALSE(console->GetScroll().on);
    for (int i = 1; i <= 6; ++i) console->Print("line %d", i);
    scheduler.RunUntil(100000);
    EXPECT_EQ(console->GetUsed(), 6);
}

}  // namespace

namespace {

uint32_t Fnv(CBitmap& b) {
    uint32_t h = 2166136261u;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const uint32_t p = b.GetPixel(x, y);
            h = (h ^ (p & 0xFF)) * 16777619u;
            h = (h ^ (p >> 8)) * 16777619u;
        }
    return h;
}

// Golden picture: three console lines, one of them wrapped, and a right-aligned status text
// over the flat ground of a 300 x 200 view.
TEST_F(ConsoleTest, TextLinesAndConsoleDrawIntoAMemoryBitmap) {
    console->Print("ABC xy");
    console->Print("%s", std::string(150, 'B').c_str());
    CZRVisibleText status(290, 180, font.get(), CZRVisibleText::kAlignRight);
    status.SetText("yx\nCBA");
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> picture = RenderView(*view, &err);
    ASSERT_NE(picture, nullptr) << err;
    if (const char* out = std::getenv("ZR_GOLDEN_OUT")) {
        std::FILE* f = std::fopen(out, "wb");
        CGrowableMemFile mem;
        if (f && !WriteBitmap(&mem, picture.get(), -1)) std::fwrite(mem.Bytes().data(), 1, mem.Bytes().size(), f);
        if (f) std::fclose(f);
    }
    EXPECT_EQ(console->GetUsed(), 3);
    EXPECT_EQ(Fnv(*picture), 1764414730u);
}

}  // namespace
