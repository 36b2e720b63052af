/*
 * Keeps blocks of varying size inside one file and hands out file positions as handles. A block
 * starts with a 4-byte size word, and its handle is the position right after it. Free space is
 * described by m_Extents, sorted by position, whose last entry is open and has no end. Alloc, Free
 * and Realloc update that list in memory, and only Commit writes it and the header to the file.
 * Lock hands out a copy in memory, which the last Unlock writes back. Compact moves blocks in
 * small steps and reports new handles through m_Relocate.
 */
#include "engine/files/file_handle_pool.h"

#include "engine/core/le.h"

#include <algorithm>
#include <climits>
#include <cstring>

ZR_IMPLEMENT_CLASS(CFileHandlePool, CHandlePool, "CFileHandlePool")

namespace {

constexpr uint32_t kCopyChunk = 0x8000;
constexpr size_t kRunBlocks = 64;
constexpr uint64_t kRunBytes = 1024;
// File positions are 32-bit.
constexpr uint64_t kFileLimit = 1ull << 32;

// Seek takes a signed offset, so a position above 2147483647 needs two seeks: 3000000000 is
// reached by going that far from the start and then 852516353 further.
ErrName PoolSeekTo(CFile* f, uint64_t pos) {
    if (pos <= INT32_MAX) return f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
    if (ErrName err = f->Seek(INT32_MAX, FILE_SEEK_BEGIN)) return err;
    return f->Seek(static_cast<int32_t>(pos - INT32_MAX), FILE_SEEK_CURRENT);
}

} // namespace

CFileHandlePool::CFileHandlePool() = default;

// An error of this last Commit reaches nobody; a client that needs to know calls Commit itself
// first.
CFileHandlePool::~CFileHandlePool() {
    if (m_File) Commit();
}

ErrName CFileHandlePool::WriteEmpty(CFile* file, uint32_t unit, uint32_t defaultSize) {
    // A unit of 0 is refused because BlockAt divides by it to check block positions.
    if (!file || unit == 0 || unit > kPoolMaxUnit) return ERR_BADPARAMS;
    TPoolHeader h;
    h.tablePos = kPoolHeaderSize;
    h.tableCount = 1;
    h.defaultSize = defaultSize;
    h.unit = unit;
    uint8_t raw[kPoolHeaderSize + 8];
    EncodePoolHeader(h, raw);
    // The only extent is the open one right behind the header, and the table describing it lies in
    // that same free space. The first block allocated takes its place, and the next Commit writes
    // the table elsewhere.
    EncodePoolExtents({TPoolExtent{kPoolHeaderSize, kPoolOpenLength}}, raw + kPoolHeaderSize);
    if (ErrName err = file->Seek(0, FILE_SEEK_BEGIN)) return err;
    if (ErrName err = file->Truncate()) return err;
    return file->WriteAt(raw, 0, sizeof raw);
}

ErrName CFileHandlePool::Open(std::unique_ptr<CFile> file, RelocateFn relocate, HandleByIndexFn byIndex,
                              bool readOnly) {
    if (!file) return m_LastError = ERR_BADPARAMS;
    // The old file is finished and let go before the new one is read, so after a failed Open the
    // pool has no file, and Alloc, Read and Write fail with ERR_NOTCREATED. Copies still locked
    // are dropped unwritten.
    if (m_File) Commit();
    m_File.reset();
    m_Locks.clear();
    m_Extents.clear();
    const uint64_t fileSize = file->GetSize();
    uint8_t raw[kPoolHeaderSize];
    if (ErrName err = file->ReadAt(raw, 0, sizeof raw)) return m_LastError = err;
    TPoolHeader h;
    if (ErrName err = DecodePoolHeader(raw, sizeof raw, fileSize, &h)) return m_LastError = err;
    std::vector<uint8_t> table(static_cast<size_t>(h.tableCount) * 8);
    if (ErrName err = file->ReadAt(table.data(), h.tablePos, static_cast<uint32_t>(table.size())))
        return m_LastError = err;
    std::vector<TPoolExtent> ext;
    if (ErrName err = DecodePoolExtents(table.data(), h.tableCount, fileSize, &ext)) return m_LastError = err;
    // The compaction state only steers compaction; a stale one is found again from scratch.
    if (h.frontier < kPoolHeaderSize || h.frontier > ext.front().pos || (h.cursor != kPoolCursorUnknown && h.cursor > h.blockCount)) {
        // Nothing below the frontier may be free, so a frontier past the first free extent is
        // stale, as is a cursor beyond the block count.
        h.cursor = kPoolCursorUnknown;
        h.frontier = kPoolHeaderSize;
    }
    m_File = std::move(file);
    m_Header = h;
    m_Extents = std::move(ext);
    m_Relocate = relocate;
    m_HandleByIndex = byIndex;
    m_ReadOnly = readOnly;
    // Makes the first Commit of a writable pool write header and table even if nothing was
    // changed.
    m_Dirty = true;
    return m_LastError = nullptr;
}

