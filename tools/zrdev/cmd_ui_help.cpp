// zrdev ui help [TOPIC]: opens the help window on a topic (a path of topic ids; none: the first
// topic) in a window the size of the game's desktop, over the folder given by --root (default:
// the content folder of the clone the tool was built in), and prints the topic shown with its
// entries: each entry's first line, "[image]" when its picture loaded and "-> LINK" when it leads
// elsewhere.
//
//   --frames N          stop after N pump passes (required without a display)
//   --size WxH          the window (default 800x600)
//   --screenshot FILE   write the window's picture (BMP)
#include "commands.h"
#include "os_path.h"

#include "engine/core/resource_loader.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/trans_fs.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/os_window.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "menus/help_window.h"
#include "platform/video.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace ui_help {

// Returns 2, so a wrong command line can be told from a failure of the run itself, for which
// CmdUiHelp returns 1.
int Usage() {
    std::fprintf(stderr, "usage: zrdev ui help [TOPIC] [--root DIR] [--frames N] [--size WxH] [--screenshot FILE.bmp]\n");
    return 2;
}

// Looks below the current folder first, then climbs from the program's own folder: a program in
// /a/build/bin tries /a/build/bin, /a/build and /a, and stops before "/". When nothing matches, or
// the /proc link cannot be read, it gives "content" unchecked, and a wrong folder only shows up
// when the caller mounts it.
std::string DefaultRoot() {
    namespace fs = std::filesystem;
    // Passing an error code makes the filesystem calls report a missing path through their result
    // instead of throwing.
    std::error_code ec;
    if (fs::is_directory("content/gameini", ec)) return "content";
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        for (fs::path p = program.parent_path(); p.has_relative_path(); p = p.parent_path())
            if (fs::is_directory(p / "content/gameini", ec)) return (p / "content").string();
    return "content";
}

void PrintTopic(const CZRUIHelpWnd* w) {
    const CZRHelpDoc* doc = w->Doc();
    std::string path;
    // Climbs from the shown topic to the top, where parent is 0, putting each name in front: topic
    // c below b below a prints as /a/b/c. With no topic shown the path stays empty.
    for (uint32_t t = w->ShownTopic(); t; t = doc->GetTopic(t)->parent)
        path = "/" + std::string(doc->Text(doc->GetTopic(t)->name)) + path;
    std::printf("topic %s (%zu entries, %d pixels)\n", path.c_str(), w->Rows().size(), w->ContentHeight());
    for (const THelpRow& row : w->Rows()) {
        // Without a line break find gives npos, and substr then keeps the whole text.
        std::string line = row.text.substr(0, row.text.find('\n'));
        std::printf("  %s%s%s%s\n", line.c_str(), row.image ? " [image]" : "", row.link.empty() ? "" : " -> ",
                    row.link.c_str());
    }
}

}  // namespace ui_help

int CmdUiHelp(int argc, char** argv) {
    using namespace ui_help;
    // argv[0] "ui", argv[1] "help".
    std::string root;
    const char* topic = nullptr;
    // A negative value means no limit. The option accepts only positive numbers, so the sign alone
    // tells the two modes apart further down.
    long frames = -1;
    int width = 800, height = 600;
    const char* screenshot = nullptr;
    // An option that lacks its value fails its own test and, because it starts with a dash, ends
    // in the last branch as a usage error. So does a second topic.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
            if (frames <= 0) return Usage();
        } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            // The upper bound also keeps the window's edges within the 16-bit fields of TRect16
            // below.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 64 || height < 64 || width > 4096 ||
                height > 4096)
                return Usage();
        } else if (argv[i][0] != '-' && !topic) {
            topic = argv[i];
        } else {
            return Usage();
        }
    }
    if (root.empty()) root = DefaultRoot();

    InitMounts(8);
    if (ErrName err = MountOSFolder("", root)) {
        std::fprintf(stderr, "zrdev ui help: %s: %s\n", root.c_str(), err);
        return 1;
    }
    CZRLanguageList* languages = GetLanguageList();
    std::string language = "english";
    // The first listed language wins; "english" stands in only for an empty list. The same name
    // picks the folder behind CurrentLang/, for example local/english/.
    if (!languages->GetLanguages().empty()) language = languages->GetLanguages().front();
    languages->SetLanguage(language.c_str());
    MountTransFS("CurrentLang/", ("local/" + language + "/").c_str());
    InstallBitmapLoaders();
    InstallFontLoaders();
    GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());

    CEventQueue queue(1024, 10);
    const char* error = nullptr;
    // The queue is declared before the window system that points to it, so on every return path it
    // is destroyed after it.
    std::unique_ptr<CWindowSystem> ws(NewOSWindowSystem(&queue, &error));
    if (!ws) {
        std::fprintf(stderr, "zrdev ui: no display found: %s (NOTIMPL)\n", error ? error : "the video cannot start");
        return 1;
    }
    // With no display nobody could close the window, so a run without a pass limit would have no
    // end.
    if (frames <= 0 && !PlatformVideoHasDisplay()) {
        std::fprintf(stderr, "zrdev ui: no display found (video driver \"%s\"): give --frames N to run without one (NOTIMPL)\n",
                     PlatformVideoDriver());
        return 1;
    }
    COSWindow* win = ZrCast<COSWindow>(ws->CreateSystemWindow());
    if (!win) return 1;
    win->SetFullScreenFlag(false);
    win->SetText("zrdev ui help");
    // The right and bottom edges are inclusive: 800 x 600 gives 0,0,799,599.
    win->SetRect(TRect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}, 1);
    if (ErrName err = win->SetBitmapType(PIXEL_555)) {
        std::fprintf(stderr, "zrdev ui help: back bitmap: %s\n", err);
        return 1;
    }
    if (ErrName err = win->Create()) {
        std::fprintf(stderr, "zrdev ui help: window: %s\n", err);
        return 1;
    }
    auto* desktop = new CDesktop(win);  // deleted with its system window
    int rc = 0;
    if (ErrName err = ShowHelpTopic(desktop, topic)) {
        std::fprintf(stderr, "zrdev ui help: %s: %s\n", topic ? topic : "(first topic)", err);
        rc = 1;
    } else {
        PrintTopic(GetHelpWindow());
        // Ends when the pump reports the end, when the help window is gone, or after the given
        // passes: with --frames 1 the loop pumps once, at pass 0, and leaves.
        for (long pass = 0;; ++pass) {
            if (!ws->Pump() || !GetHelpWindow()) break;
            if (frames > 0 && pass + 1 >= frames) break;
            // Only an unlimited run sleeps between passes, to spare the processor; a limited one
            // goes through at full speed.
            if (frames < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The bitmap comes from the window, so it has to be written before ws.reset() below.
        CBitmap* back = win->BackBitmap();
        if (screenshot && back) {
            ErrName err = nullptr;
            auto out = OpenOSPath(screenshot, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
            // Flushes only after a successful write, so err keeps the first failure.
            if (out && !(err = WriteBitmap(out.get(), back, -1))) err = out->Flush();
            if (!out || err) {
                std::fprintf(stderr, "zrdev ui help: %s: %s\n", screenshot, err ? err : ERR_OPENFAIL);
                rc = 1;
            }
        }
    }
    // A topic that failed to open also comes through here. The windows go first, then the cache
    // and the language list, and the mounts last, with the root folder at the very end.
    ws.reset();  // the desktop and the help window go with the window system
    ResetHelpState();
    DeleteRLCache();
    ResetLanguageList();
    UnmountFileService("CurrentLang/");
    UnmountFileService("");
    return rc;
}
