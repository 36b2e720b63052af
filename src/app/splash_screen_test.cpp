#include "app/splash_screen.h"

#include "app/movie_player.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace splash_screen_test {

// A movie that plays for as long as the test says.
struct FakeMovieState {
    int state = 0;  // 0 stopped, 1 paused, 2 running
    bool finished = false;
    std::vector<std::string> calls;
    std::string path;
    int32_t width = 0, height = 0;
    int opened = 0;
};

class FakeMovie : public CMoviePlayer {
public:
    explicit FakeMovie(FakeMovieState* s) : m_S(s) {}
    void Play(bool) override {
        m_S->calls.push_back("play");
        m_S->state = 2;
    }
    void Pause(bool) override {
        m_S->calls.push_back("pause");
        m_S->state = 1;
    }
    void Stop(bool) override { m_S->state = 0; }
    bool IsRunning(uint32_t) override { return m_S->state == 2; }
    bool IsPaused(uint32_t) override { return m_S->state == 1; }
    bool IsStopped(uint32_t) override { return m_S->state == 0; }
    bool IsFinished() override { return m_S->finished; }

private:
    FakeMovieState* m_S;
};

class Splash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(os::MakeTempFolder(&m_Folder), 0);
        ASSERT_EQ(os::MakeFolder(m_Folder + "/pics"), 0);
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", m_Folder.c_str()), nullptr);
        sw = new window_test::RecordingSystemWindow(&ws);
        sw->SetRect(TRect16{0, 0, 199, 149}, 1);
        sw->SetBitmapType(PIXEL_555);
        desktop = new CDesktop(sw);
        for (int w : {20, 30, 40, 50}) Picture("pics/w" + std::to_string(w) + ".bmp", w, 10);
    }
    void TearDown() override {
        SetMovieOpener(nullptr);
        ws.DestroySystemWindow(sw);  // the desktop and its windows go with it
        FreeMounts();
        os::RemoveTree(m_Folder);
    }
    void Picture(const std::string& path, int w, int h) {
        CBitmap b;
        ASSERT_EQ(b.Create(w, h, PIXEL_555, nullptr, 1), nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0x7C00);
        ASSERT_EQ(WriteBitmapPath(path.c_str(), &b, 0), nullptr);
    }
    void Ini(const std::string& text) { std::ofstream(m_Folder + "/splash.ini") << text; }
    // Lets `ms` of window-system time pass in steps of 50 ms, dispatching what comes due.
    void Advance(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 50) {
            ws.now += 50;
            ws.Update();
        }
        ws.Update();
    }
    // The width of the picture shown (0: none, -1: no splash window).
    int Shown() const {
        CSplashScreenWnd* w = GetSplashWindow();
        if (!w) return -1;
        return w->Picture() ? w->Picture()->Width() : 0;
    }
    void Key(uint32_t code, uint32_t vk, uint32_t character = 0) {
        sw->SendEvent(code, static_cast<intptr_t>(vk << 16 | character), 0, nullptr);
        ws.Update();
    }
    CSplashScreenWnd* Open(const char* section = "start") {
        auto* w = new CSplashScreenWnd(desktop, "splash.ini", section);
        ws.Update();
        return w;
    }

    std::string m_Folder;
    CEventQueue queue{256, 10};
    window_test::ClockWindowSystem ws{&queue};
    window_test::RecordingSystemWindow* sw = nullptr;
    CDesktop* desktop = nullptr;
};

