#include "engine/files/pack_fs_file.h"

CPackFSFile::CPackFSFile(CFile* pack, uint32_t start, uint32_t size) : m_Start(start), m_Size(size) {
    SetUnderlying(pack, false);
    m_OpenMode = 0;  // the mode the member was opened with is not kept
    m_Ready = 1;
}

ErrName CPackFSFile::Read(void* buffer, uint32_t count, uint32_t* outCount) {
    if (outCount) *outCount = 0;
    if (m_Pos >= m_Size) return ERR_EOF;
    if (uint64_t{m_Pos} + count > m_Size) {
        if (!outCount) return ERR_EOF;
        count = m_Size - m_Pos;
    }
    // One call for the whole count and without an out count: the pack file delivers all of it
    // or fails. start + position lies inside the pack, so the sum fits.
    if (ErrName err = m_pUnderlying->ReadAt(buffer, m_Start + m_Pos, count)) return err;
    m_Pos += count;
    if (outCount) *outCount = count;
    return nullptr;
}

ErrName CPackFSFile::Write(const void*, uint32_t, uint32_t*) { return ERR_NOTIMPL; }

ErrName CPackFSFile::Seek(int32_t offset, uint16_t origin) {
    int64_t base = 0;
    if (origin == FILE_SEEK_CURRENT) base = m_Pos;
    else if (origin == FILE_SEEK_END) base = m_Size;
    const int64_t pos = base + offset;
    // A position that does not fit the 32-bit field is refused like a negative one.
    if (pos < 0 || pos > int64_t{UINT32_MAX}) return ERR_UNKNOWN;
    m_Pos = static_cast<uint32_t>(pos);
    return nullptr;
}

ErrName CPackFSFile::Flush() { return m_pUnderlying->Flush(); }
ErrName CPackFSFile::Truncate() { return ERR_NOTIMPL; }
