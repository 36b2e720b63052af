/*
 * Checks the engine's sorting and searching routines against reference code and hand-picked edge
 * cases. Each array element carries its starting position as an id, so a test can see where equal
 * keys went and whether any element was lost. Random and patterned arrays go through both the
 * engine's sort and the model sort below, and the two results are compared element by element. The
 * search tests compare the array form and the index form with each other and with
 * std::lower_bound. Further cases cover answers wider than 16 bits, contradictory compares, empty
 * input and odd addresses.
 */
#include "engine/core/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

// Named rather than anonymous: the folder's tests may be built as one unit.
namespace sort_test {

// A 12-byte element: a key to sort by and an id that tells equal keys apart.
struct Elem {
    int32_t key;
    uint32_t id;
    uint32_t pad;
};

// Compares instead of subtracting, because a difference of two int32_t keys can overflow. The
// answers -1, 0 and 1 also keep their sign when only the low 16 bits are read.
int CompareKeys(const void* a, const void* b) {
    int32_t x = static_cast<const Elem*>(a)->key;
    int32_t y = static_cast<const Elem*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The id is the starting index, so after a sort the ids tell both whether ties kept their order
// and whether the result is still a permutation.
std::vector<Elem> MakeElems(const std::vector<int32_t>& keys) {
    std::vector<Elem> out;
    for (size_t i = 0; i < keys.size(); ++i) out.push_back({keys[i], static_cast<uint32_t>(i), 0});
    return out;
}

std::vector<int32_t> KeysOf(const std::vector<Elem>& v) {
    std::vector<int32_t> out;
    for (const Elem& e : v) out.push_back(e.key);
    return out;
}

// The partition exchange sort written out as plainly as it is described: scans that stop at
// the pivot, swaps that carry the pivot along, recursion into the smaller side, and bubble
// passes over the whole run until one makes no exchange. The engine's version must leave
// every element (ids of equal keys included) exactly where this one does.
void ModelBubble(Elem* a, size_t n) {
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        // Written as i + 1 < n because n - 1 would wrap around for an empty run.
        for (size_t i = 0; i + 1 < n; ++i) {
            if (static_cast<int16_t>(CompareKeys(&a[i], &a[i + 1])) > 0) {
                std::swap(a[i], a[i + 1]);
                exchanged = true;
            }
        }
    }
}

void ModelQuickSort(Elem* a, size_t n) {
    while (n > 7) {
        // The pivot starts in the middle: n = 8 gives p = 4, l = 0, r = 7. Throughout the loop l
        // <= p <= r holds, since neither scan may step past the pivot.
        size_t p = n / 2, l = 0, r = n - 1;
        for (;;) {
            while (l < p && CompareKeys(&a[l], &a[p]) <= 0) ++l;
            while (r > p && CompareKeys(&a[p], &a[r]) <= 0) --r;
            // With l <= p <= r, this is true only when both scans have arrived at the pivot. By
            // then the left side holds nothing above it and the right side nothing below it.
            if (l >= r) break;
            std::swap(a[l], a[r]);
            // The swap may have moved the pivot itself, so p must follow it. For keys 1 2 3 4 9 5
            // 6 7 the pivot 9 sits at 4; l stops there and r stops at 7. After the swap 9 is at 7
            // and p becomes 7, so the left scan goes on up to the new place.
            if (l == p) p = r;
            else if (r == p) p = l;
        }
        // The pivot is in its final place and belongs to neither side, so each round shrinks n by
        // at least one. Recursing into the smaller side and looping on the larger keeps the stack
        // depth logarithmic.
        size_t nl = p, nr = n - p - 1;
        if (nl <= nr) {
            ModelQuickSort(a, nl);
            a += p + 1;
            n = nr;
        } else {
            ModelQuickSort(a + p + 1, nr);
            n = nl;
        }
    }
    ModelBubble(a, n);
}

void ExpectSameElems(const std::vector<Elem>& got, const std::vector<Elem>& want) {
    // A failed ASSERT leaves only this helper, not the calling test. The sizes must match first
    // because the loop indexes want by the length of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].key, want[i].key) << "at " << i;
        ASSERT_EQ(got[i].id, want[i].id) << "at " << i;
    }
}

TEST(QuickSort, MatchesTheDescribedOrderAndStdSortOnRandomArrays) {
    // A fixed seed gives the same arrays on each run, so a failure can be repeated.
    std::mt19937 rng(1107);
    for (int round = 0; round < 600; ++round) {
        // Lengths run from 0 to 299, which includes empty arrays and runs of at most 7 that the
        // model hands straight to the bubble passes.
        size_t n = rng() % 300;
        // Few distinct keys in some rounds, so that equal keys meet the pivot often.
        int32_t range = (round % 3 == 0) ? 4 : (round % 3 == 1) ? 50 : 1000000;
        std::vector<int32_t> keys;
        // Centres the keys on zero so that negative ones occur: a range of 4 gives -2 to 1.
        for (size_t i = 0; i < n; ++i) keys.push_back(static_cast<int32_t>(rng() % range) - range / 2);
        std::vector<Elem> got = MakeElems(keys), model = got;
        QuickSort(got.data(), sizeof(Elem), got.size(), CompareKeys);
        ModelQuickSort(model.data(), model.size());
        ExpectSameElems(got, model);

        std::vector<int32_t> want = keys;
        std::sort(want.begin(), want.end());
        ASSERT_EQ(KeysOf(got), want);
        // Sorted keys alone would not reveal an element overwritten by a copy of its equal. The
        // sorted ids must be exactly 0 to n - 1.
        std::vector<uint32_t> ids;
        for (const Elem& e : got) ids.push_back(e.id);
        std::sort(ids.begin(), ids.end());
        for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i);  // a permutation, nothing lost
    }
}

