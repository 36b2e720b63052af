/*
 * Turns bitmaps into run-length images, draws those onto 5-5-5 bitmaps, and loads and saves them.
 * The data block starts with a table of row offsets; each row is a chain of runs made of a skip
 * byte, a count byte and count pixels, and the runs add up to the image width. Both public draw
 * calls go through DrawClipped, which cuts the rectangle, picks a drawer by source and target type
 * and lets it walk the rows. The walkers do not check the data size, so LoadRLE passes a block
 * through CheckRLEData before handing the image out. InitRLEDrawers has to fill the shared drawer
 * table before a draw that relies on it.
 */
#include "rle/rle_image.h"

#include "engine/core/le.h"
#include "engine/core/memory.h"
#include "engine/core/scope_trace.h"
#include "engine/files/file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/palette.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Tag 4, width 4, height 4, type 2, data size 4, colour count 4, wide flag 4 and key colour 4
// bytes: 30 in all, packed without padding, which is why the fields are read and written one by
// one.
constexpr uint32_t kHeaderSize = 30;
// Compared with the size that still includes the 32-bit table, so after the table has shrunk every
// offset fits in 16 bits.
constexpr uint32_t kSmallData = 65536;

// 0 stands for an unknown type, and LoadRLE rejects the file on it.
int DepthOfType(int type) {
    switch (type) {
    case RLE_INDEX8: return 8;
    case RLE_555: return 16;
    case RLE_SHADOW: return 1;
    default: return 0;
    }
}

// Indexed by image type * 8 + target type. An empty entry means that the pair is not drawn.
TRLEDrawer s_Drawers[64];

}  // namespace

CRLEImage::~CRLEImage() {
    FreeData();
    delete m_Palette;
}

// Data found through a resolver belongs to someone else, so only a block this image allocated goes
// back to the memory manager.
void CRLEImage::FreeData() {
    if (m_OwnsData) GetMemoryManager()->Free(m_Data);
    m_Data = nullptr;
    m_OwnsData = false;
    m_DataSize = 0;
}

// Offsets count from the start of the block, table included. The caller makes sure that there is
// data and that row lies in 0..height - 1.
const uint8_t* CRLEImage::RowData(int32_t row) const {
    const uint32_t off = m_WideOffsets ? LoadLE32(m_Data + 4 * row) : LoadLE16(m_Data + 2 * row);
    return m_Data + off;
}

