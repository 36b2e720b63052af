/*
 * Links caller-owned records into singly and doubly linked chains by reading and writing pointer
 * fields at given offsets inside them. Insertion and removal patch the neighbours' links together
 * with head, tail and count, which must agree whenever an operation ends. Walks that clear, search
 * or rebase a list stop at the count as well as at a null link. Sorting copies the chain into a
 * temporary pointer array, sorts that, and then writes the links anew from the array's order.
 */
#include "engine/core/intrusive_list.h"

#include "engine/core/debug_assert.h"
#include "engine/core/link_field.h"
#include "engine/core/memory.h"

namespace {

// Copies the chain into a new array of `count` item pointers. Fails when the chain is shorter
// or longer than the count (so a damaged chain cannot run away), or when no array can be had.
ErrName CollectItems(void* head, size_t count, size_t linkOffset, void*** outArray) {
    *outArray = nullptr;
    // An empty list succeeds with a null array, which both Sort methods take as nothing to do.
    if (count == 0) return head ? ERR_OUTOFRANGE : nullptr;
    if (count > SIZE_MAX / sizeof(void*)) return ERR_ALLOCFAIL;
    void** items = static_cast<void**>(GetMemoryManager()->Alloc(count * sizeof(void*)));
    if (!items) return ERR_ALLOCFAIL;
    void* at = head;
    for (size_t i = 0; i < count; ++i) {
        if (!at) {
            GetMemoryManager()->Free(items);
            return ERR_OUTOFRANGE;
        }
        items[i] = at;
        at = LoadLink(at, linkOffset);
    }
    // A link left over after `count` items means that the chain is longer than the count or runs
    // in a cycle. With a count of 4 and a chain of 5, the fifth item is still in `at` here.
    if (at) {
        GetMemoryManager()->Free(items);
        return ERR_OUTOFRANGE;
    }
    *outArray = items;
    return nullptr;
}

// Head, tail and count agree: all empty, or all not.
template <class List> bool EndsAgree(const List& list) {
    // Each end must be null exactly when the count is 0, so one stale end is enough to fail.
    const bool empty = list.Count() == 0;
    return empty == (list.First() == nullptr) && empty == (list.Last() == nullptr);
}

} // namespace

// --- singly linked ---

CIntrusiveList::CIntrusiveList(DeleteFn onDelete, size_t linkOffset, void* user)
    : m_Delete(onDelete), m_LinkOffset(linkOffset), m_User(user) {}

// Calls ClearItems rather than the virtual Clear, since an override in a derived class could not
// run from here anyway.
CIntrusiveList::~CIntrusiveList() { ClearItems(); }

void CIntrusiveList::Clear() { ClearItems(); }

void CIntrusiveList::ClearItems() {
    void* at = m_Head;
    size_t left = m_Count;
    // The list is emptied before the first callback, so a callback that looks at the list finds it
    // empty and not half cleared.
    m_Head = m_Tail = nullptr;
    m_Count = 0;
    // The callback may free the item, so its link is read first. The count bounds the walk.
    while (at && left-- > 0) {
        void* next = LoadLink(at, m_LinkOffset);
        if (m_Delete) m_Delete(at, m_User);
        at = next;
    }
}

void CIntrusiveList::InsertAfter(void* item, void* after) {
    if (!item) return;
    if (!after) after = m_Tail;
    if (!after) {
        StoreLink(item, m_LinkOffset, nullptr);
        m_Head = m_Tail = item;
    } else {
        // The item must take over the old link of `after` before that link is overwritten; in the
        // other order the item would link to itself and the rest of the chain would be lost.
        StoreLink(item, m_LinkOffset, LoadLink(after, m_LinkOffset));
        StoreLink(after, m_LinkOffset, item);
        if (after == m_Tail) m_Tail = item;
    }
    ++m_Count;
    ZR_ASSERT(EndsAgree(*this), "head, tail and count agree");
}

// Constant time in front of the head; any other position needs a walk from the head to find the
// item whose link has to change.
ErrName CIntrusiveList::InsertBefore(void* item, void* before) {
    if (!item) return ERR_BADPARAMS;
    if (!before) before = m_Head;
    StoreLink(item, m_LinkOffset, before);
    // Also taken when the list is empty and `before` is null: both are null, and the item becomes
    // head and tail.
    if (before == m_Head) {
        m_Head = item;
        if (!m_Tail) m_Tail = item;
        ++m_Count;
        return nullptr;
    }
    void* prev = FindPrevious(before);
    // The head was dealt with above, so null from FindPrevious can only mean that `before` is not
    // in the list.
    if (!prev) return ERR_BADPARAMS;
    StoreLink(prev, m_LinkOffset, item);
    ++m_Count;
    return nullptr;
}

