/*
 * Implements the two kinds of game image: bitmap images, which wrap an engine image cut into a
 * grid, and run-length images, which keep one cropped record per grid cell. A run-length image is
 * filled by cutting a picture or by reading a file; both give the frames, the bounds and, where
 * there is one, the palette. Drawing picks the current frame by column and row, and the mode
 * decides whether its pixels go out directly, through a colour table or through a blend table.
 * Save and Load mirror each other field by field, so their order must change together.
 */
#include "view/zrImage/zr_image.h"

#include "engine/core/le.h"
#include "engine/core/scope_trace.h"
#include "engine/files/file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/colour_quant.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/palette.h"
#include "rle/rle_image.h"
#include "view/palette_shader.h"
#include "view/zrImage/image_container.h"
#include "view/zrImage/image_draw.h"

#include <algorithm>
#include <cstring>

ZR_IMPLEMENT_CLASS(CZRImage, CImage, "CZRImage")
ZR_IMPLEMENT_CLASS(CZRBmpImage, CZRImage, "CZRBmpImage")
ZR_IMPLEMENT_CLASS(CZRRLEImage, CZRImage, "CZRRLEImage")

namespace {

// Edges are inclusive, so emptiness is written as right < left; a rectangle with left equal to
// right is one pixel wide.
constexpr TRect kEmptyRect{0, 0, -1, -1};
// Drawn frames are never larger than this; the record's own size cuts them first.
constexpr int32_t kMaxDrawSize = 32000;

bool IsEmpty(const TRect& r) { return r.right < r.left || r.bottom < r.top; }

// Grows bounds to take in r. Empty rectangles are skipped, since taking the minimum with their
// zero edges would drag the bounds to the origin: {5, 5, 9, 9} would become {0, 0, 9, 9}.
void Widen(TRect* bounds, const TRect& r) {
    if (IsEmpty(r)) return;
    if (IsEmpty(*bounds)) {
        *bounds = r;
        return;
    }
    bounds->left = std::min(bounds->left, r.left);
    bounds->top = std::min(bounds->top, r.top);
    bounds->right = std::max(bounds->right, r.right);
    bounds->bottom = std::max(bounds->bottom, r.bottom);
}

// Reads `count` u32 words.
ErrName ReadWords(CFile* file, uint32_t* out, int count) {
    // The buffer holds eight words, so count must not pass 8; the longest call here uses 5.
    uint8_t bytes[32];
    if (ErrName err = file->Read(bytes, 4 * count)) return err;
    for (int i = 0; i < count; ++i) out[i] = LoadLE32(bytes + 4 * i);
    return nullptr;
}

ErrName WriteWords(CFile* file, const uint32_t* words, int count) {
    // The same limit of eight words holds here.
    uint8_t bytes[32];
    for (int i = 0; i < count; ++i) StoreLE32(bytes + 4 * i, words[i]);
    return file->Write(bytes, 4 * count);
}

// A copy of the palette's entries, or null when it cannot be made.
std::unique_ptr<CPalette> CopyPalette(CPalette* source) {
    auto copy = std::make_unique<CPalette>();
    if (copy->SetSize(source->Count())) return nullptr;
    for (uint32_t i = 0; i < source->Count(); ++i) {
        TColor c;
        if (!source->GetEntry(i, &c)) copy->SetEntry(i, &c);
    }
    return copy;
}

// Joins a pixel's bytes, lowest first, so pixels of different sizes compare as plain numbers:
// 0x34, 0x12 gives 0x1234. At most four bytes fit.
uint32_t PixelBytesAt(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

}  // namespace

// ---- bitmap images ----

ErrName CZRBmpImage::Create(const char* name, int32_t columns, int32_t rows, int32_t mode) {
    CScopeEntry scope(" Load BMP");
    if (ErrName err = m_Image.LoadBitmap(name, columns, rows)) return err;
    CBitmap* bitmap = m_Image.Bitmap();
    if (bitmap->Type() != PIXEL_555) return ERR_BADPARAMS;
    m_Mode = mode;
    // The top-left pixel of the whole bitmap becomes the transparent key for its frames.
    m_Image.SetProperty(IMAGE_PROP_KEY, bitmap->GetPixel(0, 0));
    return m_Image.SetFrame(0, 0);
}

// The rectangle covers the whole cell, not just its visible part; a cell 40 wide answers right =
// 39.
TRect* CZRBmpImage::GetFrameRect(TRect* out) {
    *out = TRect{0, 0, m_Image.GetWidth() - 1, m_Image.GetHeight() - 1};
    return out;
}

// The shader is ignored: bitmap images have no palette or cloud blending.
void CZRBmpImage::DrawToDC(CDC* dc, int32_t x, int32_t y, const CZRPaletteShader*) {
    m_Image.Draw(dc, x, y, m_Image.GetWidth(), m_Image.GetHeight(), 0, 0);
}

// Without a key the answer is false even for points outside the cell; with a key, points outside
// count as transparent.
bool CZRBmpImage::IsTransparentAt(int32_t x, int32_t y) {
    if (!m_Image.HasKey() || !Bitmap()) return false;
    const int32_t w = m_Image.GetWidth(), h = m_Image.GetHeight();
    if (x < 0 || y < 0 || x >= w || y >= h) return true;
    const uint32_t key = static_cast<uint32_t>(m_Image.GetProperty(IMAGE_PROP_KEY));
    // Cell coordinates are moved to the current frame's place in the bitmap: x = 5 in column 2 of
    // 40-pixel cells reads bitmap column 85.
    return Bitmap()->GetPixel(x + m_Image.GetColumn() * w, y + m_Image.GetRow() * h) == key;
}

// Writes the tag, the bitmap, then key, columns, rows and the ownership flag. There is no
// container form for bitmap images.
ErrName CZRBmpImage::Save(CFile* file, bool useContainer) {
    CScopeEntry scope(" Save BMPIMG");
    if (useContainer) return ERR_INVALIDFORMAT;
    if (!file || !Bitmap()) return ERR_BADPARAMS;
    if (ErrName err = file->Write("IMGBMP", 6)) return err;
    if (ErrName err = WriteBitmap(file, Bitmap(), 0)) return err;
    const uint32_t words[4] = {static_cast<uint32_t>(m_Image.GetProperty(IMAGE_PROP_KEY)),
                               static_cast<uint32_t>(m_Image.GetColumns()), static_cast<uint32_t>(m_Image.GetRows()),
                               1};
    return WriteWords(file, words, 4);
}

// Starts behind the tag, which the caller has already read. The bitmap and grid are checked before
// m_Image is touched, so a bad file leaves the image as it was.
ErrName CZRBmpImage::Load(CFile* file, bool) {
    CScopeEntry scope(" Load BMP");
    if (!file) return ERR_BADPARAMS;
    const char* err = nullptr;
    std::unique_ptr<CBitmap> bitmap(ReadBitmap(file, &err, false));
    if (!bitmap) return err ? err : ERR_INVALIDFORMAT;
    uint32_t words[4];
    if (ErrName e = ReadWords(file, words, 4)) return e;
    // The grid stays unsigned for the check: a stored -1 reads as 4294967295 and fails against the
    // bitmap's size.
    const uint32_t columns = words[1], rows = words[2];
    // Every frame at least one pixel: the grid is no finer than the bitmap.
    if (columns < 1 || rows < 1 || columns > static_cast<uint32_t>(bitmap->Width()) ||
        rows > static_cast<uint32_t>(bitmap->Height()))
        return ERR_INVALIDFORMAT;
    // The bitmap was read here, so the image owns it whatever the file's flag says.
    m_Image.SetBitmap(bitmap.release(), static_cast<int32_t>(columns), static_cast<int32_t>(rows), true);
    m_Image.SetProperty(IMAGE_PROP_KEY, words[0]);
    return m_Image.SetFrame(0, 0);
}

// ---- run-length images ----

CZRRLEImage::CZRRLEImage() = default;
CZRRLEImage::~CZRRLEImage() = default;

// Drops frames, palette, container and grid but keeps the mode and the chosen column and row. The
// frames go before the container because records read in container form can refer to pixels in its
// mapping.
void CZRRLEImage::Clear() {
    m_Frames.clear();
    m_Palette.reset();
    m_Container.reset();
    m_Columns = m_Rows = 0;
    m_Bounds = kEmptyRect;
}

ErrName CZRRLEImage::SetFrame(int32_t column, int32_t row) {
    SetColumn(column);
    return SetRow(row);
}

// The column and row are checked against the grid here, at use, so an out-of-range choice or an
// empty image answers null. Frames lie row by row: column 2, row 1 of a five-column grid is entry
// 7.
const TZRFrame* CZRRLEImage::GetFrameRLE() const {
    if (m_Column < 0 || m_Row < 0 || m_Column >= m_Columns || m_Row >= m_Rows) return nullptr;
    return &m_Frames[static_cast<size_t>(m_Column) + static_cast<size_t>(m_Row) * m_Columns];
}

TRect* CZRRLEImage::GetFrameRect(TRect* out) {
    const TZRFrame* f = GetFrameRLE();
    *out = f ? f->rect : kEmptyRect;
    return out;
}

// The point is given relative to the cell and moved into the cropped record: with rect.left = 12,
// x = 15 is the record's column 3. A missing frame or record counts as transparent.
bool CZRRLEImage::IsTransparentAt(int32_t x, int32_t y) {
    const TZRFrame* f = GetFrameRLE();
    if (!f || !f->record) return true;
    return f->record->IsTransparent(x - f->rect.left, y - f->rect.top) != 0;
}

// Player colour reads three renders of its own, so it branches off before a single picture is
// opened. The mode is stored on the failure paths too, but the old frames survive a picture that
// cannot be read, as clearing happens in CreateFromBitmap.
ErrName CZRRLEImage::Create(const char* name, int32_t columns, int32_t rows, int32_t mode) {
    if (mode == ZRIMAGE_PLAYER_COLOR) {
        m_Mode = mode;
        return CreatePlayerCol(name, columns, rows);
    }
    if (mode != ZRIMAGE_HICOLOR && mode != ZRIMAGE_CLOUDS && mode != ZRIMAGE_INDEX && mode != ZRIMAGE_SHADOW) {
        m_Mode = mode;
        return ERR_WHATAMESS;
    }
    const char* err = nullptr;
    std::unique_ptr<CBitmap> picture(ReadBitmapPath(name, &err, false));
    if (!picture) {
        m_Mode = mode;
        return ERR_NOTFOUND;
    }
    return CreateFromBitmap(picture.get(), columns, rows, mode);
}

ErrName CZRRLEImage::CreateFromBitmap(CBitmap* picture, int32_t columns, int32_t rows, int32_t mode) {
    m_Mode = mode;
    Clear();
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and slip under the
    // frame limit.
    if (!picture || columns < 1 || rows < 1 || uint64_t(columns) * uint64_t(rows) > kZRImageMaxFrames)
        return ERR_BADPARAMS;
    switch (mode) {
    case ZRIMAGE_HICOLOR:
    case ZRIMAGE_CLOUDS: {
        CScopeEntry scope(" Hicolor RLEIMG");
        // The records keep the picture's pixels, and only 15-bit runs can be drawn and stored.
        if (picture->Type() != PIXEL_555) return ERR_BADPARAMS;
        return CutFrames(picture, columns, rows, false);
    }
    case ZRIMAGE_INDEX: {
        CScopeEntry scope(" Index RLEIMG");
        return BuildIndexed(picture, columns, rows);
    }
    // Shadow differs from the other modes by the flag handed to the record builder; the picture's
    // pixel type is not restricted here.
    case ZRIMAGE_SHADOW: {
        CScopeEntry scope(" Shadow RLEIMG");
        return CutFrames(picture, columns, rows, true);
    }
    default: return ERR_WHATAMESS;
    }
}

// Works in two passes. The first, with the pixels locked, finds the smallest rectangle of non-key
// pixels in each cell; the second, after unlocking, builds a record from that rectangle and moves
// it into cell coordinates.
ErrName CZRRLEImage::CutFrames(CBitmap* picture, int32_t columns, int32_t rows, bool shadow) {
    const int bytes = picture->BytesPerPixel();
    if (bytes < 1 || picture->Width() < 1 || picture->Height() < 1) return ERR_BADPARAMS;
    // Division rounds down, so pixels left over at the right and bottom belong to no frame: 100
    // pixels in 3 columns give cells of 33 and one unused column. A grid finer than the picture
    // gives cells of size 0, hence empty frames.
    const int32_t fw = picture->Width() / columns, fh = picture->Height() / rows;
    m_Columns = columns;
    m_Rows = rows;
    m_Frames.clear();
    m_Frames.resize(static_cast<size_t>(columns) * rows);
    m_Bounds = kEmptyRect;
    uint8_t* base = picture->Lock();
    if (!base) return ERR_LOCKFAIL;
    // One key, the picture's top-left pixel, serves all the frames; it is not taken anew per cell.
    const uint32_t key = PixelBytesAt(picture->AddressIn(base, 0, 0), bytes);
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t x0 = c * fw, y0 = r * fh;
            TRect found = kEmptyRect;
            bool any = false;
            for (int32_t y = y0; y < y0 + fh; ++y) {
                const uint8_t* p = picture->AddressIn(base, x0, y);
                for (int32_t x = x0; x < x0 + fw; ++x, p += bytes) {
                    if (PixelBytesAt(p, bytes) == key) continue;
                    // Rows are scanned downwards, so the first hit fixes the top for good and the
                    // latest hit row is always the bottom; left and right need a minimum and
                    // maximum.
                    if (!any) found = TRect{x, y, x, y};
                    any = true;
                    found.left = std::min(found.left, x);
                    found.right = std::max(found.right, x);
                    found.bottom = y;
                }
            }
            // A cell holding only key pixels keeps the frame's default rectangle, which must count
            // as empty for the second pass to skip it.
            if (any) m_Frames[static_cast<size_t>(c) + static_cast<size_t>(r) * columns].rect = found;
        }
    picture->Unlock();
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r) {
            TZRFrame& f = m_Frames[static_cast<size_t>(c) + static_cast<size_t>(r) * columns];
            if (IsEmpty(f.rect)) continue;
            const TRect16 area{static_cast<int16_t>(f.rect.left), static_cast<int16_t>(f.rect.top),
                               static_cast<int16_t>(f.rect.right), static_cast<int16_t>(f.rect.bottom)};
            auto record = std::make_unique<CRLEImage>();
            if (ErrName err = record->Create(picture, key, &area, shadow)) return err;
            f.record = std::move(record);
            // The record was cut with picture coordinates, so this step must come after it. With
            // cells 40 wide, left = 92 in column 2 becomes 12.
            f.rect = TRect{f.rect.left - c * fw, f.rect.top - r * fh, f.rect.right - c * fw, f.rect.bottom - r * fh};
            // The bounds join the rectangles as if the cells lay on top of one another, which
            // gives the area that any frame can cover.
            Widen(&m_Bounds, f.rect);
        }
    return nullptr;
}