// The new data is built completely before the image is touched, so any error return leaves the old
// contents in place.
ErrName CRLEImage::Create(CBitmap* bitmap, uint32_t key, const TRect16* rect, bool shadow) {
    CScopeEntry scope(" RLE Create");
    if (!bitmap || !bitmap->PixelsHandle()) return ERR_BADPARAMS;
    const TRect16 r = rect ? *rect : bitmap->GetBounds();
    // The rectangle's right and bottom are inclusive. right = left - 1 is accepted and gives a
    // width of 0; anything smaller is refused.
    if (r.left < 0 || r.top < 0 || r.right >= bitmap->Width() || r.bottom >= bitmap->Height() || r.right < r.left - 1 ||
        r.bottom < r.top - 1)
        return ERR_BADPARAMS;
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    const int16_t type = shadow ? int16_t{RLE_SHADOW} : bitmap->Type();
    // A shadow stores no pixels: its runs are just the skip and count bytes.
    const int bytes = shadow ? 0 : bitmap->BytesPerPixel();
    // A key of kNoPixel means no key at all (the low bytes of -1 are a real colour).
    const bool keyed = key != kNoPixel;
    // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. Two bytes
    // give a mask of 0xFFFF.
    const uint32_t keyMask = bitmap->BytesPerPixel() == 4 ? 0xFFFFFFFFu : (1u << (8 * bitmap->BytesPerPixel())) - 1;

    std::vector<uint8_t> data(static_cast<size_t>(h) * 4);
    data.reserve(data.size() + static_cast<size_t>(h) * (w * (bytes + 2) + 5));
    uint8_t* base = bitmap->Lock();
    if (!base) return ERR_LOCKFAIL;
    for (int32_t y = 0; y < h; ++y) {
        // The row's runs are appended next, so the current size is where they start.
        StoreLE32(&data[4 * y], static_cast<uint32_t>(data.size()));
        const uint8_t* row = bitmap->GetPixelAddress(r.left, r.top + y);
        auto isKey = [&](int32_t x) {
            if (!keyed) return false;
            uint32_t v = 0;
            for (int i = 0; i < bitmap->BytesPerPixel(); ++i) v |= uint32_t{row[x * bitmap->BytesPerPixel() + i]} << (8 * i);
            return v == (key & keyMask);
        };
        int32_t x = 0;
        while (x < w) {
            // One run per turn, each part capped at 255 to fit its byte. 300 key pixels followed
            // by 10 opaque ones become (255, 0) and (45, 10): the first run stops at the cap with
            // no pixels and the second carries on.
            uint32_t skip = 0, count = 0;
            while (x < w && skip < 255 && isKey(x)) ++skip, ++x;
            // Kept as an index, since the inserts below may move the vector's storage. The count
            // is written once the pixels have been copied.
            const size_t countAt = data.size() + 1;
            data.push_back(static_cast<uint8_t>(skip));
            data.push_back(0);
            while (x < w && count < 255 && !isKey(x)) {
                const uint8_t* p = row + x * bitmap->BytesPerPixel();
                data.insert(data.end(), p, p + bytes);
                ++count;
                ++x;
            }
            data[countAt] = static_cast<uint8_t>(count);
        }
    }
    bitmap->Unlock();

    bool wide = true;
    if (data.size() <= kSmallData) {
        // Small images keep 16-bit offsets: each loses the 2 * height bytes the table shrinks by.
        std::vector<uint8_t> small(data.size() - 2 * static_cast<size_t>(h));
        // With 10 rows the table goes from 40 to 20 bytes, so the first row's offset changes from
        // 40 to 20.
        for (int32_t y = 0; y < h; ++y) StoreLE16(&small[2 * y], static_cast<uint16_t>(LoadLE32(&data[4 * y]) - 2 * h));
        std::copy(data.begin() + 4 * h, data.end(), small.begin() + 2 * h);
        data.swap(small);
        wide = false;
    }
    // At least one byte is requested, so an image without rows still gets a block and a null
    // pointer keeps meaning failure.
    uint8_t* block = static_cast<uint8_t*>(GetMemoryManager()->Alloc(std::max<size_t>(data.size(), 1)));
    if (!block) return ERR_ALLOCFAIL;
    std::memcpy(block, data.data(), data.size());

    // Nothing below returns an error, so the old data and palette can go now.
    FreeData();
    delete m_Palette;
    m_Palette = nullptr;
    if (!shadow && bitmap->Palette()) {
        // The image keeps its own copy of the colours.
        CPalette* src = bitmap->Palette();
        auto pal = std::make_unique<CPalette>();
        // If the size cannot be set, the image ends up without a palette and Create still
        // succeeds.
        if (pal->SetSize(src->Count()) == nullptr) {
            for (uint32_t i = 0; i < src->Count(); ++i) {
                TColor c;
                if (src->GetEntry(i, &c) == nullptr) pal->SetEntry(i, &c);
            }
            m_Palette = pal.release();
        }
    }
    m_Data = block;
    m_OwnsData = true;
    m_DataSize = static_cast<uint32_t>(data.size());
    m_Width = w;
    m_Height = h;
    m_Type = type;
    m_BitsPerPixel = static_cast<int16_t>(shadow ? 1 : bitmap->BitsPerPixel());
    m_KeyColor = key;
    m_WideOffsets = wide ? 1 : 0;
    return nullptr;
}

// Anything outside the image, or an image without data, counts as transparent.
int CRLEImage::IsTransparent(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height || !m_Data) return 1;
    const uint8_t* p = RowData(y);
    int32_t col = 0;
    // Ends because the runs cover the whole width and x is below it. With a first run of (2, 3), x
    // = 1 falls in the skip and x = 4 in the pixels.
    for (;;) {
        const int32_t skip = p[0], count = p[1];
        if (x < col + skip) return 1;
        col += skip;
        if (x < col + count) return 0;
        col += count;
        p += 2 + count * PixelBytes();
    }
}

