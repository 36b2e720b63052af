// compressed_file.cpp -- LZSS and LZIS containers and the opener that makes them transparent.
#include "engine/files/compressed_file.h"

#include "engine/core/le.h"
#include "engine/files/lzis_codec.h"
#include "engine/files/lzss_codec.h"
#include "engine/files/mounts.h"

#include <algorithm>
#include <cstring>
#include <new>

ZR_IMPLEMENT_CLASS(CCompressedFile, CFile, "CCompressedFile")
ZR_IMPLEMENT_CLASS(CLzssFile, CCompressedFile, "CLzssFile")
ZR_IMPLEMENT_CLASS(CLzisFile, CCompressedFile, "CLzisFile")

namespace {

constexpr uint32_t kMoveChunk = 32 * 1024;
// A table longer than this is refused: 16 M blocks already describe more than 4 GB at 256 bytes.
constexpr uint64_t kMaxBlocks = uint64_t{1} << 24;

uint64_t BlocksFor(uint64_t size, uint32_t blockSize) {
    // Size 0 still gets one block, so the offset table is not empty. With 256-byte blocks, 1000
    // bytes need (1000 + 255) / 256 = 4.
    return size == 0 ? 1 : (size + blockSize - 1) / blockSize;
}

} // namespace

namespace {
// The LZIS code needs no level to decode.
ErrName LzisDecompressAtLevel(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t) {
    return LzisDecompress(src, srcLen, dst, dstLen);
}
}  // namespace

// CreateContainer answers the third field when the level check in the second refuses the level.
const TLzCodec kLzssCodec = {{'L', 'Z', 'S', 'S'}, LzssLevelValid, ERR_NOSUCHBITLENGTHS, LzssCompress,
                             LzssDecompress};
const TLzCodec kLzisCodec = {{'L', 'Z', 'I', 'S'}, LzisLevelValid, ERR_BADPARAMS, LzisCompress,
                             LzisDecompressAtLevel};

CCompressedFile::~CCompressedFile() {
    // A destructor has nobody to report to; callers that care flush first.
    if (m_pUnderlying) Flush();
}

ErrName CCompressedFile::ReserveBlock(uint32_t length) {
    // The buffer grows but is not shrunk here, so it can be longer than the current block; the
    // valid length comes from BlockLength. Added bytes are zero.
    if (m_Block.size() >= length) return nullptr;
    try {
        m_Block.resize(length, 0);
    } catch (const std::bad_alloc&) {
        return ERR_NOTENOUGHMEM;
    }
    return nullptr;
}

ErrName CCompressedFile::ReserveScratch(uint32_t length) {
    // StoreBlock puts compressed output here and FetchBlock compressed input. FetchBlock stores
    // the old block before it loads the new one, so the two uses do not overlap.
    if (m_Scratch.size() >= length) return nullptr;
    try {
        m_Scratch.resize(length);
    } catch (const std::bad_alloc&) {
        return ERR_NOTENOUGHMEM;
    }
    return nullptr;
}

