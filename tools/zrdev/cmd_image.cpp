// zrdev image sheet [--root DIR] [--grid CxR] [--mode M] [--player N | --players]
//                   [--shader KIND:VALUE,...] FILE OUT.bmp: loads a game image as the game does (a
// BMP picture, an image file, or its container form when DIR holds "rle.mmp") and draws every
// frame over a checkerboard into a 15-bit BMP: one row of the sheet per image row, one column per
// image column. A BMP picture of another depth than 15 bits (which the game does not draw) is
// converted to 15 bits and cut into frames, and the line printed says so. Indexed images are
// drawn a second time at half opacity, cloud images a second time darkening, so both of their
// rules show. --grid and --mode apply to BMP pictures (image
// files carry their own).
//
// Palette operations go through the map's shader cache, as in the game: --player N draws in
// player N's shades (1..16, the colours of DIR's "data/zrConst.ini" as the game gives them to
// the player slots), --players one row of every frame per colour of that table, and --shader
// adds operations after the player's (KIND 0 player, 1 lighten, 2 red tint, 3 colour shades,
// 4 grey tint; at most four in all).
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/palette.h"
#include "rle/rle_image.h"
#include "game/world/world.h"
#include "session/player_data.h"
#include "view/palette_shader.h"
#include "view/palette_shader_cache.h"
#include "view/zrImage/image_container.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cmd_image_detail {

const char kUsage[] =
    "usage: zrdev image sheet [--root DIR] [--grid CxR] [--mode M] [--player N | --players]\n"
    "                         [--shader KIND:VALUE,...] FILE OUT.bmp\n";
constexpr int kMargin = 4;
constexpr int kMaxSheet = 8192;

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

const char* FormOf(CZRImage* image) {
    if (!image->IsKindOf(CZRRLEImage::s_ClassName)) return "BMP picture";
    for (const TZRFrame& f : static_cast<CZRRLEImage*>(image)->Frames())
        if (f.record) return f.record->OwnsData() ? "image file" : "container";
    return "image file";
}

struct TSheetOptions {
    int columns = 1, rows = 1, mode = ZRIMAGE_HICOLOR;
    int player = 0;        // 1..16: draw in that player's shades
    bool players = false;  // one row per colour of the table
    std::vector<std::pair<int, int>> ops;
};

// "KIND:VALUE,KIND:VALUE,..." appended to *ops.
bool ParseOps(const char* text, std::vector<std::pair<int, int>>* ops) {
    std::string rest = text;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string one = rest.substr(0, comma);
        int kind = 0, value = 0;
        char tail = 0;
        if (std::sscanf(one.c_str(), "%d:%i%c", &kind, &value, &tail) != 2 || kind < 0 || kind > 255) return false;
        ops->emplace_back(kind, value);
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
        if (rest.empty()) return false;
    }
    return true;
}

// Gives every player slot its colour from the constants, with its shades, as the game start does.
bool SetPlayerColours() {
    if (!FileExists("data/zrConst.ini")) return false;
    LoadPlayerColors("data/zrConst.ini");
    for (int32_t i = 0; i < kGamePlayerCount; ++i) {
        CZRPlayer& p = GetWorld().State().players[i];
        p.color = SlotColor(i);
        p.BuildShades();
    }
    return true;
}

