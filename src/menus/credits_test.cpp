/*
 * Opens the credits menu in a menu frame over a test desktop and checks where its text stands,
 * which picture it shows and which menu is left in the end. A fixture fills a temporary menu
 * folder, mounts it, opens the frame, and undoes this in its destructor. Time is a counter that
 * Wait moves on, so delays of many seconds are checked to the millisecond without sleeping. Files
 * a layout names must be written before Open, because the menu reads them as it opens.
 */
#include "menus/credits_menu.h"
#include "menus/main_menu.h"

#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_text.h"
#include "platform/os_file.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace credits_test {

namespace fs = std::filesystem;
using window_test::DesktopEnv;

// The interval is 1000 ms divided by the speed, then held to its limits, and the step makes up for
// the rest: 100 gives 10 ms, held to 25, and 100 * 25 / 1000 = 2.5 becomes 2 pixels. 5000 is first
// held to 800, hence 20 pixels. At 1 the half pixel per 500 ms is raised to 1.
TEST(CreditsTiming, SpeedsBecomeStepsAndIntervals) {
    const struct {
        int32_t pixelsPerSecond, interval, pixels;
    } cases[] = {
        {30, 33, 1}, {100, 25, 2}, {1, 500, 1}, {0, 500, 1}, {-40, 500, 1}, {5000, 25, 20}, {800, 25, 20}, {3, 333, 1},
    };
    for (const auto& c : cases) {
        const TCreditsTiming t = CreditsTiming(c.pixelsPerSecond);
        EXPECT_EQ(t.interval, c.interval) << c.pixelsPerSecond;
        EXPECT_EQ(t.pixelsPerStep, c.pixels) << c.pixelsPerSecond;
    }
}

// A menu folder made of the shipped layouts with the credits file replaced, over a desktop with
// an open frame.
struct CreditsEnv {
    explicit CreditsEnv(const std::string& creditsIni = "", const std::string& text = "") {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        folder = path;
        const fs::path content = fs::path(ZR_SOURCE_DIR) / "content";
        fs::create_directories(folder / "menuini");
        for (const auto& e : fs::directory_iterator(content / "menuini")) fs::copy(e.path(), folder / "menuini" / e.path().filename());
        if (!creditsIni.empty()) std::ofstream(folder / "menuini/CreditsMenu.ini", std::ios::trunc) << creditsIni;
        if (!text.empty()) std::ofstream(folder / "menuini/credits.txt", std::ios::trunc | std::ios::binary) << text;
        // The temporary folder is mounted as the root and the shipped data under "data/", so a
        // test can replace layouts while fonts still come from the real content.
        ResetMountsForTests();
        InitMounts(8);
        MountOSFolder("", folder.string());
        MountOSFolder("data/", (content / "data").string());
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        frame = new CZRUIMenuFrame(env.desktop, &settings);
        SetMenuFrame(frame);
        frame->Open();
    }
    ~CreditsEnv() {
        // The frame was given the desktop and the address of settings; both are members and
        // outlive this body, so the frame has to be deleted here.
        delete frame;
        SetMenuFrame(nullptr);
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Null when the menu has already given way to another one, since the cast looks at the menu
    // the frame holds after the events are delivered.
    CZRUICreditsMenu* Open() {
        frame->SwitchMenu(new CZRUICreditsMenu());
        Pump();
        return ZrCast<CZRUICreditsMenu>(static_cast<CObject*>(frame->CurrentMenu()));
    }
    void Pump() { env.ws.Pump(); }
    // Moves the clock on a millisecond at a time, delivering what falls due.
    void Wait(uint32_t ms) {
        // The end is fixed on entry and each millisecond is pumped, so an event posted with a
        // delay while another is handled still falls due at its own time and a chain of steps does
        // not bunch up.
        for (uint32_t end = env.ws.now + ms; env.ws.now < end;) {
            env.ws.now = std::min(end, env.ws.now + 1);
            Pump();
        }
    }
    void Key(CZRUICreditsMenu* m, uint32_t key) { m->OnKey(EV_KEYDOWN + EV_PARENT_OFFSET, key, key); }

    DesktopEnv env{800, 600};
    fs::path folder;
    CZRUIMenuFrame* frame = nullptr;
    std::unique_ptr<TZRBasicGameSettings> settings;
};

TEST(CreditsMenu, TheTextStartsBelowAndScrollsUpUntilAClickPausesIt) {
    CreditsEnv c;
    CZRUICreditsMenu* m = c.Open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Timing().interval, 33);
    EXPECT_EQ(m->Timing().pixelsPerStep, 1);
    const int32_t start = m->Clip()->Rect().bottom - 1;
    EXPECT_EQ(m->Text()->Rect().top, start);
    EXPECT_EQ(m->Text()->Rect().bottom - m->Text()->Rect().top + 1, m->Text()->GetLineCount() * m->Text()->LineHeight());
    EXPECT_EQ(m->Text()->Parent(), m->Clip());
    // The first step waits 100 ms, the next ones 33 ms each.
    c.Wait(100 + 33 * 9);
    // Step 1 falls at 100 ms and nine more by 397 ms: ten steps of one pixel.
    EXPECT_EQ(m->Text()->Rect().top, start - 10);

