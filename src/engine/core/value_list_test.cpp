/*
 * Checks the list's ordering, removal and iteration rules, first with small fixed cases and then
 * with random operations against a std::deque model. Values are either plain numbers or addresses
 * of records that compare by key, so records with equal keys can still be told apart. A global
 * vector records what the delete callback receives. After a change the tests usually compare the
 * full contents, read by walking the nodes from the head.
 */
#include "engine/core/value_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

// Named rather than anonymous: the folder's tests may be built as one unit.
namespace value_list_test {

// Walks the nodes instead of using First and Next, so the list's cursor is left where it was. It
// also checks on each call that the kept count agrees with the chain.
std::vector<uintptr_t> Values(CValueList& list) {
    std::vector<uintptr_t> out;
    for (const CValueList::Node* n = list.Head(); n; n = n->next) out.push_back(n->value);
    EXPECT_EQ(out.size(), list.Count());
    return out;
}

// Records whose address is the list value; compared by key only, so equal keys stay apart.
struct Rec {
    int key;
    int id;
};
int CompareRecs(uintptr_t a, uintptr_t b) {
    int x = reinterpret_cast<const Rec*>(a)->key, y = reinterpret_cast<const Rec*>(b)->key;
    return (x > y) - (x < y);
}
// The list stores only the address, so the record must stay alive and in place for as long as it
// is held.
uintptr_t V(const Rec& r) { return reinterpret_cast<uintptr_t>(&r); }

// The callback is a plain function pointer without a context argument, so its calls are recorded
// in a global. Each test that uses it clears it first.
std::vector<uintptr_t> g_Deleted;
void RecordDelete(uintptr_t value) { g_Deleted.push_back(value); }

TEST(CValueList, SortedWithoutCompareKeepsEqualValuesInArrivalOrder) {
    CValueList list(true);
    list.Add(5);
    // Two equal numbers cannot be told apart by value, so the node's address marks which 5 came
    // first.
    CValueList::Node* firstFive = list.Head();
    list.Add(3);
    list.Add(5);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{3, 5, 5}));
    EXPECT_EQ(list.Head()->next, firstFive);

    // Unsigned order: a "negative" value sorts last.
    list.Add(static_cast<uintptr_t>(-1));
    list.Add(0);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{0, 3, 5, 5, static_cast<uintptr_t>(-1)}));
}

TEST(CValueList, SortedWithCompareInsertsBeforeEqualValues) {
    Rec a{2, 1}, b{1, 2}, c{2, 3}, d{3, 4};
    CValueList list(true, CompareRecs);
    // c has the key of a and stops in front of it, which turns b, a into b, c, a. d is above all
    // of them and goes last.
    for (const Rec* r : {&a, &b, &c, &d}) EXPECT_EQ(list.Add(V(*r)), V(*r));
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{V(b), V(c), V(a), V(d)}));
}

TEST(CValueList, RemoveAnswersZeroWhenTheDeleteCallbackTakesTheValue) {
    g_Deleted.clear();
    {
        CValueList list(false, nullptr, RecordDelete);
        list.Add(7);
        list.Add(8);
        EXPECT_EQ(list.Remove(7), 0u);
        EXPECT_EQ(g_Deleted, (std::vector<uintptr_t>{7}));
        EXPECT_EQ(list.Remove(99), 0u);
        // With a delete callback a successful removal also answers 0, so only the count shows that
        // nothing was removed for 99.
        EXPECT_EQ(list.Count(), 1u);
        // Cleared so that the check after the block sees only what the destructor handed out.
        g_Deleted.clear();
    }
    EXPECT_EQ(g_Deleted, (std::vector<uintptr_t>{8}));  // destruction hands out what was left

    CValueList plain;
    plain.Add(7);
    EXPECT_EQ(plain.Remove(7), 7u);
    EXPECT_EQ(plain.Remove(7), 0u);
    EXPECT_EQ(plain.Count(), 0u);
}

TEST(CValueList, RemoveWithCompareHandsTheGivenValueToTheDeleteCallback) {
    g_Deleted.clear();
    Rec held{4, 1}, probe{4, 2};
    CValueList list(true, CompareRecs, RecordDelete);
    list.Add(V(held));
    // The probe matches by key but has another address. The callback gets the probe's address, not
    // the held one, which matters to a callback that frees its argument.
    EXPECT_EQ(list.Remove(V(probe)), 0u);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(g_Deleted, (std::vector<uintptr_t>{V(probe)}));
}

