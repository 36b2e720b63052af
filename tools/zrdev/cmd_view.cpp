// zrdev view render [--root DIR] [--settings FILE] [--tick T] [--rect L,T,R,B] [--print TEXT]... OUT.bmp
// -- plays the settings' game without a window up to tick T, then makes a map view in memory over
// the running game, with the map's terrain and its console (the game's own console lines, then
// each --print text), draws the whole view and writes it as a BMP file.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"

#include "app/console.h"
#include "app/game_ports.h"
#include "app/program.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "game/map/map.h"
#include "session/basic_game.h"
#include "session/headless_game.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"
#include "view/view_render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kViewUsage[] =
    "usage: zrdev view render [--root DIR] [--settings FILE] [--tick T] [--rect L,T,R,B] [--print TEXT]... OUT.bmp\n"
    "  Plays the game of the settings file (default: data/settings.xml below DIR, default \"content\")\n"
    "  without a window until tick T (default 1) has begun, then makes a map view of the rectangle\n"
    "  (view coordinates, default 0,0,799,599) over the running game with its console, which shows\n"
    "  the game's console lines and each --print text, and writes the drawn view to OUT.bmp.\n";

const char kConsoleFont[] = "data/fonts/zr7.apf";

// A null problem prints the usage text alone. The result is 2, which callers return directly.
int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev view: %s\n", problem);
    std::fputs(kViewUsage, stderr);
    return 2;
}

// Carries the request into Render and the result out of it. The arguments fill rect and prints,
// the tick callback runs Render, and CmdView reads picture and error once the game has stopped. A
// null picture means that drawing failed. The edges of rect are inclusive, so the default is 800 x
// 600.
struct TViewRender {
    TRect rect{0, 0, 799, 599};
    std::vector<std::string> prints;
    std::unique_ptr<CBitmap> picture;
    ErrName error = nullptr;
};

// Inside the running game: the view, its console, the picture.
void Render(TViewRender& r) {
    // Declared first because the console below keeps using the font; locals are destroyed in
    // reverse order, so the font goes last.
    std::unique_ptr<CABCFont> font(LoadABCFont(kConsoleFont));
    if (!font) {
        r.error = ERR_FILENOTFOUND;
        return;
    }
    CZRView view(r.rect);
    // The terrain under the drawables: the map's grids with the game's terrain types.
    std::unique_ptr<CZRTerrainDrawing> terrain;
    CZRMap* map = GetCurrentMap();
    CZRBasicGame* game = GetCurrentGame();
    // Without a map, its terrain or a game the view simply gets no background, and the picture is
    // still drawn.
    if (map && map->GetTerrain() && game) {
        terrain = std::make_unique<CZRTerrainDrawing>(*map->GetTerrain(), game->terrainLayers, game->terrainLayerCount,
                                                      nullptr);
        terrain->LoadTransitionMasks();
        // The terrain takes its rectangle from the view, so that both cover the same part of the
        // map.
        terrain->SetViewRect(view.GetVisibleRect());
        view.SetBackground(terrain.get());
    }
    {
        // The inner block keeps the console alive while the view is rendered and ends it before
        // the view, the font and the game's scheduler go.
        CZRConsole console(font.get(), 10, 20, 12, GetGameScheduler(2));
        // The game's lines go in before the --print texts. Printing through "%s" keeps a percent
        // sign in a line from being read as a format.
        for (const std::string& line : GetWorld().Console().Lines()) console.Print("%s", line.c_str());
        for (const std::string& text : r.prints) console.Print("%s", text.c_str());
        r.picture = RenderView(view, &r.error);
    }
    // The terrain was declared after the view and is destroyed before it, so the view must drop
    // its pointer first.
    view.SetBackground(nullptr);
}

}  // namespace