// ---- file access ----------------------------------------------------------------------------------

ErrName CFileHandlePool::ReadRaw(uint64_t pos, void* buffer, uint32_t count) {
    if (pos + count > kFileLimit) return ERR_READFAIL;
    uint32_t got = 0;
    ErrName err = m_File->ReadAt(buffer, static_cast<uint32_t>(pos), count, &got);
    if (err && err != ERR_EOF) return err;
    // Bytes behind the end of the file read as zeros. Passing an out count above is what lets a
    // short transfer through.
    if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
    return nullptr;
}

ErrName CFileHandlePool::WriteRaw(uint64_t pos, const void* data, uint32_t count) {
    if (pos + count > kFileLimit) return ERR_WRITEFAIL;
    return m_File->WriteAt(data, static_cast<uint32_t>(pos), count);
}

ErrName CFileHandlePool::CopyBytes(uint64_t dest, uint64_t src, uint64_t count) {
    // Moving towards the start or into space that does not overlap: forward chunks are safe.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(count, kCopyChunk)));
    // Each chunk is read in full before it is written, so with dest below src a write covers only
    // bytes that were already read.
    for (uint64_t done = 0; done < count;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count - done, kCopyChunk));
        if (ErrName err = ReadRaw(src + done, buf.data(), n)) return err;
        if (ErrName err = WriteRaw(dest + done, buf.data(), n)) return err;
        done += n;
    }
    return nullptr;
}

CFileHandlePool::TLock* CFileHandlePool::FindLock(uint32_t handle) {
    for (TLock& l : m_Locks)
        if (l.handle == handle) return &l;
    return nullptr;
}

ErrName CFileHandlePool::BlockAt(uint64_t pos, TBlock* out) {
    const TPoolExtent& open = m_Extents.back();
    if (pos < kPoolHeaderSize || pos >= open.pos || (pos - kPoolHeaderSize) % m_Header.unit) return ERR_BADPARAMS;
    // The last free extent that starts at or before pos must end before it.
    auto next = std::upper_bound(m_Extents.begin(), m_Extents.end(), pos,
                                 [](uint64_t p, const TPoolExtent& e) { return p < e.pos; });
    if (next != m_Extents.begin()) {
        const TPoolExtent& prev = *(next - 1);
        if (prev.IsOpen() || static_cast<uint64_t>(prev.pos) + prev.len > pos) return ERR_BADPARAMS;
    }
    uint8_t word[4];
    // The file stores only the size word; the space a block takes is worked out from it again and
    // must end at or before the next free extent.
    if (ErrName err = ReadRaw(pos, word, 4)) return err;
    const uint64_t bytes = Rounded(LoadLE32(word));
    // next exists: the open extent lies after pos.
    if (pos + bytes > next->pos) return ERR_INVALIDFORMAT;
    out->pos = static_cast<uint32_t>(pos);
    out->bytes = static_cast<uint32_t>(bytes);
    return nullptr;
}

