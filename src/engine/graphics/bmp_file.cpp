#include "engine/graphics/bmp_file.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/resource_hooks.h"

#include <cstring>
#include <memory>
#include <vector>

const char ERR_NOBMPFILE[] = "NOBMPFILE";
const char ERR_BMP_BADFILEFORMAT[] = "BMP_BADFILEFORMAT";

namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kMinInfo = 40;
constexpr uint32_t kMaxInfo = 124;

ErrName ReadInto(CFile* file, CBitmap** out, bool headerOnly) {
    uint8_t fh[kFileHeader];
    if (ErrName err = file->Read(fh, kFileHeader)) return err;
    if (!((fh[0] == 'B' && fh[1] == 'M') || (fh[0] == 'M' && fh[1] == 'B'))) return ERR_BMP_BADFILEFORMAT;
    const uint32_t dataOffset = LoadLE32(fh + 10);
    uint8_t sizeField[4];
    if (ErrName err = file->Read(sizeField, 4)) return err;
    const uint32_t infoSize = LoadLE32(sizeField);
    if (infoSize < kMinInfo || infoSize > kMaxInfo) return ERR_BMP_BADFILEFORMAT;
    uint8_t info[kMaxInfo];
    std::memcpy(info, sizeField, 4);
    if (ErrName err = file->Read(info + 4, infoSize - 4)) return err;

    const uint64_t fileSize = file->GetSize();
    const uint64_t headersEnd = uint64_t{kFileHeader} + infoSize;
    if (dataOffset < headersEnd || dataOffset > fileSize) return ERR_BMP_BADFILEFORMAT;
    const uint32_t colours = static_cast<uint32_t>((dataOffset - headersEnd) / 4);
    if (colours > kPaletteMaxCount) return ERR_BMP_BADFILEFORMAT;
    const int32_t width = static_cast<int32_t>(LoadLE32(info + 4));
    const int32_t heightField = static_cast<int32_t>(LoadLE32(info + 8));
    const int bits = LoadLE16(info + 14);
    if (width < 1 || width > 32767 || heightField == 0 || heightField < -32767 || heightField > 32767)
        return ERR_BMP_BADFILEFORMAT;
    const int32_t height = heightField < 0 ? -heightField : heightField;

    int type = 0;
    switch (bits) {
    case 8: type = PIXEL_INDEX8; break;
    case 16: type = PIXEL_555; break;
    case 24: type = PIXEL_RGB24; break;
    case 32: type = PIXEL_RGB32; break;
    default: return ERR_BMPBADTYPE;
    }
    const uint64_t row = (uint64_t(width) * (bits / 8) + 3) / 4 * 4;
    if (row > 32767) return ERR_BMP_BADFILEFORMAT;
    const uint64_t pixelsAt = headersEnd + uint64_t{colours} * 4;
    if (!headerOnly && row * height > fileSize - pixelsAt) return ERR_BMP_BADFILEFORMAT;

    std::unique_ptr<CPalette> palette;
    if (!headerOnly && type == PIXEL_INDEX8 && colours > 0) {
        palette = std::make_unique<CPalette>();
        if (ErrName err = palette->SetSize(colours)) return err;
        std::vector<uint8_t> table(colours * 4);
        if (ErrName err = file->Read(table.data(), colours * 4)) return err;
        for (uint32_t i = 0; i < colours; ++i) {
            const TColor c{table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]};
            palette->SetEntry(i, &c);
        }
    } else if (!headerOnly && colours > 0) {
        if (ErrName err = file->Seek(static_cast<int32_t>(colours * 4), FILE_SEEK_CURRENT)) return err;
    }

    auto bitmap = std::make_unique<CBitmap>();
    if (ErrName err = bitmap->Create(width, height, type, palette.release(), heightField > 0 ? -1 : 1, 0))
        return err;
    if (!headerOnly) {
        uint8_t* p = bitmap->Lock();
        if (!p) return ERR_LOCKFAIL;
        ErrName err = file->Read(p, bitmap->Size());
        bitmap->Unlock();
        if (err) return err;
    }
    *out = bitmap.release();
    return nullptr;
}

}  // namespace

CBitmap* ReadBitmap(CFile* file, const char** outErr, bool headerOnly) {
    CBitmap* bitmap = nullptr;
    ErrName err = file ? ReadInto(file, &bitmap, headerOnly) : ERR_NOBMPFILE;
    if (outErr) *outErr = err;
    return err ? nullptr : bitmap;
}

ErrName WriteBitmap(CFile* file, CBitmap* bitmap, int direction) {
    if (!file) return ERR_NOBMPFILE;
    if (!bitmap) return ERR_BADPARAMS;
    if (direction) bitmap->SetOrientation(direction);
    CPalette* pal = bitmap->Palette();
    const uint32_t n = pal ? pal->Count() : 0;
    uint8_t h[54] = {};
    h[0] = 'B';
    h[1] = 'M';
    StoreLE32(h + 2, 54 + 4 * n + bitmap->Size());
    StoreLE32(h + 10, 54 + 4 * n);
    StoreLE32(h + 14, 40);
    StoreLE32(h + 18, static_cast<uint32_t>(bitmap->Width()));
    StoreLE32(h + 22, static_cast<uint32_t>(bitmap->Pitch() < 0 ? bitmap->Height() : -bitmap->Height()));
    StoreLE16(h + 26, 1);
    StoreLE16(h + 28, static_cast<uint16_t>(bitmap->BitsPerPixel()));
    StoreLE32(h + 46, n);
    StoreLE32(h + 50, n);
    if (ErrName err = file->Write(h, sizeof h)) return err;
    if (ErrName err = pal ? pal->WriteEntriesBGRA(file) : nullptr) return err;
    if (!bitmap->Size()) return nullptr;
    uint8_t* p = bitmap->Lock();
    if (!p) return ERR_LOCKFAIL;
    ErrName err = file->Write(p, bitmap->Size());
    bitmap->Unlock();
    return err;
}

CBitmap* ReadBitmapPath(const char* path, const char** outErr, bool headerOnly) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, FILE_READ, &err);
    if (!file) {
        if (outErr) *outErr = err ? err : ERR_FILENOTFOUND;
        return nullptr;
    }
    return ReadBitmap(file.get(), outErr, headerOnly);
}

ErrName WriteBitmapPath(const char* path, CBitmap* bitmap, int direction) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!file) return err ? err : ERR_OPENFAIL;
    if (ErrName w = WriteBitmap(file.get(), bitmap, direction)) return w;
    return file->Flush();
}

void InstallBitmapLoaders() {
    TGraphicsLoaders loaders = GetGraphicsLoaders();
    loaders.loadBitmapFile = [](const char* path, ErrName* outErr, uint32_t flags) -> CObject* {
        return ReadBitmapPath(path, outErr, flags != 0);
    };
    loaders.saveBitmapFile = [](const char* path, CObject* bitmap, uint32_t flags) -> ErrName {
        CBitmap* b = ZrCast<CBitmap>(bitmap);
        if (!b) return ERR_BADPARAMS;
        return WriteBitmapPath(path, b, static_cast<int32_t>(flags));
    };
    SetGraphicsLoaders(loaders);
}
