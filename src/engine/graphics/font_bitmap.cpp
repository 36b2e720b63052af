/*
 * Measures and draws text from two kinds of bitmap font that share one header block in CFont.
 * Widths, height and spacing are read straight out of that block, so it has to be filled by a load
 * or an attach first. CBMPFont blits cells from a sheet bitmap and recolours them through a remap
 * or through the sheet's palette, which stays changed after the draw. CSFont decodes run-coded
 * rows itself into the locked target, in one colour kept between draws.
 */
#include "engine/graphics/font_bitmap.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

ZR_IMPLEMENT_CLASS(CFont, CFontResource, "CFont")
ZR_IMPLEMENT_CLASS(CBMPFont, CFont, "CBMPFont")
ZR_IMPLEMENT_CLASS(CSFont, CFont, "CSFont")

namespace font_bitmap_detail {

constexpr uint32_t kOffsetsSize = 512;
// SFNT data blocks above this are refused (a glyph row holds at most 256 bytes, 256 glyphs).
constexpr uint32_t kMaxGlyphData = 16u << 20;

// A read that succeeds with fewer bytes than asked for becomes ERR_EOF; an error from Read itself
// is passed on.
ErrName ReadExact(CFile* file, void* buffer, uint32_t size) {
    uint32_t got = 0;
    if (ErrName err = file->Read(buffer, size, &got)) return err;
    return got == size ? nullptr : ERR_EOF;
}

// Whether a glyph of `height` rows starting at `offset` lies wholly within the data.
bool GlyphFits(const std::vector<uint8_t>& data, uint32_t offset, int32_t height) {
    // With the bytes 1, 3, 0 and a height of 2 from offset 0, row 0 moves pos to 2 and row 1 to 3,
    // which equals the size and still fits. A third row would fail the first check.
    uint64_t pos = offset;
    for (int32_t row = 0; row < height; ++row) {
        if (pos >= data.size()) return false;
        pos += 1u + data[pos];
        if (pos > data.size()) return false;
    }
    return true;
}

// Writes `count` pixels of the value at `p` by the target's pixel width.
void Fill(uint8_t* p, int32_t count, uint32_t value, int bytes) {
    for (int32_t i = 0; i < count; ++i, p += bytes) {
        switch (bytes) {
        case 1: *p = static_cast<uint8_t>(value); break;
        case 2: StoreLE16(p, static_cast<uint16_t>(value)); break;
        case 3:
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
            break;
        default: StoreLE32(p, value); break;
        }
    }
}

}  // namespace font_bitmap_detail

CFont::CFont() { std::memset(m_Header, 0, sizeof m_Header); }

ErrName CFont::Attach(CBitmap*, const uint8_t*) { return ERR_NOTIMPL; }
ErrName CFont::Load(CFile*) { return ERR_NOTIMPL; }
ErrName CFont::Save(CFile*) { return ERR_NOTIMPL; }

int32_t CFont::TextLength(const char* text, int32_t length) {
    if (!text) return 0;
    // A given length is not compared with the terminator, so a zero byte inside it counts as a
    // character.
    if (length >= 0) return length;
    return static_cast<int32_t>(std::strlen(text));
}

int32_t CFont::GetTextWidth(const char* text, int32_t length) const {
    const int32_t n = TextLength(text, length);
    if (n == 0) return 0;
    uint16_t sum = 0;
    const uint16_t spacing = static_cast<uint16_t>(Spacing());
    // The spacing taken off the last character is given back at the end: widths 5 and 6 with
    // spacing 1 sum to 4 + 5 = 9 and return 10.
    for (int32_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + GetCharWidth(static_cast<uint8_t>(text[i])) - spacing);
    return sum ? static_cast<uint16_t>(sum + spacing) : 0;
}

int32_t CFont::CountFitting(int32_t maxWidth, const char* text, int32_t length) const {
    const int32_t n = TextLength(text, length);
    int16_t room = static_cast<int16_t>(maxWidth);
    for (int32_t i = 0; i < n; ++i) {
        // With widths 5 and 6, spacing 1 and a maxWidth of 8, room goes 8, 4, -1 and the result is
        // 1. A room of exactly 0 still fits.
        room = static_cast<int16_t>(room + Spacing() - GetCharWidth(static_cast<uint8_t>(text[i])));
        if (room < 0) return i;
    }
    return n;
}