ErrName CCompressedFile::OpenContainer(CFile* container, bool owns) {
    SetUnderlying(container, owns);
    // Stays 0 until every check has passed. After a failed open Read and Write answer "NOTREADY"
    // and Flush does nothing, so the destructor cannot write a header into a file that was
    // refused.
    m_Ready = 0;
    if (!container) return ERR_BADPARAMS;
    m_OpenMode = container->GetOpenMode();
    uint8_t h[kContainerHeaderSize];
    if (ErrName err = container->ReadAt(h, 0, kContainerHeaderSize)) return err == ERR_EOF ? ERR_INVALIDFORMAT : err;
    if (std::memcmp(h, m_Codec.tag, 4) != 0) return ERR_INVALIDFORMAT;
    m_Size = LoadLE32(h + 4);
    m_BlockSize = LoadLE32(h + 8);
    m_Level = h[12];
    if (m_BlockSize == 0 || m_BlockSize > kMaxContainerBlockSize) return ERR_INVALIDFORMAT;
    const uint64_t blocks = BlocksFor(m_Size, m_BlockSize);
    const uint64_t end = container->GetSize();
    const uint64_t dataStart = kContainerHeaderSize + 4 * blocks;
    // A size field that claims more blocks than the file has room to list is refused before memory
    // is taken for the table.
    if (dataStart > end) return ERR_INVALIDFORMAT;
    std::vector<uint8_t> raw(static_cast<size_t>(4 * blocks));
    if (ErrName err = container->ReadAt(raw.data(), kContainerHeaderSize, static_cast<uint32_t>(raw.size())))
        return err == ERR_EOF ? ERR_INVALIDFORMAT : err;
    // One extra entry holds the container's end, so the stored length of block i is table[i + 1] -
    // table[i] for the last block too.
    m_Table.resize(static_cast<size_t>(blocks) + 1);
    for (size_t i = 0; i < blocks; ++i) m_Table[i] = LoadLE32(&raw[4 * i]);
    m_Table[blocks] = static_cast<uint32_t>(end);
    if (m_Table[0] < dataStart) return ERR_INVALIDFORMAT;
    // Falling offsets would make the differences wrap, and no block may be stored longer than the
    // block size. Equal neighbours are valid: such a block has no stored bytes and reads as zeros.
    for (size_t i = 0; i < blocks; ++i)
        if (m_Table[i + 1] < m_Table[i] || m_Table[i + 1] - m_Table[i] > m_BlockSize) return ERR_INVALIDFORMAT;
    m_Pos = 0;
    m_CurBlock = -1;
    m_Ready = 1;
    return nullptr;
}

ErrName CCompressedFile::CreateContainer(CFile* container, bool owns, uint32_t blockSize, uint8_t level) {
    if (!m_Codec.levelValid(level)) {
        // An owned container is taken over even on failure: here it is deleted directly, because
        // SetUnderlying has not run yet.
        if (owns) delete container;
        return m_Codec.badLevel;
    }
    SetUnderlying(container, owns);
    m_Ready = 0;
    if (!container || blockSize == 0 || blockSize > kMaxContainerBlockSize) return ERR_BADPARAMS;
    m_OpenMode = container->GetOpenMode();
    if (ErrName err = container->Seek(0, FILE_SEEK_BEGIN)) return err;
    if (ErrName err = container->Truncate()) return err;
    m_Size = 0;
    m_BlockSize = blockSize;
    m_Level = level;
    m_HeaderModified = true;
    // One block with no stored bytes: its start and the end both lie right behind a table of one
    // entry. The header itself reaches the container at Flush.
    m_Table.assign(2, kContainerHeaderSize + 4);
    m_Pos = 0;
    m_CurBlock = -1;
    m_Ready = 1;
    return nullptr;
}

uint32_t CCompressedFile::BlockLength(uint32_t index) const {
    // With 256-byte blocks a size of 600 gives lengths 256, 256 and 88; a block at or past the end
    // has length 0. The answer follows m_Size, so SetSize has to fetch blocks before it changes
    // m_Size.
    const uint64_t start = uint64_t{index} * m_BlockSize;
    if (start >= m_Size) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(m_BlockSize, m_Size - start));
}

// Moves the stored bytes from `from` to the end by `delta` and shifts the later table entries.
ErrName CCompressedFile::MoveTail(uint32_t from, int64_t delta) {
    // Reads the end from the unshifted table and leaves the table alone: StoreBlock and Flush
    // adjust their entries once the move has succeeded.
    const uint32_t end = m_Table.back();
    if (int64_t(end) + delta > 0xFFFFFFFFll) return ERR_WRITEFAIL;
    CFile* c = m_pUnderlying;
    if (end > from) {
        if (ErrName err = c->MoveData(static_cast<uint32_t>(from + delta), from, end - from, kMoveChunk)) return err;
    }
    return nullptr;
}

