/*
 * Reads ABCF bitmap fonts, lays out text with them and draws their run-length coded glyphs onto a
 * device context's bitmap. Load keeps the whole header in memory and selects face 0; LoadFace
 * brings in one face's metrics and character ranges, and glyph pages are read from the still open
 * file when a character first needs them. Layout turns character widths and kerning into pen
 * positions, and DrawChar passes a glyph's box and bits to CGlyphRenderer::Draw, which clips and
 * blends through the blend cache. Selecting another face or loading again drops the pages, and
 * with them the pointers held in a TGlyphRef.
 */
#include "engine/graphics/font_glyph.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/font_bitmap.h"
#include "engine/graphics/font_blend.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/text_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZR_IMPLEMENT_CLASS(CGlyphFont, CObject, "CGlyphFont")
ZR_IMPLEMENT_CLASS(CABCFont, CGlyphFont, "CABCFont")

namespace font_glyph_detail {

// Fixed header, in little-endian words: the "ABCF" mark at 0, header size at 4, two info block
// offsets at 8 and 12, default character at 16, flags at 20, face count at 24 and directory offset
// at 28.
constexpr uint32_t kHeaderSize = 32;
// Directory entry: three signed face values at 0, 4 and 8, then the face block's file position at
// 12 and its size at 16.
constexpr uint32_t kDirEntrySize = 20;
constexpr uint32_t kFaceHeadSize = 60;  // 14 metrics and the range count
// Range: the page's file position at 0 and size at 4, the first character at 8 and the character
// count at 12.
constexpr uint32_t kRangeSize = 16;
// Page head: kerning table offset at 0 and pair count at 4, then the glyph bits' offset at 8 and
// size at 12. Both offsets count from the page's start.
constexpr uint32_t kPageHeadSize = 16;
// Character record: three signed A, B, C widths at 0, a signed left, top, right, bottom box at 12,
// and at 28 where its bits start within the page's bits area.
constexpr uint32_t kCharRecordSize = 32;
constexpr uint32_t kKernPairSize = 12;
// Blocks larger than this are refused: no font needs them and a hostile size must not make us
// allocate gigabytes.
constexpr uint32_t kMaxBlockSize = 64u << 20;
// Glyph boxes reach at most this far from the pen in any direction.
constexpr int32_t kMaxBoxExtent = 4096;

// Both size checks come before the allocation, so a size field from the file cannot ask for more
// memory than the file has bytes. The sum is taken in 64 bits because pos + size could wrap in 32.
// Null means success.
ErrName ReadExactAt(CFile* file, uint32_t pos, uint32_t size, std::vector<uint8_t>* out) {
    if (size > kMaxBlockSize) return ERR_BADFILEFORMAT;
    if (uint64_t{pos} + size > file->GetSize()) return ERR_BADFILEFORMAT;
    out->assign(size, 0);
    if (ErrName err = file->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN)) return err;
    uint32_t got = 0;
    if (ErrName err = file->Read(out->data(), size, &got)) return err;
    // A short read is a failure, so callers never parse the zero bytes that assign left behind.
    return got == size ? nullptr : ERR_READFAIL;
}

// Testing offset first keeps the subtraction from wrapping, and no sum is formed that could
// overflow. An empty part that starts right at the block's end still fits.
bool Fits(uint64_t offset, uint64_t size, uint64_t blockSize) { return offset <= blockSize && size <= blockSize - offset; }

