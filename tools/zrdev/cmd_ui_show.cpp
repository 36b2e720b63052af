// zrdev ui show TEMPLATE: opens one interface template in a window the size of the game's
// desktop, as the game lays its bars out (an upper bar at the top, 80 high; a command bar or a
// game-menu bar, whose file names hold "cmdbar" or "empty", at the bottom, 54 high), and draws
// it over the folder given by --root (default: the content folder of the clone the tool was built
// in), in the language the game picks first.
//
//   --game-types        load with the game's control types (else the engine's alone, which
//                       refuses the game's own types)
//   --select FIXTURE    a selection of the demo's classes, "Soldier,Soldier,Archer": one object
//                       of each name for player 0, selected as the player would; a command bar
//                       then offers their commands with the race's buttons
//   --frames N          stop after N pump passes (required without a display)
//   --size WxH          the window (default 1024x768)
//   --screenshot FILE   write the window's picture (BMP)
#include "commands.h"
#include "os_path.h"
#include "tool_world.h"

#include "engine/core/resource_loader.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/os_window.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/objects/cmd_base.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/world/player.h"
#include "ingame/cmd_interface.h"
#include "ingame/game_controls.h"
#include "ingame/interface_wnd.h"
#include "ingame/user_input.h"
#include "platform/video.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ui_show {

int Usage() {
    std::fprintf(stderr, "usage: zrdev ui show TEMPLATE [--root DIR] [--game-types] [--select FIXTURE] [--frames N]"
                         " [--size WxH] [--screenshot FILE.bmp]\n");
    return 2;
}

// The controller's host for a selection shown outside a game: nothing is sent or posted.
struct CShowHost : IZRUserInputHost {
    void Post(IEventTarget*, uint32_t, uint32_t, uint32_t) override {}
    void Cancel(IEventTarget*, uint32_t) override {}
    bool Shift() override { return false; }
    bool Ctrl() override { return false; }
    CZRView* View() override { return nullptr; }
    void SendCmd(CZRCmdBase* cmd) override { delete cmd; }
    uint32_t NormalRandom(uint32_t) override { return 0; }
};

std::string DefaultRoot() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory("content/gameini", ec)) return "content";
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        for (fs::path p = program.parent_path(); p.has_relative_path(); p = p.parent_path())
            if (fs::is_directory(p / "content/gameini", ec)) return (p / "content").string();
    return "content";
}

std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) out.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace ui_show

