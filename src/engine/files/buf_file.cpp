/*
 * Serves the CFile calls from a fixed block of memory, copying bytes at a position that reads,
 * writes and seeks share. Reads and writes advance it to the size at most, and Seek keeps it from
 * passing the size, so the remaining room, size minus position, cannot wrap below zero. A null
 * buffer counts as size 0.
 */
#include "engine/files/buf_file.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CBufFile, CFile, "CBufFile")

CBufFile::CBufFile(void* buffer, uint32_t size) : m_pBuffer(static_cast<uint8_t*>(buffer)), m_Size(buffer ? size : 0) {
    m_Ready = 1;
    m_OwnsUnderlying = 1;
}

ErrName CBufFile::Read(void* buffer, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    const uint32_t rest = m_Size - m_Pos;
    // With size 10 and position 8, a request for 5 copies 2 when an out count is given; without
    // one it fails, copies nothing and keeps the position.
    if (count > rest) {
        if (!outCount) return ERR_READFAIL;
        count = rest;
    }
    if (count) std::memcpy(buffer, m_pBuffer + m_Pos, count);
    m_Pos += count;
    if (outCount) *outCount = count;
    return nullptr;
}

ErrName CBufFile::Write(const void* data, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    const uint32_t rest = m_Size - m_Pos;
    if (count > rest) {
        if (!outCount) return ERR_WRITEFAIL;
        count = rest;
    }
    if (count) std::memcpy(m_pBuffer + m_Pos, data, count);
    m_Pos += count;
    if (outCount) *outCount = count;
    return nullptr;
}

ErrName CBufFile::Seek(int32_t offset, uint16_t origin) {
    const int64_t size = m_Size;
    switch (origin) {
    case FILE_SEEK_BEGIN:
        if (offset < 0 || offset >= size) return ERR_SEEKFAIL;
        m_Pos = static_cast<uint32_t>(offset);
        return nullptr;
    case FILE_SEEK_CURRENT: {
        const int64_t pos = static_cast<int64_t>(m_Pos) + offset;
        // Zero and backward moves are accepted from the position just past the last byte, where a
        // full read ends.
        if (pos < 0 || (offset > 0 && pos >= size)) return ERR_SEEKFAIL;
        m_Pos = static_cast<uint32_t>(pos);
        return nullptr;
    }
    case FILE_SEEK_END:
        if (offset < 0 || offset >= size) return ERR_SEEKFAIL;
        m_Pos = static_cast<uint32_t>(size - 1 - offset);
        return nullptr;
    default: return nullptr;
    }
}

ErrName CBufFile::MoveData(uint32_t dest, uint32_t src, uint32_t count, uint32_t, void*) {
    if (static_cast<uint64_t>(src) + count > m_Size || static_cast<uint64_t>(dest) + count > m_Size)
        return ERR_READFAIL;
    if (count) std::memmove(m_pBuffer + dest, m_pBuffer + src, count);
    return nullptr;
}
