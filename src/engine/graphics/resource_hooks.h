// resource_hooks.h -- the bitmap and font loaders the resource loader calls.
//
// The drawing code installs the real loaders at start-up. Until it does, loading and saving
// bitmaps answers the not-implemented name, "ABCF" fonts load as null, and no font object can
// be made (the not-implemented name again).
//
// Resources are handed around as CObject pointers and deleted through the virtual destructor.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstdint>

class CFile;

// A font that reads itself from an open file positioned at its start and writes itself to one.
class CFontResource : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    virtual ErrName Load(CFile* file) = 0;
    virtual ErrName Save(CFile* file) = 0;
};

struct TGraphicsLoaders {
    CObject* (*loadBitmapFile)(const char* path, ErrName* outErr, uint32_t flags) = nullptr;
    ErrName (*saveBitmapFile)(const char* path, CObject* bitmap, uint32_t flags) = nullptr;
    CObject* (*loadABCFFont)(const char* path) = nullptr;
    // sfnt: the file starts with "SFNT" (a CSFont), else a CBMPFont. Both start empty.
    CFontResource* (*createFont)(bool sfnt) = nullptr;
};

void SetGraphicsLoaders(const TGraphicsLoaders& loaders);
const TGraphicsLoaders& GetGraphicsLoaders();
// Back to no loaders; for tests.
void ResetGraphicsLoaders();

// A new bitmap from a BMP file, or null with *outErr set.
CObject* LoadBitmapFile(const char* path, ErrName* outErr, uint32_t flags);
ErrName SaveBitmapFile(const char* path, CObject* bitmap, uint32_t flags);
// A new "ABCF" font, or null.
CObject* LoadABCFFont(const char* path);
// A new empty font of the kind, or null.
CFontResource* CreateFontResource(bool sfnt);
