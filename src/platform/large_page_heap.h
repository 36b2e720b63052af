// large_page_heap.h -- the C library heap's further growth on large pages.
//
// Every page of heap a process first writes costs a fault, and on a virtual machine a fault
// costs as much as some tens of thousands of instructions: a game's start writes about 2 MB of
// heap, one page at a time. Moving the heap's top to a large-page boundary and asking the system
// for transparent huge pages over the next step of it makes that one fault per 2 MB (the system
// clears the page in one go). Where the system gives no large pages, the step is only reserved
// address space, taken page by page as before.
#pragma once

#include <cstddef>

struct TLargePageHeap {
    // Whether the heap's top now sits on a large-page boundary with `bytes` after it advised.
    bool applied = false;
    // The boundary (null when not applied) and the bytes advised from it.
    const void* start = nullptr;
    size_t bytes = 0;
};

// Grows the heap by `bytes` (rounded up to whole 2 MB pages) in one step, the part before the
// first boundary held back unused, and advises the step for large pages; afterwards the heap
// grows `bytes` at a time and blocks up to `bytes` come from it, not from separate mappings.
// Once per process: later calls return the first call's answer. Does nothing (not applied)
// under the address sanitizer, whose allocator is not the C library's, or outside glibc.
TLargePageHeap PlatformMoveHeapToLargePages(size_t bytes);
