// zeroed_pages.h -- blocks of whole pages straight from the system.
//
// A block comes zeroed and costs no memory until a page of it is first written, however the
// heap was used before (a large block taken from memory the heap already used is cleared by
// writing every page). For big tables of which a run touches a few pages.
#pragma once

#include <cstddef>

// Null when the system refuses (or for zero bytes).
void* PlatformAllocZeroedPages(size_t bytes);
// Gives back a block of PlatformAllocZeroedPages with the size it was asked for (null: nothing).
void PlatformFreeZeroedPages(void* block, size_t bytes);
