// zrdev bfhp: list, read, write and remove files inside a ".bfhp" block file, through the same
// handle-pool file system the game mounts.
#include "commands.h"
#include "os_path.h"

#include "engine/files/bfhp.h"
#include "engine/files/hpfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program's own block size; "put --block-size N" picks another for a new file (small fixtures).
uint32_t g_BlockSize = 4096;
// Folder trees of damaged files may loop; listings stop this deep.
constexpr int kMaxDepth = 64;

int Usage() {
    std::fprintf(stderr, "usage: zrdev bfhp ls FILE [FOLDER] | get FILE INNER [LOCAL] | put [--block-size N] FILE INNER LOCAL"
                         " | rm FILE INNER\n");
    return 2;
}

int Fail(ErrName err) {
    std::fprintf(stderr, "%s\n", err ? err : ERR_UNKNOWN);
    return 1;
}

// Opens the block file; `create` makes a new one when it does not exist.
std::unique_ptr<CHPFS> OpenStore(const char* path, bool create, ErrName* err) {
    const uint16_t mode = FILE_READ | FILE_WRITE | FILE_SHARE_READ | FILE_SHARE_WRITE;
    std::unique_ptr<CFile> file = OpenOSPath(path, mode, err);
    auto pool = std::make_unique<CBFHP>();
    if (file) {
        *err = pool->Open(std::move(file));
    } else if (create) {
        file = OpenOSPath(path, mode | FILE_CREATE, err);
        if (file) *err = pool->Create(std::move(file), g_BlockSize);
    }
    if (*err) return nullptr;
    auto fs = std::make_unique<CHPFS>(std::move(pool));
    if ((*err = fs->GetInitError())) return nullptr;
    return fs;
}

ErrName List(CHPFS* fs, const std::string& folder, int depth) {
    if (depth > kMaxDepth) return ERR_INVALIDFORMAT;
    TFindData fd;
    std::vector<std::pair<std::string, bool>> entries;
    ErrName err = fs->FindFirst(&fd, folder.c_str());
    for (; !err; err = fs->FindNext(&fd)) entries.emplace_back(fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) != 0);
    fs->FindClose(&fd);
    if (err != ERR_NOMOREFILES) return err;
    for (const auto& [name, dir] : entries) {
        const std::string path = folder.empty() ? name : folder + "/" + name;
        if (dir) {
            std::printf("%s/\n", path.c_str());
            if ((err = List(fs, path, depth + 1))) return err;
        } else {
            std::unique_ptr<CFile> f = fs->Open(path.c_str(), FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
            if (!f) return err;
            std::printf("%10u  %s\n", f->GetSize(), path.c_str());
        }
    }
    return nullptr;
}

ErrName Copy(CFile* from, CFile* to) {
    std::vector<char> buf(65536);
    for (;;) {
        uint32_t got = 0;
        ErrName err = from->Read(buf.data(), static_cast<uint32_t>(buf.size()), &got);
        if (err && err != ERR_EOF) return err;
        if (got && (err = to->Write(buf.data(), got))) return err;
        if (got < buf.size()) return nullptr;
    }
}

// Makes every folder on the way to `inner`'s last component.
ErrName MakeFolders(CHPFS* fs, const std::string& inner) {
    for (size_t at = inner.find_first_of("/\\"); at != std::string::npos; at = inner.find_first_of("/\\", at + 1)) {
        const std::string folder = inner.substr(0, at);
        if (fs->Exists(folder.c_str())) continue;
        const size_t cut = folder.find_last_of("/\\");
        const std::string parent = cut == std::string::npos ? "" : folder.substr(0, cut);
        const std::string name = cut == std::string::npos ? folder : folder.substr(cut + 1);
        if (ErrName err = fs->MkDir(parent.c_str(), name.c_str())) return err;
    }
    return nullptr;
}

} // namespace

int CmdBfhp(int argc, char** argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "put") && !std::strcmp(argv[2], "--block-size")) {
        g_BlockSize = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        // Drop the option: the rest reads as a plain put.
        for (int i = 2; i + 2 < argc; ++i) argv[i] = argv[i + 2];
        argc -= 2;
    }
    if (argc < 3) return Usage();
    const char* verb = argv[1];
    const char* store = argv[2];
    ErrName err = nullptr;
    if (!std::strcmp(verb, "ls") && argc <= 4) {
        auto fs = OpenStore(store, false, &err);
        if (!fs) return Fail(err);
        return (err = List(fs.get(), argc == 4 ? argv[3] : "", 0)) ? Fail(err) : 0;
    }
    if (!std::strcmp(verb, "get") && (argc == 4 || argc == 5)) {
        auto fs = OpenStore(store, false, &err);
        if (!fs) return Fail(err);
        std::unique_ptr<CFile> in = fs->Open(argv[3], FILE_READ | FILE_SHARE_READ, &err);
        if (!in) return Fail(err);
        if (argc == 5) {
            std::unique_ptr<CFile> out = OpenOSPath(argv[4], FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
            if (!out) return Fail(err);
            return (err = Copy(in.get(), out.get())) ? Fail(err) : 0;
        }
        std::vector<char> buf(in->GetSize());
        if (!buf.empty() && (err = in->Read(buf.data(), static_cast<uint32_t>(buf.size())))) return Fail(err);
        if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return Fail(ERR_WRITEFAIL);
        return 0;
    }
    if (!std::strcmp(verb, "put") && argc == 5) {
        std::unique_ptr<CFile> in = OpenOSPath(argv[4], FILE_READ | FILE_SHARE_READ, &err);
        if (!in) return Fail(err);
        auto fs = OpenStore(store, true, &err);
        if (!fs) return Fail(err);
        if ((err = MakeFolders(fs.get(), argv[3]))) return Fail(err);
        std::unique_ptr<CFile> out = fs->Open(argv[3], FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (!out) return Fail(err);
        if ((err = Copy(in.get(), out.get()))) return Fail(err);
        out.reset();
        return (err = fs->GetPool()->Commit()) ? Fail(err) : 0;
    }
    if (!std::strcmp(verb, "rm") && argc == 4) {
        auto fs = OpenStore(store, false, &err);
        if (!fs) return Fail(err);
        const std::string inner = argv[3];
        if (fs->Delete(inner.c_str())) {
            // Not a file: an empty folder, then.
            const size_t cut = inner.find_last_of("/\\");
            const std::string parent = cut == std::string::npos ? "" : inner.substr(0, cut);
            const std::string name = cut == std::string::npos ? inner : inner.substr(cut + 1);
            if ((err = fs->RmDir(parent.c_str(), name.c_str()))) return Fail(err);
        }
        return (err = fs->GetPool()->Commit()) ? Fail(err) : 0;
    }
    return Usage();
}
