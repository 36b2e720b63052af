// pack_fs_file.h -- one entry of a pack file, opened as a file of its own.
//
// The pack file system creates one CPackFSFile for every member it opens. The entry file keeps
// its own position inside the entry's byte range [start, start + size) of the pack file and
// turns every read into one positioned read of the pack file at the entry's absolute offset,
// so any number of entries of one pack may be open and read in any interleaving (from one
// thread at a time). It has no buffer and allocates nothing when reading. Writes are refused.
//
// It answers "CFile" to GetClassName: readers cannot tell it from any other file.
//
// The pack file belongs to the pack file system and is shared by all its entry files; an entry
// file never deletes it, so every entry file of a pack must be deleted before the pack is
// unmounted.
#pragma once

#include "engine/files/file.h"

#include <cstdint>

class CPackFSFile : public CFile {
public:
    // pack: the pack's open file (not owned); start and size: the entry's range as the pack
    // directory gives it (the directory check keeps it inside the pack).
    CPackFSFile(CFile* pack, uint32_t start, uint32_t size);

    // "EOF" when no byte is left; a request running past the end is cut short with an out
    // count and answers "EOF" without one (nothing is read, the position stays). The pack
    // file's own error passes through unchanged, leaving the position.
    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override;
    // "\"Not implemented yet\""; the out count is not written.
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override;
    // Origin 1 from the position, 2 from the end, anything else from the start. A position
    // below 0 answers "\"Unknown error\"" and leaves the position; past the end is accepted.
    ErrName Seek(int32_t offset, uint16_t origin) override;
    uint32_t GetSize() override { return m_Size; }
    uint32_t GetPos() override { return m_Pos; }
    // The pack file's Flush, its answer unchanged.
    ErrName Flush() override;
    // "\"Not implemented yet\"".
    ErrName Truncate() override;

    uint32_t GetStart() const { return m_Start; }

private:
    uint32_t m_Start;
    uint32_t m_Size;
    uint32_t m_Pos = 0;
};
