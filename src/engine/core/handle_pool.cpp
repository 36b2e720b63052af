/*
 * Implements numbered blocks at three levels: blocks in movable memory with a size in front,
 * in-memory copies of blocks held in slower storage, and a table that maps stable indices to
 * another pool's handles. The cached pool obtains sizes and bytes through the virtual Size, Read
 * and Write of the derived class, and writes changed copies back at the last unlock. The table
 * pool translates an index before forwarding a call, then copies the underlying pool's error into
 * its own. Its table changes stay in memory, marked dirty, until Commit stores them in a block of
 * the underlying pool.
 */
#include "engine/core/handle_pool.h"

#include "engine/core/le.h"
#include "engine/core/memory.h"
#include "engine/core/movable_blocks.h"

#include <algorithm>
#include <cstring>

ZR_IMPLEMENT_CLASS(CHandlePool, CObject, "CHandlePool")

void* CHandlePool::GetLockedAddress(uint32_t) { return nullptr; }
uint32_t CHandlePool::HandleFromAddress(const void*) { return 0; }
uint32_t CHandlePool::Size(uint32_t) { return 0; }
// A null error name means success, so a pool that overrides neither Read nor Write accepts these
// calls without moving bytes.
ErrName CHandlePool::Read(uint32_t, void*, uint32_t, uint32_t) { return nullptr; }
ErrName CHandlePool::Write(uint32_t, const void*, uint32_t, uint32_t) { return nullptr; }
// Unlike Commit, which succeeds with nothing to do, compaction reports that it is not supported.
ErrName CHandlePool::Compact() { return ERR_NOTIMPL; }
ErrName CHandlePool::Commit() { return nullptr; }
void CHandlePool::SetUserValue(uint32_t) {}
uint32_t CHandlePool::GetUserValue() { return 0; }

// ---- CMovableHandlePool -----------------------------------------------------------------------

namespace {
// Bytes taken by the size prefix. Addresses handed to clients start this far into the block.
constexpr uint32_t kSizeField = 4;
}

uint32_t CMovableHandlePool::Alloc(uint32_t size) {
    if (size == kPoolDefaultSize) size = m_DefaultSize;
    // The sum is made in size_t because a 32-bit sum would wrap for sizes close to the maximum
    // where size_t is wider.
    const uint32_t h = HandleAlloc(static_cast<size_t>(size) + kSizeField);
    if (!h) {
        m_LastError = ERR_ALLOCFAIL;
        return 0;
    }
    void* p = HandleLock(h);
    if (!p) {
        // Without the size prefix the block is unusable, so it is given back and not leaked.
        HandleFree(h);
        m_LastError = ERR_LOCKFAIL;
        return 0;
    }
    StoreLE32(p, size);
    HandleUnlock(h);
    m_LastError = nullptr;
    return h;
}

uint32_t CMovableHandlePool::Realloc(uint32_t handle, uint32_t size) {
    if (size == kPoolDefaultSize) size = m_DefaultSize;
    if (!HandleRealloc(handle, static_cast<size_t>(size) + kSizeField)) {
        m_LastError = ERR_REALLOCFAIL;
        return 0;
    }
    void* p = HandleLock(handle);
    if (!p) {
        m_LastError = ERR_LOCKFAIL;
        return 0;
    }
    // The prefix must follow each resize, since Size and Transfer take the block length from it
    // and not from the movable-block table.
    StoreLE32(p, size);
    HandleUnlock(handle);
    m_LastError = nullptr;
    return handle;
}

void CMovableHandlePool::Free(uint32_t handle) {
    HandleFree(handle);
    m_LastError = nullptr;
}

void* CMovableHandlePool::Lock(uint32_t handle) {
    uint8_t* p = static_cast<uint8_t*>(HandleLock(handle));
    if (!p) {
        m_LastError = ERR_LOCKFAIL;
        return nullptr;
    }
    m_LastError = nullptr;
    return p + kSizeField;
}