CBMPFont::~CBMPFont() { delete m_Sheet; }

ErrName CBMPFont::Attach(CBitmap* sheet, const uint8_t* header) {
    // Attaching the sheet already held must not delete it, or m_Sheet would dangle.
    if (sheet != m_Sheet) delete m_Sheet;
    m_Sheet = sheet;
    if (header) std::memcpy(m_Header, header, kFontHeaderSize);
    return nullptr;
}

ErrName CBMPFont::Load(CFile* file) {
    // The old sheet goes before anything is read, so after a failed load m_Sheet is null and
    // drawing and Save return early.
    delete m_Sheet;
    m_Sheet = nullptr;
    m_KeyColor = kNoPixel;
    if (!file) return ERR_BADPARAMS;
    if (ErrName err = font_bitmap_detail::ReadExact(file, m_Header, kFontHeaderSize)) return err;
    const char* err = nullptr;
    m_Sheet = ReadBitmap(file, &err, false);
    // With err unset, returning it would read as success, hence the fallback code.
    if (!m_Sheet) return err ? err : ERR_BADFILEFORMAT;
    m_KeyColor = m_Sheet->GetPixel(0, 0);
    return nullptr;
}

ErrName CBMPFont::Save(CFile* file) {
    if (!file || !m_Sheet) return ERR_BADPARAMS;
    if (ErrName err = file->Write(m_Header, kFontHeaderSize)) return err;
    return WriteBitmap(file, m_Sheet, -1);
}

void CBMPFont::DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint8_t* remap) {
    if (!dc || !text || !m_Sheet) return;
    const int32_t n = TextLength(text, length);
    const int32_t height = GetHeight();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t ch = static_cast<uint8_t>(text[i]);
        const int32_t cell = CellIndex(ch);
        if (cell >= CellCount()) continue;
        dc->Blit(m_Sheet, x, y, GetCharWidth(ch), height, 0, cell * height, m_KeyColor, remap);
        // Width 4 and spacing 1 move the pen 3 pixels, so neighbouring cells overlap by a column;
        // the key colour keeps the later cell from erasing the glyph before it. The pen is held to
        // 16 bits.
        x = static_cast<int16_t>(x + GetCharWidth(ch) - Spacing());
    }
}

void CBMPFont::DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const TColor* colors,
                              int32_t count) {
    if (!dc || !colors) return;
    count = std::clamp<int32_t>(count, 0, kFontMaxColors);
    uint32_t pixels[kFontMaxColors];
    for (int32_t i = 0; i < count; ++i) dc->ColorToPixel(&colors[i], &pixels[i]);
    DrawTextPixels(dc, x, y, text, length, pixels, count);
}