// The picture as 5-5-5 pixels: palette entries (a grey ramp without a palette) or the channels.
ErrName ToHicolor(CBitmap* picture, CBitmap* out) {
    if (ErrName err = out->Create(picture->Width(), picture->Height(), PIXEL_555, nullptr, 1)) return err;
    CPalette* palette = picture->Palette();
    for (int32_t y = 0; y < picture->Height(); ++y)
        for (int32_t x = 0; x < picture->Width(); ++x) {
            const uint32_t v = picture->GetPixel(x, y);
            uint32_t r = 0, g = 0, b = 0;
            if (picture->Type() == PIXEL_INDEX8) {
                TColor c{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 0};
                if (palette && v < palette->Count()) palette->GetEntry(v, &c);
                r = c.red, g = c.green, b = c.blue;
            } else if (picture->Type() == PIXEL_565) {
                r = ((v >> 11) & 31) << 3, g = ((v >> 5) & 63) << 2, b = (v & 31) << 3;
            } else {
                r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            }
            out->SetPixel(x, y, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        }
    return nullptr;
}

int Sheet(const char* root, const char* typed, const char* outPath, const TSheetOptions& o) {
    const int columns = o.columns, rows = o.rows, mode = o.mode;
    if (!MountToolRoot("image", root)) return 1;
    std::string path;
    if (!ReachTypedPath("image", root, typed, false, &path)) return 1;
    InitImageSystem();
    std::unique_ptr<CZRImage> image;
    // The game draws BMP pictures of 15 bits only; one of another depth is shown converted.
    const char* convertedFrom = nullptr;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0 && FileExists(path.c_str())) {
        ErrName err = nullptr;
        std::unique_ptr<CBitmap> picture(ReadBitmapPath(path.c_str(), &err, false));
        if (!picture) {
            DoneImageSystem();
            FreeMounts();
            return ReportFailure("image", typed, err);
        }
        if (picture->Type() != PIXEL_555) {
            convertedFrom = picture->Type() == PIXEL_INDEX8 ? "8-bit" : picture->Type() == PIXEL_RGB24 ? "24-bit"
                            : picture->Type() == PIXEL_RGB32 ? "32-bit" : "16-bit";
            CBitmap hicolor;
            auto made = std::make_unique<CZRRLEImage>();
            const bool known = mode == ZRIMAGE_CLOUDS || mode == ZRIMAGE_INDEX || mode == ZRIMAGE_SHADOW;
            ErrName madeErr = ToHicolor(picture.get(), &hicolor);
            if (!madeErr) madeErr = made->CreateFromBitmap(&hicolor, columns, rows, known ? mode : ZRIMAGE_HICOLOR);
            if (madeErr) {
                DoneImageSystem();
                FreeMounts();
                return ReportFailure("image", typed, madeErr);
            }
            image = std::move(made);
        }
    }
    if (!image) {
        if (ErrName err = LoadZRImage(path.c_str(), columns, rows, mode, &image)) {
            DoneImageSystem();
            FreeMounts();
            return ReportFailure("image", typed, err);
        }
    }
    if ((o.player || o.players) && !SetPlayerColours()) {
        image.reset();
        DoneImageSystem();
        FreeMounts();
        return ReportFailure("image", "data/zrConst.ini", ERR_FILENOTFOUND, "no player colours under the root");
    }
    CZRPaletteShaderCache cache;
    TRect b;
    image->GetBounds(&b);
    if (b.right < b.left || b.bottom < b.top) b = TRect{0, 0, 0, 0};
    const int cellW = b.right - b.left + 1 + 2 * kMargin, cellH = b.bottom - b.top + 1 + 2 * kMargin;
    const int m = image->GetMode();
    const int variants = (m == ZRIMAGE_INDEX || m == ZRIMAGE_PLAYER_COLOR || m == ZRIMAGE_CLOUDS) ? 2 : 1;
    const int frames = image->GetColumns() * image->GetRows();
    // --players: every frame in one row, one row per colour; otherwise the image's own grid.
    const int64_t w = o.players ? int64_t{cellW} * frames : int64_t{cellW} * image->GetColumns() * variants;
    const int64_t h = o.players ? int64_t{cellH} * kPlayerColorCount : int64_t{cellH} * image->GetRows();
    int rc = 0;
    CBitmap sheet;
    if (w > kMaxSheet || h > kMaxSheet || sheet.Create(static_cast<int32_t>(w), static_cast<int32_t>(h), PIXEL_555,
                                                        nullptr, 1)) {
        rc = ReportFailure("image", typed, ERR_BADPARAMS, "the sheet would be too large");
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sheet.SetPixel(x, y, ((x / 8) ^ (y / 8)) & 1 ? 0x5294 : 0x39CE);
        CMemoryDC dc(&sheet);
        auto shaderFor = [&o](int player) {
            CZRPaletteShader shader;
            shader.clouds = 100;
            if (player) shader.AddOp(0, player);
            for (const auto& [kind, value] : o.ops) shader.AddOp(kind, value);
            return shader;
        };
        if (o.players) {
            for (int k = 0; k < kPlayerColorCount; ++k) {
                const CZRPaletteShader shader = shaderFor(k + 1);
                for (int f = 0; f < frames; ++f) {
                    image->SetFrame(f % image->GetColumns(), f / image->GetColumns());
                    image->DrawToDC(&dc, f * cellW + kMargin - b.left, k * cellH + kMargin - b.top, &shader);
                }
            }
        } else {
            for (int v = 0; v < variants; ++v) {
                CZRPaletteShader shader = shaderFor(o.player);
                if (v == 1) {
                    shader.opacity = 50;
                    shader.clouds = 0x80 | 60;
                }
                for (int r = 0; r < image->GetRows(); ++r)
                    for (int c = 0; c < image->GetColumns(); ++c) {
                        image->SetFrame(c, r);
                        const int x = (v * image->GetColumns() + c) * cellW + kMargin - b.left;
                        image->DrawToDC(&dc, x, r * cellH + kMargin - b.top, &shader);
                    }
            }
        }
        CGrowableMemFile out;
        std::ofstream o(outPath, std::ios::binary | std::ios::trunc);
        if (ErrName err = WriteBitmap(&out, &sheet, 0)) {
            rc = ReportFailure("image", outPath, err);
        } else if (!o.write(out.Bytes().data(), static_cast<std::streamsize>(out.Bytes().size())) || !o.flush()) {
            rc = ReportFailure("image", outPath, ERR_WRITEFAIL, "cannot write the file");
        } else {
            const std::string form =
                convertedFrom ? std::string("BMP picture (") + convertedFrom + ", drawn as 15-bit)" : FormOf(image.get());
            std::printf("sheet: %s, %d x %d frames, mode %d, read from the %s; %lld x %lld pixels\n", outPath,
                        image->GetColumns(), image->GetRows(), m, form.c_str(), static_cast<long long>(w),
                        static_cast<long long>(h));
        }
    }
    image.reset();
    DoneImageSystem();
    FreeMounts();
    return rc;
}

}  // namespace cmd_image_detail

