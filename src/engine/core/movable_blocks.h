// movable_blocks.h -- the global table of movable blocks.
//
// A handle names a heap block through the table: the handle is the entry's index plus 1, so 0
// is never valid. Code that wants the block's bytes locks the handle and gets its address;
// while the lock count is 0 the block may move (HandleRealloc). The lock count is 8 bits:
// a 256th nested lock, unlocking a handle that is not locked and reallocating a locked handle
// are refused.
//
// Every block, and the entry array itself, is a block of the heap handle pool
// (heap_handle_pool.h): an entry holds the block's heap handle and, while the block is locked,
// the address handed out. Freed entries go on a free-entry list and are given out again before
// the table grows; freeing the last entry shortens the table instead. The entry array grows and
// shrinks in whole steps of 4096 entries and is released when no entry is left.
//
// Every operation holds the memory lock (shared with the memory manager), so the table may be
// used from any thread. An invalid handle (0, past the end, or a freed entry) makes every
// operation do nothing and answer 0 or null.
#pragma once

#include <cstddef>
#include <cstdint>

// A new block of `size` bytes and its handle, or 0 when the block or the entry cannot be had
// (sizes of 4 GB and more are refused: heap pool blocks are sized in 32 bits).
uint32_t HandleAlloc(size_t size);
// Resizes the block (it may move). Answers 1 on success, 0 on failure (invalid or locked
// handle, no memory), in which case the old block stays as it was.
int HandleRealloc(uint32_t handle, size_t size);
void HandleFree(uint32_t handle);
// The block's address, with the lock count raised by one; null for an invalid handle or when
// the handle is already locked 255 times.
void* HandleLock(uint32_t handle);
// Lowers the lock count; ignored when the handle is not locked.
void HandleUnlock(uint32_t handle);
// The lock count; 0 for an invalid handle.
int HandleGetLockCount(uint32_t handle);
// The address handed out while the handle is locked, else null.
void* HandleGetLockedAddress(uint32_t handle);

// For tests and diagnostics: entries in the table (free ones included) and entries the array
// has room for.
uint32_t HandleTableEntryCount();
uint32_t HandleTableCapacity();
// For tests: frees every block and the table, leaving it as before the first HandleAlloc.
void HandleTableResetForTests();