void CBMPFont::DrawTextPixels(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint32_t* pixels,
                              int32_t count) {
    if (!dc || !pixels || !m_Sheet) return;
    CBitmap* target = dc->GetBitmap();
    if (!target) return;
    // Sheet index 0 is the background; 255 colours fill indices 1 to 255 (256 would pass the
    // remap and the palette).
    count = std::clamp<int32_t>(count, 0, kFontMaxColors);
    if (target->Type() == PIXEL_INDEX8) {
        uint8_t remap[256];
        // Starting from the identity, index 0 and the indices above count draw as themselves.
        // Pixels 7 and 9 give remap[1] = 7 and remap[2] = 9.
        for (int i = 0; i < 256; ++i) remap[i] = static_cast<uint8_t>(i);
        for (int32_t i = 0; i < count; ++i) remap[i + 1] = static_cast<uint8_t>(pixels[i]);
        DrawText(dc, x, y, text, length, remap);
        return;
    }
    CPalette* pal = m_Sheet->Palette();
    if (!pal) {
        pal = new CPalette;
        // One entry more than the colours, for the background at index 0. On failure pal is not
        // yet attached, so it is deleted here.
        if (pal->SetSize(static_cast<uint32_t>(count) + 1)) {
            delete pal;
            return;
        }
        const TColor none;
        for (uint32_t i = 0; i < pal->Count(); ++i) pal->SetEntry(i, &none);
        m_Sheet->ReplacePalette(pal);  // the sheet had none, so nothing is left over
    } else if (pal->Count() < static_cast<uint32_t>(count) + 1) {
        // Growing drops the entries: keep the old ones.
        std::vector<TColor> old(pal->Count());
        for (uint32_t i = 0; i < pal->Count(); ++i) pal->GetEntry(i, &old[i]);
        if (pal->SetSize(static_cast<uint32_t>(count) + 1)) return;
        TColor none;
        for (uint32_t i = 0; i < pal->Count(); ++i) pal->SetEntry(i, i < old.size() ? &old[i] : &none);
    }
    for (int32_t i = 0; i < count; ++i) {
        TColor c;
        dc->PixelToColor(pixels[i], &c);
        pal->SetEntry(static_cast<uint32_t>(i) + 1, &c);
    }
    if (!pal->Table555Handle()) pal->Build555Table();
    {
        // The caller's pixels go into the table as they are, so they do not depend on the trip
        // through TColor above. This has to follow Build555Table, which fills the same table, and
        // the scope closes before the draw.
        CBlockLock table(pal->Table555Handle());
        if (uint16_t* t = table.Get<uint16_t>())
            for (int32_t i = 0; i < count; ++i) StoreLE16(&t[i + 1], static_cast<uint16_t>(pixels[i]));
    }
    // A 5-6-5 table built for an earlier draw would keep the earlier colours.
    if (pal->Table565Handle()) pal->Build565Table();
    DrawText(dc, x, y, text, length, nullptr);
}

ErrName CSFont::Load(CFile* file) {
    using namespace font_bitmap_detail;
    if (!file) return ERR_BADPARAMS;
    char tag[4];
    if (ErrName err = ReadExact(file, tag, 4)) return err;
    if (std::memcmp(tag, "SFNT", 4) != 0) return ERR_BADFILEFORMAT;
    // Clearing waits for the tag check, so a file of another kind leaves the loaded font as it
    // was. A later failure leaves the glyph data empty, which Save and Draw refuse.
    m_GlyphData.clear();
    m_GlyphDataSize = 0;
    if (ErrName err = ReadExact(file, m_Header, kFontHeaderSize)) return err;
    uint8_t offsets[kOffsetsSize];
    if (ErrName err = ReadExact(file, offsets, kOffsetsSize)) return err;
    uint8_t sizeBytes[4];
    if (ErrName err = ReadExact(file, sizeBytes, 4)) return err;
    const uint32_t size = LoadLE32(sizeBytes);
    // Checked before the allocation, so the size field cannot ask for more than the cap or the
    // rest of the file. The sum is made in 64 bits because 32 could wrap.
    if (size > kMaxGlyphData || uint64_t{file->GetPos()} + size > file->GetSize()) return ERR_BADFILEFORMAT;
    std::vector<uint8_t> data;
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        return ERR_ALLOCFAIL;
    }
    if (size)
        if (ErrName err = ReadExact(file, data.data(), size)) return err;
    uint16_t glyphOffsets[256];
    for (int ch = 0; ch < 256; ++ch) {
        glyphOffsets[ch] = LoadLE16(&offsets[ch * 2]);
        // GetCharWidth and GetHeight read the new header, so it has to be loaded by now. Codes of
        // width 0 may have any offset because Draw skips them before using it.
        if (GetCharWidth(static_cast<uint8_t>(ch)) && !GlyphFits(data, glyphOffsets[ch], GetHeight()))
            return ERR_BADFILEFORMAT;
    }
    std::copy(glyphOffsets, glyphOffsets + 256, m_GlyphOffsets);
    m_GlyphData = std::move(data);
    m_GlyphDataSize = size;
    return nullptr;
}

ErrName CSFont::Save(CFile* file) {
    if (!file || m_GlyphData.empty()) return ERR_BADPARAMS;
    uint8_t offsets[font_bitmap_detail::kOffsetsSize];
    for (int ch = 0; ch < 256; ++ch) StoreLE16(&offsets[ch * 2], m_GlyphOffsets[ch]);
    uint8_t size[4];
    StoreLE32(size, m_GlyphDataSize);
    if (ErrName err = file->Write("SFNT", 4)) return err;
    if (ErrName err = file->Write(m_Header, kFontHeaderSize)) return err;
    if (ErrName err = file->Write(offsets, sizeof offsets)) return err;
    if (ErrName err = file->Write(size, 4)) return err;
    // AttachData can replace the block without changing m_GlyphDataSize; the smaller size keeps
    // the write inside the vector.
    return file->Write(m_GlyphData.data(), std::min<uint32_t>(m_GlyphDataSize, static_cast<uint32_t>(m_GlyphData.size())));
}

