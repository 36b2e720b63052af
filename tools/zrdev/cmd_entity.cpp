// zrdev entity sheet [--root DIR] FILE.ent.xml OUT.bmp [--player N]
// zrdev entity icons [--root DIR] [--check]
// -- draws every still state and every animation frame of an entity in all its directions into
// one picture (one row per state or frame, one column per direction), in player N's colours
// (1..8, default 1); or writes the minimap icons of every entity under DIR/assets.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "os_path.h"

#include "engine/files/file.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/memory_dc.h"
#include "game/entity/entity.h"
#include "game/world/ports/view_surface.h"
#include "object/thread_manager.h"
#include "view/entity_data.h"
#include "view/entity_library.h"
#include "view/palette_shader_cache.h"
#include "view/visible.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two jobs share one entity loader. The sheet path mounts the content root, loads one entity, lays
// its rows and directions out on a grid, draws each cell through a throwaway visible entity and
// then writes the bitmap to an ordinary OS path. The icons path mounts a folder, has the icons
// built by a callback-driven pass and writes or compares each one as it arrives. Mounts are
// process-wide state, so both paths set them up before loading and release them when done.
// CmdEntity parses the arguments and picks the path.
const char kEntityUsage[] =
    "usage: zrdev entity sheet [--root DIR] FILE.ent.xml OUT.bmp [--player N]\n"
    "       zrdev entity icons [--root DIR] [--check]\n"
    "  sheet: draws every still state and every frame of every animation of the entity, one row\n"
    "  each, in all its directions (one column each), player areas in player N's colour (1..8,\n"
    "  default 1), into a BMP picture. Pictures the entity names are read relative to its file.\n"
    "  icons: writes the minimap icons (zooms 8, 16 and 32) of every \".ent.xml\" below DIR/assets\n"
    "  (default DIR: \"content\" when the current folder has one) to DIR/assets/minimap; --check\n"
    "  compares them with the files instead and changes nothing.\n";

// Returns the usage exit code 2, so a caller can report and leave in one statement; a null problem
// prints the usage text alone.
int EntityUsage(const char* problem) {
    if (problem) std::fprintf(stderr, "zrdev entity: %s\n", problem);
    std::fputs(kEntityUsage, stderr);
    return 2;
}

// The players' colours of the sheet (5-5-5).
const uint16_t kSheetColours[8] = {0x7C00, 0x001F, 0x03E0, 0x7FE0, 0x7C1F, 0x03FF, 0x7E00, 0x4210};

