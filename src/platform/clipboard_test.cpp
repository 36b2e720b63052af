/*
 * Tests the process-wide clipboard in memory, through SDL's dummy driver and through a real X
 * server. The tests share that one clipboard, so a test that uses it resets it with
 * SetClipboard(nullptr) before finishing. In the X test the nested scopes fix the order of
 * teardown: window, video, environment, then server.
 */
#include "platform/clipboard.h"

#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define CLIPBOARD_TEST_HAS_LSAN 1
#endif
#endif

namespace clipboard_test {

// Sets an environment variable for the test's lifetime.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_Name(name) {
        const char* old = std::getenv(name);
        m_Had = old != nullptr;
        if (old) m_Old = old;
        setenv(name, value, 1);
    }
    ~EnvScope() {
        if (m_Had) setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name, m_Old;
    // Tells an unset variable from one set to empty text: the destructor unsets the first and
    // restores the second.
    bool m_Had = false;
};

// An Xvfb server on a display number of its own choosing; the X client libraries keep
// allocations until exit, which the leak checker must not count while it runs.
class XvfbServer {
public:
    // Passes the server a pipe's write end as -displayfd and reads back the display number it
    // picks. If the pipe, fork or exec fails, Display() stays empty.
    XvfbServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_Pid = fork();
        if (m_Pid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            // The descriptor stays open across the exec, since pipe sets no close-on-exec flag.
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit skips the exit handlers copied from the test
            // process.
            _exit(127);
        }
        // Without this copy of the write end, a server that dies gives end of file, so the loop
        // below stops at once instead of waiting for the timeout.
        close(fds[1]);
        if (m_Pid < 0) {
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // The ten seconds apply to each byte, not to the whole number. If the server writes "99"
        // and a newline, the newline ends the loop and the display becomes ":99".
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) m_Display = ":" + number;
    }
    ~XvfbServer() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_Display; }

private:
    // Stays -1 when the pipe or fork failed. The destructor must check this, because kill with -1
    // signals every process it may reach.
    pid_t m_Pid = -1;
    std::string m_Display;
};

TEST(Clipboard, MemoryClipboardIsTheDefault) {
    SetClipboard(nullptr);
    // Starts with text to show that a failed read clears it.
    std::string text = "stale";
    EXPECT_FALSE(GetClipboard()->GetText(&text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(GetClipboard()->SetText("caf\xc3\xa9\nline"));
    EXPECT_TRUE(GetClipboard()->GetText(&text));
    EXPECT_EQ(text, "caf\xc3\xa9\nline");
    EXPECT_TRUE(GetClipboard()->SetText(""));
    EXPECT_TRUE(GetClipboard()->GetText(&text));  // empty text, but text
    std::unique_ptr<IClipboard> previous = SetClipboard(std::make_unique<CMemoryClipboard>());
    ASSERT_NE(previous, nullptr);
    EXPECT_FALSE(GetClipboard()->GetText(&text));
    SetClipboard(nullptr);
}

// Under SDL's dummy driver the clipboard lives inside SDL; once the video stops it refuses.
TEST(Clipboard, SdlClipboardComesWithTheVideo) {
    EnvScope driver("SDL_VIDEODRIVER", "dummy");
    const char* error = nullptr;
    {
        std::unique_ptr<IVideo> video = CreateSDLVideo(&error);
        ASSERT_NE(video, nullptr) << (error ? error : "");
        IClipboard* clipboard = GetClipboard();
        EXPECT_EQ(dynamic_cast<CMemoryClipboard*>(clipboard), nullptr);
        EXPECT_TRUE(clipboard->SetText("\xe6\x96\x87 text"));
        std::string text;
        EXPECT_TRUE(clipboard->GetText(&text));
        EXPECT_EQ(text, "\xe6\x96\x87 text");
    }
    std::string text;
    // A memory clipboard would accept this, so the refusal also shows that the SDL one is still
    // installed.
    EXPECT_FALSE(GetClipboard()->SetText("late"));
    EXPECT_FALSE(GetClipboard()->GetText(&text));
    SetClipboard(nullptr);
}

// A round trip through a real X display's clipboard, on an Xvfb server of the test's own.
TEST(Clipboard, SdlClipboardRoundTripUnderXvfb) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed: the X clipboard is not tried";
#ifdef CLIPBOARD_TEST_HAS_LSAN
    __lsan_disable();
#endif
    // GTEST_SKIP returns from the test, so skipping inside the block would miss the clipboard
    // reset and __lsan_enable. The reason waits here until both have run.
    std::string skipped;
    {
        XvfbServer server;
        if (server.Display().empty()) {
            skipped = "Xvfb did not start";
        } else {
            // Both variables must be set before the video is created, as SDL reads them while
            // starting.
            EnvScope display("DISPLAY", server.Display().c_str());
            EnvScope driver("SDL_VIDEODRIVER", "x11");
            const char* error = nullptr;
            std::unique_ptr<IVideo> video = CreateSDLVideo(&error);
            if (!video) {
                skipped = std::string("SDL's X11 video did not start: ") + (error ? error : "");
            } else {
                // A window makes SDL own the selection through it.
                std::unique_ptr<IVideoWindow> window = video->CreateWindow("clipboard", 32, 32, false);
                EXPECT_TRUE(GetClipboard()->SetText("x11 \xc3\xa9t\xc3\xa9\nline two"));
                std::string text;
                EXPECT_TRUE(GetClipboard()->GetText(&text));
                EXPECT_EQ(text, "x11 \xc3\xa9t\xc3\xa9\nline two");
            }
        }
    }
    SetClipboard(nullptr);
#ifdef CLIPBOARD_TEST_HAS_LSAN
    __lsan_enable();
#endif
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace clipboard_test
