// handle_pool.h -- handle pools: numbered, resizable blocks whose storage may be memory or a file.
//
// A pool hands out 32-bit handles (0 is never valid) to variable-sized blocks. A block is reached
// by locking its handle, which yields an address valid until the matching unlock; unlocking with
// the dirty flag tells a file-backed pool to write the bytes back. Read and Write move bytes
// without locking.
//
// Every pool keeps the error name of its last failing operation; results of 0 or null signal
// failure. A size of kPoolDefaultSize (-1) asks for the pool's default block size.
//
// The pools here:
//  - CMovableHandlePool: blocks of the global movable-block table, each with a 32-bit size in
//    front of the bytes handed out.
//  - CCachedHandlePool: the base of file-backed pools that keep a locked block as an in-memory
//    copy; a derived class supplies allocation, size, read and write of the storage.
//  - CHandleTablePool: gives small, stable index numbers to the blocks of another pool (which it
//    owns) and keeps its index table as one block of that pool, named by the pool's user value.
//    It follows the underlying pool's compaction through the relocation callback.
// The block file (CBFHP) and the pool file (CFileHandlePool) live in engine/files.
//
// Every pool answers the class name "CHandlePool", except those that declare their own.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPtrPool;

constexpr uint32_t kPoolDefaultSize = 0xFFFFFFFF;
// A length of -1 in Read and Write: up to the end of the block.
constexpr uint32_t kPoolToEnd = 0xFFFFFFFF;

class CHandlePool : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // Called when a block moves; a non-null answer stops the move.
    using RelocateFn = ErrName (*)(uint32_t oldHandle, uint32_t newHandle, void* data);
    // The handle that client index `index` refers to, 0 when none.
    using HandleByIndexFn = uint32_t (*)(uint32_t index, void* data);

    CHandlePool() = default;
    CHandlePool(const CHandlePool&) = delete;
    CHandlePool& operator=(const CHandlePool&) = delete;
    ~CHandlePool() override = default;

    // A new handle, or 0.
    virtual uint32_t Alloc(uint32_t size) = 0;
    // The block resized; the answer may be a different handle; 0 on failure (the old block stays).
    virtual uint32_t Realloc(uint32_t handle, uint32_t size) = 0;
    virtual void Free(uint32_t handle) = 0;
    virtual void* Lock(uint32_t handle) = 0;
    virtual void Unlock(uint32_t handle, bool dirty) = 0;
    // The address of a locked block without locking it again; null when it is not locked.
    virtual void* GetLockedAddress(uint32_t handle);
    // The handle of the locked block at `address`, 0 when none.
    virtual uint32_t HandleFromAddress(const void* address);
    virtual uint32_t Size(uint32_t handle);
    virtual ErrName Read(uint32_t handle, void* buffer, uint32_t offset, uint32_t length);
    virtual ErrName Write(uint32_t handle, const void* data, uint32_t offset, uint32_t length);
    virtual ErrName GetLastError() const { return m_LastError; }
    // One step of compaction; "COMPACTED" when nothing is left to do.
    virtual ErrName Compact();
    virtual ErrName Commit();
    virtual void SetUserValue(uint32_t value);
    virtual uint32_t GetUserValue();

    void SetCallbackData(void* data) { m_CallbackData = data; }
    void* GetCallbackData() const { return m_CallbackData; }
    void SetRelocateCallback(RelocateFn fn) { m_Relocate = fn; }
    RelocateFn GetRelocateCallback() const { return m_Relocate; }
    void SetHandleByIndexCallback(HandleByIndexFn fn) { m_HandleByIndex = fn; }
    HandleByIndexFn GetHandleByIndexCallback() const { return m_HandleByIndex; }
    void SetDefaultSize(uint32_t size) { m_DefaultSize = size; }
    uint32_t GetDefaultSize() const { return m_DefaultSize; }

protected:
    ErrName m_LastError = nullptr;
    void* m_CallbackData = nullptr;
    uint32_t m_DefaultSize = 0;
    RelocateFn m_Relocate = nullptr;
    HandleByIndexFn m_HandleByIndex = nullptr;
};

// Blocks of the movable-block table laid out as {u32 size, bytes}; Lock answers the bytes.
// Read and Write clamp the offset to the size and move min(size - offset, length) bytes, so an
// offset past the end moves nothing and succeeds. The handle never changes on Realloc.
class CMovableHandlePool : public CHandlePool {
public:
    ~CMovableHandlePool() override = default;