int32_t RoundToInt(float v) {
    // 2147483520 is the largest float below 2^31. Values at or beyond it in either direction are
    // clamped, since converting an out-of-range result to int32_t would not give a usable number.
    if (!(v > -2147483520.0f)) return INT32_MIN;  // NaN included
    if (v >= 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(std::lround(v));
}

int32_t ClassOf(char16_t ch) {
    if (ch == u' ' || ch == 0x3000) return 2;
    if (ch >= u'0' && ch <= u'9') return 0;
    if (ch == 0) return -1;
    return 1;
}

// Decodes up to `length` characters (-1: all) of a UTF-8 text into `out` (kGlyphTextCapacity
// units) with a terminator; the number of characters, or -1 when the text is too long.
int32_t DecodeText(const char* text, int32_t length, char16_t* out) {
    if (!text) return -1;
    int32_t n = Utf8Length(text);
    if (length >= 0 && length < n) n = length;
    // Equality is refused too, because the terminator needs one unit of the buffer.
    if (n >= kGlyphTextCapacity) return -1;
    if (n > 0 && !Utf8ToWide(out, kGlyphTextCapacity, text, n)) return -1;
    out[n] = 0;
    return n;
}

// Reads the runs of one glyph's bits: level and count of the current run, consumed as pixels
// are skipped or taken, never past the bits' end.
struct TRunReader {
    const uint8_t* pos;
    const uint8_t* end;
    int level = 0;
    uint32_t left = 0;  // pixels of the current run not yet consumed

    // The top three bits of a byte are the level and the low five the run length less one, so a
    // run covers 1 to 32 pixels: 0xE4 is level 7 for 5 pixels.
    bool Next() {
        if (pos >= end) return false;
        level = *pos >> 5;
        left = (*pos & 0x1F) + 1u;
        ++pos;
        return true;
    }
    // False when the bits ran out first.
    bool Skip(uint64_t n) {
        while (n) {
            if (!left && !Next()) return false;
            // A run may be taken in part; its level and remaining count stay in the reader for the
            // next Skip or DrawRow, which lets runs cross row ends.
            const uint64_t k = std::min<uint64_t>(n, left);
            left -= static_cast<uint32_t>(k);
            n -= k;
        }
        return true;
    }
};

// Feeds `count` pixels to `plot` in pieces of one level, with x counted from the first visible
// pixel. Level 0 is consumed without a call, leaving the background as it is. False means that the
// bits ran out, and pieces plotted before that stay drawn.
template <class Plot> bool DrawRow(TRunReader* runs, int32_t count, Plot plot) {
    int32_t x = 0;
    while (x < count) {
        if (!runs->left && !runs->Next()) return false;
        const int32_t k = std::min<int32_t>(count - x, static_cast<int32_t>(runs->left));
        if (runs->level) plot(x, k, runs->level);
        runs->left -= static_cast<uint32_t>(k);
        x += k;
    }
    return true;
}

CGlyphRenderer g_Renderer;

}  // namespace font_glyph_detail

int32_t CGlyphFont::LineHeight() const {
    float m[kGlyphFontMetrics];
    // CABCFont fills the metrics with zeros while no face is loaded, which makes the line height
    // 0.
    GetMetrics(m);
    return font_glyph_detail::RoundToInt(m[0] + m[4]);
}

CABCFont::~CABCFont() {
    if (m_OwnsFile) delete m_File;
}

ErrName CABCFont::Load(std::unique_ptr<CFile> file) {
    // Ownership passes to the font before anything is parsed, so a file that fails to load is
    // still freed by the destructor or by the next Load.
    CFile* f = file.release();
    ErrName err = Load(f, true);
    return err;
}

ErrName CABCFont::Load(CFile* file, bool owns) {
    using namespace font_glyph_detail;
    if (m_OwnsFile) delete m_File;
    m_File = file;
    m_OwnsFile = owns;
    // Everything from the earlier font goes before the new file is checked, so after a failed load
    // the header is empty, and the queries report no faces, flags or characters.
    m_Header.clear();
    m_FaceBlock.clear();
    m_Pages.clear();
    m_Face = -1;
    if (!file) return ERR_BADPARAMS;

    std::vector<uint8_t> head;
    // The fixed part is read first to learn the full header size; the second read starts at 0
    // again, so that offsets within the header index m_Header directly.
    if (ErrName err = ReadExactAt(file, 0, kHeaderSize, &head)) return err;
    if (std::memcmp(head.data(), "ABCF", 4) != 0) return ERR_BADFILEFORMAT;
    const uint32_t headerSize = LoadLE32(&head[4]);
    if (headerSize < kHeaderSize) return ERR_BADFILEFORMAT;
    if (ErrName err = ReadExactAt(file, 0, headerSize, &m_Header)) {
        m_Header.clear();
        return err;
    }
    const uint32_t faces = LoadLE32(&m_Header[24]);
    const uint32_t dir = LoadLE32(&m_Header[28]);
    // The later directory lookups depend on this check and do not repeat it. Three faces with the
    // directory at 32 need a header of at least 32 + 3 * 20 = 92 bytes.
    if (faces == 0 || !Fits(dir, uint64_t{faces} * kDirEntrySize, headerSize)) {
        m_Header.clear();
        return ERR_BADFILEFORMAT;
    }
    // Needs m_Header filled and m_Face at -1, as LoadFace returns early for the face that is
    // already current.
    if (ErrName err = LoadFace(0)) {
        m_Header.clear();
        return err;
    }
    return nullptr;
}