void CIntrusiveList::RemoveAfter(void* prev) {
    void* item = prev ? LoadLink(prev, m_LinkOffset) : m_Head;
    if (!item) return;
    void* next = LoadLink(item, m_LinkOffset);
    if (prev) StoreLink(prev, m_LinkOffset, next);
    else m_Head = next;
    // When the only item goes, prev is null and the tail becomes null along with the head.
    if (item == m_Tail) m_Tail = prev;
    ZR_ASSERT(m_Count > 0, "a list with an item counts it");
    --m_Count;
    ZR_ASSERT(EndsAgree(*this), "head, tail and count agree");
    // The callback comes last, when the list no longer refers to the item, so it may free the
    // record.
    if (m_Delete) m_Delete(item, m_User);
}

void* CIntrusiveList::FindPrevious(void* item) const {
    void* prev = nullptr;
    void* at = m_Head;
    for (size_t left = m_Count; at && left > 0; --left) {
        if (at == item) return prev;
        prev = at;
        at = LoadLink(at, m_LinkOffset);
    }
    return nullptr;
}

void* CIntrusiveList::Next(void* item) const { return item ? LoadLink(item, m_LinkOffset) : nullptr; }

ErrName CIntrusiveList::Sort(SortCompareFn compare) {
    void** items;
    if (ErrName err = CollectItems(m_Head, m_Count, m_LinkOffset, &items)) return err;
    if (!items) return nullptr;
    QuickSort(items, sizeof(void*), m_Count, compare);
    // Stops one short of the end, as the last item has no successor. Its link is then cleared
    // separately, because it may still point to whatever followed it before the sort.
    for (size_t i = 0; i + 1 < m_Count; ++i) StoreLink(items[i], m_LinkOffset, items[i + 1]);
    StoreLink(items[m_Count - 1], m_LinkOffset, nullptr);
    m_Head = items[0];
    m_Tail = items[m_Count - 1];
    GetMemoryManager()->Free(items);
    return nullptr;
}

void CIntrusiveList::Rebase(uintptr_t base) {
    // The head has to become an address before the walk can read through it; in the same way each
    // link is rebased before it is followed.
    m_Head = RebaseLink(m_Head, base);
    m_Tail = RebaseLink(m_Tail, base);
    void* at = m_Head;
    for (size_t left = m_Count; at && left > 0; --left) {
        void* next = RebaseLink(LoadLink(at, m_LinkOffset), base);
        StoreLink(at, m_LinkOffset, next);
        at = next;
    }
}

// --- doubly linked ---

CIntrusiveDList::CIntrusiveDList(DeleteFn onDelete, size_t nextOffset, size_t prevOffset, void* user)
    : m_Delete(onDelete), m_NextOffset(nextOffset), m_PrevOffset(prevOffset), m_User(user) {}

CIntrusiveDList::~CIntrusiveDList() { ClearItems(); }

void CIntrusiveDList::Clear() { ClearItems(); }

void CIntrusiveDList::ClearItems() {
    void* at = m_Head;
    size_t left = m_Count;
    m_Head = m_Tail = nullptr;
    m_Count = 0;
    while (at && left-- > 0) {
        void* next = LoadLink(at, m_NextOffset);
        // Runs after the next link has been read, as it clears that link, and before the callback,
        // which may free the record.
        Unhook(at);
        if (m_Delete) m_Delete(at, m_User);
        at = next;
    }
}

void CIntrusiveDList::Unhook(void* item) {
    StoreLink(item, m_PrevOffset, nullptr);
    StoreLink(item, m_NextOffset, nullptr);
}

// A null previous link belongs to the head as well as to an unlinked item, so the head is compared
// first. Any other item counts as linked when its previous item links forward to it.
bool CIntrusiveDList::IsLinked(void* item) const {
    if (!item || !m_Head) return false;
    if (item == m_Head) return true;
    void* prev = LoadLink(item, m_PrevOffset);
    return prev && LoadLink(prev, m_NextOffset) == item;
}