// Quantises the picture to at most 256 colours, maps its pixels to their nearest entries and cuts
// the frames from the resulting 8-bit picture. Only 24-bit and 15-bit pictures are taken, as the
// histogram and the colour unpacking below know just these two.
ErrName CZRRLEImage::BuildIndexed(CBitmap* picture, int32_t columns, int32_t rows) {
    const bool wide = picture->Type() == PIXEL_RGB24;
    if (!wide && picture->Type() != PIXEL_555) return ERR_BADPARAMS;
    std::vector<THistEntry> histogram, colours;
    if (ErrName err = wide ? BuildHistogram24(&histogram, picture, nullptr)
                           : BuildHistogram16(&histogram, picture, nullptr))
        return err;
    if (ErrName err = MedianCut(&colours, histogram.data(), static_cast<uint32_t>(histogram.size()), 256,
                                ChooseBoxToSplit))
        return err;
    CPalette* made = nullptr;
    if (ErrName err = ColorsToPalette(&made, colours.data(), static_cast<uint32_t>(colours.size()))) return err;
    std::unique_ptr<CPalette> palette(made);
    if (ErrName err = palette->Build555Table()) return err;
    palette->BuildCandidateLists();

    // The index picture is bound to a copy of the palette while the frames are cut.
    std::unique_ptr<CPalette> bound = CopyPalette(palette.get());
    if (!bound) return ERR_ALLOCFAIL;
    CBitmap indices;
    if (ErrName err = indices.Create(picture->Width(), picture->Height(), PIXEL_INDEX8, bound.release(), 1)) return err;
    for (int32_t y = 0; y < picture->Height(); ++y)
        for (int32_t x = 0; x < picture->Width(); ++x) {
            const uint32_t v = picture->GetPixel(x, y);
            TColor c;
            if (wide) {
                c = TColor{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), 0};
            } else {
                // Five-bit channels are widened by a shift of 3, so 31 becomes 248, not 255.
                c = TColor{static_cast<uint8_t>((v & 31) << 3), static_cast<uint8_t>(((v >> 5) & 31) << 3),
                           static_cast<uint8_t>(((v >> 10) & 31) << 3), 0};
            }
            uint32_t index = 0;
            palette->FindNearest(&c, &index);
            indices.SetPixel(x, y, index);
        }
    if (ErrName err = CutFrames(&indices, columns, rows, false)) return err;
    // The palette is kept only once the cut has succeeded; a failed cut leaves the image without
    // one.
    m_Palette = std::move(palette);
    return nullptr;
}

