/*
 * Keeps variable-sized memory handles in a file of equal blocks. A handle is the number of its
 * descriptor block, from which a tree of index blocks leads to the data blocks. Descriptors, index
 * blocks and the head of the free list are edited in a few in-memory slots, one per role or tree
 * level, while Read and Write move data directly to and from the file. Create or Open must succeed
 * before handles can be used. Header changes and edited slots reach the file at the latest through
 * Commit, which also runs before another file is attached and on destruction.
 */
#include "engine/files/bfhp.h"

#include "engine/core/le.h"
#include "engine/files/mounts.h"

#include <algorithm>
#include <climits>
#include <cstring>

ZR_IMPLEMENT_CLASS(CBFHP, CCachedHandlePool, "CBFHP")

namespace {

// Open modes of the block file: read and write, others may read and write; with create or empty.
constexpr uint16_t kOpenMode = FILE_READ | FILE_WRITE | FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr uint16_t kCreateMode = kOpenMode | FILE_CREATE | FILE_REPLACE;

// Seek takes a signed 32-bit offset; positions up to 4 GB are reached in two steps.
ErrName SeekTo(CFile* f, uint64_t pos) {
    // Position 3000000000, for example, is reached by seeking to 2147483647 and then 852516353
    // further.
    if (pos <= INT32_MAX) return f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
    if (ErrName err = f->Seek(INT32_MAX, FILE_SEEK_BEGIN)) return err;
    return f->Seek(static_cast<int32_t>(pos - INT32_MAX), FILE_SEEK_CURRENT);
}

} // namespace

CBFHP::CBFHP() = default;

CBFHP::~CBFHP() {
    // A destructor cannot return an error, so a caller that must know whether the last writes
    // succeeded calls Commit itself beforehand.
    if (m_File) Commit();
}

// Drops the file and all slot contents without writing anything, which is why Create and Open call
// Commit first. With m_File null, later handle calls fail with ERR_NOTCREATED.
void CBFHP::Detach() {
    DropAllCopies();
    m_File.reset();
    for (TSlot& s : m_Slots) {
        s.block = 0;
        s.dirty = false;
        s.bytes.clear();
        s.bytes.shrink_to_fit();
    }
    m_Header = TBFHPHeader();
    m_HeaderDirty = false;
}

ErrName CBFHP::Create(std::unique_ptr<CFile> file, uint32_t blockSize, uint32_t maxBlocks) {
    // Checked before anything is touched, so a call with bad parameters leaves the current pool
    // open as it was.
    if (!file || !IsValidBFHPBlockSize(blockSize)) return m_LastError = ERR_BADPARAMS;
    if (m_File) Commit();
    Detach();
    if (ErrName err = file->Seek(0, FILE_SEEK_BEGIN)) return m_LastError = err;
    if (ErrName err = file->Truncate()) return m_LastError = err;
    // The file is adopted only after it could be emptied. If seeking or truncating fails, the pool
    // is left with no file at all.
    m_File = std::move(file);
    m_Header = NewBFHPHeader(blockSize, maxBlocks);
    // Nothing has been written yet; the new header reaches the file with the next Commit.
    m_HeaderDirty = true;
    for (TSlot& s : m_Slots) s.bytes.assign(blockSize, 0);
    return m_LastError = nullptr;
}

ErrName CBFHP::Open(std::unique_ptr<CFile> file) {
    if (!file) return m_LastError = ERR_BADPARAMS;
    if (m_File) Commit();
    Detach();
    uint8_t raw[kBFHPHeaderSize];
    if (ErrName err = file->ReadAt(raw, 0, kBFHPHeaderSize)) return m_LastError = err;
    TBFHPHeader h;
    if (ErrName err = DecodeBFHPHeader(raw, sizeof raw, &h)) return m_LastError = err;
    m_File = std::move(file);
    m_Header = h;
    // Each slot gets a buffer of exactly one block. These buffers are not resized while the file
    // stays attached, so pointers into them remain usable across slot loads.
    for (TSlot& s : m_Slots) s.bytes.assign(h.blockSize, 0);
    return m_LastError = nullptr;
}

