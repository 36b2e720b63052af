// zrdev bfhp: list, read, write and remove files inside a ".bfhp" block file, through the same
// handle-pool file system the game mounts.
#include "commands.h"
#include "folder_tree.h"
#include "messages.h"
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

// Its 2 marks a wrong command line and becomes the exit code, so CmdBfhp can return this call
// directly.
int BfhpUsage() {
    std::fprintf(
        stderr,
        "usage: zrdev bfhp ls FILE [FOLDER] | get FILE INNER [LOCAL] | put [--block-size N] FILE INNER LOCAL"
        " | rm FILE INNER\n");
    return 2;
}

// Opens the block file; `create` makes a new one when it does not exist (and sets *created).
std::unique_ptr<CHPFS> OpenStore(const char* path, bool create, ErrName* err, bool* created = nullptr) {
    const uint16_t mode = FILE_READ | FILE_WRITE | FILE_SHARE_READ | FILE_SHARE_WRITE;
    std::unique_ptr<CFile> file = OpenOSPath(path, mode, err);
    auto pool = std::make_unique<CBFHP>();
    // Only ERR_FILENOTFOUND leads to creation. A file that exists but cannot be opened, or is
    // damaged, is reported and never overwritten.
    if (file) {
        *err = pool->Open(std::move(file));
    } else if (create && *err == ERR_FILENOTFOUND) {
        file = OpenOSPath(path, mode | FILE_CREATE, err);
        // Set before the pool formats the file, so that a Create that fails halfway still tells
        // Put there is a new file to remove.
        if (file && created) *created = true;
        if (file) *err = pool->Create(std::move(file), g_BlockSize);
    }
    if (*err) return nullptr;
    auto fs = std::make_unique<CHPFS>(std::move(pool));
    // A constructor cannot return an error, so what went wrong while the file system was set up is
    // fetched here, before anyone uses it.
    if ((*err = fs->GetInitError())) return nullptr;
    return fs;
}

int StoreFailure(const char* verb, const char* store, ErrName err) {
    return ReportFailure(verb, store, err,
                         err == ERR_INVALIDFORMAT ? "damaged, or not a block file (\"HPFS\")" : nullptr);
}

// The number of names in an inner path ("a/b\c.txt": 3).
int CountLevels(const std::string& inner) {
    int levels = 0;
    bool inName = false;
    for (char c : inner) {
        const bool sep = c == '/' || c == '\\';
        if (!sep && !inName) ++levels;
        inName = !sep;
    }
    return levels;
}

// Where and why a listing stopped. The innermost List call that fails fills it and the outer calls
// pass it up untouched; `words` stays null when the error name says enough.
struct TListFailure {
    std::string path;
    ErrName err = nullptr;
    const char* words = nullptr;
};

// Prints a folder's entries depth first, each folder line before its contents. The root is depth
// 0, so a file of N names sits in a folder of depth N - 1; Put accepts up to kMaxFolderDepth
// names, and the deepest such file is therefore still listed.
bool List(CHPFS* fs, const std::string& folder, int depth, TListFailure* failure) {
    if (depth >= kMaxFolderDepth) {
        *failure = {folder, ERR_INVALIDFORMAT, kFolderDepthProblem};
        return false;
    }
    TFindData fd;
    std::vector<std::pair<std::string, bool>> entries;
    ErrName err = fs->FindFirst(&fd, folder.c_str());
    // Names are copied out because the next FindNext reuses fd. Collecting them all first also
    // means the search is closed before the recursion starts its own, so one search is open at a
    // time however deep the tree is.
    for (; !err; err = fs->FindNext(&fd))
        entries.emplace_back(fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) != 0);
    fs->FindClose(&fd);
    // The normal end of a search is ERR_NOMOREFILES, and an empty folder ends the same way. Any
    // other error means the folder was not read to its end, so nothing of it is printed.
    if (err != ERR_NOMOREFILES) {
        *failure = {folder, err, err == ERR_NOTFOUND || err == ERR_UNKNOWN ? "no such folder" : nullptr};
        return false;
    }
    for (const auto& [name, dir] : entries) {
        const std::string path = folder.empty() ? name : folder + "/" + name;
        if (dir) {
            std::printf("%s/\n", path.c_str());
            if (!List(fs, path, depth + 1, failure)) return false;
        } else {
            std::unique_ptr<CFile> f =
                fs->Open(path.c_str(), FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
            if (!f) {
                *failure = {path, err};
                return false;
            }
            std::printf("%10u  %s\n", f->GetSize(), path.c_str());
        }
    }
    return true;
}

// Copies from the current position to the end in 64 KB pieces; 150000 bytes go as 65536, 65536 and
// 18928. A failure can leave part of the data in `to`, and the caller has to deal with that.
ErrName Copy(CFile* from, CFile* to) {
    std::vector<char> buf(65536);
    for (;;) {
        uint32_t got = 0;
        ErrName err = from->Read(buf.data(), static_cast<uint32_t>(buf.size()), &got);
        // ERR_EOF may arrive together with the last bytes, so it is let through and those bytes
        // are still written.
        if (err && err != ERR_EOF) return err;
        if (got && (err = to->Write(buf.data(), got))) return err;
        // A short read is the end. A file of exactly 65536 bytes takes one more round, which reads
        // 0 bytes and stops here.
        if (got < buf.size()) return nullptr;
    }
}