namespace {

// The 256 colours an indexed frame draws with: the shade source's under a shader, else the
// palette's own 5-5-5 table (built when missing); indices past the palette read black.
void FrameColours(CPalette* palette, const CZRPaletteShader* shader, bool playerColour, uint16_t out[256]) {
    // Filling with black first also covers the early returns: if the 15-bit table cannot be built
    // or locked, the frame draws black instead of with unset values.
    std::fill(out, out + 256, uint16_t{0});
    // With no source installed, or one that answers null, the palette's own colours are used. A
    // source that does answer must provide 256 entries, as that many are copied.
    if (shader)
        if (TZRShadePalette source = GetPaletteShadeSource())
            if (const uint16_t* shaded = source(*shader, palette, playerColour)) {
                std::copy(shaded, shaded + 256, out);
                return;
            }
    if (!palette->Table555Handle() && palette->Build555Table()) return;
    CBlockLock table(palette->Table555Handle());
    if (const uint16_t* t = table.Get<uint16_t>()) std::copy(t, t + std::min<uint32_t>(palette->Count(), 256), out);
}

}  // namespace

// Shared by both draw targets: works out position, extra data and drawer table for the current
// frame, then calls draw once. The extra pointer's type depends on the table: with a null table it
// is the bare colour array or null, with the blend table it is a TRLEBlendExtra. The two must be
// changed together.
template <class Fn> void CZRRLEImage::DrawFrame(int32_t x, int32_t y, const CZRPaletteShader* shader, Fn draw) {
    const TZRFrame* f = GetFrameRLE();
    if (!f || !f->record) return;
    const CRLEImage* record = f->record.get();
    // The caller's x and y place the cell's corner; the record starts where its cropped rectangle
    // begins.
    x += f->rect.left;
    y += f->rect.top;
    switch (m_Mode) {
    case ZRIMAGE_HICOLOR:
    case ZRIMAGE_SHADOW: draw(record, x, y, nullptr, nullptr); return;
    case ZRIMAGE_INDEX:
    case ZRIMAGE_PLAYER_COLOR: {
        if (!m_Palette) {
            draw(record, x, y, nullptr, nullptr);
            return;
        }
        // The colours live on the stack, so draw must be done with them when it returns.
        uint16_t colours[256];
        FrameColours(m_Palette.get(), shader, m_Mode == ZRIMAGE_PLAYER_COLOR, colours);
        const uint32_t opacity = shader ? shader->opacity : 100;
        // Full opacity takes the plain path, because an alpha table at 100 would give the source
        // unchanged anyway.
        if (opacity >= 100) {
            draw(record, x, y, colours, nullptr);
            return;
        }
        const TRLEBlendExtra extra{AlphaTable(opacity), colours};
        draw(record, x, y, &extra, GetBlendDrawerTable());
        return;
    }
    case ZRIMAGE_CLOUDS: {
        const uint32_t clouds = shader ? shader->clouds : 100;
        // The 0x80 bit chooses darkening and the lower seven bits give the percentage: 168 is 0x80
        // + 40 and darkens by 40, while plain 40 lightens by 40. The colour table is null because
        // the record's own 15-bit pixels are the source.
        const TRLEBlendExtra extra{clouds & 0x80 ? DarkenTable(clouds & 0x7F) : LightenTable(clouds), nullptr};
        draw(record, x, y, &extra, GetBlendDrawerTable());
        return;
    }
    default: return;
    }
}