// Clients write straight into the block's own memory, so there is nothing to copy back and the
// dirty flag has no effect.
void CMovableHandlePool::Unlock(uint32_t handle, bool) { HandleUnlock(handle); }

void* CMovableHandlePool::GetLockedAddress(uint32_t handle) {
    uint8_t* p = static_cast<uint8_t*>(HandleGetLockedAddress(handle));
    // The null test must come before the offset is added, or an unlocked block would yield a small
    // non-null address.
    return p ? p + kSizeField : nullptr;
}

// Returns 0 for an empty block as well as for a failed lock. Only the last error separates the
// two.
uint32_t CMovableHandlePool::Size(uint32_t handle) {
    void* p = HandleLock(handle);
    if (!p) {
        m_LastError = ERR_LOCKFAIL;
        return 0;
    }
    const uint32_t size = LoadLE32(p);
    HandleUnlock(handle);
    m_LastError = nullptr;
    return size;
}

// Shared body of Read and Write. A non-null buffer selects reading; otherwise the bytes are copied
// from data into the block.
ErrName CMovableHandlePool::Transfer(uint32_t handle, void* buffer, const void* data, uint32_t offset,
                                     uint32_t length) {
    if (length == kPoolToEnd) length = m_DefaultSize;
    // A zero length succeeds before the handle is locked, so the handle is not checked in that
    // case.
    if (length == 0) return m_LastError = nullptr;
    uint8_t* p = static_cast<uint8_t*>(HandleLock(handle));
    if (!p) return m_LastError = ERR_LOCKFAIL;
    const uint32_t size = LoadLE32(p);
    // Clamping the offset first keeps the unsigned subtraction below from wrapping. With size 10,
    // offset 12 becomes 10 and moves 0 bytes, while offset 6 with length 8 moves 4.
    offset = std::min(offset, size);
    const uint32_t n = std::min(size - offset, length);
    if (buffer) std::memcpy(buffer, p + kSizeField + offset, n);
    else std::memcpy(p + kSizeField + offset, data, n);
    HandleUnlock(handle);
    return m_LastError = nullptr;
}

ErrName CMovableHandlePool::Read(uint32_t handle, void* buffer, uint32_t offset, uint32_t length) {
    return Transfer(handle, buffer, nullptr, offset, length);
}

ErrName CMovableHandlePool::Write(uint32_t handle, const void* data, uint32_t offset, uint32_t length) {
    return Transfer(handle, nullptr, data, offset, length);
}

// ---- CCachedHandlePool ------------------------------------------------------------------------

struct CCachedHandlePool::TEntry {
    TEntry* next;
    uint32_t handle;
    uint32_t lockCount;
    // Stays set once any unlock reports a change, until the copy is released.
    uint32_t dirty;
    uint32_t size;
    // The bytes follow the header in the same allocation, so freeing the entry also frees the
    // address given to clients.
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(TEntry); }
};

// A pool passed in must outlive this object, because the destructor still returns remaining copies
// to it.
CCachedHandlePool::CCachedHandlePool(CPtrPool* copies) : m_Copies(copies) {
    if (!m_Copies) {
        m_OwnedCopies = std::make_unique<CSizedPtrPool>();
        m_Copies = m_OwnedCopies.get();
    }
}

// Remaining copies are dropped unwritten: by this point the derived part that implements Write has
// already been destroyed.
CCachedHandlePool::~CCachedHandlePool() { DropAllCopies(); }

// Lock counts are ignored, so addresses obtained from earlier locks become invalid.
void CCachedHandlePool::DropAllCopies() {
    while (m_Head) {
        TEntry* e = m_Head;
        m_Head = e->next;
        m_Copies->Free(e);
    }
}

// Linear search. A handle has at most one entry, because Lock looks here before it makes a new
// copy.
CCachedHandlePool::TEntry* CCachedHandlePool::FindEntry(uint32_t handle) const {
    for (TEntry* e = m_Head; e; e = e->next)
        if (e->handle == handle) return e;
    return nullptr;
}

