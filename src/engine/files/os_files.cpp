#include "engine/files/os_files.h"

#include "engine/core/le.h"
#include "engine/core/text.h"
#include "engine/files/mounts.h"
#include "platform/os_file.h"

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <map>

// ---------------------------------------------------------------------------------------------
// Error mapping

ErrName MapOSError(int err, ErrName fallback) {
    switch (err) {
    case 0: return nullptr;
    case ENOENT: return ERR_FILENOTFOUND;
    case ENOTDIR: return ERR_PATHNOTFOUND;
    case EMFILE:
    case ENFILE: return ERR_TOOMANYOPENFILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERR_ACCESSDENIED;
    case EROFS: return ERR_WRITEPROTECTED;
    case ENOSPC:
    case EDQUOT: return ERR_DISKFULL;
    case EEXIST: return ERR_FILEEXIST;
    case EBUSY:
    case ETXTBSY: return ERR_SHARING;
    case ENXIO:
    case ENODEV: return ERR_NOTREADY;
    default: return fallback;
    }
}

// ---------------------------------------------------------------------------------------------
// Share modes: one table of the open OS files of this process, by file identity.

namespace {

struct TShareEntry {
    const void* owner;
    uint16_t mode;
};

struct TShareTable {
    std::mutex lock;
    std::map<std::pair<uint64_t, uint64_t>, std::vector<TShareEntry>> open;
};

// Never destroyed: files held by other static objects close after static destruction began.
TShareTable& Shares() {
    static TShareTable* table = new TShareTable;
    return *table;
}

bool SharingConflicts(const std::vector<TShareEntry>& entries, uint16_t mode) {
    for (const TShareEntry& e : entries) {
        if ((mode & FILE_READ) && !(e.mode & FILE_SHARE_READ)) return true;
        if ((mode & FILE_WRITE) && !(e.mode & FILE_SHARE_WRITE)) return true;
        if ((e.mode & FILE_READ) && !(mode & FILE_SHARE_READ)) return true;
        if ((e.mode & FILE_WRITE) && !(mode & FILE_SHARE_WRITE)) return true;
    }
    return false;
}

bool IsOpen(uint64_t device, uint64_t inode) {
    TShareTable& t = Shares();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.open.find({device, inode});
    return it != t.open.end() && !it->second.empty();
}

std::string FoldedName(const std::string& s) {
    std::string f(s);
    for (char& c : f) c = FoldLower(c);
    return f;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Splits a name at "\" and "/"; drops empty and "." components. Refuses what would leave the root.
ErrName SplitName(const char* name, std::vector<std::string>* out) {
    out->clear();
    if (!name) return ERR_BADPARAMS;
    if (name[0] == '/' || name[0] == '\\') return ERR_ACCESSDENIED;
    std::string part;
    for (const char* p = name;; ++p) {
        const char c = *p;
        if (c == '/' || c == '\\' || c == '\0') {
            if (part == "..") return ERR_ACCESSDENIED;
            if (!part.empty() && part != ".") out->push_back(part);
            part.clear();
            if (c == '\0') break;
            continue;
        }
        // Drive letters ("c:") and anything else with a colon.
        if (c == ':') return ERR_ACCESSDENIED;
        part.push_back(c);
    }
    return nullptr;
}

bool FoldedLess(const os::TDirEntry& a, const os::TDirEntry& b) {
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(FoldLower(a.name[i]));
        const unsigned char y = static_cast<unsigned char>(FoldLower(b.name[i]));
        if (x != y) return x < y;
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
}

uint32_t AttributesOf(const os::TDirEntry& e) {
    uint32_t a = 0;
    if (e.isDir) a |= FILE_ATTR_DIRECTORY;
    if (!e.ownerWritable) a |= FILE_ATTR_READONLY;
    return a ? a : FILE_ATTR_NORMAL;
}

struct TListing {
    std::vector<os::TDirEntry> entries;
    size_t next = 0;
};

// More folders than this and the whole index starts afresh; keeps a long run's memory bounded.
constexpr size_t kMaxCachedFolders = 1024;

// An index key as the OS spells the folder (the empty key is the current folder).
std::string OSFolder(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

} // namespace

// ---------------------------------------------------------------------------------------------
// COSFile

COSFile::COSFile(int fd, uint16_t mode, uint64_t device, uint64_t inode)
    : m_Fd(fd), m_Device(device), m_Inode(inode) {
    m_OpenMode = mode;
    m_Ready = 1;
    m_OwnsUnderlying = 1;
}

COSFile::~COSFile() {
    {
        TShareTable& t = Shares();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.open.find({m_Device, m_Inode});
        if (it != t.open.end()) {
            auto& v = it->second;
            v.erase(std::remove_if(v.begin(), v.end(), [this](const TShareEntry& e) { return e.owner == this; }),
                    v.end());
            if (v.empty()) t.open.erase(it);
        }
    }
    if (m_Fd >= 0) os::CloseFile(m_Fd);
}

ErrName COSFile::TransferIn(void* buffer, uint32_t pos, uint32_t count, uint32_t* outCount) {
    uint32_t scratch;
    uint32_t& done = outCount ? *outCount : scratch;
    done = 0;
    if (count && !buffer) return ERR_BADPARAMS;
    // Positions are 32-bit: nothing is read beyond 4 GB.
    const uint32_t n = std::min<uint32_t>(count, 0xFFFFFFFFu - pos);
    size_t got = 0;
    const int err = os::ReadAt(m_Fd, buffer, n, pos, &got);
    done = static_cast<uint32_t>(got);
    m_Pos.store(pos + done);
    if (err) return MapOSError(err, ERR_READFAIL);
    return done < count ? ERR_EOF : nullptr;
}

ErrName COSFile::TransferOut(const void* data, uint32_t pos, uint32_t count, uint32_t* outCount) {
    uint32_t scratch;
    uint32_t& done = outCount ? *outCount : scratch;
    done = 0;
    if (count && !data) return ERR_BADPARAMS;
    if (static_cast<uint64_t>(pos) + count > 0xFFFFFFFFull) return ERR_WRITEFAIL;
    size_t put = 0;
    const int err = os::WriteAt(m_Fd, data, count, pos, &put);
    done = static_cast<uint32_t>(put);
    m_Pos.store(pos + done);
    return MapOSError(err, ERR_WRITEFAIL);
}

ErrName COSFile::Read(void* buffer, uint32_t count, uint32_t* outCount) {
    return TransferIn(buffer, m_Pos.load(), count, outCount);
}

// Positioned transfers never move a shared position before the transfer, so threads that share
// one file (pack members) need no lock around them.
ErrName COSFile::ReadAt(void* buffer, uint32_t pos, uint32_t count, uint32_t* outCount) {
    return TransferIn(buffer, pos, count, outCount);
}

ErrName COSFile::Write(const void* data, uint32_t count, uint32_t* outCount) {
    return TransferOut(data, m_Pos.load(), count, outCount);
}

ErrName COSFile::WriteAt(const void* data, uint32_t pos, uint32_t count, uint32_t* outCount) {
    return TransferOut(data, pos, count, outCount);
}

ErrName COSFile::Seek(int32_t offset, uint16_t origin) {
    int64_t base;
    switch (origin) {
    case FILE_SEEK_BEGIN: base = 0; break;
    case FILE_SEEK_CURRENT: base = m_Pos.load(); break;
    case FILE_SEEK_END: {
        os::TFileStat st;
        if (int err = os::StatFd(m_Fd, &st)) return MapOSError(err, ERR_SEEKFAIL);
        base = static_cast<int64_t>(st.size);
        break;
    }
    default: return ERR_SEEKFAIL;
    }
    const int64_t pos = base + offset;
    if (pos < 0 || pos > 0xFFFFFFFFll) return ERR_SEEKFAIL;
    m_Pos.store(static_cast<uint32_t>(pos));
    return nullptr;
}

uint32_t COSFile::GetSize() {
    os::TFileStat st;
    if (os::StatFd(m_Fd, &st)) return 0;
    return static_cast<uint32_t>(st.size);
}

uint32_t COSFile::GetPos() { return m_Pos.load(); }

ErrName COSFile::Flush() { return MapOSError(os::SyncFd(m_Fd), ERR_FLUSHFAIL); }

ErrName COSFile::Truncate() { return MapOSError(os::TruncateFd(m_Fd, m_Pos.load()), ERR_TRUNCFAIL); }

ErrName COSFile::GetProperty(uint32_t id, uint64_t* outValue) {
    if (id != PROP_OSHANDLE) return ERR_UNKNOWNPID;
    if (!outValue) return ERR_BADPARAMS;
    *outValue = static_cast<uint64_t>(m_Fd);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// COSFileService

// A folder's entries, found by their exact and their folded names. Entries this process makes,
// renames or deletes are entered and taken out one at a time, so that writing many files into
// one folder does not read the whole folder again after each of them.
struct COSFileService::TFolderIndex {
    std::unordered_map<std::string, size_t> exact;
    // Every entry of each folded name; the first in sorted order (FoldedLess) answers.
    std::unordered_map<std::string, std::vector<size_t>> folded;
    std::vector<os::TDirEntry> entries;  // a removed entry stays as a gap no map points to
    // The folder as it was when the entries were last known to be all of it: read from the disk,
    // or mended after a change made here. While the folder still shows this stamp, nobody else
    // has made, removed or renamed an entry since, and a name the index misses is not there.
    os::TFileStat stamp;
    bool stamped = false;

    void Stamp(const std::string& osFolder) { stamped = os::StatPath(osFolder, &stamp) == 0; }
    bool StillStamped(const std::string& osFolder) const {
        os::TFileStat now;
        return stamped && os::StatPath(osFolder, &now) == 0 && now.device == stamp.device &&
               now.inode == stamp.inode && now.modSeconds == stamp.modSeconds &&
               now.modNanoseconds == stamp.modNanoseconds;
    }

    void Add(const os::TDirEntry& e) {
        if (exact.count(e.name)) return;
        exact.emplace(e.name, entries.size());
        folded[FoldedName(e.name)].push_back(entries.size());
        entries.push_back(e);
    }
    void Remove(const std::string& name) {
        auto e = exact.find(name);
        if (e == exact.end()) return;
        const size_t i = e->second;
        exact.erase(e);
        auto f = folded.find(FoldedName(name));
        if (f != folded.end()) {
            std::erase(f->second, i);
            if (f->second.empty()) folded.erase(f);
        }
    }
    // The entry `component` names: its exact spelling, else the first that folds the same.
    const os::TDirEntry* Find(const std::string& component, const std::string& foldedComponent) const {
        if (auto e = exact.find(component); e != exact.end()) return &entries[e->second];
        auto f = folded.find(foldedComponent);
        if (f == folded.end()) return nullptr;
        const os::TDirEntry* best = nullptr;
        for (size_t i : f->second)
            if (!best || FoldedLess(entries[i], *best)) best = &entries[i];
        return best;
    }
};

COSFileService::COSFileService(std::string root) : m_Root(std::move(root)) {
    // Index keys are built by joining components onto the root; one spelling per folder.
    while (m_Root.size() > 1 && m_Root.back() == '/') m_Root.pop_back();
}

COSFileService::~COSFileService() = default;

bool COSFileService::Lookup(const std::string& folder, const std::string& component, std::string* outActual,
                            bool* outIsDir, ErrName* outErr) {
    *outErr = nullptr;
    std::lock_guard<std::mutex> g(m_CacheLock);
    const std::string folded = FoldedName(component);
    const std::string osFolder = OSFolder(folder);
    bool fresh = false;
    for (;;) {
        auto it = m_Cache.find(folder);
        if (it == m_Cache.end()) {
            auto index = std::make_unique<TFolderIndex>();
            // Stamped before the read: a change during the read leaves the stamp behind.
            index->Stamp(osFolder);
            ++m_FolderReads;
            // Only names and kinds are looked up here: no look at each entry's write bit.
            if (int err = os::ListFolder(osFolder, &index->entries, false)) {
                *outErr = (err == ENOENT || err == ENOTDIR) ? ERR_PATHNOTFOUND : MapOSError(err, ERR_FILE);
                return false;
            }
            std::vector<os::TDirEntry> listed = std::move(index->entries);
            index->entries.clear();
            for (const os::TDirEntry& e : listed) index->Add(e);
            if (m_Cache.size() >= kMaxCachedFolders) m_Cache.clear();
            it = m_Cache.emplace(folder, std::move(index)).first;
            fresh = true;
        }
        // An exact spelling wins over another entry that only folds to the same name.
        if (const os::TDirEntry* found = it->second->Find(component, folded)) {
            *outActual = found->name;
            *outIsDir = found->isDir;
            return true;
        }
        if (fresh) return false;
        // The index holds every entry this service made since the folder was read. Only someone
        // else may have made the name since: the folder's stamp shows that. The look at the name
        // itself covers a change that a coarse clock gave the same stamp (for its own spelling).
        if (it->second->StillStamped(osFolder)) {
            os::TFileStat st;
            if (os::StatPath(Join(folder, component), &st) == ENOENT) return false;
        }
        m_Cache.erase(it);
    }
}

void COSFileService::Forget(const std::string& folder) {
    std::lock_guard<std::mutex> g(m_CacheLock);
    m_Cache.erase(folder);
}

void COSFileService::Entered(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> g(m_CacheLock);
    auto it = m_Cache.find(folder);
    if (it == m_Cache.end()) return;
    os::TDirEntry e;
    e.name = name;
    it->second->Add(e);
    it->second->Stamp(OSFolder(folder));
}

void COSFileService::Removed(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> g(m_CacheLock);
    auto it = m_Cache.find(folder);
    if (it == m_Cache.end()) return;
    it->second->Remove(name);
    it->second->Stamp(OSFolder(folder));
}

void COSFileService::ForgetAll() {
    std::lock_guard<std::mutex> g(m_CacheLock);
    m_Cache.clear();
}

ErrName COSFileService::ResolveOnce(const std::vector<std::string>& parts, bool leafMayBeMissing, bool checkLeaf,
                                    std::string* outPath, bool* outExists, std::vector<std::string>* visited,
                                    bool* outStale) {
    *outExists = false;
    *outStale = false;
    std::string path = m_Root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string actual;
        bool isDir = false;
        ErrName err = nullptr;
        visited->push_back(path);
        if (!Lookup(path, parts[i], &actual, &isDir, &err)) {
            if (err) {
                // The folder was in its parent's index but is gone: that index is old.
                *outStale = err == ERR_PATHNOTFOUND;
                return err;
            }
            if (!last) return ERR_PATHNOTFOUND;
            if (!leafMayBeMissing) return ERR_FILENOTFOUND;
            *outPath = Join(path, parts[i]);
            return nullptr;
        }
        if (!last && !isDir) return ERR_PATHNOTFOUND;
        path = Join(path, actual);
    }
    *outExists = true;
    *outPath = parts.empty() && path.empty() ? std::string(".") : path;
    if (checkLeaf && !parts.empty()) {
        os::TFileStat st;
        // Removed behind our back since its folder was indexed.
        if (os::StatPath(*outPath, &st) == ENOENT) *outStale = true;
    }
    return nullptr;
}

ErrName COSFileService::Resolve(const char* name, bool leafMayBeMissing, std::string* outPath, bool* outExists,
                                bool checkLeaf) {
    bool scratch = false;
    bool& exists = outExists ? *outExists : scratch;
    exists = false;
    std::vector<std::string> parts;
    if (ErrName err = SplitName(name, &parts)) return err;
    std::vector<std::string> visited;
    bool stale = false;
    ErrName err = ResolveOnce(parts, leafMayBeMissing, checkLeaf, outPath, &exists, &visited, &stale);
    if (stale) {
        for (const std::string& folder : visited) Forget(folder);
        visited.clear();
        err = ResolveOnce(parts, leafMayBeMissing, checkLeaf, outPath, &exists, &visited, &stale);
    }
    return err;
}

namespace {

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::unique_ptr<CFile> COSFileService::Open(const char* name, uint16_t mode, ErrName* outErr) {
    ErrName scratch;
    ErrName& err = outErr ? *outErr : scratch;
    err = nullptr;
    const bool create = (mode & FILE_CREATE) != 0;
    const bool replace = create && (mode & FILE_REPLACE) != 0;
    std::string path;
    bool exists = false;
    // An open that makes or empties a file checks its leaf first; any other lets the open
    // itself find out that a file listed in a folder's index has gone.
    if ((err = Resolve(name, create, &path, &exists, create))) return nullptr;
    if (exists && create && !replace) {
        err = ERR_FILEEXIST;
        return nullptr;
    }

    os::TOpenFlags f;
    f.read = (mode & FILE_READ) != 0;
    f.write = (mode & FILE_WRITE) != 0;
    f.create = create;
    f.exclusive = create && !replace;
    f.truncate = replace;
    f.sequential = (mode & FILE_SEQUENTIAL) != 0;
    f.random = (mode & FILE_RANDOM) != 0;
    // Emptying needs write access under POSIX; the mode asked for it in any case.
    if (f.truncate && !f.write) f.write = true;

    TShareTable& t = Shares();
    int fd = -1;
    os::TFileStat st;
    std::unique_ptr<COSFile> file;
    // One attempt; true when a plain open found the file gone and may try once more.
    auto attempt = [&](bool mayRetry) {
        // Checked and entered under one lock, so that two opens cannot both pass the check.
        std::lock_guard<std::mutex> g(t.lock);
        // Emptying a file is done by the open itself: the sharing check comes before it. Any
        // other open changes nothing, and is checked on the identity of the file it opened.
        if (f.truncate && exists && os::StatPath(path, &st) == 0) {
            auto it = t.open.find({st.device, st.inode});
            if (it != t.open.end() && SharingConflicts(it->second, mode)) {
                err = ERR_SHARING;
                return false;
            }
        }
        if (int e = os::OpenFile(path, f, &fd, &st)) {
            if (mayRetry && e == ENOENT) return true;
            err = MapOSError(e, ERR_OPENFAIL);
            return false;
        }
        auto it = t.open.find({st.device, st.inode});
        if (!f.truncate && it != t.open.end() && SharingConflicts(it->second, mode)) {
            os::CloseFile(fd);
            err = ERR_SHARING;
            return false;
        }
        file = std::make_unique<COSFile>(fd, mode, st.device, st.inode);
        t.open[{st.device, st.inode}].push_back({file.get(), mode});
        return false;
    };
    if (attempt(!create)) {
        // Gone since its folder was read (or renamed): resolve once more, checking the leaf.
        if ((err = Resolve(name, false, &path, &exists))) return nullptr;
        attempt(false);
    }
    if (!file) return nullptr;
    if (!exists) Entered(ParentOf(path), LeafOf(path));
    return file;
}

bool COSFileService::Exists(const char* name) {
    std::string path;
    bool exists = false;
    os::TFileStat st;
    // The look at the leaf is the check: only a leaf gone since its folder was read resolves again.
    if (Resolve(name, false, &path, &exists, false) || !exists) return false;
    int e = os::StatPath(path, &st);
    if (e == ENOENT) {
        if (Resolve(name, false, &path, &exists) || !exists) return false;
        e = os::StatPath(path, &st);
    }
    return e == 0 && !st.isDir;
}

ErrName COSFileService::Delete(const char* name) {
    std::string path;
    if (ErrName err = Resolve(name, false, &path)) return err;
    os::TFileStat st;
    if (os::StatPath(path, &st) == 0) {
        if (st.isDir) return ERR_ACCESSDENIED;
        if (IsOpen(st.device, st.inode)) return ERR_SHARING;
    }
    const int e = os::RemoveFile(path);
    if (e) Forget(ParentOf(path));
    else Removed(ParentOf(path), LeafOf(path));
    return MapOSError(e, ERR_FILE);
}

ErrName COSFileService::Rename(const char* name, const char* newName) {
    std::string from, to;
    if (ErrName err = Resolve(name, false, &from)) return err;
    bool targetExists = false;
    if (ErrName err = Resolve(newName, true, &to, &targetExists)) return err;
    if (targetExists) {
        // The target may be the same entry under another case: keep the new spelling.
        if (to != from) return ERR_ALREADYEXISTS;
        std::vector<std::string> parts;
        SplitName(newName, &parts);
        to = Join(ParentOf(to), parts.back());
    }
    os::TFileStat st;
    if (os::StatPath(from, &st) == 0 && !st.isDir && IsOpen(st.device, st.inode)) return ERR_SHARING;
    const int e = os::RenamePath(from, to);
    ForgetAll();
    if (e == EEXIST || e == ENOTEMPTY) return ERR_ALREADYEXISTS;
    return MapOSError(e, ERR_FILE);
}

ErrName COSFileService::RenameReplacing(const char* name, const char* newName) {
    std::string from, to;
    if (ErrName err = Resolve(name, false, &from)) return err;
    bool targetExists = false;
    if (ErrName err = Resolve(newName, true, &to, &targetExists)) return err;
    os::TFileStat st;
    if (int e = os::StatPath(from, &st)) return MapOSError(e, ERR_FILE);
    if (st.isDir) return ERR_ACCESSDENIED;
    if (IsOpen(st.device, st.inode)) return ERR_SHARING;
    if (targetExists && os::StatPath(to, &st) == 0) {
        if (st.isDir) return ERR_ALREADYEXISTS;
        if (IsOpen(st.device, st.inode)) return ERR_SHARING;
    }
    // The bytes go to the disk before the name points at them.
    int fd = -1;
    os::TOpenFlags readOnly;
    readOnly.read = true;
    if (int e = os::OpenFile(from, readOnly, &fd)) return MapOSError(e, ERR_FILE);
    const int synced = os::SyncFd(fd);
    os::CloseFile(fd);
    if (synced) return MapOSError(synced, ERR_FLUSHFAIL);
    const int e = os::RenamePath(from, to);
    if (e) {
        ForgetAll();
        return MapOSError(e, ERR_FILE);
    }
    // A file, so no index below it changes: the two folders' indexes are mended in place.
    Removed(ParentOf(from), LeafOf(from));
    Removed(ParentOf(to), LeafOf(to));
    Entered(ParentOf(to), LeafOf(to));
    // Without this a crash may still bring the old entry back.
    return MapOSError(os::SyncFolder(ParentOf(to)), ERR_FLUSHFAIL);
}

namespace {

bool BadFolderName(const char* name) {
    if (!name || !*name) return true;
    if (std::strpbrk(name, "\\/:")) return true;
    return !std::strcmp(name, ".") || !std::strcmp(name, "..");
}

std::string FolderAndName(const char* folder, const char* name) {
    std::string s(folder);
    if (!s.empty() && s.back() != '\\' && s.back() != '/') s += '/';
    return s + name;
}

} // namespace

ErrName COSFileService::MkDir(const char* folder, const char* name) {
    if (!folder || BadFolderName(name)) return ERR_BADPARAMS;
    std::string path;
    bool exists = false;
    if (ErrName err = Resolve(FolderAndName(folder, name).c_str(), true, &path, &exists)) return err;
    if (exists) return ERR_ALREADYEXISTS;
    const int e = os::MakeFolder(path);
    Forget(ParentOf(path));
    if (e == EEXIST) return ERR_ALREADYEXISTS;
    return MapOSError(e, ERR_FILE);
}

ErrName COSFileService::RmDir(const char* folder, const char* name) {
    if (!folder || BadFolderName(name)) return ERR_BADPARAMS;
    std::string path;
    if (ErrName err = Resolve(FolderAndName(folder, name).c_str(), false, &path)) return err;
    const int e = os::RemoveFolder(path);
    ForgetAll();
    // A folder that still holds entries: no closer name exists.
    if (e == ENOTEMPTY || e == EEXIST) return ERR_FILE;
    return MapOSError(e, ERR_FILE);
}

ErrName COSFileService::FindFirst(TFindData* fd, const char* folder) {
    if (!fd || !folder) return ERR_BADPARAMS;
    *fd = TFindData();
    std::string path;
    bool exists = false;
    if (ErrName err = Resolve(folder, false, &path, &exists)) {
        return err == ERR_FILENOTFOUND ? ERR_PATHNOTFOUND : err;
    }
    auto listing = std::make_unique<TListing>();
    if (int e = os::ListFolder(path, &listing->entries)) {
        return (e == ENOENT || e == ENOTDIR) ? ERR_PATHNOTFOUND : MapOSError(e, ERR_FILE);
    }
    std::sort(listing->entries.begin(), listing->entries.end(), FoldedLess);
    fd->service = this;
    fd->handle = 1;
    fd->data = listing.release();
    return FindNext(fd);
}

ErrName COSFileService::FindNext(TFindData* fd) {
    if (!fd || !fd->data) return ERR_BADPARAMS;
    TListing* l = static_cast<TListing*>(fd->data);
    if (l->next >= l->entries.size()) return ERR_NOMOREFILES;
    const os::TDirEntry& e = l->entries[l->next++];
    fd->attributes = AttributesOf(e);
    fd->name = e.name.c_str();
    return nullptr;
}

ErrName COSFileService::FindClose(TFindData* fd) {
    if (!fd || !fd->data) return ERR_BADPARAMS;
    delete static_cast<TListing*>(fd->data);
    *fd = TFindData();
    return nullptr;
}

ErrName COSFileService::QueryInfo(const char* name, uint32_t request, void* out, size_t outSize) {
    if (!out) return ERR_BADPARAMS;
    if (request == QUERY_FULLPATH) {
        std::string path, full;
        bool exists = false;
        if (ErrName err = Resolve(name, true, &path, &exists)) return err;
        if (exists) {
            if (int e = os::RealPath(path, &full)) return MapOSError(e, ERR_FILE);
        } else {
            const size_t slash = path.find_last_of('/');
            const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
            const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
            if (int e = os::RealPath(parent, &full)) return MapOSError(e, ERR_FILE);
            full = Join(full, leaf);
        }
        if (full.size() + 1 > outSize) return ERR_UNKNOWN;
        std::memcpy(out, full.c_str(), full.size() + 1);
        return nullptr;
    }
    if (request == QUERY_CREATIONTIME) {
        if (outSize < 8) return ERR_BADPARAMS;
        std::string path;
        bool exists = false;
        if (Resolve(name, false, &path, &exists) || !exists) return ERR_NOTFOUND;
        int64_t seconds = 0;
        uint32_t nanoseconds = 0;
        if (os::FileTimes(path, &seconds, &nanoseconds)) return ERR_UNKNOWN;
        // 100 ns units since 1601-01-01; 11644473600 seconds lie between 1601 and 1970.
        const int64_t ticks = (seconds + 11644473600ll) * 10000000ll + nanoseconds / 100;
        StoreLE64(out, static_cast<uint64_t>(ticks));
        return nullptr;
    }
    return ERR_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------

ErrName MountOSFiles() { return MountFileService("", std::make_unique<COSFileService>()); }

void UnmountOSFiles() { UnmountFileService(""); }

ErrName MountOSFolder(const char* prefix, const std::string& osFolder) {
    if (!prefix || osFolder.empty()) return ERR_BADPARAMS;
    return MountFileService(prefix, std::make_unique<COSFileService>(osFolder));
}

ErrName WriteOSFileReplacing(const std::string& path, const std::function<ErrName(CFile*)>& write) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec || !p.has_filename()) return ERR_BADPARAMS;
    COSFileService folder(p.parent_path().string());
    const std::string name = p.filename().string();
    const std::string temp = name + ".tmp";
    ErrName err = nullptr;
    {
        std::unique_ptr<CFile> file = folder.Open(temp.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (!file) return err ? err : ERR_OPENFAIL;
        err = write(file.get());
        if (!err) err = file->Flush();
    }
    if (!err) err = folder.RenameReplacing(temp.c_str(), name.c_str());
    if (err) folder.Delete(temp.c_str());
    return err;
}
