// zrdev image sheet [--root DIR] [--grid CxR] [--mode M] FILE OUT.bmp: loads a game image as the
// game does (a BMP picture, an image file, or its container form when DIR holds "rle.mmp") and
// draws every frame over a checkerboard into a 15-bit BMP: one row of the sheet per image row,
// one column per image column. Indexed images are drawn a second time at half opacity, cloud
// images a second time darkening, so both of their rules show. --grid and --mode apply to BMP
// pictures (image files carry their own).
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/memory_dc.h"
#include "rle/rle_image.h"
#include "view/palette_shader.h"
#include "view/zrImage/image_container.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace cmd_image_detail {

const char kUsage[] = "usage: zrdev image sheet [--root DIR] [--grid CxR] [--mode M] FILE OUT.bmp\n";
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

int Sheet(const char* root, const char* typed, const char* outPath, int columns, int rows, int mode) {
    if (!MountToolRoot("image", root)) return 1;
    std::string path;
    if (!ReachTypedPath("image", root, typed, false, &path)) return 1;
    InitImageSystem();
    std::unique_ptr<CZRImage> image;
    if (ErrName err = LoadZRImage(path.c_str(), columns, rows, mode, &image)) {
        DoneImageSystem();
        FreeMounts();
        return ReportFailure("image", typed, err);
    }
    TRect b;
    image->GetBounds(&b);
    if (b.right < b.left || b.bottom < b.top) b = TRect{0, 0, 0, 0};
    const int cellW = b.right - b.left + 1 + 2 * kMargin, cellH = b.bottom - b.top + 1 + 2 * kMargin;
    const int m = image->GetMode();
    const int variants = (m == ZRIMAGE_INDEX || m == ZRIMAGE_PLAYER_COLOR || m == ZRIMAGE_CLOUDS) ? 2 : 1;
    const int64_t w = int64_t{cellW} * image->GetColumns() * variants, h = int64_t{cellH} * image->GetRows();
    int rc = 0;
    CBitmap sheet;
    if (w > kMaxSheet || h > kMaxSheet || sheet.Create(static_cast<int32_t>(w), static_cast<int32_t>(h), PIXEL_555,
                                                        nullptr, 1)) {
        rc = ReportFailure("image", typed, ERR_BADPARAMS, "the sheet would be too large");
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sheet.SetPixel(x, y, ((x / 8) ^ (y / 8)) & 1 ? 0x5294 : 0x39CE);
        CMemoryDC dc(&sheet);
        for (int v = 0; v < variants; ++v) {
            CZRPaletteShader shader;
            shader.clouds = 100;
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
        CGrowableMemFile out;
        std::ofstream o(outPath, std::ios::binary | std::ios::trunc);
        if (ErrName err = WriteBitmap(&out, &sheet, 0)) {
            rc = ReportFailure("image", outPath, err);
        } else if (!o.write(out.Bytes().data(), static_cast<std::streamsize>(out.Bytes().size())) || !o.flush()) {
            rc = ReportFailure("image", outPath, ERR_WRITEFAIL, "cannot write the file");
        } else {
            std::printf("sheet: %s, %d x %d frames, mode %d, read from the %s; %lld x %lld pixels\n", outPath,
                        image->GetColumns(), image->GetRows(), m, FormOf(image.get()), static_cast<long long>(w),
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
    int columns = 1, rows = 1, mode = ZRIMAGE_HICOLOR;
    const char* files[2] = {nullptr, nullptr};
    int n = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (!std::strcmp(argv[i], "--grid") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &columns, &rows) != 2 || columns < 1 || rows < 1) return Usage();
        } else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) {
            char* end = nullptr;
            mode = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end || mode < 0 || mode > 5) return Usage();
        } else if (argv[i][0] == '-' || n == 2) {
            return Usage();
        } else {
            files[n++] = argv[i];
        }
    }
    if (n != 2) return Usage();
    return Sheet(root, files[0], files[1], columns, rows, mode);
}
