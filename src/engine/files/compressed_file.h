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

class CCompressedFile : public CFile {
    ZR_DECLARE_CLASS()
public:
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
    // *inOutLen: room on entry, bytes produced on success.
    virtual ErrName CompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) = 0;
    virtual ErrName DecompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) = 0;

    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint8_t GetLevel() const { return m_Level; }
    uint32_t GetTableBlockCount() const { return static_cast<uint32_t>(m_Table.size() - 1); }
    // Offset of block i's stored bytes (i == count: the end).
    uint32_t GetBlockOffset(uint32_t i) const { return m_Table[i]; }
    // Number of times a block was decoded from the container (for tests of what is read).
    uint32_t GetDecodeCount() const { return m_DecodeCount; }

protected:
    // Buffer parameters: the scratch for one stored block is mul * block size / div + add bytes.
    CCompressedFile(const char tag[4], uint32_t bufMul, uint32_t bufDiv, uint32_t bufAdd);
    // Reads and checks the header and table of `container`; the ready flag is set on success.
    ErrName OpenContainer(CFile* container, bool owns);
    // Empties `container` and starts a new container in it.
    ErrName CreateContainer(CFile* container, bool owns, uint32_t blockSize, uint8_t level);
    // Stores the buffered block if changed and writes the header if changed; for destructors.
    void FlushOnDestroy();

private:
    uint32_t BlockLength(uint32_t index) const;  // uncompressed bytes of block i at the current size
    ErrName StoreBlock();
    ErrName MoveTail(uint32_t from, int64_t delta);
    ErrName AllocBuffers();

    char m_Tag[4];
    uint32_t m_Size = 0;
    uint32_t m_BlockSize = 0;
    uint8_t m_Level = 0;
    bool m_HeaderModified = false;
    std::vector<uint32_t> m_Table;  // block offsets plus the end offset
    int64_t m_CurBlock = -1;
    bool m_BlockModified = false;
    std::vector<uint8_t> m_Block;    // the buffered block, uncompressed; zeros past its length
    std::vector<uint8_t> m_Scratch;  // one stored block
    uint32_t m_Pos = 0;
    uint32_t m_BufMul, m_BufDiv, m_BufAdd;
    uint32_t m_DecodeCount = 0;
};

class CLzssFile : public CCompressedFile {
    ZR_DECLARE_CLASS()
public:
    CLzssFile();
    ~CLzssFile() override;
    // A container for reading (and writing, when the container allows it). Null with the reason.
    static std::unique_ptr<CLzssFile> Open(CFile* container, bool owns, ErrName* outErr = nullptr);
    // A new, empty container; the level must have a decoder ("NOSUCHBITLENGTHS").
    static std::unique_ptr<CLzssFile> Create(CFile* container, uint32_t blockSize, uint8_t level, bool owns,
                                             ErrName* outErr = nullptr);
    ErrName CompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) override;
    ErrName DecompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) override;
};

class CLzisFile : public CCompressedFile {
    ZR_DECLARE_CLASS()
public:
    CLzisFile();
    ~CLzisFile() override;
    static std::unique_ptr<CLzisFile> Open(CFile* container, bool owns, ErrName* outErr = nullptr);
    // A new, empty container at level 1-3 ("BADPARAMS" otherwise).
    static std::unique_ptr<CLzisFile> Create(CFile* container, uint32_t blockSize, uint8_t level, bool owns,
                                             ErrName* outErr = nullptr);
    ErrName CompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) override;
    ErrName DecompressBlock(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t* inOutLen) override;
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
