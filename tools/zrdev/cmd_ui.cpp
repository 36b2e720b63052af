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
//
// zrdev ui gallery: the same window showing the gallery template (tests/fixtures/ui/gallery.ini
// under --root, the project folder: by default the current folder when it holds the template,
// else the clone the tool was built in; with the shipped fonts), a dialog with one control of
// every template type. Its list and combo box get a few items; --demo-input drops the combo box down
// and points at its second item. Closing the dialog (its Ok or Cancel button, Escape, Enter) or
// the window ends the gallery.
//
// Without a display (SDL on its "dummy" or "offscreen" driver) both refuse to start unless
// --frames limits the run.
#include "commands.h"
#include "os_path.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/os_window.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_template_loaders.h"
#include "platform/video.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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
    std::fprintf(stderr, "usage: zrdev ui shell [--frames N] [--size WxH] [--demo-input] [--checksum] [--screenshot FILE.bmp]\n"
                         "       zrdev ui gallery [--root DIR] [--frames N] [--size WxH] [--demo-input] [--checksum] [--screenshot FILE.bmp]\n"
                         "       zrdev ui show TEMPLATE [--root DIR] [--game-types] [--select FIXTURE] [--frames N] [--size WxH] [--screenshot FILE.bmp]\n"
                         "       zrdev ui help [TOPIC] [--root DIR] [--frames N] [--size WxH] [--screenshot FILE.bmp]\n");
    return 2;
}

intptr_t Point(int x, int y) { return static_cast<intptr_t>((x & 0xFFFF) | (y & 0xFFFF) << 16); }

// Fills the whole desktop behind the gallery, so that every pixel of the window is drawn.
class Backdrop : public CWindow {
public:
    explicit Backdrop(CWindow* parent) : CWindow(parent, &parent->Rect(), WS_VISIBLE) {}
    void Draw(CDC* dc, const TRect16& clip) override { dc->FillRect(clip, (6 << 10) | (7 << 5) | 9); }  // 5-5-5
    intptr_t OnEvent(TEvent* e) override {
        if (e->code == EV_DESKTOPRESIZED && Desktop()) SetRect(Desktop()->Rect(), 1, 0);
        return 0;
    }
};

// The gallery dialog, loaded from the fixture and filled with a few items.
struct Gallery {
    CUITemplateDialog* dialog = nullptr;
    CUIDialog* alive = nullptr;
    CUIComboBox* combo = nullptr;

    ErrName Load(CDesktop* desktop) {
        dialog = new CUITemplateDialog(desktop, kEmptyRect16, 0);
        alive = dialog;
        dialog->SetOwnerRef(&alive);
        if (ErrName err = dialog->LoadFromFile("gallery.ini", nullptr, nullptr, kUITypeTable)) return err;
        static const char* const kItems[] = {"Spearmen", "Archers", "Riders", "Catapults", "Scouts", "Monks"};
        if (auto* list = dialog->GetControlAs<CUISList>(0x02000021)) {
            for (const char* item : kItems) list->AddItem(item, nullptr, 0, 0, 0xFFFF, 1);
        }
        combo = dialog->GetControlAs<CUIComboBox>(0x01000013);
        if (combo && combo->List()) {
            for (const char* item : kItems) combo->List()->AddItem(item, nullptr, 0, 0, 0xFFFF, 1);
            combo->SetSelection(0, 0);
        }
        dialog->Open();
        return nullptr;
    }
};

// The project folder that holds the gallery's template: the current folder when it does, else
// the clone the tool was built in (the tool lies in build/<preset>/ below it).
std::string FindProjectFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const char* kTemplate = "tests/fixtures/ui/gallery.ini";
    if (fs::is_regular_file(kTemplate, ec)) return ".";
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    for (fs::path p = program.parent_path(); p.has_relative_path(); p = p.parent_path())
        if (fs::is_regular_file(p / kTemplate, ec)) return p.string();
    return ".";
}

// Mounts the fixture folder and the fonts and puts the engine's loaders behind the cache.
ErrName MountGallery(const std::string& root) {
    InitMounts(4);
    if (ErrName err = MountOSFolder("", root + "/tests/fixtures/ui")) return err;
    if (ErrName err = MountOSFolder("fonts/", root + "/content/data/fonts")) return err;
    InstallBitmapLoaders();
    InstallFontLoaders();
    GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
    return nullptr;
}

}  // namespace ui_shell

int CmdUiShow(int argc, char** argv);
int CmdUiHelp(int argc, char** argv);