namespace {

// Walks the visible part of each row: calls run(target, source pixels, n) for every opaque
// stretch inside [column, column + columns), target pointing at its first pixel.
template <class Run>
void WalkRows(const CRLEImage* img, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row, int32_t columns,
              int32_t rows, Run run) {
    const int pb = img->PixelBytes();
    const int tb = target->BytesPerPixel();
    const int32_t end = column + columns;
    // The target must be locked and the rectangle already cut to image and target. dst stands for
    // image column `column`, so target offsets below are taken relative to it.
    uint8_t* dst = target->GetPixelAddress(x, y);
    for (int32_t r = 0; r < rows; ++r, dst += target->Pitch()) {
        // Runs can't be entered in the middle of a row, so the columns left of the visible part
        // are stepped over from the row's start.
        const uint8_t* p = img->RowData(row + r);
        int32_t col = 0;
        while (col < end) {
            col += p[0];
            const int32_t count = p[1];
            const uint8_t* pixels = p + 2;
            p = pixels + count * pb;
            // For column = 10, columns = 20 and a run of 10 pixels at col 5, from is 10 and to is
            // 15: five pixels go to the start of dst, taken from the sixth pixel of the run.
            const int32_t from = std::max(col, column), to = std::min(col + count, end);
            if (from < to) run(dst + (from - column) * tb, pixels + (from - col) * pb, to - from);
            col += count;
        }
    }
}

void Draw8To555(const CRLEImage* img, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row,
                int32_t columns, int32_t rows, const void* extra) {
    uint16_t lut[256] = {};
    // A caller's table replaces the palette and must hold 256 16-bit entries, as all 512 bytes are
    // copied.
    if (extra) {
        std::memcpy(lut, extra, sizeof lut);
    } else {
        // The palette's own 5-5-5 table; not built here, so without it nothing is drawn. Indices
        // past the palette read black rather than outside the table.
        CPalette* pal = img->Palette();
        if (!pal || !pal->Table555Handle()) return;
        CBlockLock t(pal->Table555Handle());
        if (!t.Get()) return;
        std::memcpy(lut, t.Get(), std::min<uint32_t>(pal->Count(), 256) * 2);
    }
    WalkRows(img, target, x, y, column, row, columns, rows, [&lut](uint8_t* d, const uint8_t* s, int32_t n) {
        for (int32_t i = 0; i < n; ++i) StoreLE16(d + 2 * i, lut[s[i]]);
    });
}

void Draw555To555(const CRLEImage* img, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row,
                  int32_t columns, int32_t rows, const void*) {
    WalkRows(img, target, x, y, column, row, columns, rows,
             [](uint8_t* d, const uint8_t* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n) * 2); });
}

void DrawShadowTo555(const CRLEImage* img, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row,
                     int32_t columns, int32_t rows, const void*) {
    WalkRows(img, target, x, y, column, row, columns, rows, [](uint8_t* d, const uint8_t*, int32_t n) {
        int32_t i = 0;
        // Two pixels per 32-bit word: each channel halved, the bits crossing into the neighbour
        // channel masked off.
        for (; i + 1 < n; i += 2) {
            uint32_t v;
            // Copied through memcpy because a run can start at an address that is not a multiple
            // of 4.
            std::memcpy(&v, d + 2 * i, 4);
            // White, 0x7FFF, becomes 0x3FFF after the shift and 0x3DEF after the mask, which takes
            // each channel from 31 to 15.
            v = (v >> 1) & 0x3DEF3DEFu;
            std::memcpy(d + 2 * i, &v, 4);
        }
        // An odd last pixel is done alone, since a full word would darken the pixel after the run.
        if (i < n) StoreLE16(d + 2 * i, static_cast<uint16_t>((LoadLE16(d + 2 * i) >> 1) & 0x3DEF));
    });
}

// The table has 32 rows, one per source level, of 32 target levels, 1024 bytes in all. Source 31
// over target 0 reads entry 31 * 32 + 0 = 992. The three channels share the table.
uint16_t Blend(const uint8_t* table, uint16_t s, uint16_t t) {
    const uint16_t b = table[(s & 31) * 32 + (t & 31)];
    const uint16_t g = table[((s >> 5) & 31) * 32 + ((t >> 5) & 31)];
    const uint16_t r = table[((s >> 10) & 31) * 32 + ((t >> 10) & 31)];
    return static_cast<uint16_t>(((r & 31) << 10) | ((g & 31) << 5) | (b & 31));
}

}  // namespace

