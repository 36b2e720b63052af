#include "platform/instance_lock.h"
#include "platform/pixel_rows.h"
#include "platform/video.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TEST(SdlVideo, KeysBecomeWindowsVirtualKeys) {
    struct Case {
        int32_t sdl;
        uint32_t vk;
    };
    const Case cases[] = {
        {SDLK_a, 'A'},     {SDLK_z, 'Z'},        {SDLK_0, '0'},      {SDLK_9, '9'},    {SDLK_RETURN, 13},
        {SDLK_ESCAPE, 27}, {SDLK_LSHIFT, 16},    {SDLK_RCTRL, 17},   {SDLK_LALT, 18},  {SDLK_LEFT, 37},
        {SDLK_DOWN, 40},   {SDLK_DELETE, 46},    {SDLK_F1, 112},     {SDLK_F12, 123},  {SDLK_KP_5, 101},
        {SDLK_SPACE, 32},  {SDLK_BACKSPACE, 8},  {SDLK_TAB, 9},      {SDLK_PAGEUP, 33}, {SDLK_AUDIOPLAY, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SdlKeyToVirtualKey(c.sdl), c.vk) << c.sdl;
}

// Under SDL's dummy video driver: a window with a frame texture shows what was uploaded, only
// where it was uploaded, at the offset given; a posted quit comes back from the event queue.
TEST(SdlVideo, DummyDriverWindowShowsUploadedRectangles) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    const char* error = nullptr;
    std::unique_ptr<IVideo> video = CreateSDLVideo(&error);
    ASSERT_NE(video, nullptr) << (error ? error : "");
    TVideoMode mode;
    EXPECT_TRUE(video->GetCurrentMode(&mode));
    EXPECT_GT(mode.width, 0);
    std::unique_ptr<IVideoWindow> window = video->CreateWindow("test", 64, 48, false);
    ASSERT_NE(window, nullptr);
    int32_t w = 0, h = 0;
    window->GetSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_FALSE(window->SetFrameFormat(4, 32, 32));
    ASSERT_TRUE(window->SetFrameFormat(6, 32, 32));
    std::vector<uint16_t> frame(32 * 32, 0xF800);  // red in 5-6-5
    const TRect16 part{0, 0, 15, 31};
    window->Upload(reinterpret_cast<const uint8_t*>(frame.data()), 64, &part, 1);
    const TRect16 outside{20, 20, 40, 40};  // past the texture: ignored
    window->Upload(reinterpret_cast<const uint8_t*>(frame.data()), 64, &outside, 1);
    window->Present(8, 4);
    std::vector<uint32_t> shown(64 * 48);
    ASSERT_TRUE(window->ReadPixels(shown.data(), 64, 48));
    EXPECT_EQ(shown[10 * 64 + 10] & 0xFFFFFF, 0xFF0000u);  // uploaded
    EXPECT_EQ(shown[10 * 64 + 30] & 0xFFFFFF, 0x000000u);  // inside the texture, not uploaded
    EXPECT_EQ(shown[2 * 64 + 10] & 0xFFFFFF, 0x000000u);   // above the offset: black
    video->PostQuit();
    TVideoEvent e;
    bool quit = false;
    while (video->PollEvent(&e)) quit = quit || e.kind == TVideoEvent::QUIT;
    EXPECT_TRUE(quit);
}

