// os_file_copy.h -- copying between open files inside the kernel.
//
// Like os_file.h: every call answers 0 or the system's errno value. Positions are explicit; the
// descriptors' own offsets are neither used nor moved.
#pragma once

#include <cstdint>

namespace os {

// Copies `count` bytes from `inFd` at `inPos` to `outFd` at `outPos`: inside the kernel
// (copy_file_range) where the two files allow it, through a buffer where they do not (other file
// systems, older kernels). EIO when the source ends before `count` bytes.
int CopyRange(int inFd, uint64_t inPos, int outFd, uint64_t outPos, uint64_t count);
// Starts writing the range's changed pages to the disk and returns at once, so that a later
// SyncFd has less left to wait for. A hint: where the system cannot, nothing happens.
int StartWriteBack(int fd, uint64_t pos, uint64_t count);

} // namespace os
