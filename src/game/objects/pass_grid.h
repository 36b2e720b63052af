// pass_grid.h -- a one-bit passability grid: one bit per 16 x 16 map units.
//
// Rows of 32-bit words, the first cell of a word in its least significant bit, so a row of the
// map is width / 512 words. The data block comes from the memory manager with 32 spare bytes and
// is aligned to 32 bytes. Map grid files and entity passability files store the same layout
// after a 20-byte header of five little-endian words: magic 0x47524944 ("DIRG" in file order),
// cell size 16, bits per cell 1, width, height (map units).
//
// Widths and heights come from files: a grid is accepted only when the width is a multiple of
// 512, the height a multiple of 16, and both at most 32768, so the layout always matches the
// block and no cell lies outside it.
#pragma once

#include "engine/core/errors.h"
#include "object/persistent.h"

#include <cstdint>

class CFile;

class ZRPassGrid : public CZRPersistent {
public:
    static constexpr uint32_t kMagic = 0x47524944u;
    static constexpr uint32_t kCellSize = 16;
    static constexpr uint32_t kMaxSide = 32768;

    ZRPassGrid() = default;
    ~ZRPassGrid() override;
    ZRPassGrid(const ZRPassGrid&) = delete;
    ZRPassGrid& operator=(const ZRPassGrid&) = delete;

    // An empty grid of that size; "INVALIDFORMAT" for a size the layout cannot hold,
    // "ALLOCFAIL" when the block cannot be had.
    ErrName Create(uint32_t width, uint32_t height);
    // Reads header and data from an open file: "BADFILEFORMAT" for a wrong magic,
    // "INVALIDFORMAT" for a wrong layout, a read error as it came. Keeps no new block on failure.
    ErrName ReadFile(CFile* file);
    // XML-only section "ZRGrid": "gridheader" (20 bytes), then "griddata".
    void Persist(CZRPersistStream& stream) override;

    bool Get(uint32_t cx, uint32_t cy) const;
    void Set(uint32_t cx, uint32_t cy, bool on);

    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    uint32_t GetDataSize() const { return DataSize(m_Width, m_Height); }
    const uint32_t* GetData() const { return m_Data; }

    static uint32_t DataSize(uint32_t width, uint32_t height) {
        return static_cast<uint32_t>((static_cast<uint64_t>(height) / 16) * (width / 16) / 8);
    }
    // Null when the size is acceptable, else "INVALIDFORMAT".
    static ErrName CheckSize(uint32_t width, uint32_t height);

private:
    ErrName CheckHeader(const uint8_t header[20], uint32_t* width, uint32_t* height) const;
    // Replaces the block with a zeroed one of the stated size.
    ErrName Allocate(uint32_t width, uint32_t height);
    void Release();

    uint32_t* m_Data = nullptr;  // aligned, inside m_Raw
    void* m_Raw = nullptr;
    uint32_t m_Width = 0, m_Height = 0;
    uint32_t m_WordsPerRow = 0;
    int32_t m_LastCol = -1, m_LastRow = -1;
};
