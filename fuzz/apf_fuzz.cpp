// The ".apf" glyph-font reader over arbitrary bytes. A font that loads is asked for every face
// of its directory, laid out and drawn, clipped and unclipped, onto a 5-5-5, a 32-bit and an
// 8-bit target; pages, kerning tables and glyph bits are read only as far as their checks allow.
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/memory_dc.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace apf_fuzz_detail {

void DrawAll(CABCFont* font) {
    char16_t text[96];
    for (int i = 0; i < 95; ++i) text[i] = static_cast<char16_t>(i * 7 + 30);
    text[95] = 0;
    int32_t starts[96], ends[96], classes[96];
    if (!font->Layout(text, 95, nullptr, nullptr, starts, ends, classes, 96)) std::abort();
    for (int type : {PIXEL_555, PIXEL_RGB32, PIXEL_INDEX8}) {
        CBitmap target;
        CPalette* pal = nullptr;
        if (type == PIXEL_INDEX8) {
            pal = new CPalette;
            pal->SetSize(8);
            for (uint32_t i = 0; i < 8; ++i) {
                const TColor c{static_cast<uint8_t>(i * 32), static_cast<uint8_t>(255 - i * 32), 0, 0};
                pal->SetEntry(i, &c);
            }
        }
        if (target.Create(48, 24, type, pal, 1)) std::abort();
        CMemoryDC dc(&target);
        for (int i = 0; i < 95; ++i) font->DrawChar(&dc, starts[i] % 40 - 4, 12 + (i % 3) * 5, text[i], 0x1234);
        dc.SetClipRect(TRect16{5, 3, 20, 15});
        DrawFontText(&dc, font, -3, 10, "AB\xC3\xA9x\xE2\x82\xAC", -1, 7);
    }
    float abc[3], box[4];
    font->GetCharABC(0x41, abc);
    font->GetCharBox(0x41, box);
    font->GetKerning(0x41, 0x56);
    uint32_t size = 0;
    if (const uint8_t* info = font->GetInfoBlock1(&size))
        if (size && info[size - 1] == 0x5A) font->HasFlags(1);
}

}  // namespace apf_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto font = std::make_unique<CABCFont>();
    if (!font->Load(std::make_unique<CGrowableMemFile>(bytes, FILE_READ))) {
        font->SetRenderer(GetGlyphRenderer());
        apf_fuzz_detail::DrawAll(font.get());
        // Every face of the directory, by its keys.
        for (int32_t i = 0; i < font->FaceCount() && i < 8; ++i) {
            TFaceQuery q;
            const uint32_t dir = static_cast<uint32_t>(bytes[28] | bytes[29] << 8 | bytes[30] << 16 | bytes[31] << 24);
            const size_t e = size_t{dir} + size_t(i) * 20;
            q.first = static_cast<float>(static_cast<int32_t>(bytes[e] | bytes[e + 1] << 8 | bytes[e + 2] << 16 | uint32_t(bytes[e + 3]) << 24));
            q.third = static_cast<float>(static_cast<int32_t>(bytes[e + 4] | bytes[e + 5] << 8 | bytes[e + 6] << 16 | uint32_t(bytes[e + 7]) << 24));
            q.second = static_cast<int32_t>(bytes[e + 8] | bytes[e + 9] << 8 | bytes[e + 10] << 16 | uint32_t(bytes[e + 11]) << 24);
            if (!font->SelectFace(q)) apf_fuzz_detail::DrawAll(font.get());
        }
    }
    // The blend tables stay for the next input: rebuilding them every run would only slow the
    // fuzzer down, and their key does not depend on the font.
    return 0;
}
