// zrdev pool make: writes a pool file ("POOL") for fixtures; the program itself never makes one.
// With a folder, its tree is copied in through the handle-table pool and the file system that
// the "HPFS" mount kind puts over a pool file.
#include "commands.h"
#include "folder_tree.h"
#include "messages.h"
#include "os_path.h"

#include "engine/files/file_handle_pool.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The unit sizes a pool file accepts.
constexpr uint32_t kMinUnit = 1;
constexpr uint32_t kMaxUnit = 1u << 20;

int PoolUsage() {
    std::fprintf(stderr, "usage: zrdev pool make [--unit N] OUT [DIR]\n");
    return 2;
}

struct TCopyFailure {
    std::string path;
    ErrName err = nullptr;
    const char* words = nullptr;
};

// Copies the mounted folder `from` (below the "in/" mount) into `fs` at `to`.
bool CopyTree(CHPFS* fs, const std::string& from, const std::string& to, int depth, TCopyFailure* failure) {
    if (depth >= kMaxFolderDepth) {
        *failure = {from, ERR_BADPARAMS, kFolderDepthProblem};
        return false;
    }
    TFindData fd;
    std::vector<std::pair<std::string, bool>> entries;
    const std::string folder = "in/" + from;
    ErrName err = FileFindFirst(&fd, folder.c_str());
    for (; !err; err = FileFindNext(&fd))
        entries.emplace_back(fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) != 0);
    FileFindClose(&fd);
    if (err != ERR_NOMOREFILES) {
        *failure = {from, err};
        return false;
    }
    for (const auto& [name, dir] : entries) {
        const std::string src = from.empty() ? name : from + "/" + name;
        const std::string dst = to.empty() ? name : to + "/" + name;
        if (dir) {
            if ((err = fs->MkDir(to.c_str(), name.c_str()))) {
                *failure = {src, err};
                return false;
            }
            if (!CopyTree(fs, src, dst, depth + 1, failure)) return false;
            continue;
        }
        std::unique_ptr<CFile> in = FileOpen(("in/" + src).c_str(), FILE_READ | FILE_SHARE_READ, &err);
        std::unique_ptr<CFile> out;
        if (in) out = fs->Open(dst.c_str(), FILE_WRITE | FILE_CREATE, &err);
        std::vector<char> buf(in ? in->GetSize() : 0);
        if (out && !buf.empty()) {
            err = in->Read(buf.data(), static_cast<uint32_t>(buf.size()));
            if (!err) err = out->Write(buf.data(), static_cast<uint32_t>(buf.size()));
        }
        if (err) {
            *failure = {src, err, err == ERR_ALLOCFAIL ? "the pool file has no room for it" : nullptr};
            return false;
        }
    }
    return true;
}

// Writes the pool file into `out`, an open file; reports and answers 1 on failure.
int Make(std::unique_ptr<CFile> file, uint32_t unit, const char* dir) {
    if (ErrName err = CFileHandlePool::WriteEmpty(file.get(), unit, 0))
        return ReportFailure("pool make", "", err);
    if (!dir) return 0;
    auto pool = std::make_unique<CFileHandlePool>();
    if (ErrName err = pool->Open(std::move(file))) return ReportFailure("pool make", "", err);
    CHPFS fs(std::make_unique<CHandleTablePool>(std::move(pool)));
    if (ErrName err = fs.GetInitError()) return ReportFailure("pool make", "", err);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return ReportFailure("pool make", dir, ERR_PATHNOTFOUND);
    InitMounts(kDefaultMountCapacity);
    TCopyFailure failure;
    if (ErrName err = MountOSFolder("in/", dir))
        failure = {"", err};
    else
        CopyTree(&fs, "", "", 0, &failure);
    FreeMounts();
    if (failure.err) {
        const std::string subject =
            failure.path.empty() ? std::string(dir) : std::string(dir) + "/" + failure.path;
        return ReportFailure("pool make", subject, failure.err, failure.words);
    }
    return 0;
}

} // namespace

int CmdPool(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "make") != 0) return PoolUsage();
    uint32_t unit = 16;
    int at = 2;
    if (!std::strcmp(argv[at], "--unit")) {
        if (at + 2 >= argc) return PoolUsage();
        char* end = nullptr;
        const unsigned long n = std::strtoul(argv[at + 1], &end, 10);
        if (*end || n < kMinUnit || n > kMaxUnit)
            return ReportFailure("pool make", std::string("--unit ") + argv[at + 1], ERR_BADPARAMS,
                                 "the unit is 1 to 1048576 bytes");
        unit = static_cast<uint32_t>(n);
        at += 2;
    }
    if (argc - at < 1 || argc - at > 2) return PoolUsage();
    const char* out = argv[at];
    const char* dir = argc - at == 2 ? argv[at + 1] : nullptr;
    // The pool file is written beside OUT under a name of its own and takes OUT's place only when
    // it is complete: a failure leaves OUT as it was (or absent).
    const std::string partial = std::string(out) + ".partial";
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = OpenOSPath(
        partial.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE | FILE_SHARE_READ, &err);
    if (!file) return ReportFailure("pool make", out, err);
    const int rc = Make(std::move(file), unit, dir);
    std::error_code ec;
    if (rc) {
        std::filesystem::remove(partial, ec);
        return rc;
    }
    // Synced, renamed over OUT and the folder synced: OUT is the old file or the new one.
    const std::filesystem::path target = std::filesystem::absolute(out, ec);
    COSFileService folder(target.parent_path().string());
    if (ErrName e = ec ? ERR_BADPARAMS : folder.RenameReplacing(target.filename().string().append(".partial").c_str(),
                                                                 target.filename().string().c_str())) {
        std::filesystem::remove(partial, ec);
        return ReportFailure("pool make", out, e);
    }
    return 0;
}