    // A click into the text pauses; the steps keep their number meanwhile.
    const TPoint16 inside{static_cast<int16_t>(m->Clip()->Rect().left), static_cast<int16_t>(m->Clip()->Rect().bottom)};
    m->Clip()->OnMouse(EV_LBUTTONDOWN, inside);
    EXPECT_TRUE(m->Paused());
    c.Wait(500);
    EXPECT_EQ(m->Text()->Rect().top, start - 10);
    m->Clip()->OnMouse(EV_LBUTTONDOWN, inside);
    EXPECT_FALSE(m->Paused());
    c.Wait(40);
    // One 33 ms step fits into the 40 ms, and the count goes on from 10, so the text neither jumps
    // ahead by the paused time nor starts over.
    EXPECT_EQ(m->Text()->Rect().top, start - 11);
    // A press outside the clip does nothing.
    m->OnMouse(EV_LBUTTONDOWN + EV_PARENT_OFFSET, TPoint16{0, 0});
    EXPECT_FALSE(m->Paused());
}

TEST(CreditsMenu, ATextThatHasPassedStartsAgainFromBelow) {
    CreditsEnv c("[CreditsDescription]\nText=menuini/short.txt\nPixPerSec=800\n[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 200, 100\n"
                 "[CreditsMenu Objects]\nCredits=\n[Credits]\nType=TextW\nId=4099\nRectWH=0, 10, 200, 20\n"
                 "Font=data/fonts/zr7.apf\nStyle=MULTILINE\n");
    std::ofstream(c.folder / "menuini/short.txt") << "one line";
    CZRUICreditsMenu* m = c.Open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Timing().pixelsPerStep, 20);
    // The menu lies centred on the desktop; the text must pass the desktop's top.
    for (int i = 0; i < 5000 && m->Text()->Rect().bottom > 0; ++i) c.Wait(1);
    ASSERT_LE(m->Text()->Rect().bottom, 0);
    // Ten seconds later it starts again at step 1.
    c.Wait(9999);
    // The loop above stops in the very millisecond the text has passed, so the 10000 ms pause
    // still has 1 ms to run here.
    EXPECT_LE(m->Text()->Rect().bottom, 0);
    c.Wait(1);
    // The new round begins with step 1, already one step of 20 pixels above the starting place.
    EXPECT_EQ(m->Text()->Rect().top, m->Clip()->Rect().bottom - 1 - 20);
}

TEST(CreditsMenu, AWordShowsItsPictureAndAnOldWordIsForgotten) {
    CreditsEnv c;
    CZRUICreditsMenu* m = c.Open();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->Word(), nullptr);
    // Typed and confirmed at once: the picture, with the corner's colour as its key.
    m->Word()->SetText("lantern", 0);
    c.Key(m, 'L');
    c.Key(m, kKeyEnter);
    EXPECT_EQ(m->LastSection(), "IMG_lantern");
    ASSERT_NE(m->Picture()->Bitmap(), nullptr);
    EXPECT_EQ(m->Picture()->Transparent().x, 0);
    const uint32_t first = m->Picture()->counter;

    // A second picture 10 s later: the first one's hide finds a newer picture.
    c.Wait(10000);
    m->Word()->SetText("lantern", 0);
    c.Key(m, kKeyEnter);
    ASSERT_NE(m->Picture()->Bitmap(), nullptr);
    EXPECT_EQ(m->Picture()->counter, first + 1);
    // 30100 ms after the first picture its hide has come due, yet the second is only 20100 ms old
    // and must stay; the counter tells the two apart.
    c.Wait(20100);
    EXPECT_NE(m->Picture()->Bitmap(), nullptr);
    c.Wait(10000);
    EXPECT_EQ(m->Picture()->Bitmap(), nullptr);

    // More than 3 s between the last key and Enter: the word is gone.
    m->Word()->SetText("lantern", 0);
    c.Key(m, 'N');
    c.Wait(3100);
    c.Key(m, kKeyEnter);
    // The word was dropped 3000 ms after the last key, so Enter at 3100 ms looks up the bare
    // prefix.
    EXPECT_EQ(m->LastSection(), "IMG_");
    EXPECT_EQ(m->Picture()->Bitmap(), nullptr);
}

