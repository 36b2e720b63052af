// resource_loader.h -- the chain of resource loaders, addressed by resource type.
//
// Each loader handles the types it knows and hands every other type, with the same arguments,
// to the next loader; the end of the chain answers null (no object, no error) for Load and Save.
// The resource cache owns the head of the chain; each loader owns the next one.
//
// The engine's own loader handles:
//    7  INI files (CHashIni*, 100 section and 1000 key buckets)
//    9  BMP bitmaps (CObject*)
//   10  fonts: "SFNT" files and bitmap fonts (CObject*, a CFontResource)
//   13  "ABCF" fonts (CObject*)
//   25  BMP bitmaps named by the part of the name before the first "," or ";" (CObject*)
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstdint>
#include <memory>

enum : uint32_t {
    RES_INI = 7,
    RES_BITMAP = 9,
    RES_FONT = 10,
    RES_ABCF_FONT = 13,
    RES_BITMAP_OPTIONS = 25,
};

class CRL : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    explicit CRL(std::unique_ptr<CRL> next = nullptr) : m_Next(std::move(next)) {}
    // The base answers the not-implemented name for all three.
    virtual ErrName Load(uint32_t type, const char* name, void** outObject, void* param);
    virtual ErrName Save(uint32_t type, const char* locator, void* object, void* param);
    virtual ErrName Free(uint32_t type, void** object);
    // Belongs to the resource cache; forwarded along the chain, 0 at its end.
    virtual uint32_t Reserved5();

    CRL* GetNext() const { return m_Next.get(); }

protected:
    std::unique_ptr<CRL> m_Next;
};

// Reports the class name "CRL".
class CEngineResourceLoader : public CRL {
public:
    using CRL::CRL;
    ErrName Load(uint32_t type, const char* name, void** outObject, void* param) override;
    ErrName Save(uint32_t type, const char* locator, void* object, void* param) override;
    ErrName Free(uint32_t type, void** object) override;
};
