#include "platform/large_page_heap.h"

#include <cstdint>

#if defined(__GLIBC__)
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The address sanitizer brings an allocator of its own: the C library's heap settings and its
// top mean nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZR_LIBRARY_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define ZR_LIBRARY_HEAP 0
#endif
#endif
#if !defined(ZR_LIBRARY_HEAP)
#if defined(__GLIBC__)
#define ZR_LIBRARY_HEAP 1
#else
#define ZR_LIBRARY_HEAP 0
#endif
#endif

#if ZR_LIBRARY_HEAP
constexpr size_t kLargePage = size_t{2} << 20;
// The largest mapping threshold the C library takes on 64-bit systems.
constexpr size_t kMaxStep = size_t{32} << 20;

// The block that holds the heap's top up to the first boundary: never written past its
// header, so it costs address space only. Kept for the life of the process.
void* g_Spacer = nullptr;

TLargePageHeap Move(size_t bytes) {
    TLargePageHeap result;
    // Blocks up to a step come from the heap instead of mappings of their own, and the heap
    // grows and is given back a step at a time.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
    char* const end = static_cast<char*>(sbrk(0));
    if (end == reinterpret_cast<char*>(-1)) return result;
    // The top chunk ends where the heap ends; a block of exactly the bytes from its start to
    // just before the boundary past the end makes the heap grow once, by the pad, and leaves
    // the top's header in the last small page, so that nothing writes the first large page
    // before it is advised (a page written there first would keep it in small pages).
    const size_t topBytes = mallinfo2().keepcost;
    const uintptr_t topStart = reinterpret_cast<uintptr_t>(end) - topBytes;
    const uintptr_t boundary = (reinterpret_cast<uintptr_t>(end) + kLargePage - 1) & ~(kLargePage - 1);
    const size_t header = 2 * sizeof(size_t);
    const size_t spacerChunk = boundary - header - topStart;
    if (spacerChunk < 2 * header) return result;
    void* spacer = malloc(spacerChunk - sizeof(size_t));
    if (!spacer) return result;
    // A free block of the heap large enough serves the request before the top does: then
    // nothing moved, and the block goes back.
    if (reinterpret_cast<uintptr_t>(spacer) != topStart + header) {
        free(spacer);
        return result;
    }
    g_Spacer = spacer;
    const uintptr_t newEnd = reinterpret_cast<uintptr_t>(sbrk(0));
    if (newEnd <= boundary) return result;
    const size_t pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t advised = (newEnd - boundary) / pageBytes * pageBytes;
    if (madvise(reinterpret_cast<void*>(boundary), advised, MADV_HUGEPAGE) != 0) return result;
    result.applied = true;
    result.start = reinterpret_cast<const void*>(boundary);
    result.bytes = advised;
    return result;
}
#endif

} // namespace

TLargePageHeap PlatformMoveHeapToLargePages(size_t bytes) {
    static bool s_Tried = false;
    static TLargePageHeap s_Result;
    if (s_Tried) return s_Result;
    s_Tried = true;
#if ZR_LIBRARY_HEAP
    if (bytes == 0) return s_Result;
    bytes = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    if (bytes > kMaxStep) bytes = kMaxStep;
    s_Result = Move(bytes);
#else
    (void)bytes;
#endif
    return s_Result;
}
