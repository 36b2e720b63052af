// zrdev conv run ... --window [--moves K] [--frames N] [--screenshot F.bmp] -- the conversation in
// its window: an operating-system window of 1024 x 768 whose desktop shows the conversation
// window as the game does (its layout, backgrounds and fonts from the content). The player's
// moves are the window's own input (click, space bar); --choose answers the choices and --moves K
// makes the first K moves by themselves (space bar, or a click on the choice --choose names), one
// every 20 frames. With --screenshot the window's picture after those moves is written as a BMP
// and the run stops; without a display only such a run of --frames N frames starts.
//
// The speakers' portraits are "gameres/conversations/portraits/<actor>.bmp" when the file exists.
#include "commands.h"
#include "conv_window_mode.h"
#include "messages.h"
#include "os_path.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/os_window.h"
#include "platform/video.h"
#include "scenario/conv_windows.h"
#include "scenario/ui/conv_window.h"
#include "script/environment.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

CWindowSystem* g_ConvShell = nullptr;

int CloseConvFilter(TEvent* e, intptr_t* result) {
    if (e->code != EV_CLOSE) return 1;
    if (g_ConvShell) g_ConvShell->Quit();
    *result = 1;
    return 0;
}

intptr_t PackPoint(int32_t x, int32_t y) { return static_cast<intptr_t>((x & 0xFFFF) | (y & 0xFFFF) << 16); }

// The conversation's moves as the player makes them, applied at once (there is no game here).
class CToolConvScreen : public IZRConvScreen {
public:
    bool ViewWindowRect(TRect* out) override {
        *out = TRect{0, 0, 1023, 767};
        return true;
    }
    void PlaySpeech(const std::string& sound) override { std::printf("speech %s\n", sound.c_str()); }
    void SendMove(uint32_t run, uint8_t move, int32_t choice) override {
        static const char* const kNames[] = {"advance", "choose", "end"};
        std::printf("move %s", move < 3 ? kNames[move] : "?");
        if (move == kConvMoveChoose) std::printf(" %d", choice);
        std::printf("\n");
        ApplyConvMove(run, move, choice);
    }
};

}  // namespace

int RunConvWindow(const std::string& name, const std::vector<int32_t>& choices, const TConvWindowMode& mode) {
    CEventQueue queue(1024, 10);
    const char* error = nullptr;
    std::unique_ptr<CWindowSystem> ws(NewOSWindowSystem(&queue, &error));
    if (!ws) {
        std::fprintf(stderr, "zrdev conv run: no display found: %s (NOTIMPL)\n", error ? error : "the video cannot start");
        return 1;
    }
    if (mode.frames <= 0 && !PlatformVideoHasDisplay()) {
        std::fprintf(stderr,
                     "zrdev conv run: no display found (video driver \"%s\"): set DISPLAY, or give --frames N to "
                     "run without one (NOTIMPL)\n",
                     PlatformVideoDriver());
        return 1;
    }
    g_ConvShell = ws.get();
    queue.AddFilter(CloseConvFilter, 100);
    COSWindow* win = ZrCast<COSWindow>(ws->CreateSystemWindow());
    if (!win) return 1;
    win->SetFullScreenFlag(false);
    win->SetText("zrdev conv run");
    win->SetRect(TRect16{0, 0, 1023, 767}, 1);
    if (ErrName err = win->SetBitmapType(PIXEL_555)) {
        std::fprintf(stderr, "zrdev conv run: back bitmap: %s\n", err);
        return 1;
    }
    if (ErrName err = win->Create()) {
        std::fprintf(stderr, "zrdev conv run: window: %s\n", err);
        return 1;
    }
    auto* desktop = new CDesktop(win);  // deleted with its system window
    InstallBitmapLoaders();
    InstallFontLoaders();
    CToolConvScreen screen;
    InstallConvWindows(desktop, &screen);

    int rc = 0;
    CZRConvRun* run = CreateConversationWindow(1, 1);
    auto* window = static_cast<CZRConvWindow*>(run);
    run->Init(name);
    for (const std::string& actor : run->Document().actors) {
        const std::string portrait = "gameres/conversations/portraits/" + actor + ".bmp";
        if (FileExists(portrait.c_str()))
            run->SetActor(actor, run->GetActorObject(static_cast<int32_t>(&actor - run->Document().actors.data())),
                          portrait.c_str(), nullptr);
    }
    ActivateConversation(run);
    std::printf("window %s, %s layout\n", window->IsLayoutValid() ? "open" : "not opened",
                window->IsLarge() ? "large" : "small");

    size_t nextChoice = 0;
    int32_t movesMade = 0;
    bool wasLarge = window->IsLarge();
    for (long pass = 0;; ++pass) {
        if (!ws->Pump()) break;
        if (window->IsLarge() != wasLarge) {
            wasLarge = window->IsLarge();
            std::printf("large layout\n");
        }
        const bool movesLeft = movesMade < mode.moves && !run->IsFinished();
        if (movesLeft && pass % 20 == 19) {
            const size_t n = run->GetCandidates().size();
            if (n >= 2) {
                if (nextChoice >= choices.size()) {
                    std::fprintf(stderr, "zrdev conv run: no choice left (give --choose)\n");
                    rc = 1;
                    break;
                }
                const int32_t k = choices[nextChoice++];
                for (const TConvText& t : window->GetTexts())
                    if (t.id == static_cast<uint32_t>(k)) {
                        const TRect& r = window->GetRect();
                        const int32_t x = r.left + t.rect.left + 2, y = r.top + t.rect.top + 2;
                        win->SendEvent(EV_MOUSEMOVE, PackPoint(x, y), 0, nullptr);
                        win->SendEvent(EV_LBUTTONDOWN, PackPoint(x, y), 0, nullptr);
                        win->SendEvent(EV_LBUTTONUP, PackPoint(x, y), 0, nullptr);
                    }
            } else {
                win->SendEvent(EV_KEYDOWN, static_cast<intptr_t>(kConvKeySpace) << 16 | ' ', 0, nullptr);
                win->SendEvent(EV_KEYUP, static_cast<intptr_t>(kConvKeySpace) << 16 | ' ', 0, nullptr);
            }
            ++movesMade;
        }
        if (run->IsFinished() && !mode.screenshot) break;
        if (mode.screenshot && !movesLeft && pass >= 19 + 20 * movesMade) break;
        if (mode.frames > 0 && pass + 1 >= mode.frames) break;
        if (mode.frames <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("%s after %d move(s)\n", run->IsFinished() ? "ended" : "running", movesMade);
    if (CZREnvironment* env = GetEnvironment())
        std::printf("return value \"%s\"\n", env->ReadString(("/" + name + "/Return Value").c_str()).c_str());

    CBitmap* back = win->BackBitmap();
    if (mode.screenshot && back) {
        ErrName err = nullptr;
        auto out = OpenOSPath(mode.screenshot, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (out && !(err = WriteBitmap(out.get(), back, -1))) err = out->Flush();
        if (!out || err) {
            std::fprintf(stderr, "zrdev conv run: %s: %s\n", mode.screenshot, err ? err : ERR_OPENFAIL);
            rc = 1;
        }
    }
    DeleteAllConversationWindows();
    InstallConvWindows(nullptr, nullptr);
    g_ConvShell = nullptr;
    ws.reset();
    return rc;
}