TEST(QuickSort, TerminatesOnEqualSortedAndReversedRuns) {
    // Takes each length from 0 to 40, around the switch from bubble passes to partitioning, and
    // then goes on in steps of 37 up to 1964.
    for (size_t n = 0; n <= 2000; n += (n < 40 ? 1 : 37)) {
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<int32_t> keys(n);
            for (size_t i = 0; i < n; ++i) {
                keys[i] = shape == 0   ? 7
                          : shape == 1 ? static_cast<int32_t>(i)
                          : shape == 2 ? static_cast<int32_t>(n - i)
                                       : static_cast<int32_t>(i % 3);  // many ties, three values
            }
            std::vector<Elem> got = MakeElems(keys), model = got;
            QuickSort(got.data(), sizeof(Elem), n, CompareKeys);
            ModelQuickSort(model.data(), n);
            ExpectSameElems(got, model);
            ASSERT_TRUE(std::is_sorted(got.begin(), got.end(),
                                       [](const Elem& a, const Elem& b) { return a.key < b.key; }));
            // On equal or ascending keys both scans run to the pivot without a stop, so no swap
            // happens and the ids must still be in starting order.
            if (shape == 0 || shape == 1) {
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i].id, i);  // nothing moves
            }
        }
    }
}

// Eight is the shortest run the model partitions. Its pivot is at 4, both scans reach it without a
// swap, and the sides of 4 and 3 elements go to the bubble passes.
TEST(QuickSort, EightEqualElementsStayInPlace) {
    std::vector<Elem> v = MakeElems(std::vector<int32_t>(8, 42));
    QuickSort(v.data(), sizeof(Elem), v.size(), CompareKeys);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(v[i].id, i);
}

// Answers 1 both ways for every pair: no order exists at all.
int AlwaysGreater(const void*, const void*) { return 1; }

TEST(QuickSort, EndsEvenWhenTheCompareContradictsItself) {
    std::vector<Elem> v = MakeElems(std::vector<int32_t>(500, 0));
    QuickSort(v.data(), sizeof(Elem), v.size(), AlwaysGreater);
    // A loop that runs until a pass makes no exchange, like ModelBubble's, would never end with
    // this compare, so BubbleSort needs another way to stop. It works on what QuickSort left, and
    // the id check below therefore covers both calls.
    BubbleSort(v.data(), sizeof(Elem), v.size(), AlwaysGreater);
    std::vector<uint32_t> ids;
    for (const Elem& e : v) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i);
}

TEST(BubbleSort, IsStableLikeStdStableSort) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        size_t n = rng() % 60;
        std::vector<int32_t> keys;
        // Six possible keys for up to 59 elements make ties frequent, and ties are where a stable
        // sort differs from an unstable one.
        for (size_t i = 0; i < n; ++i) keys.push_back(static_cast<int32_t>(rng() % 6));
        std::vector<Elem> got = MakeElems(keys), want = got;
        BubbleSort(got.data(), sizeof(Elem), n, CompareKeys);
        std::stable_sort(want.begin(), want.end(), [](const Elem& a, const Elem& b) { return a.key < b.key; });
        ExpectSameElems(got, want);
    }
}

TEST(CompareSign16, ReadsOnlyTheLow16BitsAsSigned) {
    struct Case {
        int answer;
        int sign;
    };
    // The upper half must not count: 0x1FFFF keeps 0xFFFF, which is -1 as a signed value, 0x12345
    // keeps the positive 0x2345, and INT32_MIN keeps 0.
    const Case cases[] = {{0, 0},       {1, 1},        {-1, -1},      {0x10000, 0}, {0x1FFFF, -1},
                          {0x7FFF, 1},  {0x8000, -1},  {-0x10000, 0}, {0x12345, 1}, {INT32_MIN, 0}};
    for (const Case& c : cases) {
        int got = CompareSign16(c.answer);
        // Reduces the answer to its sign, so the test does not fix its magnitude.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << std::hex << c.answer;
    }
}

// A compare that answers the raw difference of 32-bit keys: wrong once the difference needs
// more than 16 bits, which the routines must honour rather than "fix".
int CompareByDifference(const void* a, const void* b) {
    return static_cast<const Elem*>(a)->key - static_cast<const Elem*>(b)->key;
}