ErrName CBFHP::CreateFile(const char* name, uint32_t blockSize, uint32_t maxBlocks) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(name, kCreateMode, &err);
    // A missing file without an error code still has to be reported as a failure.
    if (!f) return m_LastError = err ? err : ERR_OPENFAIL;
    return Create(std::move(f), blockSize, maxBlocks);
}

ErrName CBFHP::OpenFile(const char* name) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(name, kOpenMode, &err);
    if (!f) return m_LastError = err ? err : ERR_OPENFAIL;
    return Open(std::move(f));
}

// ---- raw transfers and the seven slots ---------------------------------------------------------

ErrName CBFHP::ReadRaw(uint64_t pos, void* buffer, uint32_t count) {
    uint32_t got = 0;
    ErrName err = m_File->ReadAt(buffer, static_cast<uint32_t>(pos), count, &got);
    // Reaching the end of the file counts as success: if 1000 of 4096 bytes arrive, the other 3096
    // are zeroed.
    if (err && err != ERR_EOF) return err;
    // Blocks that were taken but never written lie past the end of the file.
    if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
    return nullptr;
}

ErrName CBFHP::WriteRaw(uint64_t pos, const void* data, uint32_t count) {
    return m_File->WriteAt(data, static_cast<uint32_t>(pos), count);
}

ErrName CBFHP::FlushSlot(int slot) {
    TSlot& s = m_Slots[slot];
    // Block number 0 marks an empty slot; the header occupies the start of the file.
    if (!s.block || !s.dirty) return nullptr;
    if (ErrName err = WriteRaw(BlockPos(s.block), s.bytes.data(), m_Header.blockSize)) return err;
    // Cleared only after the write succeeded, so a failed flush can be tried again.
    s.dirty = false;
    return nullptr;
}

// Returns the slot's bytes for the block, reading them only on a miss. The pointer shows another
// block once the same slot is loaded again, so callers must finish with it first or mark the slot
// dirty before moving on.
uint8_t* CBFHP::LoadSlot(int slot, uint32_t block, ErrName* err) {
    TSlot& s = m_Slots[slot];
    if (s.block == block) return s.bytes.data();
    if (!ValidBlock(block)) {
        *err = ERR_INVALIDFORMAT;
        return nullptr;
    }
    if ((*err = FlushSlot(slot))) return nullptr;
    // The slot is marked empty before reading, because a failed read may leave mixed bytes that
    // must not pass for either block.
    s.block = 0;
    if ((*err = ReadRaw(BlockPos(block), s.bytes.data(), m_Header.blockSize))) return nullptr;
    s.block = block;
    return s.bytes.data();
}

// Prepares a block whose old content does not matter: zeroed, without reading the file, and dirty
// so that it gets written. If the slot already holds this block, its old bytes are simply
// discarded instead of flushed.
uint8_t* CBFHP::FreshSlot(int slot, uint32_t block, ErrName* err) {
    TSlot& s = m_Slots[slot];
    if (s.block != block && (*err = FlushSlot(slot))) return nullptr;
    std::fill(s.bytes.begin(), s.bytes.end(), 0);
    s.block = block;
    s.dirty = true;
    return s.bytes.data();
}

// Discards without writing. A dirty slot left behind would later be flushed over whatever the
// block is used for next.
void CBFHP::Forget(uint32_t block) {
    for (TSlot& s : m_Slots) {
        if (s.block == block) {
            s.block = 0;
            s.dirty = false;
        }
    }
}

// ---- block allocation ---------------------------------------------------------------------------

uint64_t CBFHP::Available() const {
    uint64_t limit = kBFHPMaxFileBytes / m_Header.blockSize;
    if (m_Header.maxBlocks != kBFHPNoLimit) limit = std::min<uint64_t>(limit, m_Header.maxBlocks);
    // blocksInUse is also the next unused block number. With a limit of 100, 40 in use and 5 free,
    // the result is 60 + 5 = 65. The comparison keeps the unsigned subtraction from wrapping when
    // the limit lies below the blocks in use.
    const uint64_t fresh = limit > m_Header.blocksInUse ? limit - m_Header.blocksInUse : 0;
    return fresh + m_Header.freeCount;
}

