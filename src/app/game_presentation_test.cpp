#include "app/game_presentation.h"

#include "app/build_info.h"
#include "app/console.h"

#include "app/game_ports.h"
#include "app/program_test_util.h"
#include "app/splash_screen.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "session/headless_game.h"
#include "session/saved_game_file.h"
#include "session/session_test_util.h"
#include "game/map/map.h"
#include "view/map_view.h"
#include "view/view_effects.h"
#include "view/view_window.h"
#include "view/visible.h"
#include "view/visible_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The demo played with the whole presentation drawing every frame into a desktop in memory, and
// without one: the same hashes, tick for tick, and a picture that is not blank.
TEST(GamePresentationTest, TheDemoPlaysTheSameWithAViewInMemory) {
    program_test_util::TTestGameProgram program;
    ASSERT_NO_FATAL_FAILURE(program.Start("zr_presentation_"));
    constexpr uint32_t kTicks = 400;
    int32_t frames = 0;
    size_t translucent = 0;  // the most units a frame redrew behind a building
    auto play = [&](bool withView) {
        std::vector<TZRTickReport> reports;
        std::unique_ptr<CZRGamePresentation> presentation;
        if (withView) {
            presentation = std::make_unique<CZRGamePresentation>(nullptr, 640, 480);
            SetPresentation(presentation.get());
        }
        TZRHeadlessRun run;
        run.ticks = kTicks;
        run.onTick = [&](const TZRTickReport& t) {
            reports.push_back(t);
            if (presentation && presentation->GetViewWindow()) frames = presentation->GetViewWindow()->FramesDrawn();
            if (presentation && presentation->GetTranslucentUnits())
                translucent = std::max(translucent, presentation->GetTranslucentUnits()->List().size());
        };
        EXPECT_EQ(RunHeadlessGame(run), nullptr);
        if (presentation) {
            CBitmap* screen = presentation->GetScreen();
            EXPECT_NE(screen, nullptr);
            if (screen) {
                EXPECT_NE(screen->GetPixel(320, 240), screen->GetPixel(0, 0));
            }
        }
        SetPresentation(nullptr);
        return reports;
    };
    const std::vector<TZRTickReport> plain = play(false);
    const std::vector<TZRTickReport> viewed = play(true);
    EXPECT_GT(frames, 100);
    // The demo's units walk behind Greenholm's buildings: some frames show them through the roofs.
    EXPECT_GT(translucent, 0u);
    session_test_util::ExpectSameTicks(plain, viewed, kTicks);
}

// The game program started on a copy of the content named for the test, with the presentation in
// memory at 640 x 480; the destructor takes it all down and removes the copy. Start under
// ASSERT_NO_FATAL_FAILURE.
struct TDemoProgram {
    program_test_util::TTestGameProgram program;
    std::unique_ptr<CZRGamePresentation> presentation;
    std::filesystem::path& root = program.root;

    void Start(const char* name) {
        ASSERT_NO_FATAL_FAILURE(program.Start(name));
        presentation = std::make_unique<CZRGamePresentation>(nullptr, 640, 480);
        SetPresentation(presentation.get());
    }
    void StopPresentation() {
        SetPresentation(nullptr);
        presentation.reset();
    }
    ~TDemoProgram() { StopPresentation(); }
};

// A plain window of one colour over the view, as a dialog would be.
class CPlainWindow : public CWindow {
public:
    CPlainWindow(CWindow* parent, const TRect16& r) : CWindow(parent, &r, WS_VISIBLE) {}
    void Draw(CDC* dc, const TRect16& clip) override { dc->FillRect(clip, kPixel); }
    static constexpr uint32_t kPixel = 0x7C1F;  // magenta in 555 and in 565 alike
};

