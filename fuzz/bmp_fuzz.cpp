// The BMP reader over arbitrary bytes. A bitmap that loads is drawn onto a 5-5-5 and an 8-bit
// target through the converters, written back and read again: the second read must give the
// same size, type and pixels.
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/memory_dc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGrowableMemFile file(std::string(reinterpret_cast<const char*>(data), size), FILE_READ);
    const char* err = nullptr;
    std::unique_ptr<CBitmap> bitmap(ReadBitmap(&file, &err, false));
    if (!bitmap) return 0;

    for (int type : {PIXEL_555, PIXEL_INDEX8}) {
        CBitmap target;
        CPalette* pal = nullptr;
        if (type == PIXEL_INDEX8) {
            pal = new CPalette;
            pal->SetSize(16);
            for (uint32_t i = 0; i < 16; ++i) {
                const TColor c{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i * 5), 0};
                pal->SetEntry(i, &c);
            }
        }
        if (target.Create(40, 30, type, pal, 1)) std::abort();
        CMemoryDC dc(&target);
        dc.Blit(bitmap.get(), -3, -2, kWholeBitmap, kWholeBitmap, 0, 0, kNoPixel, kRemapFromPalettes);
        dc.Blit(bitmap.get(), 20, 10, 8, 8, 1, 1, bitmap->GetPixel(0, 0), nullptr);
    }

    CGrowableMemFile out;
    if (WriteBitmap(&out, bitmap.get(), 0)) std::abort();
    CGrowableMemFile again(out.Bytes(), FILE_READ);
    std::unique_ptr<CBitmap> back(ReadBitmap(&again, &err, false));
    if (!back || back->Width() != bitmap->Width() || back->Height() != bitmap->Height() ||
        back->Type() != bitmap->Type() || back->Size() != bitmap->Size())
        std::abort();
    for (int y = 0; y < bitmap->Height(); y += 7)
        for (int x = 0; x < bitmap->Width(); x += 5)
            if (back->GetPixel(x, y) != bitmap->GetPixel(x, y)) std::abort();
    return 0;
}