// Hands out the most recently freed block, or a new one at the end when none is free. The free
// list is a chain of blocks with r entries each: entry 0 names the next list block, the others
// name free blocks. freeCount includes the list blocks themselves. Returns 0 on failure.
uint32_t CBFHP::TakeBlock(ErrName* err) {
    const uint32_t r = R();
    uint32_t b = 0;
    if (m_Header.freeCount) {
        uint8_t* head = LoadSlot(kFreeSlot, m_Header.freeHead, err);
        if (!head) return 0;
        // Position of the newest entry in the head block. With r = 128, a count of 130 gives entry
        // 1, and a count of 129 gives 0, meaning the head has no entries left and is handed out
        // itself.
        const uint32_t i = (m_Header.freeCount - 1) % r;
        if (i > 0) {
            b = LoadLE32(head + 4 * i);
            // A list that names its own head would hand out the block that still stores the list.
            if (!ValidBlock(b) || b == m_Header.freeHead) {
                *err = ERR_INVALIDFORMAT;
                return 0;
            }
        } else {
            b = m_Header.freeHead;
            const uint32_t next = LoadLE32(head);
            // With a count of 1 the head is the last free block, so there is no next block to
            // check and the list becomes empty.
            if (m_Header.freeCount > 1 && !ValidBlock(next)) {
                *err = ERR_INVALIDFORMAT;
                return 0;
            }
            m_Header.freeHead = m_Header.freeCount > 1 ? next : 0;
        }
        --m_Header.freeCount;
    } else {
        if (Available() == 0) {
            *err = ERR_ALLOCFAIL;
            return 0;
        }
        b = m_Header.blocksInUse++;
    }
    // Whatever a slot held of this block belongs to its former use.
    Forget(b);
    m_HeaderDirty = true;
    return b;
}

ErrName CBFHP::ReleaseBlock(uint32_t b) {
    // Numbers outside the allocated range are ignored and count as success.
    if (b < FirstBlock() || b >= m_Header.blocksInUse) return nullptr;
    Forget(b);
    m_HeaderDirty = true;
    // The last block is cut off the file instead of joining the free list. Just one block goes: if
    // 10 are in use and 8 is already free, releasing 9 leaves 8 on the list.
    if (b == m_Header.blocksInUse - 1) {
        --m_Header.blocksInUse;
        const uint64_t end = BlockPos(m_Header.blocksInUse);
        // The file may already end earlier, since a block that was taken need not have been
        // written.
        if (m_File->GetSize() > end) {
            if (ErrName err = SeekTo(m_File.get(), end)) return err;
            if (ErrName err = m_File->Truncate()) return err;
        }
        return nullptr;
    }
    const uint32_t r = R();
    ErrName err = nullptr;
    if (m_Header.freeCount == 0) {
        // The first freed block becomes the list head. Being zeroed, its entry 0 names no next
        // block.
        if (!FreshSlot(kFreeSlot, b, &err)) return err;
        m_Header.freeHead = b;
    } else {
        // Next position in the head. With r = 128, a count of 1 gives entry 1, while 128 gives
        // 128, which means the head is full and the freed block becomes the new head, linking to
        // the old one.
        const uint32_t j = (m_Header.freeCount - 1) % r + 1;
        if (j < r) {
            uint8_t* head = LoadSlot(kFreeSlot, m_Header.freeHead, &err);
            if (!head) return err;
            StoreLE32(head + 4 * j, b);
            m_Slots[kFreeSlot].dirty = true;
        } else {
            uint8_t* fresh = FreshSlot(kFreeSlot, b, &err);
            if (!fresh) return err;
            StoreLE32(fresh, m_Header.freeHead);
            m_Header.freeHead = b;
        }
    }
    ++m_Header.freeCount;
    return nullptr;
}

// ---- handle trees -------------------------------------------------------------------------------

uint8_t* CBFHP::LoadDescriptor(uint32_t handle, TBFHPDescriptor* d, ErrName* err) {
    if (!m_File) {
        *err = ERR_NOTCREATED;
        return nullptr;
    }
    if (!ValidBlock(handle)) {
        *err = ERR_BADPARAMS;
        return nullptr;
    }
    // Descriptors have a slot of their own, so the returned pointer stays good while index blocks
    // are loaded for the levels below.
    uint8_t* desc = LoadSlot(kDescSlot, handle, err);
    if (!desc) return nullptr;
    if ((*err = DecodeBFHPDescriptor(desc, m_Header.blockSize, d))) return nullptr;
    return desc;
}