ErrName CSFont::AttachData(std::vector<uint8_t> data, const uint8_t* header) {
    m_GlyphData = std::move(data);
    if (header) std::memcpy(m_Header, header, kFontHeaderSize);
    return nullptr;
}

void CSFont::DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint8_t* remap) {
    if (remap) m_Color = remap[1];
    Draw(dc, x, y, text, length);
}

void CSFont::DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const TColor* colors,
                            int32_t count) {
    // m_Color holds a pixel value in this context's format, not a colour, so a later draw without
    // colours reuses that raw value.
    if (dc && colors && count > 0) dc->ColorToPixel(&colors[0], &m_Color);
    Draw(dc, x, y, text, length);
}

void CSFont::DrawTextPixels(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length, const uint32_t* pixels,
                            int32_t count) {
    if (pixels && count > 0) m_Color = pixels[0];
    Draw(dc, x, y, text, length);
}

void CSFont::Draw(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length) {
    if (!dc || !text || m_GlyphData.empty()) return;
    CBitmap* target = dc->GetBitmap();
    if (!target) return;
    const int bytes = target->BytesPerPixel();
    if (bytes < 1 || bytes > 4) return;
    const TPoint16 origin = dc->GetOrigin();
    const TRect16 c16 = dc->GetClipRect();
    // The clip rectangle in bitmap coordinates, held within the bitmap.
    const int32_t cl = std::max(0, c16.left + origin.x), ct = std::max(0, c16.top + origin.y);
    // The right and bottom edges are inclusive, so cl == cr still leaves one column to draw.
    const int32_t cr = std::min<int32_t>(target->Width() - 1, c16.right + origin.x);
    const int32_t cb = std::min<int32_t>(target->Height() - 1, c16.bottom + origin.y);
    if (cl > cr || ct > cb) return;
    uint8_t* base = target->Lock();
    if (!base) return;
    x += origin.x;
    y += origin.y;
    const uint32_t size = std::min<uint32_t>(m_GlyphDataSize, static_cast<uint32_t>(m_GlyphData.size()));
    const uint8_t* data = m_GlyphData.data();
    const int32_t n = TextLength(text, length);
    const int32_t height = GetHeight();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t ch = static_cast<uint8_t>(text[i]);
        const int32_t width = GetCharWidth(ch);
        if (!width) continue;
        // A glyph whose box lies beside the clip is not decoded, but the pen still moves below.
        // The 64-bit sum cannot overflow.
        const bool beside = x > cr || int64_t{x} + BoxWidth() <= cl;
        uint32_t pos = m_GlyphOffsets[ch];
        for (int32_t row = 0; row < height && !beside; ++row) {
            if (pos >= size) break;
            const uint32_t codes = data[pos];
            if (pos + 1u + codes > size) break;
            const int32_t py = y + row;
            if (py > cb) break;
            // Rows above the clip are still stepped over, since the next row is found from this
            // one's code count.
            if (py >= ct) {
                int32_t px = x;
                for (uint32_t k = 0; k < codes; ++k) {
                    const uint8_t code = data[pos + 1 + k];
                    // The code 0x12 at px 5 skips to 6, fills 6 and 7 and leaves px at 8. A fill
                    // of 0 puts to below from, so 0xF0 moves 15 pixels and writes nothing.
                    px += code >> 4;
                    const int32_t fill = code & 0x0F;
                    const int32_t from = std::max(px, cl), to = std::min(px + fill - 1, cr);
                    if (from <= to) font_bitmap_detail::Fill(target->AddressIn(base, from, py), to - from + 1, m_Color, bytes);
                    px += fill;
                }
            }
            pos += 1u + codes;
        }
        x += width - Spacing();
    }
    target->Unlock();
}
