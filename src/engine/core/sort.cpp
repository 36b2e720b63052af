#include "engine/core/sort.h"

#include <cstring>

namespace {

// Runs of this many elements or fewer are finished with bubble passes.
constexpr size_t kBubbleRun = 7;

inline unsigned char* At(void* array, size_t elementSize, size_t index) {
    return static_cast<unsigned char*>(array) + index * elementSize;
}

inline const unsigned char* At(const void* array, size_t elementSize, size_t index) {
    return static_cast<const unsigned char*>(array) + index * elementSize;
}

// Partitions base[0..count) around the element at count / 2 and answers the pivot's final
// index: everything before it compares <= the pivot, everything after it >= the pivot.
size_t Partition(unsigned char* base, size_t size, size_t count, SortCompareFn compare) {
    size_t pivot = count / 2;
    size_t left = 0;
    size_t right = count - 1;
    for (;;) {
        while (left < pivot && CompareSign16(compare(base + left * size, base + pivot * size)) <= 0) ++left;
        while (right > pivot && CompareSign16(compare(base + pivot * size, base + right * size)) <= 0) --right;
        // The left scan never passes the pivot and the right one never falls below it, so the
        // pass is over exactly when both stand on it.
        if (left >= right) return pivot;
        SwapBytes(base + left * size, base + right * size, size);
        // Step over the elements just placed. A sane compare would let the scans pass them
        // anyway; stepping explicitly means a compare that is not antisymmetric (both
        // compare(a, p) > 0 and compare(p, a) > 0) cannot swap the same pair back and forth
        // forever. The position that now holds the pivot is not stepped over.
        if (left == pivot) {
            pivot = right;
            ++left;
        } else if (right == pivot) {
            pivot = left;
            --right;
        } else {
            ++left;
            --right;
        }
    }
}

void QuickSortRange(unsigned char* base, size_t size, size_t count, SortCompareFn compare) {
    while (count > kBubbleRun) {
        size_t pivot = Partition(base, size, count, compare);
        size_t leftCount = pivot;
        size_t rightCount = count - pivot - 1;
        unsigned char* right = base + (pivot + 1) * size;
        // Recursing into the smaller side keeps the depth logarithmic.
        if (leftCount <= rightCount) {
            QuickSortRange(base, size, leftCount, compare);
            base = right;
            count = rightCount;
        } else {
            QuickSortRange(right, size, rightCount, compare);
            count = leftCount;
        }
    }
    BubbleSort(base, size, count, compare);
}

} // namespace

void QuickSort(void* array, size_t elementSize, size_t count, SortCompareFn compare) {
    if (!array || elementSize == 0 || count < 2) return;
    QuickSortRange(static_cast<unsigned char*>(array), elementSize, count, compare);
}

void BubbleSort(void* array, size_t elementSize, size_t count, SortCompareFn compare) {
    if (!array || elementSize == 0 || count < 2) return;
    // Each pass carries the largest remaining element to the end, so the passes shrink; this
    // also ends the sort after count - 1 passes whatever the compare answers.
    for (size_t pairs = count - 1; pairs > 0; --pairs) {
        bool exchanged = false;
        for (size_t i = 0; i < pairs; ++i) {
            unsigned char* a = At(array, elementSize, i);
            unsigned char* b = a + elementSize;
            if (CompareSign16(compare(a, b)) > 0) {
                SwapBytes(a, b, elementSize);
                exchanged = true;
            }
        }
        if (!exchanged) break;
    }
}

size_t BinarySearch(const void* array, size_t elementSize, size_t count, const void* key, SortCompareFn compare) {
    // Signed bounds: hi starts at -1 for an empty array.
    ptrdiff_t lo = 0;
    ptrdiff_t hi = static_cast<ptrdiff_t>(count) - 1;
    while (lo <= hi) {
        ptrdiff_t mid = lo + (hi - lo) / 2;
        int sign = CompareSign16(compare(key, At(array, elementSize, static_cast<size_t>(mid))));
        if (sign < 0) hi = mid - 1;
        else if (sign == 0) return static_cast<size_t>(mid);
        else lo = mid + 1;
    }
    return static_cast<size_t>(lo);
}

size_t BinarySearchByIndex(size_t count, const void* object, IndexCompareFn compare, void* user) {
    ptrdiff_t lo = 0;
    ptrdiff_t hi = static_cast<ptrdiff_t>(count) - 1;
    while (lo <= hi) {
        ptrdiff_t mid = lo + (hi - lo) / 2;
        int sign = CompareSign16(compare(static_cast<size_t>(mid), object, user));
        if (sign < 0) hi = mid - 1;
        else if (sign == 0) return static_cast<size_t>(mid);
        else lo = mid + 1;
    }
    return static_cast<size_t>(lo);
}

void SwapBytes(void* a, void* b, size_t n) {
    unsigned char* p = static_cast<unsigned char*>(a);
    unsigned char* q = static_cast<unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        unsigned char t = p[i];
        p[i] = q[i];
        q[i] = t;
    }
}

int CompareU32(const void* a, const void* b) {
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : (x > y ? 1 : 0);
}