// Splits data block number k into one entry position per tree level, the deepest being the
// remainder. With R() = 128 and depth 1, k = 300 gives digits[0] = 2 and digits[1] = 44. digits[0]
// takes the whole remaining quotient, so callers must check it against the R() - 2 entries of a
// descriptor.
void CBFHP::Digits(uint64_t k, uint32_t depth, uint32_t* digits) const {
    const uint32_t r = R();
    for (uint32_t j = depth; j >= 1; --j) {
        digits[j] = static_cast<uint32_t>(k % r);
        k /= r;
    }
    digits[0] = static_cast<uint32_t>(k);
}

ErrName CBFHP::FindDataBlock(uint8_t* desc, uint32_t depth, uint64_t k, uint32_t* out) {
    uint32_t a[kBFHPMaxDepth + 1];
    Digits(k, depth, a);
    if (a[0] >= R() - 2) return ERR_INVALIDFORMAT;
    uint32_t b = LoadLE32(desc + kBFHPDescHeaderSize + 4 * a[0]);
    // Each level uses its own slot, so neighbouring data blocks under the same index block are
    // found without reading the file again.
    for (uint32_t j = 1; j <= depth; ++j) {
        ErrName err = nullptr;
        const uint8_t* idx = LoadSlot(kDescSlot + static_cast<int>(j), b, &err);
        if (!idx) return err;
        b = LoadLE32(idx + 4 * a[j]);
    }
    if (!ValidBlock(b)) return ERR_INVALIDFORMAT;
    *out = b;
    return nullptr;
}

// Appends data block k (the handle holds exactly k blocks). Blocks are taken bottom-up: the data
// block, then each index block that starts with it (deepest first), then the block that deepens
// the tree when the descriptor is full.
ErrName CBFHP::AppendBlock(uint8_t* desc, TBFHPDescriptor* d, uint64_t k) {
    const uint32_t T = R() - 2;
    // Example with R() = 128: a descriptor of depth 0 holds 126 blocks, so k = 126 deepens the
    // tree. The old 126 entries move into the new level-1 block and the new data block becomes its
    // entry 126.
    const bool deepen = k >= BFHPCapacityBlocks(m_Header.blockSize, d->depth);
    const uint32_t depth = d->depth + (deepen ? 1 : 0);
    if (depth > kBFHPMaxDepth) return ERR_ALLOCFAIL;
    uint32_t a[kBFHPMaxDepth + 1];
    Digits(k, depth, a);
    // Level j needs a new index block when k is the first block under it.
    bool fresh[kBFHPMaxDepth + 1] = {};
    // A level is new when its digit and all deeper ones are zero. With depth 2 and 128 entries, k
    // = 128 needs a new block at level 2 only, and k = 16384 at both levels.
    for (uint32_t j = depth; j >= 1; --j) fresh[j] = a[j] == 0 && (j == depth || fresh[j + 1]);

    uint32_t taken[kBFHPMaxDepth + 2] = {};
    int nTaken = 0;
    ErrName err = nullptr;
    // Releases in reverse order, so blocks taken from the end of the file can be cut off again one
    // by one.
    auto undo = [&]() {
        while (nTaken > 0) ReleaseBlock(taken[--nTaken]);
    };
    // Every block is taken before an entry of the tree changes, so running out of space is undone
    // by releasing alone.
    const uint32_t data = TakeBlock(&err);
    if (!data) return err;
    taken[nTaken++] = data;
    uint32_t newIndex[kBFHPMaxDepth + 1] = {};
    for (uint32_t j = depth; j >= 1; --j) {
        if (!fresh[j]) continue;
        if (!(newIndex[j] = TakeBlock(&err))) return undo(), err;
        taken[nTaken++] = newIndex[j];
    }
    if (deepen) {
        const uint32_t g = TakeBlock(&err);
        if (!g) return undo(), err;
        taken[nTaken++] = g;
        // The new level-1 block takes over the descriptor's slots; the descriptor's other slots
        // keep their old numbers, unused.
        uint8_t* gs = FreshSlot(kDescSlot + 1, g, &err);
        if (!gs) return undo(), err;
        std::memcpy(gs, desc + kBFHPDescHeaderSize, static_cast<size_t>(T) * 4);
        StoreLE32(desc + kBFHPDescHeaderSize, g);
        // Changes the caller's decoded copy; Resize encodes it back into the descriptor.
        d->depth = static_cast<uint16_t>(depth);
        m_Slots[kDescSlot].dirty = true;
    }
    uint8_t* cur = desc + kBFHPDescHeaderSize;
    int curSlot = kDescSlot;
    for (uint32_t j = 1; j <= depth; ++j) {
        const int slot = kDescSlot + static_cast<int>(j);
        uint8_t* next;
        if (fresh[j]) {
            // The parent is still in its slot here, so the link to the new child is stored before
            // moving down.
            StoreLE32(cur + 4 * a[j - 1], newIndex[j]);
            m_Slots[curSlot].dirty = true;
            next = FreshSlot(slot, newIndex[j], &err);
        } else {
            next = LoadSlot(slot, LoadLE32(cur + 4 * a[j - 1]), &err);
        }
        if (!next) return err;
        cur = next;
        curSlot = slot;
    }
    StoreLE32(cur + 4 * a[depth], data);
    m_Slots[curSlot].dirty = true;
    return nullptr;
}