// The view's picture is the map view as the screen shows it, in 555, without what covers it: a
// dialog open over the game (the save dialog asks for the picture) is not in it, and beyond the
// view it is black. A saved game's thumbnail is made from it. Without a view there is no picture and no thumbnail.
TEST(GamePresentationTest, TheViewPictureAndTheThumbnail) {
    namespace fs = std::filesystem;
    TDemoProgram demo;
    ASSERT_NO_FATAL_FAILURE(demo.Start("zr_view_picture_"));
    CZRGamePresentation* presentation = demo.presentation.get();
    const fs::path& root = demo.root;
    CBitmap before;
    EXPECT_FALSE(presentation->DrawViewPicture(before));
    EXPECT_EQ(SaveThumbnail("none.bmp"), ERR_BADPARAMS);
    bool drew = false;
    int32_t width = 0, height = 0, type = 0, differing = 0, samples = 0, covered = 0, dialogInPicture = 0, outsideView = 0;
    ErrName thumb = ERR_WHATAMESS;
    const TRect16 dialogRect{200, 150, 439, 329};
    TZRHeadlessRun run;
    run.ticks = 30;
    run.onTick = [&](const TZRTickReport& t) {
        if (t.tick != 20) return;
        CPlainWindow dialog(presentation->GetDesktop(), dialogRect);
        presentation->PaintView();
        CBitmap picture;
        drew = presentation->DrawViewPicture(picture);
        if (!drew) return;
        width = picture.Width();
        height = picture.Height();
        type = picture.Type();
        CBitmap* screen = presentation->GetScreen();
        picture.Lock();
        screen->Lock();
        const TRect view = presentation->GetViewWindowRect();
        for (int32_t y = 0; y < height; y += 37)
            for (int32_t x = 0; x < width; x += 41) {
                const bool underDialog = x >= dialogRect.left && x <= dialogRect.right && y >= dialogRect.top && y <= dialogRect.bottom;
                uint32_t v = screen->GetPixel(x, y);
                if (x < view.left || x > view.right || y < view.top || y > view.bottom) {
                    outsideView += picture.GetPixel(x, y) != 0;
                    continue;
                }
                if (underDialog) {
                    ++covered;
                    dialogInPicture += v == CPlainWindow::kPixel && picture.GetPixel(x, y) == CPlainWindow::kPixel;
                    continue;
                }
                ++samples;
                if (screen->Type() == PIXEL_565) v = ((v >> 1) & 0x7FE0u) | (v & 0x1Fu);
                differing += picture.GetPixel(x, y) != v;
            }
        screen->Unlock();
        picture.Unlock();
        thumb = SaveThumbnail("thumb.bmp");
    };
    EXPECT_EQ(RunHeadlessGame(run), nullptr);
    demo.StopPresentation();
    ASSERT_TRUE(drew);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(type, PIXEL_555);
    EXPECT_GT(samples, 50);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(covered, 10);
    EXPECT_EQ(dialogInPicture, 0);
    EXPECT_EQ(outsideView, 0);  // the bars' places stay black
    EXPECT_EQ(thumb, nullptr);
    EXPECT_GT(fs::file_size(root / "thumb.bmp"), 200u * 150u * 2u);
    EXPECT_FALSE(fs::exists(root / "none.bmp"));
}

// A loaded game prints the version line on its console before its view window is made: the line
// is shown whole, as in a game started fresh, not one character per line.
TEST(GamePresentationTest, AFreshAndALoadedGameShowTheVersionLineWhole) {
    program_test_util::TTestGameProgram program;
    ASSERT_NO_FATAL_FAILURE(program.Start("zr_console_version_"));
    // The console's lines as the first frame of a run finds them.
    auto linesAtStart = [&](TZRHeadlessRun run) {
        std::vector<std::string> lines;
        auto presentation = std::make_unique<CZRGamePresentation>(nullptr, 640, 480);
        SetPresentation(presentation.get());
        run.onStarted = [&] {
            if (CZRConsole* console = presentation->GetConsole())
                for (int32_t i = 0; i < console->GetUsed(); ++i) lines.emplace_back(console->GetLine(i)->GetText());
        };
        EXPECT_EQ(RunHeadlessGame(run), nullptr);
        SetPresentation(nullptr);
        presentation.reset();
        return lines;
    };
    const std::string version = std::string(ZrProductName()) + " version " + ZrVersion();
    TZRHeadlessRun fresh;
    fresh.ticks = 12;
    fresh.saves.push_back({10, "version.sav"});
    const std::vector<std::string> first = linesAtStart(fresh);
    TZRHeadlessRun loaded;
    loaded.loadFile = "version.sav";
    loaded.ticks = 14;
    const std::vector<std::string> second = linesAtStart(loaded);
    for (const auto* lines : {&first, &second}) {
        ASSERT_FALSE(lines->empty());
        // Whole on one line (a load prints "Game loaded." after it).
        EXPECT_NE(std::find(lines->begin(), lines->end(), version), lines->end()) << ::testing::PrintToString(*lines);
    }
}

