/*
 * Keeps caller-owned records in singly linked chains, one per bucket, reading each record's link
 * and key at the offsets given to the constructor. A key goes through the hash callback to a
 * bucket, and the chain is then walked with the compare callback. The item count also bounds the
 * walks, so it must match what is linked.
 */
#include "engine/core/hash_table.h"

#include "engine/core/link_field.h"
#include "engine/core/memory.h"

#include <cstring>

// On a count of 0 or a failed allocation the bucket pointer stays null and the count 0, which is
// the state the other methods test for. The count is set last, once the array is usable.
CHashTable::CHashTable(uint32_t bucketCount, HashFn hash, CompareFn compare, DeleteFn onDelete, size_t linkOffset,
                       size_t keyOffset, void* user)
    : m_Hash(hash), m_Compare(compare), m_Delete(onDelete), m_LinkOffset(linkOffset), m_KeyOffset(keyOffset),
      m_User(user) {
    if (bucketCount == 0) return;
    size_t bytes = static_cast<size_t>(bucketCount) * sizeof(void*);
    m_Buckets = static_cast<void**>(GetMemoryManager()->Alloc(bytes));
    if (!m_Buckets) return;
    std::memset(m_Buckets, 0, bytes);
    m_BucketCount = bucketCount;
}

CHashTable::~CHashTable() {
    // Has to come before the buckets are freed, as it reads the chains from them. It may call the
    // delete callback, so the user pointer must still be valid here.
    Clear();
    GetMemoryManager()->Free(m_Buckets);
}

// Callers check for buckets first, so the hash callback is not handed a count of 0, which a modulo
// hash would divide by.
uint32_t CHashTable::BucketOf(const void* key) const {
    uint32_t bucket = m_Hash(key, m_BucketCount);
    return bucket < m_BucketCount ? bucket : m_BucketCount;
}

ErrName CHashTable::Insert(void* item) {
    if (!m_Buckets || !item) return ERR_UNKNOWN;
    uint32_t bucket = BucketOf(KeyOf(item));
    if (bucket == m_BucketCount) return ERR_OUTOFRANGE;
    // The old head is saved in the item before the item becomes the head, otherwise the rest of
    // the chain would be lost. An item already linked must not be inserted again: at the head it
    // would point to itself.
    StoreLink(item, m_LinkOffset, m_Buckets[bucket]);
    m_Buckets[bucket] = item;
    ++m_Count;
    return nullptr;
}

void* CHashTable::Find(const void* key, void*** outLink) const {
    if (outLink) *outLink = nullptr;
    if (!m_Buckets || !key) return nullptr;
    return FindInBucket(key, BucketOf(key), outLink);
}

void* CHashTable::FindInBucket(const void* key, uint32_t bucket, void*** outLink) const {
    if (outLink) *outLink = nullptr;
    if (!m_Buckets || !key || bucket >= m_BucketCount) return nullptr;
    void** link = &m_Buckets[bucket];
    void* at = *link;
    // No chain holds more than the table's item count; a longer one is damaged.
    for (size_t left = m_Count; at && left > 0; --left) {
        if (m_Compare(key, KeyOf(at)) == 0) {
            // Hands out the slot that points to the item. Unlinking through it does not lower the
            // item count.
            if (outLink) *outLink = link;
            return at;
        }
        link = reinterpret_cast<void**>(static_cast<unsigned char*>(at) + m_LinkOffset);
        at = LoadLink(at, m_LinkOffset);
    }
    return nullptr;
}

ErrName CHashTable::Unlink(const void* key, void** outItem) {
    if (outItem) *outItem = nullptr;
    if (!m_Buckets || !key) return ERR_UNKNOWN;
    uint32_t bucket = BucketOf(key);
    // Insert refuses such a key, so no item can be stored under it and "not found" is the right
    // answer.
    if (bucket == m_BucketCount) return ERR_NOTFOUND;
    void* prev = nullptr;
    void* at = m_Buckets[bucket];
    for (size_t left = m_Count; at && left > 0; --left) {
        void* next = LoadLink(at, m_LinkOffset);
        if (m_Compare(key, KeyOf(at)) == 0) {
            // The head has no predecessor, so its bucket slot is changed instead. The removed
            // item's own link field is left as it was.
            if (prev) StoreLink(prev, m_LinkOffset, next);
            else m_Buckets[bucket] = next;
            --m_Count;
            if (outItem) *outItem = at;
            return nullptr;
        }
        prev = at;
        at = next;
    }
    return ERR_NOTFOUND;
}

ErrName CHashTable::Detach(const void* key, void** outItem) { return Unlink(key, outItem); }

ErrName CHashTable::Delete(const void* key) {
    void* item;
    // The item is out of its chain and the count before the callback runs, so the callback may
    // free it.
    if (ErrName err = Unlink(key, &item)) return err;
    if (m_Delete) m_Delete(item, m_User);
    return nullptr;
}

// Each link is converted before it is followed, since only then is it an address. A second call
// would add the base again.
void CHashTable::Rebase(uintptr_t base) {
    size_t left = m_Count;
    for (uint32_t b = 0; b < m_BucketCount; ++b) {
        m_Buckets[b] = RebaseLink(m_Buckets[b], base);
        for (void* at = m_Buckets[b]; at && left > 0; --left) {
            void* next = RebaseLink(LoadLink(at, m_LinkOffset), base);
            StoreLink(at, m_LinkOffset, next);
            at = next;
        }
    }
}

void CHashTable::Clear() {
    size_t left = m_Count;
    // The count and each bucket are emptied before the callbacks run, so a callback does not find
    // items that are about to go. The copy still bounds the walk.
    m_Count = 0;
    for (uint32_t b = 0; b < m_BucketCount; ++b) {
        void* at = m_Buckets[b];
        m_Buckets[b] = nullptr;
        if (!m_Delete) continue;
        // The callback may free the item, so its link is read first.
        for (; at && left > 0; --left) {
            void* next = LoadLink(at, m_LinkOffset);
            m_Delete(at, m_User);
            at = next;
        }
    }
}

void CHashTable::ForEach(ForEachFn fn, void* user) const {
    if (!fn) return;
    size_t left = m_Count;
    for (uint32_t b = 0; b < m_BucketCount; ++b) {
        for (void* at = m_Buckets[b]; at && left > 0; --left) {
            // Read before the call, because the function may free the item.
            void* next = LoadLink(at, m_LinkOffset);
            fn(at, user);
            at = next;
        }
    }
}