int32_t CABCFont::FaceCount() const {
    return m_Header.empty() ? 0 : static_cast<int32_t>(LoadLE32(&m_Header[24]));
}

const uint8_t* CABCFont::InfoBlock(uint32_t headerOffset, uint32_t* outSize) const {
    if (outSize) *outSize = 0;
    if (m_Header.empty()) return nullptr;
    const uint32_t offset = LoadLE32(&m_Header[headerOffset]);
    // Offset 0 stands for no block. The size handed out is only the distance to the header's end,
    // since no length is read, and the pointer lasts until the next Load.
    if (offset == 0 || offset >= m_Header.size()) return nullptr;
    if (outSize) *outSize = static_cast<uint32_t>(m_Header.size()) - offset;
    return m_Header.data() + offset;
}

const uint8_t* CABCFont::GetInfoBlock1(uint32_t* outSize) const { return InfoBlock(8, outSize); }
const uint8_t* CABCFont::GetInfoBlock2(uint32_t* outSize) const { return InfoBlock(12, outSize); }

uint32_t CABCFont::GetDefaultChar() const { return m_Header.empty() ? 0 : LoadLE32(&m_Header[16]); }

bool CABCFont::HasFlags(uint32_t mask) const {
    // All bits of the mask must be set; a mask of 0 is true for a loaded font and false for an
    // empty one.
    return !m_Header.empty() && (LoadLE32(&m_Header[20]) & mask) == mask;
}

void CABCFont::GetFace(TFaceQuery* out) const {
    *out = TFaceQuery{};
    if (m_Face < 0) return;
    const uint8_t* e = &m_Header[LoadLE32(&m_Header[28]) + static_cast<uint32_t>(m_Face) * font_glyph_detail::kDirEntrySize];
    // The entry stores the values in the order first, third, second. FaceMatches uses the same
    // conversions, so the result of GetFace always matches the face it came from.
    out->first = static_cast<float>(static_cast<int32_t>(LoadLE32(e)));
    out->third = static_cast<float>(static_cast<int32_t>(LoadLE32(e + 4)));
    out->second = static_cast<int32_t>(LoadLE32(e + 8));
}

// The index must lie within FaceCount. The stored values are whole numbers compared exactly, so a
// query with first = 12.5 matches no face.
bool CABCFont::FaceMatches(int32_t index, const TFaceQuery& q) const {
    const uint8_t* e = &m_Header[LoadLE32(&m_Header[28]) + static_cast<uint32_t>(index) * font_glyph_detail::kDirEntrySize];
    return static_cast<float>(static_cast<int32_t>(LoadLE32(e))) == q.first &&
           static_cast<float>(static_cast<int32_t>(LoadLE32(e + 4))) == q.third &&
           static_cast<int32_t>(LoadLE32(e + 8)) == q.second;
}

bool CABCFont::HasFace(const TFaceQuery& query) const {
    for (int32_t i = 0; i < FaceCount(); ++i)
        if (FaceMatches(i, query)) return true;
    return false;
}

ErrName CABCFont::SelectFace(const TFaceQuery& query) {
    // The current face is tried first, so repeated selection reads nothing and keeps the loaded
    // pages. Otherwise the lowest matching index wins.
    if (m_Face >= 0 && FaceMatches(m_Face, query)) return nullptr;
    for (int32_t i = 0; i < FaceCount(); ++i)
        if (FaceMatches(i, query)) return LoadFace(i) ? ERR_UNKNOWN : nullptr;
    return ERR_UNKNOWN;
}

