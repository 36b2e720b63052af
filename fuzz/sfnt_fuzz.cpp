// The bitmap-font readers over arbitrary bytes: an input that starts with "SFNT" is read as an
// SFNT font, any other as a bitmap font (header and BMP sheet), as the resource loader does. A
// font that loads draws every character code, clipped and unclipped, onto 8-, 16-, 24- and
// 32-bit targets, and is saved and read back: the second read must give the same bytes.
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_bitmap.h"
#include "engine/graphics/memory_dc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sfnt_fuzz_detail {

template <class Font> void DrawAll(Font* font) {
    char text[256];
    for (int i = 0; i < 255; ++i) text[i] = static_cast<char>(i + 1);
    text[255] = 0;
    const uint32_t pixels[3] = {0x7C00, 0x03E0, 0x001F};
    for (int type : {PIXEL_INDEX8, PIXEL_555, PIXEL_RGB24, PIXEL_RGB32}) {
        CBitmap target;
        if (target.Create(40, 20, type, nullptr, 1)) std::abort();
        CMemoryDC dc(&target);
        font->DrawTextPixels(&dc, -5, 2, text, 255, pixels, 3);
        dc.SetClipRect(TRect16{3, 2, 30, 10});
        font->DrawTextPixels(&dc, 1, -3, text + 60, -1, pixels, 3);
    }
    font->GetTextWidth(text, -1);
    font->CountFitting(100, text, -1);
}

template <class Font> void RoundTrip(Font* font) {
    CGrowableMemFile out;
    if (font->Save(&out)) return;  // a font without sheet or data saves nothing
    CGrowableMemFile in(out.Bytes(), FILE_READ);
    Font back;
    if (back.Load(&in)) std::abort();
    CGrowableMemFile again;
    if (back.Save(&again) || again.Bytes() != out.Bytes()) std::abort();
}

}  // namespace sfnt_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGrowableMemFile file(std::string(reinterpret_cast<const char*>(data), size), FILE_READ);
    if (size >= 4 && std::memcmp(data, "SFNT", 4) == 0) {
        CSFont font;
        if (font.Load(&file)) return 0;
        sfnt_fuzz_detail::RoundTrip(&font);
        sfnt_fuzz_detail::DrawAll(&font);
    } else {
        CBMPFont font;
        if (font.Load(&file)) return 0;
        // Before drawing: drawing in colours gives the sheet a palette of its own.
        sfnt_fuzz_detail::RoundTrip(&font);
        sfnt_fuzz_detail::DrawAll(&font);
    }
    return 0;
}
