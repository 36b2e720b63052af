/*
 * Checks both list classes against a std::list model under random operations, and then pins down
 * single cases by hand: refused positions, appending after a sort, damaged chains, the order of
 * destruction and rebasing. The records live in vectors or local variables of the tests, and the
 * lists only link them. Helpers read a list out as a vector of item pointers, forwards and, for
 * the doubly linked class, backwards, so that a whole chain is compared at once. Templates run the
 * same steps on both classes and branch at compile time where their interfaces differ.
 */
#include "engine/core/intrusive_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <random>
#include <set>
#include <type_traits>
#include <vector>

// Named rather than anonymous: the folder's tests may be built as one unit.
namespace intrusive_list_test {

struct Item {
    int key;
    int id;
    Item* next;
    Item* prev;
};

constexpr size_t kNext = offsetof(Item, next);
constexpr size_t kPrev = offsetof(Item, prev);

// Collects the items the list drops, checking that the user value comes along.
struct Dropped {
    std::vector<Item*> items;
};
// The user value must be the address of a Dropped that outlives the list, as destruction calls
// this too.
void OnDelete(void* item, void* user) { static_cast<Dropped*>(user)->items.push_back(static_cast<Item*>(item)); }

// The arguments are addresses of array slots, hence the extra dereference. Subtracting the two
// comparisons gives -1, 0 or 1 without the overflow that subtracting keys could cause: for keys 3
// and 7 it is 0 - 1 = -1.
int CompareItemKeys(const void* a, const void* b) {
    const Item* x = *static_cast<Item* const*>(a);
    const Item* y = *static_cast<Item* const*>(b);
    return (x->key > y->key) - (x->key < y->key);
}

std::vector<Item*> Forward(const CIntrusiveList& list) {
    std::vector<Item*> out;
    // Reads at most one item more than the count. A cycle in a list of 2 therefore yields 3 items,
    // which fails the comparison instead of looping for ever.
    for (void* at = list.First(); at && out.size() <= list.Count(); at = list.Next(at)) out.push_back(static_cast<Item*>(at));
    return out;
}

std::vector<Item*> Forward(const CIntrusiveDList& list) {
    std::vector<Item*> out;
    for (void* at = list.First(); at && out.size() <= list.Count(); at = list.Next(at)) out.push_back(static_cast<Item*>(at));
    return out;
}

// Walks the previous links from the tail and then reverses the result, so a sound list gives the
// same vector as Forward.
std::vector<Item*> Backward(const CIntrusiveDList& list) {
    std::vector<Item*> out;
    for (void* at = list.Last(); at && out.size() <= list.Count(); at = list.Prev(at)) out.push_back(static_cast<Item*>(at));
    std::reverse(out.begin(), out.end());
    return out;
}

// The lists cannot be copied, so each branch returns a temporary that is constructed directly in
// the caller's variable.
template <class List> List MakeList(Dropped* dropped) {
    if constexpr (std::is_same_v<List, CIntrusiveList>) return List(OnDelete, kNext, dropped);
    else return List(OnDelete, kNext, kPrev, dropped);
}

template <class List> void ExpectMatches(const List& list, const std::list<Item*>& model) {
    std::vector<Item*> want(model.begin(), model.end());
    ASSERT_EQ(list.Count(), want.size());
    ASSERT_EQ(Forward(list), want);
    ASSERT_EQ(list.First(), want.empty() ? nullptr : want.front());
    ASSERT_EQ(list.Last(), want.empty() ? nullptr : want.back());
    // A forward walk would not notice a wrong previous link, so the doubly linked list is read
    // from its tail as well.
    if constexpr (std::is_same_v<List, CIntrusiveDList>) {
        ASSERT_EQ(Backward(list), want);
    }
}

// Random inserts, removals, look-ups and sorts against std::list.
template <class List> void RunModelDifferential(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Item> pool(48);
    // With 48 items and only ten possible keys, some keys must repeat, so the sorts have to deal
    // with equal items.
    for (int i = 0; i < 48; ++i) pool[i] = {static_cast<int>(rng() % 10), i, nullptr, nullptr};
    Dropped dropped;
    // Declared after the pool and `dropped`, so it is destroyed before them: its destructor reads
    // links in the one and may report to the other.
    List list = MakeList<List>(&dropped);
    std::list<Item*> model;
    // Holds the same items as the model, for a quick test of whether an item may be inserted; each
    // insertion and removal has to update both.
    std::set<Item*> linked;

    // Picks an item that is in no list, as inserting a linked one would overwrite links still in
    // use. Null when all 48 are linked.
    auto randomFree = [&]() -> Item* {
        std::vector<Item*> free;
        for (Item& it : pool)
            if (!linked.count(&it)) free.push_back(&it);
        return free.empty() ? nullptr : free[rng() % free.size()];
    };
    // A position in the model: an iterator to a linked item, or end() standing for null.
    auto randomPos = [&]() {
        // One more choice than there are items: with 3 linked, k is 0 to 3, and 3 gives end(). An
        // empty model can only give end().
        size_t k = rng() % (model.size() + 1);
        auto it = model.begin();
        std::advance(it, k);
        return it;
    };

    for (int step = 0; step < 3000; ++step) {
        // Inserting behind, inserting in front and removing get two of the eight values each; the
        // neighbour checks and sorting get one each.
        switch (rng() % 8) {
        case 0:
        case 1: {  // InsertAfter
            Item* item = randomFree();
            if (!item) break;
            auto pos = randomPos();
            void* after = pos == model.end() ? nullptr : *pos;
            list.InsertAfter(item, after);
            // std::list inserts in front of an iterator, so going behind pos needs the one after
            // it. Null appends, which is insertion at end().
            model.insert(pos == model.end() ? model.end() : std::next(pos), item);
            linked.insert(item);
            break;
        }
        case 2:
        case 3: {  // InsertBefore, sometimes before an item that is not linked
            Item* item = randomFree();
            if (!item) break;
            if (rng() % 5 == 0) {
                Item* stranger = randomFree();
                // `item` itself is free, so a stranger is always found, but it may be the same
                // item; then the step goes on as an ordinary insertion.
                if (stranger != item) {
                    ASSERT_EQ(list.InsertBefore(item, stranger), ERR_BADPARAMS);
                    break;
                }
            }
            auto pos = randomPos();
            void* before = pos == model.end() ? nullptr : *pos;
            ASSERT_EQ(list.InsertBefore(item, before), nullptr);
            // Null means the front here, so end() has to be turned into begin(), unlike in
            // InsertAfter.
            model.insert(pos == model.end() ? model.begin() : pos, item);
            linked.insert(item);
            break;
        }
        case 4:
        case 5: {  // RemoveAfter; null drops the head, the tail drops nothing
            auto pos = randomPos();
            void* prev = pos == model.end() ? nullptr : *pos;
            // Two cases leave victim at end(), where nothing may be dropped: pos is the tail, or
            // the model is empty and begin() equals end().
            auto victim = pos == model.end() ? model.begin() : std::next(pos);
            dropped.items.clear();
            list.RemoveAfter(prev);
            if (victim == model.end()) {
                ASSERT_TRUE(dropped.items.empty());
            } else {
                ASSERT_EQ(dropped.items, std::vector<Item*>{*victim});
                // The item is read through victim here, before the erase below makes that iterator
                // invalid.
                linked.erase(*victim);
                model.erase(victim);
            }
            break;
        }
        case 6: {  // neighbours
            Item* item = &pool[rng() % pool.size()];
            auto it = std::find(model.begin(), model.end(), item);
            // The head and an unlinked item both give null, which is just what FindPrevious
            // promises, so the singly linked list can be asked about any item of the pool.
            Item* want = (it == model.end() || it == model.begin()) ? nullptr : *std::prev(it);
            if constexpr (std::is_same_v<List, CIntrusiveList>) {
                ASSERT_EQ(list.FindPrevious(item), want);
            } else if (it != model.end()) {
                ASSERT_EQ(list.Prev(item), want);
                if (rng() % 3 == 0) {  // constant-time removal, no delete callback
                    dropped.items.clear();
                    ASSERT_EQ(list.Remove(item), nullptr);
                    ASSERT_TRUE(dropped.items.empty());
                    ASSERT_EQ(item->next, nullptr);
                    ASSERT_EQ(item->prev, nullptr);
                    // The first Remove cleared both links, so a second one finds neither the head
                    // nor a previous item leading back here.
                    ASSERT_EQ(list.Remove(item), ERR_BADPARAMS);
                    model.erase(it);
                    linked.erase(item);
                }
            } else {
                ASSERT_EQ(list.Remove(item), ERR_BADPARAMS);
            }
            break;
        }
        default: {  // Sort: the same QuickSort over the model's pointers gives the same order
            std::vector<Item*> want(model.begin(), model.end());
            // QuickSort is not stable, so another sort might order equal keys differently. The
            // same algorithm on the same starting order gives one exact result to compare with.
            QuickSort(want.data(), sizeof(Item*), want.size(), CompareItemKeys);
            ASSERT_EQ(list.Sort(CompareItemKeys), nullptr);
            model.assign(want.begin(), want.end());
            // The comparison with the model only shows that two runs of QuickSort agree; this
            // checks that the order itself is right.
            ASSERT_TRUE(std::is_sorted(want.begin(), want.end(), [](Item* a, Item* b) { return a->key < b->key; }));
            break;
        }
        }
        ExpectMatches(list, model);
    }
    dropped.items.clear();
    list.Clear();
    // The model still holds the order from before the clear, so this checks both that nothing was
    // missed and the order of the callbacks.
    ASSERT_EQ(dropped.items, std::vector<Item*>(model.begin(), model.end()));  // head first
    ASSERT_EQ(list.Count(), 0u);
    ASSERT_EQ(list.First(), nullptr);
}

TEST(CIntrusiveList, RandomOperationsMatchStdList) {
    for (unsigned seed = 1; seed <= 4; ++seed) RunModelDifferential<CIntrusiveList>(seed);
}

TEST(CIntrusiveDList, RandomOperationsMatchStdList) {
    for (unsigned seed = 1; seed <= 4; ++seed) RunModelDifferential<CIntrusiveDList>(seed);
}

// The stranger is looked for by walking the list, so the refusal comes before any member's link is
// touched. In the empty list the head is null and the stranger is not, so it is not mistaken for a
// request to prepend.
TEST(CIntrusiveList, InsertBeforeAStrangerChangesOnlyTheNewItem) {
    Item a{1, 0, nullptr, nullptr}, b{2, 1, nullptr, nullptr}, stranger{3, 2, nullptr, nullptr}, fresh{4, 3, nullptr, nullptr};
    CIntrusiveList list(nullptr, kNext);
    list.InsertAfter(&a, nullptr);
    list.InsertAfter(&b, nullptr);
    EXPECT_EQ(list.InsertBefore(&fresh, &stranger), ERR_BADPARAMS);
    EXPECT_EQ(Forward(list), (std::vector<Item*>{&a, &b}));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, nullptr);

