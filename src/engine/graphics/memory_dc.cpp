/*
 * Draws into the locked pixels of a bitmap. The drawing operations shift their coordinates by the
 * origin, cut them against the clip rectangle and only then compute addresses, so the inner loops
 * can write without further checks. Pixel values are stored low byte first in as many bytes as the
 * bitmap's type has. Blits clip in the same way and then hand the remaining rectangle to a
 * converter chosen by the source and target pixel types. Without locked pixels the operations draw
 * nothing.
 */
#include "engine/graphics/memory_dc.h"

#include "engine/graphics/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

ZR_IMPLEMENT_CLASS(CMemoryDC, CDC, "CMemoryDC")

CMemoryDC::CMemoryDC(CBitmap* bitmap) : m_Bitmap(bitmap), m_Pixels(bitmap ? bitmap->Lock() : nullptr) {
    if (bitmap) m_Bounds = m_ClipRect = bitmap->GetBounds();
    GetConverterTable();
}

CMemoryDC::~CMemoryDC() {
    // m_Pixels is null both without a bitmap and when Lock gave nothing, so this one test covers
    // both and keeps Lock and Unlock paired.
    if (m_Pixels) m_Bitmap->Unlock();
}

// Without a bitmap, or with a type not listed here, the output is left untouched, so a caller
// should set it beforehand.
void CMemoryDC::ColorToPixel(const TColor* c, uint32_t* out) {
    switch (m_Bitmap ? m_Bitmap->Type() : 0) {
    case PIXEL_INDEX8: {
        uint32_t index = 0;
        if (CPalette* pal = m_Bitmap->Palette()) pal->FindNearest(c, &index);
        *out = index;
        break;
    }
    case PIXEL_555: *out = ColorTo555(*c); break;
    case PIXEL_565: *out = ColorTo565(*c); break;
    case PIXEL_RGB24:
    case PIXEL_RGB32: *out = uint32_t{c->blue} | uint32_t{c->green} << 8 | uint32_t{c->red} << 16; break;
    default: break;
    }
}

void CMemoryDC::PixelToColor(uint32_t v, TColor* out) {
    switch (m_Bitmap ? m_Bitmap->Type() : 0) {
    case PIXEL_INDEX8: {
        TColor e{};
        CPalette* pal = m_Bitmap->Palette();
        // A non-zero result from GetEntry means that there is no such entry; the colour is then
        // reset to black, as it is without a palette. The fourth byte of the output is not written
        // for any type.
        if (!pal || pal->GetEntry(v, &e)) e = TColor{};
        out->blue = e.blue;
        out->green = e.green;
        out->red = e.red;
        break;
    }
    case PIXEL_555:
        // The filled low bits keep 5-bit channels within 3 to 251: 31 gives (31 << 3) | 3 = 251
        // and 0 gives 3. Converting to a pixel and back therefore does not return the exact
        // colour, but converting the result again gives the same pixel.
        out->blue = static_cast<uint8_t>(((v & 0x1F) << 3) | 3);
        out->green = static_cast<uint8_t>((((v >> 5) & 0x1F) << 3) | 3);
        out->red = static_cast<uint8_t>((((v >> 10) & 0x1F) << 3) | 3);
        break;
    case PIXEL_565:
        out->blue = static_cast<uint8_t>(((v & 0x1F) << 3) | 3);
        out->green = static_cast<uint8_t>((((v >> 5) & 0x3F) << 2) | 1);
        out->red = static_cast<uint8_t>((((v >> 11) & 0x1F) << 3) | 3);
        break;
    case PIXEL_RGB24:
    case PIXEL_RGB32:
        out->blue = static_cast<uint8_t>(v);
        out->green = static_cast<uint8_t>(v >> 8);
        out->red = static_cast<uint8_t>(v >> 16);
        break;
    default: break;
    }
}

// Does no checks of its own: callers must have added the origin and clipped the position, and
// m_Pixels must not be null.
void CMemoryDC::Put(int32_t x, int32_t y, uint32_t pixel) {
    uint8_t* p = m_Bitmap->AddressIn(m_Pixels, x, y);
    // Low byte first, so 0xABCDEF in a 24-bit bitmap is stored as EF CD AB; bits above the pixel's
    // width are dropped.
    for (int i = 0; i < m_Bitmap->BytesPerPixel(); ++i) p[i] = static_cast<uint8_t>(pixel >> (8 * i));
}

