/*
 * Moves, converts and resamples the pixels of locked bitmaps, working on raw rows through
 * AddressIn so that either row order is handled. LoadBitmap16 reads a picture and passes 24-bit
 * ones to ConvertBitmapTo16, which fills a new bitmap and hands it over only on success.
 * StretchBlit16 has Spans work out, once for columns and once for rows, which source pixels each
 * destination pixel covers and by how much, and then sums rows before columns. Each function
 * unlocks what it locked before it returns.
 */
#include "view/bitmap_helpers.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/colour_quant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace bitmap_helpers_detail {

// The dither that pictures get on their way to 15 bits: about one step of 8 either way.
constexpr int32_t kDitherStrength = 8;

// One destination column's (or row's) source pixels and their covered parts.
struct TSpan {
    int32_t first = 0;
    int32_t count = 0;
    uint32_t weights = 0;  // where its weights start in the shared array
};

// Spans of `n` destination pixels starting at source coordinate `start`, `step` source pixels
// each; source pixels past `last` are not read.
std::vector<TSpan> Spans(int32_t n, double start, double step, int32_t last, std::vector<float>* weights) {
    // For 3 source pixels into 2 (step 1.5, start 0.000001, last 2), the first span covers 0 to
    // 1.5 and gets pixels 0 and 1 with weights 1 and about 0.5; the second covers 1.5 to 3 and
    // gets pixels 1 and 2 with about 0.5 and 1. Spans may share a source pixel, as pixel 1 here.
    std::vector<TSpan> spans(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double a = start + i * step, b = a + step;
        TSpan& s = spans[static_cast<size_t>(i)];
        // An offset and not a pointer, because the shared array moves as it grows.
        s.weights = static_cast<uint32_t>(weights->size());
        s.first = static_cast<int32_t>(std::floor(a));
        for (int32_t c = s.first; c < b && c <= last; ++c) {
            double part = std::min<double>(c + 1, b) - std::max<double>(c, a);
            if (part < 0.0001) {
                // A sliver at the front moves the span's start along, so that the first weight
                // still belongs to pixel s.first. With step 1 and start 0.000001 the span also
                // touches 0.000001 of the next pixel; that sliver is dropped here without moving
                // the start.
                if (c == s.first) ++s.first;
                continue;
            }
            // Undoes the small offset that the caller adds to the start: a pixel covered by
            // 0.999999 counts as whole.
            if (part >= 0.9999) part = 1;
            weights->push_back(static_cast<float>(part));
            ++s.count;
        }
    }
    return spans;
}

}  // namespace bitmap_helpers_detail

void CopyBitmapBlock(CBitmap* bitmap, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height) {
    if (!bitmap || width <= 0 || height <= 0) return;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    auto inside = [&](int32_t x, int32_t y) {
        // The sums are 64-bit so that a large x or y plus the size cannot overflow and pass as
        // inside.
        return x >= 0 && y >= 0 && int64_t{x} + width <= w && int64_t{y} + height <= h;
    };
    if (!inside(sx, sy) || !inside(dx, dy)) return;
    uint8_t* base = bitmap->Lock();
    if (!base) return;
    const size_t bytes = static_cast<size_t>(width) * bitmap->BytesPerPixel();
    // The pitch is negative when rows run upwards in memory; sizes need its magnitude.
    const size_t pitch = static_cast<size_t>(bitmap->Pitch() < 0 ? -bitmap->Pitch() : bitmap->Pitch());
    if (sx == 0 && dx == 0 && bytes == pitch) {
        // Whole rows lie back to back in memory (in either row order): one overlap-safe move.
        const int32_t low = bitmap->Pitch() > 0 ? 0 : height - 1;
        // The move must start at the block's lowest address. That is its first row with a positive
        // pitch and its last row, height - 1, with a negative one; the source and destination use
        // the same row, so the distance between them stays right.
        std::memmove(bitmap->AddressIn(base, 0, dy + low), bitmap->AddressIn(base, 0, sy + low), pitch * height);
        bitmap->Unlock();
        return;
    }
    // Copying down by one row from the top would overwrite row 1 before it had been read, so the
    // rows then go from the last to the first. Within a row memmove copes with the overlap by
    // itself.
    const bool backwards = sy < dy || (sy == dy && sx < dx);
    for (int32_t i = 0; i < height; ++i) {
        const int32_t r = backwards ? height - 1 - i : i;
        std::memmove(bitmap->AddressIn(base, dx, dy + r), bitmap->AddressIn(base, sx, sy + r), bytes);
    }
    bitmap->Unlock();
}

