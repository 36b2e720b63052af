/*
 * Turns slash-separated paths into pool handles and runs the file and folder operations on them.
 * An operation resolves its path, starting at the root or at the one cached folder, into a parent
 * folder plus the entry in it; changes to the tree then append or cut an entry in the parent's
 * data. An opened file works on its handle directly and no longer consults the tree, but stays on
 * a list that sharing checks, deletion and the destructor walk. The cached folder is locked in the
 * pool, so it is let go before a folder is resized or freed.
 */
#include "engine/files/hpfs.h"

#include "engine/core/text.h"

#include <algorithm>
#include <cstring>

ZR_IMPLEMENT_CLASS(CHPFile, CFile, "CHPFile")
ZR_IMPLEMENT_CLASS(CHPFSFile, CHPFile, "CHPFSFile")
ZR_IMPLEMENT_CLASS(CHPFS, CFileService, "CHPFS")

namespace {

// Folder data is read whole; more than this is taken for damage (ten thousand entries of long
// names stay far below it).
constexpr uint32_t kMaxFolderBytes = 16u << 20;
// Paths of this many characters or more are resolved as usual but never cached.
constexpr size_t kCachePathLimit = 80;
constexpr uint32_t kZeroChunk = 4096;

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The length test comes first, so the comparison never runs past the shorter name.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && MemCompareNoCase(a.data(), b.data(), a.size()) == 0;
}

// Checked only when a name is about to be stored; lookups of a bad name simply find nothing.
bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > kHPMaxName) return false;
    return std::none_of(name.begin(), name.end(), IsSep);
}

} // namespace

// ---- CHPFile ----------------------------------------------------------------------------------

CHPFile::CHPFile(CHandlePool* pool, uint32_t handle, uint16_t mode) : m_pPool(pool), m_Handle(handle) {
    m_OpenMode = mode;
    m_Ready = 1;
    // The size is read once. After this the file trusts its own copy, so growth through another
    // file object on the same handle is not noticed here.
    if (m_pPool && m_Handle) m_Size = m_pPool->Size(m_Handle);
}

ErrName CHPFile::Read(void* buffer, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    if (!m_pPool || !m_Handle) return ERR_WHATAMESS;
    // The out count picks the contract. With size 10, position 8 and count 5, a caller passing one
    // gets 2 bytes; a caller without one gets an error and nothing is read.
    if (outCount) {
        // A seek may have left the position past the end; returning here keeps the subtraction
        // below from wrapping.
        if (m_Pos >= m_Size) return nullptr;
        count = std::min(count, m_Size - m_Pos);
    } else if (static_cast<uint64_t>(m_Pos) + count > m_Size) {
        return ERR_UNKNOWN;
    }
    if (count == 0) return nullptr;
    if (ErrName err = m_pPool->Read(m_Handle, buffer, m_Pos, count)) return err;
    // The position moves only after the pool has delivered, so a failed read can be repeated from
    // the same place.
    m_Pos += count;
    if (outCount) *outCount = count;
    return nullptr;
}

ErrName CHPFile::Resize(uint32_t size) {
    const uint32_t old = m_Size;
    if (!m_pPool->Realloc(m_Handle, size)) return m_pPool->GetLastError();
    // The pool is asked for the size it really gave, and the zeroing below stays within both that
    // and the requested size.
    m_Size = m_pPool->Size(m_Handle);
    // Storage taken for a gap may hold bytes of deleted files: the gap reads as zeros.
    static const uint8_t zeros[kZeroChunk] = {};
    // Runs only when growing. From 100 to 9000 bytes it writes 4096 zeros at 100, 4096 at 4196 and
    // 708 at 8292. The counter is 64 bits wide so that it cannot wrap near the 4 GB limit.
    for (uint64_t at = old; at < std::min(size, m_Size);) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kZeroChunk, std::min(size, m_Size) - at));
        if (ErrName err = m_pPool->Write(m_Handle, zeros, static_cast<uint32_t>(at), n)) return err;
        at += n;
    }
    return nullptr;
}