ErrName CCompressedFile::StoreBlock() {
    const uint32_t index = static_cast<uint32_t>(m_CurBlock);
    const uint32_t f = BlockLength(index);
    const uint8_t* stored = m_Block.data();
    uint32_t newLen = f;
    if (f > 0) {
        // Room for one byte less than raw: anything that does not fit is stored raw.
        uint32_t n = f - 1;
        if (ErrName err = ReserveScratch(f)) return err;
        // The stored length is the sole mark of the form: equal to the block's length means raw,
        // shorter means compressed. Compressed output must therefore be at least one byte shorter,
        // and "BUFFERTOOSMALL" is no failure but the choice of raw.
        ErrName err = CompressBlock(m_Block.data(), f, m_Scratch.data(), &n);
        if (!err && n < f) {
            stored = m_Scratch.data();
            newLen = n;
        } else if (err && err != ERR_BUFFERTOOSMALL) {
            return err;
        }
    }
    const uint32_t oldLen = m_Table[index + 1] - m_Table[index];
    // Later blocks must make room before this one is written, or a longer block would overwrite
    // its neighbour. With offsets 100, 150, 220 and block 0 going from 50 to 40 bytes, delta is
    // -10: bytes 150 to 219 move to 140, the table becomes 100, 140, 210 and the container is cut
    // at 210.
    if (newLen != oldLen) {
        const int64_t delta = int64_t(newLen) - int64_t(oldLen);
        if (ErrName err = MoveTail(m_Table[index + 1], delta)) return err;
        for (size_t j = index + 1; j < m_Table.size(); ++j) m_Table[j] = static_cast<uint32_t>(m_Table[j] + delta);
        m_HeaderModified = true;
        if (delta < 0) {
            if (ErrName err = m_pUnderlying->Seek(static_cast<int32_t>(m_Table.back()), FILE_SEEK_BEGIN)) return err;
            if (ErrName err = m_pUnderlying->Truncate()) return err;
        }
    }
    if (newLen > 0) {
        if (ErrName err = m_pUnderlying->WriteAt(stored, m_Table[index], newLen)) return err;
    }
    m_BlockModified = false;
    return nullptr;
}

ErrName CCompressedFile::FetchBlock(uint32_t index, bool read) {
    // There is one block buffer, so changed bytes are stored before it is reused. If that fails,
    // the old block stays current and still marked as changed.
    if (m_CurBlock >= 0 && m_BlockModified) {
        if (ErrName err = StoreBlock()) return err;
    }
    // No block is current while the buffer is being refilled; a failed read or decode must not
    // leave partial bytes that pass for a block.
    m_CurBlock = -1;
    const uint32_t f = BlockLength(index);
    if (ErrName err = ReserveBlock(f)) return err;
    // The bytes the block fills are zeroed only where nothing is read over them.
    uint32_t filled = 0;
    if (read) {
        const uint32_t stored = m_Table[index + 1] - m_Table[index];
        if (stored > m_BlockSize) return ERR_INVALIDFORMAT;
        // Full length means raw bytes, copied straight in. Zero stored bytes for a block with a
        // length, as SetSize leaves for added blocks, takes neither branch and ends up
        // zero-filled.
        if (stored >= f) {
            if (f > 0) {
                if (ErrName err = m_pUnderlying->ReadAt(m_Block.data(), m_Table[index], f)) return err;
            }
            filled = f;
        } else if (stored > 0) {
            // Decoded from a separate scratch rather than in place: a skewed block could
            // otherwise overwrite its own unread input.
            if (ErrName err = ReserveScratch(stored)) return err;
            if (ErrName err = m_pUnderlying->ReadAt(m_Scratch.data(), m_Table[index], stored)) return err;
            ++m_DecodeCount;
            uint32_t room = f;
            uint32_t n = room;
            ErrName err = DecompressBlock(m_Scratch.data(), stored, m_Block.data(), &n);
            // A short last block may decode longer than its length: what lies past the length
            // is dropped, as long as it fits a whole block. The room grows with what the block
            // turns out to hold, not straight to the block size the header names.
            while (err == ERR_BUFFERTOOSMALL && room < m_BlockSize) {
                // For a block of length 100 and block size 4096 the room goes 100, 256, 512 and on
                // up to 4096. Each try decodes again from the start, since the scratch still holds
                // the whole input.
                room = static_cast<uint32_t>(std::min<uint64_t>(m_BlockSize, std::max<uint64_t>(256, uint64_t{room} * 2)));
                if ((err = ReserveBlock(room))) return err;
                n = room;
                err = DecompressBlock(m_Scratch.data(), stored, m_Block.data(), &n);
            }
            if (err) {
                std::fill(m_Block.begin(), m_Block.end(), 0);
                return err;
            }
            filled = std::min(n, f);
        }
    }
    // Keep the bytes past what was read zero: a later extension reads them.
    std::fill(m_Block.begin() + filled, m_Block.end(), 0);
    m_CurBlock = index;
    m_BlockModified = false;
    return nullptr;
}