// Item 2 is missing and item 4 malformed, item 5's file is missing: 1, 3 and 6 show. A timed
// picture goes on by itself, a "click" picture waits for a key.
TEST_F(Splash, ItemsFromFirstToLastSkippingBadOnes) {
    Ini("[start]\nfirst=1\nlast=10\nbasepath=pics/\n"
        "1=image,2,w20.bmp\n3=IMAGE,click,w30.bmp\n4=picture,1,w40.bmp\n5=image,1,none.bmp\n6=image,1,w50.bmp\n"
        "7=image,-1,w20.bmp\n8=image,,w20.bmp\n9=image,2\n10=movie,\n"
        "[end]\nfirst=1\nlast=1\n1=image,1,pics/w40.bmp\n");
    CSplashScreenWnd* w = Open();
    EXPECT_TRUE(IsSplashRunning());
    EXPECT_EQ(w->Current(), 1);
    EXPECT_EQ(Shown(), 20);
    // Sized to the picture and centred on the 200 x 150 desktop.
    EXPECT_EQ(w->Rect().left, 90);
    EXPECT_EQ(w->Rect().top, 70);
    EXPECT_EQ(w->Rect().right, 109);
    // The picture is what the desktop shows there.
    sw->Idle();
    EXPECT_EQ(sw->BackBitmap()->GetPixel(95, 75), 0x7C00u);
    EXPECT_NE(sw->BackBitmap()->GetPixel(80, 75), 0x7C00u);
    Advance(1900);
    EXPECT_EQ(Shown(), 20);
    Advance(200);
    EXPECT_EQ(Shown(), 30);
    EXPECT_EQ(w->Current(), 3);
    Advance(60000);
    EXPECT_EQ(Shown(), 30);
    // A key press is no release; the release of Enter goes on.
    Key(EV_KEYDOWN, 0x0D);
    EXPECT_EQ(Shown(), 30);
    Key(EV_KEYUP, 0x0D);
    EXPECT_EQ(Shown(), 50);
    EXPECT_EQ(w->Shown(), 3);
    Advance(1100);
    EXPECT_EQ(Shown(), -1);
    EXPECT_FALSE(IsSplashRunning());
    EXPECT_EQ(desktop->FirstChild(), nullptr);
}

TEST_F(Splash, EscapeEndsTheSequenceSpaceAndClicksSkipOne) {
    Ini("[start]\nfirst=1\nlast=4\n1=image,click,pics/w20.bmp\n2=image,click,pics/w30.bmp\n"
        "3=image,click,pics/w40.bmp\n4=image,click,pics/w50.bmp\n");
    Open();
    sw->SendEvent(EV_MOUSEMOVE, 10 | 10 << 16, 0, nullptr);
    Advance(100);  // the poll gives the window the focus and the mouse
    Key(EV_CHAR, 0, ' ');
    EXPECT_EQ(Shown(), 30);
    Key(EV_CHAR, 0, 'x');
    EXPECT_EQ(Shown(), 30);
    // The capture takes the mouse wherever it is on the desktop.
    EXPECT_EQ(desktop->GetCapture(), GetSplashWindow());
    sw->SendEvent(EV_LBUTTONDOWN, 10 | 10 << 16, 0, nullptr);
    ws.Update();
    EXPECT_EQ(Shown(), 30);
    sw->SendEvent(EV_LBUTTONUP, 10 | 10 << 16, 0, nullptr);
    ws.Update();
    EXPECT_EQ(Shown(), 40);
    Key(EV_KEYUP, 0x1B);
    EXPECT_EQ(Shown(), -1);
    EXPECT_FALSE(IsSplashRunning());
}

// A picture's own time runs out after a key skipped it: that late event is ignored.
TEST_F(Splash, AnOlderNextEventIsIgnored) {
    Ini("[start]\nfirst=1\nlast=2\n1=image,1,pics/w20.bmp\n2=image,2,pics/w30.bmp\n");
    Open();
    Advance(500);
    Key(EV_KEYUP, 0x0D);
    EXPECT_EQ(Shown(), 30);
    Advance(1000);  // item 1's second has passed
    EXPECT_EQ(Shown(), 30);
    Advance(1100);
    EXPECT_EQ(Shown(), -1);
}

