// file_stream.h -- a sound stream over an engine file, as the file stands (".wav" files).
#pragma once

#include "sound/sound_stream.h"

#include <memory>

class CFile;

class CFileIStream : public ISoundStream {
public:
    // Opens the file through the mounted file functions; on failure the stream is not open.
    CFileIStream(const char* fileName, uint16_t openMode);
    ~CFileIStream() override;

    bool IsOpen() const override { return m_File != nullptr; }
    const std::string& Name() const override { return m_Name; }
    // A short read answers the file's error ("EOF" at the end).
    ErrName Read(void* buffer, uint32_t count, uint32_t* outRead) override;
    ErrName Seek(int64_t offset, uint16_t origin, uint64_t* outPos) override;
    uint64_t Position() const override { return m_Position; }
    uint64_t Size() override;
    std::unique_ptr<ISoundStream> Clone(ErrName* outErr) override;

private:
    std::string m_Name;
    uint64_t m_Position = 0;
    uint16_t m_OpenMode;
    std::unique_ptr<CFile> m_File;
};
