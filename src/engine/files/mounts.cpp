/*
 * Routes each file call to the file service whose prefix matches the path. One registry owns the
 * services in a list sorted by prefix; FindMount picks the longest match and hands back the rest
 * of the path, which is what the service sees. Renames and moves work only inside one service.
 * Opening goes through a replaceable opener, MountedFileOpen by default, while the other calls use
 * the mounts directly. Pointers from FindMount are borrowed and end with the mount.
 */
#include "engine/files/mounts.h"

#include "engine/core/text.h"

#include <vector>

namespace {

struct TMount {
    std::string prefix;
    std::unique_ptr<CFileService> service;
};

struct TMountRegistry {
    bool created = false;
    size_t capacity = 0;
    std::vector<TMount> entries;
    FileOpenerFn opener = &MountedFileOpen;
};

// The one registry; lives from its first use to process exit.
TMountRegistry& Registry() {
    static TMountRegistry registry;
    if (!registry.created) {
        registry.created = true;
        registry.capacity = kDefaultMountCapacity;
    }
    return registry;
}

// Letter case is folded and, on a tie, the shorter prefix sorts first, so "" leads the list and
// "data/" stands before "data/maps/".
int ComparePrefixNoCase(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(FoldLower(a[i]));
        const unsigned char cb = static_cast<unsigned char>(FoldLower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool PathStartsWith(const char* path, const std::string& prefix) {
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Ends the match for a path shorter than the prefix, before anything past its terminator
        // is read.
        if (path[i] == '\0') return false;
        if (FoldLower(path[i]) != FoldLower(prefix[i])) return false;
    }
    return true;
}

} // namespace

void InitMounts(int capacity) {
    FreeMounts();
    TMountRegistry& r = Registry();
    // Zero or a negative capacity makes every later mount fail with ERR_OUTOFRANGE.
    r.capacity = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    r.entries.reserve(r.capacity);
}

void FreeMounts() {
    TMountRegistry& r = Registry();
    // Destroys the services, so pointers handed out by FindMount are dead after this.
    r.entries.clear();
    r.capacity = kDefaultMountCapacity;
}

ErrName MountFileService(const char* prefix, std::unique_ptr<CFileService> service) {
    if (!service || !prefix) return ERR_BADPARAMS;
    TMountRegistry& r = Registry();
    if (r.entries.size() >= r.capacity) return ERR_OUTOFRANGE;
    TMount m{prefix, std::move(service)};
    size_t at = 0;
    while (at < r.entries.size() && ComparePrefixNoCase(r.entries[at].prefix, m.prefix) <= 0) ++at;
    // An equal prefix goes behind the older one. FindMount keeps the first of equal length, so the
    // newer mount stays hidden until the older is removed.
    r.entries.insert(r.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(m));
    return nullptr;
}

std::unique_ptr<CFileService> UnmountFileService(const char* prefix) {
    if (!prefix) return nullptr;
    size_t length = 0;
    int index = -1;
    if (!FindMount(prefix, nullptr, &length, &index)) return nullptr;
    // The match must cover the whole argument: with only "data/" mounted, "data/maps" matches with
    // length 5 and the "m" at that place refuses it.
    if (prefix[length] != '\0') return nullptr;
    TMountRegistry& r = Registry();
    // Taken out before the erase, so the caller gets the live service; dropping the result
    // destroys it.
    std::unique_ptr<CFileService> service = std::move(r.entries[static_cast<size_t>(index)].service);
    r.entries.erase(r.entries.begin() + index);
    return service;
}

CFileService* FindMount(const char* path, const char** outRest, size_t* outLength, int* outIndex) {
    if (outRest) *outRest = path;
    if (outLength) *outLength = 0;
    if (outIndex) *outIndex = -1;
    if (!path) return nullptr;
    TMountRegistry& r = Registry();
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const std::string& p = r.entries[i].prefix;
        if (!PathStartsWith(path, p)) continue;
        // The test for best < 0 lets an empty prefix win when nothing longer matches. For
        // "data/maps/a.xml" under "", "data/" and "data/maps/" the result has length 10 and rest
        // "a.xml".
        if (best < 0 || p.size() > bestLength) {
            best = static_cast<int>(i);
            bestLength = p.size();
        }
    }
    if (best < 0) return nullptr;
    if (outRest) *outRest = path + bestLength;
    if (outLength) *outLength = bestLength;
    if (outIndex) *outIndex = best;
    return r.entries[static_cast<size_t>(best)].service.get();
}

int GetMountCount() { return static_cast<int>(Registry().entries.size()); }

const char* GetMountPrefix(int index) {
    TMountRegistry& r = Registry();
    if (index < 0 || static_cast<size_t>(index) >= r.entries.size()) return nullptr;
    return r.entries[static_cast<size_t>(index)].prefix.c_str();
}

void ResetMountsForTests() {
    FreeMounts();
    Registry().opener = &MountedFileOpen;
}

std::unique_ptr<CFile> FileOpen(const char* path, uint16_t mode, ErrName* outErr) {
    return Registry().opener(path, mode, outErr);
}

FileOpenerFn SetFileOpener(FileOpenerFn opener) {
    TMountRegistry& r = Registry();
    FileOpenerFn old = r.opener;
    r.opener = opener ? opener : &MountedFileOpen;
    return old;
}

