// file_utils.h -- small helpers over the global file functions: whole-file reads, copies of
// files and folder trees, a step-by-step copier and a true/false stream over a CFile.
//
// Every path goes through the mounts; folders are separated by "/". The tree functions build
// paths of at most kMaxTreePath characters and answer "BUFFERTOOSMALL" beyond that. They rely
// on file systems not listing "." and "..".
#pragma once

#include "engine/files/file.h"

#include <cstdint>
#include <memory>

constexpr size_t kMaxTreePath = 1022;
constexpr uint32_t kTreeCopyBuffer = 1u << 20;

// Reads a whole file (opened with mode 65) and puts a zero byte behind it. Null with the open
// error, "ALLOCFAIL" or the read error in *outErr. *outSize (when given) gets the file's size.
std::unique_ptr<char[]> ReadWholeFile(const char* name, ErrName* outErr, uint32_t* outSize = nullptr);

// Copies source (mode 65) to destination (mode 15: created or emptied) through a buffer of at
// most `bufferSize` bytes. The first error ends the copy and is answered.
ErrName CopyFile(const char* source, const char* destination, uint32_t bufferSize);

// Creates `destination` (an existing one answers its creation error and nothing is copied) and
// copies the files of `source` into it; sub-folders only when `recursive`.
ErrName CopyDirectoryTree(const char* source, const char* destination, bool recursive);

// Deletes the files of `folder` (and, when `recursive`, its sub-folders with everything in
// them); then, when `removeSelf`, the folder itself. The first error ends it and is answered.
ErrName RemoveDirectoryTree(const char* folder, bool removeSelf, bool recursive);

// A thin stream over one open file (owned), answering true or false.
class CFileStream {
public:
    CFileStream() = default;
    virtual ~CFileStream();
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    virtual bool Open(const char* name, uint16_t mode);
    virtual bool Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr);
    virtual bool Write(const void* data, uint32_t count, uint32_t* outCount = nullptr);
    // Answers the new position.
    virtual uint32_t Seek(int32_t offset, uint16_t origin);
    virtual uint32_t GetSize();
    virtual uint32_t GetPos();
    virtual bool Flush();
    virtual bool Truncate();

private:
    std::unique_ptr<CFile> m_File;
};

// Copies one file in steps, so that a caller can keep a user interface alive meanwhile.
// Loop on Step() until it answers 0, then read GetError().
class CFileCopier {
public:
    // bufferSize 0 means 32 KB; without `buffer` one is allocated. The source is opened with
    // mode 209, the destination with 207. In `raw` mode an LZSS source is copied as stored.
    CFileCopier(const char* destination, const char* source, uint32_t bufferSize = 0, void* buffer = nullptr,
                bool raw = false);
    ~CFileCopier();
    CFileCopier(const CFileCopier&) = delete;
    CFileCopier& operator=(const CFileCopier&) = delete;

    // Moves one buffer's worth; 1 while bytes remain, 0 when done or failed.
    int Step();
    ErrName GetError() const { return m_Error; }
    uint32_t GetCopied() const { return m_Copied; }
    uint32_t GetTotal() const { return m_Total; }

private:
    uint8_t* m_Buffer = nullptr;
    uint32_t m_BufferSize = 0;
    bool m_OwnsBuffer = false;
    std::unique_ptr<CFile> m_Source;
    CFile* m_Read = nullptr;  // the source, or the container under it in raw mode
    std::unique_ptr<CFile> m_Dest;
    ErrName m_Error = nullptr;
    uint32_t m_Copied = 0;
    uint32_t m_Total = 0;
};