ErrName ConvertBitmapTo16(CBitmap* picture, CBitmap** out, bool dither) {
    *out = nullptr;
    if (!picture || picture->Type() != PIXEL_RGB24 || !picture->PixelsHandle()) return ERR_BADPARAMS;
    const int32_t w = picture->Width(), h = picture->Height();
    auto result = std::make_unique<CBitmap>();
    if (ErrName err = result->Create(w, h, PIXEL_555, nullptr, 1)) return err;
    uint8_t* src = picture->Lock();
    uint8_t* dst = result->Lock();
    ErrName err = nullptr;
    // Either lock may have failed alone, so the two unlocks below are decided separately.
    if (!src || !dst) {
        err = ERR_LOCKFAIL;
    } else if (dither) {
        int8_t matrix[kDitherSize * kDitherSize];
        BuildDitherMatrix(matrix, bitmap_helpers_detail::kDitherStrength);
        err = DitherBlit24To555(picture->AddressIn(src, 0, 0), result->AddressIn(dst, 0, 0), picture->Pitch(),
                                result->Pitch(), w, h, kNoPixel, reinterpret_cast<const uint8_t*>(matrix), nullptr,
                                nullptr);
    } else {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = picture->AddressIn(src, 0, y);
            uint8_t* d = result->AddressIn(dst, 0, y);
            for (int32_t x = 0; x < w; ++x, s += 3, d += 2) {
                // The 24-bit pixel is stored as blue, green, red. Each channel drops its low three
                // bits: red 255, green 128 and blue 7 give 31, 16 and 0. The result is then
                // written low byte first.
                const uint16_t p = static_cast<uint16_t>((s[2] >> 3) << 10 | (s[1] >> 3) << 5 | s[0] >> 3);
                d[0] = static_cast<uint8_t>(p);
                d[1] = static_cast<uint8_t>(p >> 8);
            }
        }
    }
    if (src) picture->Unlock();
    if (dst) result->Unlock();
    // On failure the unique_ptr frees the half-made bitmap, and *out keeps the null it was given
    // at the start.
    if (err) return err;
    *out = result.release();
    return nullptr;
}

CBitmap* LoadBitmap16(const char* name, ErrName* err) {
    const char* why = nullptr;
    std::unique_ptr<CBitmap> picture(ReadBitmapPath(name, &why, false));
    // Written before the null check, so a failed read reports the reader's own error; the later
    // branches overwrite it where they decide otherwise.
    if (err) *err = why;
    if (!picture) return nullptr;
    if (picture->Type() == PIXEL_555) return picture.release();
    if (picture->Type() == PIXEL_RGB24) {
        CBitmap* converted = nullptr;
        ErrName e = ConvertBitmapTo16(picture.get(), &converted, true);
        if (err) *err = e;
        // Still null if the conversion failed, with its error already in *err. The 24-bit picture
        // is freed on return either way.
        return converted;
    }
    if (err) *err = ERR_BADPARAMS;
    return nullptr;
}