// The demo with the presentation in memory; `onTick` runs at every tick with the view.
template <class F> void PlayDemoWithView(const char* name, uint32_t ticks, F onTick) {
    TDemoProgram demo;
    ASSERT_NO_FATAL_FAILURE(demo.Start(name));
    TZRHeadlessRun run;
    run.ticks = ticks;
    run.onTick = [&](const TZRTickReport& t) {
        if (CZRView* view = demo.presentation->GetView()) onTick(t.tick, *view);
    };
    EXPECT_EQ(RunHeadlessGame(run), nullptr);
}

// The view of a started game stays on its map: a move asked for beyond any of the four edges
// stops at that edge, with the view's size kept, so no column or row shows what lies off the map.
TEST(GamePresentationTest, TheViewStopsAtEachEdgeOfTheMap) {
    int32_t checked = 0;
    PlayDemoWithView("zr_view_edges_", 6, [&](uint32_t tick, CZRView& view) {
        if (tick != 5) return;
        const TRect m = GetCurrentMap()->GetBounds();
        const int32_t mapTop = (m.top * 181) >> 8, mapBottom = (m.bottom * 181) >> 8;
        const TRect v0 = view.GetVisibleRect();
        const int32_t w = v0.right - v0.left, h = v0.bottom - v0.top;
        ASSERT_GT(w, 0);
        const struct {
            const char* edge;
            int32_t left, top;
        } cases[] = {
            {"west", m.left - 5000, v0.top},
            {"east", m.right + 5000, v0.top},
            {"north", v0.left, mapTop - 5000},
            {"south", v0.left, mapBottom + 5000},
        };
        for (const auto& c : cases) {
            for (bool centre : {false, true}) {
                if (centre) view.CenterAt(c.left + w / 2, c.top + h / 2);
                else view.Draw(TRect{c.left, c.top, c.left + w, c.top + h});
                const TRect v = view.GetVisibleRect();
                EXPECT_EQ(v.right - v.left, w) << c.edge;
                EXPECT_EQ(v.bottom - v.top, h) << c.edge;
                EXPECT_GE(v.left, m.left) << c.edge << (centre ? " centred" : "");
                EXPECT_LE(v.right, m.right) << c.edge << (centre ? " centred" : "");
                EXPECT_GE(v.top, mapTop) << c.edge << (centre ? " centred" : "");
                EXPECT_LE(v.bottom, mapBottom) << c.edge << (centre ? " centred" : "");
                ++checked;
            }
            view.Draw(v0);
        }
        // At the west and north edges the view shows the map's first column and row.
        view.Draw(TRect{m.left - 5000, mapTop - 5000, m.left - 5000 + w, mapTop - 5000 + h});
        EXPECT_EQ(view.GetVisibleRect().left, m.left);
        EXPECT_EQ(view.GetVisibleRect().top, mapTop);
        view.Draw(v0);
    });
    EXPECT_EQ(checked, 8);
}

