/*
 * Moves a byte range between two open descriptors by asking the kernel to copy it, and goes on
 * through a 1 MiB user buffer when the kernel refuses the pair. Both loops advance the two
 * positions and the remaining count by what a call really moved, so a short transfer or a late
 * switch to the buffer resumes at the first byte not yet copied. After a failure the bytes already
 * written stay in the target.
 */
#include "platform/os_file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace os {

namespace {

// The most one kernel call is asked to move, and the buffer of the copy through user space.
constexpr uint64_t kKernelStep = 1u << 30;
constexpr size_t kBufferBytes = 1u << 20;

// The errors that say the kernel cannot copy between these two files (not that a file failed).
bool KernelCannotCopy(int e) { return e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EPERM; }

int CopyThroughBuffer(int inFd, uint64_t inPos, int outFd, uint64_t outPos, uint64_t count) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferBytes]);
    if (!buffer) return ENOMEM;
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, kBufferBytes));
        const ssize_t got = ::pread(inFd, buffer.get(), want, static_cast<off_t>(inPos));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return EIO;
        // pwrite may take less than it is offered: with 1000 bytes read and 600 written, the next
        // round offers the other 400 at outPos + 600.
        for (size_t done = 0; done < static_cast<size_t>(got);) {
            const ssize_t put = ::pwrite(outFd, buffer.get() + done, static_cast<size_t>(got) - done,
                                         static_cast<off_t>(outPos + done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (put == 0) return EIO;
            done += static_cast<size_t>(put);
        }
        inPos += static_cast<uint64_t>(got);
        outPos += static_cast<uint64_t>(got);
        count -= static_cast<uint64_t>(got);
    }
    return 0;
}

} // namespace

int CopyRange(int inFd, uint64_t inPos, int outFd, uint64_t outPos, uint64_t count) {
    while (count > 0) {
        // Fresh copies each round: the kernel advances these instead of the descriptors' offsets,
        // while inPos and outPos move by n below.
        loff_t in = static_cast<loff_t>(inPos), out = static_cast<loff_t>(outPos);
        const ssize_t n = ::copy_file_range(inFd, &in, outFd, &out, static_cast<size_t>(std::min(count, kKernelStep)), 0);
        if (n > 0) {
            inPos += static_cast<uint64_t>(n);
            outPos += static_cast<uint64_t>(n);
            count -= static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0) return EIO;
        if (errno == EINTR) continue;
        if (KernelCannotCopy(errno)) return CopyThroughBuffer(inFd, inPos, outFd, outPos, count);
        return errno;
    }
    return 0;
}

int StartWriteBack(int fd, uint64_t pos, uint64_t count) {
    if (::sync_file_range(fd, static_cast<off_t>(pos), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE) == 0) return 0;
    return errno;
}

} // namespace os