    CIntrusiveList empty(nullptr, kNext);
    EXPECT_EQ(empty.InsertBefore(&fresh, &stranger), ERR_BADPARAMS);
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_EQ(empty.First(), nullptr);
}

// Keys 3, 1, 2 sort into items 1, 2, 0. The old tail, items[2], is then in the middle, so an
// append that used it would put `extra` before items[0]. Its key of 0 plays no part, since
// inserting does not sort.
TEST(CIntrusiveList, AppendAfterSortGoesBehindTheNewLastItem) {
    std::vector<Item> items = {{3, 0, nullptr, nullptr}, {1, 1, nullptr, nullptr}, {2, 2, nullptr, nullptr}};
    Item extra{0, 9, nullptr, nullptr};
    CIntrusiveList list(nullptr, kNext);
    CIntrusiveDList dlist(nullptr, kNext, kPrev);
    for (Item& it : items) list.InsertAfter(&it, nullptr);
    ASSERT_EQ(list.Sort(CompareItemKeys), nullptr);
    list.InsertAfter(&extra, nullptr);
    EXPECT_EQ(Forward(list), (std::vector<Item*>{&items[1], &items[2], &items[0], &extra}));

    // The records move on to the doubly linked list, where a record should start with null links.
    for (Item& it : items) it.next = it.prev = nullptr;
    extra.next = extra.prev = nullptr;
    for (Item& it : items) dlist.InsertAfter(&it, nullptr);
    ASSERT_EQ(dlist.Sort(CompareItemKeys), nullptr);
    dlist.InsertAfter(&extra, nullptr);
    EXPECT_EQ(Backward(dlist), (std::vector<Item*>{&items[1], &items[2], &items[0], &extra}));
}