// ShowSplash blocks until the sequence is over: a picture of 0 seconds goes on at once, the
// movie is skipped. A pump that says the program ends ends the sequence too.
TEST_F(Splash, ShowSplashReturnsWhenTheSequenceEnds) {
    Ini("[start]\nfirst=1\nlast=3\n1=image,1,pics/w20.bmp\n2=image,0,pics/w30.bmp\n3=movie,pics/intro.ogv\n"
        "[end]\nfirst=1\nlast=1\n1=image,click,pics/w40.bmp\n");
    int pumps = 0;
    EXPECT_EQ(ShowSplash(desktop, "splash.ini", "start", [&] {
                  ws.now += 50;
                  ws.Update();
                  return ++pumps < 1000;
              }),
              2);
    EXPECT_GE(pumps, 20);
    EXPECT_LT(pumps, 30);
    EXPECT_EQ(GetSplashWindow(), nullptr);
    pumps = 0;
    EXPECT_EQ(ShowSplash(desktop, "splash.ini", "end", [&] { return ++pumps < 5; }), 1);
    EXPECT_EQ(GetSplashWindow(), nullptr);
    EXPECT_FALSE(IsSplashRunning());
    EXPECT_EQ(desktop->FirstChild(), nullptr);
}

TEST_F(Splash, WithoutLastTheSequenceEndsAtOnce) {
    for (const char* text : {"[start]\nfirst=1\n1=image,1,pics/w20.bmp\n", "[other]\nlast=1\n", ""}) {
        Ini(text);
        CSplashScreenWnd* w = new CSplashScreenWnd(desktop, "splash.ini", "start");
        EXPECT_EQ(w->Picture(), nullptr);
        ws.Update();
        EXPECT_EQ(GetSplashWindow(), nullptr) << text;
        EXPECT_FALSE(IsSplashRunning());
    }
    // No splash file at all.
    new CSplashScreenWnd(desktop, "none.ini", "start");
    ws.Update();
    EXPECT_EQ(GetSplashWindow(), nullptr);
}

// A movie that cannot be opened is skipped and PlayMovieWindow answers false. With a player that
// opens, the movie fills the desktop, pauses in the background, plays again in front, and the
// sequence goes on when it has finished.
TEST_F(Splash, MissingMoviesAreSkippedPlayingOnesPauseInTheBackground) {
    Ini("[start]\nfirst=1\nlast=2\nbasepath=pics/\n1=movie,intro.ogv\n2=image,click,w20.bmp\n");
    Open();
    EXPECT_EQ(Shown(), 20);
    Advance(100);
    Key(EV_KEYUP, 0x1B);
    EXPECT_EQ(Shown(), -1);
    EXPECT_EQ(PlayMovieWindow(desktop, "intro.ogv", [] { return true; }), false);
    EXPECT_EQ(desktop->FirstChild(), nullptr);

    FakeMovieState movie;
    SetMovieOpener([&movie](const char* path, int32_t w, int32_t h) {
        movie.path = path;
        movie.width = w;
        movie.height = h;
        ++movie.opened;
        return std::unique_ptr<CMoviePlayer>(new FakeMovie(&movie));
    });
    CSplashScreenWnd* w = Open();
    ASSERT_NE(w->Movie(), nullptr);
    EXPECT_EQ(movie.path, "pics/intro.ogv");
    EXPECT_EQ(movie.width, 200);
    EXPECT_EQ(movie.height, 150);
    // Drawn by the window itself, through the desktop.
    EXPECT_FALSE(w->HasStyle(WS_EXTDRAWN));
    EXPECT_EQ(w->Rect().right, 199);
    EXPECT_EQ(movie.calls, std::vector<std::string>{"play"});

    Advance(100);
    ws.SendSystemEvent(EV_APPDEACTIVATED, 0, 0, nullptr);
    EXPECT_TRUE(movie.state == 1);
    // A next event while it is paused in the background keeps the movie.
    Key(EV_KEYUP, 0x0D);
    EXPECT_NE(w->Movie(), nullptr);
    ws.SendSystemEvent(EV_APPACTIVATED, 0, 0, nullptr);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"play", "pause", "play"}));
    Advance(500);
    EXPECT_NE(w->Movie(), nullptr);
    movie.finished = true;
    Advance(100);
    EXPECT_EQ(w->Movie(), nullptr);
    EXPECT_EQ(Shown(), 20);
    EXPECT_FALSE(w->HasStyle(WS_EXTDRAWN));
    Key(EV_KEYUP, 0x1B);
    EXPECT_EQ(Shown(), -1);
}