ErrName CFileHandlePool::CheckHandle(uint32_t handle, uint32_t* size) {
    if (!m_File) return ERR_NOTCREATED;
    // Keeps handle - 4 from landing in the header or wrapping below 0.
    if (handle < kPoolHeaderSize + 4) return ERR_BADPARAMS;
    TBlock b;
    if (ErrName err = BlockAt(handle - 4u, &b)) return err;
    uint8_t word[4];
    // Read again because BlockAt answers the rounded space, not the size the client asked for.
    if (ErrName err = ReadRaw(handle - 4u, word, 4)) return err;
    *size = LoadLE32(word);
    return nullptr;
}

// The open extent at the end takes any length, so an index is found for every request; whether the
// result passes 4 GB is for the caller to check.
size_t CFileHandlePool::FirstFit(uint64_t bytes) const {
    for (size_t i = 0; i < m_Extents.size(); ++i)
        if (m_Extents[i].IsOpen() || m_Extents[i].len >= bytes) return i;
    return m_Extents.size() - 1;
}

// Takes bytes off the low end of an extent; the open one has no length to shorten. An extent used
// up is erased, which keeps empty ones out of the list but makes indices and references into it
// stale.
void CFileHandlePool::TakeFront(size_t index, uint32_t bytes) {
    TPoolExtent& e = m_Extents[index];
    e.pos += bytes;
    if (e.IsOpen()) return;
    e.len -= bytes;
    if (e.len == 0) m_Extents.erase(m_Extents.begin() + static_cast<ptrdiff_t>(index));
}

ErrName CFileHandlePool::AddFree(uint32_t pos, uint32_t len) {
    m_Dirty = true;
    // Free space below the frontier breaks the packed stretch. What lies below pos is still
    // packed, so the frontier only drops to pos, and CompactIndexed searches for the cursor again.
    if (pos < m_Header.frontier) {
        m_Header.frontier = pos;
        m_Header.cursor = kPoolCursorUnknown;
    }
    auto it = std::upper_bound(m_Extents.begin(), m_Extents.end(), pos,
                               [](uint32_t p, const TPoolExtent& e) { return p < e.pos; });
    const size_t next = static_cast<size_t>(it - m_Extents.begin());
    // Neighbours are joined so that free extents do not touch; CompactPlain counts on a block
    // lying between them. With {100,20} and {140,30} in the list, returning {120,20} leaves the
    // single extent {100,70}.
    const bool mergeNext = next < m_Extents.size() && static_cast<uint64_t>(pos) + len == m_Extents[next].pos;
    const bool mergePrev = next > 0 && !m_Extents[next - 1].IsOpen() &&
                           static_cast<uint64_t>(m_Extents[next - 1].pos) + m_Extents[next - 1].len == pos;
    if (mergeNext && mergePrev) {
        TPoolExtent& prev = m_Extents[next - 1];
        const TPoolExtent& after = m_Extents[next];
        // Space joined to the open extent becomes open too, because the list must keep ending with
        // the open extent.
        prev.len = after.IsOpen() ? kPoolOpenLength : prev.len + len + after.len;
        m_Extents.erase(m_Extents.begin() + static_cast<ptrdiff_t>(next));
    } else if (mergeNext) {
        TPoolExtent& after = m_Extents[next];
        after.pos = pos;
        if (!after.IsOpen()) after.len += len;
    } else if (mergePrev) {
        m_Extents[next - 1].len += len;
    } else {
        m_Extents.insert(m_Extents.begin() + static_cast<ptrdiff_t>(next), TPoolExtent{pos, len});
    }
    return nullptr;
}

// ---- allocation -----------------------------------------------------------------------------------

