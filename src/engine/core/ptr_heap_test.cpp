/*
 * Checks the pointer heap against independent models and checks the event compare function on its
 * own. One model repeats the sift rules, so even the placement of ties must match slot by slot;
 * the other is a standard priority queue, usable because event keys are unique. The remaining
 * tests cover cancelling entries, the capacity limits and who releases what. Random steps use
 * fixed seeds, so a failure repeats on the next run.
 */
#include "engine/core/ptr_heap.h"

#include "engine/core/queued_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>
#include <vector>

// Named rather than anonymous: the folder's tests may be built as one unit.
namespace ptr_heap_test {

struct Keyed {
    int key;
    int id;
};

int CompareKeyed(const void* a, const void* b) {
    int x = static_cast<const Keyed*>(a)->key, y = static_cast<const Keyed*>(b)->key;
    // Answers -1, 0 or 1. A plain x - y could overflow, and its low 16 bits, which the heap reads,
    // could carry the wrong sign.
    return (x > y) - (x < y);
}

// The heap rules written out plainly over a 1-based vector, ties included, so that the
// engine's heap can be compared slot by slot.
struct ModelHeap {
    std::vector<Keyed*> a{nullptr};  // a[0] unused
    size_t n() const { return a.size() - 1; }
    void Up(size_t i) {
        // The >= lets an entry that ties with its parent rise, whereas Down stops on a tie.
        // Changing either comparison would move equal keys to other slots than the heap's.
        while (i > 1 && CompareKeyed(a[i / 2], a[i]) >= 0) {
            std::swap(a[i / 2], a[i]);
            i /= 2;
        }
    }
    void Down(size_t i) {
        for (;;) {
            size_t c = 2 * i;
            if (c > n()) return;
            // The right child is taken only when strictly smaller; on a tie the left one is used.
            if (c + 1 <= n() && CompareKeyed(a[c + 1], a[c]) < 0) ++c;
            if (CompareKeyed(a[c], a[i]) >= 0) return;
            std::swap(a[c], a[i]);
            i = c;
        }
    }
    void Push(Keyed* e) {
        a.push_back(e);
        Up(n());
    }
    Keyed* Pop() {
        if (n() == 0) return nullptr;
        Keyed* first = a[1];
        a[1] = a.back();
        a.pop_back();
        if (n() > 1) Down(1);
        return first;
    }
    void Rebuild(bool bottomUp) {
        std::vector<Keyed*> kept{nullptr};
        for (size_t i = 1; i <= n(); ++i)
            if (a[i]) kept.push_back(a[i]);
        a = kept;
        if (bottomUp) {
            for (size_t i = n() / 2; i >= 1; --i) Down(i);
        } else {
            for (size_t i = 2; i <= n(); ++i) Up(i);
        }
    }
};

void ExpectSameSlots(CPtrHeap& heap, const ModelHeap& model) {
    ASSERT_EQ(heap.Count(), model.n());
    // The heap's At is 0-based and the model keeps slot 0 unused, hence the shift by one.
    for (uint32_t i = 0; i < heap.Count(); ++i) ASSERT_EQ(heap.At(i), model.a[i + 1]) << "slot " << i;
}

std::vector<void*> g_Released;
void Release(void* entry, void* user) {
    EXPECT_EQ(user, nullptr);
    g_Released.push_back(entry);
}

TEST(CPtrHeap, FollowsTheSiftRulesSlotBySlotWithTies) {
    std::mt19937 rng(3);
    std::vector<Keyed> items(200);
    // Only six keys for 200 items; the id plays no part in the comparison.
    for (int i = 0; i < 200; ++i) items[i] = {static_cast<int>(rng() % 6), i};  // many ties
    CPtrHeap heap(200, CompareKeyed);
    ModelHeap model;
    size_t next = 0;
    for (int step = 0; step < 3000; ++step) {
        unsigned op = rng() % 10;
        // Once all items are pushed, these draws fall through to the pop branch, so the heap
        // drains. Popping an empty heap is covered too: both sides answer null.
        if (op < 5 && next < items.size()) {
            ASSERT_EQ(heap.Push(&items[next]), nullptr);
            model.Push(&items[next]);
            ++next;
        } else if (op < 9) {
            ASSERT_EQ(heap.Pop(), model.Pop());
        } else if (heap.Count() > 0) {
            // Cancel a few entries in place, then rebuild either way.
            for (int k = 0; k < 3; ++k) {
                // The same slot may be picked twice, which merely clears it again. Count does not
                // change until Rebuild drops the nulls.
                uint32_t i = rng() % heap.Count();
                heap.At(i) = nullptr;
                model.a[i + 1] = nullptr;
            }
            bool bottomUp = rng() % 2;
            heap.Rebuild(bottomUp);
            model.Rebuild(bottomUp);
        }
        ExpectSameSlots(heap, model);
        // Items are pushed again only once the heap is empty, so no pointer is held twice and the
        // capacity of 200 is never exceeded.
        if (next == items.size() && heap.Count() == 0) next = 0;
    }
}

TEST(CPtrHeap, PopsQueuedEventsInTimeThenSequenceOrder) {
    std::mt19937 rng(11);
    std::vector<TQueuedEvent> events(1000);
    for (uint32_t i = 0; i < events.size(); ++i) {
        // Times over the whole unsigned range, with many equal times.
        uint32_t t = (rng() % 4 == 0) ? 0xFFFFFFF0u + rng() % 16 : rng() % 50;
        // The index as sequence number makes each key unique, so the pop order is fully determined
        // and the pointers can be compared directly.
        events[i] = {t, i};
    }
    // std::priority_queue puts the greatest element on top, so this order is reversed: the later
    // event counts as smaller in priority.
    auto later = [](const TQueuedEvent* a, const TQueuedEvent* b) {
        return a->time != b->time ? a->time > b->time : a->sequence > b->sequence;
    };
    std::priority_queue<const TQueuedEvent*, std::vector<const TQueuedEvent*>, decltype(later)> model(later);
    CPtrHeap heap(static_cast<uint32_t>(events.size()), CompareQueuedEvents);
    size_t pushed = 0;
    while (pushed < events.size() || !model.empty()) {
        // Two pushes to one pop on average while events remain, then pops only until the model is
        // empty.
        if (pushed < events.size() && (model.empty() || rng() % 3 != 0)) {
            ASSERT_EQ(heap.Push(&events[pushed]), nullptr);
            model.push(&events[pushed]);
            ++pushed;
        } else {
            ASSERT_EQ(heap.Peek(), model.top());
            ASSERT_EQ(heap.Pop(), model.top());
            model.pop();
        }
    }
    EXPECT_EQ(heap.Pop(), nullptr);
}

TEST(CPtrHeap, RebuildAfterCancellingKeepsTheRemainingOrder) {
    std::vector<TQueuedEvent> events(300);
    // The times repeat after 101 events, so each value occurs two or three times among the 300 and
    // the sequence number has to decide.
    for (uint32_t i = 0; i < events.size(); ++i) events[i] = {(i * 7919u) % 101u, i};
    for (bool bottomUp : {false, true}) {
        CPtrHeap heap(300, CompareQueuedEvents);
        for (TQueuedEvent& e : events) heap.Push(&e);
        std::vector<const TQueuedEvent*> want;
        for (uint32_t i = 0; i < heap.Count(); ++i) {
            // Clears array indices 0, 3, 6 and so on, the first entry included: 100 of the 300 go.
            if (i % 3 == 0) heap.At(i) = nullptr;
        }
        for (uint32_t i = 0; i < heap.Count(); ++i) {
            if (heap.At(i)) want.push_back(static_cast<const TQueuedEvent*>(heap.At(i)));
        }
        std::sort(want.begin(), want.end(), [](const TQueuedEvent* a, const TQueuedEvent* b) {
            return CompareQueuedEvents(a, b) < 0;
        });
        heap.Rebuild(bottomUp);
        ASSERT_EQ(heap.Count(), want.size());
        for (const TQueuedEvent* e : want) ASSERT_EQ(heap.Pop(), e);
    }
}

TEST(CPtrHeap, EmptyFullAndMissingArrays) {
    Keyed a{1, 0}, b{2, 1}, c{0, 2};
    CPtrHeap heap(2, CompareKeyed);
    EXPECT_EQ(heap.Pop(), nullptr);
    EXPECT_EQ(heap.Peek(), nullptr);
    EXPECT_EQ(heap.Push(&a), nullptr);
    EXPECT_EQ(heap.Push(&b), nullptr);
    EXPECT_EQ(heap.Push(&c), ERR_UNKNOWN);
    EXPECT_EQ(heap.Count(), 2u);
    // The refused entry has the smallest key, so it would come out here if the full heap had
    // stored it.
    EXPECT_EQ(heap.Pop(), &a);

    CPtrHeap none(0, CompareKeyed);
    EXPECT_EQ(none.Push(&a), ERR_ALLOCFAIL);
    EXPECT_EQ(none.Pop(), nullptr);
    none.Rebuild(true);
    EXPECT_EQ(none.Count(), 0u);
}

TEST(CPtrHeap, DestructionReleasesEveryEntryHeld) {
    Keyed items[4] = {{3, 0}, {1, 1}, {2, 2}, {0, 3}};
    g_Released.clear();
    {
        CPtrHeap heap(8, CompareKeyed, Release);
        for (Keyed& k : items) heap.Push(&k);
        EXPECT_EQ(heap.Pop(), &items[3]);  // popped entries belong to the caller
    }
    // Entries are released in array order, which depends on the sifting, so the addresses are
    // sorted before comparing.
    std::sort(g_Released.begin(), g_Released.end());
    EXPECT_EQ(g_Released, (std::vector<void*>{&items[0], &items[1], &items[2]}));
}

TEST(CompareQueuedEvents, AnswersInTheLow16Bits) {
    struct Case {
        TQueuedEvent a, b;
        uint16_t low;
    };
    const Case cases[] = {
        {{5, 9}, {6, 0}, 0xFFFF},            // earlier time first, whatever the sequence
        {{6, 0}, {5, 9}, 1},
        {{5, 1}, {5, 2}, 0xFFFF},            // same time: lower sequence first
        {{5, 2}, {5, 1}, 1},
        {{5, 2}, {5, 2}, 0},
        {{0, 0}, {0xFFFFFFFFu, 0}, 0xFFFF},  // unsigned: no wrap-around reading
        {{7, 0xFFFFFFFFu}, {7, 0}, 1},
    };
    for (const Case& c : cases) {
        // The cast keeps just the bits the heap looks at: -1 becomes 0xFFFF.
        EXPECT_EQ(static_cast<uint16_t>(CompareQueuedEvents(&c.a, &c.b)), c.low) << c.a.time << "/" << c.a.sequence;
    }
}

} // namespace ptr_heap_test
