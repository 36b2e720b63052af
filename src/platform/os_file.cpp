/*
 * Carries out file and folder operations through POSIX calls, turning each failure into a returned
 * errno value. OpenFile yields a descriptor that the caller owns and passes to the positioned
 * reads and writes, to StatFd, TruncateFd and SyncFd, and finally to CloseFile; the other
 * operations mostly work on paths. The only shared state is the fault hook, an atomic pointer that
 * several of the changing operations consult through Fault before they touch the disk. Where
 * cleanup follows a failed call, errno is saved first, since the cleanup may overwrite it.
 */
#include "platform/os_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// Atomic, so that a test can set or remove the hook while other threads are making file calls.
std::atomic<FaultHookFn> g_FaultHook{nullptr};

// The pointer is loaded once into a local, so it cannot become null between the test and the call.
// 0 means go ahead; callers return any other value as their own error.
int Fault(const char* call, const std::string& path = std::string()) {
    const FaultHookFn hook = g_FaultHook.load(std::memory_order_relaxed);
    return hook ? hook(call, path) : 0;
}

void FillStat(const struct stat& st, TFileStat* out) {
    out->device = static_cast<uint64_t>(st.st_dev);
    out->inode = static_cast<uint64_t>(st.st_ino);
    out->size = static_cast<uint64_t>(st.st_size);
    out->isDir = S_ISDIR(st.st_mode);
    out->ownerWritable = (st.st_mode & S_IWUSR) != 0;
    out->modSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    out->modNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
}

} // namespace

// Opens first and checks the kind on the descriptor, so the check concerns the very file that was
// opened, even if the path is replaced meanwhile. *outFd stays -1 on every failure.
int OpenFile(const std::string& path, const TOpenFlags& f, int* outFd, TFileStat* outStat) {
    *outFd = -1;
    // Status flags added here, such as O_APPEND, would be lost again at the F_SETFL below, which
    // sets them all to zero.
    int flags = O_CLOEXEC;
    if (f.read && f.write) flags |= O_RDWR;
    else if (f.write) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    if (f.create) flags |= O_CREAT;
    // O_EXCL has a defined meaning only together with O_CREAT, so exclusive without create is
    // ignored.
    if (f.create && f.exclusive) flags |= O_EXCL;
    if (f.truncate) flags |= O_TRUNC;
    if (f.write || f.create)
        if (int e = Fault("open", path)) return e;
    int fd;
    // Not blocking: a FIFO would wait for a writer here for ever; it is refused below instead.
    do fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // A folder opens read-only under POSIX; a file service wants files only, and never a FIFO,
    // a device or a socket.
    struct stat st;
    // A failed fstat ends the open only for a caller that wants outStat; otherwise the descriptor
    // is handed out without the kind check.
    if (::fstat(fd, &st) != 0) {
        if (outStat) {
            const int e = errno;
            ::close(fd);
            return e;
        }
    } else if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return EACCES;
    } else if (outStat) {
        FillStat(st, outStat);
    }
    // Of the status flags F_SETFL changes, the open above set only O_NONBLOCK: clearing them all
    // clears it without asking for the others first.
    ::fcntl(fd, F_SETFL, 0);
    // The access hints only tune the system's read-ahead, so their results are dropped.
    if (f.sequential) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (f.random) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    *outFd = fd;
    return 0;
}

// Any failure of lstat counts as MISSING, an unreadable parent folder included. A socket falls
// through to OTHER.
TEntryKind EntryKind(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return TEntryKind::MISSING;
    // lstat comes first because stat alone could not tell a dangling link from a missing entry.
    // For a link that resolves, stat overwrites st, so the tests below see the target.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return TEntryKind::DANGLING_LINK;
    if (S_ISREG(st.st_mode)) return TEntryKind::FILE;
    if (S_ISDIR(st.st_mode)) return TEntryKind::FOLDER;
    if (S_ISFIFO(st.st_mode)) return TEntryKind::FIFO;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return TEntryKind::DEVICE;
    return TEntryKind::OTHER;
}

// The answer is a string literal: the caller neither frees it nor has to copy it.
const char* DescribeNonFile(const std::string& path) {
    switch (EntryKind(path)) {
    case TEntryKind::FOLDER: return "not a regular file but a folder";
    case TEntryKind::DANGLING_LINK: return "not a regular file but a symbolic link to nothing";
    case TEntryKind::FIFO: return "not a regular file but a FIFO";
    case TEntryKind::DEVICE: return "not a regular file but a device";
    case TEntryKind::OTHER: return "not a regular file";
    default: return nullptr;
    }
}