void CZRRLEImage::DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, const CZRPaletteShader* shader) {
    if (!bitmap) return;
    DrawFrame(x, y, shader, [bitmap](const CRLEImage* r, int32_t rx, int32_t ry, const void* extra, const TRLEDrawer* t) {
        r->DrawToBitmap(bitmap, rx, ry, kMaxDrawSize, kMaxDrawSize, 0, 0, extra, t);
    });
}

void CZRRLEImage::DrawToDC(CDC* dc, int32_t x, int32_t y, const CZRPaletteShader* shader) {
    if (!dc) return;
    DrawFrame(x, y, shader, [dc](const CRLEImage* r, int32_t rx, int32_t ry, const void* extra, const TRLEDrawer* t) {
        r->Draw(dc, rx, ry, kMaxDrawSize, kMaxDrawSize, 0, 0, extra, t);
    });
}

// Writes the tag, mode, current frame, grid, frames and palette. In container form the record's
// pixels go through RLEContainerAppend instead of into this file.
ErrName CZRRLEImage::Save(CFile* file, bool useContainer) {
    CScopeEntry scope(" Save RLEIMG");
    if (!file) return ERR_BADPARAMS;
    if (ErrName err = file->Write("IMGRLE", 6)) return err;
    const uint32_t head[5] = {static_cast<uint32_t>(m_Mode), static_cast<uint32_t>(m_Column),
                              static_cast<uint32_t>(m_Row), static_cast<uint32_t>(m_Columns),
                              static_cast<uint32_t>(m_Rows)};
    if (ErrName err = WriteWords(file, head, 5)) return err;
    for (const TZRFrame& f : m_Frames) {
        const uint32_t rect[4] = {static_cast<uint32_t>(f.rect.left), static_cast<uint32_t>(f.rect.top),
                                  static_cast<uint32_t>(f.rect.right), static_cast<uint32_t>(f.rect.bottom)};
        if (ErrName err = WriteWords(file, rect, 4)) return err;
        // Load expects a record behind each non-empty rectangle, so a frame without a record must
        // have an empty one. CutFrames and Load keep to this.
        if (!f.record) continue;
        if (ErrName err = SaveRLE(file, f.record.get(), !useContainer, useContainer ? RLEContainerAppend : nullptr))
            return err;
    }
    // The count is written even without a palette; a zero then ends the file.
    const uint32_t count = m_Palette ? m_Palette->Count() : 0;
    if (ErrName err = WriteWords(file, &count, 1)) return err;
    if (!count) return nullptr;
    if (ErrName err = m_Palette->WriteEntriesBGRA(file)) return err;
    // Only player colour stores its 15-bit table: the shade placeholders in it cannot be rebuilt
    // from the entries. Index images have theirs built again by Load.
    if (m_Mode != ZRIMAGE_PLAYER_COLOR) return nullptr;
    if (!m_Palette->Table555Handle() && m_Palette->Build555Table()) return ERR_LOCKFAIL;
    CBlockLock table(m_Palette->Table555Handle());
    const uint16_t* t = table.Get<uint16_t>();
    if (!t) return ERR_LOCKFAIL;
    std::vector<uint8_t> bytes(2 * count);
    for (uint32_t i = 0; i < count; ++i) StoreLE16(&bytes[2 * i], t[i]);
    return file->Write(bytes.data(), 2 * count);
}

