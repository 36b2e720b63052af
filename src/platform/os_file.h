// os_file.h -- the operating system's files, folders and read-only maps (POSIX underneath).
//
// A thin layer: every call answers 0 on success or the system's errno value, and takes OS paths
// as they stand (no separator or case translation here; that is the file service's job).
// Transfers are positioned (pread/pwrite), so no lock is needed around a seek and its transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct TOpenFlags {
    bool read = false;
    bool write = false;
    bool create = false;     // create when missing
    bool exclusive = false;  // with create: fail with EEXIST when present
    bool truncate = false;   // empty an existing file
    bool sequential = false; // access hints
    bool random = false;
};

struct TFileStat {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    bool isDir = false;
    bool ownerWritable = false;
    // The last change of the contents (of a folder: an entry made, removed or renamed).
    int64_t modSeconds = 0;
    uint32_t modNanoseconds = 0;
};

struct TDirEntry {
    std::string name;
    bool isDir = false;
    bool ownerWritable = false;
};

// Regular files only: a folder answers EISDIR, a FIFO, device or socket EACCES (without
// waiting for a FIFO's other end).
// With `outStat`, the opened file's own identity and size as it was opened (no second look).
int OpenFile(const std::string& path, const TOpenFlags& flags, int* outFd, TFileStat* outStat = nullptr);
int CloseFile(int fd);

// What stands at `path`; a symbolic link counts as what it leads to, or as DANGLING_LINK.
enum class TEntryKind { MISSING, FILE, FOLDER, DANGLING_LINK, FIFO, DEVICE, OTHER };
TEntryKind EntryKind(const std::string& path);
// Words for an entry that is there but is not a regular file ("not a regular file but a FIFO");
// null for a regular file or nothing at all.
const char* DescribeNonFile(const std::string& path);
// Reads until `count` bytes came or the end of the file; *outDone is the number read.
int ReadAt(int fd, void* buffer, size_t count, uint64_t pos, size_t* outDone);
int WriteAt(int fd, const void* data, size_t count, uint64_t pos, size_t* outDone);
int StatFd(int fd, TFileStat* out);
// Follows symbolic links.
int StatPath(const std::string& path, TFileStat* out);
int TruncateFd(int fd, uint64_t size);
int SyncFd(int fd);
// Makes the folder's own entries (a rename or a new file in it) reach the disk.
int SyncFolder(const std::string& path);

int RemoveFile(const std::string& path);
// Replaces an existing file `to` in one step (POSIX rename).
int RenamePath(const std::string& from, const std::string& to);
int MakeFolder(const std::string& path);
int RemoveFolder(const std::string& path);
// Every entry but "." and "..", in the order the system gives them. An entry's kind comes from
// the folder's own record where the file system keeps one (a symbolic link counts as what it
// leads to); `writable` asks for the owner's write bit too, which takes a look at every entry
// (without it ownerWritable is left true).
int ListFolder(const std::string& path, std::vector<TDirEntry>* out, bool writable = true);
int RealPath(const std::string& path, std::string* out);
// Birth time where the file system keeps one, else the last change of content; seconds and
// nanoseconds since 1970.
int FileTimes(const std::string& path, int64_t* outSeconds, uint32_t* outNanoseconds);
// The last change of content (stat's modification time); seconds and nanoseconds since 1970.
int FileWriteTime(const std::string& path, int64_t* outSeconds, uint32_t* outNanoseconds);

// A moment in the local time zone, as the calendar shows it.
struct TLocalTime {
    int32_t year = 0;    // e.g. 2002
    int32_t month = 0;   // 1..12
    int32_t day = 0;     // 1..31
    int32_t hour = 0;    // 0..23
    int32_t minute = 0;
    int32_t second = 0;
};
// Seconds since 1970 in the local time zone; false when the system cannot convert them.
bool ToLocalTime(int64_t seconds, TLocalTime* out);

// Maps the whole file read-only. An empty file gives a null view and size 0.
int MapFileReadOnly(const std::string& path, const void** outData, uint64_t* outSize);
void UnmapFile(const void* data, uint64_t size);

// A new private folder below the system's temporary folder (for tests and tools).
int MakeTempFolder(std::string* outPath);
// A new file (mode 0600) in the user's runtime folder ($XDG_RUNTIME_DIR; when that fails, $TMPDIR,
// then /tmp), open for reading and writing and already unlinked: it vanishes with the descriptor.
int MakePrivateTempFile(const std::string& stem, int* outFd);
// Removes a folder and everything below it; symbolic links are removed, not followed.
int RemoveTree(const std::string& path);
int CurrentFolder(std::string* out);
// Sets or clears the owner's write permission (what listings report as read-only).
int SetOwnerWritable(const std::string& path, bool writable);

// Tests only: a hook asked before each call that changes files ("open", "write", "ftruncate",
// "fsync", "fsyncdir", "unlink", "rename"); `path` is the path the call names (empty for calls
// on a descriptor). A nonzero answer is taken as that call's errno and the call is not made.
// Null removes the hook.
using FaultHookFn = int (*)(const char* call, const std::string& path);
void SetFaultHookForTests(FaultHookFn hook);

} // namespace os
