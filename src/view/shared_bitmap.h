// shared_bitmap.h -- bitmaps loaded once by file name and shared by reference count.
//
// LoadSharedBitmap hands out the entry of a name (loading the BMP the first time) with one more
// reference; ReleaseSharedBitmap drops one. Entries whose count reaches 0 stay loaded, so a
// picture released and asked for again soon is not read again: every 201st release that brings a
// count to 0 sweeps all unused entries away, and FreeUnusedSharedBitmaps (at shut-down) does the
// same at once. Entries with references are never freed. Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <memory>

class CBitmap;
class CDC;

class CZRSharedBitmap {
public:
    explicit CZRSharedBitmap(std::unique_ptr<CBitmap> bitmap);
    ~CZRSharedBitmap();
    CZRSharedBitmap(const CZRSharedBitmap&) = delete;
    CZRSharedBitmap& operator=(const CZRSharedBitmap&) = delete;

    CBitmap* GetBitmap() const { return m_Bitmap.get(); }
    // (0, 0, width - 1, height - 1)
    TRect GetRect() const;
    int32_t RefCount() const { return m_Refs; }

private:
    friend CZRSharedBitmap* LoadSharedBitmap(const char* name, ErrName* err);
    friend void ReleaseSharedBitmap(CZRSharedBitmap* entry);
    friend void SharedBitmapAddRef(CZRSharedBitmap* entry);

    std::unique_ptr<CBitmap> m_Bitmap;
    int32_t m_Refs = 0;
};

// The entry of the name (compared byte for byte) with one more reference, or null with the
// error in *err: "FILENOTFOUND" for an empty name, else the BMP loader's.
CZRSharedBitmap* LoadSharedBitmap(const char* name, ErrName* err);
// Drops one reference; an entry the cache does not know is ignored.
void ReleaseSharedBitmap(CZRSharedBitmap* entry);
void SharedBitmapAddRef(CZRSharedBitmap* entry);
// The context's Blit with the entry's bitmap.
void SharedBitmapBlit(CZRSharedBitmap* entry, CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t sourceX, int32_t sourceY, uint32_t key, const uint8_t* remap);
// Frees every entry whose count is 0.
void FreeUnusedSharedBitmaps();
// How many entries the cache holds (loaded, used or not).
int32_t SharedBitmapCount();
// Frees every entry, used or not, and starts the release counter anew (tests).
void ResetSharedBitmaps();
