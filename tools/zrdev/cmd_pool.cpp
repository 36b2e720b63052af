// zrdev pool make: writes a pool file ("POOL") for fixtures; the program itself never makes one.
// With a folder, its tree is copied in through the handle-table pool and the file system that
// the "HPFS" mount kind puts over a pool file.
#include "commands.h"
#include "os_path.h"

#include "engine/files/file_handle_pool.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zrdev pool make [--unit N] OUT [DIR]\n");
    return 2;
}

int Fail(ErrName err) {
    std::fprintf(stderr, "%s\n", err ? err : ERR_UNKNOWN);
    return 1;
}

// Copies the mounted folder `from` (below the "in/" mount) into `fs` at `to`.
ErrName CopyTree(CHPFS* fs, const std::string& from, const std::string& to, int depth) {
    if (depth > 64) return ERR_BADPARAMS;
    TFindData fd;
    std::vector<std::pair<std::string, bool>> entries;
    const std::string folder = "in/" + from;
    ErrName err = FileFindFirst(&fd, folder.c_str());
    for (; !err; err = FileFindNext(&fd)) entries.emplace_back(fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) != 0);
    FileFindClose(&fd);
    if (err != ERR_NOMOREFILES) return err;
    for (const auto& [name, dir] : entries) {
        const std::string src = from.empty() ? name : from + "/" + name;
        const std::string dst = to.empty() ? name : to + "/" + name;
        if (dir) {
            if ((err = fs->MkDir(to.c_str(), name.c_str()))) return err;
            if ((err = CopyTree(fs, src, dst, depth + 1))) return err;
            continue;
        }
        std::unique_ptr<CFile> in = FileOpen(("in/" + src).c_str(), FILE_READ | FILE_SHARE_READ, &err);
        if (!in) return err;
        std::unique_ptr<CFile> out = fs->Open(dst.c_str(), FILE_WRITE | FILE_CREATE, &err);
        if (!out) return err;
        std::vector<char> buf(in->GetSize());
        if (!buf.empty()) {
            if ((err = in->Read(buf.data(), static_cast<uint32_t>(buf.size())))) return err;
            if ((err = out->Write(buf.data(), static_cast<uint32_t>(buf.size())))) return err;
        }
    }
    return nullptr;
}

} // namespace

int CmdPool(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "make") != 0) return Usage();
    uint32_t unit = 16;
    int at = 2;
    if (!std::strcmp(argv[at], "--unit")) {
        if (at + 2 >= argc) return Usage();
        unit = static_cast<uint32_t>(std::strtoul(argv[at + 1], nullptr, 10));
        at += 2;
    }
    if (argc - at < 1 || argc - at > 2) return Usage();
    const char* out = argv[at];
    const char* dir = argc - at == 2 ? argv[at + 1] : nullptr;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file =
        OpenOSPath(out, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE | FILE_SHARE_READ, &err);
    if (!file) return Fail(err);
    if ((err = CFileHandlePool::WriteEmpty(file.get(), unit, 0))) return Fail(err);
    if (!dir) return 0;
    auto pool = std::make_unique<CFileHandlePool>();
    if ((err = pool->Open(std::move(file)))) return Fail(err);
    CHPFS fs(std::make_unique<CHandleTablePool>(std::move(pool)));
    if ((err = fs.GetInitError())) return Fail(err);
    InitMounts(kDefaultMountCapacity);
    if ((err = MountOSFolder("in/", dir))) return Fail(err);
    err = CopyTree(&fs, "", "", 0);
    FreeMounts();
    return err ? Fail(err) : 0;
}