// Makes every folder on the way to `inner`'s last component; `made` gets the new ones in order.
ErrName MakeFolders(CHPFS* fs, const std::string& inner, std::vector<std::string>* made) {
    for (size_t at = inner.find_first_of("/\\"); at != std::string::npos;
         at = inner.find_first_of("/\\", at + 1)) {
        const std::string folder = inner.substr(0, at);
        if (fs->Exists(folder.c_str())) continue;
        const size_t cut = folder.find_last_of("/\\");
        const std::string parent = cut == std::string::npos ? "" : folder.substr(0, cut);
        const std::string name = cut == std::string::npos ? folder : folder.substr(cut + 1);
        if (ErrName err = fs->MkDir(parent.c_str(), name.c_str())) return err;
        made->push_back(folder);
    }
    return nullptr;
}

// Splits the path at its last separator because RmDir wants parent and name apart: "a/b" becomes
// "a" and "b", and a single name gets the empty parent, the root.
ErrName RemoveFolder(CHPFS* fs, const std::string& folder) {
    const size_t cut = folder.find_last_of("/\\");
    const std::string parent = cut == std::string::npos ? "" : folder.substr(0, cut);
    const std::string name = cut == std::string::npos ? folder : folder.substr(cut + 1);
    return fs->RmDir(parent.c_str(), name.c_str());
}

// A search that finds an entry, or finds that there are none, proves a folder; any other error
// counts as no folder.
bool IsFolder(CHPFS* fs, const char* inner) {
    TFindData fd;
    const ErrName listing = fs->FindFirst(&fd, inner);
    fs->FindClose(&fd);
    return !listing || listing == ERR_NOMOREFILES;
}

int Ls(const char* store, const char* folder) {
    ErrName err = nullptr;
    auto fs = OpenStore(store, false, &err);
    if (!fs) return StoreFailure("bfhp ls", store, err);
    TListFailure failure;
    if (List(fs.get(), folder, 0, &failure)) return 0;
    return ReportFailure("bfhp ls", std::string(store) + ": " + (failure.path.empty() ? "/" : failure.path),
                         failure.err, failure.words);
}

int Get(const char* store, const char* inner, const char* local) {
    ErrName err = nullptr;
    auto fs = OpenStore(store, false, &err);
    if (!fs) return StoreFailure("bfhp get", store, err);
    const std::string subject = std::string(store) + ": " + inner;
    // Opened before the local file, which is replaced on opening: a mistyped inner name must not
    // empty an existing local file.
    std::unique_ptr<CFile> in = fs->Open(inner, FILE_READ | FILE_SHARE_READ, &err);
    if (!in) return ReportFailure("bfhp get", subject, err, err == ERR_NOTFOUND ? "no such file" : nullptr);
    if (local) {
        std::unique_ptr<CFile> out = OpenOSPath(local, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (!out) return ReportFailure("bfhp get", local, err);
        return (err = Copy(in.get(), out.get())) ? ReportFailure("bfhp get", subject, err) : 0;
    }
    std::vector<char> buf(in->GetSize());
    if (buf.empty()) return 0;
    if ((err = in->Read(buf.data(), static_cast<uint32_t>(buf.size()))))
        return ReportFailure("bfhp get", subject, err);
    // Output is buffered, so a full disk or closed pipe may show only at the flush; checking
    // fwrite alone would report success.
    if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size() || std::fflush(stdout) != 0)
        return ReportFailure("bfhp get", "standard output", ERR_WRITEFAIL);
    return 0;
}