TEST(CIntrusiveList, RemoveAfterWithNothingBehindKeepsTheCount) {
    Dropped dropped;
    Item a{1, 0, nullptr, nullptr};
    CIntrusiveList list(OnDelete, kNext, &dropped);
    list.RemoveAfter(nullptr);  // empty
    list.InsertAfter(&a, nullptr);
    // The tail has nothing behind it, so this must neither drop `a` nor lower the count.
    list.RemoveAfter(&a);  // a is the tail
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_TRUE(dropped.items.empty());
    list.RemoveAfter(nullptr);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(dropped.items, std::vector<Item*>{&a});
}

TEST(CIntrusiveList, SortRefusesAChainThatDisagreesWithTheCount) {
    std::vector<Item> items(4);
    // The keys run 4, 3, 2, 1, so a sort that succeeds reverses the list and one that is refused
    // leaves a visibly different order.
    for (int i = 0; i < 4; ++i) items[i] = {4 - i, i, nullptr, nullptr};
    Item extra{0, 9, nullptr, nullptr};
    CIntrusiveList list(nullptr, kNext);
    for (Item& it : items) list.InsertAfter(&it, nullptr);

    items[1].next = nullptr;  // chain of 2 for a count of 4
    EXPECT_EQ(list.Sort(CompareItemKeys), ERR_OUTOFRANGE);
    items[1].next = &items[2];
    items[3].next = &extra;  // chain of 5
    EXPECT_EQ(list.Sort(CompareItemKeys), ERR_OUTOFRANGE);
    items[3].next = nullptr;
    EXPECT_EQ(Forward(list), (std::vector<Item*>{&items[0], &items[1], &items[2], &items[3]}));  // untouched
    EXPECT_EQ(list.Sort(CompareItemKeys), nullptr);
    EXPECT_EQ(Forward(list), (std::vector<Item*>{&items[3], &items[2], &items[1], &items[0]}));

    // The list now runs 3, 2, 1, 0. With this loop the four reads give 3, 2, 1, 2 and the next
    // link is still not null, which is reported as a chain too long for the count.
    items[2].next = &items[1];  // a cycle cannot run the sort away either
    items[1].next = &items[2];
    EXPECT_EQ(list.Sort(CompareItemKeys), ERR_OUTOFRANGE);
}

