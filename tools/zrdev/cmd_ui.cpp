// zrdev ui shell: opens a window with a nested tree of coloured windows to try the window
// tree, the desktop and presenting by hand. A panel lights up under the pointer (hover), a
// press captures the mouse for it (yellow frame) and gives it the keyboard focus (white frame);
// the title shows the number of pixels uploaded to the screen so far. Resizing the window lays
// the panels out again. Closing the window ends the shell.
//
// For tests: --frames N stops after N pump passes; --demo-input feeds a pointer move and a
// press before the end, so hover, capture and focus all show; --checksum prints a checksum of
// the back bitmap and one of the pixels read back from the window; --screenshot FILE.bmp writes
// the back bitmap.
#include "commands.h"
#include "os_path.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/os_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace ui_shell {

uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));  // 5-6-5
}

class Panel : public CWindow {
public:
    Panel(CWindow* parent, int r, int g, int b) : CWindow(parent, nullptr, WS_VISIBLE), m_R(r), m_G(g), m_B(b) {}

    void Draw(CDC* dc, const TRect16& clip) override {
        const bool hover = Desktop() && Desktop()->GetHover() == this;
        const int lift = hover ? 60 : 0;
        dc->FillRect(clip, Rgb(std::min(255, m_R + lift), std::min(255, m_G + lift), std::min(255, m_B + lift)));
    }
    void DrawOverlay(CDC* dc, const TRect16& /*clip*/) override {
        if (!Desktop()) return;
        const TRect16& r = Rect();
        if (Desktop()->GetFocus() == this) dc->DrawRect(r, Rgb(255, 255, 255), Rgb(255, 255, 255));
        if (Desktop()->GetCapture() == this) {
            const TRect16 inner{static_cast<int16_t>(r.left + 2), static_cast<int16_t>(r.top + 2),
                                static_cast<int16_t>(r.right - 2), static_cast<int16_t>(r.bottom - 2)};
            dc->DrawPatternFrame(inner, Rgb(255, 230, 0), 0xF0F0);
        }
    }
    void OnMouse(uint32_t code, TPoint16 /*point*/) override {
        CDesktop* d = Desktop();
        if (!d) return;
        switch (code) {
        case MN_ENTER:
        case MN_LEAVE:
        case MN_CAPTURELOST: Invalidate(nullptr, 1); break;
        case EV_LBUTTONDOWN:
            d->SetFocus(this);
            d->SetCapture(this);
            Invalidate(nullptr, 1);
            break;
        case EV_LBUTTONUP:
            if (d->GetCapture() == this) d->SetCapture(nullptr);
            Invalidate(nullptr, 1);
            break;
        default: break;
        }
    }
    void OnKey(uint32_t code, uint32_t, uint32_t) override {
        if (code == EV_FOCUSGAINED || code == EV_FOCUSLOST) Invalidate(nullptr, 1);
    }

private:
    int m_R, m_G, m_B;
};

// The background: lays its panels out in proportion to the desktop's size.
class Board : public Panel {
public:
    explicit Board(CWindow* parent) : Panel(parent, 30, 34, 44) {
        left = new Panel(this, 150, 40, 40);
        leftInner = new Panel(left, 40, 110, 40);
        leftInnermost = new Panel(leftInner, 40, 40, 150);
        right = new Panel(this, 40, 90, 140);
        for (int i = 0; i < 3; ++i) rightRow[i] = new Panel(right, 120 + i * 40, 80, 30 + i * 50);
        Layout();
    }
    intptr_t OnEvent(TEvent* e) override {
        if (e->code == EV_DESKTOPRESIZED) Layout();
        return 0;
    }
    void Layout() {
        const TRect16 d = Desktop()->Rect();
        SetRect(d, 1, 0);
        const int w = d.right - d.left + 1, h = d.bottom - d.top + 1;
        auto at = [&](int x0, int y0, int x1, int y1) {
            return TRect16{static_cast<int16_t>(w * x0 / 100), static_cast<int16_t>(h * y0 / 100),
                           static_cast<int16_t>(w * x1 / 100 - 1), static_cast<int16_t>(h * y1 / 100 - 1)};
        };
        left->SetRect(at(5, 8, 48, 92), 1, 0);
        leftInner->SetRect(at(10, 20, 43, 80), 1, 0);
        leftInnermost->SetRect(at(16, 35, 37, 65), 1, 0);
        right->SetRect(at(52, 8, 95, 92), 1, 0);
        for (int i = 0; i < 3; ++i) rightRow[i]->SetRect(at(56, 14 + i * 26, 91, 36 + i * 26), 1, 0);
    }
    Panel* left;
    Panel* leftInner;
    Panel* leftInnermost;
    Panel* right;
    Panel* rightRow[3];
};

CWindowSystem* g_Shell = nullptr;

// Closing the window ends the shell: the close is answered and the pump told to quit.
int CloseFilter(TEvent* e, intptr_t* result) {
    if (e->code != EV_CLOSE) return 1;
    if (g_Shell) g_Shell->Quit();
    *result = 1;
    return 0;
}