uint32_t CFileHandlePool::Alloc(uint32_t size) {
    if (size == kPoolDefaultSize) size = m_Header.defaultSize;
    if (!m_File) {
        m_LastError = ERR_NOTCREATED;
        return 0;
    }
    if (m_ReadOnly) {
        m_LastError = ERR_WRITEPROTECTED;
        return 0;
    }
    const uint64_t bytes = Rounded(size);
    const size_t i = FirstFit(bytes);
    const uint32_t pos = m_Extents[i].pos;
    if (pos + bytes > kFileLimit) {
        m_LastError = ERR_ALLOCFAIL;
        return 0;
    }
    ErrName err = nullptr;
    if (m_Extents[i].IsOpen()) {
        const uint8_t zero = 0;
        // Writing the block's last byte makes the file long enough for the whole block. An inner
        // gap has a block behind it and needs no such step.
        err = WriteRaw(pos + bytes - 1, &zero, 1);
    }
    uint8_t word[4];
    StoreLE32(word, size);
    if (!err) err = WriteRaw(pos, word, 4);
    if (err) {
        m_LastError = err;
        return 0;
    }
    // The list changes only after the writes succeeded, so a failed Alloc takes no space from it.
    TakeFront(i, static_cast<uint32_t>(bytes));
    ++m_Header.blockCount;
    // The new block may lie anywhere and may stand at any index of the client, so compaction
    // begins again at index 0.
    m_Header.cursor = 0;
    m_Header.frontier = kPoolHeaderSize;
    m_Dirty = true;
    m_LastError = nullptr;
    return pos + 4;
}

void CFileHandlePool::Free(uint32_t handle) {
    uint32_t size = 0;
    if (ErrName err = CheckHandle(handle, &size)) {
        m_LastError = err;
        return;
    }
    // A locked block cannot be freed: Unlock would later write its copy over whatever had taken
    // the space.
    if (m_ReadOnly || FindLock(handle)) {
        m_LastError = m_ReadOnly ? ERR_WRITEPROTECTED : ERR_BADPARAMS;
        return;
    }
    if (m_Header.blockCount) --m_Header.blockCount;
    m_LastError = AddFree(handle - 4, static_cast<uint32_t>(Rounded(size)));
}

uint32_t CFileHandlePool::Realloc(uint32_t handle, uint32_t size) {
    if (size == kPoolDefaultSize) size = m_Header.defaultSize;
    uint32_t old = 0;
    if ((m_LastError = CheckHandle(handle, &old))) return 0;
    if (m_ReadOnly || FindLock(handle)) {
        m_LastError = m_ReadOnly ? ERR_WRITEPROTECTED : ERR_BADPARAMS;
        return 0;
    }
    if (old == size) return handle;
    const uint32_t pos = handle - 4;
    const uint64_t oldBytes = Rounded(old);
    const uint64_t newBytes = Rounded(size);
    uint8_t word[4];
    StoreLE32(word, size);
    // Both sizes fill the same units, so only the size word changes.
    if (newBytes == oldBytes) {
        if ((m_LastError = WriteRaw(pos, word, 4))) return 0;
        m_Dirty = true;
        return handle;
    }
    if (newBytes < oldBytes) {
        if ((m_LastError = WriteRaw(pos, word, 4))) return 0;
        // The tail goes back to the list: shrinking a block at 200 from 96 to 32 bytes of space
        // frees {232,64}.
        m_LastError = AddFree(static_cast<uint32_t>(pos + newBytes), static_cast<uint32_t>(oldBytes - newBytes));
        return m_LastError ? 0 : handle;
    }
    // Growing in place into a free extent that starts right behind the block.
    const uint64_t end = pos + oldBytes;
    const uint64_t extra = newBytes - oldBytes;
    for (size_t i = 0; i < m_Extents.size(); ++i) {
        TPoolExtent& e = m_Extents[i];
        // The list is sorted, so the first extent at or past the block's end is the only one that
        // can touch it, and the search stops there.
        if (e.pos < end) continue;
        if (e.pos == end && (e.IsOpen() || e.len >= extra) && pos + newBytes <= kFileLimit) {
            ErrName err = nullptr;
            if (e.IsOpen()) {
                const uint8_t zero = 0;
                err = WriteRaw(pos + newBytes - 1, &zero, 1);
            }
            // The size word goes last, so that the old size still stands when the file cannot be
            // extended.
            if (!err) err = WriteRaw(pos, word, 4);
            if ((m_LastError = err)) return 0;
            TakeFront(i, static_cast<uint32_t>(extra));
            m_Dirty = true;
            return handle;
        }
        break;
    }
    // Elsewhere: a new block, the client told, the contents copied, the old block freed.
    const uint32_t moved = Alloc(size);
    if (!moved) return 0;
    ErrName err = nullptr;
    // The callback runs before the copy, so it must not expect the contents at the new handle yet.
    if (m_Relocate) err = m_Relocate(handle, moved, m_CallbackData);
    // Alloc has already written the new size word, so only the oldBytes - 4 bytes behind the old
    // one are copied. Only growing blocks get here, so they fit.
    if (!err) err = CopyBytes(moved, handle, oldBytes - 4);
    if (err) {
        Free(moved);
        m_LastError = err;
        return 0;
    }
    Free(handle);
    m_LastError = nullptr;
    return moved;
}