// Releases data block k, the last one, and every index block that it was the first entry of.
ErrName CBFHP::RemoveLastBlock(uint8_t* desc, const TBFHPDescriptor& d, uint64_t k) {
    uint32_t a[kBFHPMaxDepth + 1];
    Digits(k, d.depth, a);
    if (a[0] >= R() - 2) return ERR_INVALIDFORMAT;
    // The index block numbers are kept so they can be released from the deepest level upward after
    // the walk.
    uint32_t path[kBFHPMaxDepth + 2] = {};
    uint32_t b = LoadLE32(desc + kBFHPDescHeaderSize + 4 * a[0]);
    for (uint32_t j = 1; j <= d.depth; ++j) {
        path[j] = b;
        ErrName err = nullptr;
        const uint8_t* idx = LoadSlot(kDescSlot + static_cast<int>(j), b, &err);
        if (!idx) return err;
        b = LoadLE32(idx + 4 * a[j]);
    }
    if (!ValidBlock(b)) return ERR_INVALIDFORMAT;
    if (ErrName err = ReleaseBlock(b)) return err;
    bool empty = true;
    // With 128 entries and depth 1, removing k = 128 also releases its index block, while k = 129
    // leaves it. Parent entries are not cleared: the handle's size decides which of them count.
    for (uint32_t j = d.depth; j >= 1; --j) {
        empty = empty && a[j] == 0;
        if (!empty) break;
        if (ErrName err = ReleaseBlock(path[j])) return err;
    }
    return nullptr;
}

ErrName CBFHP::Resize(uint32_t handle, uint32_t size) {
    TBFHPDescriptor d;
    ErrName err = nullptr;
    uint8_t* desc = LoadDescriptor(handle, &d, &err);
    if (!desc) return err;
    const uint32_t bs = m_Header.blockSize;
    const uint64_t have = BFHPBlocksFor(d.size, bs);
    const uint64_t want = BFHPBlocksFor(size, bs);
    if (want > have) {
        // A handle that still holds data never gets shallower, so the present depth is the least
        // to reckon with.
        const uint32_t depth = std::max<uint32_t>(d.depth, BFHPDepthFor(want, bs));
        if (depth > kBFHPMaxDepth) return ERR_ALLOCFAIL;
        // Counts index blocks as well as data blocks, so that growth which cannot fit is refused
        // before the tree is changed. Going from 126 to 127 blocks at R() = 128 takes two: the
        // data block and the new level-1 block.
        const uint64_t need = (want - have) + BFHPIndexBlocks(want, bs, depth) - BFHPIndexBlocks(have, bs, d.depth);
        if (need > Available()) return ERR_ALLOCFAIL;
        for (uint64_t k = have; k < want; ++k) {
            if ((err = AppendBlock(desc, &d, k))) {
                // Give back what this call added; the handle keeps its old size.
                for (uint64_t j = k; j > have; --j) RemoveLastBlock(desc, d, j - 1);
                // If the handle held data before, a tree deepened by this call stays deeper, so
                // the descriptor has to be encoded again even though the size is unchanged.
                if (have == 0) d.depth = 0;
                EncodeBFHPDescriptor(d, desc);
                m_Slots[kDescSlot].dirty = true;
                return err;
            }
            // A slot may have been reloaded under a damaged tree; the descriptor stays in its slot.
            desc = m_Slots[kDescSlot].bytes.data();
        }
    } else {
        // Runs from the end to the front, since an index block is released together with its first
        // entry.
        for (uint64_t k = have; k > want; --k)
            if ((err = RemoveLastBlock(desc, d, k - 1))) return err;
        if (want == 0) d.depth = 0;
    }
    d.size = size;
    EncodeBFHPDescriptor(d, desc);
    m_Slots[kDescSlot].dirty = true;
    return nullptr;
}