    uint32_t Alloc(uint32_t size) override;
    uint32_t Realloc(uint32_t handle, uint32_t size) override;
    void Free(uint32_t handle) override;
    void* Lock(uint32_t handle) override;
    void Unlock(uint32_t handle, bool dirty) override;
    void* GetLockedAddress(uint32_t handle) override;
    uint32_t Size(uint32_t handle) override;
    ErrName Read(uint32_t handle, void* buffer, uint32_t offset, uint32_t length) override;
    ErrName Write(uint32_t handle, const void* data, uint32_t offset, uint32_t length) override;
    void SetUserValue(uint32_t value) override { m_UserValue = value; }
    uint32_t GetUserValue() override { return m_UserValue; }

private:
    ErrName Transfer(uint32_t handle, void* buffer, const void* data, uint32_t offset, uint32_t length);
    uint32_t m_UserValue = 0;
};

// Keeps each locked block as an in-memory copy taken from a pointer pool. Locking a locked
// block answers the same copy with its lock count raised; the last unlock writes the copy back
// when any unlock passed the dirty flag, then frees it. Empty blocks are not read.
class CCachedHandlePool : public CHandlePool {
public:
    // `copies`: the pool that holds the copies (not owned); null: an owned CSizedPtrPool.
    explicit CCachedHandlePool(CPtrPool* copies = nullptr);
    ~CCachedHandlePool() override;

    void* Lock(uint32_t handle) override;
    void Unlock(uint32_t handle, bool dirty) override;
    void* GetLockedAddress(uint32_t handle) override;
    uint32_t HandleFromAddress(const void* address) override;

protected:
    // True when the handle has a copy (derived pools refuse to resize or free such blocks).
    bool IsLocked(uint32_t handle) const { return FindEntry(handle) != nullptr; }
    // Drops every copy without writing it back.
    void DropAllCopies();

private:
    struct TEntry;
    TEntry* FindEntry(uint32_t handle) const;
    void Release(TEntry* e);

    CPtrPool* m_Copies = nullptr;
    std::unique_ptr<CPtrPool> m_OwnedCopies;
    TEntry* m_Head = nullptr;  // newest first
};

// Small, stable index numbers over the blocks of an underlying pool. Index 0 is the table's own
// block; free indices are reused lowest first. The table is stored at Commit (and destruction)
// as one block of the underlying pool: {client user value, handle of index 1, 2, ...}, named by
// the underlying pool's user value.
class CHandleTablePool : public CHandlePool {
public:
    // Takes ownership of `pool` and reads its index table. A failure to read it is kept as the
    // last error (the pool is then empty); check GetLastError after construction.
    explicit CHandleTablePool(std::unique_ptr<CHandlePool> pool);
    // Commits (unless the table could not be read), then destroys the underlying pool.
    ~CHandleTablePool() override;

    uint32_t Alloc(uint32_t size) override;
    uint32_t Realloc(uint32_t index, uint32_t size) override;
    void Free(uint32_t index) override;
    void* Lock(uint32_t index) override;
    void Unlock(uint32_t index, bool dirty) override;
    void* GetLockedAddress(uint32_t index) override;
    uint32_t HandleFromAddress(const void* address) override;
    uint32_t Size(uint32_t index) override;
    ErrName Read(uint32_t index, void* buffer, uint32_t offset, uint32_t length) override;
    ErrName Write(uint32_t index, const void* data, uint32_t offset, uint32_t length) override;
    ErrName Compact() override;
    ErrName Commit() override;
    void SetUserValue(uint32_t value) override;
    uint32_t GetUserValue() override { return m_UserValue; }

    CHandlePool* GetUnderlying() const { return m_Pool.get(); }
    // Indices in use, index 0 included (for tests and tools).
    uint32_t GetIndexCount() const { return static_cast<uint32_t>(m_Table.size()); }

private:
    // The underlying handle of a client index, or 0 (with "BADPARAMS" as last error).
    uint32_t Translate(uint32_t index);
    static uint32_t HandleByIndex(uint32_t index, void* self);
    static ErrName Relocated(uint32_t oldHandle, uint32_t newHandle, void* self);

    std::unique_ptr<CHandlePool> m_Pool;
    std::vector<uint32_t> m_Table;  // [0] the table's own block
    bool m_Dirty = false;
    bool m_Unreadable = false;
    uint32_t m_UserValue = 0;
};
