// hpfs.h -- a handle pool seen as a folder tree (the file system of ".bfhp" files).
//
// Every file and folder is one handle of the pool. A file's data is its content; a folder's data
// is its entries back to back, in the order they were added: {u32 handle, u16 flags (1 folder,
// 2 root), u16 name length, name}. The root folder is the pool's user value; a pool without one
// gets an empty root at construction. The file system owns the pool and destroys it (a block file
// commits then).
//
// Paths: one leading "/" or "\" is skipped; both separate components; components match names
// of the same length without regard to the case of A-Z; the empty path is the root. One resolved
// folder (path under 80 characters) is cached and kept locked in the pool; any change to the
// tree drops it. Names are 1 to 255 bytes without separators.
//
// Open modes follow the file layer: FILE_CREATE alone creates only a missing file ("FILEEXIST"
// otherwise); FILE_CREATE | FILE_REPLACE creates or empties. Share modes are enforced among the
// files open on this file system. Every refusal (sharing, folder misuse, existing names, non-empty
// folders, the root) answers the generic failure name; a missing path answers "NOTFOUND"; damaged
// folder data answers "INVALIDFORMAT".
//
// Open files must be destroyed before their file system; one still open when it goes is cut
// loose and answers "WHATAMESS" from then on.
#pragma once

#include "engine/core/handle_pool.h"
#include "engine/files/file.h"
#include "engine/files/hp_format.h"

#include <memory>
#include <string>
#include <vector>

class CHPFS;

// A file over one handle of a pool: position and size are kept in the file.
class CHPFile : public CFile {
    ZR_DECLARE_CLASS()
public:
    CHPFile(CHandlePool* pool, uint32_t handle, uint16_t mode);

    // With an out count a read at or past the end moves 0 bytes and succeeds; without one a
    // request past the end answers the generic failure name.
    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override;
    // Grows the handle first when the write passes the end; a gap left by a seek past the end
    // reads as zeros.
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override;
    // No checks; always succeeds.
    ErrName Seek(int32_t offset, uint16_t origin) override;
    uint32_t GetSize() override { return m_Size; }
    uint32_t GetPos() override { return m_Pos; }
    // Commits the whole pool and answers its result.
    ErrName Flush() override;
    // Resizes the handle to the position.
    ErrName Truncate() override;

    uint32_t GetHandle() const { return m_Handle; }

protected:
    // Grows or shrinks the handle to `size`, zeroing bytes added past the old end.
    ErrName Resize(uint32_t size);

    CHandlePool* m_pPool;
    uint32_t m_Handle;
    uint32_t m_Pos = 0;
    uint32_t m_Size = 0;
};

// A file opened through a CHPFS: linked into its list of open files until destroyed.
class CHPFSFile : public CHPFile {
    ZR_DECLARE_CLASS()
public:
    CHPFSFile(CHPFS* fs, uint32_t handle, uint16_t mode);
    ~CHPFSFile() override;

private:
    friend class CHPFS;
    CHPFSFile* m_pNext = nullptr;
    CHPFS* m_pFS;
};

class CHPFS : public CFileService {
    ZR_DECLARE_CLASS()
public:
    // Takes the pool. When its root cannot be had or read, GetInitError says why and every
    // operation fails.
    explicit CHPFS(std::unique_ptr<CHandlePool> pool);
    ~CHPFS() override;

    std::unique_ptr<CFile> Open(const char* name, uint16_t mode, ErrName* outErr = nullptr) override;
    bool Exists(const char* name) override;
    ErrName Delete(const char* name) override;
    // The target may be in another folder; an existing target name, a missing target folder or a
    // folder moved into itself is refused and the entry stays where it was.
    ErrName Rename(const char* name, const char* newName) override;
    ErrName MkDir(const char* folder, const char* name) override;
    // Only an empty folder is removed.
    ErrName RmDir(const char* folder, const char* name) override;
    // Entries in stored order; attributes FILE_ATTR_DIRECTORY for folders, 0 for files. An empty
    // folder answers "NOMOREFILES".
    ErrName FindFirst(TFindData* fd, const char* folder) override;
    ErrName FindNext(TFindData* fd) override;
    ErrName FindClose(TFindData* fd) override;
    // QueryInfo and QueryInfo2 keep the not-implemented answer of the base; GetDataOffset is 0.

    ErrName GetInitError() const { return m_InitError; }
    CHandlePool* GetPool() const { return m_Pool.get(); }
    uint32_t GetRoot() const { return m_Root; }

private:
    friend class CHPFSFile;
    struct TListing;
    struct TFolder {
        uint32_t handle = 0;
        std::vector<uint8_t> bytes;
        std::vector<THPFolderEntry> entries;
    };
    // Where a path leads: its parent folder, and the entry when the last component exists.
    struct TPlace {
        uint32_t folder = 0;        // the parent folder's handle (the root for the empty path)
        bool isRoot = false;        // the path is the root itself
        bool found = false;         // the last component exists
        THPFolderEntry entry;       // valid when found (its name points into `leafText`)
        std::string leaf;           // the last component as given
        std::vector<uint32_t> chain;  // folders passed through, the parent last
    };

    ErrName ReadFolder(uint32_t handle, TFolder* out);
    // Looks `name` up in a folder: through the cached copy when it is the cached folder.
    ErrName Lookup(uint32_t folder, std::string_view name, bool* found, THPFolderEntry* entry, std::string* nameOut);
    // `useCache`: may start at the cached folder and cache the parent it passed through.
    ErrName Resolve(const char* path, TPlace* out, bool useCache = true);
    // Resolves a path that must name a folder (a trailing separator is allowed).
    ErrName ResolveFolder(const char* path, uint32_t* handle, std::vector<uint32_t>* chain = nullptr);
    ErrName AddEntry(uint32_t folder, uint32_t handle, uint16_t flags, std::string_view name);
    ErrName RemoveEntry(uint32_t folder, uint32_t handle, std::string_view name);
    void CacheFolder(const std::string& path, uint32_t handle);
    void DropCache();
    bool IsOpen(uint32_t handle) const;
    void Unlink(CHPFSFile* f);

    std::unique_ptr<CHandlePool> m_Pool;
    ErrName m_InitError = nullptr;
    uint32_t m_Root = 0;
    CHPFSFile* m_pOpenFiles = nullptr;
    // The cached folder: kept locked while cached.
    uint32_t m_CacheHandle = 0;
    uint32_t m_CacheHits = 0;
    uint32_t m_CacheSize = 0;
    std::string m_CachePath;
};