uint32_t Fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

int Usage() {
    std::fprintf(stderr, "usage: zrdev ui shell [--frames N] [--size WxH] [--demo-input] [--checksum] [--screenshot FILE.bmp]\n");
    return 2;
}

}  // namespace ui_shell

int CmdUi(int argc, char** argv) {
    using namespace ui_shell;
    if (argc < 2 || std::strcmp(argv[1], "shell") != 0) return Usage();
    long frames = -1;
    int width = 1024, height = 768;
    bool demoInput = false, checksum = false;
    const char* screenshot = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
            if (frames <= 0) return Usage();
        } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 64 || height < 64 || width > 4096 ||
                height > 4096)
                return Usage();
        } else if (!std::strcmp(argv[i], "--demo-input")) {
            demoInput = true;
        } else if (!std::strcmp(argv[i], "--checksum")) {
            checksum = true;
        } else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            return Usage();
        }
    }

    CEventQueue queue(1024, 10);
    const char* error = nullptr;
    std::unique_ptr<CWindowSystem> ws(NewOSWindowSystem(&queue, &error));
    if (!ws) {
        std::fprintf(stderr, "zrdev ui: no window system: %s\n", error ? error : "unknown reason");
        return 1;
    }
    g_Shell = ws.get();
    queue.AddFilter(CloseFilter, 100);
    COSWindow* win = ZrCast<COSWindow>(ws->CreateSystemWindow());
    if (!win) return 1;
    win->SetFullScreenFlag(false);
    win->SetOption(OPT_STYLE, COSWindow::kStyleSizeFrame);
    win->SetText("zrdev ui shell");
    win->SetRect(TRect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}, 1);
    if (ErrName err = win->SetBitmapType(PIXEL_565)) {
        std::fprintf(stderr, "zrdev ui: back bitmap: %s\n", err);
        return 1;
    }
    if (ErrName err = win->Create()) {
        std::fprintf(stderr, "zrdev ui: window: %s\n", err);
        return 1;
    }
    auto* desktop = new CDesktop(win);  // deleted with its system window
    auto* board = new Board(desktop);

    uint64_t shownCount = ~uint64_t{0};
    for (long pass = 0;; ++pass) {
        if (demoInput && frames > 0 && pass == frames - 2) {
            // A click on the innermost left panel, then a press held on a right panel: that
            // one shows hover, capture and focus together.
            const TRect16& a = board->leftInnermost->Rect();
            const TRect16& b = board->rightRow[1]->Rect();
            auto point = [](int x, int y) { return static_cast<intptr_t>((x & 0xFFFF) | (y & 0xFFFF) << 16); };
            win->SendEvent(EV_MOUSEMOVE, point(a.left + 5, a.top + 5), 0, nullptr);
            win->SendEvent(EV_LBUTTONDOWN, point(a.left + 5, a.top + 5), 0, nullptr);
            win->SendEvent(EV_LBUTTONUP, point(a.left + 5, a.top + 5), 0, nullptr);
            win->SendEvent(EV_MOUSEMOVE, point(b.left + 5, b.top + 5), 0, nullptr);
            win->SendEvent(EV_LBUTTONDOWN, point(b.left + 5, b.top + 5), 0, nullptr);
        }
        if (!ws->Pump()) break;
        if (win->UploadedPixels() != shownCount) {
            shownCount = win->UploadedPixels();
            char title[96];
            std::snprintf(title, sizeof title, "zrdev ui shell: %llu pixels uploaded", static_cast<unsigned long long>(shownCount));
            win->SetText(title);
        }
        if (frames > 0 && pass + 1 >= frames) break;
        if (frames < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("uploaded pixels: %llu\n", static_cast<unsigned long long>(win->UploadedPixels()));
    CBitmap* back = win->BackBitmap();
    if (checksum && back) {
        uint8_t* p = back->Lock();
        std::printf("frame checksum: %08x\n", p ? Fnv(p, back->Size()) : 0u);
        back->Unlock();
        const int w = back->Width(), h = back->Height();
        std::vector<uint32_t> shown(static_cast<size_t>(w) * h);
        if (win->VideoWindow() && win->VideoWindow()->ReadPixels(shown.data(), w, h)) {
            for (uint32_t& px : shown) px &= 0xFFFFFF;
            std::printf("screen checksum: %08x\n", Fnv(reinterpret_cast<const uint8_t*>(shown.data()), shown.size() * 4));
        } else {
            std::printf("screen checksum: unavailable\n");
        }
    }
    if (screenshot && back) {
        ErrName err = nullptr;
        auto out = OpenOSPath(screenshot, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (out && !(err = WriteBitmap(out.get(), back, -1))) err = out->Flush();
        if (!out || err) {
            std::fprintf(stderr, "zrdev ui: %s: %s\n", screenshot, err ? err : ERR_OPENFAIL);
            return 1;
        }
    }
    g_Shell = nullptr;
    return 0;
}