void CIntrusiveDList::InsertAfter(void* item, void* after) {
    if (!item) return;
    ZR_ASSERT(!after || IsLinked(after), "items are inserted behind a member of this list");
    if (!after) after = m_Tail;
    // A null `next` means that the item goes to the end. In an empty list `after` is null as well,
    // so the item becomes both head and tail.
    void* next = after ? LoadLink(after, m_NextOffset) : nullptr;
    StoreLink(item, m_PrevOffset, after);
    StoreLink(item, m_NextOffset, next);
    if (after) StoreLink(after, m_NextOffset, item);
    else m_Head = item;
    if (next) StoreLink(next, m_PrevOffset, item);
    else m_Tail = item;
    ++m_Count;
    ZR_ASSERT(EndsAgree(*this), "head, tail and count agree");
}

ErrName CIntrusiveDList::InsertBefore(void* item, void* before) {
    if (!item) return ERR_BADPARAMS;
    if (!before) before = m_Head;
    StoreLink(item, m_NextOffset, before);
    if (before && !IsLinked(before)) return ERR_BADPARAMS;
    // A null `before` is left only for an empty list, since null was replaced by the head above. A
    // null `prev` makes the item the new head.
    void* prev = before ? LoadLink(before, m_PrevOffset) : nullptr;
    StoreLink(item, m_PrevOffset, prev);
    if (prev) StoreLink(prev, m_NextOffset, item);
    else m_Head = item;
    if (before) StoreLink(before, m_PrevOffset, item);
    else m_Tail = item;
    ++m_Count;
    return nullptr;
}

void CIntrusiveDList::RemoveAfter(void* prev) {
    void* item = prev ? LoadLink(prev, m_NextOffset) : m_Head;
    if (!item) return;
    void* next = LoadLink(item, m_NextOffset);
    if (prev) StoreLink(prev, m_NextOffset, next);
    else m_Head = next;
    if (next) StoreLink(next, m_PrevOffset, prev);
    else m_Tail = prev;
    ZR_ASSERT(m_Count > 0, "a list with an item counts it");
    --m_Count;
    ZR_ASSERT(EndsAgree(*this), "head, tail and count agree");
    // Both links were read above, so they can be cleared now, before the callback gets the item.
    Unhook(item);
    if (m_Delete) m_Delete(item, m_User);
}

ErrName CIntrusiveDList::Remove(void* item) {
    // Refuses null too, and an item already removed, whose cleared links no longer lead anywhere.
    if (!IsLinked(item)) return ERR_BADPARAMS;
    void* prev = LoadLink(item, m_PrevOffset);
    void* next = LoadLink(item, m_NextOffset);
    if (prev) StoreLink(prev, m_NextOffset, next);
    else m_Head = next;
    if (next) StoreLink(next, m_PrevOffset, prev);
    else m_Tail = prev;
    Unhook(item);
    ZR_ASSERT(m_Count > 0, "a list with an item counts it");
    --m_Count;
    ZR_ASSERT(EndsAgree(*this), "head, tail and count agree");
    return nullptr;
}

void* CIntrusiveDList::Prev(void* item) const { return item ? LoadLink(item, m_PrevOffset) : nullptr; }

void* CIntrusiveDList::Next(void* item) const { return item ? LoadLink(item, m_NextOffset) : nullptr; }

ErrName CIntrusiveDList::Sort(SortCompareFn compare) {
    void** items;
    // The order is gathered from the next links alone; the previous links are not checked against
    // it, just rewritten below.
    if (ErrName err = CollectItems(m_Head, m_Count, m_NextOffset, &items)) return err;
    if (!items) return nullptr;
    QuickSort(items, sizeof(void*), m_Count, compare);
    for (size_t i = 0; i < m_Count; ++i) {
        StoreLink(items[i], m_PrevOffset, i > 0 ? items[i - 1] : nullptr);
        StoreLink(items[i], m_NextOffset, i + 1 < m_Count ? items[i + 1] : nullptr);
    }
    m_Head = items[0];
    m_Tail = items[m_Count - 1];
    GetMemoryManager()->Free(items);
    return nullptr;
}

void CIntrusiveDList::Rebase(uintptr_t base) {
    m_Head = RebaseLink(m_Head, base);
    m_Tail = RebaseLink(m_Tail, base);
    void* at = m_Head;
    for (size_t left = m_Count; at && left > 0; --left) {
        void* next = RebaseLink(LoadLink(at, m_NextOffset), base);
        StoreLink(at, m_NextOffset, next);
        // The walk follows only next links, so each previous link is converted when its own item
        // is visited.
        StoreLink(at, m_PrevOffset, RebaseLink(LoadLink(at, m_PrevOffset), base));
        at = next;
    }
}