// Writes LOCAL as INNER. A put that fails leaves the block file as it was: a replaced file gets
// its old bytes back and a new one is removed with the folders made for it.
int Put(const char* store, const char* inner, const char* local) {
    const std::string subject = std::string(store) + ": " + inner;
    if (CountLevels(inner) > kMaxFolderDepth)
        return ReportFailure("bfhp put", subject, ERR_BADPARAMS, kFolderDepthProblem);
    ErrName err = nullptr;
    // Opened before the store, so a missing local file creates neither a block file nor folders.
    std::unique_ptr<CFile> in = OpenOSPath(local, FILE_READ | FILE_SHARE_READ, &err);
    if (!in) return ReportFailure("bfhp put", local, err);
    bool created = false;
    auto fs = OpenStore(store, true, &err, &created);
    if (!fs) {
        if (created) std::remove(store);
        return StoreFailure("bfhp put", store, err);
    }
    std::vector<std::string> made;
    if ((err = MakeFolders(fs.get(), inner, &made))) {
        // `made` runs from parent to child, so it is undone backwards: "a/b" has to go before "a",
        // which is not empty until then.
        for (auto f = made.rbegin(); f != made.rend(); ++f) RemoveFolder(fs.get(), *f);
        fs->GetPool()->Commit();
        return ReportFailure("bfhp put", subject, err);
    }
    // The old content, kept until the new one is in place.
    std::vector<char> old;
    bool replacing = false;
    // `was` lives only as long as this if statement, so the reading handle is closed before the
    // same file is opened for replacing.
    if (std::unique_ptr<CFile> was = fs->Open(inner, FILE_READ | FILE_SHARE_READ, &err)) {
        replacing = true;
        old.resize(was->GetSize());
        if (!old.empty() && (err = was->Read(old.data(), static_cast<uint32_t>(old.size()))))
            return ReportFailure("bfhp put", subject, err,
                                 "the old content cannot be read; nothing was changed");
    }
    std::unique_ptr<CFile> out = fs->Open(inner, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!out) {
        // Nothing was written; only folders made for the put go again.
        const char* words = IsFolder(fs.get(), inner) ? "is a folder" : nullptr;
        for (auto f = made.rbegin(); f != made.rend(); ++f) RemoveFolder(fs.get(), *f);
        fs->GetPool()->Commit();
        fs.reset();
        if (created) std::remove(store);
        return ReportFailure("bfhp put", subject, err, words);
    }
    err = Copy(in.get(), out.get());
    ErrName undo = nullptr;
    // Rewinding first makes Truncate cut at 0; otherwise the part of the new content already
    // written would stay in front of the old bytes. An old file of 0 bytes needs no write.
    if (err && replacing) {
        // The file's blocks went back to the store as it was emptied, so the old bytes fit again.
        undo = out->Seek(0, 0);
        if (!undo) undo = out->Truncate();
        if (!undo && !old.empty()) undo = out->Write(old.data(), static_cast<uint32_t>(old.size()));
    }
    // Closed before the delete and the commit below, so that no open handle stands in the way of
    // removing the file.
    out.reset();
    if (err && !replacing) {
        undo = fs->Delete(inner);
        // Stops at the first failure, since a parent cannot be removed while its child remains,
        // and `undo` keeps that first error for the message.
        for (auto f = made.rbegin(); f != made.rend() && !undo; ++f) undo = RemoveFolder(fs.get(), *f);
    }
    const ErrName committed = fs->GetPool()->Commit();
    fs.reset();
    // A block file made for this put goes again when the put fails.
    if (err && created && !undo) std::remove(store);
    // The copy's error is reported ahead of a commit error, because it is the cause the user can
    // act on.
    if (err) {
        std::string words = err == ERR_ALLOCFAIL ? "the block file has no room for it" : DescribeError(err);
        words += undo        ? std::string("; the old state could not be restored: ") + undo
                 : replacing ? "; the old content is kept"
                             : "; nothing was added";
        return ReportFailure("bfhp put", subject, err, words.c_str());
    }
    return committed ? ReportFailure("bfhp put", store, committed) : 0;
}

int Rm(const char* store, const char* inner) {
    ErrName err = nullptr;
    auto fs = OpenStore(store, false, &err);
    if (!fs) return StoreFailure("bfhp rm", store, err);
    const std::string subject = std::string(store) + ": " + inner;
    if (CountLevels(inner) == 0)
        return ReportFailure("bfhp rm", subject, ERR_BADPARAMS, "the root folder cannot be removed");
    // A folder lists (or is empty); anything else is removed as a file.
    TFindData fd;
    // One search sorts out three cases: an entry found means a folder with contents, which is
    // refused; ERR_NOMOREFILES means an empty folder; any other error sends the path to Delete as
    // a file.
    const ErrName listing = fs->FindFirst(&fd, inner);
    fs->FindClose(&fd);
    if (!listing)
        return ReportFailure("bfhp rm", subject, ERR_UNKNOWN, "the folder is not empty; remove its files first");
    err = listing == ERR_NOMOREFILES ? RemoveFolder(fs.get(), inner) : fs->Delete(inner);
    if (err) {
        const char* words = err == ERR_NOTFOUND  ? "no such file or folder"
                            : err == ERR_UNKNOWN ? "cannot be removed (open?)"
                                                 : nullptr;
        return ReportFailure("bfhp rm", subject, err, words);
    }
    return (err = fs->GetPool()->Commit()) ? ReportFailure("bfhp rm", store, err) : 0;
}

} // namespace

// The argument count is checked with each verb, so a known verb with too many or too few arguments
// ends in the usage text as an unknown one does.
int CmdBfhp(int argc, char** argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "put") && !std::strcmp(argv[2], "--block-size")) {
        g_BlockSize = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        // Drop the option: the rest reads as a plain put.
        for (int i = 2; i + 2 < argc; ++i) argv[i] = argv[i + 2];
        argc -= 2;
    }
    if (argc < 3) return BfhpUsage();
    const char* verb = argv[1];
    if (!std::strcmp(verb, "ls") && argc <= 4) return Ls(argv[2], argc == 4 ? argv[3] : "");
    if (!std::strcmp(verb, "get") && (argc == 4 || argc == 5))
        return Get(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (!std::strcmp(verb, "put") && argc == 5) return Put(argv[2], argv[3], argv[4]);
    if (!std::strcmp(verb, "rm") && argc == 4) return Rm(argv[2], argv[3]);
    return BfhpUsage();
}