// The root has to be mounted before the typed name can be turned into a path the loader
// understands. That path is used for loading only; failures quote the name as the user typed it.
// The player is expected in 1..8, which CmdEntity checks.
int Sheet(const char* root, const char* typed, const char* out, int player) {
    if (!MountToolRoot("entity", root)) return 1;
    std::string path;
    if (!ReachTypedPath("entity", root, typed, false, &path)) return 1;
    Entity* e = nullptr;
    if (ErrName err = LoadEntity(path.c_str(), &e)) {
        FreeMounts();
        return ReportFailure("entity", typed, err, "cannot read the entity");
    }
    CZREntityDrawing* d = GetEntityDrawing(e);
    // Only an entity with no readable picture at all is refused. A partly loaded one is still
    // drawn, and the closing line tells how many pictures were read.
    if (d->loaded == 0) {
        FreeMounts();
        return ReportFailure("entity", typed, ERR_FILENOTFOUND, "none of its pictures could be read");
    }
    // Rows: the states, then every frame of every animation.
    struct TRow {
        // A row is either a state or an animation frame: the one that does not apply stays -1, and
        // the drawing loop tells them apart by the sign of anim.
        int32_t state = -1, anim = -1, frame = 0;
    };
    std::vector<TRow> rows;
    // An entity that declares no states still gets one row, for state 0, so the sheet is never
    // empty.
    for (int32_t s = 0; s < std::max(1, e->stateCount); ++s) rows.push_back(TRow{s, -1, 0});
    for (int32_t a = 0; a < Entity::kAnimCount; ++a)
        if (e->HasAnim(a))
            for (int32_t f = 0; f < e->GetAnim(a)->frames; ++f) rows.push_back(TRow{-1, a, f});
    // Bounds with right below left mean an empty extent, and a 32 x 32 box around the origin
    // stands in for it.
    const TRect b = d->bounds.right < d->bounds.left ? TRect{-16, -16, 15, 15} : d->bounds;
    const int32_t cw = b.right - b.left + 9, ch = b.bottom - b.top + 9;
    const int32_t columns = std::max(1, e->directions);
    // The products are taken in 64 bits, so a huge frame count cannot overflow before it is
    // compared with the limit. With cells 40 wide, 800 columns give exactly 32000 and still pass.
    if (static_cast<int64_t>(cw) * columns > 32000 || static_cast<int64_t>(ch) * static_cast<int64_t>(rows.size()) > 32000) {
        FreeMounts();
        return ReportFailure("entity", typed, ERR_BADPARAMS, "the sheet would be too large");
    }
    CBitmap sheet;
    ErrName err = sheet.Create(cw * columns, ch * static_cast<int32_t>(rows.size()), PIXEL_555, nullptr, 1);
    uint8_t* pixels = err ? nullptr : sheet.Lock();
    if (!pixels) {
        FreeMounts();
        return ReportFailure("entity", out, err ? err : ERR_ALLOCFAIL, "no memory for the sheet");
    }
    CMemoryDC dc(&sheet);
    // The surface counts its stride in 16-bit pixels while the bitmap gives bytes, hence the
    // halving. It draws straight into the locked memory, so the lock must last until the final
    // cell is done.
    CZRViewSurface surface(reinterpret_cast<uint16_t*>(pixels), sheet.Width(), sheet.Height(), sheet.Pitch() / 2);
    surface.SetDC(&dc);
    // Cells alternate two greys so that each frame's extent shows.
    for (int32_t y = 0; y < sheet.Height(); ++y)
        for (int32_t x = 0; x < sheet.Width(); ++x) surface.At(x, y) = ((x / cw + y / ch) & 1) ? 0x2D6B : 0x318C;
    CZRPaletteShaderCache cache;
    CZRThreadManager scheduler(64, 16);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // Each cell gets a fresh visible entity, so no state or animation carries over from
            // the previous cell. The scheduler it points to is declared outside the loops and
            // outlives it.
            CZRVisibleEntity v(e, &scheduler);
            v.shading.AddOp(3, kSheetColours[(player - 1) & 7]);
            // Places the entity's origin so that its bounds begin 4 pixels inside the cell. With
            // left = -16 and cells 40 wide, column 0 puts the origin at x = 20 and the leftmost
            // pixel at 4.
            const TPoint at{c * cw + 4 - b.left, static_cast<int32_t>(r) * ch + 4 - b.top};
            if (rows[r].anim < 0) {
                v.ShowState(rows[r].state, c, &at);
            } else {
                // Start and end are the same point, so the entity stays in its cell. The frame is
                // set only if the animation is really the one being shown afterwards.
                v.StartMoveAnim(rows[r].anim, scheduler.GetTime(), c, at, at, 0);
                if (v.GetShow() == rows[r].anim) v.SetAnimFrame(rows[r].frame);
            }
            // Clip edges are inclusive: with cells 40 wide, column 1 covers x = 40 to 79, and a
            // frame larger than the bounds cannot spill into its neighbour.
            surface.SetClipRect(TRect{c * cw, static_cast<int32_t>(r) * ch, c * cw + cw - 1, static_cast<int32_t>(r) * ch + ch - 1});
            v.DrawAll(surface);
        }
    sheet.Unlock();
    FreeMounts();
    ErrName writeErr = nullptr;
    auto file = OpenOSPath(out, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &writeErr);
    if (!file) return ReportFailure("entity", out, writeErr ? writeErr : ERR_OPENFAIL, "cannot create the picture");
    // The flush runs only when the write succeeded, and writeErr holds whichever step failed.
    if ((writeErr = WriteBitmap(file.get(), &sheet, -1)) || (writeErr = file->Flush()))
        return ReportFailure("entity", out, writeErr, "cannot write the picture");
    std::printf("%s: %s, %zu rows (%d states, %zu frames) x %d directions, %d x %d, %d of %d pictures\n", out,
                e->name.c_str(), rows.size(), std::max(1, e->stateCount), rows.size() - std::max(1, e->stateCount),
                columns, sheet.Width(), sheet.Height(), d->loaded, d->loaded + d->failed);
    return 0;
}

}  // namespace

