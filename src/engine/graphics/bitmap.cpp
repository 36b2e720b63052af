/*
 * Keeps a picture's pixels in a movable block and addresses them by column and row. Create sets
 * the layout, and the accessors go through Lock, GetPixelAddress and Unlock, so the block may move
 * between calls but not while it is read or written. The sign of the pitch alone decides how a row
 * number maps to memory, which lets SetOrientation reorder rows without changing the picture.
 */
#include "engine/graphics/bitmap.h"

#include "engine/core/movable_blocks.h"

#include <cstring>
#include <vector>

ZR_IMPLEMENT_CLASS(CBitmap, CObject, "CBitmap")
ZR_IMPLEMENT_CLASS(CCursor, CObject, "CCursor")

const char ERR_BMPBADTYPE[] = "BMPBADTYPE";
const char ERR_BMPNOMEM[] = "BMPNOMEM";

int BitsPerPixelOf(int type) {
    switch (type) {
    case PIXEL_INDEX8: return 8;
    case PIXEL_555:
    case PIXEL_565: return 16;
    case PIXEL_RGB24: return 24;
    case PIXEL_RGB32: return 32;
    default: return 0;
    }
}

CBitmap::~CBitmap() { Free(); }

void CBitmap::Free() {
    delete m_Palette;
    m_Palette = nullptr;
    HandleFree(m_Pixels);
    m_Pixels = 0;
}

CPalette* CBitmap::DetachPalette() {
    CPalette* palette = m_Palette;
    m_Palette = nullptr;
    return palette;
}

void CBitmap::FreePixels() {
    HandleFree(m_Pixels);
    m_Pixels = 0;
}

ErrName CBitmap::AllocPixels() {
    if (m_Pixels) return nullptr;
    // The depth is 0 until a Create has passed its checks, so there is no size to allocate yet.
    if (!m_BitsPerPixel) return ERR_BMPBADTYPE;
    m_Pixels = HandleAlloc(m_Size ? m_Size : 1);
    return m_Pixels ? nullptr : ERR_BMPNOMEM;
}

ErrName CBitmap::Create(int32_t width, int32_t height, int type, CPalette* palette, int direction,
                        uint32_t extraBytes) {
    // This deletes the current palette, so a caller that wants to reuse it must call DetachPalette
    // first.
    Free();
    // Stored before the checks below, so a refused Create still owns the palette and the caller
    // must not delete it.
    m_Palette = palette;
    m_Size = 0;
    const int bits = BitsPerPixelOf(type);
    if (!bits) return ERR_BMPBADTYPE;
    // The pitch is a 16-bit value: rows longer than 32767 bytes would wrap it and later draws
    // would index outside the block.
    const int64_t row = (int64_t{width} * (bits / 8) + 3) / 4 * 4;
    if (width < 0 || height < 0 || width > 32767 || height > 32767 || row > 32767) return ERR_BADPARAMS;
    m_Type = static_cast<int16_t>(type);
    m_Width = static_cast<int16_t>(width);
    m_Height = static_cast<int16_t>(height);
    m_BitsPerPixel = static_cast<int16_t>(bits);
    m_Pitch = static_cast<int16_t>(direction < 0 ? -row : row);
    m_Size = static_cast<uint32_t>(row * height + extraBytes);
    // An empty bitmap still gets a one-byte block, because a handle of 0 means no pixels.
    m_Pixels = HandleAlloc(m_Size ? m_Size : 1);
    if (!m_Pixels) return ERR_BMPNOMEM;
    return nullptr;
}

ErrName CBitmap::SetOrientation(int direction) {
    // A direction of 0 gives a product of 0 and so leaves the order as it is.
    if (direction * m_Pitch >= 0 || !m_Pixels) return nullptr;
    uint8_t* base = Lock();
    if (base) {
        const size_t row = static_cast<size_t>(m_Pitch < 0 ? -m_Pitch : m_Pitch);
        std::vector<uint8_t> tmp(row);
        // The two ends meet in the middle; with an odd height the middle row is its own partner
        // and stays put.
        for (int32_t top = 0, bottom = m_Height - 1; top < bottom; ++top, --bottom) {
            std::memcpy(tmp.data(), base + top * row, row);
            std::memcpy(base + top * row, base + bottom * row, row);
            std::memcpy(base + bottom * row, tmp.data(), row);
        }
        Unlock();
    }
    m_Pitch = static_cast<int16_t>(-m_Pitch);
    return nullptr;
}

ErrName CBitmap::Convert555To565() {
    if (m_Type != PIXEL_555 || !m_Pixels) return ERR_BMPBADTYPE;
    uint8_t* p = Lock();
    if (!p) return ERR_LOCKFAIL;
    for (uint32_t i = 0; i + 1 < m_Size; i += 2) {
        uint16_t v;
        std::memcpy(&v, p + i, 2);
        // 0x7FFF >> 5 is 0x3FF, << 6 is 0xFFC0, and with the blue bits 0xFFDF. A set bit 15 moves
        // to bit 16 and the cast drops it.
        v = static_cast<uint16_t>(((v >> 5) << 6) | (v & 0x1F));
        std::memcpy(p + i, &v, 2);
    }
    Unlock();
    m_Type = PIXEL_565;
    return nullptr;
}

uint8_t* CBitmap::GetPixelAddress(int32_t x, int32_t y) {
    uint8_t* base = static_cast<uint8_t*>(HandleGetLockedAddress(m_Pixels));
    return base ? AddressIn(base, x, y) : nullptr;
}

uint32_t CBitmap::GetPixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return kNoPixel;
    // GetPixelAddress answers null for an unlocked block, so the lock has to come first.
    if (!Lock()) return kNoPixel;
    const uint8_t* p = GetPixelAddress(x, y);
    uint32_t v = 0;
    for (int i = 0; i < BytesPerPixel(); ++i) v |= uint32_t{p[i]} << (8 * i);
    Unlock();
    return v;
}

void CBitmap::SetPixel(int32_t x, int32_t y, uint32_t value) {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
    if (!Lock()) return;
    uint8_t* p = GetPixelAddress(x, y);
    for (int i = 0; i < BytesPerPixel(); ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    Unlock();
}

TRect16 CBitmap::GetBounds() const {
    return TRect16{0, 0, static_cast<int16_t>(m_Width - 1), static_cast<int16_t>(m_Height - 1)};
}

uint8_t* CBitmap::Lock() { return m_Pixels ? static_cast<uint8_t*>(HandleLock(m_Pixels)) : nullptr; }
void CBitmap::Unlock() {
    if (m_Pixels) HandleUnlock(m_Pixels);
}
