// compressed_file.h -- "LZSS" and "LZIS" containers: files stored as independently compressed
// blocks, read and written as if they were plain.
//
// Container layout (little-endian):
//   0  tag "LZSS" or "LZIS"        4  u32 uncompressed size      8  u32 block size
//   12 u8 level                    13 reserved (0)
//   14 u32 offset of each block's stored bytes, B = ceil(size / block size), at least 1
//   then the stored blocks back to back; the last one ends at the end of the container.
// A block whose stored length is below its uncompressed length is compressed, otherwise raw;
// a stored length of 0 reads as zeros; a block that decodes short is padded with zeros.
//
// One block at a time lives in memory. A changed block is compressed back when another block
// is needed, at Flush and at destruction; if its stored length changes, the stored bytes behind
// it move. The header and table are written at Flush, after the data has been moved to start
// right behind the table.
//
// Everything in a container comes from outside: the header's block size is capped, the table
// must rise monotonically inside the container with no block stored longer than the block
// size, and the decoders check every back reference. A bad container answers "INVALIDFORMAT".
//
// Reading is transparent: InstallCompressedOpener puts CompressedFileOpen in place of FileOpen,
// and every file opened for reading whose first four bytes are a tag comes back as a container.
#pragma once

#include "engine/files/file.h"

#include <cstdint>
#include <memory>
#include <vector>

// Blocks larger than this are refused at open and at creation.
constexpr uint32_t kMaxContainerBlockSize = 1u << 20;
// The block size and level the binary save stream writes with.
constexpr uint32_t kSaveBlockSize = 128u * 1024u;
constexpr uint8_t kSaveLevel = 2;
constexpr uint32_t kContainerHeaderSize = 14;

// What tells the container kinds apart: the tag, which levels have a code, and the code itself.
// The container does the rest alike for every kind.
struct TLzCodec {
    char tag[4];
    bool (*levelValid)(uint8_t level);
    const char* badLevel;  // the error name of a level without a code
    ErrName (*compress)(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level);
    ErrName (*decompress)(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level);
};
extern const TLzCodec kLzssCodec;
extern const TLzCodec kLzisCodec;

class CCompressedFile : public CFile {
    ZR_DECLARE_CLASS()
public:
    // Stores a changed block and header first; callers that want to see the error Flush before.
    ~CCompressedFile() override;

    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override;
    // Origin 0 from the start (negative counts as 0), 1 from the position, 2 from the size.
    // Always succeeds; a position past the end is allowed (a write there extends the file).
    ErrName Seek(int32_t offset, uint16_t origin) override;
    uint32_t GetSize() override { return m_Size; }
    uint32_t GetPos() override { return m_Pos; }
    ErrName Flush() override;
    ErrName Truncate() override;

    virtual ErrName SetBlockCount(uint32_t count);
    // Grows with empty blocks (zeros) or shrinks, dropping the blocks past the end.
    virtual ErrName SetSize(uint32_t size);
    // Makes block `index` the buffered one, storing the buffered block first when changed.
    // Without `read` the block starts as zeros (the caller overwrites all of it).
    virtual ErrName FetchBlock(uint32_t index, bool read);
    // The kind's code at the container's level. *inOutLen: room on entry, bytes produced on
    // success.
    virtual ErrName CompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen);
    virtual ErrName DecompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen);

    const TLzCodec& GetCodec() const { return m_Codec; }
    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint8_t GetLevel() const { return m_Level; }
    uint32_t GetTableBlockCount() const { return static_cast<uint32_t>(m_Table.size() - 1); }
    // Offset of block i's stored bytes (i == count: the end).
    uint32_t GetBlockOffset(uint32_t i) const { return m_Table[i]; }
    // Number of times a block was decoded from the container (for tests of what is read).
    uint32_t GetDecodeCount() const { return m_DecodeCount; }
    // Bytes held by the block buffers (for tests of what a container costs).
    size_t GetBufferBytes() const { return m_Block.capacity() + m_Scratch.capacity(); }