// The icons of every entity under DIR/assets, written below DIR (or compared with the files
// there); the number of files that differ (with check) or could not be written.
int MakeEntityIcons(const std::string& dir, bool check, int32_t* made) {
    namespace fs = std::filesystem;
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", dir)) {
        FreeMounts();
        return 1;
    }
    int bad = 0;
    *made = BuildMinimapEntityIcons("assets/", [&](const std::string& path, CBitmap* icon) -> ErrName {
        // The icon is encoded in memory first, so checking and writing work on the same bytes.
        CGrowableMemFile mem;
        if (ErrName err = WriteBitmap(&mem, icon, -1)) return err;
        const fs::path target = fs::path(dir) / path;
        std::error_code ec;
        if (check) {
            std::ifstream in(target, std::ios::binary);
            // A missing file reads as an empty string and therefore counts as a difference.
            const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old != mem.Bytes()) {
                std::fprintf(stderr, "zrdev art: %s: differs from what its entity makes\n", target.string().c_str());
                ++bad;
            }
            // A difference is counted in bad but is not passed back as an error.
            return nullptr;
        }
        // The error code is not examined here: a folder that could not be made shows up as a
        // failed stream below.
        fs::create_directories(target.parent_path(), ec);
        std::ofstream o(target, std::ios::binary);
        o << mem.Bytes();
        if (!o) {
            ++bad;
            return ERR_WRITEFAIL;
        }
        return nullptr;
    });
    ClearEntityCache();
    FreeMounts();
    return bad;
}

// Options and file names may come in any order after the subcommand. An option of the other
// subcommand, such as --player with icons, falls through to the unknown argument message.
int CmdEntity(int argc, char** argv) {
    if (argc < 2) return EntityUsage("missing subcommand");
    const bool sheet = !std::strcmp(argv[1], "sheet"), icons = !std::strcmp(argv[1], "icons");
    if (!sheet && !icons) return EntityUsage("unknown subcommand");
    const char* root = nullptr;
    std::vector<const char*> plain;
    int player = 1;
    bool check = false;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--root")) {
            if (i + 1 >= argc) return EntityUsage("--root needs a folder");
            root = argv[++i];
        } else if (sheet && !std::strcmp(a, "--player")) {
            const char* t = i + 1 < argc ? argv[++i] : nullptr;
            char* end = nullptr;
            const long v = t ? std::strtol(t, &end, 10) : 0;
            // A missing value is caught first, since end is set only when there was text to parse.
            // "3x" fails because parsing stops at the x, and an empty value fails the range test
            // as 0.
            if (!t || *end || v < 1 || v > 8) return EntityUsage("--player needs a number from 1 to 8");
            player = static_cast<int>(v);
        } else if (icons && !std::strcmp(a, "--check")) {
            // A lone "-" is not taken for an option and goes on to the plain names.
            check = true;
        } else if (a[0] == '-' && a[1]) {
            return EntityUsage((std::string("unknown argument ") + a).c_str());
        } else {
            plain.push_back(a);
        }
    }
    if (sheet) {
        if (plain.size() != 2) return EntityUsage("sheet needs FILE.ent.xml and OUT.bmp");
        return Sheet(root, plain[0], plain[1], player);
    }
    if (!plain.empty()) return EntityUsage("icons takes no file");
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = root ? root : (fs::is_directory("content", ec) ? "content" : ".");
    int32_t made = 0;
    const int bad = MakeEntityIcons(dir, check, &made);
    std::printf("%d entity icons %s, %d %s\n", made, check ? "checked" : "written", bad, check ? "differ" : "failed");
    // The count is reduced to 0 or 1 because an exit status commonly keeps only 8 bits, where 256
    // bad icons would read as success.
    return bad ? 1 : 0;
}