ErrName CCompressedFile::SetBlockCount(uint32_t count) {
    if (count == 0) count = 1;
    if (count > kMaxBlocks) return ERR_NOTENOUGHMEM;
    const uint32_t end = m_Table.back();
    try {
        // Added entries all equal the old end, so the new blocks store nothing and read as zeros.
        // Shrinking offsets 100, 150, 220, 300 to one block leaves 100, 150; the bytes behind 150
        // stay in the container until it is truncated, at the latest in Flush.
        m_Table.resize(size_t{count} + 1, end);
    } catch (const std::bad_alloc&) {
        return ERR_NOTENOUGHMEM;
    }
    // When shrinking, the first dropped block's offset is the new end.
    m_HeaderModified = true;
    return nullptr;
}

ErrName CCompressedFile::SetSize(uint32_t size) {
    if (size == m_Size) return nullptr;
    const uint32_t oldBlocks = GetTableBlockCount();
    const uint64_t newBlocks = BlocksFor(size, m_BlockSize);
    if (newBlocks > kMaxBlocks) return ERR_NOTENOUGHMEM;
    if (size > m_Size) {
        // The old last block grows when it was short: it is fetched and stored again at its
        // new length, or a block kept raw would later be taken for a compressed one.
        const uint32_t last = oldBlocks - 1;
        // With 256-byte blocks, growing from 300 to 600 takes block 1 from 44 to 256 bytes. The
        // fetch has to come before m_Size changes, because FetchBlock judges raw or compressed by
        // the old length.
        const uint32_t oldLength = BlockLength(last);
        const uint32_t newLength = static_cast<uint32_t>(std::min<uint64_t>(m_BlockSize, size - uint64_t{last} * m_BlockSize));
        if (newLength != oldLength && m_CurBlock != last) {
            if (ErrName err = FetchBlock(last, true)) return err;
        }
        // The current block's buffer may be just its old length; without this a write into the
        // extended part would run past it.
        if (m_CurBlock == last) {
            if (ErrName err = ReserveBlock(newLength)) return err;
        }
        if (ErrName err = SetBlockCount(static_cast<uint32_t>(newBlocks))) return err;
        m_Size = size;
        if (newLength != oldLength) m_BlockModified = true;
    } else {
        // Shrinking drops the blocks past the new end, with their stored bytes.
        const uint32_t last = static_cast<uint32_t>(newBlocks - 1);
        // The current block lies wholly behind the new end, so its unsaved changes are dropped
        // rather than stored.
        if (m_CurBlock > int64_t(last)) {
            m_CurBlock = -1;
            m_BlockModified = false;
        }
        // The new last block is loaded while m_Size and the table still describe its old length;
        // afterwards its stored form could be misread.
        if (m_CurBlock != last) {
            if (ErrName err = FetchBlock(last, true)) return err;
        }
        if (ErrName err = SetBlockCount(last + 1)) return err;
        m_Size = size;
        // Clearing the cut-off bytes makes a later extension read zeros instead of old content.
        // Marking the block as changed gets it stored again at its shorter length.
        const uint32_t keep = BlockLength(last);
        std::fill(m_Block.begin() + keep, m_Block.end(), 0);
        m_BlockModified = true;
    }
    m_HeaderModified = true;
    return nullptr;
}