void* CCachedHandlePool::Lock(uint32_t handle) {
    if (TEntry* e = FindEntry(handle)) {
        ++e->lockCount;
        m_LastError = nullptr;
        return e->Data();
    }
    // Size answers 0 both for an empty block and for a bad handle; the error tells them apart.
    m_LastError = nullptr;
    const uint32_t size = Size(handle);
    if (m_LastError) return nullptr;
    // One allocation holds the header and the bytes, so an empty block still gets an entry and a
    // non-null address.
    TEntry* e = static_cast<TEntry*>(m_Copies->Alloc(sizeof(TEntry) + static_cast<size_t>(size)));
    if (!e) {
        m_LastError = ERR_LOCKFAIL;
        return nullptr;
    }
    if (size) {
        if (ErrName err = Read(handle, e->Data(), 0, size)) {
            m_Copies->Free(e);
            m_LastError = err;
            return nullptr;
        }
    }
    // The entry is filled in and linked only after the read succeeded, so a failed lock leaves
    // nothing in the list.
    e->handle = handle;
    e->lockCount = 1;
    e->dirty = 0;
    e->size = size;
    e->next = m_Head;
    m_Head = e;
    m_LastError = nullptr;
    return e->Data();
}

void CCachedHandlePool::Release(TEntry* e) {
    // Walks the links themselves instead of the entries, so removing the head needs no special
    // case.
    for (TEntry** link = &m_Head; *link; link = &(*link)->next) {
        if (*link == e) {
            *link = e->next;
            break;
        }
    }
    m_Copies->Free(e);
}

void CCachedHandlePool::Unlock(uint32_t handle, bool dirty) {
    TEntry* e = FindEntry(handle);
    if (!e) return;
    // The flag accumulates over nested locks: an unlock with true followed by a last unlock with
    // false still writes the block back.
    e->dirty |= dirty ? 1 : 0;
    if (--e->lockCount) return;
    if (e->dirty && e->size) {
        // The copy is released even when this write fails, so the last error is the only sign that
        // the storage was not updated.
        if (ErrName err = Write(handle, e->Data(), 0, e->size)) m_LastError = err;
    }
    Release(e);
}

void* CCachedHandlePool::GetLockedAddress(uint32_t handle) {
    TEntry* e = FindEntry(handle);
    return e ? e->Data() : nullptr;
}

// Matches only the exact start address returned by Lock, not an address inside the block.
uint32_t CCachedHandlePool::HandleFromAddress(const void* address) {
    for (TEntry* e = m_Head; e; e = e->next)
        if (e->Data() == address) return e->handle;
    return 0;
}

// ---- CHandleTablePool -------------------------------------------------------------------------

namespace {
// Number of table slots reserved at the start and added whenever the capacity is used up.
constexpr size_t kTableStep = 256;
}

CHandleTablePool::CHandleTablePool(std::unique_ptr<CHandlePool> pool) : m_Pool(std::move(pool)) {
    const uint32_t own = m_Pool->GetUserValue();
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    if (own) {
        size = m_Pool->Size(own);
        // Size 0 alone may be a valid empty block, so it counts as a failure only together with an
        // error.
        if (ErrName err = m_Pool->GetLastError(); err && !size) {
            m_LastError = err;
        } else if (size >= 4) {
            bytes.resize(size);
            if (ErrName e = m_Pool->Read(own, bytes.data(), 0, size)) {
                m_LastError = e;
                bytes.clear();
            }
        }
    }
    // The first word is the client's user value and the rest are handles. A block of 12 bytes
    // therefore gives 12 / 4 - 1 = 2 handles, for indices 1 and 2.
    const size_t count = bytes.size() >= 4 ? bytes.size() / 4 - 1 : 0;
    m_Table.reserve(std::max(kTableStep, count + 1));
    m_Unreadable = m_LastError != nullptr;
    // After a failed read slot 0 is cleared, so a later explicit Commit allocates a new table
    // block and leaves the unreadable one alone.
    m_Table.push_back(m_Unreadable ? 0 : own);
    if (bytes.size() >= 4) m_UserValue = LoadLE32(bytes.data());
    for (size_t i = 0; i < count; ++i) m_Table.push_back(LoadLE32(bytes.data() + 4 + 4 * i));
    // The data pointer is set before the callback that depends on it. The destructor removes them
    // in the opposite order.
    m_Pool->SetCallbackData(this);
    m_Pool->SetHandleByIndexCallback(&CHandleTablePool::HandleByIndex);
}

