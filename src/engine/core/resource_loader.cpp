/*
 * Loads, saves and frees resources by numeric type; Load and Save pass types they do not handle to
 * the next loader, while Free refuses them itself. Objects leave Load as void* and must come back
 * to Save and Free under a matching type, because the type alone decides which cast is applied.
 * Bitmaps and fonts are made through the graphics hooks, so those have to be installed before such
 * a load can succeed.
 */
#include "engine/core/resource_loader.h"

#include "engine/core/hash_ini.h"
#include "engine/core/text.h"
#include "engine/files/mounts.h"
#include "engine/graphics/locator.h"
#include "engine/graphics/resource_hooks.h"

#include <cstring>
#include <string>

ZR_IMPLEMENT_CLASS(CRL, CObject, "CRL")

ErrName CRL::Load(uint32_t, const char*, void**, void*) { return ERR_NOTIMPL; }
ErrName CRL::Save(uint32_t, const char*, void*, void*) { return ERR_NOTIMPL; }
ErrName CRL::Free(uint32_t, void**) { return ERR_NOTIMPL; }
uint32_t CRL::Reserved5() { return m_Next ? m_Next->Reserved5() : 0; }

namespace {

constexpr size_t kNameBufferSize = 256;  // the bitmap name of a type-25 resource

ErrName LoadFont(const char* name, void** outObject) {
    if (!name) return ERR_BADPARAMS;
    std::unique_ptr<CFile> file = FileOpen(name, FILE_READ);
    if (!file) return ERR_BADPARAMS;
    char magic[4] = {};
    uint32_t got = 0;
    file->Read(magic, 4, &got);
    // The probe moved the file position; without this rewind the font's own Load would start
    // behind the magic.
    file->Seek(0, FILE_SEEK_BEGIN);
    // A file shorter than four bytes is not an error here: got stays below 4 and the font is
    // created with sfnt false.
    bool sfnt = got == 4 && std::memcmp(magic, "SFNT", 4) == 0;
    CFontResource* font = CreateFontResource(sfnt);
    if (!font) {
        *outObject = nullptr;
        return ERR_NOTIMPL;
    }
    *outObject = static_cast<CObject*>(font);
    // A failed parse leaves the caller nothing to free: the font is deleted and the output nulled
    // before the error is passed on.
    if (ErrName err = font->Load(file.get())) {
        delete font;
        *outObject = nullptr;
        return err;
    }
    return nullptr;
}

} // namespace

ErrName CEngineResourceLoader::Load(uint32_t type, const char* name, void** outObject, void* param) {
    switch (type) {
    case RES_INI: {
        if (!outObject || !name) return ERR_BADPARAMS;
        auto* ini = new CHashIni(100, 1000);
        ini->Load(name);  // a missing file gives an empty INI object, by design
        *outObject = ini;
        return nullptr;
    }
    case RES_BITMAP: {
        if (!outObject) return ERR_BADPARAMS;
        ErrName err = nullptr;
        *outObject = LoadBitmapFile(name, &err, 0);
        return err;
    }
    case RES_FONT:
        if (!outObject) return ERR_BADPARAMS;
        return LoadFont(name, outObject);
    case RES_ABCF_FONT:
        if (!outObject) return ERR_BADPARAMS;
        *outObject = LoadABCFFont(name);
        return *outObject ? nullptr : ERR_UNKNOWN;
    case RES_BITMAP_OPTIONS: {
        if (!outObject || !name) return ERR_BADPARAMS;
        // The rest of the name after "," or ";" carries options for the cache.
        size_t n = std::strcspn(name, ",;");
        // For "pic.bmp,opaque;x" n is 7 and the file is "pic.bmp"; a name part of 255 characters
        // still passes, 256 is refused.
        if (n >= kNameBufferSize) return ERR_BADPARAMS;
        std::string file(name, n);
        ErrName err = nullptr;
        *outObject = LoadBitmapFile(file.c_str(), &err, 0);
        return err;
    }
    default:
        return m_Next ? m_Next->Load(type, name, outObject, param) : nullptr;
    }
}

ErrName CEngineResourceLoader::Save(uint32_t type, const char* locator, void* object, void* param) {
    if (type != RES_INI && type != RES_BITMAP && type != RES_FONT)
        return m_Next ? m_Next->Save(type, locator, object, param) : nullptr;
    if (!locator || !object) return ERR_BADPARAMS;

    TLocatorParts parts;
    SplitLocator(&parts, locator);
    // The fragment is never part of the path.
    size_t whole = parts.fragment.text ? static_cast<size_t>(parts.fragment.text - 1 - locator) : std::strlen(locator);
    std::string path;
    // The length test keeps a longer scheme that merely begins with "file" from matching.
    bool fileScheme = !parts.scheme.text || (parts.scheme.length == 4 && !MemCompareNoCase(parts.scheme.text, "file", 4));
    if (fileScheme) {
        // With "file:out/copy.ini#frag" whole is 17, the offset of "#", and the folder starts at
        // offset 5, so the path takes 12 characters: "out/copy.ini".
        const TLocatorPart& start = parts.folder.text ? parts.folder : parts.name;
        if (start.text) path.assign(start.text, static_cast<size_t>(locator + whole - start.text));
    } else {
        path.assign(locator, whole);
    }

    switch (type) {
    case RES_INI:
        return static_cast<CHashIni*>(object)->Save(path.c_str());
    case RES_BITMAP:
        return SaveBitmapFile(path.c_str(), static_cast<CObject*>(object), 0xFFFFFFFFu);
    default: {  // RES_FONT
        ErrName err = nullptr;
        std::unique_ptr<CFile> file =
            FileOpen(path.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        // A null file without an error still has to fail, since a null ErrName means success.
        if (!file) return err ? err : ERR_OPENFAIL;
        auto* font = ZrCast<CFontResource>(static_cast<CObject*>(object));
        if (!font) return ERR_BADPARAMS;
        return font->Save(file.get());
    }
    }
}

ErrName CEngineResourceLoader::Free(uint32_t type, void** object) {
    // Having nothing to free is success even for an unknown type, so this test comes before the
    // switch.
    if (!object || !*object) return nullptr;
    switch (type) {
    case RES_INI:
        // Load stored a CHashIni* for this type and a CObject* for the others; a void* must be
        // cast back to the pointer type it was made from.
        delete static_cast<CHashIni*>(*object);
        break;
    case RES_BITMAP:
    case RES_FONT:
    case RES_ABCF_FONT:
        delete static_cast<CObject*>(*object);
        break;
    default:
        return ERR_BADPARAMS;  // type 25 included: the cache frees those itself
    }
    *object = nullptr;
    return nullptr;
}