// ---- locks ---------------------------------------------------------------------------------------

void* CFileHandlePool::Lock(uint32_t handle) {
    // A further lock shares the first one's copy, and each lock needs its own Unlock.
    if (TLock* l = FindLock(handle)) {
        ++l->count;
        m_LastError = nullptr;
        return l->copy.get();
    }
    uint32_t size = 0;
    if ((m_LastError = CheckHandle(handle, &size))) return nullptr;
    TLock l;
    l.handle = handle;
    l.size = size;
    l.count = 1;
    // One byte at least, so that an empty block still has an address of its own.
    l.copy.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
    if (!l.copy) {
        m_LastError = ERR_ALLOCFAIL;
        return nullptr;
    }
    if (size && (m_LastError = ReadRaw(handle, l.copy.get(), size))) return nullptr;
    // The list may move its entries as it grows, but each copy stays where it is, so addresses
    // handed out earlier hold until the last Unlock.
    m_Locks.push_back(std::move(l));
    return m_Locks.back().copy.get();
}

void CFileHandlePool::Unlock(uint32_t handle, bool dirty) {
    TLock* l = FindLock(handle);
    if (!l) {
        m_LastError = ERR_NOTFOUND;
        return;
    }
    m_LastError = nullptr;
    if (--l->count) return;
    // The copy goes back whatever the flag says: the client may have written through the address.
    (void)dirty;
    // The lock is removed whether or not this write succeeds; m_LastError tells which.
    if (!m_ReadOnly && l->size) m_LastError = WriteRaw(handle, l->copy.get(), l->size);
    *l = std::move(m_Locks.back());
    m_Locks.pop_back();
}

void* CFileHandlePool::GetLockedAddress(uint32_t handle) {
    TLock* l = FindLock(handle);
    return l ? l->copy.get() : nullptr;
}

uint32_t CFileHandlePool::HandleFromAddress(const void* address) {
    for (const TLock& l : m_Locks)
        if (l.copy.get() == address) return l.handle;
    return 0;
}

uint32_t CFileHandlePool::Size(uint32_t handle) {
    if (TLock* l = FindLock(handle)) {
        m_LastError = nullptr;
        return l->size;
    }
    uint32_t size = 0;
    if ((m_LastError = CheckHandle(handle, &size))) return 0;
    return size;
}

// Serves Read and Write: one of buffer and data is given and picks the direction. A locked block
// is read and written in its copy, because the last Unlock would overwrite anything put into the
// file meanwhile.
ErrName CFileHandlePool::Transfer(uint32_t handle, void* buffer, const void* data, uint32_t offset, uint32_t length) {
    if (!m_File) return ERR_NOTCREATED;
    if (data && m_ReadOnly) return ERR_WRITEPROTECTED;
    if (data && length == 0) return nullptr;
    TLock* l = FindLock(handle);
    uint32_t size = 0;
    if (l) size = l->size;
    else if (ErrName err = CheckHandle(handle, &size)) return err;
    if (offset > size) return ERR_OUTOFRANGE;
    ErrName result = nullptr;
    uint32_t n = length == kPoolToEnd ? size - offset : length;
    // A request that is too long moves what there is and still answers ERR_OUTOFRANGE: with size
    // 10, offset 8 and length 5, two bytes are moved.
    if (n > size - offset) {
        n = size - offset;
        result = ERR_OUTOFRANGE;
    }
    if (l) {
        if (buffer) std::memcpy(buffer, l->copy.get() + offset, n);
        else std::memcpy(l->copy.get() + offset, data, n);
        return result;
    }
    if (n == 0) return result;
    ErrName err = buffer ? ReadRaw(static_cast<uint64_t>(handle) + offset, buffer, n)
                         : WriteRaw(static_cast<uint64_t>(handle) + offset, data, n);
    return err ? err : result;
}

