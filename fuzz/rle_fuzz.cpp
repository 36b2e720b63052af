// The "RLE2" reader over arbitrary bytes. An image that loads passed the row check, so drawing
// it anywhere (clipped at every edge), asking IsTransparent and writing it back must stay
// inside its data; the written file must load again with the same data.
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "engine/graphics/palette.h"
#include "rle/rle_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InitRLEDrawers();
    CGrowableMemFile file(std::string(reinterpret_cast<const char*>(data), size), FILE_READ);
    const char* err = nullptr;
    std::unique_ptr<CRLEImage> img(LoadRLE(&file, &err, true, nullptr));
    if (!img) return 0;
    if (img->Palette() && img->Palette()->Count()) img->Palette()->Build555Table();

    CBitmap target;
    if (target.Create(48, 40, PIXEL_555, nullptr, -1)) std::abort();
    CMemoryDC dc(&target);
    const int32_t w = img->Width(), h = img->Height();
    for (int32_t x : {-w + 1, -3, 0, 20, 47})
        for (int32_t y : {-h + 1, -2, 0, 39}) img->Draw(&dc, x, y, w, h, 0, 0, nullptr);
    img->Draw(&dc, 5, 5, w, h, w / 2, h / 2, nullptr);
    img->DrawToBitmap(&target, -1, -1, w, h, -2, -2, nullptr);
    for (int32_t y = -1; y <= h && y < 64; ++y)
        for (int32_t x = -1; x <= w && x < 300; ++x) img->IsTransparent(x, y);

    CGrowableMemFile out;
    if (SaveRLE(&out, img.get(), true, nullptr)) std::abort();
    CGrowableMemFile again(out.Bytes(), FILE_READ);
    std::unique_ptr<CRLEImage> back(LoadRLE(&again, &err, true, nullptr));
    if (!back || back->DataSize() != img->DataSize() ||
        std::memcmp(back->Data(), img->Data(), img->DataSize()) != 0)
        std::abort();
    return 0;
}