CHandleTablePool::~CHandleTablePool() {
    // A table that could not be read is not overwritten with an empty one.
    if (!m_Unreadable) Commit();
    if (m_Pool) {
        m_Pool->SetHandleByIndexCallback(nullptr);
        m_Pool->SetCallbackData(nullptr);
    }
}

uint32_t CHandleTablePool::HandleByIndex(uint32_t index, void* self) {
    const CHandleTablePool* t = static_cast<const CHandleTablePool*>(self);
    // Index 0 is answered too and names the table's own block, while an index past the end gives
    // 0.
    return index < t->m_Table.size() ? t->m_Table[index] : 0;
}

uint32_t CHandleTablePool::Translate(uint32_t index) {
    // Clients cannot reach slot 0, which keeps them from freeing or overwriting the table's own
    // block.
    if (index == 0 || index >= m_Table.size() || m_Table[index] == 0) {
        m_LastError = ERR_BADPARAMS;
        return 0;
    }
    return m_Table[index];
}

uint32_t CHandleTablePool::Alloc(uint32_t size) {
    // Finds the lowest free slot from 1 upward. If none is free, index ends at the table size and
    // the handle is appended.
    size_t index = 1;
    while (index < m_Table.size() && m_Table[index] != 0) ++index;
    const uint32_t h = m_Pool->Alloc(size);
    if (!h) {
        m_LastError = m_Pool->GetLastError();
        return 0;
    }
    if (index == m_Table.size()) {
        if (m_Table.size() == m_Table.capacity()) m_Table.reserve(m_Table.capacity() + kTableStep);
        m_Table.push_back(h);
    } else {
        m_Table[index] = h;
    }
    m_Dirty = true;
    m_LastError = nullptr;
    return static_cast<uint32_t>(index);
}

uint32_t CHandleTablePool::Realloc(uint32_t index, uint32_t size) {
    const uint32_t h = Translate(index);
    if (!h) return 0;
    const uint32_t moved = m_Pool->Realloc(h, size);
    if (!moved) {
        m_LastError = m_Pool->GetLastError();
        return 0;
    }
    // The underlying pool may answer with another handle. Only the slot changes, so the client's
    // index stays valid.
    if (moved != h) {
        m_Table[index] = moved;
        m_Dirty = true;
    }
    m_LastError = nullptr;
    return index;
}

void CHandleTablePool::Free(uint32_t index) {
    const uint32_t h = Translate(index);
    if (!h) return;
    m_Pool->Free(h);
    m_LastError = m_Pool->GetLastError();
    // The slot is emptied but the table does not shrink, so higher indices keep their meaning and
    // Alloc can reuse this one.
    m_Table[index] = 0;
    m_Dirty = true;
}

void* CHandleTablePool::Lock(uint32_t index) {
    const uint32_t h = Translate(index);
    if (!h) return nullptr;
    void* p = m_Pool->Lock(h);
    m_LastError = p ? nullptr : m_Pool->GetLastError();
    return p;
}

void CHandleTablePool::Unlock(uint32_t index, bool) {
    const uint32_t h = Translate(index);
    if (!h) return;
    // The client may have changed the bytes through the address it was given.
    m_Pool->Unlock(h, true);
    m_LastError = m_Pool->GetLastError();
}