// A scroll step keeps the drawables of the decorations that stay in view (and so the phase of
// their idle animations); only those that come into view are made.
TEST(GamePresentationTest, AScrollStepKeepsTheDecorationsThatStayInView) {
    size_t kept = 0, made = 0;
    PlayDemoWithView("zr_view_decors_", 8, [&](uint32_t tick, CZRView& view) {
        if (tick != 5) return;
        auto decorations = [&] {
            std::vector<CZRVisibleDecorObj*> out;
            for (TZRVisibleIter it = view.FirstVisible(); view.IsVisibleIterValid(it); view.NextVisible(&it)) {
                CZRZBinLink* l = view.VisibleAt(it);
                auto* d = l->owner ? ZrCast<CZRVisibleDecorObj>(l->owner) : nullptr;
                if (d && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
            }
            return out;
        };
        // Every decoration of the map is looked at: the view walks the map in steps of 64 pixels
        // to the east, then back to the west.
        const TRect m = GetCurrentMap()->GetBounds();
        view.Draw(TRect{m.left, 0, m.left + 511, 383});
        for (int32_t step = 0; step < 40; ++step) {
            const TRect o = view.GetVisibleRect();
            // A mark on every drawable now: one made anew would not carry it.
            for (CZRVisibleDecorObj* d : decorations()) d->SetAlpha(99);
            const int32_t dx = step < 20 ? 64 : -64;
            view.Draw(TRect{o.left + dx, o.top, o.right + dx, o.bottom});
            const TRect n = view.GetVisibleRect();
            for (CZRVisibleDecorObj* d : decorations()) {
                const TRect& a = d->GetVisArea();
                const bool inOld = !(a.right < o.left || a.left > o.right || a.bottom < o.top || a.top > o.bottom);
                if (inOld) {
                    EXPECT_EQ(d->GetAlpha(), 99) << "a decoration at " << d->GetVisPos().x << "," << d->GetVisPos().y
                                                 << " was made again";
                    ++kept;
                } else {
                    EXPECT_EQ(d->GetAlpha(), 100);
                    ++made;
                }
                // No decoration outside the view keeps a drawable.
                EXPECT_FALSE(a.right < n.left || a.left > n.right || a.bottom < n.top || a.top > n.bottom);
            }
        }
    });
    EXPECT_GT(kept, 0u);
    EXPECT_GT(made, 0u);
}

// A movie that plays until the test says it has finished.
class CTestMovie : public CMoviePlayer {
public:
    explicit CTestMovie(bool* finished) : m_Finished(finished) {}
    void Play(bool) override { m_State = 2; }
    void Pause(bool) override { m_State = 1; }
    void Stop(bool) override { m_State = 0; }
    bool IsRunning(uint32_t) override { return m_State == 2; }
    bool IsPaused(uint32_t) override { return m_State == 1; }
    bool IsStopped(uint32_t) override { return m_State == 0; }
    bool IsFinished() override { return *m_Finished; }

private:
    bool* m_Finished;
    int m_State = 0;
};

// A script's movie: the desktop's windows are hidden while the movie window plays on top, and
// shown again afterwards (a window deleted meanwhile is forgotten, a hidden one stays hidden).
// Without a pump no movie plays, and the windows come back all the same.
TEST(GamePresentationTest, AScriptsMovieHidesTheWindowsAndPutsThemBack) {
    CZRGamePresentation presentation(nullptr, 320, 240);
    CDesktop* desktop = presentation.GetDesktop();
    const TRect16 r{10, 10, 99, 99};
    auto* shown = new CWindow(desktop, &r, WS_VISIBLE);
    auto* gone = new CWindow(desktop, &r, WS_VISIBLE);
    auto* hidden = new CWindow(desktop, &r, 0);
    bool finished = false;
    int opened = 0;
    SetMovieOpener([&](const char*, int32_t w, int32_t h) {
        ++opened;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        return std::unique_ptr<CMoviePlayer>(new CTestMovie(&finished));
    });
    EXPECT_FALSE(presentation.PlayMovie("movies/intro.ogv"));
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(shown->HasStyle(WS_VISIBLE));

    // A game that has not drawn yet holds the desktop from drawing: the movie draws all the same.
    desktop->SetStyle(desktop->GetStyle() | DS_NORENDER, 0);
    int pumps = 0;
    bool hiddenMeanwhile = true;
    presentation.SetMoviePump([&] {
        hiddenMeanwhile = hiddenMeanwhile && !shown->HasStyle(WS_VISIBLE) && IsMovieWindowRunning() &&
                          !desktop->HasStyle(DS_NORENDER);
        desktop->WindowSystem()->Update();
        if (++pumps == 2) delete gone;
        // A key released over the movie window ends it.
        if (pumps == 3) desktop->GetFocus()->OnKey(EV_KEYUP, 'A', 0);
        return pumps < 100;
    });
    EXPECT_TRUE(presentation.PlayMovie("movies/intro.ogv"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(pumps, 4);
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_FALSE(IsMovieWindowRunning());
    EXPECT_TRUE(shown->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(hidden->HasStyle(WS_VISIBLE));
    EXPECT_EQ(desktop->FirstChild(), hidden);
    EXPECT_TRUE(desktop->HasStyle(DS_NORENDER));
    SetMovieOpener(nullptr);
}

}  // namespace
