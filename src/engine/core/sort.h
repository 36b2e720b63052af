// sort.h -- the engine's sort and search routines over caller-owned arrays.
//
// Compare callbacks get the addresses of two elements and answer a sign. Only the low 16 bits
// of the answer count, read as a signed 16-bit number: 0x10000 means "equal" and 0x1FFFF means
// "comes first". A callback that answers the difference of two wide numbers is therefore
// wrong; answer -1, 0 or 1 (as CompareU32 does).
//
// QuickSort is not stable: equal elements may change places. BubbleSort is stable.
#pragma once

#include <cstddef>
#include <cstdint>

using SortCompareFn = int (*)(const void* a, const void* b);
// For searches that reach elements through their index only: compare(index, object, user).
using IndexCompareFn = int (*)(size_t index, const void* object, void* user);

// The sign of a compare answer as the sort, search and heap routines read it.
inline int CompareSign16(int answer) { return static_cast<int16_t>(static_cast<uint16_t>(answer)); }

// In-place sort: partitions around the middle element while more than 7 elements remain,
// always recursing into the smaller side, and finishes short runs with bubble passes.
void QuickSort(void* array, size_t elementSize, size_t count, SortCompareFn compare);

// In-place stable sort: passes over the first n - 1, n - 2, ... neighbour pairs, swapping
// when compare(left, right) > 0, ending after a pass without exchange.
void BubbleSort(void* array, size_t elementSize, size_t count, SortCompareFn compare);

// Halving search of a sorted array with compare(key, element). Answers the index of an
// element that compares equal (any one of several), else the index at which the key would be
// inserted (0 .. count).
size_t BinarySearch(const void* array, size_t elementSize, size_t count, const void* key, SortCompareFn compare);

// The same search with compare(index, object, user) in place of an array.
size_t BinarySearchByIndex(size_t count, const void* object, IndexCompareFn compare, void* user);

// Exchanges n bytes of two areas that do not overlap.
void SwapBytes(void* a, void* b, size_t n);

// Compares the unsigned 32-bit values at a and b (any alignment): -1, 0 or 1.
int CompareU32(const void* a, const void* b);