ErrName CHPFile::Write(const void* data, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    if (!m_pPool || !m_Handle) return ERR_WHATAMESS;
    if (count == 0) return nullptr;
    // Added in 64 bits: sizes and positions are 32-bit, and an end that does not fit must be
    // refused rather than wrap to a small number.
    const uint64_t end = static_cast<uint64_t>(m_Pos) + count;
    if (end > UINT32_MAX) return ERR_WRITEFAIL;
    if (end > m_Size) {
        // Only the gap before the position needs zeros; the written bytes follow at once.
        const uint32_t old = m_Size;
        // With size 10, position 15 and count 5, Resize first makes 15 bytes and zeros 10 to 14;
        // the Realloc below then makes 20, and the data lands at 15.
        if (m_Pos > old) {
            if (ErrName err = Resize(m_Pos)) return err;
        }
        if (!m_pPool->Realloc(m_Handle, static_cast<uint32_t>(end))) {
            // A full pool: the file keeps its old size.
            const ErrName err = m_pPool->GetLastError();
            // The size differs from the old one only if the gap was already added, so only then is
            // there something to give back.
            if (m_Size != old && m_pPool->Realloc(m_Handle, old)) m_Size = old;
            return err;
        }
        m_Size = m_pPool->Size(m_Handle);
    }
    if (ErrName err = m_pPool->Write(m_Handle, data, m_Pos, count)) return err;
    m_Pos += count;
    if (outCount) *outCount = count;
    return nullptr;
}

ErrName CHPFile::Seek(int32_t offset, uint16_t origin) {
    // An origin that is neither current nor end counts from the start. The base is 64-bit signed
    // so that a negative offset can be added to a large position.
    const int64_t base = origin == FILE_SEEK_CURRENT ? m_Pos : origin == FILE_SEEK_END ? m_Size : 0;
    m_Pos = static_cast<uint32_t>(base + offset);
    return nullptr;
}

ErrName CHPFile::Flush() {
    if (!m_pPool) return ERR_WHATAMESS;
    return m_pPool->Commit();
}

// Also grows: with the position past the end, Resize extends the file with zeros up to it.
// Whatever the pool reports, the caller sees the generic failure.
ErrName CHPFile::Truncate() {
    if (!m_pPool || !m_Handle) return ERR_WHATAMESS;
    if (m_Pos == m_Size) return nullptr;
    if (Resize(m_Pos)) return ERR_UNKNOWN;
    m_Size = m_Pos;
    return nullptr;
}

// ---- CHPFSFile --------------------------------------------------------------------------------

CHPFSFile::CHPFSFile(CHPFS* fs, uint32_t handle, uint16_t mode)
    : CHPFile(fs->GetPool(), handle, mode), m_pFS(fs) {
    // Pushed at the front of the list, which holds plain pointers and owns nothing; the destructor
    // must take the file off again.
    m_pNext = fs->m_pOpenFiles;
    fs->m_pOpenFiles = this;
}

CHPFSFile::~CHPFSFile() {
    // Null once the file system has gone first, and then there is no list left to leave.
    if (m_pFS) m_pFS->Unlink(this);
}

// ---- CHPFS: set-up ----------------------------------------------------------------------------

struct CHPFS::TListing {
    std::vector<uint8_t> bytes;
    // The names in these entries are views into `bytes`, so the two must live and die together.
    std::vector<THPFolderEntry> entries;
    size_t next = 0;
    // Terminated copy of the current name, which the find data points at.
    std::string name;
};

CHPFS::CHPFS(std::unique_ptr<CHandlePool> pool) : m_Pool(std::move(pool)) {
    if (!m_Pool) {
        m_InitError = ERR_BADPARAMS;
        return;
    }
    m_Root = m_Pool->GetUserValue();
    if (!m_Root) {
        // Zero bytes of data is a valid folder without entries, so a new root needs no contents
        // written.
        m_Root = m_Pool->Alloc(0);
        if (!m_Root) {
            m_InitError = m_Pool->GetLastError() ? m_Pool->GetLastError() : ERR_ALLOCFAIL;
            return;
        }
        m_Pool->SetUserValue(m_Root);
    }
    // A trial read: the parsed root is thrown away, but damage is remembered in m_InitError, which
    // Resolve tests before it touches the pool.
    TFolder root;
    m_InitError = ReadFolder(m_Root, &root);
}

