/*
 * Gives the base behaviour of open files and file systems. The single steps (read, write, seek,
 * size) move nothing and answer success or 0, and the larger operations are built from them
 * through virtual calls. A file kind that overrides Read, Write, Seek and GetSize thereby gets
 * ReadAt, WriteAt, MoveData and LoadBlock as well. All of these share one file position, so a
 * positioned transfer also moves it for the next plain Read or Write. The base file system opens
 * nothing and refuses changes and listings with ERR_NOTIMPL.
 */
#include "engine/files/file.h"

#include "engine/core/memory.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CFile, CObject, "CFile")
ZR_IMPLEMENT_CLASS(CFileService, CObject, "CFileService")

CFile::~CFile() {
    if (m_OwnsUnderlying && m_pUnderlying) delete m_pUnderlying;
    m_pUnderlying = nullptr;
}

ErrName CFile::Read(void*, uint32_t, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    return nullptr;
}

ErrName CFile::ReadAt(void* buffer, uint32_t pos, uint32_t count, uint32_t* outCount) {
    // Cleared first, so that a failed seek leaves a count of 0.
    if (outCount) *outCount = 0;
    // Positions above 2 GB do not fit the signed seek offset; go there in two steps.
    ErrName err = Seek(static_cast<int32_t>(std::min<uint32_t>(pos, 0x7FFFFFFF)), FILE_SEEK_BEGIN);
    if (!err && pos > 0x7FFFFFFF) err = Seek(static_cast<int32_t>(pos - 0x7FFFFFFF), FILE_SEEK_CURRENT);
    if (err) return err;
    return Read(buffer, count, outCount);
}

ErrName CFile::Write(const void*, uint32_t, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    return nullptr;
}

ErrName CFile::WriteAt(const void* data, uint32_t pos, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    ErrName err = Seek(static_cast<int32_t>(std::min<uint32_t>(pos, 0x7FFFFFFF)), FILE_SEEK_BEGIN);
    // Position 3000000000 becomes a seek to 2147483647 and another 852516353 bytes on from there.
    if (!err && pos > 0x7FFFFFFF) err = Seek(static_cast<int32_t>(pos - 0x7FFFFFFF), FILE_SEEK_CURRENT);
    if (err) return err;
    return Write(data, count, outCount);
}

ErrName CFile::Seek(int32_t, uint16_t) { return nullptr; }
uint32_t CFile::GetSize() { return 0; }
uint32_t CFile::GetPos() { return 0; }
ErrName CFile::Flush() { return nullptr; }
ErrName CFile::Truncate() { return nullptr; }

ErrName CFile::MoveData(uint32_t dest, uint32_t src, uint32_t count, uint32_t chunkSize, void* buffer) {
    const uint32_t size = GetSize();
    if (src > size) return nullptr;
    // The sum is taken in 64 bits so that it cannot wrap. With a size of 100, src 80 and count 50,
    // only 20 bytes are moved.
    if (static_cast<uint64_t>(src) + count > size) count = size - src;
    if (count == 0 || dest == src) return nullptr;
    // A destination past 4 GB cannot be written; refuse before anything moves.
    if (static_cast<uint64_t>(dest) + count > 0xFFFFFFFFull) return ERR_WRITEFAIL;
    // A chunk of 0 would never use up the remaining bytes, and the loops below would not end.
    if (chunkSize == 0) return ERR_BADPARAMS;

    // A caller's buffer must hold chunkSize bytes; only a buffer allocated here is freed here.
    void* own = nullptr;
    if (!buffer) {
        own = GetMemoryManager()->Alloc(chunkSize);
        if (!own) return ERR_NOTENOUGHMEM;
        buffer = own;
    }
    ErrName err = nullptr;
    uint32_t remaining = count;
    if (src < dest) {
        // Backwards, so that a destination overlapping the source's tail is written last.
        uint32_t s = src + count, d = dest + count;
        // Moving 10 bytes from 0 to 4 in chunks of 4 copies 6..9 to 10..13, then 2..5 to 6..9,
        // then 0..1 to 4..5, so no byte is overwritten before it was read.
        while (remaining && !err) {
            const uint32_t n = std::min(chunkSize, remaining);
            s -= n;
            d -= n;
            err = ReadAt(buffer, s, n);
            if (!err) err = WriteAt(buffer, d, n);
            remaining -= n;
        }
    } else {
        uint32_t s = src, d = dest;
        while (remaining && !err) {
            const uint32_t n = std::min(chunkSize, remaining);
            // No out count is passed, so a short read is an error and not a partly filled chunk.
            // Chunks written before an error stay written.
            err = ReadAt(buffer, s, n);
            if (!err) err = WriteAt(buffer, d, n);
            s += n;
            d += n;
            remaining -= n;
        }
    }
    if (own) GetMemoryManager()->Free(own);
    return err;
}

ErrName CFile::LoadBlock(uint32_t pos, uint32_t count, void** outBuffer) {
    if (!outBuffer) return ERR_BADPARAMS;
    *outBuffer = nullptr;
    void* block = GetMemoryManager()->Alloc(count);
    if (!block) return ERR_NOTENOUGHMEM;
    // The block is given back on failure, so the caller has nothing to free and m_BlockCount
    // counts only blocks handed out.
    if (ErrName err = ReadAt(block, pos, count)) {
        GetMemoryManager()->Free(block);
        return err;
    }
    ++m_BlockCount;
    *outBuffer = block;
    return nullptr;
}

ErrName CFile::FreeBlock(void* buffer) {
    if (!buffer) return nullptr;
    GetMemoryManager()->Free(buffer);
    // Stops at 0, since the unsigned 16-bit count would otherwise wrap to 65535.
    if (m_BlockCount) --m_BlockCount;
    return nullptr;
}

ErrName CFile::GetProperty(uint32_t, uint64_t*) { return ERR_UNKNOWNPID; }
ErrName CFile::SetProperty(uint32_t, uint64_t) { return ERR_UNKNOWNPID; }

// Answers null without an error, so a caller has to test the file and not only *outErr.
std::unique_ptr<CFile> CFileService::Open(const char*, uint16_t, ErrName* outErr) {
    if (outErr) *outErr = nullptr;
    return nullptr;
}
bool CFileService::Exists(const char*) { return false; }
ErrName CFileService::Delete(const char*) { return ERR_NOTIMPL; }
ErrName CFileService::Rename(const char*, const char*) { return ERR_NOTIMPL; }
ErrName CFileService::RenameReplacing(const char*, const char*) { return ERR_NOTIMPL; }
ErrName CFileService::MkDir(const char*, const char*) { return ERR_NOTIMPL; }
ErrName CFileService::RmDir(const char*, const char*) { return ERR_NOTIMPL; }
ErrName CFileService::FindFirst(TFindData*, const char*) { return ERR_NOTIMPL; }
ErrName CFileService::FindNext(TFindData*) { return ERR_NOTIMPL; }
ErrName CFileService::FindClose(TFindData*) { return ERR_NOTIMPL; }
ErrName CFileService::QueryInfo(const char*, uint32_t, void*, size_t) { return ERR_NOTIMPL; }
ErrName CFileService::QueryInfo2(const char*, uint32_t, uint32_t) { return ERR_NOTIMPL; }
uint32_t CFileService::GetDataOffset(const char*, ErrName* outErr) {
    if (outErr) *outErr = nullptr;
    return 0;
}