int CmdView(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "render") != 0) return Usage(argc < 2 ? "missing subcommand" : "unknown subcommand");
    const char* root = nullptr;
    const char* settings = nullptr;
    const char* out = nullptr;
    uint32_t tick = 1;
    TViewRender render;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // Steps i past the value it returns, and gives null when the option is the last argument.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(a, "--root")) {
            if (!(root = next())) return Usage("--root needs a folder");
        } else if (!std::strcmp(a, "--settings")) {
            if (!(settings = next())) return Usage("--settings needs a file");
        } else if (!std::strcmp(a, "--tick")) {
            const char* t = next();
            char* end = nullptr;
            const unsigned long v = t ? std::strtoul(t, &end, 10) : 0;
            // strtoul accepts a minus sign and wraps the number round, hence the separate test for
            // it. Trailing characters, as in "12x", leave end short of the terminator and are
            // refused; an empty text gives 0 and is refused too.
            if (!t || *end || v == 0 || v > 1000000 || t[0] == '-') return Usage("--tick needs a positive number");
            tick = static_cast<uint32_t>(v);
        } else if (!std::strcmp(a, "--rect")) {
            const char* t = next();
            TRect& q = render.rect;
            char tail = 0;
            // The extra %c catches trailing text: "0,0,9,9" converts four fields, "0,0,9,9x" five,
            // and only four is accepted. As the edges are inclusive, a difference of 2047 is the
            // widest allowed, 2048 pixels.
            if (!t || std::sscanf(t, "%d,%d,%d,%d%c", &q.left, &q.top, &q.right, &q.bottom, &tail) != 4 || q.right < q.left ||
                q.bottom < q.top || q.right - q.left >= 2048 || q.bottom - q.top >= 1200)
                return Usage("--rect needs L,T,R,B of a rectangle at most 2048 x 1200");
        } else if (!std::strcmp(a, "--print")) {
            const char* t = next();
            if (!t) return Usage("--print needs a text");
            render.prints.push_back(t);
        } else if (a[0] == '-' && a[1]) {
            // A lone "-" does not get here; it counts as the output name.
            return Usage((std::string("unknown argument ") + a).c_str());
        } else if (!out) {
            out = a;
        } else {
            return Usage("more than one output file");
        }
    }
    if (!out) return Usage("missing OUT.bmp");
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = root ? root : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(dir, ec)) return ReportFailure("view", dir, ERR_PATHNOTFOUND, "--root names no folder");
    // Made absolute before the chdir below, after which a relative name would point into the data
    // folder.
    const std::string outOs = fs::absolute(out, ec).string();
    std::string settingsOs;
    TZRHeadlessRun run;
    run.ticks = tick;
    if (settings) {
        // A file found below the data folder keeps its relative name, which still holds once that
        // folder is the root. Any other path is made absolute now and turned into a name the game
        // can open after the mount.
        if (fs::is_regular_file(fs::path(dir) / settings, ec)) run.settingsFile = settings;
        else settingsOs = fs::absolute(settings, ec).string();
    }
    // From here on the data folder is the current one, which is why the calls below name it ".".
    if (chdir(dir.c_str()) != 0) return ReportFailure("view", dir, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("view", ".")) return 1;
    if (!settingsOs.empty() && !ReachTypedPath("view", ".", settingsOs.c_str(), false, &run.settingsFile)) {
        FreeMounts();
        return 1;
    }
    if (ErrName err = StartProgram()) {
        StopProgram();
        FreeMounts();
        return ReportFailure("view", dir, err, "cannot start the game module");
    }
    InstallProgramPorts();
    bool rendered = false;
    // Drawing has to happen in this callback, while the game's world and map still exist. The flag
    // lets it happen once, at the first report that has reached the wanted tick.
    run.onTick = [&](const TZRTickReport& t) {
        if (rendered || t.tick < tick) return;
        rendered = true;
        Render(render);
    };
    // The result is kept until everything has been shut down, so a failed game goes through the
    // same teardown as a good one. The picture belongs to render and outlives the game.
    const ErrName err = RunHeadlessGame(run);
    RemoveProgramPorts();
    StopProgram();
    FreeMounts();
    if (err) return ReportFailure("view", run.settingsFile, err, "the game ended with an error");
    // Checked after the game's own error, and before the picture, which would also be null if
    // Render had never run.
    if (!rendered) return ReportFailure("view", run.settingsFile, ERR_NOTFOUND, "the game ended before the tick");
    if (!render.picture) return ReportFailure("view", kConsoleFont, render.error, "cannot draw the view");
    ErrName writeErr = nullptr;
    auto file = OpenOSPath(outOs.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &writeErr);
    if (!file) return ReportFailure("view", out, writeErr ? writeErr : ERR_OPENFAIL, "cannot create the picture");
    // The flush is part of the check, since buffered data may fail to reach the disk only then.
    if ((writeErr = WriteBitmap(file.get(), render.picture.get(), -1)) || (writeErr = file->Flush()))
        return ReportFailure("view", out, writeErr, "cannot write the picture");
    std::printf("%s: view %d,%d,%d,%d at tick %u, %d x %d\n", out, render.rect.left, render.rect.top, render.rect.right,
                render.rect.bottom, tick, render.picture->Width(), render.picture->Height());
    return 0;
}
