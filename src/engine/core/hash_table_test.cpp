/*
 * Checks CHashTable with records that live on the stack or in vectors, so the table links them but
 * never owns their memory. Small bucket counts make chains collide on purpose, and a recording
 * delete callback shows which items were dropped. Fixed cases cover order, refusals, clearing and
 * rebasing, and a random run compares the table with a simple model. Items and recorder are
 * declared before their table, because its destructor may still call back with them.
 */
#include "engine/core/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <vector>

// Named rather than anonymous: the folder's tests may be built as one unit.
namespace hash_table_test {

// The id comes first so that link and key both sit at offsets other than 0; a table that ignored
// its offsets would fail.
struct Entry {
    int id;
    Entry* link;
    uint32_t key;
};

constexpr size_t kLink = offsetof(Entry, link);
constexpr size_t kKey = offsetof(Entry, key);

// Receives the address of a key, whether it comes from a lookup or from inside an entry, so one
// cast serves both.
uint32_t HashKey(const void* key, uint32_t buckets) { return *static_cast<const uint32_t*>(key) % buckets; }
int CompareKey(const void* key, const void* itemKey) {
    return *static_cast<const uint32_t*>(key) == *static_cast<const uint32_t*>(itemKey) ? 0 : 1;
}
// Answers the first bucket that does not exist, the smallest value the table has to refuse.
uint32_t BadHash(const void*, uint32_t buckets) { return buckets; }

// Reaches OnDelete as the table's user pointer and records the items in the order they were
// dropped.
struct Dropped {
    std::vector<Entry*> items;
};
void OnDelete(void* item, void* user) { static_cast<Dropped*>(user)->items.push_back(static_cast<Entry*>(item)); }
void Collect(void* item, void* user) { static_cast<std::vector<Entry*>*>(user)->push_back(static_cast<Entry*>(item)); }

// Sorts by address, so a comparison checks which items are held and not the order of buckets and
// chains.
std::vector<Entry*> AllItems(const CHashTable& table) {
    std::vector<Entry*> out;
    table.ForEach(Collect, &out);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CHashTable, EqualKeysAnswerTheNewestFirst) {
    Dropped dropped;
    Entry older{1, nullptr, 12}, newer{2, nullptr, 12}, other{3, nullptr, 5};  // 12 and 5 share bucket 5 of 7
    CHashTable table(7, HashKey, CompareKey, OnDelete, kLink, kKey, &dropped);
    ASSERT_EQ(table.Insert(&older), nullptr);
    ASSERT_EQ(table.Insert(&other), nullptr);
    // Bucket 5 now holds newer, other, older, in that order, since each insert goes to the front.
    ASSERT_EQ(table.Insert(&newer), nullptr);
    uint32_t key = 12;
    void** link = nullptr;
    EXPECT_EQ(table.Find(&key, &link), &newer);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(*link, &newer);  // the bucket itself: newest first
    EXPECT_EQ(table.FindInBucket(&key, 5), &newer);
    EXPECT_EQ(table.FindInBucket(&key, 4), nullptr);
    EXPECT_EQ(table.FindInBucket(&key, 7), nullptr);  // no such bucket

    ASSERT_EQ(table.Delete(&key), nullptr);
    EXPECT_EQ(dropped.items, std::vector<Entry*>{&newer});
    EXPECT_EQ(table.Find(&key, &link), &older);  // uncovered
    EXPECT_EQ(*link, &older);
    // Proves that the slot handed out can be a link field inside another item and not only a
    // bucket.
    EXPECT_EQ(link, reinterpret_cast<void**>(&other.link));  // behind `other`, which came in after it

    void* detached = nullptr;
    EXPECT_EQ(table.Detach(&key, &detached), nullptr);
    EXPECT_EQ(detached, &older);
    EXPECT_EQ(dropped.items.size(), 1u);  // no delete callback for Detach
    EXPECT_EQ(table.Detach(&key, &detached), ERR_NOTFOUND);
    EXPECT_EQ(detached, nullptr);
    EXPECT_EQ(table.Delete(&key), ERR_NOTFOUND);
    EXPECT_EQ(table.Count(), 1u);
}

TEST(CHashTable, RefusesNullArgumentsAndTablesWithoutBuckets) {
    Entry e{1, nullptr, 3};
    uint32_t key = 3;
    // Starts out non-null, so the null checked after the refused Detach must have been written by
    // that call.
    void* out = &e;
    CHashTable none(0, HashKey, CompareKey, nullptr, kLink, kKey);
    EXPECT_EQ(none.Insert(&e), ERR_UNKNOWN);
    EXPECT_EQ(none.Find(&key), nullptr);
    EXPECT_EQ(none.Detach(&key, &out), ERR_UNKNOWN);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(none.Delete(&key), ERR_UNKNOWN);

    CHashTable table(4, HashKey, CompareKey, nullptr, kLink, kKey);
    EXPECT_EQ(table.Insert(nullptr), ERR_UNKNOWN);
    EXPECT_EQ(table.Find(nullptr), nullptr);
    EXPECT_EQ(table.Detach(nullptr, &out), ERR_UNKNOWN);
    EXPECT_EQ(table.Delete(nullptr), ERR_UNKNOWN);
    EXPECT_EQ(table.Count(), 0u);

    CHashTable bad(4, BadHash, CompareKey, nullptr, kLink, kKey);
    EXPECT_EQ(bad.Insert(&e), ERR_OUTOFRANGE);
    // The same hash answer is an error for Insert but a plain miss for Find and Delete.
    EXPECT_EQ(bad.Find(&key), nullptr);
    EXPECT_EQ(bad.Delete(&key), ERR_NOTFOUND);
}

// The model keeps one vector per key with the newest entry at the back, so back() is what Find
// must answer and pop_back() is what a removal does. The fixed seed repeats the same steps on each
// run.
TEST(CHashTable, RandomOperationsMatchANewestFirstMultimap) {
    std::mt19937 rng(31);
    std::vector<Entry> pool(60);
    // 60 entries share 25 possible keys, so equal keys are certain, and 11 buckets make different
    // keys collide as well.
    for (int i = 0; i < 60; ++i) pool[i] = {i, nullptr, static_cast<uint32_t>(rng() % 25)};
    Dropped dropped;
    CHashTable table(11, HashKey, CompareKey, OnDelete, kLink, kKey, &dropped);
    std::map<uint32_t, std::vector<Entry*>> model;  // per key, oldest first
    std::vector<bool> held(pool.size(), false);
    size_t count = 0;

    for (int step = 0; step < 5000; ++step) {
        uint32_t key = static_cast<uint32_t>(rng() % 30);  // some keys never present
        switch (rng() % 4) {
        case 0: {
            size_t i = rng() % pool.size();
            // An entry has only one link field, so one that is already in the table must not be
            // inserted a second time.
            if (held[i]) break;
            ASSERT_EQ(table.Insert(&pool[i]), nullptr);
            model[pool[i].key].push_back(&pool[i]);
            held[i] = true;
            ++count;
            break;
        }
        case 1: {
            auto it = model.find(key);
            Entry* want = (it == model.end() || it->second.empty()) ? nullptr : it->second.back();
            ASSERT_EQ(table.Find(&key), want);
            ASSERT_EQ(table.FindInBucket(&key, key % 11), want);
            // The neighbouring bucket may hold other keys but never this one, so the search has to
            // stay in the bucket it was given.
            ASSERT_EQ(table.FindInBucket(&key, (key + 1) % 11), nullptr);
            break;
        }
        // Two of the four choices remove, which keeps the table from filling up and makes misses
        // and emptied chains common.
        case 2:
        case 3: {
            auto it = model.find(key);
            Entry* want = (it == model.end() || it->second.empty()) ? nullptr : it->second.back();
            dropped.items.clear();
            // Odd steps detach and even steps delete, so both removals face the same mix of hits
            // and misses; only Delete may reach the callback.
            if (step % 2) {
                void* out = nullptr;
                ASSERT_EQ(table.Detach(&key, &out), want ? nullptr : ERR_NOTFOUND);
                ASSERT_EQ(out, want);
                ASSERT_TRUE(dropped.items.empty());
            } else {
                ASSERT_EQ(table.Delete(&key), want ? nullptr : ERR_NOTFOUND);
                ASSERT_EQ(dropped.items, want ? std::vector<Entry*>{want} : std::vector<Entry*>{});
            }
            if (want) {
                it->second.pop_back();
                held[static_cast<size_t>(want->id)] = false;
                --count;
            }
            break;
        }
        }
        // Checked after each step, because the table also uses this count to bound its chain
        // walks.
        ASSERT_EQ(table.Count(), count);
    }
    std::vector<Entry*> want;
    for (auto& [k, v] : model) want.insert(want.end(), v.begin(), v.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(AllItems(table), want);

    dropped.items.clear();
    table.Clear();
    std::sort(dropped.items.begin(), dropped.items.end());
    EXPECT_EQ(dropped.items, want);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(AllItems(table).empty());
    // Also shows that an entry can go back in after Clear, whatever its link field still holds,
    // since Insert overwrites it.
    ASSERT_EQ(table.Insert(&pool[0]), nullptr);  // usable after Clear
    EXPECT_EQ(table.Find(&pool[0].key), &pool[0]);
}

TEST(CHashTable, ClearWithoutDeleteCallbackOnlyEmptiesAndDestructionDeletes) {
    // With 4 buckets, keys 1 and 9 share bucket 1 and key 2 sits alone, so both a chain and a
    // single item are emptied.
    std::vector<Entry> items = {{0, nullptr, 1}, {1, nullptr, 2}, {2, nullptr, 9}};
    CHashTable plain(4, HashKey, CompareKey, nullptr, kLink, kKey);
    for (Entry& e : items) plain.Insert(&e);
    plain.Clear();
    EXPECT_EQ(plain.Count(), 0u);
    EXPECT_EQ(plain.Find(&items[0].key), nullptr);

    Dropped dropped;
    {
        CHashTable table(4, HashKey, CompareKey, OnDelete, kLink, kKey, &dropped);
        // The same entries can be used again because the first table let go of them in Clear.
        for (Entry& e : items) table.Insert(&e);
    }
    EXPECT_EQ(dropped.items.size(), 3u);
}

TEST(CHashTable, RebaseMovesBucketsAndLinksToACopy) {
    std::vector<Entry> block(8), copy;
    for (int i = 0; i < 8; ++i) block[i] = {i, nullptr, static_cast<uint32_t>(i % 5)};  // keys 0..4, two chains of 2
    {
        CHashTable table(3, HashKey, CompareKey, nullptr, kLink, kKey);
        for (Entry& e : block) table.Insert(&e);
        // Must come after the inserts: the copied links still point into the first block, which is
        // what Rebase has to correct.
        copy = block;
        // The distance between the blocks serves as the base, so an address in the first block
        // plus this becomes the matching address in the copy. If the copy lies lower, the unsigned
        // difference wraps and the sum still comes out right.
        table.Rebase(reinterpret_cast<uintptr_t>(copy.data()) - reinterpret_cast<uintptr_t>(block.data()));
        std::vector<Entry*> want;
        for (Entry& e : copy) want.push_back(&e);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(AllItems(table), want);
        for (uint32_t key = 0; key < 5; ++key) {
            Entry* found = static_cast<Entry*>(table.Find(&key));
            ASSERT_NE(found, nullptr);
            EXPECT_GE(found, &copy[0]);
            EXPECT_LE(found, &copy[7]);
            // Keys 0 to 2 occur twice, in entries key and key + 5, and the later one answers: key
            // 1 gives id 6. Keys 3 and 4 occur once, so their id equals the key.
            EXPECT_EQ(found->id, key < 3 ? static_cast<int>(key) + 5 : static_cast<int>(key));  // newest of equal keys
        }
    }
}

} // namespace hash_table_test