TEST(CValueList, PositionalOperations) {
    g_Deleted.clear();
    CValueList list(false, nullptr, RecordDelete);
    EXPECT_EQ(list.PopFront(), 0u);
    list.Append(1);  // empty: same as Add
    list.Add(2);     // unsorted Add pushes at the head
    list.Append(3);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{2, 1, 3}));
    EXPECT_EQ(list.GetAt(0), 2u);
    EXPECT_EQ(list.GetAt(2), 3u);
    EXPECT_EQ(list.GetAt(3), 0u);

    CValueList::Node* middle = list.Head()->next;
    CValueList other;
    // Holds the same number as the middle node, so the check below fails if nodes were matched by
    // value instead of by address.
    other.Add(1);
    other.RemoveNode(middle);  // not its node: nothing happens
    EXPECT_EQ(other.Count(), 1u);
    list.RemoveNode(middle);
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{2, 3}));
    EXPECT_EQ(list.PopFront(), 2u);
    // The order is that of the removals: 1 by RemoveNode, then 2 by PopFront. The 3 is still in
    // the list and has not been handed out.
    EXPECT_EQ(g_Deleted, (std::vector<uintptr_t>{1, 2}));

    CValueList sorted(true);
    sorted.Append(9);
    sorted.Append(4);  // a sorted list ignores the tail
    EXPECT_EQ(Values(sorted), (std::vector<uintptr_t>{4, 9}));
}

TEST(CValueList, IterationSurvivesRemovingValues) {
    CValueList list;
    // Adding at the head reverses the order, so counting down yields 1 to 6. Zero is left out
    // because it would end the iteration below.
    for (uintptr_t v = 6; v >= 1; --v) list.Add(v);  // 1..6
    std::vector<uintptr_t> seen;
    for (uintptr_t v = list.First(); v; v = list.Next()) {
        seen.push_back(v);
        if (v % 2 == 0) list.Remove(v);  // the value just answered
        // After 3 is answered the cursor stands on 4. Removing 4 moves it to 5, which is why 4 is
        // missing from the values seen.
        if (v == 3) list.Remove(4);      // the value the cursor stands on
    }
    EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2, 3, 5, 6}));
    EXPECT_EQ(Values(list), (std::vector<uintptr_t>{1, 3, 5}));
    // The cursor stays at the end, so further calls keep answering 0.
    EXPECT_EQ(list.Next(), 0u);
}

TEST(CValueList, RandomOperationsMatchAModel) {
    std::mt19937 rng(5);
    std::vector<Rec> recs(40);
    // Eight keys shared by 40 records make equal keys certain, which tests where ties are placed.
    // The vector must not grow afterwards, because the record addresses serve as list values.
    for (int i = 0; i < 40; ++i) recs[i] = {static_cast<int>(rng() % 8), i};
    for (int round = 0; round < 50; ++round) {
        bool sorted = round % 2 == 0;
        CValueList list(sorted, sorted ? CompareRecs : nullptr);
        std::deque<uintptr_t> model;
        for (int step = 0; step < 200; ++step) {
            // The same record may be added more than once. An address is never 0, so an answer of
            // 0 clearly means that nothing was found.
            uintptr_t v = V(recs[rng() % recs.size()]);
            // Two of the four outcomes add and the other two remove, so the list stays short and
            // often meets the empty case.
            switch (rng() % 4) {
            case 0:
            case 1: {
                bool append = rng() % 2;
                if (append) list.Append(v);
                else list.Add(v);
                if (sorted) {
                    // Finds the first element that v does not sort behind, the same place as in
                    // the list, and does so for Append too, since a sorted list treats it as Add.
                    auto at = std::find_if(model.begin(), model.end(),
                                           [&](uintptr_t m) { return CompareRecs(v, m) <= 0; });
                    model.insert(at, v);
                } else if (append) {
                    model.push_back(v);
                } else {
                    model.push_front(v);
                }
                break;
            }
            case 2: {
                auto at = std::find_if(model.begin(), model.end(), [&](uintptr_t m) {
                    return sorted ? CompareRecs(v, m) == 0 : m == v;
                });
                // In a sorted list the removed record may be another one with the same key, but
                // without a delete callback the answer is still the value passed in.
                uintptr_t want = at == model.end() ? 0 : v;
                if (at != model.end()) model.erase(at);
                ASSERT_EQ(list.Remove(v), want);
                break;
            }
            default: {
                uintptr_t want = model.empty() ? 0 : model.front();
                if (!model.empty()) model.pop_front();
                ASSERT_EQ(list.PopFront(), want);
                break;
            }
            }
            // Comparing after each step shows a difference at the operation that caused it.
            ASSERT_EQ(Values(list), std::vector<uintptr_t>(model.begin(), model.end()));
        }
    }
}

} // namespace value_list_test