// The movie window of a script's movie: it runs until its movie has finished, or until a key is
// released, then it is gone and the call answers true.
TEST_F(Splash, TheMovieWindowEndsWithItsMovieOrAKey) {
    FakeMovieState movie;
    SetMovieOpener([&movie](const char*, int32_t, int32_t) { return std::unique_ptr<CMoviePlayer>(new FakeMovie(&movie)); });
    int pumps = 0;
    EXPECT_TRUE(PlayMovieWindow(desktop, "intro.ogv", [&] {
        ws.now += 50;
        ws.Update();
        if (++pumps == 10) movie.finished = true;
        return pumps < 1000;
    }));
    EXPECT_GE(pumps, 10);
    EXPECT_LT(pumps, 20);
    EXPECT_EQ(movie.calls, std::vector<std::string>{"play"});
    EXPECT_EQ(desktop->FirstChild(), nullptr);

    movie = FakeMovieState{};
    pumps = 0;
    EXPECT_TRUE(PlayMovieWindow(desktop, "intro.ogv", [&] {
        ws.now += 50;
        ws.Update();
        if (++pumps == 5) Key(EV_KEYUP, 'A');
        return pumps < 1000;
    }));
    EXPECT_LT(pumps, 10);
    EXPECT_FALSE(movie.finished);
    EXPECT_EQ(desktop->FirstChild(), nullptr);
}

// The demo movie through the platform's player: the splash window draws its pictures through the
// desktop (4:3 on the 200 x 150 desktop: the whole of it), and the movie window of a script's
// movie does the same; a key release ends both.
TEST_F(Splash, TheDemoMovieIsDrawnThroughTheDesktop) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/movies/intro.ogv", std::ios::binary);
    std::ofstream(m_Folder + "/pics/intro.ogv", std::ios::binary) << in.rdbuf();
    Ini("[start]\nfirst=1\nlast=2\nbasepath=pics/\n1=movie,intro.ogv\n2=image,click,w20.bmp\n");
    CSplashScreenWnd* w = Open();
    ASSERT_NE(w->Movie(), nullptr);
    auto* movie = dynamic_cast<COggMoviePlayer*>(w->Movie());
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->IsRunning(0));
    // The first picture is due at once.
    ws.Update();
    ASSERT_NE(movie->Picture(), nullptr);
    sw->Idle();
    CBitmap* screen = sw->BackBitmap();
    const uint32_t pixel = const_cast<CBitmap*>(movie->Picture())->GetPixel(100, 75);
    EXPECT_EQ(screen->GetPixel(100, 75), pixel);
    Advance(100);  // the poll gives the window the keys
    Key(EV_KEYUP, 0x0D);
    EXPECT_EQ(w->Movie(), nullptr);
    EXPECT_EQ(Shown(), 20);
    Key(EV_KEYUP, 0x1B);
    EXPECT_EQ(Shown(), -1);

    int pumps = 0;
    bool drawn = false;
    EXPECT_TRUE(PlayMovieWindow(desktop, "pics/intro.ogv", [&] {
        ws.Update();
        sw->Idle();
        if (++pumps == 3) {
            drawn = sw->BackBitmap()->GetPixel(100, 75) == pixel;
            Key(EV_KEYUP, 'A');
        }
        return pumps < 1000;
    }));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(pumps, 3);
    EXPECT_FALSE(IsMovieWindowRunning());
    EXPECT_EQ(desktop->FirstChild(), nullptr);
    EXPECT_FALSE(PlayMovieWindow(desktop, "pics/none.ogv", [] { return true; }));
}

TEST(MoviePlacement, KeepsTheVideosProportions) {
    const struct {
        int32_t W, H, w, h;
        TRect16 want;
    } cases[] = {
        {1680, 1050, 640, 480, {140, 0, 1539, 1049}},   // 4:3 on 16:10: full height, centred across
        {1024, 768, 1920, 1080, {0, 96, 1023, 671}},    // 16:9 on 4:3: full width, centred down
        {800, 600, 320, 240, {0, 0, 799, 599}},         // the same proportions fill the window
        {800, 600, 0, 240, kEmptyRect16},
    };
    for (const auto& c : cases) {
        const TRect16 r = MovieDestRect(c.W, c.H, c.w, c.h);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

}  // namespace splash_screen_test