TEST(CIntrusiveList, DestructionDropsEveryItemHeadFirst) {
    Dropped dropped;
    std::vector<Item> items(3);
    {
        CIntrusiveList list(OnDelete, kNext, &dropped);
        // Each item is put in front of the last, so head first means 2, 1, 0. The appending list
        // below gives 0, 1, 2.
        for (Item& it : items) list.InsertBefore(&it, nullptr);
    }
    EXPECT_EQ(dropped.items, (std::vector<Item*>{&items[2], &items[1], &items[0]}));
    dropped.items.clear();
    {
        CIntrusiveDList list(OnDelete, kNext, kPrev, &dropped);
        // InsertAfter writes both links of each item, so what the first list left in the records
        // does not matter.
        for (Item& it : items) list.InsertAfter(&it, nullptr);
    }
    EXPECT_EQ(dropped.items, (std::vector<Item*>{&items[0], &items[1], &items[2]}));
}

// Builds a list over `block`, then copies the block elsewhere: head, tail and links now hold
// addresses in the old block, that is offsets that the distance between the blocks (added
// with wrap-around, so either direction works) turns into addresses in the copy.
template <class List> void CheckRebase(List& list, std::vector<Item>& block, std::vector<Item>& copy) {
    // Out of memory order on purpose of the check: the links 3 to 0, 0 to 5 and 5 to 2 point both
    // down and up in the block.
    std::vector<size_t> order = {3, 0, 5, 2};
    for (size_t i : order) list.InsertAfter(&block[i], nullptr);
    copy = block;
    // With the block at 0x5000 and the copy at 0x3000 the base wraps to minus 0x2000, and a link
    // of 0x5020 becomes 0x3020.
    list.Rebase(reinterpret_cast<uintptr_t>(copy.data()) - reinterpret_cast<uintptr_t>(block.data()));
    std::vector<Item*> want;
    for (size_t i : order) want.push_back(&copy[i]);
    EXPECT_EQ(Forward(list), want);
    EXPECT_EQ(list.Last(), &copy[2]);
    EXPECT_EQ(copy[2].next, nullptr);  // null links stay null
    if constexpr (std::is_same_v<List, CIntrusiveDList>) {
        EXPECT_EQ(Backward(list), want);
        EXPECT_EQ(copy[3].prev, nullptr);
    }
    // The links in the old block must still point into it, which shows that Rebase wrote to the
    // copy alone.
    for (const Item& it : block) EXPECT_TRUE(it.next == nullptr || (it.next >= &block[0] && it.next <= &block[5]));
}