void* CHandleTablePool::GetLockedAddress(uint32_t index) {
    const uint32_t h = Translate(index);
    return h ? m_Pool->GetLockedAddress(h) : nullptr;
}

uint32_t CHandleTablePool::HandleFromAddress(const void* address) {
    const uint32_t h = m_Pool->HandleFromAddress(address);
    if (!h) return 0;
    // Starts at 1 so that the table's own block is not reported as a client index.
    for (size_t i = 1; i < m_Table.size(); ++i)
        if (m_Table[i] == h) return static_cast<uint32_t>(i);
    return 0;
}

uint32_t CHandleTablePool::Size(uint32_t index) {
    const uint32_t h = Translate(index);
    if (!h) return 0;
    const uint32_t size = m_Pool->Size(h);
    m_LastError = m_Pool->GetLastError();
    return size;
}

ErrName CHandleTablePool::Read(uint32_t index, void* buffer, uint32_t offset, uint32_t length) {
    const uint32_t h = Translate(index);
    if (!h) return m_LastError;
    return m_LastError = m_Pool->Read(h, buffer, offset, length);
}

ErrName CHandleTablePool::Write(uint32_t index, const void* data, uint32_t offset, uint32_t length) {
    const uint32_t h = Translate(index);
    if (!h) return m_LastError = ERR_UNKNOWN;
    return m_LastError = m_Pool->Write(h, data, offset, length);
}

ErrName CHandleTablePool::Relocated(uint32_t oldHandle, uint32_t newHandle, void* self) {
    CHandleTablePool* t = static_cast<CHandleTablePool*>(self);
    // The search includes slot 0, since the table's own block can move as well. Marking the table
    // dirty makes the next Commit store the new handles and publish the table's new location.
    for (uint32_t& h : t->m_Table) {
        if (h == oldHandle) {
            h = newHandle;
            t->m_Dirty = true;
            return nullptr;
        }
    }
    return ERR_UNKNOWN;
}

ErrName CHandleTablePool::Compact() {
    // The callback is installed only for this call. It updates the table while blocks move, and an
    // unknown handle returns an error that stops the move.
    m_Pool->SetRelocateCallback(&CHandleTablePool::Relocated);
    ErrName err = m_Pool->Compact();
    m_Pool->SetRelocateCallback(nullptr);
    return m_LastError = err;
}

ErrName CHandleTablePool::Commit() {
    if (m_Dirty) {
        const uint64_t bytes = static_cast<uint64_t>(m_Table.size()) * 4;  // the count words plus the user value
        // The image is as long as the table, but the user value takes the place of slot 0. Three
        // slots give 12 bytes: user value, handle 1, handle 2.
        std::vector<uint8_t> image(bytes);
        StoreLE32(image.data(), m_UserValue);
        for (size_t i = 1; i < m_Table.size(); ++i) StoreLE32(image.data() + 4 * i, m_Table[i]);
        uint32_t own = m_Table[0];
        own = own ? m_Pool->Realloc(own, static_cast<uint32_t>(bytes)) : m_Pool->Alloc(static_cast<uint32_t>(bytes));
        if (!own) return m_LastError = m_Pool->GetLastError();
        // Recorded before the write, so a retry after a failed write reuses this block instead of
        // allocating another.
        m_Table[0] = own;
        if (ErrName err = m_Pool->Write(own, image.data(), 0, static_cast<uint32_t>(bytes))) return m_LastError = err;
        // The location is published only after the image was written. An earlier failure returns
        // with the dirty flag still set, so the next Commit tries again.
        m_Pool->SetUserValue(own);
        m_Dirty = false;
    }
    // Runs even when the table is unchanged, because the underlying pool may have changes of its
    // own to commit.
    return m_LastError = m_Pool->Commit();
}

void CHandleTablePool::SetUserValue(uint32_t value) {
    // Kept in the table image and not passed to the underlying pool, whose own user value is
    // needed to locate the table block.
    m_UserValue = value;
    m_Dirty = true;
}