// ---- pool operations ----------------------------------------------------------------------------

uint32_t CBFHP::Alloc(uint32_t size) {
    if (size == kPoolDefaultSize) size = m_DefaultSize;
    if (!m_File) {
        m_LastError = ERR_NOTCREATED;
        return 0;
    }
    ErrName err = nullptr;
    const uint32_t h = TakeBlock(&err);
    if (!h) {
        m_LastError = err;
        return 0;
    }
    // The zeroed block is the descriptor of an empty handle, and Resize starts from it.
    if (!FreshSlot(kDescSlot, h, &err)) {
        ReleaseBlock(h);
        m_LastError = err;
        return 0;
    }
    if (size && (err = Resize(h, size))) {
        Forget(h);
        ReleaseBlock(h);
        m_LastError = err;
        return 0;
    }
    m_LastError = nullptr;
    return h;
}

// Changes the size in place. The handle is the number of the descriptor block, which does not
// move, so success returns the same value; 0 means failure.
uint32_t CBFHP::Realloc(uint32_t handle, uint32_t size) {
    if (size == kPoolDefaultSize) size = m_DefaultSize;
    if (IsLocked(handle)) {
        m_LastError = ERR_BADPARAMS;
        return 0;
    }
    if (ErrName err = Resize(handle, size)) {
        m_LastError = err;
        return 0;
    }
    m_LastError = nullptr;
    return handle;
}

void CBFHP::Free(uint32_t handle) {
    if (IsLocked(handle)) {
        m_LastError = ERR_BADPARAMS;
        return;
    }
    // The contents go first: the descriptor is the only way to the tree, so it is released last.
    if ((m_LastError = Resize(handle, 0))) return;
    m_LastError = ReleaseBlock(handle);
}

// Returns 0 both for an empty handle and on failure; m_LastError tells them apart.
uint32_t CBFHP::Size(uint32_t handle) {
    TBFHPDescriptor d;
    ErrName err = nullptr;
    if (!LoadDescriptor(handle, &d, &err)) {
        m_LastError = err;
        return 0;
    }
    m_LastError = nullptr;
    return d.size;
}

uint32_t CBFHP::GetDepth(uint32_t handle) {
    TBFHPDescriptor d;
    ErrName err = nullptr;
    return LoadDescriptor(handle, &d, &err) ? d.depth : 0;
}

// Lists the data blocks in order of offset. On an error, the list keeps those found so far.
ErrName CBFHP::GetDataBlocks(uint32_t handle, std::vector<uint32_t>* out) {
    out->clear();
    TBFHPDescriptor d;
    ErrName err = nullptr;
    uint8_t* desc = LoadDescriptor(handle, &d, &err);
    if (!desc) return err;
    const uint64_t n = BFHPBlocksFor(d.size, m_Header.blockSize);
    for (uint64_t k = 0; k < n; ++k) {
        uint32_t b = 0;
        if ((err = FindDataBlock(desc, d.depth, k, &b))) return err;
        out->push_back(b);
    }
    return nullptr;
}

