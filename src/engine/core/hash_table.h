// hash_table.h -- a chained hash table whose links and keys live inside the caller's records.
//
// Each record carries a pointer-sized link field and a key at fixed offsets. The hash callback
// gets the address of a key and the bucket count and answers the bucket; the compare callback
// gets the address of the key looked for and the address of a record's key and answers 0 when
// they are equal. Find and Insert pass keys the same way, so both callbacks see the same kind
// of address.
//
// A bucket chains its records newest first: of two records with equal keys, Find answers the
// one inserted last, and removing it uncovers the older one.
//
// The bucket array comes from the memory manager and starts zeroed. When it cannot be had
// (or the bucket count is 0) the table holds nothing: Insert, Detach and Delete answer the
// generic failure and Find answers null.
//
// Rebase exists for tables whose buckets and links hold offsets from some base rather than
// addresses (see intrusive_list.h); null links stay null.
//
// Not locked; one thread per table.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>

class CHashTable {
public:
    using HashFn = uint32_t (*)(const void* key, uint32_t bucketCount);
    using CompareFn = int (*)(const void* key, const void* itemKey);
    using DeleteFn = void (*)(void* item, void* user);
    using ForEachFn = void (*)(void* item, void* user);

    CHashTable(uint32_t bucketCount, HashFn hash, CompareFn compare, DeleteFn onDelete, size_t linkOffset,
               size_t keyOffset, void* user = nullptr);
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;
    // Calls the delete callback for every item still held, then gives the buckets back.
    virtual ~CHashTable();

    // Links the item at the front of its key's bucket. The generic failure for a null item or
    // a table without buckets; "OUTOFRANGE" when the hash callback answers a bucket that does
    // not exist.
    virtual ErrName Insert(void* item);
    // The newest item whose key compares equal, or null. With `outLink`, also the address of
    // the link slot (bucket or previous item's link field) that refers to it; callers that
    // write through it keep their link fields pointer-aligned.
    virtual void* Find(const void* key, void*** outLink = nullptr) const;
    // The same, searching only the given bucket (null for a bucket that does not exist).
    virtual void* FindInBucket(const void* key, uint32_t bucket, void*** outLink = nullptr) const;
    // Unlinks the newest item with the key and hands it out without calling the delete
    // callback. "NOTFOUND" when absent; the generic failure for a null key or no buckets.
    virtual ErrName Detach(const void* key, void** outItem);
    // Unlinks the newest item with the key and calls the delete callback on it.
    virtual ErrName Delete(const void* key);
    // Buckets and every link are offsets from `base`: make them addresses.
    virtual void Rebase(uintptr_t base);

    // Calls the delete callback for every item (when there is one) and empties the buckets.
    void Clear();
    // Calls fn(item, user) for every item, bucket by bucket. The function may delete the item
    // it is given but must not change the table.
    void ForEach(ForEachFn fn, void* user) const;

    uint32_t BucketCount() const { return m_BucketCount; }
    size_t Count() const { return m_Count; }

private:
    // The bucket of a key, or m_BucketCount when the hash answer is out of range.
    uint32_t BucketOf(const void* key) const;
    const void* KeyOf(const void* item) const { return static_cast<const unsigned char*>(item) + m_KeyOffset; }
    ErrName Unlink(const void* key, void** outItem);

    void** m_Buckets = nullptr;
    uint32_t m_BucketCount = 0;
    size_t m_Count = 0;
    HashFn m_Hash;
    CompareFn m_Compare;
    DeleteFn m_Delete;
    size_t m_LinkOffset;
    size_t m_KeyOffset;
    void* m_User;
};