ErrName CCompressedFile::Read(void* buffer, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    if (!m_Ready) return ERR_NOTREADY;
    // A position past the end fails even with an out count; exactly at the end, an out count gets
    // success with 0 bytes.
    if (m_Pos > m_Size) return ERR_EOF;
    if (uint64_t{m_Pos} + count > m_Size) {
        if (!outCount) return ERR_EOF;
        count = m_Size - m_Pos;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t index = m_Pos / m_BlockSize;
        const uint32_t inBlock = m_Pos % m_BlockSize;
        if (m_CurBlock != int64_t(index)) {
            if (ErrName err = FetchBlock(index, true)) {
                if (outCount) *outCount = done;
                return err;
            }
        }
        // Each pass stops at a block border: with 256-byte blocks, 20 bytes from position 250 come
        // as 6 from block 0 and 14 from block 1.
        const uint32_t n = std::min(count - done, m_BlockSize - inBlock);
        std::memcpy(out + done, &m_Block[inBlock], n);
        done += n;
        m_Pos += n;
    }
    if (outCount) *outCount = done;
    return nullptr;
}

ErrName CCompressedFile::Write(const void* data, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    if (!m_Ready) return ERR_NOTREADY;
    // Nothing to write extends nothing, also past the end.
    if (count == 0) return nullptr;
    if (uint64_t{m_Pos} + count > 0xFFFFFFFFull) return ERR_WRITEFAIL;
    // The size grows before any byte is copied, so BlockLength, and with it the buffer FetchBlock
    // reserves, already covers the new data. A gap between the old end and the position reads as
    // zeros.
    if (m_Pos + count > m_Size) {
        if (ErrName err = SetSize(m_Pos + count)) return err;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t index = m_Pos / m_BlockSize;
        const uint32_t inBlock = m_Pos % m_BlockSize;
        const uint32_t n = std::min(count - done, m_BlockSize - inBlock);
        if (m_CurBlock != int64_t(index)) {
            // A write that covers the whole block needs none of its old bytes.
            const bool partial = inBlock != 0 || n < BlockLength(index);
            if (ErrName err = FetchBlock(index, partial)) {
                if (outCount) *outCount = done;
                return err;
            }
        }
        std::memcpy(&m_Block[inBlock], in + done, n);
        m_BlockModified = true;
        done += n;
        m_Pos += n;
    }
    if (outCount) *outCount = done;
    return nullptr;
}

ErrName CCompressedFile::Seek(int32_t offset, uint16_t origin) {
    int64_t base = 0;
    if (origin == FILE_SEEK_CURRENT) base = m_Pos;
    else if (origin == FILE_SEEK_END) base = m_Size;
    // Out-of-range targets are clamped, not refused, and a position past the end is kept. From the
    // end the offset is added to the size, so -10 lands ten bytes before it. Any other origin
    // counts from the start.
    const int64_t pos = std::clamp<int64_t>(base + offset, 0, 0xFFFFFFFFll);
    m_Pos = static_cast<uint32_t>(pos);
    return nullptr;
}

ErrName CCompressedFile::Truncate() {
    if (!m_Ready) return ERR_NOTREADY;
    // With the position past the end this extends the file instead of cutting it.
    return SetSize(m_Pos);
}

