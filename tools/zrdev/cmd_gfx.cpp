// zrdev gfx: draws a demonstration picture through the drawing context and the run-length
// images and writes it as a BMP file. Everything in it is generated here.
#include "commands.h"
#include "os_path.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/memory_dc.h"
#include "rle/rle_image.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

int GfxUsage() {
    std::fprintf(stderr, "usage: zrdev gfx demo FILE.bmp\n");
    return 2;
}

uint16_t Rgb(int r, int g, int b) {
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

std::unique_ptr<CBitmap> New555(int w, int h) {
    auto b = std::make_unique<CBitmap>();
    if (b->Create(w, h, PIXEL_555, nullptr, 1)) return nullptr;
    CMemoryDC(b.get()).FillRect(b->GetBounds(), 0);
    return b;
}

// A 16 x 16 tile of two shades with a diagonal seam.
std::unique_ptr<CBitmap> Tile() {
    auto b = New555(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            b->SetPixel(x, y, ((x / 8) ^ (y / 8)) ? Rgb(40, 60, 90) : (x == y ? Rgb(90, 110, 150) : Rgb(55, 75, 110)));
    return b;
}

// A 24 x 24 frame picture: a bevelled border 6 pixels wide around a plain centre.
std::unique_ptr<CBitmap> Frame() {
    auto b = New555(24, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const int edge = std::min(std::min(x, y), std::min(23 - x, 23 - y));
            const int shade = edge < 6 ? 120 + edge * 20 : 60;
            b->SetPixel(x, y, Rgb(shade, shade - (edge < 6 ? 30 : 10), edge < 6 ? 40 : 50));
        }
    return b;
}

// A 32 x 32 ball on the key colour 0: lit from the top left.
std::unique_ptr<CBitmap> Ball(int r, int g, int bl) {
    auto b = New555(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = x - 15, dy = y - 15;
            if (dx * dx + dy * dy > 15 * 15) continue;
            const int lx = x - 10, ly = y - 10;
            const int light = 255 - std::min(200, (lx * lx + ly * ly) / 2);
            b->SetPixel(x, y, Rgb(r * light / 255, g * light / 255, bl * light / 255) | 0x0421);
        }
    return b;
}

int Demo(const char* path) {
    InitRLEDrawers();
    auto frame = New555(kWidth, kHeight);
    auto tile = Tile();
    auto border = Frame();
    if (!frame || !tile || !border) return 1;
    CMemoryDC dc(frame.get());

    // Tiled background, then a nine-part frame holding the drawing area.
    dc.TileBlit(frame->GetBounds(), tile.get(), tile->GetBounds(), kNoPixel, nullptr, 5, 3);
    dc.DrawNinePart(TRect16{20, 20, 619, 459}, border.get(), border->GetBounds(), 6, 12, 6, 12, kNoPixel, nullptr);

    // Lines of every direction and pattern from one centre.
    const uint16_t patterns[] = {0xFFFF, 0xF0F0, 0xCCCC, 0xFF18, 0xAAAA};
    for (int i = 0; i < 40; ++i) {
        const int angle = i * 9;
        const int x = (angle < 90 ? angle : angle < 180 ? 180 - angle : angle < 270 ? angle - 180 : 360 - angle) * 2;
        dc.Line(160, 140, 60 + x, i < 20 ? 40 : 240, Rgb(255, 255 - i * 6, i * 6), patterns[i % 5]);
    }
    // Pattern frames and raised and sunken edges.
    for (int i = 0; i < 6; ++i) {
        const int16_t d = static_cast<int16_t>(i * 8);
        dc.DrawPatternFrame(TRect16{static_cast<int16_t>(300 + d), static_cast<int16_t>(40 + d),
                                    static_cast<int16_t>(590 - d), static_cast<int16_t>(220 - d)},
                            Rgb(255, 240 - i * 30, 80), patterns[i % 5]);
    }
    dc.DrawRect(TRect16{360, 110, 530, 150}, Rgb(240, 240, 240), Rgb(40, 40, 40));
    dc.DrawRect(TRect16{370, 118, 520, 142}, Rgb(40, 40, 40), Rgb(240, 240, 240));
    // Concentric circles, some cut by the clip rectangle.
    dc.SetClipRect(TRect16{40, 260, 300, 440});
    for (int r = 4; r < 140; r += 9) dc.Circle(170, 350, r, Rgb(120 + r, 255 - r, 160));
    dc.SetClipRect(frame->GetBounds());

    // Run-length sprites with their shadows, the outer ones cut at the frame's edges.
    auto red = Ball(255, 90, 70), green = Ball(80, 240, 110);
    CRLEImage redImage, greenImage, shadow;
    if (redImage.Create(red.get(), 0, nullptr, false) || greenImage.Create(green.get(), 0, nullptr, false) ||
        shadow.Create(red.get(), 0, nullptr, true))
        return 1;
    for (int i = 0; i < 12; ++i) {
        // The first sprite hangs over the left edge of the picture, the last over the bottom.
        const int x = i == 0 ? -16 : i == 11 ? 590 : 330 + (i % 6) * 48;
        const int y = i == 11 ? 462 : 260 + (i / 6) * 90;
        shadow.Draw(&dc, x + 6, y + 8, 32, 32, 0, 0, nullptr);
        (i % 2 ? greenImage : redImage).Draw(&dc, x, y, 32, 32, 0, 0, nullptr);
    }

    ErrName err = nullptr;
    auto out = OpenOSPath(path, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!out) {
        std::fprintf(stderr, "%s\n", err ? err : ERR_OPENFAIL);
        return 1;
    }
    if ((err = WriteBitmap(out.get(), frame.get(), -1)) || (err = out->Flush())) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    std::printf("%s: %d x %d, 16 bits\n", path, kWidth, kHeight);
    return 0;
}

}  // namespace

int CmdGfx(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "demo")) return Demo(argv[2]);
    return GfxUsage();
}