CHPFS::~CHPFS() {
    // Must precede the reset of the pool, since unlocking goes through it.
    DropCache();
    // Files still open are cut loose rather than left pointing at a pool that is gone.
    for (CHPFSFile* f = m_pOpenFiles; f; f = f->m_pNext) {
        f->m_pFS = nullptr;
        f->m_pPool = nullptr;
        // With pool and handle cleared, the checks at the head of the file's methods answer the
        // error instead of using the pool.
        f->m_Handle = 0;
    }
    m_pOpenFiles = nullptr;
    m_Pool.reset();
}

void CHPFS::Unlink(CHPFSFile* f) {
    // Walks the links rather than the files, so the head of the list is removed the same way as
    // the others.
    for (CHPFSFile** link = &m_pOpenFiles; *link; link = &(*link)->m_pNext) {
        if (*link == f) {
            *link = f->m_pNext;
            return;
        }
    }
}

bool CHPFS::IsOpen(uint32_t handle) const {
    for (const CHPFSFile* f = m_pOpenFiles; f; f = f->m_pNext)
        if (f->m_Handle == handle) return true;
    return false;
}

// ---- folders ----------------------------------------------------------------------------------

ErrName CHPFS::ReadFolder(uint32_t handle, TFolder* out) {
    out->handle = handle;
    out->bytes.clear();
    out->entries.clear();
    const uint32_t size = m_Pool->Size(handle);
    // A size of 0 is legal, so only the pool's error tells a bad handle from an empty folder.
    if (ErrName err = m_Pool->GetLastError()) return err;
    if (size > kMaxFolderBytes) return ERR_INVALIDFORMAT;
    out->bytes.resize(size);
    if (size)
        if (ErrName err = m_Pool->Read(handle, out->bytes.data(), 0, size)) return err;
    return ParseHPFolder(out->bytes.data(), out->bytes.size(), &out->entries);
}

ErrName CHPFS::Lookup(uint32_t folder, std::string_view name, bool* found, THPFolderEntry* entry,
                      std::string* nameOut) {
    *found = false;
    std::vector<THPFolderEntry> entries;
    // Declared out here because the entries' names point into its bytes; it must outlive the loop
    // over them.
    TFolder data;
    // The second test keeps a folder handle of 0 from matching an empty cache.
    if (folder == m_CacheHandle && m_CacheHandle) {
        const uint8_t* copy = static_cast<const uint8_t*>(m_Pool->GetLockedAddress(folder));
        if (!copy) return ERR_UNKNOWN;
        if (ErrName err = ParseHPFolder(copy, m_CacheSize, &entries)) return err;
    } else {
        if (ErrName err = ReadFolder(folder, &data)) return err;
        entries = std::move(data.entries);
    }
    for (const THPFolderEntry& e : entries) {
        if (SameName(e.name, name)) {
            *found = true;
            *entry = e;
            nameOut->assign(e.name);
            // The name points into a buffer that may die on return; callers get the stored
            // spelling through `nameOut` instead.
            entry->name = std::string_view();
            return nullptr;
        }
    }
    return nullptr;
}

void CHPFS::DropCache() {
    if (m_CacheHandle) m_Pool->Unlock(m_CacheHandle, false);
    m_CacheHandle = 0;
    m_CacheHits = 0;
    m_CacheSize = 0;
    m_CachePath.clear();
}