// InitRLEDrawers does not enter the two blend drawers, so a caller passes them in a table of its
// own or adds them through GetRLEDrawerTable. extra has to point to a TRLEBlendExtra; the void
// pointer can't be checked.
void DrawRLEBlend16(const CRLEImage* img, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row,
                    int32_t columns, int32_t rows, const void* extra) {
    if (!extra || img->PixelBytes() != 2) return;
    const uint8_t* table = static_cast<const TRLEBlendExtra*>(extra)->blend;
    if (!table) return;
    WalkRows(img, target, x, y, column, row, columns, rows, [table](uint8_t* d, const uint8_t* s, int32_t n) {
        for (int32_t i = 0; i < n; ++i) StoreLE16(d + 2 * i, Blend(table, LoadLE16(s + 2 * i), LoadLE16(d + 2 * i)));
    });
}

void DrawRLEBlend8(const CRLEImage* img, CBitmap* target, int32_t x, int32_t y, int32_t column, int32_t row,
                   int32_t columns, int32_t rows, const void* extra) {
    if (!extra || img->PixelBytes() != 1) return;
    const TRLEBlendExtra* e = static_cast<const TRLEBlendExtra*>(extra);
    if (!e->blend || !e->pixels) return;
    WalkRows(img, target, x, y, column, row, columns, rows, [e](uint8_t* d, const uint8_t* s, int32_t n) {
        // The source byte is an index into pixels, which supplies the 5-5-5 colour to blend, so
        // pixels needs an entry for each index the image uses.
        for (int32_t i = 0; i < n; ++i) StoreLE16(d + 2 * i, Blend(e->blend, e->pixels[s[i]], LoadLE16(d + 2 * i)));
    });
}

void InitRLEDrawers() {
    s_Drawers[RLE_INDEX8 * 8 + PIXEL_555] = Draw8To555;
    s_Drawers[RLE_555 * 8 + PIXEL_555] = Draw555To555;
    s_Drawers[RLE_SHADOW * 8 + PIXEL_555] = DrawShadowTo555;
}

// This is the shared table itself, not a copy: a changed entry affects every draw that passes no
// drawers.
TRLEDrawer* GetRLEDrawerTable() { return s_Drawers; }

namespace {

// Cuts [pos, pos + size) of the image to [clipLo, clipHi] of the target; false when nothing is left.
bool Cut(int32_t* pos, int32_t* size, int32_t* source, int32_t imageSize, int32_t clipLo, int32_t clipHi) {
    // Worked out in 64 bits so that extreme positions and sizes do not overflow. Position -5, size
    // 20, source 0, image size 16 and clip 0..9 first give size 16, then position 0, source 5 and
    // size 11, and finally size 10.
    int64_t p = *pos, n = *size, s = *source;
    // A negative source start means empty space before the image: the position moves right and the
    // size shrinks by that amount.
    if (s < 0) {
        p -= s;
        n += s;
        s = 0;
    }
    n = std::min<int64_t>(n, imageSize - s);
    if (p < clipLo) {
        s += clipLo - p;
        n -= clipLo - p;
        p = clipLo;
    }
    // clipHi is itself still inside, hence the + 1.
    n = std::min<int64_t>(n, int64_t{clipHi} - p + 1);
    if (n <= 0) return false;
    *pos = static_cast<int32_t>(p);
    *size = static_cast<int32_t>(n);
    *source = static_cast<int32_t>(s);
    return true;
}

// The cut looks at the image and at clip, not at the target's own size, so clip has to lie within
// the target.
void DrawClipped(const CRLEImage* img, CBitmap* target, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                 int32_t sy, const TRect16& clip, const void* extra, const TRLEDrawer* drawers) {
    if (!img->Data() || !target) return;
    if (!Cut(&x, &w, &sx, img->Width(), clip.left, clip.right)) return;
    if (!Cut(&y, &h, &sy, img->Height(), clip.top, clip.bottom)) return;
    const int index = img->Type() * 8 + target->Type();
    if (!drawers) drawers = s_Drawers;
    if (index < 0 || index >= 64 || !drawers[index]) return;
    // Locked only once a drawer is known, so each successful lock meets its Unlock.
    if (!target->Lock()) return;
    drawers[index](img, target, x, y, sx, sy, w, h, extra);
    target->Unlock();
}

}  // namespace

