#include "platform/instance_lock.h"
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