// Replaces the cached folder. Failing to cache is not an error: the cache stays empty and Lookup
// reads the folder from the pool. The root, whose path is empty, is not cached.
void CHPFS::CacheFolder(const std::string& path, uint32_t handle) {
    if (path.empty() || path.size() >= kCachePathLimit) return;
    if (handle == m_CacheHandle && SameName(path, m_CachePath)) {
        ++m_CacheHits;
        return;
    }
    // The old lock is released before a new one is taken, so at most one folder is locked at a
    // time.
    DropCache();
    const uint32_t size = m_Pool->Size(handle);
    if (m_Pool->GetLastError() || size > kMaxFolderBytes) return;
    if (!m_Pool->Lock(handle)) return;
    m_CacheHandle = handle;
    m_CacheSize = size;
    m_CachePath = path;
}

// Splits the path and looks up each component in the folder found before it. For "/a/b/c" the
// chain becomes a, b, the parent is b and the leaf is "c". A missing last component is still
// success with `found` false, so that creating callers can use the parent; a missing folder on the
// way is an error.
ErrName CHPFS::Resolve(const char* path, TPlace* out, bool useCache) {
    *out = TPlace();
    out->folder = m_Root;
    if (m_InitError) return m_InitError;
    std::string_view s = path ? path : "";
    if (!s.empty() && IsSep(s.front())) s.remove_prefix(1);
    if (s.empty()) {
        out->isRoot = true;
        return nullptr;
    }
    uint32_t folder = m_Root;
    size_t at = 0;
    // The character after the cached path must be a separator, or "a/bc/x" would match a cached
    // "a/b". With "a/b" cached, "a/b/d" starts at index 4 and only "d" is looked up. The chain
    // then lacks the folders skipped.
    if (useCache && m_CacheHandle && s.size() > m_CachePath.size() && IsSep(s[m_CachePath.size()]) &&
        SameName(s.substr(0, m_CachePath.size()), m_CachePath)) {
        folder = m_CacheHandle;
        at = m_CachePath.size() + 1;
        ++m_CacheHits;
    }
    std::string actual;
    for (;;) {
        size_t sep = at;
        while (sep < s.size() && !IsSep(s[sep])) ++sep;
        const std::string_view comp = s.substr(at, sep - at);
        bool found = false;
        THPFolderEntry e;
        if (ErrName err = Lookup(folder, comp, &found, &e, &actual)) return err;
        if (sep == s.size()) {
            out->folder = folder;
            out->found = found;
            out->entry = e;
            out->leaf.assign(comp);
            break;
        }
        if (!found) return ERR_NOTFOUND;
        if (!(e.flags & kHPEntryFolder)) return ERR_UNKNOWN;
        folder = e.handle;
        out->chain.push_back(folder);
        at = sep + 1;
    }
    // An empty chain means the parent is the root or the folder already cached. Otherwise the
    // parent's path, up to the last separator, takes over the cache.
    if (useCache && !out->chain.empty()) {
        const size_t lastSep = s.find_last_of("/\\");
        CacheFolder(std::string(s.substr(0, lastSep)), out->folder);
    }
    return nullptr;
}

ErrName CHPFS::ResolveFolder(const char* path, uint32_t* handle, std::vector<uint32_t>* chain) {
    std::string p = path ? path : "";
    // Without this "a/" would end in an empty component that matches nothing. A lone separator is
    // kept, as it names the root.
    if (p.size() > 1 && IsSep(p.back())) p.pop_back();
    TPlace pl;
    if (ErrName err = Resolve(p.c_str(), &pl)) return err;
    if (chain) *chain = pl.chain;
    if (pl.isRoot) {
        *handle = m_Root;
        return nullptr;
    }
    if (!pl.found) return ERR_NOTFOUND;
    if (!(pl.entry.flags & kHPEntryFolder)) return ERR_UNKNOWN;
    if (chain) chain->push_back(pl.entry.handle);
    *handle = pl.entry.handle;
    return nullptr;
}