ErrName CCompressedFile::Flush() {
    if (!m_Ready) return nullptr;
    // The block goes first: storing it can shift offsets and mark the header as changed, which the
    // steps below then write out.
    if (m_CurBlock >= 0 && m_BlockModified) {
        if (ErrName err = StoreBlock()) return err;
    }
    if (!m_HeaderModified) return nullptr;
    const uint32_t blocks = GetTableBlockCount();
    const uint64_t dataStart = kContainerHeaderSize + uint64_t{4} * blocks;
    // Table growth is settled here, not when blocks are added. Going from 1 to 3 blocks needs 8
    // more table bytes, so all stored data moves up by 8 and every offset, the end included, rises
    // by 8. A smaller table moves the data down.
    const int64_t delta = int64_t(dataStart) - int64_t(m_Table[0]);
    if (delta != 0) {
        if (ErrName err = MoveTail(m_Table[0], delta)) return err;
        for (uint32_t& o : m_Table) o = static_cast<uint32_t>(o + delta);
    }
    CFile* c = m_pUnderlying;
    if (ErrName err = c->Seek(static_cast<int32_t>(m_Table.back()), FILE_SEEK_BEGIN)) return err;
    if (ErrName err = c->Truncate()) return err;
    std::vector<uint8_t> head(static_cast<size_t>(dataStart), 0);
    std::memcpy(&head[0], m_Codec.tag, 4);
    StoreLE32(&head[4], m_Size);
    StoreLE32(&head[8], m_BlockSize);
    head[12] = m_Level;
    for (uint32_t i = 0; i < blocks; ++i) StoreLE32(&head[kContainerHeaderSize + 4 * i], m_Table[i]);
    // Written after the data has moved, since a longer table would otherwise overwrite the first
    // stored block.
    if (ErrName err = c->WriteAt(head.data(), 0, static_cast<uint32_t>(head.size()))) return err;
    m_HeaderModified = false;
    return nullptr;
}

ErrName CCompressedFile::CompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) {
    // On entry the count is the room in dst, on return the length produced; the codecs take it as
    // size_t, hence the copy.
    size_t n = *inOutLen;
    ErrName err = m_Codec.compress(src, length, dst, &n, m_Level);
    *inOutLen = static_cast<uint32_t>(n);
    return err;
}

ErrName CCompressedFile::DecompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) {
    size_t n = *inOutLen;
    ErrName err = m_Codec.decompress(src, length, dst, &n, m_Level);
    *inOutLen = static_cast<uint32_t>(n);
    return err;
}

// ---- the opener ----

namespace {

FileOpenerFn& KeptOpener() {
    // Null means that no opener was replaced, and CompressedFileOpen then falls back to
    // MountedFileOpen.
    static FileOpenerFn kept = nullptr;
    return kept;
}

} // namespace

std::unique_ptr<CFile> WrapCompressedFile(std::unique_ptr<CFile> file, uint16_t mode, ErrName* outErr) {
    if (!file) return file;
    char tag[4];
    // A file that is not opened for reading, is shorter than a tag or fails the tag read is passed
    // on unwrapped, without an error from here.
    if ((mode & FILE_READ) && file->GetSize() >= 4 && !file->ReadAt(tag, 0, 4)) {
        const bool lzss = !std::memcmp(tag, "LZSS", 4);
        const bool lzis = !std::memcmp(tag, "LZIS", 4);
        if (lzss || lzis) {
            ErrName err = nullptr;
            // Ownership passes to the wrapper through the true argument, so the unique_ptr has to
            // let go first or the container would be deleted twice.
            CFile* container = file.release();
            std::unique_ptr<CFile> wrapped;
            if (lzss) wrapped = CLzssFile::Open(container, true, &err);
            else wrapped = CLzisFile::Open(container, true, &err);
            // A failed open still owns the container: it goes with the wrapper.
            if (outErr) *outErr = err;
            return wrapped;
        }
    }
    // The caller gets a plain file at its start, whatever the tag check did to the position.
    file->Seek(0, FILE_SEEK_BEGIN);
    return file;
}

std::unique_ptr<CFile> CompressedFileOpen(const char* path, uint16_t mode, ErrName* outErr) {
    FileOpenerFn kept = KeptOpener() ? KeptOpener() : MountedFileOpen;
    return WrapCompressedFile(kept(path, mode, outErr), mode, outErr);
}

void InstallCompressedOpener() {
    // A second install would otherwise keep CompressedFileOpen as its own inner opener, and each
    // open would call itself without end.
    if (GetFileOpener() == CompressedFileOpen) return;
    KeptOpener() = SetFileOpener(CompressedFileOpen);
}

void RemoveCompressedOpener() {
    // If another opener has been set since, it stays in place and the kept one is not touched.
    if (GetFileOpener() != CompressedFileOpen) return;
    SetFileOpener(KeptOpener());
    KeptOpener() = nullptr;
}