void CRLEImage::Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
                     const void* extra, const TRLEDrawer* drawers) const {
    if (!dc || !dc->GetBitmap()) return;
    const TPoint16 origin = dc->GetOrigin();
    const TRect16 c = dc->GetClipRect();
    // The clip rectangle is relative to the DC's origin; adding the origin brings it into bitmap
    // coordinates, as is done for x and y in the call below.
    const TRect16 clip{static_cast<int16_t>(c.left + origin.x), static_cast<int16_t>(c.top + origin.y),
                       static_cast<int16_t>(c.right + origin.x), static_cast<int16_t>(c.bottom + origin.y)};
    // The origin moves the target position after a negative source position has been taken in.
    if (sourceX < 0) {
        // With sourceX = -4, x = 10 and width = 20 the draw continues with sourceX = 0, x = 14 and
        // width = 16.
        x -= sourceX;
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        y -= sourceY;
        height += sourceY;
        sourceY = 0;
    }
    DrawClipped(this, dc->GetBitmap(), x + origin.x, y + origin.y, width, height, sourceX, sourceY, clip, extra,
                drawers);
}

void CRLEImage::DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                             int32_t sourceY, const void* extra, const TRLEDrawer* drawers) const {
    if (!bitmap) return;
    DrawClipped(this, bitmap, x, y, width, height, sourceX, sourceY, bitmap->GetBounds(), extra, drawers);
}

// Walks every row the way the drawers do and accepts the block only if no run leaves it.
// pixelBytes has to match the image type, or the walk goes out of step.
bool CheckRLEData(const uint8_t* data, uint32_t dataSize, uint32_t width, uint32_t height, bool wideOffsets,
                  int pixelBytes) {
    if (width > kRLEMaxSide || height > kRLEMaxSide) return false;
    const uint64_t table = uint64_t{height} * (wideOffsets ? 4 : 2);
    if (table > dataSize) return false;
    for (uint32_t r = 0; r < height; ++r) {
        uint64_t at = wideOffsets ? LoadLE32(data + 4 * r) : LoadLE16(data + 2 * r);
        // A row may not start inside the offset table.
        if (at < table) return false;
        uint64_t col = 0;
        // A run of (0, 0) adds no columns but still moves forward two bytes, so the loop ends at
        // the end of the data at the latest.
        while (col < width) {
            if (at + 2 > dataSize) return false;
            const uint32_t skip = data[at], count = data[at + 1];
            at += 2 + uint64_t{count} * pixelBytes;
            if (at > dataSize) return false;
            col += skip + count;
        }
        // The runs must meet the width exactly: for a width of 10, a single run of (8, 4) reaches
        // 12 and is refused.
        if (col != width) return false;
    }
    return true;
}