int CmdImage(int argc, char** argv) {
    using namespace cmd_image_detail;
    if (argc < 2 || std::strcmp(argv[1], "sheet") != 0) return Usage();
    const char* root = nullptr;
    TSheetOptions o;
    const char* files[2] = {nullptr, nullptr};
    int n = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (!std::strcmp(argv[i], "--grid") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &o.columns, &o.rows) != 2 || o.columns < 1 || o.rows < 1)
                return Usage();
        } else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) {
            char* end = nullptr;
            o.mode = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end || o.mode < 0 || o.mode > 5) return Usage();
        } else if (!std::strcmp(argv[i], "--player") && i + 1 < argc) {
            char* end = nullptr;
            o.player = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end || o.player < 1 || o.player > kGamePlayerCount) return Usage();
        } else if (!std::strcmp(argv[i], "--players")) {
            o.players = true;
        } else if (!std::strcmp(argv[i], "--shader") && i + 1 < argc) {
            if (!ParseOps(argv[++i], &o.ops)) return Usage();
        } else if (argv[i][0] == '-' || n == 2) {
            return Usage();
        } else {
            files[n++] = argv[i];
        }
    }
    const size_t opCount = o.ops.size() + ((o.player || o.players) ? 1 : 0);
    if (n != 2 || (o.player && o.players) || opCount > static_cast<size_t>(CZRPaletteShader::kMaxOps)) return Usage();
    return Sheet(root, files[0], files[1], o);
}