int CmdUiShow(int argc, char** argv) {
    using namespace ui_show;
    // argv[0] "ui", argv[1] "show", argv[2] the template.
    if (argc < 3 || argv[2][0] == '-') return Usage();
    const std::string path = argv[2];
    std::string root, select;
    bool gameTypes = false;
    long frames = -1;
    int width = 1024, height = 768;
    const char* screenshot = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!std::strcmp(argv[i], "--game-types")) gameTypes = true;
        else if (!std::strcmp(argv[i], "--select") && i + 1 < argc) select = argv[++i];
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
            if (frames <= 0) return Usage();
        } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 64 || height < 64 || width > 4096 ||
                height > 4096)
                return Usage();
        } else {
            return Usage();
        }
    }
    if (root.empty()) root = DefaultRoot();

    InitMounts(8);
    if (ErrName err = MountOSFolder("", root)) {
        std::fprintf(stderr, "zrdev ui show: %s: %s\n", root.c_str(), err);
        return 1;
    }
    CZRLanguageList* languages = GetLanguageList();
    if (!languages->GetLanguages().empty()) languages->SetLanguage(languages->GetLanguages().front().c_str());
    InstallBitmapLoaders();
    InstallFontLoaders();
    GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());

    // The selection: the demo's classes in a world of their own, the commands of the demo.
    std::unique_ptr<CToolWorld> world;
    std::unique_ptr<CCmdRegistry> commands;
    CShowHost host;
    std::unique_ptr<CZRUserInput> input;
    const std::vector<std::string> names = SplitNames(select);
    const bool rome = path.find("rome") != std::string::npos;
    if (!select.empty()) {
        world = std::make_unique<CToolWorld>();
        if (ErrName err = world->Start()) {
            std::fprintf(stderr, "zrdev ui show: the demo's classes: %s\n", err);
            return 1;
        }
        commands = std::make_unique<CCmdRegistry>();
        if (ErrName err = commands->RegisterCmds("data/commands.xml")) {
            std::fprintf(stderr, "zrdev ui show: data/commands.xml: %s\n", err);
            return 1;
        }
        GetWorld().SetCmdRegistry(commands.get());
        commands->Resolve(*GetSCRegistry());
        commands->LoadButtons(rome ? "gameres/cmdbarRome/" : "gameres/cmdbar/");
        for (int32_t i = 0; i < 2; ++i) {
            GetWorld().State().GetPlayer(i)->Init(i);
            GetWorld().State().GetPlayer(i)->status = kPlayerInGame;
        }
        GetWorld().State().localPlayer = 0;
        input = std::make_unique<CZRUserInput>();
        input->SetHost(&host);
        input->SetupForPlayer(0);
        SetUserInputController(input.get());
        for (const std::string& name : names) {
            CZRMapObj* object = nullptr;
            if (GetSCRegistry()->CreateInstance(name.c_str(), &object) || !object) {
                std::fprintf(stderr, "zrdev ui show: no class %s\n", name.c_str());
                SetUserInputController(nullptr);
                return 1;
            }
            if (auto* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(object))) so->SetPlayer(0);
            input->AddToSelection(object, true);
        }
        input->RebuildCommandList();
    }

    CEventQueue queue(1024, 10);
    const char* error = nullptr;
    std::unique_ptr<CWindowSystem> ws(NewOSWindowSystem(&queue, &error));
    if (!ws) {
        std::fprintf(stderr, "zrdev ui: no display found: %s (NOTIMPL)\n", error ? error : "the video cannot start");
        SetUserInputController(nullptr);
        return 1;
    }
    if (frames <= 0 && !PlatformVideoHasDisplay()) {
        std::fprintf(stderr, "zrdev ui: no display found (video driver \"%s\"): give --frames N to run without one (NOTIMPL)\n",
                     PlatformVideoDriver());
        SetUserInputController(nullptr);
        return 1;
    }
    COSWindow* win = ZrCast<COSWindow>(ws->CreateSystemWindow());
    if (!win) return 1;
    win->SetFullScreenFlag(false);
    win->SetText(("zrdev ui show " + path).c_str());
    win->SetRect(TRect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}, 1);
    if (ErrName err = win->SetBitmapType(PIXEL_555)) {  // as the game draws
        std::fprintf(stderr, "zrdev ui show: back bitmap: %s\n", err);
        return 1;
    }
    if (ErrName err = win->Create()) {
        std::fprintf(stderr, "zrdev ui show: window: %s\n", err);
        return 1;
    }
    auto* desktop = new CDesktop(win);  // deleted with its system window
    const bool bottom = path.find("cmdbar") != std::string::npos || path.find("empty") != std::string::npos;
    const TRect16 rect = bottom ? TRect16{0, static_cast<int16_t>(height - 54), static_cast<int16_t>(width - 1),
                                          static_cast<int16_t>(height - 1)}
                                : TRect16{0, 0, static_cast<int16_t>(width - 1), 79};
    ErrName loadError = nullptr;
    if (gameTypes) {
        CZRInterfaceWnd* bar = path.find("cmdbar") != std::string::npos && input
                                   ? new CZRCmdInterface(desktop, rect, &input->GetOfferedCommands(), path.c_str())
                                   : new CZRInterfaceWnd(desktop, rect, path.c_str());
        loadError = bar->LoadError();
        if (!loadError) {
            bar->Open();
            TEvent changed;  // the selection's full change, as the controller sends it
            changed.code = kUIEvtSelection;
            bar->OnEvent(&changed);
        }
    } else {
        auto* dialog = new CUITemplateDialog(desktop, rect, 0);
        loadError = dialog->LoadFromFile(path.c_str(), nullptr, nullptr, kUITypeTable);
        if (!loadError) dialog->Open();
    }
    int rc = 0;
    if (loadError) {
        std::fprintf(stderr, "zrdev ui show: %s: %s\n", path.c_str(), loadError);
        rc = 1;
    } else {
        for (long pass = 0;; ++pass) {
            if (!ws->Pump()) break;
            if (frames > 0 && pass + 1 >= frames) break;
            if (frames < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("shown: %s (%s types)%s%s\n", path.c_str(), gameTypes ? "game" : "engine",
                    select.empty() ? "" : ", selected ", select.c_str());
        CBitmap* back = win->BackBitmap();
        if (screenshot && back) {
            ErrName err = nullptr;
            auto out = OpenOSPath(screenshot, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
            if (out && !(err = WriteBitmap(out.get(), back, -1))) err = out->Flush();
            if (!out || err) {
                std::fprintf(stderr, "zrdev ui show: %s: %s\n", screenshot, err ? err : ERR_OPENFAIL);
                rc = 1;
            }
        }
    }
    ws.reset();  // the desktop and the bar go with the window system
    SetUserInputController(nullptr);
    input.reset();
    world.reset();
    DeleteRLCache();
    ResetLanguageList();
    UnmountFileService("");
    return rc;
}
