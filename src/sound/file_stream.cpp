/*
 * Reads an engine file as a sound stream, keeping its own position and handing it to each
 * positioned read. If the file did not open, reads and seeks fail and the size is 0.
 */
#include "sound/file_stream.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "sound/sound_errors.h"

CFileIStream::CFileIStream(const char* fileName, uint16_t openMode)
    : m_Name(fileName ? fileName : ""), m_OpenMode(openMode) {
    if (fileName) m_File = FileOpen(fileName, openMode);
}

CFileIStream::~CFileIStream() = default;

ErrName CFileIStream::Read(void* buffer, uint32_t count, uint32_t* outRead) {
    *outRead = 0;
    if (!m_File) return ERR_SOUNDFAIL;
    // Engine files keep 32-bit positions.
    if (m_Position > 0xFFFFFFFFu) return ERR_EOF;
    uint32_t got = 0;
    ErrName err = m_File->ReadAt(buffer, static_cast<uint32_t>(m_Position), count, &got);
    // Advances by what was really read, even when an error comes with it, so a short read leaves
    // the position after its last byte.
    m_Position += got;
    *outRead = got;
    return err;
}

ErrName CFileIStream::Seek(int64_t offset, uint16_t origin, uint64_t* outPos) {
    if (!m_File) return ERR_SOUNDFAIL;
    uint64_t pos = 0;
    // Engine files keep 32-bit positions.
    if (!ResolveSoundSeek(offset, origin, m_Position, m_File->GetSize(), &pos) || pos > 0xFFFFFFFFull)
        return ERR_SEEKFAIL;
    m_Position = pos;
    if (outPos) *outPos = m_Position;
    return nullptr;
}

uint64_t CFileIStream::Size() { return m_File ? m_File->GetSize() : 0; }

std::unique_ptr<ISoundStream> CFileIStream::Clone(ErrName* outErr) {
    // The copy opens the file again by name, so the two positions move independently afterwards.
    auto copy = std::make_unique<CFileIStream>(m_Name.c_str(), m_OpenMode);
    ErrName err = copy->IsOpen() ? copy->Seek(static_cast<int64_t>(m_Position), FILE_SEEK_BEGIN, nullptr) : ERR_SOUNDFAIL;
    if (outErr) *outErr = err;
    if (err) return nullptr;
    return copy;
}