ErrName CABCFont::LoadFace(int32_t index) {
    using namespace font_glyph_detail;
    if (!m_File || m_Header.empty() || index < 0 || index >= FaceCount()) return ERR_UNKNOWN;
    if (index == m_Face) return nullptr;
    const uint8_t* e = &m_Header[LoadLE32(&m_Header[28]) + static_cast<uint32_t>(index) * kDirEntrySize];
    // The block is read and checked in a local vector and moved into the font only at the end, so
    // a failure leaves the previous face and its pages in use.
    std::vector<uint8_t> block;
    if (ErrName err = ReadExactAt(m_File, LoadLE32(e + 12), LoadLE32(e + 16), &block)) return err;
    if (block.size() < kFaceHeadSize) return ERR_BADFILEFORMAT;
    const uint32_t ranges = LoadLE32(&block[56]);
    // FindRange walks the ranges without further bounds checks because of this test. Three ranges
    // need 60 + 3 * 16 = 108 bytes.
    if (!Fits(kFaceHeadSize, uint64_t{ranges} * kRangeSize, block.size())) return ERR_BADFILEFORMAT;
    // Pages are indexed by range number, which means something else in another face.
    m_Pages.clear();
    m_FaceBlock = std::move(block);
    m_Face = index;
    return nullptr;
}

void CABCFont::GetMetrics(float out[kGlyphFontMetrics]) const {
    for (int i = 0; i < kGlyphFontMetrics; ++i)
        out[i] = m_FaceBlock.empty() ? 0.0f : static_cast<float>(static_cast<int32_t>(LoadLE32(&m_FaceBlock[i * 4])));
}

uint32_t CABCFont::RangeCount() const { return m_FaceBlock.empty() ? 0 : LoadLE32(&m_FaceBlock[56]); }

int32_t CABCFont::FindRange(uint32_t ch) const {
    using namespace font_glyph_detail;
    int32_t found = -1;
    const uint32_t n = RangeCount();
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = &m_FaceBlock[kFaceHeadSize + i * kRangeSize];
        // Ranges must be sorted by first character: the scan stops at the first one that starts
        // beyond ch, and the one before it is the only candidate.
        if (LoadLE32(r + 8) > ch) break;
        found = static_cast<int32_t>(i);
    }
    if (found < 0) return -1;
    const uint8_t* r = &m_FaceBlock[kFaceHeadSize + static_cast<uint32_t>(found) * kRangeSize];
    // The candidate may end before ch. A range from 32 with 95 characters covers 32..126, so 127
    // gives -1. The 64-bit sum keeps a range near the top of the 32-bit space from wrapping.
    return uint64_t{ch} < uint64_t{LoadLE32(r + 8)} + LoadLE32(r + 12) ? found : -1;
}

bool CABCFont::HasChar(uint32_t ch) const { return FindRange(ch) >= 0; }

// `range` must come from FindRange. A page that fails to read or check is not stored, so the next
// request for it goes to the file again.
const std::vector<uint8_t>* CABCFont::LoadPage(int32_t range) {
    using namespace font_glyph_detail;
    if (m_Pages.empty()) m_Pages.resize(RangeCount());
    if (m_Pages[range]) return m_Pages[range].get();
    const uint8_t* r = &m_FaceBlock[kFaceHeadSize + static_cast<uint32_t>(range) * kRangeSize];
    auto page = std::make_unique<std::vector<uint8_t>>();
    if (ReadExactAt(m_File, LoadLE32(r), LoadLE32(r + 4), page.get())) return nullptr;
    const uint64_t size = page->size();
    const uint32_t count = LoadLE32(r + 12);
    // The records follow the page head directly. This check and the two after it cover the
    // records, the kerning pairs and the bits area, which FindGlyphExact and GetKerning then read
    // without testing the page size.
    if (size < kPageHeadSize || !Fits(kPageHeadSize, uint64_t{count} * kCharRecordSize, size)) return nullptr;
    const uint8_t* p = page->data();
    if (!Fits(LoadLE32(p), uint64_t{LoadLE32(p + 4)} * kKernPairSize, size)) return nullptr;
    if (!Fits(LoadLE32(p + 8), LoadLE32(p + 12), size)) return nullptr;
    m_Pages[range] = std::move(page);
    return m_Pages[range].get();
}