// Without an accelerated renderer a window presents through its own surface, drawing only the
// rectangles uploaded since the last present; it must show exactly what SDL's renderer shows,
// through several presents, a moved frame and a new frame format.
TEST(SdlVideo, WindowSurfaceShowsWhatTheRendererShows) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    const char* error = nullptr;
    std::unique_ptr<IVideo> video = CreateSDLVideo(&error);
    ASSERT_NE(video, nullptr) << (error ? error : "");
    std::unique_ptr<IVideoWindow> surface = video->CreateWindow("surface", 80, 72, false);
    PlatformPreferRenderer(true);
    std::unique_ptr<IVideoWindow> renderer = video->CreateWindow("renderer", 80, 72, false);
    PlatformPreferRenderer(false);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(std::string(surface->PresentPath()).rfind("window surface", 0), 0u);
    EXPECT_STREQ(renderer->PresentPath(), "renderer");

    std::vector<uint16_t> frame(64 * 48);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    const auto* pixels = reinterpret_cast<const uint8_t*>(frame.data());
    struct Step {
        int32_t type;                 // 0: keep the frame format
        std::vector<TRect16> rects;   // uploaded, then presented
        int32_t x, y;
    };
    const std::vector<Step> steps = {
        {6, {{0, 0, 63, 47}}, 0, 0},                 // the whole frame
        {0, {{3, 4, 20, 9}, {40, 30, 63, 47}}, 0, 0}, // two parts changed
        {0, {}, 0, 0},                                // nothing changed
        {0, {{10, 10, 12, 12}}, 9, 5},                // the frame moved: everything again
        {0, {{0, 0, 0, 0}}, 30, 20},                  // partly outside the window
        {3, {{5, 5, 30, 30}}, 2, 2},                  // a new 5-5-5 frame starts black
    };
    std::vector<uint32_t> a(80 * 72), b(80 * 72);
    int n = 0;
    // The dummy driver shows nothing, so its windows draw only when read; here every present
    // draws, as on a display.
    PlatformDrawUnseenWindows(true);
    for (const Step& step : steps) {
        // Every step changes the picture, so that a rectangle left out would show.
        for (uint16_t& p : frame) p = static_cast<uint16_t>(p * 5 + 1);
        for (IVideoWindow* w : {surface.get(), renderer.get()}) {
            if (step.type) { ASSERT_TRUE(w->SetFrameFormat(step.type, 64, 48)); }
            w->Upload(pixels, 128, step.rects.data(), static_cast<uint32_t>(step.rects.size()));
            w->Present(step.x, step.y);
        }
        ASSERT_TRUE(surface->ReadPixels(a.data(), 80, 72));
        ASSERT_TRUE(renderer->ReadPixels(b.data(), 80, 72));
        for (size_t i = 0; i < a.size(); ++i) a[i] &= 0xFFFFFF, b[i] &= 0xFFFFFF;
        EXPECT_EQ(a, b) << "step " << n;
        ++n;
    }
    PlatformDrawUnseenWindows(false);
    // Without a display the picture is drawn when it is read, the same.
    for (uint16_t& p : frame) p = static_cast<uint16_t>(p * 5 + 1);
    const TRect16 some{7, 7, 40, 33};
    for (IVideoWindow* w : {surface.get(), renderer.get()}) {
        w->Upload(pixels, 128, &some, 1);
        w->Present(1, 1);
    }
    ASSERT_TRUE(surface->ReadPixels(a.data(), 80, 72));
    ASSERT_TRUE(renderer->ReadPixels(b.data(), 80, 72));
    for (size_t i = 0; i < a.size(); ++i) a[i] &= 0xFFFFFF, b[i] &= 0xFFFFFF;
    EXPECT_EQ(a, b) << "drawn when read";
    // Scaled to fit: the frame fills the window's width, centred; black above and below.
    for (IVideoWindow* w : {surface.get(), renderer.get()}) {
        w->SetScaleToFit(true);
        w->Present(0, 0);
    }
    ASSERT_TRUE(surface->ReadPixels(a.data(), 80, 72));
    ASSERT_TRUE(renderer->ReadPixels(b.data(), 80, 72));
    EXPECT_EQ(a[2 * 80 + 40] & 0xFFFFFF, 0u);
    EXPECT_EQ(b[2 * 80 + 40] & 0xFFFFFF, 0u);
    EXPECT_EQ(a[36 * 80 + 40] & 0xFFFFFF, b[36 * 80 + 40] & 0xFFFFFF);
}

// The window's own widening of 5-5-5 rows into 5-6-5 and 8-8-8 gives SDL's pixels: every value
// (the unused top bit set or not), in rows of every length around the eight-pixel steps, leaving
// the pixels past a row's end alone.
template <typename Pixel>
void ExpectSdlsConversion(uint32_t to, void (*row)(const uint16_t*, Pixel*, int32_t)) {
    std::vector<uint16_t> all(65536);
    std::vector<Pixel> sdl(65536), ours(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i * 40503u);
    ASSERT_EQ(SDL_ConvertPixels(65536, 1, SDL_PIXELFORMAT_RGB555, all.data(), 65536 * 2, to, sdl.data(),
                                static_cast<int>(65536 * sizeof(Pixel))),
              0);
    row(all.data(), ours.data(), 65536);
    EXPECT_EQ(ours, sdl) << SDL_GetPixelFormatName(to);
    const Pixel mark = static_cast<Pixel>(0xBEEF);
    for (int32_t width = 0; width <= 19; ++width) {
        std::vector<Pixel> out(24, mark);
        row(all.data() + 3, out.data() + 1, width);
        EXPECT_EQ(out[0], mark) << width;
        for (int32_t x = 0; x < width; ++x) EXPECT_EQ(out[1 + x], sdl[3 + x]) << width << " " << x;
        for (size_t x = 1 + width; x < out.size(); ++x) EXPECT_EQ(out[x], mark) << width << " " << x;
    }
}

TEST(SdlVideo, Rows555AreSdlsConversion) {
    ExpectSdlsConversion<uint16_t>(SDL_PIXELFORMAT_RGB565, pixel_rows::Row555To565);
    ExpectSdlsConversion<uint32_t>(SDL_PIXELFORMAT_RGB888, pixel_rows::Row555To888);
}

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased) {
    char folder[] = "/tmp/zr_lock_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    ASSERT_EQ(PlatformTakeInstanceLock("Test Lock/../x"), 0);
    EXPECT_EQ(PlatformTakeInstanceLock("Test Lock/../x"), 0);  // already held by this process
    // Another holder (a separate open of the same file, as another process would have).
    const std::string path = std::string(folder) + "/Test_Lock_.._x.lock";
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    PlatformReleaseInstanceLock();
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(PlatformTakeInstanceLock("Test Lock/../x"), 1);
    close(fd);
    EXPECT_EQ(PlatformTakeInstanceLock("Test Lock/../x"), 0);
    PlatformReleaseInstanceLock();
    unlink(path.c_str());
    rmdir(folder);
    unsetenv("XDG_RUNTIME_DIR");
}