FileOpenerFn GetFileOpener() { return Registry().opener; }

std::unique_ptr<CFile> MountedFileOpen(const char* path, uint16_t mode, ErrName* outErr) {
    const char* rest = nullptr;
    CFileService* s = FindMount(path, &rest);
    if (!s) {
        if (outErr) *outErr = ERR_FILE;
        return nullptr;
    }
    return s->Open(rest, mode, outErr);
}

bool FileExists(const char* path) {
    const char* rest = nullptr;
    CFileService* s = FindMount(path, &rest);
    return s && s->Exists(rest);
}

ErrName FileDelete(const char* path) {
    const char* rest = nullptr;
    CFileService* s = FindMount(path, &rest);
    return s ? s->Delete(rest) : ERR_FILE;
}

ErrName FileRename(const char* path, const char* newPath) {
    const char* rest = nullptr;
    const char* newRest = nullptr;
    CFileService* s = FindMount(path, &rest);
    CFileService* t = FindMount(newPath, &newRest);
    if (!s || s != t) return ERR_NOTIMPL;
    return s->Rename(rest, newRest);
}

ErrName FileCommitReplacing(const char* temp, const char* path) {
    const char* rest = nullptr;
    const char* newRest = nullptr;
    CFileService* s = FindMount(temp, &rest);
    CFileService* t = FindMount(path, &newRest);
    if (!s) return ERR_FILE;
    ErrName err = s == t ? s->RenameReplacing(rest, newRest) : ERR_NOTIMPL;
    // Different services give ERR_NOTIMPL too, but newRest belongs to t then, so the delete and
    // rename are for one service only.
    if (err == ERR_NOTIMPL && s == t) {
        err = s->Exists(newRest) ? s->Delete(newRest) : nullptr;
        if (!err) err = s->Rename(rest, newRest);
    }
    // The temporary file goes on any failure; the error answered stays that of the commit.
    if (err && s->Exists(rest)) s->Delete(rest);
    return err;
}

ErrName FileMoveSynced(const char* path, const char* newPath) {
    const char* rest = nullptr;
    const char* newRest = nullptr;
    CFileService* s = FindMount(path, &rest);
    CFileService* t = FindMount(newPath, &newRest);
    if (!s || s != t) return ERR_NOTIMPL;
    // RenameReplacing would overwrite the target, so an existing one is refused first.
    if (s->Exists(newRest)) return ERR_ALREADYEXISTS;
    const ErrName err = s->RenameReplacing(rest, newRest);
    return err == ERR_NOTIMPL ? s->Rename(rest, newRest) : err;
}

ErrName WriteFileReplacing(const char* path, const std::function<ErrName(CFile*)>& write) {
    if (!path || !*path) return ERR_BADPARAMS;
    // A sibling name normally keeps the temporary file on the same mount as the path, which
    // FileCommitReplacing needs to rename it.
    const std::string temp = std::string(path) + ".tmp";
    ErrName err = nullptr;
    {
        // The inner scope closes the file before it is deleted or renamed. A failed Flush counts
        // as a failed write, so the old file is kept.
        std::unique_ptr<CFile> file = FileOpen(temp.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (!file) return err ? err : ERR_OPENFAIL;
        err = write(file.get());
        if (!err) err = file->Flush();
    }
    if (err) {
        FileDelete(temp.c_str());
        return err;
    }
    return FileCommitReplacing(temp.c_str(), path);
}

ErrName FileMkDir(const char* folder, const char* name) {
    const char* rest = nullptr;
    CFileService* s = FindMount(folder, &rest);
    return s ? s->MkDir(rest, name) : ERR_FILE;
}

ErrName FileRmDir(const char* folder, const char* name) {
    const char* rest = nullptr;
    CFileService* s = FindMount(folder, &rest);
    return s ? s->RmDir(rest, name) : ERR_FILE;
}

ErrName FileFindFirst(TFindData* fd, const char* folder) {
    if (!fd) return ERR_BADPARAMS;
    // Cleared before the lookup: when no mount matches, FileFindNext and FileFindClose find null
    // and answer ERR_FILE.
    fd->service = nullptr;
    const char* rest = nullptr;
    CFileService* s = FindMount(folder, &rest);
    return s ? s->FindFirst(fd, rest) : ERR_FILE;
}

ErrName FileFindNext(TFindData* fd) {
    if (!fd || !fd->service) return ERR_FILE;
    // The listing stays with the service recorded in fd, so that mount must last until the close.
    return fd->service->FindNext(fd);
}

ErrName FileFindClose(TFindData* fd) {
    if (!fd || !fd->service) return ERR_FILE;
    return fd->service->FindClose(fd);
}

ErrName FileQuery(const char* path, uint32_t request, void* out, size_t outSize) {
    const char* rest = nullptr;
    CFileService* s = FindMount(path, &rest);
    return s ? s->QueryInfo(rest, request, out, outSize) : ERR_FILE;
}

ErrName FileQuery2(const char* path, uint32_t a, uint32_t b) {
    const char* rest = nullptr;
    CFileService* s = FindMount(path, &rest);
    return s ? s->QueryInfo2(rest, a, b) : ERR_FILE;
}