uint32_t CMemoryDC::GetPixel(int32_t x, int32_t y) {
    x += m_OriginX;
    y += m_OriginY;
    // Tests the bounds and not the clip rectangle, so a pixel that SetPixel would refuse to write
    // can still be read.
    if (!m_Pixels || x < m_Bounds.left || x > m_Bounds.right || y < m_Bounds.top || y > m_Bounds.bottom)
        return kNoPixel;
    const uint8_t* p = m_Bitmap->AddressIn(m_Pixels, x, y);
    uint32_t v = 0;
    for (int i = 0; i < m_Bitmap->BytesPerPixel(); ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

void CMemoryDC::SetPixel(int32_t x, int32_t y, uint32_t pixel) {
    x += m_OriginX;
    y += m_OriginY;
    if (m_Pixels && InClip(x, y)) Put(x, y, pixel);
}

void CMemoryDC::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel, uint16_t pattern) {
    if (!m_Pixels || m_ClipRect.left > m_ClipRect.right || m_ClipRect.top > m_ClipRect.bottom) return;
    // Equal ends must be handled before the slope is computed, since the extent below would be 0
    // and is used as a divisor. The pattern is ignored here.
    if (x1 == x2 && y1 == y2) {
        SetPixel(x1, y1, pixel);
        return;
    }
    const int64_t ax = int64_t{x1} + m_OriginX, ay = int64_t{y1} + m_OriginY;
    const int64_t bx = int64_t{x2} + m_OriginX, by = int64_t{y2} + m_OriginY;
    if (std::max(ax, bx) < m_ClipRect.left || std::min(ax, bx) > m_ClipRect.right ||
        std::max(ay, by) < m_ClipRect.top || std::min(ay, by) > m_ClipRect.bottom)
        return;
    // One pixel per step along the major axis; the minor coordinate is a 16.16 value starting
    // half a pixel in. Steps outside the clip rectangle on the major axis are skipped without
    // drawing, and the pattern is indexed by the step from the unclipped start, so clipping
    // leaves both the pixels and the dashes where the whole line would have them.
    const bool xMajor = std::llabs(bx - ax) >= std::llabs(by - ay);
    const int64_t m0 = xMajor ? ax : ay, m1 = xMajor ? bx : by;
    const int64_t n0 = xMajor ? ay : ax, n1 = xMajor ? by : bx;
    const int64_t extent = std::llabs(m1 - m0);
    const int64_t ms = m1 > m0 ? 1 : -1;
    // The minor step per major step in 16.16, at most 65536 in size because the major axis is the
    // longer one. From (0, 0) to (4, 2) it is 2 * 65536 / 4 = 32768; with the half-pixel start, y
    // runs 0, 1, 1, 2, 2.
    const int64_t inc = ((n1 - n0) * 65536) / extent;
    const int64_t clipLo = xMajor ? m_ClipRect.left : m_ClipRect.top;
    const int64_t clipHi = xMajor ? m_ClipRect.right : m_ClipRect.bottom;
    const int64_t minorLo = xMajor ? m_ClipRect.top : m_ClipRect.left;
    const int64_t minorHi = xMajor ? m_ClipRect.bottom : m_ClipRect.right;
    // Steps k with m0 + k * ms inside [clipLo, clipHi].
    int64_t kFirst = ms > 0 ? clipLo - m0 : m0 - clipHi;
    int64_t kLast = ms > 0 ? clipHi - m0 : m0 - clipLo;
    kFirst = std::max<int64_t>(kFirst, 0);
    kLast = std::min<int64_t>(kLast, extent);
    // Turns the pattern left by the skipped steps modulo 16, its period. With 0xF0F0 and 6 steps
    // skipped it becomes 0x3C3C: two pixels off, then four on, so the dash starts at step 8 as in
    // the unclipped line.
    uint16_t pat = static_cast<uint16_t>((pattern << (kFirst & 15)) | (kFirst & 15 ? pattern >> (16 - (kFirst & 15)) : 0));
    for (int64_t k = kFirst; k <= kLast; ++k) {
        const bool on = pat & 0x8000;
        // The pattern must turn before the test for a gap, or steps that draw nothing would not
        // advance it.
        pat = static_cast<uint16_t>((pat << 1) | (pat >> 15));
        if (!on) continue;
        const int64_t minorFixed = (n0 << 16) + 0x8000 + k * inc;
        const int64_t minor = minorFixed >> 16;
        // The minor axis is tested per step and does not end the loop, because a slanted line may
        // start beside the clip rectangle and enter it later.
        if (minor < minorLo || minor > minorHi) continue;
        const int64_t major = m0 + k * ms;
        if (xMajor) Put(static_cast<int32_t>(major), static_cast<int32_t>(minor), pixel);
        else Put(static_cast<int32_t>(minor), static_cast<int32_t>(major), pixel);
    }
}

void CMemoryDC::FillRect(const TRect16& rect, uint32_t pixel) {
    if (!m_Pixels) return;
    const int32_t l = std::max<int32_t>(rect.left + m_OriginX, m_ClipRect.left);
    const int32_t t = std::max<int32_t>(rect.top + m_OriginY, m_ClipRect.top);
    const int32_t r = std::min<int32_t>(rect.right + m_OriginX, m_ClipRect.right);
    const int32_t b = std::min<int32_t>(rect.bottom + m_OriginY, m_ClipRect.bottom);
    // Edges are inclusive, so equal edges still fill one pixel, while an inverted rectangle such
    // as {10, 10, 5, 5} ends here.
    if (l > r || t > b) return;
    const int bpp = m_Bitmap->BytesPerPixel();
    for (int32_t y = t; y <= b; ++y) {
        uint8_t* p = m_Bitmap->AddressIn(m_Pixels, l, y);
        if (bpp == 1) {
            // Only the low byte counts in an 8-bit bitmap: 0x1F7 fills with 0xF7. The width is r -
            // l + 1 because r is filled too.
            std::memset(p, static_cast<uint8_t>(pixel), static_cast<size_t>(r - l + 1));
            continue;
        }
        for (int32_t x = l; x <= r; ++x, p += bpp)
            for (int i = 0; i < bpp; ++i) p[i] = static_cast<uint8_t>(pixel >> (8 * i));
    }
}

void CMemoryDC::Circle(int32_t cx, int32_t cy, int32_t radius, uint32_t pixel) {
    if (!m_Pixels || radius < 0) return;
    if (radius == 0) {
        SetPixel(cx, cy, pixel);
        return;
    }
    // A radius of 0 was drawn above for whatever pixel type; real circles are drawn on 16-bit
    // bitmaps only.
    if (m_Bitmap->Type() != PIXEL_555 && m_Bitmap->Type() != PIXEL_565) return;
    const int64_t ox = int64_t{cx} + m_OriginX, oy = int64_t{cy} + m_OriginY;
    // Nothing to draw when the circle's box misses the clip; radii beyond the 16-bit plane
    // would only spin the loop for a very long time.
    if (radius > 0x10000 || ox + radius < m_ClipRect.left || ox - radius > m_ClipRect.right ||
        oy + radius < m_ClipRect.top || oy - radius > m_ClipRect.bottom)
        return;
    // When the whole box lies inside the clip, plot skips the test for each pixel.
    const bool inside = ox - radius >= m_ClipRect.left && ox + radius <= m_ClipRect.right &&
                        oy - radius >= m_ClipRect.top && oy + radius <= m_ClipRect.bottom;
    auto plot = [&](int64_t px, int64_t py) {
        if (inside || (px >= m_ClipRect.left && px <= m_ClipRect.right && py >= m_ClipRect.top && py <= m_ClipRect.bottom))
            Put(static_cast<int32_t>(px), static_cast<int32_t>(py), pixel);
    };
    // Walks one eighth of the circle from the point (0, radius) until x passes y, mirroring each
    // point eight ways. err holds x * x + y * y - radius * radius for the current point.
    int64_t x = 0, y = radius, err = 0;
    while (x <= y) {
        plot(ox + x, oy + y);
        plot(ox - x, oy + y);
        plot(ox + x, oy - y);
        plot(ox - x, oy - y);
        plot(ox + y, oy + x);
        plot(ox - y, oy + x);
        plot(ox + y, oy - x);
        plot(ox - y, oy - x);
        // e1 is the error after a step in x alone, e2 after a step in x and y; the smaller one in
        // size wins, and a tie keeps y. For radius 3 the points are (0, 3), (1, 3) and (2, 2).
        const int64_t e1 = err + 2 * x + 1;
        const int64_t e2 = e1 - 2 * y + 1;
        if (std::llabs(e2) < std::llabs(e1)) {
            err = e2;
            --y;
        } else {
            err = e1;
        }
        ++x;
    }
}

void CMemoryDC::CopyToBitmap(CBitmap* target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t tx,
                             int32_t ty) {
    // Rows are copied as raw bytes without conversion, so both bitmaps must have the same number
    // of bits per pixel. 5-5-5 and 5-6-5 would pass this test alike if both report 16.
    if (!m_Pixels || !target || target->BitsPerPixel() != m_Bitmap->BitsPerPixel()) return;
    // Cutting on the target side moves the source start along: x = 2, width = 20, tx = -1 become x
    // = 3, width = 19, tx = 0.
    if (tx < 0) {
        x -= tx;
        width += tx;
        tx = 0;
    }
    if (ty < 0) {
        y -= ty;
        height += ty;
        ty = 0;
    }
    width = std::min(width, target->Width() - tx);
    height = std::min(height, target->Height() - ty);
    // The origin applies to the source position, which lies in this context; the target position
    // is in plain bitmap coordinates. The clip rectangle then limits what is read.
    x += m_OriginX;
    y += m_OriginY;
    if (x < m_ClipRect.left) {
        const int32_t d = m_ClipRect.left - x;
        x += d;
        tx += d;
        width -= d;
    }
    if (y < m_ClipRect.top) {
        const int32_t d = m_ClipRect.top - y;
        y += d;
        ty += d;
        height -= d;
    }
    width = std::min(width, m_ClipRect.right - x + 1);
    height = std::min(height, m_ClipRect.bottom - y + 1);
    if (width <= 0 || height <= 0) return;
    uint8_t* dst = target->Lock();
    if (!dst) return;
    const size_t bytes = static_cast<size_t>(width) * m_Bitmap->BytesPerPixel();
    // Each row's address is asked for separately, because the two bitmaps may differ in pitch and
    // row direction.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(target->AddressIn(dst, tx, ty + row), m_Bitmap->AddressIn(m_Pixels, x, y + row), bytes);
    target->Unlock();
}

void CMemoryDC::Blit(CBitmap* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                     int32_t sourceY, uint32_t key, const uint8_t* remap) {
    BlitWith(source, GetConverterTable(), x, y, width, height, sourceX, sourceY, key, remap);
}

void CMemoryDC::BlitWith(CBitmap* source, const TConverter* table, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t sx, int32_t sy, uint32_t key, const uint8_t* remap) {
    if (!source || !source->PixelsHandle() || !table) return;
    // Works in 64 bits so that adding the origin or shifting by a far-off source position cannot
    // overflow before the clipping has cut the values down.
    int64_t w = width, h = height, px = x, py = y, srcX = sx, srcY = sy;
    // A negative source start moves the target instead: x = 2, width = 10, sourceX = -5 draw 5
    // columns from x = 7, starting at source column 0.
    if (srcX < 0) {
        px -= srcX;
        w += srcX;
        srcX = 0;
    }
    if (srcY < 0) {
        py -= srcY;
        h += srcY;
        srcY = 0;
    }
    w = std::min<int64_t>(w, source->Width() - srcX);
    h = std::min<int64_t>(h, source->Height() - srcY);
    px += m_OriginX;
    py += m_OriginY;
    if (px < m_ClipRect.left) {
        srcX += m_ClipRect.left - px;
        w -= m_ClipRect.left - px;
        px = m_ClipRect.left;
    }
    if (py < m_ClipRect.top) {
        srcY += m_ClipRect.top - py;
        h -= m_ClipRect.top - py;
        py = m_ClipRect.top;
    }
    w = std::min<int64_t>(w, m_ClipRect.right - px + 1);
    h = std::min<int64_t>(h, m_ClipRect.bottom - py + 1);
    // Must come before the table lookup: non-null m_Pixels also guarantees a bitmap, whose type is
    // needed there. The sizes may be negative by now when nothing overlaps.
    if (w <= 0 || h <= 0 || !m_Pixels) return;
    const TConverter convert = table[ConverterIndex(source->Type(), m_Bitmap->Type())];
    if (!convert) return;
    // The source is locked only after the last other reason to return, so the single Unlock at the
    // end balances it.
    if (!source->Lock()) return;
    const uint8_t* from = source->GetPixelAddress(static_cast<int32_t>(srcX), static_cast<int32_t>(srcY));
    uint8_t* to = m_Bitmap->AddressIn(m_Pixels, static_cast<int32_t>(px), static_cast<int32_t>(py));
    // Rows go down the picture: the address steps by the pitch, which is negative bottom-up.
    convert(from, to, source->Pitch(), m_Bitmap->Pitch(), static_cast<int32_t>(w), static_cast<int32_t>(h), key,
            remap, source->Palette(), m_Bitmap->Palette());
    source->Unlock();
}