bool CABCFont::FindGlyphExact(uint32_t ch, TGlyphRef* out) {
    using namespace font_glyph_detail;
    const int32_t range = FindRange(ch);
    if (range < 0) return false;
    const std::vector<uint8_t>* page = LoadPage(range);
    if (!page) return false;
    const uint8_t* r = &m_FaceBlock[kFaceHeadSize + static_cast<uint32_t>(range) * kRangeSize];
    const uint32_t index = ch - LoadLE32(r + 8);
    const uint32_t count = LoadLE32(r + 12);
    const uint8_t* p = page->data();
    const uint32_t areaOffset = LoadLE32(p + 8);
    const uint32_t areaSize = LoadLE32(p + 12);
    out->page = p;
    out->pageSize = static_cast<uint32_t>(page->size());
    out->record = p + kPageHeadSize + index * kCharRecordSize;
    const uint32_t start = LoadLE32(out->record + 28);
    // No bit length is stored. The bits run to the start of the next record's bits, or to the
    // area's end for the last record: starts of 100 and 140 give 40 bytes. A next start that lies
    // before this one or outside the area is ignored in favour of the area's end.
    uint32_t end = areaSize;
    if (index + 1 < count) {
        const uint32_t next = LoadLE32(out->record + kCharRecordSize + 28);
        if (next >= start && next <= areaSize) end = next;
    }
    // A start outside the area still counts as a found glyph: its widths and box can be used, but
    // it has no bits to draw.
    if (start > areaSize) {
        out->bits = nullptr;
        out->bitLength = 0;
    } else {
        out->bits = p + areaOffset + start;
        out->bitLength = end - start;
    }
    return true;
}

bool CABCFont::FindGlyph(uint32_t ch, TGlyphRef* out) {
    // The default character also steps in when the page of `ch` cannot be read. If both fail,
    // `out` is not filled in and must not be used.
    return FindGlyphExact(ch, out) || FindGlyphExact(GetDefaultChar(), out);
}

