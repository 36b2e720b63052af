#include "view/zrImage/image_load.h"

#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "view/zrImage/image_container.h"
#include "view/zrImage/zr_image.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxName = 1023;

bool EndsWith(const std::string& text, const char* end, bool ignoreCase) {
    const size_t n = std::strlen(end);
    if (text.size() < n) return false;
    const char* tail = text.c_str() + text.size() - n;
    return ignoreCase ? StrCompareNoCase(tail, end) == 0 : std::strcmp(tail, end) == 0;
}

ErrName CreateBitmapImage(const std::string& name, int32_t columns, int32_t rows, int32_t mode,
                          std::unique_ptr<CZRImage>* out) {
    auto image = std::make_unique<CZRBmpImage>();
    if (ErrName err = image->Create(name.c_str(), columns, rows, mode)) return err;
    *out = std::move(image);
    return nullptr;
}

}  // namespace

ErrName LoadZRImage(const char* name, int32_t columns, int32_t rows, int32_t mode, std::unique_ptr<CZRImage>* out) {
    CScopeEntry scope("LoadZRImage");
    out->reset();
    if (!name) return ERR_BADPARAMS;
    const std::string path = name;
    if (path.size() > kMaxName) return ERR_BUFFERTOOSMALL;
    const bool exists = FileExists(name);
    if (exists && EndsWith(path, ".bmp", false)) return CreateBitmapImage(path, columns, rows, mode, out);
    if (exists && EndsWith(path, ".rle", false)) return LoadRLEImageFile(name, out);
    const std::string rle = path + ".rle";
    if (FileExists(rle.c_str())) return LoadRLEImageFile(rle.c_str(), out);
    if (GetImageContainer() && FileExists((rle + ".mmp").c_str())) return LoadRLEImageFile(rle.c_str(), out);
    return CreateBitmapImage(path + ".bmp", columns, rows, mode, out);
}

namespace {

// Companions larger than this (damaged ones) are read through the file, not copied whole.
constexpr uint32_t kMaxWholeCompanion = 1u << 20;
// What the first transfer asks for: a companion holds about 60 bytes per frame.
constexpr uint32_t kCompanionFirstRead = 4096;

// A companion holds headers and tokens only, the pixels stay in the mapping: one transfer brings
// it whole (one more for a long one), and the fields are taken from memory.
ErrName ReadCompanion(CFile* file, std::unique_ptr<CZRImage>* out) {
    std::string bytes(kCompanionFirstRead, '\0');
    uint32_t got = 0;
    ErrName err = file->Read(bytes.data(), kCompanionFirstRead, &got);
    if (err && err != ERR_EOF) return err;
    if (!err) {
        // The first transfer was filled: the rest, up to the end the file has now.
        const uint32_t size = file->GetSize();
        if (size > kMaxWholeCompanion) {
            if (ErrName e = file->Seek(0, FILE_SEEK_BEGIN)) return e;
            return ReadZRImageFile(file, out, true);
        }
        if (size > got) {
            bytes.resize(size);
            uint32_t more = 0;
            if (ErrName e = file->Read(bytes.data() + got, size - got, &more); e && e != ERR_EOF) return e;
            got += more;
        }
    }
    bytes.resize(got);
    CGrowableMemFile memory(std::move(bytes), FILE_READ);
    return ReadZRImageFile(&memory, out, true);
}

// Image files up to this size are read in one transfer and parsed from memory: the reader
// takes its fields one by one, each of which would otherwise be a transfer of its own.
constexpr uint32_t kMaxWholeImage = 64u << 20;

ErrName ReadImageFile(CFile* file, std::unique_ptr<CZRImage>* out) {
    const uint32_t size = file->GetSize();
    if (size > kMaxWholeImage) return ReadZRImageFile(file, out, false);
    std::string bytes(size, '\0');
    uint32_t got = 0;
    if (ErrName err = file->Read(bytes.data(), size, &got); err && err != ERR_EOF) return err;
    bytes.resize(got);
    CGrowableMemFile memory(std::move(bytes), FILE_READ);
    return ReadZRImageFile(&memory, out, false);
}

}  // namespace

ErrName LoadRLEImageFile(const char* name, std::unique_ptr<CZRImage>* out) {
    out->reset();
    if (!name) return ERR_BADPARAMS;
    std::string path = name;
    if (GetImageContainer()) {
        if (path.size() <= 4) return ERR_FILENOTFOUND;
        if (EndsWith(path, ".rle", true)) {
            // The companion is opened straight away: a missing one is the plain file's turn.
            ErrName err = nullptr;
            std::unique_ptr<CFile> companion = FileOpen((path + ".mmp").c_str(), FILE_READ, &err);
            if (companion) return ReadCompanion(companion.get(), out);
            if (err != ERR_FILENOTFOUND && err != ERR_PATHNOTFOUND && FileExists((path + ".mmp").c_str()))
                return err ? err : ERR_OPENFAIL;
        }
    }
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path.c_str(), FILE_READ, &err);
    if (!file) return err ? err : ERR_OPENFAIL;
    return ReadImageFile(file.get(), out);
}

ErrName ReadZRImageFile(CFile* file, std::unique_ptr<CZRImage>* out, bool useContainer) {
    out->reset();
    if (!file) return ERR_BADPARAMS;
    char tag[6];
    if (ErrName err = file->Read(tag, sizeof tag)) return err;
    std::unique_ptr<CZRImage> image;
    if (!std::memcmp(tag, "IMGBMP", 6)) {
        if (useContainer) return ERR_INVALIDFORMAT;
        image = std::make_unique<CZRBmpImage>();
    } else if (!std::memcmp(tag, "IMGRLE", 6)) {
        image = std::make_unique<CZRRLEImage>();
    } else {
        return ERR_WHATAMESS;
    }
    if (ErrName err = image->Load(file, useContainer)) return err;
    *out = std::move(image);
    return nullptr;
}