ErrName CHPFS::AddEntry(uint32_t folder, uint32_t handle, uint16_t flags, std::string_view name) {
    // The cache holds a lock and a remembered size; after growth, a lookup using that size would
    // miss the new entry.
    DropCache();
    const uint32_t size = m_Pool->Size(folder);
    if (ErrName err = m_Pool->GetLastError()) return err;
    std::vector<uint8_t> entry;
    EncodeHPFolderEntry(handle, flags, name, &entry);
    const uint64_t grown = static_cast<uint64_t>(size) + entry.size();
    // The same limit as in ReadFolder, so a folder can never grow to a size that would later be
    // refused as damaged.
    if (grown > kMaxFolderBytes) return ERR_UNKNOWN;
    if (!m_Pool->Realloc(folder, static_cast<uint32_t>(grown))) return m_Pool->GetLastError();
    if (ErrName err = m_Pool->Write(folder, entry.data(), size, static_cast<uint32_t>(entry.size()))) {
        // Cuts off the space for the entry that was not written, so that the folder parses as
        // before.
        m_Pool->Realloc(folder, size);
        return err;
    }
    return nullptr;
}

ErrName CHPFS::RemoveEntry(uint32_t folder, uint32_t handle, std::string_view name) {
    DropCache();
    TFolder f;
    if (ErrName err = ReadFolder(folder, &f)) return err;
    for (const THPFolderEntry& e : f.entries) {
        // Both handle and name must agree before anything is cut.
        if (e.handle != handle || !SameName(e.name, name)) continue;
        const uint32_t end = e.offset + e.Bytes();
        const uint32_t tail = static_cast<uint32_t>(f.bytes.size()) - end;
        // Closes the hole by moving the later entries down, then shortens the folder. With entries
        // of 10, 12 and 9 bytes, removing the second writes the 9 bytes from 22 at 10 and leaves
        // 19.
        if (tail)
            if (ErrName err = m_Pool->Write(folder, f.bytes.data() + end, e.offset, tail)) return err;
        if (!m_Pool->Realloc(folder, static_cast<uint32_t>(f.bytes.size()) - e.Bytes())) return m_Pool->GetLastError();
        return nullptr;
    }
    return ERR_NOTFOUND;
}

// ---- operations -------------------------------------------------------------------------------

std::unique_ptr<CFile> CHPFS::Open(const char* name, uint16_t mode, ErrName* outErr) {
    ErrName dummy = nullptr;
    ErrName& err = outErr ? *outErr : dummy;
    err = nullptr;
    TPlace pl;
    if ((err = Resolve(name, &pl))) return nullptr;
    if (pl.isRoot || (pl.found && (pl.entry.flags & kHPEntryFolder))) {
        err = ERR_UNKNOWN;
        return nullptr;
    }
    uint32_t handle = 0;
    if (!pl.found) {
        if (!(mode & FILE_CREATE)) {
            err = ERR_NOTFOUND;
            return nullptr;
        }
        // Also stops a path with a trailing separator, whose last component is empty.
        if (!ValidName(pl.leaf)) {
            err = ERR_UNKNOWN;
            return nullptr;
        }
        handle = m_Pool->Alloc(0);
        if (!handle) {
            err = m_Pool->GetLastError() ? m_Pool->GetLastError() : ERR_ALLOCFAIL;
            return nullptr;
        }
        // The handle exists before its entry does, so a failure to add the entry must free it or
        // it would stay allocated with no name.
        if ((err = AddEntry(pl.folder, handle, 0, pl.leaf))) {
            m_Pool->Free(handle);
            return nullptr;
        }
    } else {
        handle = pl.entry.handle;
        const bool createOnly = (mode & (FILE_CREATE | FILE_REPLACE)) == FILE_CREATE;
        if (createOnly) {
            err = ERR_FILEEXIST;
            return nullptr;
        }
        // Sharing is tested both ways: what this open wants against what the others allow, and
        // what they hold against what this one allows. This comes before the emptying below, so a
        // refused open leaves the contents alone.
        for (const CHPFSFile* f = m_pOpenFiles; f; f = f->m_pNext) {
            if (f->m_Handle != handle) continue;
            const uint16_t other = f->GetOpenMode();
            if (((mode & FILE_WRITE) && !(other & FILE_SHARE_WRITE)) ||
                ((mode & FILE_READ) && !(other & FILE_SHARE_READ)) ||
                ((other & FILE_WRITE) && !(mode & FILE_SHARE_WRITE)) ||
                ((other & FILE_READ) && !(mode & FILE_SHARE_READ))) {
                err = ERR_UNKNOWN;
                return nullptr;
            }
        }
        if ((mode & (FILE_CREATE | FILE_REPLACE)) == (FILE_CREATE | FILE_REPLACE)) {
            // Files are never cached, so the handle is not locked.
            if (m_Pool->Size(handle) && !m_Pool->Realloc(handle, 0)) {
                err = m_Pool->GetLastError();
                return nullptr;
            }
        } else {
            // Called only for its error: an entry whose handle the pool rejects fails here, as the
            // file's constructor has no way to report it.
            m_Pool->Size(handle);
            if ((err = m_Pool->GetLastError())) return nullptr;
        }
    }
    return std::make_unique<CHPFSFile>(this, handle, mode);
}

