// os_files.h -- the file system over the operating system's folders.
//
// COSFileService serves names relative to a root folder (the current folder by default). It
// accepts "\" and "/" alike and resolves each component without regard to the case of A-Z, so
// data that names "MenuIni\TransErr.ini" finds "menuini/transerr.ini". Folder contents are kept
// in an index per folder; a name the index misses re-reads that folder once before the answer is
// "not found", and the service mends or drops the indexes it knows it changed.
//
// Names from data are confined to the root: an absolute name, a drive letter or any ":" and a ".."
// component answer "ACCESSDENIED". A folder the user picks (a command-line root, a mount of the
// configuration) is given as the root of its own service instead (MountOSFolder).
//
// Listings never show "." and "..", are sorted by bytes after folding A-Z, and carry the
// attribute bits 0x10 (folder), 0x01 (read-only: the owner may not write) and 0x80 (neither).
//
// Share modes are enforced inside this process: every open file is entered in one table, and an
// open whose access or sharing conflicts with an open file of the same identity answers
// "SHARING", as do deleting and renaming an open file. Other processes are not restricted.
//
// Both classes keep their base classes' names ("CFileService", "CFile").
#pragma once

#include "engine/files/file.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class COSFile : public CFile {
public:
    // Takes the descriptor; closes it when destroyed. COSFileService::Open enters the file in the
    // share table; the destructor takes it out.
    COSFile(int fd, uint16_t mode, uint64_t device, uint64_t inode);
    ~COSFile() override;

    // A short read answers "EOF" (with or without an out count) and delivers what there was.
    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName ReadAt(void* buffer, uint32_t pos, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName WriteAt(const void* data, uint32_t pos, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName Seek(int32_t offset, uint16_t origin) override;
    uint32_t GetSize() override;
    uint32_t GetPos() override;
    ErrName Flush() override;
    ErrName Truncate() override;
    ErrName GetProperty(uint32_t id, uint64_t* outValue) override;

private:
    ErrName TransferIn(void* buffer, uint32_t pos, uint32_t count, uint32_t* outCount);
    ErrName TransferOut(const void* data, uint32_t pos, uint32_t count, uint32_t* outCount);

    int m_Fd;
    std::atomic<uint32_t> m_Pos{0};
    uint64_t m_Device;
    uint64_t m_Inode;
};

class COSFileService : public CFileService {
public:
    // `root`: the folder names are relative to, as the OS spells it; empty: the current folder.
    explicit COSFileService(std::string root = std::string());
    ~COSFileService() override;

    std::unique_ptr<CFile> Open(const char* name, uint16_t mode, ErrName* outErr = nullptr) override;
    // True for an existing file (not a folder).
    bool Exists(const char* name) override;
    ErrName Delete(const char* name) override;
    // An existing target answers "ALREADYEXISTS"; changing only the case of a name is allowed.
    ErrName Rename(const char* name, const char* newName) override;
    // An open source or target answers "SHARING", a folder in either place is refused.
    ErrName RenameReplacing(const char* name, const char* newName) override;
    // "BADPARAMS" for a missing text or a name holding "\", "/", ":" or being "." or "..".
    ErrName MkDir(const char* folder, const char* name) override;
    ErrName RmDir(const char* folder, const char* name) override;
    // An empty folder answers "NOMOREFILES" but keeps the record for FindClose.
    ErrName FindFirst(TFindData* fd, const char* folder) override;
    ErrName FindNext(TFindData* fd) override;
    ErrName FindClose(TFindData* fd) override;
    ErrName QueryInfo(const char* name, uint32_t request, void* out, size_t outSize) override;

    const std::string& GetRoot() const { return m_Root; }
    // How many times a folder's index was read from the disk (tests).
    size_t FolderReads() const { return m_FolderReads; }

    // The OS path that `name` resolves to. With `leafMayBeMissing` the last component may be
    // absent and is then kept as given (*outExists false); every folder on the way must exist.
    // Without `checkLeaf` a leaf found in a folder's index is taken as it stands: the caller's
    // own access to it finds out whether it is still there (and resolves again, checking).
    ErrName Resolve(const char* name, bool leafMayBeMissing, std::string* outPath, bool* outExists = nullptr,
                    bool checkLeaf = true);

private:
    struct TFolderIndex;
    // One pass over the components. *outStale: an index on the way was out of date.
    ErrName ResolveOnce(const std::vector<std::string>& parts, bool leafMayBeMissing, bool checkLeaf,
                        std::string* outPath, bool* outExists, std::vector<std::string>* visited, bool* outStale);
    // The actual name of `component` in `folder`, or false.
    bool Lookup(const std::string& folder, const std::string& component, std::string* outActual,
                bool* outIsDir, ErrName* outErr);
    void Forget(const std::string& folder);
    // `name` was made in, or taken out of, `folder` by this service: an index of the folder
    // kept in memory is mended rather than read again.
    void Entered(const std::string& folder, const std::string& name);
    void Removed(const std::string& folder, const std::string& name);
    void ForgetAll();

    std::string m_Root;
    std::mutex m_CacheLock;
    std::unordered_map<std::string, std::unique_ptr<TFolderIndex>> m_Cache;
    std::atomic<size_t> m_FolderReads{0};
};

// The file error name for an errno value; `fallback` for anything without a closer name.
ErrName MapOSError(int err, ErrName fallback);

// Mounts the current folder under the empty prefix.
ErrName MountOSFiles();
// Unmounts the empty prefix and destroys its service.
void UnmountOSFiles();
// Mounts the folder `osFolder` (any OS path: the user's own choice) under `prefix`.
ErrName MountOSFolder(const char* prefix, const std::string& osFolder);

// Writes the file at the OS path `path` (absolute, or from the current folder) through `write`
// into "<path>.tmp" beside it, then puts it in the place of `path` in one step (RenameReplacing:
// synced, renamed over, the folder synced), so that `path` is always the old file or the new one.
// On failure the temporary file goes and an old `path` stays as it was.
ErrName WriteOSFileReplacing(const std::string& path, const std::function<ErrName(CFile*)>& write);