TEST(CreditsMenu, BrokenPicturesShowNothing) {
    CreditsEnv c(std::string("[CreditsDescription]\nText=menuini/credits.txt\n") +
                 "[IMG_bad]\nFile=menuini/lantern.bmp\nTransparent=1;2\n[IMG_none]\nFile=menuini/none.bmp\n"
                 "[IMG_out]\nFile=../../etc/x.bmp\n"
                 "[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 200, 100\n[CreditsMenu Objects]\nCredits=\nWord=\n"
                 "[Credits]\nType=TextW\nId=4099\nRectWH=0, 10, 200, 80\nFont=data/fonts/zr7.apf\nBufSize=4096\nStyle=MULTILINE\n"
                 "[Word]\nType=TextW\nId=4100\nRectWH=0, 0, 50, 10\nFont=data/fonts/zr7.apf\nStyle=EDIT\n");
    CZRUICreditsMenu* m = c.Open();
    ASSERT_NE(m, nullptr);
    // The layout gives no PixPerSec, so the speed is 1 and its 1000 ms interval is held to 500.
    EXPECT_EQ(m->Timing().pixelsPerSecond, 1);
    EXPECT_EQ(m->Timing().interval, 500);
    // The words differ in their sections: "bad" writes Transparent as 1;2, "none" names a file the
    // test does not create, "out" climbs upwards through "..", and "unknown" has no section at
    // all. One menu takes them in turn, so a refused word must leave it working for the next.
    for (const char* word : {"bad", "none", "out", "unknown"}) {
        m->Word()->SetText(word, 0);
        c.Key(m, kKeyEnter);
        EXPECT_EQ(m->Picture()->Bitmap(), nullptr) << word;
    }
}

TEST(CreditsMenu, SixteenBitText) {
    std::string wide;
    // Each character is written low byte first, so the mark U+FEFF becomes FF FE and 'Z' becomes
    // 5A 00.
    for (char16_t ch : std::u16string(u"\uFEFFZo\u00EB\nline")) wide += static_cast<char>(ch & 0xFF), wide += static_cast<char>(ch >> 8);
    CreditsEnv c("[CreditsDescription]\nText=menuini/wide.txt\nUniCode=1\n[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 200, 100\n"
                 "[CreditsMenu Objects]\nCredits=\n[Credits]\nType=TextW\nId=4099\nRectWH=0, 10, 200, 80\n"
                 "Font=data/fonts/zr7.apf\nStyle=MULTILINE\n");
    std::ofstream(c.folder / "menuini/wide.txt", std::ios::binary) << wide;
    CZRUICreditsMenu* m = c.Open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::u16string(m->Text()->Text()), u"Zo\u00EB\nline");
    EXPECT_EQ(m->Text()->GetLineCount(), 2);
}

TEST(CreditsMenu, WhatCannotOpenReturnsToTheMainMenuAsDoBackAndEscape) {
    const char* const broken[] = {
        // No text control.
        "[CreditsDescription]\nText=menuini/credits.txt\n[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 200, 100\n",
        // No key.
        "[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 200, 100\n[CreditsMenu Objects]\nCredits=\n[Credits]\nType=TextW\nId=4099\n"
        "RectWH=0, 10, 200, 80\nFont=data/fonts/zr7.apf\n",
        // No file, and a path out of the mounts.
        "[CreditsDescription]\nText=menuini/none.txt\n[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 200, 100\n[CreditsMenu Objects]\n"
        "Credits=\n[Credits]\nType=TextW\nId=4099\nRectWH=0, 10, 200, 80\nFont=data/fonts/zr7.apf\n",
        "[CreditsDescription]\nText=../credits.txt\n[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 200, 100\n[CreditsMenu Objects]\n"
        "Credits=\n[Credits]\nType=TextW\nId=4099\nRectWH=0, 10, 200, 80\nFont=data/fonts/zr7.apf\n",
    };
    // Open's result is ignored, since it is null once the menu has given way; a fresh fixture per
    // layout keeps the cases apart.
    for (const char* ini : broken) {
        CreditsEnv c(ini);
        c.Open();
        c.Pump();
        EXPECT_NE(ZrCast<CZRUIMainMenu>(static_cast<CObject*>(c.frame->CurrentMenu())), nullptr) << ini;
    }
    CreditsEnv c;
    CZRUICreditsMenu* m = c.Open();
    ASSERT_NE(m, nullptr);
    c.Key(m, kKeyEscape);
    c.Pump();
    EXPECT_NE(ZrCast<CZRUIMainMenu>(static_cast<CObject*>(c.frame->CurrentMenu())), nullptr);
    // The pointer must be fetched again: the menu it named was replaced by the main menu.
    m = c.Open();
    ASSERT_NE(m, nullptr);
    m->FindChild(kCreditsBack)->SendEvent(m, BN_CLICK, kCreditsBack, 0);
    c.Pump();
    EXPECT_NE(ZrCast<CZRUIMainMenu>(static_cast<CObject*>(c.frame->CurrentMenu())), nullptr);
}

}  // namespace credits_test