ErrName CFileHandlePool::Read(uint32_t handle, void* buffer, uint32_t offset, uint32_t length) {
    return m_LastError = Transfer(handle, buffer, nullptr, offset, length);
}

ErrName CFileHandlePool::Write(uint32_t handle, const void* data, uint32_t offset, uint32_t length) {
    return m_LastError = Transfer(handle, nullptr, data, offset, length);
}

// ---- commit ----------------------------------------------------------------------------------------

ErrName CFileHandlePool::Commit() {
    if (!m_File || !m_Dirty || m_ReadOnly) return m_LastError = nullptr;
    const uint64_t tableBytes = static_cast<uint64_t>(m_Extents.size()) * 8;
    // The table borrows free space without being entered as used, so it costs no block and a later
    // Alloc may take its place. This is why a changed pool has to be committed before its file is
    // closed.
    const size_t at = FirstFit(tableBytes);
    const TPoolExtent& where = m_Extents[at];
    if (where.pos + tableBytes > kFileLimit) return m_LastError = ERR_WRITEFAIL;
    m_Header.tablePos = where.pos;
    m_Header.tableCount = static_cast<uint32_t>(m_Extents.size());
    uint8_t raw[kPoolHeaderSize];
    EncodePoolHeader(m_Header, raw);
    std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
    EncodePoolExtents(m_Extents, table.data());
    if (ErrName err = WriteRaw(0, raw, sizeof raw)) return m_LastError = err;
    if (ErrName err = WriteRaw(where.pos, table.data(), static_cast<uint32_t>(tableBytes))) return m_LastError = err;
    // The file is cut behind the last thing in use: behind the table if that went into the open
    // extent, else where the open extent begins.
    const uint64_t end = where.IsOpen() ? where.pos + tableBytes : m_Extents.back().pos;
    if (ErrName err = PoolSeekTo(m_File.get(), end)) return m_LastError = err;
    if (ErrName err = m_File->Truncate()) return m_LastError = err;
    m_Dirty = false;
    return m_LastError = m_File->Flush();
}

void CFileHandlePool::SetUserValue(uint32_t value) {
    if (m_ReadOnly || value == m_Header.userValue) return;
    m_Header.userValue = value;
    m_Dirty = true;
}

// ---- compaction ------------------------------------------------------------------------------------

ErrName CFileHandlePool::CollectRun(uint64_t start, uint64_t stop, std::vector<TBlock>* run) {
    run->clear();
    uint64_t at = start;
    uint64_t total = 0;
    while (at < stop && run->size() < kRunBlocks) {
        TBlock b;
        if (ErrName err = BlockAt(at, &b)) return err;
        if (at + b.bytes > stop) break;
        // The first block is taken whatever its size. Blocks of 600, 300 and 200 bytes give a run
        // of the first two, since 1100 would pass 1024.
        if (!run->empty() && total + b.bytes > kRunBytes) break;
        run->push_back(b);
        total += b.bytes;
        at += b.bytes;
    }
    return nullptr;
}