TEST(BinarySearch, TakesAWideDifferenceByItsLow16Bits) {
    // 0x10000 apart: the difference reads as "equal", so the first probe answers.
    std::vector<Elem> v = MakeElems({0, 0x10000, 0x20000});
    Elem key{0x30000, 0, 0};
    // The key differs from the middle element by 0x20000, whose low 16 bits are zero, so index 1
    // is taken as a match. CompareKeys puts the key above all three elements and gives the
    // insertion point 3, one past the end.
    EXPECT_EQ(BinarySearch(v.data(), sizeof(Elem), v.size(), &key, CompareByDifference), 1u);
    EXPECT_EQ(BinarySearch(v.data(), sizeof(Elem), v.size(), &key, CompareKeys), 3u);
}

struct IndexSearch {
    const std::vector<Elem>* elems;
};
// The sought object is the first operand, so a positive answer means that it belongs behind the
// element at this index.
int CompareAtIndex(size_t index, const void* object, void* user) {
    const IndexSearch* s = static_cast<const IndexSearch*>(user);
    return CompareKeys(object, &(*s->elems)[index]);
}

TEST(BinarySearch, FindsKeysAndInsertionPointsLikeLowerBound) {
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        size_t n = rng() % 40;
        bool unique = round % 2 == 0;
        std::vector<int32_t> keys;
        for (size_t i = 0; i < n; ++i) keys.push_back(static_cast<int32_t>(rng() % 30) * 2);  // even keys only
        std::sort(keys.begin(), keys.end());
        if (unique) keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<Elem> v = MakeElems(keys);
        IndexSearch search{&v};
        // Stored keys are even numbers from 0 to 58. Odd values of k are therefore absent, and the
        // range also reaches below the first key and above the last.
        for (int32_t k = -2; k <= 62; ++k) {
            Elem key{k, 0, 0};
            size_t got = BinarySearch(v.data(), sizeof(Elem), v.size(), &key, CompareKeys);
            size_t byIndex = BinarySearchByIndex(v.size(), &key, CompareAtIndex, &search);
            ASSERT_EQ(got, byIndex);
            size_t lower = static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
            bool present = std::binary_search(keys.begin(), keys.end(), k);
            // Among duplicates a binary search may stop at a different one than lower_bound, which
            // gives the first. The exact index is required only when the key is absent or the keys
            // are unique.
            if (!present || unique) {
                ASSERT_EQ(got, lower) << "key " << k << " n " << keys.size();
            } else {
                ASSERT_LT(got, v.size());
                ASSERT_EQ(v[got].key, k);  // some one of the equal elements
            }
        }
    }
}

TEST(BinarySearch, EmptyArrayAnswersZero) {
    Elem key{5, 0, 0};
    EXPECT_EQ(BinarySearch(nullptr, sizeof(Elem), 0, &key, CompareKeys), 0u);
    // CompareAtIndex would read through the null user pointer, so this also relies on the compare
    // not being called for an empty range.
    EXPECT_EQ(BinarySearchByIndex(0, &key, CompareAtIndex, nullptr), 0u);
}

TEST(CompareU32, OrdersFullRangeValuesAtAnyAlignment) {
    unsigned char buf[12] = {};
    const uint32_t big = 0xFFFFFFFFu, small = 0, mid = 0x80000000u;
    // The two values start 5 bytes apart, so at least one of them is off a 4-byte boundary. They
    // are written with memcpy because a uint32_t pointer could not be used there.
    std::memcpy(buf + 1, &big, 4);
    std::memcpy(buf + 6, &small, 4);
    EXPECT_EQ(CompareU32(buf + 1, buf + 6), 1);
    EXPECT_EQ(CompareU32(buf + 6, buf + 1), -1);
    EXPECT_EQ(CompareU32(&mid, &mid), 0);
    // The plain difference would be 0x80000000, whose low 16 bits read as equal. An answer of -1
    // keeps its sign through the cut.
    EXPECT_LT(CompareSign16(CompareU32(&small, &mid)), 0);

    // Several of these values differ only in their upper half or have the top bit set, so neither
    // a 16-bit cut nor a signed compare would order them properly.
    std::vector<uint32_t> v = {0xFFFFFFFFu, 0, 0x10000, 0x8000, 0xFFFF0000u, 1};
    QuickSort(v.data(), sizeof(uint32_t), v.size(), CompareU32);
    EXPECT_EQ(v, (std::vector<uint32_t>{0, 1, 0x8000, 0x10000, 0xFFFF0000u, 0xFFFFFFFFu}));
}

TEST(SwapBytes, ExchangesTheAreas) {
    char a[] = "abcde", b[] = "VWXYZ";
    // Only the first three bytes change places. The tails and terminators stay, which keeps both
    // arrays readable as strings.
    SwapBytes(a, b, 3);
    EXPECT_STREQ(a, "VWXde");
    EXPECT_STREQ(b, "abcYZ");
    SwapBytes(a, b, 0);
    EXPECT_STREQ(a, "VWXde");
}

} // namespace sort_test