bool CHPFS::Exists(const char* name) {
    TPlace pl;
    if (Resolve(name, &pl)) return false;
    return pl.isRoot || pl.found;
}

ErrName CHPFS::Delete(const char* name) {
    TPlace pl;
    if (ErrName err = Resolve(name, &pl)) return err;
    if (pl.isRoot) return ERR_UNKNOWN;
    if (!pl.found) return ERR_NOTFOUND;
    // An open file would go on using a freed handle, so it must be closed first.
    if ((pl.entry.flags & kHPEntryFolder) || IsOpen(pl.entry.handle)) return ERR_UNKNOWN;
    DropCache();
    m_Pool->Free(pl.entry.handle);
    if (ErrName err = m_Pool->GetLastError()) return err;
    return RemoveEntry(pl.folder, pl.entry.handle, pl.leaf);
}

// Moves only the entry: the handle and its data stay as they are, so files open on it keep
// working. The moved entry goes to the end of the target folder.
ErrName CHPFS::Rename(const char* name, const char* newName) {
    // Both paths from the root, so that the folders passed through are all known.
    DropCache();
    TPlace from;
    if (ErrName err = Resolve(name, &from, false)) return err;
    if (from.isRoot || (from.found && (from.entry.flags & kHPEntryRoot))) return ERR_UNKNOWN;
    if (!from.found) return ERR_NOTFOUND;
    TPlace to;
    // Not-found here means a folder on the way to the target is missing; it is turned into the
    // generic failure so that "NOTFOUND" speaks only of the source.
    if (ErrName err = Resolve(newName, &to, false)) return err == ERR_NOTFOUND ? ERR_UNKNOWN : err;
    // Names match without regard to case, so changing only the case of a name in place is refused
    // as existing.
    if (to.isRoot || to.found || !ValidName(to.leaf)) return ERR_UNKNOWN;
    // A folder moved below itself would leave the tree.
    if ((from.entry.flags & kHPEntryFolder) &&
        (to.folder == from.entry.handle ||
         std::find(to.chain.begin(), to.chain.end(), from.entry.handle) != to.chain.end()))
        return ERR_UNKNOWN;
    const uint32_t handle = from.entry.handle;
    const uint16_t flags = from.entry.flags;
    // The stored spelling of the old name, for putting the entry back.
    std::string oldName;
    bool found = false;
    THPFolderEntry e;
    if (ErrName err = Lookup(from.folder, from.leaf, &found, &e, &oldName)) return err;
    if (ErrName err = RemoveEntry(from.folder, handle, oldName)) return err;
    if (AddEntry(to.folder, handle, flags, to.leaf)) {
        // The old entry is already gone, so it is added again; it returns at the end of its
        // folder, not at its former place.
        AddEntry(from.folder, handle, flags, oldName);
        return ERR_UNKNOWN;
    }
    return nullptr;
}