TEST(CIntrusiveList, RebaseTurnsOffsetsIntoAddresses) {
    // The blocks outlive the lists, whose destruction walks the copies.
    std::vector<Item> block(6, Item{0, 0, nullptr, nullptr}), copy, block2 = block, copy2;
    CIntrusiveList list(nullptr, kNext);
    CheckRebase(list, block, copy);
    CIntrusiveDList dlist(nullptr, kNext, kPrev);
    // block2 was copied before the first list was built, so its links are still null here.
    CheckRebase(dlist, block2, copy2);
}

TEST(CIntrusiveDList, InsertBeforeAndRemoveRefuseItemsOfNoList) {
    Item a{1, 0, nullptr, nullptr}, b{2, 1, nullptr, nullptr}, fresh{3, 2, nullptr, nullptr}, stranger{4, 3, nullptr, nullptr};
    CIntrusiveDList list(nullptr, kNext, kPrev);
    EXPECT_EQ(list.Remove(&a), ERR_BADPARAMS);  // empty list
    list.InsertAfter(&a, nullptr);
    list.InsertAfter(&b, nullptr);
    EXPECT_EQ(list.InsertBefore(&fresh, &stranger), ERR_BADPARAMS);
    EXPECT_EQ(list.Remove(&stranger), ERR_BADPARAMS);
    EXPECT_EQ(list.Remove(nullptr), ERR_BADPARAMS);
    EXPECT_EQ(Backward(list), (std::vector<Item*>{&a, &b}));
    // The refusal above did not make `fresh` a member, so it can be inserted now, and both its
    // links are written again.
    EXPECT_EQ(list.InsertBefore(&fresh, &b), nullptr);
    EXPECT_EQ(Backward(list), (std::vector<Item*>{&a, &fresh, &b}));
}

} // namespace intrusive_list_test