// Moves adjoining blocks into extent dest with one copy. The client is told first; if it refuses a
// handle or the copy fails, it is told the way back for the blocks it had accepted, and the
// extents stay as they were.
ErrName CFileHandlePool::MoveRun(const std::vector<TBlock>& run, size_t dest) {
    const uint32_t start = run.front().pos;
    const uint32_t bytes = run.back().pos + run.back().bytes - start;
    const uint32_t to = m_Extents[dest].pos;
    if (static_cast<uint64_t>(to) + bytes > kFileLimit) return ERR_WRITEFAIL;
    // A block keeps its distance from the run's start: with start 200 and to 100, the block at 232
    // gets the handle 136.
    auto moved = [&](const TBlock& b) { return b.pos - start + to + 4; };
    size_t told = 0;
    auto undo = [&]() {
        while (told > 0) {
            --told;
            m_Relocate(moved(run[told]), run[told].pos + 4, m_CallbackData);
        }
    };
    if (m_Relocate) {
        for (; told < run.size(); ++told) {
            if (ErrName err = m_Relocate(run[told].pos + 4, moved(run[told]), m_CallbackData)) {
                undo();
                return err;
            }
        }
    }
    if (ErrName err = CopyBytes(to, start, bytes)) {
        if (m_Relocate) undo();
        return err;
    }
    TPoolExtent& d = m_Extents[dest];
    // The gap may be shorter than the run here, because a copy downwards may overlap its source.
    // Gap {100,50} and a run of 200 bytes at 150 become the run at 100 and gap {300,50}.
    if (!d.IsOpen() && static_cast<uint64_t>(d.pos) + d.len == start) {
        // The run slid down over the gap; the gap now lies behind it.
        d.pos += bytes;
        if (dest + 1 < m_Extents.size() && static_cast<uint64_t>(d.pos) + d.len == m_Extents[dest + 1].pos) {
            TPoolExtent& after = m_Extents[dest + 1];
            after.pos = d.pos;
            if (!after.IsOpen()) after.len += d.len;
            m_Extents.erase(m_Extents.begin() + static_cast<ptrdiff_t>(dest));
        }
    } else {
        // Anywhere else the run needs room of its own, so callers must choose an extent at least
        // as long as the run.
        TakeFront(dest, bytes);
        AddFree(start, bytes);
    }
    m_Dirty = true;
    return nullptr;
}

// Slides blocks lying between the first two free extents down over the first, whatever their
// index. Compact goes on only with two or more extents, so the first has a real length and the
// second exists.
ErrName CFileHandlePool::CompactPlain() {
    const TPoolExtent first = m_Extents[0];
    const uint64_t start = static_cast<uint64_t>(first.pos) + first.len;
    const uint64_t stop = m_Extents[1].pos;
    std::vector<TBlock> run;
    if (ErrName err = CollectRun(start, stop, &run)) return err;
    if (run.empty()) return ERR_INVALIDFORMAT;
    return MoveRun(run, 0);
}