// Copies the index block at the given level on the path to data block k. All R() entries are
// returned as stored, including those beyond the handle's size.
ErrName CBFHP::GetIndexEntries(uint32_t handle, uint32_t level, uint32_t k, std::vector<uint32_t>* out) {
    out->clear();
    TBFHPDescriptor d;
    ErrName err = nullptr;
    uint8_t* desc = LoadDescriptor(handle, &d, &err);
    if (!desc) return err;
    if (level < 1 || level > d.depth) return ERR_BADPARAMS;
    uint32_t a[kBFHPMaxDepth + 1];
    Digits(k, d.depth, a);
    if (a[0] >= R() - 2) return ERR_BADPARAMS;
    uint32_t b = LoadLE32(desc + kBFHPDescHeaderSize + 4 * a[0]);
    const uint8_t* idx = nullptr;
    for (uint32_t j = 1; j <= level; ++j) {
        if (!(idx = LoadSlot(kDescSlot + static_cast<int>(j), b, &err))) return err;
        b = LoadLE32(idx + 4 * a[j]);
    }
    for (uint32_t i = 0; i < R(); ++i) out->push_back(LoadLE32(idx + 4 * i));
    return nullptr;
}

// Moves bytes in either direction: a non-null buffer means reading, otherwise data is written.
// Neither direction changes the handle's size.
ErrName CBFHP::Transfer(uint32_t handle, void* buffer, const void* data, uint32_t offset, uint32_t count) {
    TBFHPDescriptor d;
    ErrName err = nullptr;
    uint8_t* desc = LoadDescriptor(handle, &d, &err);
    if (!desc) return err;
    if (offset >= d.size) return ERR_BADPARAMS;
    // The sum is taken in 64 bits so it cannot wrap, then cut to the size. With size 1000, offset
    // 900 and count 500, 100 bytes move and the call succeeds.
    const uint64_t end = std::min<uint64_t>(d.size, count == kPoolToEnd ? d.size : static_cast<uint64_t>(offset) + count);
    const uint32_t bs = m_Header.blockSize;
    uint64_t at = offset;
    uint64_t done = 0;
    // Runs of consecutive block numbers move in one transfer.
    while (at < end) {
        uint32_t first = 0;
        if ((err = FindDataBlock(desc, d.depth, at / bs, &first))) return err;
        // Example with 512-byte blocks, range 700 to 1700, in blocks 40, 41 and 50: the first run
        // ends at 1024 and grows to 1536 because 41 follows 40. That moves 836 bytes from position
        // 188 in block 40; the last 164 bytes come from block 50.
        uint64_t runEnd = std::min<uint64_t>(end, (at / bs + 1) * bs);
        uint32_t last = first;
        while (runEnd < end) {
            uint32_t next = 0;
            if ((err = FindDataBlock(desc, d.depth, runEnd / bs, &next))) return err;
            if (next != last + 1) break;
            last = next;
            runEnd = std::min<uint64_t>(end, runEnd + bs);
        }
        const uint64_t pos = BlockPos(first) + at % bs;
        const uint32_t n = static_cast<uint32_t>(runEnd - at);
        err = buffer ? ReadRaw(pos, static_cast<uint8_t*>(buffer) + done, n)
                     : WriteRaw(pos, static_cast<const uint8_t*>(data) + done, n);
        if (err) return err;
        done += n;
        at = runEnd;
    }
    return nullptr;
}

ErrName CBFHP::Read(uint32_t handle, void* buffer, uint32_t offset, uint32_t count) {
    return m_LastError = Transfer(handle, buffer, nullptr, offset, count);
}

ErrName CBFHP::Write(uint32_t handle, const void* data, uint32_t offset, uint32_t count) {
    return m_LastError = Transfer(handle, nullptr, data, offset, count);
}

// Writes the header if changed, then the dirty slots, then flushes the file. It stops at the first
// error; whatever was not written stays dirty, so calling it again continues from there.
ErrName CBFHP::Commit() {
    if (!m_File) return m_LastError = ERR_UNKNOWN;
    if (m_HeaderDirty) {
        uint8_t raw[kBFHPHeaderSize];
        EncodeBFHPHeader(m_Header, raw);
        if (ErrName err = WriteRaw(0, raw, sizeof raw)) return m_LastError = err;
        m_HeaderDirty = false;
    }
    for (int i = 0; i < kSlots; ++i)
        if (ErrName err = FlushSlot(i)) return m_LastError = err;
    return m_LastError = m_File->Flush();
}

void CBFHP::SetUserValue(uint32_t value) {
    // Setting the same value again does not make the header dirty.
    if (m_Header.userValue == value) return;
    m_Header.userValue = value;
    m_HeaderDirty = true;
}