int CmdUi(int argc, char** argv) {
    using namespace ui_shell;
    if (argc < 2) return Usage();
    if (!std::strcmp(argv[1], "show")) return CmdUiShow(argc, argv);
    if (!std::strcmp(argv[1], "help")) return CmdUiHelp(argc, argv);
    const bool gallery = std::strcmp(argv[1], "gallery") == 0;
    if (!gallery && std::strcmp(argv[1], "shell") != 0) return Usage();
    long frames = -1;
    int width = gallery ? 640 : 1024, height = gallery ? 400 : 768;
    bool demoInput = false, checksum = false;
    const char* screenshot = nullptr;
    std::string root;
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
        } else if (gallery && !std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else {
            return Usage();
        }
    }

    if (gallery && root.empty()) root = FindProjectFolder();
    CEventQueue queue(1024, 10);
    const char* error = nullptr;
    std::unique_ptr<CWindowSystem> ws(NewOSWindowSystem(&queue, &error));
    if (!ws) {
        std::fprintf(stderr, "zrdev ui: no display found: %s (NOTIMPL)\n", error ? error : "the video cannot start");
        return 1;
    }
    // Without a display SDL runs on a driver that shows nothing: a window nobody sees would wait
    // for its close for ever. Only a run of a given number of frames goes on without one.
    if (frames <= 0 && !PlatformVideoHasDisplay()) {
        std::fprintf(stderr,
                     "zrdev ui: no display found (video driver \"%s\"): set DISPLAY or WAYLAND_DISPLAY, or give "
                     "--frames N to run without one (NOTIMPL)\n",
                     PlatformVideoDriver());
        return 1;
    }
    g_Shell = ws.get();
    queue.AddFilter(CloseFilter, 100);
    COSWindow* win = ZrCast<COSWindow>(ws->CreateSystemWindow());
    if (!win) return 1;
    win->SetFullScreenFlag(false);
    win->SetOption(OPT_STYLE, COSWindow::kStyleSizeFrame);
    win->SetText(gallery ? "zrdev ui gallery" : "zrdev ui shell");
    win->SetRect(TRect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}, 1);
    // The gallery's bitmaps are 5-5-5, the shell's colours 5-6-5.
    if (ErrName err = win->SetBitmapType(gallery ? PIXEL_555 : PIXEL_565)) {
        std::fprintf(stderr, "zrdev ui: back bitmap: %s\n", err);
        return 1;
    }
    if (ErrName err = win->Create()) {
        std::fprintf(stderr, "zrdev ui: window: %s\n", err);
        return 1;
    }
    auto* desktop = new CDesktop(win);  // deleted with its system window
    Board* board = nullptr;
    Gallery shown;
    if (gallery) {
        if (ErrName err = MountGallery(root)) {
            std::fprintf(stderr, "zrdev ui: %s: %s\n", root.c_str(), err);
            return 1;
        }
        new Backdrop(desktop);
        if (ErrName err = shown.Load(desktop)) {
            std::fprintf(stderr, "zrdev ui: %s/tests/fixtures/ui/gallery.ini: %s\n", root.c_str(), err);
            DeleteRLCache();
            UnmountFileService("fonts/");
            UnmountFileService("");
            return 1;
        }
    } else {
        board = new Board(desktop);
    }

    uint64_t shownCount = ~uint64_t{0};
    for (long pass = 0;; ++pass) {
        if (gallery && !shown.alive) break;  // the dialog closed itself
        if (gallery && demoInput && frames > 0 && pass == frames - 3 && shown.combo && shown.combo->DropButton()) {
            // Drop the combo box down by a click on its button, then point at its second item.
            const TRect16& b = shown.combo->DropButton()->Rect();
            const int x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
            win->SendEvent(EV_MOUSEMOVE, Point(x, y), 0, nullptr);
            win->SendEvent(EV_LBUTTONDOWN, Point(x, y), 0, nullptr);
            win->SendEvent(EV_LBUTTONUP, Point(x, y), 0, nullptr);
            TRect16 item;
            if (shown.combo->List() && !shown.combo->List()->GetItemRect(1, &item)) {
                win->SendEvent(EV_MOUSEMOVE, Point((item.left + item.right) / 2, (item.top + item.bottom) / 2), 0, nullptr);
            }
        }
        if (!gallery && demoInput && frames > 0 && pass == frames - 2) {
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
            std::snprintf(title, sizeof title, "zrdev ui %s: %llu pixels uploaded", gallery ? "gallery" : "shell",
                          static_cast<unsigned long long>(shownCount));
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
    if (gallery) {
        // The window system takes the desktop and the dialog with it; the cache goes after them.
        ws.reset();
        DeleteRLCache();
        UnmountFileService("fonts/");
        UnmountFileService("");
    }
    return 0;
}
