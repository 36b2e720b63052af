// The game image file reader over arbitrary bytes, in both forms. The input is read as an image
// file; then its first two bytes (little-endian) give the size k of a container, the next k bytes
// are that container and the rest is read as a companion file in container form. An image that
// loads must draw every frame anywhere (clipped at every edge), in its own mode and under a
// half-opacity darkening shader, answer IsTransparentAt, and (read inline) write a file that
// reads back to the same frames.
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "rle/rle_image.h"
#include "view/palette_shader.h"
#include "view/zrImage/image_container.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Exercise(CZRImage* image) {
    CBitmap target;
    if (target.Create(40, 32, PIXEL_555, nullptr, -1)) std::abort();
    CMemoryDC dc(&target);
    dc.SetClipRect(TRect16{2, 3, 37, 29});
    CZRPaletteShader half;
    half.opacity = 50;
    half.clouds = 0x80 | 77;
    TRect b;
    image->GetBounds(&b);
    const int columns = std::min(image->GetColumns(), 8), rows = std::min(image->GetRows(), 8);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            image->SetFrame(c, r);
            TRect f;
            image->GetFrameRect(&f);
            for (int32_t x : {-100, -5, 0, 20, 39})
                for (int32_t y : {-7, 0, 31}) {
                    image->DrawToDC(&dc, x, y, nullptr);
                    image->DrawToDC(&dc, x, y, &half);
                    image->DrawToBitmap(&target, x, y, &half);
                }
            for (int32_t y = -1; y < 24; ++y)
                for (int32_t x = -1; x < 24; ++x) image->IsTransparentAt(x, y);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        InitImageSystem();
        return true;
    }();
    (void)started;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        CGrowableMemFile file(bytes, FILE_READ);
        std::unique_ptr<CZRImage> image;
        if (!ReadZRImageFile(&file, &image, false)) {
            Exercise(image.get());
            CGrowableMemFile out;
            if (image->Save(&out, false)) std::abort();
            CGrowableMemFile again(out.Bytes(), FILE_READ);
            std::unique_ptr<CZRImage> back;
            if (ReadZRImageFile(&again, &back, false)) std::abort();
            CGrowableMemFile twice;
            if (back->Save(&twice, false) || twice.Bytes() != out.Bytes()) std::abort();
        }
    }
    if (size >= 2) {
        const size_t k = std::min<size_t>(data[0] | data[1] << 8, size - 2);
        SetImageContainer(std::make_shared<const CZRMappedBlobFile>(data + 2, k));
        CGrowableMemFile companion(bytes.substr(2 + k), FILE_READ);
        std::unique_ptr<CZRImage> image;
        if (!ReadZRImageFile(&companion, &image, true)) Exercise(image.get());
        image.reset();
        SetImageContainer(nullptr);
    }
    return 0;
}
