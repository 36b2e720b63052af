// file.h -- the open file (CFile), the file system (CFileService) and the find record.
//
// Every byte the program reads or writes goes through a CFile. A file kind may sit on another
// open file (its "underlying" file, destroyed with it when owned) and only overrides what it
// needs; the base class answers success for transfers that move nothing.
//
// Read and Write contract: without an out count the whole request must be satisfied, else the
// call fails ("EOF" for stored files, "READFAIL"/"WRITEFAIL" for fixed-size buffers) and the
// buffer's content is unspecified. With an out count a kind may move less and reports how much.
// Readers that read to the end pass an out count and stop at a short transfer or at "EOF".
//
// Sizes and positions are 32-bit: the stored formats are built on files below 4 GB.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Open mode: a 16-bit flag word; only the low eight bits are defined.
enum : uint16_t {
    FILE_READ = 0x01,
    FILE_WRITE = 0x02,
    FILE_CREATE = 0x04,        // alone: only a file that does not exist yet ("FILEEXIST" otherwise)
    FILE_REPLACE = 0x08,       // with FILE_CREATE: create, or empty an existing file
    FILE_SEQUENTIAL = 0x10,    // hint
    FILE_RANDOM = 0x20,        // hint
    FILE_SHARE_READ = 0x40,    // others may read the file while this one is open
    FILE_SHARE_WRITE = 0x80,   // others may write the file while this one is open
};

// Seek origins.
enum : uint16_t {
    FILE_SEEK_BEGIN = 0,
    FILE_SEEK_CURRENT = 1,
    FILE_SEEK_END = 2,
};

// Attribute bits of a listed entry; every file system reports its entries with these.
enum : uint32_t {
    FILE_ATTR_READONLY = 0x01,
    FILE_ATTR_HIDDEN = 0x02,
    FILE_ATTR_SYSTEM = 0x04,
    FILE_ATTR_DIRECTORY = 0x10,
    FILE_ATTR_ARCHIVE = 0x20,
    FILE_ATTR_NORMAL = 0x80,
    FILE_ATTR_TEMPORARY = 0x100,
    FILE_ATTR_COMPRESSED = 0x800,
};

// The operating-system handle of an operating-system file (a POSIX descriptor here).
constexpr uint32_t PROP_OSHANDLE = 0x10000001;

// QueryInfo requests. QUERY_FULLPATH writes the full operating-system path, terminated;
// QUERY_CREATIONTIME writes the creation time as a 64-bit little-endian count of 100 ns since
// 1601-01-01 (8 bytes).
constexpr uint32_t QUERY_FULLPATH = 0x2DF88EF;
constexpr uint32_t QUERY_CREATIONTIME = 0x1986E85B;

class CFileService;

class CFile : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Destroys the underlying file when this file owns it.
    ~CFile() override;

    virtual ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr);
    // Seek from the start, then Read; the first error is answered.
    virtual ErrName ReadAt(void* buffer, uint32_t pos, uint32_t count, uint32_t* outCount = nullptr);
    virtual ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr);
    virtual ErrName WriteAt(const void* data, uint32_t pos, uint32_t count, uint32_t* outCount = nullptr);
    virtual ErrName Seek(int32_t offset, uint16_t origin);
    virtual uint32_t GetSize();
    virtual uint32_t GetPos();
    virtual ErrName Flush();
    // Ends the file at the current position.
    virtual ErrName Truncate();
    // Moves count bytes from src to dest inside this file, overlap-safe, chunkSize bytes at a time
    // through `buffer` (or a buffer of its own when null). A source beyond the end is a no-op.
    virtual ErrName MoveData(uint32_t dest, uint32_t src, uint32_t count, uint32_t chunkSize,
                             void* buffer = nullptr);
    // Reads count bytes at pos into a new buffer for the caller, who gives it back with FreeBlock.
    // On failure *outBuffer is null.
    virtual ErrName LoadBlock(uint32_t pos, uint32_t count, void** outBuffer);
    virtual ErrName FreeBlock(void* buffer);
    virtual uint32_t Reserved1() { return 0; }
    virtual uint32_t Reserved2() { return 0; }
    virtual ErrName GetProperty(uint32_t id, uint64_t* outValue);
    virtual ErrName SetProperty(uint32_t id, uint64_t value);

    uint16_t GetOpenMode() const { return m_OpenMode; }
    // Nonzero once the file is open and usable; containers refuse a file whose flag is 0.
    bool IsReady() const { return m_Ready != 0; }
    uint16_t GetBlockCount() const { return m_BlockCount; }
    CFile* GetUnderlying() const { return m_pUnderlying; }
    bool OwnsUnderlying() const { return m_OwnsUnderlying != 0; }

protected:
    // Takes `file` as the underlying file. The previous one is not destroyed here.
    void SetUnderlying(CFile* file, bool owns) {
        m_pUnderlying = file;
        m_OwnsUnderlying = owns ? 1 : 0;
    }

    uint16_t m_OpenMode = 0;
    uint32_t m_Ready = 0;
    uint16_t m_BlockCount = 0;
    CFile* m_pUnderlying = nullptr;
    uint32_t m_OwnsUnderlying = 0;
};

// The record a caller owns for one folder listing. FindFirst fills it; FindNext moves it to the
// next entry; FindClose must always follow, also after a failed FindFirst.
struct TFindData {
    CFileService* service = nullptr;  // continues the listing (set by FindFirst)
    uint32_t handle = 0;              // the file system's own
    void* data = nullptr;             // the file system's own; released by FindClose
    uint32_t attributes = 0;          // FILE_ATTR_* of the current entry
    const char* name = nullptr;       // the entry's name without the folder; valid until the next call
};

class CFileService : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CFileService() = default;
    CFileService(const CFileService&) = delete;
    CFileService& operator=(const CFileService&) = delete;
    ~CFileService() override = default;

    // A new open file for the caller, or null with the reason in *outErr (when given).
    virtual std::unique_ptr<CFile> Open(const char* name, uint16_t mode, ErrName* outErr = nullptr);
    virtual bool Exists(const char* name);
    virtual ErrName Delete(const char* name);
    virtual ErrName Rename(const char* name, const char* newName);
    virtual ErrName MkDir(const char* folder, const char* name);
    virtual ErrName RmDir(const char* folder, const char* name);
    virtual ErrName FindFirst(TFindData* fd, const char* folder);
    virtual ErrName FindNext(TFindData* fd);
    virtual ErrName FindClose(TFindData* fd);
    // Writes the answer to `request` into out[0..outSize); see QUERY_*.
    virtual ErrName QueryInfo(const char* name, uint32_t request, void* out, size_t outSize);
    virtual ErrName QueryInfo2(const char* name, uint32_t a, uint32_t b);
    virtual uint32_t GetDataOffset(const char* name, ErrName* outErr = nullptr);
    // Renames over an existing file in one step and makes the result last: the file's bytes reach
    // the disk before the rename, the folder's entry after it. A reader of `newName` finds the old
    // file or the new one, never neither. "NOTIMPL" where the file system cannot do that.
    virtual ErrName RenameReplacing(const char* name, const char* newName);
};
