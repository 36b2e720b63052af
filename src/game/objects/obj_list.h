// obj_list.h -- the shared, counted list of object handles behind ObjList script values.
//
// A list holds 16-bit handles in order (duplicates allowed unless the operation prevents them),
// the number of script values that refer to it and an owned flag. A list nobody owns lives
// exactly as long as values refer to it: the release of the last reference deletes it. An owned
// list belongs to the object that embeds it (a query, a holder, a settlement, the store bin) and
// is never deleted through its references.
//
// Script values cannot hold addresses (their layout is fixed at 32 bits a word), so every list
// is entered in a table of live lists for its whole life and values name it by a 32-bit index:
// the slot in the low 20 bits, the slot's generation above. A stale or forged index (a value whose
// list is gone, a saved stack) finds no list, never freed memory. Index 0 names no list.
//
// Main thread only.
#pragma once

#include "object/persistent.h"

#include <cstdint>
#include <deque>

class ObjList : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    ObjList();
    ~ObjList() override;
    ObjList(const ObjList&) = delete;
    ObjList& operator=(const ObjList&) = delete;

    // Section "objlist" with the count and the handles, then "owned" and "refcount". Loading
    // reads the saved reference count but starts the list at 0 references: the values that
    // shared the list before the save each get a list of their own, and each takes its own
    // reference, so a loaded list still ends with its last value.
    void Persist(CZRPersistStream& stream) override;

    // Takes another list's handles, owned flag and reference count: a command's own copy of
    // the list it was given.
    void CopyFrom(const ObjList& other);
    // Leaves the list to the script values that will refer to it: nobody owns it and no value
    // refers to it yet, so the first value's reference decides its life.
    void HandToValues() {
        m_Owned = 0;
        m_RefCount = 0;
    }

    void AddRef() { ++m_RefCount; }
    // Drops one reference; deletes a list that nobody owns when none is left.
    void Release();

    uint32_t GetIndex() const { return m_Index; }
    int32_t GetRefCount() const { return m_RefCount; }
    void SetRefCount(int32_t n) { m_RefCount = n; }
    bool IsOwned() const { return m_Owned != 0; }
    void SetOwned(bool owned) { m_Owned = owned ? 1 : 0; }

    std::deque<uint16_t>& Handles() { return m_Handles; }
    const std::deque<uint16_t>& Handles() const { return m_Handles; }
    bool Contains(uint16_t handle) const;
    // Appends unless present; answers true when appended.
    bool AddUnique(uint16_t handle);
    // Removes the first occurrence; answers true when there was one.
    bool RemoveFirst(uint16_t handle);

private:
    std::deque<uint16_t> m_Handles;
    int32_t m_RefCount = 0;
    int32_t m_Owned = 0;
    uint32_t m_Index = 0;
};

// The live list with this index, or null (0, stale, forged).
ObjList* ObjListFromIndex(uint32_t index);
// A new empty list nobody owns, with no reference yet.
ObjList* NewObjList();
// Number of live lists (leak checks in tests).
uint32_t ObjListLiveCount();
// Deletes every list nobody owns and empties the table. For tests.
void ResetObjLists();