ErrName CHPFS::MkDir(const char* folder, const char* name) {
    uint32_t parent = 0;
    if (ErrName err = ResolveFolder(folder, &parent)) return err;
    const std::string_view leaf = name ? name : "";
    if (!ValidName(leaf)) return ERR_UNKNOWN;
    bool found = false;
    THPFolderEntry e;
    std::string actual;
    // A file of the same name blocks the new folder as well, since both share one set of names.
    if (ErrName err = Lookup(parent, leaf, &found, &e, &actual)) return err;
    if (found) return ERR_UNKNOWN;
    const uint32_t handle = m_Pool->Alloc(0);
    if (!handle) return m_Pool->GetLastError() ? m_Pool->GetLastError() : ERR_ALLOCFAIL;
    if (ErrName err = AddEntry(parent, handle, kHPEntryFolder, leaf)) {
        m_Pool->Free(handle);
        return err;
    }
    return nullptr;
}

ErrName CHPFS::RmDir(const char* folder, const char* name) {
    uint32_t parent = 0;
    if (ErrName err = ResolveFolder(folder, &parent)) return err;
    const std::string_view leaf = name ? name : "";
    bool found = false;
    THPFolderEntry e;
    std::string actual;
    if (ErrName err = Lookup(parent, leaf, &found, &e, &actual)) return err;
    if (!found) return ERR_NOTFOUND;
    if (!(e.flags & kHPEntryFolder) || (e.flags & kHPEntryRoot)) return ERR_UNKNOWN;
    const uint32_t size = m_Pool->Size(e.handle);
    if (ErrName err = m_Pool->GetLastError()) return err;
    // Any data at all means entries, so the size alone decides whether the folder is empty.
    if (size) return ERR_UNKNOWN;
    // The folder itself may be the cached one, for instance after a lookup of "a/x" cached "a";
    // its lock must go before the handle is freed.
    DropCache();
    m_Pool->Free(e.handle);
    if (ErrName err = m_Pool->GetLastError()) return err;
    return RemoveEntry(parent, e.handle, actual);
}

// Takes a snapshot, so later changes to the folder do not disturb the search. The listing belongs
// to the find data until FindClose; starting a new search on the same data before that would lose
// it.
ErrName CHPFS::FindFirst(TFindData* fd, const char* folder) {
    if (!fd) return ERR_BADPARAMS;
    fd->service = this;
    fd->data = nullptr;
    fd->handle = 0;
    uint32_t handle = 0;
    if (ErrName err = ResolveFolder(folder, &handle)) return err;
    auto listing = std::make_unique<TListing>();
    TFolder f;
    if (ErrName err = ReadFolder(handle, &f)) return err;
    if (f.entries.empty()) return ERR_NOMOREFILES;
    listing->bytes = std::move(f.bytes);
    // Parsed again so that the entries' names point into the listing's own bytes.
    if (ErrName err = ParseHPFolder(listing->bytes.data(), listing->bytes.size(), &listing->entries)) return err;
    // Holds the folder's size in bytes here, not a pool handle.
    fd->handle = static_cast<uint32_t>(listing->bytes.size());
    fd->data = listing.release();
    return FindNext(fd);
}

ErrName CHPFS::FindNext(TFindData* fd) {
    TListing* l = fd ? static_cast<TListing*>(fd->data) : nullptr;
    if (!l || l->next >= l->entries.size()) return ERR_NOMOREFILES;
    const THPFolderEntry& e = l->entries[l->next++];
    // Stored names have no terminator, hence the copy. The pointer handed out holds until the next
    // FindNext or FindClose.
    l->name.assign(e.name);
    fd->name = l->name.c_str();
    fd->attributes = (e.flags & kHPEntryFolder) ? static_cast<uint32_t>(FILE_ATTR_DIRECTORY) : 0u;
    return nullptr;
}

ErrName CHPFS::FindClose(TFindData* fd) {
    if (!fd) return ERR_BADPARAMS;
    // Deleting null does nothing, so closing after a failed FindFirst, or closing twice, does no
    // harm.
    delete static_cast<TListing*>(fd->data);
    fd->data = nullptr;
    fd->name = nullptr;
    return nullptr;
}