void CABCFont::GetCharABC(uint32_t ch, float out[3]) {
    TGlyphRef g;
    if (!FindGlyph(ch, &g)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(static_cast<int32_t>(LoadLE32(g.record + i * 4)));
}

void CABCFont::GetCharBox(uint32_t ch, float out[4]) {
    TGlyphRef g;
    if (!FindGlyph(ch, &g)) {
        out[0] = out[1] = 0;
        // Right and bottom are inclusive, so 0..-1 is a box of width and height zero, while 0..0
        // would be one pixel.
        out[2] = out[3] = -1;
        return;
    }
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(static_cast<int32_t>(LoadLE32(g.record + 12 + i * 4)));
}

float CABCFont::GetKerning(uint32_t first, uint32_t second) {
    using namespace font_glyph_detail;
    TGlyphRef g;
    // Only the page of `first` is searched. When the default glyph stands in, its page is used,
    // but the search is still for the code `first`.
    if (!FindGlyph(first, &g)) return 0;
    const uint8_t* table = g.page + LoadLE32(g.page);
    uint32_t lo = 0, hi = LoadLE32(g.page + 4);
    // Binary search over the half-open span lo..hi; the pairs must be sorted by first and then by
    // second character. A pair that is not listed has kerning 0.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint8_t* pair = table + mid * kKernPairSize;
        const uint32_t a = LoadLE32(pair), b = LoadLE32(pair + 4);
        if (a == first && b == second) return static_cast<float>(static_cast<int32_t>(LoadLE32(pair + 8)));
        if (a < first || (a == first && b < second))
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

ErrName CABCFont::DrawChar(CDC* dc, int32_t x, int32_t y, uint32_t ch, uint32_t pixel) {
    TGlyphRef g;
    if (!dc || !m_Renderer || !FindGlyph(ch, &g)) return ERR_UNKNOWN;
    TRect box;
    box.left = static_cast<int32_t>(LoadLE32(g.record + 12));
    box.top = static_cast<int32_t>(LoadLE32(g.record + 16));
    box.right = static_cast<int32_t>(LoadLE32(g.record + 20));
    box.bottom = static_cast<int32_t>(LoadLE32(g.record + 24));
    return m_Renderer->Draw(dc, x, y, pixel, box, g.bits, g.bitLength);
}

bool CABCFont::Layout(const char16_t* text, int32_t count, char16_t* copyOut, int32_t* mapOut, int32_t* startsOut,
                      int32_t* endsOut, int32_t* classesOut, int32_t capacity) {
    using namespace font_glyph_detail;
    if (!text) return false;
    if (count < 0) {
        count = 0;
        while (count < capacity && text[count]) ++count;
    }
    // The count must leave room for the terminator, as the output arrays receive count + 1
    // elements. `capacity` is the size assumed for each array that is passed.
    if (count >= capacity) return false;
    if (copyOut) {
        std::copy(text, text + count, copyOut);
        copyOut[count] = 0;
    }
    for (int32_t i = 0; i <= count; ++i) {
        if (mapOut) mapOut[i] = i;
        if (classesOut) classesOut[i] = i < count ? ClassOf(text[i]) : -1;
    }
    if (startsOut) startsOut[0] = 0;
    if (endsOut) endsOut[0] = 0;
    if (count == 0) return true;
    float prev[3];
    GetCharABC(text[0], prev);
    // The first character's A width is left out, so its body begins exactly at 0.
    float pen = prev[1];
    for (int32_t i = 1; i < count; ++i) {
        float abc[3];
        GetCharABC(text[i], abc);
        // Two characters with widths 1, 5, 2 and kerning -1: the pen is at 5 after the first, e =
        // 5 + 2 - 1 = 6, the second starts at 7 and the pen ends at 12. The pen stays a float and
        // only the outputs are rounded, so rounding errors do not add up.
        const float e = pen + prev[2] + GetKerning(text[i - 1], text[i]);
        if (endsOut) endsOut[i] = RoundToInt(e);
        if (startsOut) startsOut[i] = RoundToInt(e + abc[0]);
        pen = e + abc[0] + abc[1];
        std::copy(abc, abc + 3, prev);
    }
    // The last C width is missing from the final start but counted in the final end: 12 and 14 in
    // the same example.
    if (startsOut) startsOut[count] = RoundToInt(pen);
    if (endsOut) endsOut[count] = RoundToInt(pen + prev[2]);
    return true;
}

char16_t* CABCFont::CopyText(const char16_t* text, char16_t* out, int32_t capacity) {
    if (!text || !out) return nullptr;
    int32_t n = 0;
    while (n < capacity && text[n]) ++n;
    if (n >= capacity) return nullptr;
    std::copy(text, text + n, out);
    return out;
}

ErrName CGlyphRenderer::Draw(CDC* dc, int32_t x, int32_t y, uint32_t pixel, const TRect& box, const uint8_t* bits,
                             uint32_t length) {
    using namespace font_glyph_detail;
    if (box.left < -kMaxBoxExtent || box.top < -kMaxBoxExtent || box.right > kMaxBoxExtent ||
        box.bottom > kMaxBoxExtent || box.right < box.left || box.bottom < box.top)
        return nullptr;  // an empty or absurd box draws nothing
    const TPoint16 origin = dc->GetOrigin();
    const TRect16 clip16 = dc->GetClipRect();
    // The pen and the clip rectangle are both relative to the context's origin, so it is added to
    // each. With origin 100, x = 20 and box.left = 2, the glyph's left edge is bitmap column 122.
    // The 64-bit sums cannot overflow for a pen near the int32_t limits.
    const int64_t ox = int64_t{x} + origin.x, oy = int64_t{y} + origin.y;
    int64_t l = std::max<int64_t>(box.left + ox, clip16.left + origin.x);
    int64_t t = std::max<int64_t>(box.top + oy, clip16.top + origin.y);
    int64_t r = std::min<int64_t>(box.right + ox, clip16.right + origin.x);
    int64_t b = std::min<int64_t>(box.bottom + oy, clip16.bottom + origin.y);
    if (l > r || t > b) return nullptr;

    CBitmap* target = dc->GetBitmap();
    if (!target) return ERR_UNKNOWN;
    // The clip rectangle lies within the bitmap for the engine's contexts; hold to it anyway.
    l = std::max<int64_t>(l, 0);
    t = std::max<int64_t>(t, 0);
    r = std::min<int64_t>(r, target->Width() - 1);
    b = std::min<int64_t>(b, target->Height() - 1);
    if (l > r || t > b) return nullptr;
    TColor colour;
    // The cache is keyed by colour rather than by pixel value, so the pixel is converted back
    // first.
    dc->PixelToColor(pixel, &colour);
    const int type = target->Type();
    const uint8_t* table = GetBlendCache()->Find(colour, type, target->Palette());
    // A bitmap type without tables draws nothing and reports success; for an 8-bit target a null
    // table is an error, because its palette could not supply one.
    if (!table) return type == PIXEL_INDEX8 ? ERR_UNKNOWN : nullptr;
    // From here on there is no early return, so that Unlock below is always reached.
    uint8_t* base = target->Lock();
    if (!base) return ERR_UNKNOWN;

    const int64_t boxWidth = int64_t{box.right} - box.left + 1;
    const int32_t visWidth = static_cast<int32_t>(r - l + 1);
    const int64_t leftSkip = l - (box.left + ox);
    // Without bits the reader starts at its end, and the first DrawRow stops the drawing.
    TRunReader runs{bits, bits + (bits ? length : 0)};
    // Runs cover the whole box row by row without padding, so clipped pixels have to be consumed
    // too. In a box 10 wide, first visible at row 2, column 3, that is 2 * 10 + 3 = 23 pixels.
    bool more = runs.Skip(static_cast<uint64_t>((t - (box.top + oy)) * boxWidth + leftSkip));
    const int32_t x0 = static_cast<int32_t>(l);
    for (int64_t row = t; more && row <= b; ++row) {
        uint8_t* line = target->AddressIn(base, x0, static_cast<int32_t>(row));
        switch (type) {
        case PIXEL_INDEX8: {
            // At level 7 the background has no weight, so entry 0 gives the same index as any
            // other palette entry, and full coverage needs no look at the target.
            const uint8_t full = table[7];
            more = DrawRow(&runs, visWidth, [&](int32_t px, int32_t n, int level) {
                for (int32_t i = px; i < px + n; ++i) line[i] = level == 7 ? full : table[line[i] * 8 + level];
            });
            break;
        }
        case PIXEL_555:
        case PIXEL_565: {
            const bool is565 = type == PIXEL_565;
            uint16_t t16[2];
            // Word 7 is the red part at level 7 and word 256 + 7 the green-blue part. As with the
            // 8-bit table, background value 0 serves for all of them.
            std::memcpy(t16, table + 7 * 2, 2);
            std::memcpy(t16 + 1, table + (256 + 7) * 2, 2);
            const uint16_t full = static_cast<uint16_t>(t16[0] | t16[1]);
            more = DrawRow(&runs, visWidth, [&](int32_t px, int32_t n, int level) {
                for (int32_t i = px; i < px + n; ++i) {
                    uint16_t v = full;
                    if (level != 7) {
                        const uint16_t p = LoadLE16(line + i * 2);
                        // Bit 15 of a 5-5-5 pixel is unused and must not reach the red index.
                        const uint32_t gbIndex = is565 ? (p & 0x7FFu) : (p & 0x3FFu);
                        const uint32_t rIndex = is565 ? (p >> 11) : ((p >> 10) & 0x1Fu);
                        // Red and green-blue are blended separately and joined: the 5-6-5 pixel
                        // 0xF800 has red 31 and green-blue 0, so it reads words 248 + level and
                        // 256 + level.
                        v = static_cast<uint16_t>(LoadLE16(table + (256 + gbIndex * 8 + level) * 2) |
                                                  LoadLE16(table + (rIndex * 8 + level) * 2));
                    }
                    StoreLE16(line + i * 2, v);
                }
            });
            break;
        }
        default: {  // 24 and 32 bits: blue, green, red bytes
            const int bpp = type == PIXEL_RGB24 ? 3 : 4;
            more = DrawRow(&runs, visWidth, [&](int32_t px, int32_t n, int level) {
                for (int32_t i = px; i < px + n; ++i) {
                    uint8_t* q = line + i * bpp;
                    if (level == 7) {
                        q[0] = colour.blue;
                        q[1] = colour.green;
                        q[2] = colour.red;
                    } else {
                        // The tables are ordered red, green, blue but the bytes blue, green, red,
                        // hence the third table for q[0]. The fourth byte of a 32-bit pixel is
                        // left alone.
                        q[0] = table[2 * 2048 + q[0] * 8 + level];
                        q[1] = table[1 * 2048 + q[1] * 8 + level];
                        q[2] = table[q[2] * 8 + level];
                    }
                }
            });
            break;
        }
        }
        // One skip covers the pixels clipped at the right of this row and at the left of the next:
        // a box 10 wide with 6 visible skips 4. After the last row nothing more is read.
        if (more && row < b) more = runs.Skip(static_cast<uint64_t>(boxWidth - visWidth));
    }
    target->Unlock();
    return nullptr;
}

CGlyphRenderer* GetGlyphRenderer() { return &font_glyph_detail::g_Renderer; }

CABCFont* LoadABCFont(const char* path) {
    if (!path) return nullptr;
    // The font keeps its file open for the glyph pages it reads later: other loads of the same
    // font (the cache's, a window's own) must be able to open it beside this one.
    std::unique_ptr<CFile> file = FileOpen(path, FILE_READ | FILE_SHARE_READ);
    if (!file) return nullptr;
    auto font = std::make_unique<CABCFont>();
    if (font->Load(std::move(file))) return nullptr;
    // DrawChar returns ERR_UNKNOWN until a renderer is set. The caller takes ownership of the
    // returned font, while the renderer is a shared static object.
    font->SetRenderer(GetGlyphRenderer());
    return font.release();
}

int32_t LayoutUtf8(CGlyphFont* font, const char* utf8Text, int32_t length, std::vector<char16_t>* chars,
                   std::vector<int32_t>* starts) {
    if (!font) return -1;
    char16_t text[kGlyphTextCapacity];
    const int32_t n = font_glyph_detail::DecodeText(utf8Text, length, text);
    if (n < 0) return -1;
    // One more than the characters: the extra slots hold the terminator and the end position of
    // the text.
    chars->assign(static_cast<size_t>(n) + 1, 0);
    starts->assign(static_cast<size_t>(n) + 1, 0);
    if (!font->Layout(text, n, chars->data(), nullptr, starts->data(), nullptr, nullptr, kGlyphTextCapacity)) return -1;
    return n;
}

int32_t GetTextWidth(CGlyphFont* font, const char* utf8Text, int32_t length) {
    std::vector<char16_t> chars;
    std::vector<int32_t> starts;
    const int32_t n = LayoutUtf8(font, utf8Text, length, &chars, &starts);
    // The final start serves as the width, so the first A and the last C width are not part of it.
    // Text that cannot be laid out measures 0.
    return n < 0 ? 0 : starts[n];
}

void DrawFontText(CDC* dc, CGlyphFont* font, int32_t x, int32_t y, const char* utf8Text, int32_t length,
                  uint32_t pixel) {
    if (!dc) return;
    std::vector<char16_t> chars;
    std::vector<int32_t> starts;
    const int32_t n = LayoutUtf8(font, utf8Text, length, &chars, &starts);
    // DrawChar's result is ignored, so one character that cannot be drawn does not stop the rest.
    // When the layout fails, n is -1 and nothing is drawn.
    for (int32_t i = 0; i < n && chars[i]; ++i) font->DrawChar(dc, GlyphPen(x, starts[i]), y, chars[i], pixel);
}

void InstallFontLoaders() {
    // Starts from the loaders already installed, so that the entries not replaced here are kept.
    TGraphicsLoaders loaders = GetGraphicsLoaders();
    loaders.loadABCFFont = [](const char* path) -> CObject* { return LoadABCFont(path); };
    loaders.createFont = [](bool sfnt) -> CFontResource* {
        if (sfnt) return new CSFont;
        return new CBMPFont;
    };
    SetGraphicsLoaders(loaders);
}