// Packs blocks in the client's index order. Everything below the frontier is done, and the cursor
// is the index whose block belongs there next. A step either brings that block and its direct
// followers to the frontier or only clears room for it, leaving the cursor for the next call.
ErrName CFileHandlePool::CompactIndexed() {
    const uint32_t frontier = m_Header.frontier;
    if (m_Header.cursor == kPoolCursorUnknown) {
        // Blocks below the frontier are packed in index order: find the first index past them.
        uint32_t lo = 0, hi = m_Header.blockCount;
        // With blocks at 128, 160, 400 and 256 by index and the frontier at 192, index 2 is tried
        // first (400, not below), then index 1 (160, below), and the cursor becomes 2.
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const uint32_t h = HandleOfIndex(mid);
            if (h == 0 || h - 4u >= frontier) hi = mid;
            else lo = mid + 1;
        }
        m_Header.cursor = lo;
    }
    const uint32_t h = HandleOfIndex(m_Header.cursor);
    // The indices are used up; what gaps remain are closed without regard to order.
    if (h == 0) return CompactPlain();
    uint32_t size = 0;
    if (ErrName err = CheckHandle(h, &size)) return err;
    const uint32_t p = h - 4;
    const uint32_t need = static_cast<uint32_t>(Rounded(size));
    std::vector<TBlock> run;
    if (p != frontier) {
        const TPoolExtent& f = m_Extents[0];
        const uint64_t fEnd = static_cast<uint64_t>(f.pos) + f.len;
        // Room is needed in two cases: another block sits at the frontier, or the gap there is too
        // short and does not reach up to the cursor's block. A gap that ends right at the block
        // will do at any length, since the block can slide.
        if (f.pos > frontier || (f.len < need && fEnd < p)) {
            // Make room at the frontier: move the blocks in front of the cursor's block away.
            const uint64_t start = f.pos > frontier ? frontier : fEnd;
            // The run must stop before the cursor's own block and before the next free extent, as
            // only blocks without a gap between them can move together.
            uint64_t stop = p;
            for (const TPoolExtent& e : m_Extents)
                if (e.pos > start) {
                    stop = std::min<uint64_t>(stop, e.pos);
                    break;
                }
            if (ErrName err = CollectRun(start, stop, &run)) return err;
            if (run.empty()) return ERR_INVALIDFORMAT;
            // They go behind the cursor's block: a free extent in front of it would only trade
            // places with them, step after step.
            const uint32_t bytes = run.back().pos + run.back().bytes - run.front().pos;
            // The open extent lies behind the cursor's block and takes any length, so the search
            // ends there at the latest.
            size_t dest = 0;
            while (m_Extents[dest].pos <= p || (!m_Extents[dest].IsOpen() && m_Extents[dest].len < bytes)) ++dest;
            if (ErrName err = MoveRun(run, dest)) return err;
        }
        // Looked up again, since MoveRun changes the list and another gap may now be the first.
        const TPoolExtent& g = m_Extents[0];
        const bool slide = static_cast<uint64_t>(g.pos) + g.len == p;
        if (g.pos != frontier || (!slide && g.len < need)) return nullptr;  // the next step goes on
    }
    // The cursor's block and the blocks of the following indices lying right behind it.
    const TPoolExtent& g = m_Extents[0];
    const bool atFrontier = p == frontier;
    const bool slide = !atFrontier && static_cast<uint64_t>(g.pos) + g.len == p;
    run.clear();
    uint64_t total = 0;
    uint64_t at = p;
    for (uint32_t idx = m_Header.cursor; run.size() < kRunBlocks; ++idx) {
        const uint32_t hi = HandleOfIndex(idx);
        if (hi == 0 || hi - 4u != at) break;
        TBlock b;
        if (ErrName err = BlockAt(at, &b)) return err;
        if (!run.empty()) {
            if (total + b.bytes > kRunBytes) break;
            // A run that goes into a gap elsewhere must fit there; its first block was already
            // measured against the gap above.
            if (!atFrontier && !slide && total + b.bytes > g.len) break;
        }
        run.push_back(b);
        total += b.bytes;
        at += b.bytes;
    }
    if (run.empty()) return ERR_INVALIDFORMAT;
    // Blocks already at the frontier are counted as packed without being moved.
    if (!atFrontier)
        if (ErrName err = MoveRun(run, 0)) return err;
    m_Header.cursor += static_cast<uint32_t>(run.size());
    // The runs moved here start at or above the frontier, so AddFree has not lowered it and the
    // value read at the beginning still holds.
    m_Header.frontier = frontier + static_cast<uint32_t>(total);
    m_Dirty = true;
    return nullptr;
}

// Does one step; a client repeats the call until it answers ERR_COMPACTED, which also comes for a
// pool that is read-only or has no file.
ErrName CFileHandlePool::Compact() {
    if (!m_File || m_ReadOnly || m_Header.blockCount == 0 || m_Extents.size() == 1) return m_LastError = ERR_COMPACTED;
    // A copy would be written back over whatever moved into its old place.
    if (AnyLocked()) return m_LastError = ERR_LOCKFAIL;
    // Set before the step, because one that ends in an error may already have moved a run.
    m_Dirty = true;
    return m_LastError = m_HandleByIndex ? CompactIndexed() : CompactPlain();
}
