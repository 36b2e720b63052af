// zrdev lz: write and read LZSS and LZIS containers.
#include "commands.h"
#include "messages.h"
#include "os_path.h"

#include "engine/files/compressed_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int LzUsage() {
    std::fprintf(stderr, "usage: zrdev lz pack --lzss|--lzis [--level N] IN OUT | lz unpack IN OUT\n");
    return 2;
}

// Only a format error gets words of its own; for other errors ReportFailure receives null.
int Fail(const char* verb, const char* file, ErrName err) {
    return ReportFailure(verb, file, err, err == ERR_INVALIDFORMAT ? "damaged, or not an LZSS or LZIS container" : nullptr);
}

// Reads a whole plain file.
ErrName ReadAll(const char* path, std::vector<uint8_t>* out) {
    ErrName err = nullptr;
    auto f = OpenOSPath(path, FILE_READ | FILE_SHARE_READ, &err);
    if (!f) return err;
    out->resize(f->GetSize());
    // An empty file counts as success and leaves the vector empty, without a read of zero bytes.
    return out->empty() ? nullptr : f->Read(out->data(), static_cast<uint32_t>(out->size()));
}

constexpr uint16_t kModeNew = FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE;

int Pack(int argc, char** argv) {
    bool lzss = false, lzis = false;
    long level = -1;
    const char* in = nullptr;
    const char* out = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--lzss")) lzss = true;
        else if (!std::strcmp(argv[i], "--lzis")) lzis = true;
        else if (!std::strcmp(argv[i], "--level") && i + 1 < argc) level = std::strtol(argv[++i], nullptr, 0);
        else if (!in) in = argv[i];
        else if (!out) out = argv[i];
        else return LzUsage();
    }
    // The equality catches both bad cases, neither kind given and both given. A level above 255
    // would be cut by the cast to one byte below.
    if (lzss == lzis || !in || !out || level > 255) return LzUsage();
    // A negative level, given or left at -1, selects the default of the chosen kind.
    if (level < 0) level = lzss ? 0xC5 : kSaveLevel;
    std::vector<uint8_t> data;
    // The input is in memory before the output is opened, so an unreadable input leaves an
    // existing output file untouched.
    if (ErrName err = ReadAll(in, &data)) return Fail("lz pack", in, err);
    ErrName err = nullptr;
    auto raw = OpenOSPath(out, kModeNew, &err);
    if (!raw) return Fail("lz pack", out, err);
    std::unique_ptr<CCompressedFile> f;
    if (lzss) f = CLzssFile::Create(raw.release(), kSaveBlockSize, static_cast<uint8_t>(level), true, &err);
    else f = CLzisFile::Create(raw.release(), kSaveBlockSize, static_cast<uint8_t>(level), true, &err);
    if (!f) return ReportFailure("lz pack", out, err, err == ERR_BADPARAMS ? "no such level for this kind" : nullptr);
    // An empty input writes no data, but the container is still created and flushed.
    if (!data.empty() && (err = f->Write(data.data(), static_cast<uint32_t>(data.size())))) return Fail("lz pack", out, err);
    if ((err = f->Flush())) return Fail("lz pack", out, err);
    return 0;
}

int Unpack(int argc, char** argv) {
    if (argc != 4) return LzUsage();
    ErrName err = nullptr;
    auto f = WrapCompressedFile(OpenOSPath(argv[2], FILE_READ | FILE_SHARE_READ, &err), FILE_READ, &err);
    if (!f) return Fail("lz unpack", argv[2], err);
    // The wrapper may answer a file that is no compressed container; the cast refuses it, so a
    // plain file is not copied out as if it had been unpacked.
    if (!ZrCast<CCompressedFile>(f.get())) return Fail("lz unpack", argv[2], ERR_INVALIDFORMAT);
    // The whole content is unpacked into memory first, so a damaged container fails before the
    // output file is replaced.
    std::vector<uint8_t> data(f->GetSize());
    if (!data.empty() && (err = f->Read(data.data(), static_cast<uint32_t>(data.size()))))
        return Fail("lz unpack", argv[2], err);
    auto out = OpenOSPath(argv[3], kModeNew, &err);
    if (!out) return Fail("lz unpack", argv[3], err);
    if (!data.empty() && (err = out->Write(data.data(), static_cast<uint32_t>(data.size()))))
        return Fail("lz unpack", argv[3], err);
    return 0;
}

} // namespace

int CmdLz(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "pack")) return Pack(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "unpack")) return Unpack(argc, argv);
    return LzUsage();
}
