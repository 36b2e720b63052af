/*
 * Maps private anonymous memory, which the system supplies zero-filled, and turns mmap's
 * MAP_FAILED into null for callers.
 */
#include "platform/zeroed_pages.h"

#include <sys/mman.h>

void* PlatformAllocZeroedPages(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void PlatformFreeZeroedPages(void* block, size_t bytes) {
    if (block) munmap(block, bytes);
}