void StretchBlit16(CBitmap* dest, const TRect16& destRect, CBitmap* source, const TRect16& sourceRect,
                   const TRect16& clip) {
    using namespace bitmap_helpers_detail;
    if (!dest || !source || dest->Type() != PIXEL_555 || source->Type() != PIXEL_555) return;
    if (destRect.right < destRect.left || destRect.bottom < destRect.top || sourceRect.right < sourceRect.left ||
        sourceRect.bottom < sourceRect.top)
        return;
    // Both rectangles include their right and bottom edges, hence the + 1; the refusals above keep
    // all four sizes at 1 or more, so the divisions below are defined.
    const int32_t dw = destRect.right - destRect.left + 1, dh = destRect.bottom - destRect.top + 1;
    const int32_t sw = sourceRect.right - sourceRect.left + 1, sh = sourceRect.bottom - sourceRect.top + 1;
    const double stepX = double(sw) / dw, stepY = double(sh) / dh;
    // The drawn part: the destination rectangle inside the clip rectangle and the bitmap.
    const int32_t left = std::max({int32_t{destRect.left}, int32_t{clip.left}, 0});
    const int32_t top = std::max({int32_t{destRect.top}, int32_t{clip.top}, 0});
    const int32_t right = std::min({int32_t{destRect.right}, int32_t{clip.right}, dest->Width() - 1});
    const int32_t bottom = std::min({int32_t{destRect.bottom}, int32_t{clip.bottom}, dest->Height() - 1});
    if (right < left || bottom < top) return;
    // Source pixels outside the source bitmap are not read either.
    const int32_t lastX = std::min(int32_t{sourceRect.right}, source->Width() - 1);
    const int32_t lastY = std::min(int32_t{sourceRect.bottom}, source->Height() - 1);
    const int32_t firstX = std::max(int32_t{sourceRect.left}, 0), firstY = std::max(int32_t{sourceRect.top}, 0);
    // The step comes from the whole rectangles and the start is moved by the clipped-off pixels,
    // so clipping does not shift the picture: doubling with three columns cut off starts at 3 *
    // 0.5 = 1.5. The added 0.000001 keeps floor from landing one pixel low when a product comes
    // out just under a whole number.
    const double startX = sourceRect.left + 0.000001 + (left - destRect.left) * stepX;
    const double startY = sourceRect.top + 0.000001 + (top - destRect.top) * stepY;
    std::vector<float> wx, wy;
    std::vector<TSpan> cols = Spans(right - left + 1, startX, stepX, lastX, &wx);
    std::vector<TSpan> rows = Spans(bottom - top + 1, startY, stepY, lastY, &wy);
    // Source pixels before the source bitmap are not read either: their weights are dropped here
    // once, not tested for each pixel.
    auto dropBefore = [](std::vector<TSpan>& spans, int32_t first) {
        for (TSpan& s : spans) {
            // For a span that starts at -2 with 3 pixels and first 0, skip is 2: one pixel is
            // left, at 0, with the third weight. A span wholly before first ends with count 0.
            const int32_t skip = std::clamp(first - s.first, 0, s.count);
            s.first += skip;
            s.count -= skip;
            s.weights += static_cast<uint32_t>(skip);
        }
    };
    dropBefore(cols, firstX);
    dropBefore(rows, firstY);
    // A full span's weights add up to the step, so a pixel's weights add up to stepX * stepY.
    // Halving both ways gives 4 and a norm of 0.25.
    const float norm = static_cast<float>(1.0 / (stepX * stepY));
    const size_t n = cols.size();
    // Each destination row first sums its source rows' channels down the columns firstX..lastX
    // (one pass over contiguous arrays), then each destination pixel sums its columns.
    const size_t rowWidth = lastX >= firstX ? static_cast<size_t>(lastX - firstX + 1) : 0;
    std::vector<float> red(rowWidth), green(rowWidth), blue(rowWidth);
    uint8_t* sb = source->Lock();
    uint8_t* db = dest->Lock();
    if (sb && db) {
        for (size_t y = 0; y < rows.size(); ++y) {
            std::fill(red.begin(), red.end(), 0.0f);
            std::fill(green.begin(), green.end(), 0.0f);
            std::fill(blue.begin(), blue.end(), 0.0f);
            const TSpan& ry = rows[y];
            for (int32_t j = 0; j < ry.count && rowWidth; ++j) {
                const float fy = wy[ry.weights + j];
                const uint8_t* row = source->AddressIn(sb, firstX, ry.first + j);
                for (size_t i = 0; i < rowWidth; ++i) {
                    uint16_t p;
                    // Copied byte by byte, so the row needs no particular alignment.
                    std::memcpy(&p, row + 2 * i, 2);
                    red[i] += fy * static_cast<float>(p >> 10 & 31);
                    green[i] += fy * static_cast<float>(p >> 5 & 31);
                    blue[i] += fy * static_cast<float>(p & 31);
                }
            }
            uint8_t* out = dest->AddressIn(db, left, top + static_cast<int32_t>(y));
            for (size_t x = 0; x < n; ++x) {
                const TSpan& cx = cols[x];
                const float* f = wx.data() + cx.weights;
                // The sums start at column firstX. dropBefore has made sure that a span with
                // pixels left does not start before it; for an empty span the value is not used.
                const size_t at = static_cast<size_t>(cx.first - firstX);
                float r = 0, g = 0, b = 0;
                for (int32_t i = 0; i < cx.count; ++i) {
                    r += f[i] * red[at + i];
                    g += f[i] * green[at + i];
                    b += f[i] * blue[at + i];
                }
                // Rounds to the nearest value: 15.5 becomes 16. The cap at 31 keeps a sum from
                // spilling into the bits of the next channel.
                auto channel = [&](float sum) { return std::min(static_cast<int32_t>(sum * norm + 0.5f), 31); };
                const uint16_t p = static_cast<uint16_t>(channel(r) << 10 | channel(g) << 5 | channel(b));
                std::memcpy(out + 2 * x, &p, 2);
            }
        }
    }
    if (sb) source->Unlock();
    if (db) dest->Unlock();
}