// Clears the image, reads everything into locals and stores them at the end, so a damaged file
// leaves an empty image, never a half-filled one.
ErrName CZRRLEImage::Load(CFile* file, bool useContainer) {
    CScopeEntry scope(" Load RLEIMG");
    Clear();
    if (!file) return ERR_BADPARAMS;
    uint32_t head[5];
    if (ErrName err = ReadWords(file, head, 5)) return err;
    const uint32_t mode = head[0], column = head[1], row = head[2], columns = head[3], rows = head[4];
    const uint64_t frames = uint64_t{columns} * rows;
    // Requiring the stored column and row to lie inside the grid means a loaded image starts on an
    // existing frame.
    if (mode > ZRIMAGE_CLOUDS || frames < 1 || frames > kZRImageMaxFrames || column >= columns || row >= rows)
        return ERR_INVALIDFORMAT;
    // This reference is kept in the image so that the mapping outlives the records that refer to
    // it.
    std::shared_ptr<const CZRMappedBlobFile> container = useContainer ? GetImageContainer() : nullptr;
    std::vector<TZRFrame> table(frames);
    TRect bounds = kEmptyRect;
    for (TZRFrame& f : table) {
        uint32_t r[4];
        if (ErrName err = ReadWords(file, r, 4)) return err;
        // Negative edges come back through the cast: 4294967291 becomes -5. The size check below
        // widens to 64 bits so that extreme edges cannot overflow the subtraction.
        f.rect = TRect{static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]), static_cast<int32_t>(r[2]),
                       static_cast<int32_t>(r[3])};
        if (IsEmpty(f.rect)) continue;
        const char* err = nullptr;
        f.record.reset(LoadRLE(file, &err, !useContainer, useContainer ? RLEContainerResolve : nullptr));
        if (!f.record) return err ? err : ERR_INVALIDFORMAT;
        // The rectangle is the record's place in its cell: the same size.
        if (int64_t{f.rect.right} - f.rect.left + 1 != f.record->Width() ||
            int64_t{f.rect.bottom} - f.rect.top + 1 != f.record->Height())
            return ERR_INVALIDFORMAT;
        // The bounds are not part of the file and are gathered again from the rectangles.
        Widen(&bounds, f.rect);
    }
    uint32_t count = 0;
    if (ErrName err = ReadWords(file, &count, 1)) return err;
    // The limit is checked before the count sizes any buffer.
    if (count > kPaletteMaxCount) return ERR_INVALIDFORMAT;
    std::unique_ptr<CPalette> palette;
    if (count) {
        palette = std::make_unique<CPalette>();
        if (ErrName err = palette->SetSize(count)) return err;
        std::vector<uint8_t> bytes(4 * count);
        if (ErrName err = file->Read(bytes.data(), 4 * count)) return err;
        for (uint32_t i = 0; i < count; ++i) {
            const TColor c{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
            palette->SetEntry(i, &c);
        }
        if (mode == ZRIMAGE_PLAYER_COLOR) {
            // The file's own 15-bit colours replace the built table.
            if (ErrName err = palette->Build555Table()) return err;
            // The table had to be built first, as that creates the storage these values are
            // written into.
            std::vector<uint8_t> shades(2 * count);
            if (ErrName err = file->Read(shades.data(), 2 * count)) return err;
            CBlockLock table555(palette->Table555Handle());
            uint16_t* t = table555.Get<uint16_t>();
            if (!t) return ERR_LOCKFAIL;
            for (uint32_t i = 0; i < count; ++i) t[i] = LoadLE16(&shades[2 * i]);
        } else if (mode == ZRIMAGE_INDEX) {
            if (ErrName err = palette->Build555Table()) return err;
        }
    }
    // Nothing can fail from here on, so the fields change together.
    m_Mode = static_cast<int32_t>(mode);
    m_Column = static_cast<int32_t>(column);
    m_Row = static_cast<int32_t>(row);
    m_Columns = static_cast<int32_t>(columns);
    m_Rows = static_cast<int32_t>(rows);
    m_Frames = std::move(table);
    m_Bounds = bounds;
    m_Palette = std::move(palette);
    if (useContainer) m_Container = std::move(container);
    return nullptr;
}
