// intrusive_list.h -- singly and doubly linked lists whose links live inside the caller's records.
//
// The list never allocates per item: each record carries a pointer-sized link field (two for
// the doubly linked list) at an offset given to the list, and the list keeps head, tail and
// count. A record is in at most one list per link field. The delete callback (item, user
// value) is called for every item the list drops: RemoveAfter, Clear and destruction; the
// list owns nothing otherwise.
//
// Positions are items: InsertAfter(item, null) appends, InsertBefore(item, null) prepends,
// RemoveAfter(null) drops the head.
//
// Rebase exists for lists whose head, tail and links hold offsets from some base (a block of
// records copied or mapped as one block) rather than addresses: it adds the base to each of
// them, leaving null links null, so no record may sit at offset 0. Links are pointer-wide in
// memory; stored file formats keep 32-bit offsets of their own and are read through accessors,
// never rebased in place.
//
// Not locked; one thread per list.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/sort.h"

#include <cstddef>
#include <cstdint>

class CIntrusiveList {
public:
    using DeleteFn = void (*)(void* item, void* user);

    CIntrusiveList(DeleteFn onDelete, size_t linkOffset, void* user = nullptr);
    CIntrusiveList(const CIntrusiveList&) = delete;
    CIntrusiveList& operator=(const CIntrusiveList&) = delete;
    // Calls the delete callback for every item still linked, head first.
    virtual ~CIntrusiveList();

    // Calls the delete callback (item, user value) for every item, head first, and empties the list.
    virtual void Clear();
    // Links the item behind `after`, which must be in this list; null appends at the tail.
    virtual void InsertAfter(void* item, void* after);
    // Links the item in front of `before`; null prepends. "BADPARAMS" when `before` is not in
    // the list; then only the item's own link field has changed.
    virtual ErrName InsertBefore(void* item, void* before);
    // Unlinks the item behind `prev` (null: the head) and calls the delete callback on it.
    // Nothing happens when there is no such item.
    virtual void RemoveAfter(void* prev);
    // The item in front of `item`; null for the head or an item not in the list.
    virtual void* FindPrevious(void* item) const;
    virtual void* Next(void* item) const;
    // Orders the items with QuickSort (not stable). The compare callback gets the addresses of
    // two array slots, each holding an item pointer (`*(void* const*)a` is the item).
    // "ALLOCFAIL" when no array can be had, "OUTOFRANGE" when the chain and the count disagree
    // (the list is then left as it was).
    virtual ErrName Sort(SortCompareFn compare);
    // Head, tail and every link are offsets from `base`: make them addresses.
    virtual void Rebase(uintptr_t base);

    void* First() const { return m_Head; }
    void* Last() const { return m_Tail; }
    size_t Count() const { return m_Count; }

protected:
    void ClearItems();

    size_t m_Count = 0;
    void* m_Head = nullptr;
    void* m_Tail = nullptr;
    DeleteFn m_Delete;
    size_t m_LinkOffset;
    void* m_User;
};

// The doubly linked form: each record holds a next and a previous link. Remove unlinks a given
// item in constant time without calling the delete callback.
//
// InsertBefore and Remove tell whether an item is linked here from the item's own links (it is
// the head, or its previous item links forward to it), not by walking the list. Every item
// that leaves the list (Remove, RemoveAfter, Clear) has both links cleared before anything
// else sees it, so an item that went through this list is never mistaken for a member; a
// record that was never linked anywhere should start with null links.
class CIntrusiveDList {
public:
    using DeleteFn = CIntrusiveList::DeleteFn;

    CIntrusiveDList(DeleteFn onDelete, size_t nextOffset, size_t prevOffset, void* user = nullptr);
    CIntrusiveDList(const CIntrusiveDList&) = delete;
    CIntrusiveDList& operator=(const CIntrusiveDList&) = delete;
    virtual ~CIntrusiveDList();

    virtual void Clear();
    virtual void InsertAfter(void* item, void* after);
    // "BADPARAMS" when `before` is not linked in this list (its links do not lead back to it).
    virtual ErrName InsertBefore(void* item, void* before);
    virtual void RemoveAfter(void* prev);
    virtual void* Prev(void* item) const;
    virtual void* Next(void* item) const;
    virtual ErrName Sort(SortCompareFn compare);
    virtual void Rebase(uintptr_t base);

    // Unlinks the item without calling the delete callback. "BADPARAMS" when the item is not
    // linked in this list.
    ErrName Remove(void* item);

    void* First() const { return m_Head; }
    void* Last() const { return m_Tail; }
    size_t Count() const { return m_Count; }

private:
    bool IsLinked(void* item) const;
    void Unhook(void* item);
    void ClearItems();

    size_t m_Count = 0;
    void* m_Head = nullptr;
    void* m_Tail = nullptr;
    DeleteFn m_Delete;
    size_t m_NextOffset;
    size_t m_PrevOffset;
    void* m_User;
};
