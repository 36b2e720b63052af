/*
 * Stores one bit per 16 by 16 square of the map, 32 to a word, row after row in a block aligned to
 * 32 bytes. Create, ReadFile and loading through Persist all pass CheckSize and Allocate, which
 * set the dimensions that Get and Set rely on for their bounds. Files and streams share a 20-byte
 * little-endian header followed by the raw words. An empty grid has no data and last indices of
 * -1, so reads give false and writes do nothing.
 */
#include "game/objects/pass_grid.h"

#include "engine/core/le.h"
#include "engine/core/memory.h"
#include "engine/files/file.h"
#include "object/persist_stream.h"

#include <cstring>
#include <vector>

ZRPassGrid::~ZRPassGrid() { Release(); }

void ZRPassGrid::Release() {
    if (m_Raw) GetMemoryManager()->Free(m_Raw);
    m_Raw = nullptr;
    m_Data = nullptr;
    m_Width = m_Height = m_WordsPerRow = 0;
    m_LastCol = m_LastRow = -1;
}

// A width of 512 is 32 squares of 16, exactly one word, so no row ends inside a word. Zero passes
// both tests. Null means success.
ErrName ZRPassGrid::CheckSize(uint32_t width, uint32_t height) {
    if (width > kMaxSide || height > kMaxSide || width % 512 != 0 || height % kCellSize != 0) return ERR_INVALIDFORMAT;
    return nullptr;
}

ErrName ZRPassGrid::Allocate(uint32_t width, uint32_t height) {
    if (ErrName err = CheckSize(width, height)) return err;
    const uint32_t size = DataSize(width, height);
    // The 32 spare bytes leave room to round up to a multiple of 32: a block at 0x1004 gets its
    // data at 0x1020. m_Raw keeps the original address, the one that must be freed.
    void* raw = GetMemoryManager()->Alloc(static_cast<size_t>(size) + 32);
    if (!raw) return ERR_ALLOCFAIL;
    // The old block goes only after the new one is there, so a failed allocation leaves the grid
    // unchanged.
    Release();
    m_Raw = raw;
    const uintptr_t p = reinterpret_cast<uintptr_t>(raw);
    m_Data = reinterpret_cast<uint32_t*>((p + 31) & ~static_cast<uintptr_t>(31));
    std::memset(m_Data, 0, size);
    m_Width = width;
    m_Height = height;
    m_WordsPerRow = width / 512;
    m_LastCol = static_cast<int32_t>(width / 16) - 1;
    m_LastRow = static_cast<int32_t>(height / 16) - 1;
    return nullptr;
}

ErrName ZRPassGrid::Create(uint32_t width, uint32_t height) { return Allocate(width, height); }

// The sizes are written before CheckSize judges them, so callers may use them only when null is
// returned.
ErrName ZRPassGrid::CheckHeader(const uint8_t h[20], uint32_t* width, uint32_t* height) const {
    if (LoadLE32(h) != kMagic) return ERR_BADFILEFORMAT;
    if (LoadLE32(h + 4) != kCellSize || LoadLE32(h + 8) != 1) return ERR_INVALIDFORMAT;
    *width = LoadLE32(h + 12);
    *height = LoadLE32(h + 16);
    return CheckSize(*width, *height);
}

ErrName ZRPassGrid::ReadFile(CFile* file) {
    if (!file) return ERR_BADPARAMS;
    uint8_t header[20];
    uint32_t got = 0;
    if (ErrName err = file->Read(header, sizeof header, &got)) return err;
    if (got != sizeof header) return ERR_EOF;
    uint32_t width = 0, height = 0;
    if (ErrName err = CheckHeader(header, &width, &height)) return err;
    // Read into a block of its own first: a failed read leaves the grid as it was.
    ZRPassGrid fresh;
    if (ErrName err = fresh.Allocate(width, height)) return err;
    const uint32_t size = DataSize(width, height);
    if (ErrName err = file->Read(fresh.m_Data, size, &got)) return err;
    if (got != size) return ERR_EOF;
    // Release nulls the pointers first, so the swap hands fresh two nulls and its destructor does
    // not free the block taken over here.
    Release();
    std::swap(m_Raw, fresh.m_Raw);
    std::swap(m_Data, fresh.m_Data);
    m_Width = fresh.m_Width;
    m_Height = fresh.m_Height;
    m_WordsPerRow = fresh.m_WordsPerRow;
    m_LastCol = fresh.m_LastCol;
    m_LastRow = fresh.m_LastRow;
    return nullptr;
}

void ZRPassGrid::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "ZRGrid");
    uint8_t header[20];
    if (!stream.IsLoading) {
        // A grid of height 0 is written as a square one. Its data is written at that size too
        // (zeros), so that the header and the data that follows it always agree.
        const uint32_t height = (m_Height == 0 && m_Width != 0) ? m_Width : m_Height;
        StoreLE32(header, kMagic);
        StoreLE32(header + 4, kCellSize);
        StoreLE32(header + 8, 1);
        StoreLE32(header + 12, m_Width);
        StoreLE32(header + 16, height);
        stream.PersistMemory(header, sizeof header, "gridheader");
        const uint32_t size = DataSize(m_Width, height);
        if (size == GetDataSize()) {
            if (size) stream.PersistMemory(m_Data, size, "griddata");
        } else {
            std::vector<uint8_t> zeros(size, 0);
            stream.PersistMemory(zeros.data(), size, "griddata");
        }
        return;
    }
    stream.PersistMemory(header, sizeof header, "gridheader");
    uint32_t width = 0, height = 0;
    if (ErrName err = CheckHeader(header, &width, &height)) throw CZRPersistException(err);
    const uint32_t size = DataSize(width, height);
    // Compared before allocating, so that a header claiming more data than the port still holds is
    // refused without reserving the memory.
    if (CZRPersistPort* port = stream.GetPort(); port && size > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    if (ErrName err = Allocate(width, height)) throw CZRPersistException(err);
    if (size) stream.PersistMemory(m_Data, size, "griddata");
}

// With 2 words per row, cell (40, 1) is bit 8 of word 3. The casts to int64_t keep a last index of
// -1 below every cx and cy; an unsigned comparison would turn it into a huge limit.
bool ZRPassGrid::Get(uint32_t cx, uint32_t cy) const {
    if (!m_Data || static_cast<int64_t>(cx) > m_LastCol || static_cast<int64_t>(cy) > m_LastRow) return false;
    return (m_Data[cy * m_WordsPerRow + cx / 32] >> (cx % 32)) & 1u;
}

void ZRPassGrid::Set(uint32_t cx, uint32_t cy, bool on) {
    if (!m_Data || static_cast<int64_t>(cx) > m_LastCol || static_cast<int64_t>(cy) > m_LastRow) return;
    uint32_t& w = m_Data[cy * m_WordsPerRow + cx / 32];
    if (on) w |= 1u << (cx % 32);
    else w &= ~(1u << (cx % 32));
}