protected:
    explicit CCompressedFile(const TLzCodec& codec) : m_Codec(codec) {}
    // Reads and checks the header and table of `container`; the ready flag is set on success.
    ErrName OpenContainer(CFile* container, bool owns);
    // Checks the level, empties `container` and starts a new container in it. On failure a
    // container that was to be owned is destroyed, whether or not it was taken over.
    ErrName CreateContainer(CFile* container, bool owns, uint32_t blockSize, uint8_t level);

private:
    uint32_t BlockLength(uint32_t index) const;  // uncompressed bytes of block i at the current size
    ErrName StoreBlock();
    ErrName MoveTail(uint32_t from, int64_t delta);
    // The buffers grow to what a block needs when it is fetched, stored or grown, never to the
    // header's block size up front: a container's header is outside data, and a header naming
    // large blocks over a few bytes costs no more than those bytes.
    ErrName ReserveBlock(uint32_t length);
    ErrName ReserveScratch(uint32_t length);

    const TLzCodec& m_Codec;
    uint32_t m_Size = 0;
    uint32_t m_BlockSize = 0;
    uint8_t m_Level = 0;
    bool m_HeaderModified = false;
    std::vector<uint32_t> m_Table;  // block offsets plus the end offset
    int64_t m_CurBlock = -1;
    bool m_BlockModified = false;
    // The buffered block, uncompressed: at least its length, zeros past it.
    std::vector<uint8_t> m_Block;
    std::vector<uint8_t> m_Scratch;  // one stored block, or room to compress one
    uint32_t m_Pos = 0;
    uint32_t m_DecodeCount = 0;
};

// A container kind: its class and the codec it is made with. Open answers a container for
// reading (and writing, when the file allows it); Create a new, empty one, refusing a level
// without a code with the codec's error name. Both answer null with the reason on failure.
template <class Kind, const TLzCodec& Codec> class CLzFileKind : public CCompressedFile {
public:
    static std::unique_ptr<Kind> Open(CFile* container, bool owns, ErrName* outErr = nullptr) {
        auto f = std::make_unique<Kind>();
        ErrName err = f->OpenContainer(container, owns);
        if (outErr) *outErr = err;
        return err ? nullptr : std::move(f);
    }
    static std::unique_ptr<Kind> Create(CFile* container, uint32_t blockSize, uint8_t level, bool owns,
                                        ErrName* outErr = nullptr) {
        auto f = std::make_unique<Kind>();
        ErrName err = f->CreateContainer(container, owns, blockSize, level);
        if (outErr) *outErr = err;
        return err ? nullptr : std::move(f);
    }

protected:
    CLzFileKind() : CCompressedFile(Codec) {}
};

// "LZSS": levels 0xA1-0xA5, 0xB1-0xB5, 0xC1-0xC5 ("NOSUCHBITLENGTHS" otherwise).
class CLzssFile : public CLzFileKind<CLzssFile, kLzssCodec> {
    ZR_DECLARE_CLASS()
};

// "LZIS": levels 1-3 ("BADPARAMS" otherwise).
class CLzisFile : public CLzFileKind<CLzisFile, kLzisCodec> {
    ZR_DECLARE_CLASS()
};

// Wraps an open file when it is a container: "LZSS" or "LZIS" in its first four bytes and a
// mode with FILE_READ. Otherwise the file comes back rewound. A tagged file that is no valid
// container is refused: null, the file destroyed, the reason in *outErr.
std::unique_ptr<CFile> WrapCompressedFile(std::unique_ptr<CFile> file, uint16_t mode, ErrName* outErr);

// The opener that InstallCompressedOpener puts in place: the kept opener, then WrapCompressedFile.
std::unique_ptr<CFile> CompressedFileOpen(const char* path, uint16_t mode, ErrName* outErr);
// Keeps the current opener and installs CompressedFileOpen (once; a second call does nothing).
void InstallCompressedOpener();
// Puts the kept opener back.
void RemoveCompressedOpener();