// The caller owns the returned image. With loadData the runs follow in the file; otherwise the
// file holds a token that resolve turns into a pointer, and that memory must outlive the image. On
// failure the result is null and outErr, if given, gets the reason.
CRLEImage* LoadRLE(CFile* file, const char** outErr, bool loadData, const uint8_t* (*resolve)(uint32_t, uint32_t)) {
    CScopeEntry scope(" Load RLE");
    auto fail = [outErr](ErrName err) -> CRLEImage* {
        if (outErr) *outErr = err;
        return nullptr;
    };
    if (outErr) *outErr = nullptr;
    if (!file) return fail(ERR_BADPARAMS);
    uint8_t h[kHeaderSize];
    if (ErrName err = file->Read(h, kHeaderSize)) return fail(err);
    if (std::memcmp(h, "RLE2", 4) != 0) return fail(ERR_INVALIDFORMAT);
    auto img = std::make_unique<CRLEImage>();
    const uint32_t width = LoadLE32(h + 4), height = LoadLE32(h + 8);
    const int16_t type = static_cast<int16_t>(LoadLE16(h + 12));
    const uint32_t dataSize = LoadLE32(h + 14), colours = LoadLE32(h + 18);
    const bool wide = LoadLE32(h + 22) != 0;
    const int depth = DepthOfType(type);
    // Checked before anything is allocated from these sizes.
    if (!depth || width > kRLEMaxSide || height > kRLEMaxSide || colours > kPaletteMaxCount)
        return fail(ERR_INVALIDFORMAT);
    img->m_Width = static_cast<int32_t>(width);
    img->m_Height = static_cast<int32_t>(height);
    img->m_Type = type;
    img->m_BitsPerPixel = static_cast<int16_t>(depth);
    img->m_DataSize = dataSize;
    img->m_WideOffsets = wide ? 1 : 0;
    img->m_KeyColor = LoadLE32(h + 26);
    if (colours) {
        auto pal = std::make_unique<CPalette>();
        if (ErrName err = pal->SetSize(colours)) return fail(err);
        std::vector<uint8_t> entries(4 * colours);
        if (ErrName err = file->Read(entries.data(), 4 * colours)) return fail(err);
        for (uint32_t i = 0; i < colours; ++i) {
            const TColor c{entries[4 * i], entries[4 * i + 1], entries[4 * i + 2], entries[4 * i + 3]};
            pal->SetEntry(i, &c);
        }
        img->m_Palette = pal.release();
    }
    if (loadData) {
        // Never allocate more than the file can hold.
        if (dataSize > file->GetSize() - std::min(file->GetSize(), file->GetPos())) return fail(ERR_INVALIDFORMAT);
        img->m_Data = static_cast<uint8_t*>(GetMemoryManager()->Alloc(std::max<uint32_t>(dataSize, 1)));
        if (!img->m_Data) return fail(ERR_ALLOCFAIL);
        // Set before the read, so that a failed read still frees the block when img is destroyed.
        img->m_OwnsData = true;
        if (ErrName err = file->Read(img->m_Data, dataSize)) return fail(err);
    } else if (resolve) {
        uint8_t ref[8];
        if (ErrName err = file->Read(ref, 8)) return fail(err);
        if (std::memcmp(ref, "pamm", 4) != 0) return fail(ERR_WHATAMESS);
        const uint8_t* data = resolve(LoadLE32(ref + 4), dataSize);
        if (!data) return fail(ERR_WHATAMESS);
        // Mapped data is seldom in the cache, and the run walk below reads each run's length
        // before it knows where the next one is: ask for every line at once instead of waiting
        // for them one by one.
        for (uint32_t at = 0; at < dataSize; at += 64) __builtin_prefetch(data + at);
        img->m_Data = const_cast<uint8_t*>(data);
        // Keeps FreeData away from memory that belongs to the resolver's side.
        img->m_OwnsData = false;
    } else {
        return fail(ERR_WHATAMESS);
    }
    // Applies to read and resolved data alike, and has to come before release, since drawing
    // relies on it.
    if (!CheckRLEData(img->m_Data, dataSize, width, height, wide, img->PixelBytes())) return fail(ERR_INVALIDFORMAT);
    return img.release();
}

// Writes the layout LoadRLE reads: header, palette entries, then either the runs or a tagged
// token. The header goes out first, so a later error leaves a partly written file.
ErrName SaveRLE(CFile* file, const CRLEImage* image, bool writeData, uint32_t (*registerData)(const uint8_t*, uint32_t)) {
    CScopeEntry scope(" Save RLE");
    if (!file || !image) return ERR_BADPARAMS;
    CPalette* pal = image->Palette();
    const uint32_t colours = pal ? pal->Count() : 0;
    uint8_t h[kHeaderSize];
    std::memcpy(h, "RLE2", 4);
    StoreLE32(h + 4, static_cast<uint32_t>(image->Width()));
    StoreLE32(h + 8, static_cast<uint32_t>(image->Height()));
    StoreLE16(h + 12, static_cast<uint16_t>(image->Type()));
    StoreLE32(h + 14, image->DataSize());
    StoreLE32(h + 18, colours);
    StoreLE32(h + 22, image->WideOffsets() ? 1 : 0);
    StoreLE32(h + 26, image->KeyColor());
    if (ErrName err = file->Write(h, kHeaderSize)) return err;
    if (ErrName err = pal ? pal->WriteEntriesBGRA(file) : nullptr) return err;
    if (!image->Data()) return ERR_LOCKFAIL;
    if (writeData) return file->Write(image->Data(), image->DataSize());
    if (!registerData) return ERR_WHATAMESS;
    // The token is what resolve receives on loading; 0xFFFFFFFF is reserved for a failed
    // registration.
    const uint32_t token = registerData(image->Data(), image->DataSize());
    if (token == 0xFFFFFFFF) return ERR_WHATAMESS;
    uint8_t ref[8];
    std::memcpy(ref, "pamm", 4);
    StoreLE32(ref + 4, token);
    return file->Write(ref, 8);
}