// Not repeated after EINTR: Linux has released the descriptor by then, and its number may already
// belong to a file another thread opened.
int CloseFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// A single pread may deliver less than asked, so the loop goes on until count is reached or a read
// gives 0. Example: count 100 at pos 50 in a file of 120 bytes reads 70, then 0 at position 120;
// *outDone is 70 and the result is 0. A short read is therefore seen only in *outDone.
int ReadAt(int fd, void* buffer, size_t count, uint64_t pos, size_t* outDone) {
    size_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(pos + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            *outDone = done;
            return errno;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    *outDone = done;
    return 0;
}

// The hook is asked once for each call, not for each pwrite. After an error *outDone tells how
// many bytes were written before it; they stay in the file.
int WriteAt(int fd, const void* data, size_t count, uint64_t pos, size_t* outDone) {
    size_t done = 0;
    if (int e = Fault("write")) {
        *outDone = 0;
        return e;
    }
    const char* p = static_cast<const char*>(data);
    while (done < count) {
        const ssize_t n = ::pwrite(fd, p + done, count - done, static_cast<off_t>(pos + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            *outDone = done;
            return errno;
        }
        // No progress and no error would make the loop run for ever, so it is reported as a full
        // disk.
        if (n == 0) {
            *outDone = done;
            return ENOSPC;
        }
        done += static_cast<size_t>(n);
    }
    *outDone = done;
    return 0;
}

int StatFd(int fd, TFileStat* out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    FillStat(st, out);
    return 0;
}

int StatPath(const std::string& path, TFileStat* out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    FillStat(st, out);
    return 0;
}

// A size beyond the present end lengthens the file, and the added part reads as zeros.
int TruncateFd(int fd, uint64_t size) {
    if (int e = Fault("ftruncate")) return e;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int SyncFd(int fd) {
    if (int e = Fault("fsync")) return e;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// An empty path means the current folder, and the hook is then given "." as well. Call it after
// the rename or creation that is to last; SyncFd covers a file's contents, not its name in the
// folder.
int SyncFolder(const std::string& path) {
    const std::string folder = path.empty() ? std::string(".") : path;
    if (int e = Fault("fsyncdir", folder)) return e;
    int fd;
    do fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int e = ::fsync(fd) == 0 ? 0 : errno;
    // Some file systems cannot sync a folder; the rename itself has happened all the same.
    if (e == EINVAL || e == ENOTSUP) e = 0;
    ::close(fd);
    return e;
}

void SetFaultHookForTests(FaultHookFn hook) { g_FaultHook.store(hook); }

int RemoveFile(const std::string& path) {
    // unlink would also remove a folder's symbolic link; a folder itself gives EISDIR.
    if (int e = Fault("unlink", path)) return e;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// The hook sees only the destination path, so a test that wants to fail a rename must match on
// that.
int RenamePath(const std::string& from, const std::string& to) {
    if (int e = Fault("rename", to)) return e;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Makes one level only: a missing parent gives ENOENT, a folder already there EEXIST. The
// process's umask reduces the mode.
int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

// Reads raw directory records block by block and asks for an entry's status only when its record
// is not enough. On a read error the entries gathered so far stay in out.
int ListFolder(const std::string& path, std::vector<TDirEntry>* out, bool writable) {
    out->clear();
    const int dfd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno;
    // The entries come straight into a buffer on the stack: opendir takes a 32 KB block from the
    // heap for every folder, and a start lists dozens.
    alignas(8) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(dfd, buffer, sizeof buffer);
        if (got <= 0) {
            const int err = got < 0 ? errno : 0;
            ::close(dfd);
            return err;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Records vary in length, so the offset moves by the record's own size. It must move
            // before the continue statements below, or the loop would stay on the same entry.
            at += e->d_reclen;
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            TDirEntry entry;
            // The name is copied because the next getdents64 call overwrites the buffer.
            entry.name = n;
            // Links and file systems that leave the kind out (DT_UNKNOWN) need a look at the entry.
            const unsigned char type = e->d_type;
            if (!writable && type != DT_UNKNOWN && type != DT_LNK) {
                entry.isDir = type == DT_DIR;
                entry.ownerWritable = true;
                out->push_back(std::move(entry));
                continue;
            }
            // fstatat looks the name up relative to the open folder, so no path has to be joined;
            // flags of 0 make it follow links.
            struct stat st;
            // A dangling link or an entry that vanished meanwhile is listed as a plain file.
            if (::fstatat(dfd, n, &st, 0) == 0) {
                entry.isDir = S_ISDIR(st.st_mode);
                entry.ownerWritable = (st.st_mode & S_IWUSR) != 0;
            } else {
                entry.ownerWritable = true;
            }
            out->push_back(std::move(entry));
        }
    }
}

// With a null second argument realpath allocates the result itself, hence the free. The path has
// to exist.
int RealPath(const std::string& path, std::string* out) {
    char* r = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!r) return errno;
    *out = r;
    std::free(r);
    return 0;
}

int FileTimes(const std::string& path, int64_t* outSeconds, uint32_t* outNanoseconds) {
#if defined(STATX_BTIME)
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // statx can succeed without a birth time; stx_mask tells which fields were really filled
        // in.
        if (sx.stx_mask & STATX_BTIME) {
            *outSeconds = sx.stx_btime.tv_sec;
            *outNanoseconds = sx.stx_btime.tv_nsec;
        } else {
            *outSeconds = sx.stx_mtime.tv_sec;
            *outNanoseconds = sx.stx_mtime.tv_nsec;
        }
        return 0;
    }
    // ENOSYS means that the running kernel has no statx, and only then is plain stat tried. Any
    // other error concerns the path itself.
    if (errno != ENOSYS) return errno;
#endif
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    *outSeconds = st.st_mtim.tv_sec;
    *outNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    return 0;
}

int FileWriteTime(const std::string& path, int64_t* outSeconds, uint32_t* outNanoseconds) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    *outSeconds = st.st_mtim.tv_sec;
    *outNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    return 0;
}

bool ToLocalTime(int64_t seconds, TLocalTime* out) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (!::localtime_r(&t, &tm)) return false;
    // tm counts years from 1900 and months from 0: January 2002 arrives as 102 and 0 and leaves as
    // 2002 and 1.
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    return true;
}

// On success the caller owns the view and gives the same pointer and size back to UnmapFile. Both
// outputs are cleared first, so after a failure they are null and 0.
int MapFileReadOnly(const std::string& path, const void** outData, uint64_t* outSize) {
    *outData = nullptr;
    *outSize = 0;
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    // mmap refuses a length of 0 with EINVAL, so an empty file succeeds here without a mapping.
    if (st.st_size == 0) {
        ::close(fd);
        return 0;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    const int err = p == MAP_FAILED ? errno : 0;
    // The mapping keeps the file alive; the descriptor is not needed any more.
    ::close(fd);
    if (err) return err;
    *outData = p;
    *outSize = static_cast<uint64_t>(st.st_size);
    return 0;
}

// Accepts the null and 0 of an empty file and does nothing, so callers need no special case.
void UnmapFile(const void* data, uint64_t size) {
    if (data && size) ::munmap(const_cast<void*>(data), static_cast<size_t>(size));
}

// mkdtemp replaces the X characters in place, so it needs a writable, terminated copy of the
// template. The folder stays until someone removes it, for instance with RemoveTree.
int MakeTempFolder(std::string* outPath) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zr.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return errno;
    *outPath = buf.data();
    return 0;
}

int MakePrivateTempFile(const std::string& stem, int* outFd) {
    // The user's runtime folder first; one that is missing or full falls back to the others.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmpdir = std::getenv("TMPDIR");
    int last = ENOENT;
    for (const char* base : {runtime, tmpdir, "/tmp"}) {
        // An unset or empty variable is skipped. If every folder fails, the answer is the error
        // from /tmp, the last one tried.
        if (!base || !*base) continue;
        std::string tmpl = std::string(base) + "/" + stem + ".XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
        if (fd < 0) {
            last = errno;
            continue;
        }
        // Nobody else needs the name, and the file goes with the descriptor.
        ::unlink(buf.data());
        *outFd = fd;
        return 0;
    }
    return last;
}

// Deletes depth first, since rmdir takes only empty folders. It goes on after a failure and
// answers the first error: if a child fails with EACCES, the later ENOTEMPTY from its parent does
// not replace it. The fault hook is not asked here.
int RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    std::vector<TDirEntry> entries;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errno;
    // All names are read and the folder is closed before the recursion, so a deep tree does not
    // hold one descriptor for each level, and nothing is deleted while the folder is being read.
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        names.emplace_back(n);
    }
    ::closedir(dir);
    int first = 0;
    for (const std::string& n : names) {
        const int err = RemoveTree(path + "/" + n);
        if (err && !first) first = err;
    }
    if (::rmdir(path.c_str()) != 0 && !first) first = errno;
    return first;
}

int CurrentFolder(std::string* out) {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return errno;
    *out = buf;
    return 0;
}

// Clearing takes the write bit from owner, group and others, while setting returns it to the owner
// alone. Example: 0664 becomes 0444, and setting it again gives 0644.
int SetOwnerWritable(const std::string& path, bool writable) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    // st_mode also holds the file type; the mask keeps only the permission, set-id and sticky bits
    // for chmod.
    mode_t m = st.st_mode & 07777;
    m = writable ? (m | S_IWUSR) : (m & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    return ::chmod(path.c_str(), m) == 0 ? 0 : errno;
}

} // namespace os
