// zr_grid.h -- the packed grid family: every per-area quantity of the world.
//
// A grid covers width x height map units with square cells of `cell size` units, each cell
// `bits` wide, packed into rows of 32-bit words from the least significant bit upward; rows run
// top first. One template member per (cell size, bits) pair; the work is done once in the
// non-template base with the two constants as fields. Every member answers "CZRPersistent" as
// its class name (no identity of its own).
//
// Storage: the cell bytes plus 32 come from the engine memory manager and `data` is the first
// 32-byte boundary strictly above the block's start. Locate does no bounds check: callers keep
// points inside 0 .. width-1, 0 .. height-1 (the map clips every area to its bounds).
//
// The grid file (".grid") and the saved form are the same bytes: a 20-byte little-endian header
// (magic 0x47524944, "DIRG" in file order; cell size; bits; width; height) and the cells as
// stored. Sizes read from outside data are checked (CheckSize): width and height at most 32768,
// the width a multiple of 32 x cell size / bits (whole words to a row) and the height a
// multiple of the cell size; anything else is "INVALIDFORMAT". A reader reads into a new block
// and swaps it in only when every byte arrived, so a failed read leaves the grid as it was
// (a grid left without cells would crash its first reader).
#pragma once

#include "engine/core/errors.h"
#include "object/persistent.h"

#include <cstddef>
#include <cstdint>

class CFile;

class ZRGridBase : public CZRPersistent {
public:
    static constexpr uint32_t kMagic = 0x47524944u;
    static constexpr uint32_t kHeaderSize = 20;
    static constexpr uint32_t kMaxSide = 32768;

    ~ZRGridBase() override;
    ZRGridBase(const ZRGridBase&) = delete;
    ZRGridBase& operator=(const ZRGridBase&) = delete;

    uint32_t GetCellSize() const { return m_CellSize; }
    uint32_t GetBits() const { return m_Bits; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    uint32_t GetWordsPerRow() const { return m_WordsPerRow; }
    uint32_t GetLastColumn() const { return m_LastColumn; }
    uint32_t GetLastRow() const { return m_LastRow; }
    uint32_t* GetData() { return m_Data; }
    const uint32_t* GetData() const { return m_Data; }
    bool HasCells() const { return m_Data != nullptr; }
    // The byte size of the cells: ((height x bits) / cell size) x width / (cell size x 8).
    uint32_t GetCellBytes() const { return CellBytes(m_Width, m_Height); }
    uint32_t CellBytes(uint32_t width, uint32_t height) const;

    // Null when a grid of this kind can hold that size, else "INVALIDFORMAT".
    ErrName CheckSize(uint32_t width, uint32_t height) const;
    // Sets width, height (0: the width), words per row, last column and last row. The storage
    // is not touched; the readers and constructors allocate to match.
    void SetSize(uint32_t width, uint32_t height);
    // A new zero-filled storage of the given size (height 0: square). "INVALIDFORMAT" for a
    // size the layout cannot hold, "ALLOCFAIL" without memory; the grid is then unchanged.
    ErrName Resize(uint32_t width, uint32_t height);
    // Fills the cell bytes with zero.
    void Clear();

    // The value of the cell holding map point (x, y), and its replacement. No bounds check.
    uint32_t GetCell(uint32_t x, uint32_t y) const;
    void SetCell(uint32_t x, uint32_t y, uint32_t value);

    // Reads a grid file from the file's position: the file's error name for a short or failed
    // read, "BADFILEFORMAT" for another magic, "INVALIDFORMAT" for another cell size or bit
    // count or a size the layout cannot hold. The grid changes only on success.
    ErrName ReadFile(CFile* file);
    // Writes header and cells; the file's error name on failure.
    ErrName WriteFile(CFile* file) const;
    // Section "ZRGrid" (XML only): "gridheader", then "griddata". Loading throws
    // CZRPersistException with the reader's names; the grid changes only on success.
    void Persist(CZRPersistStream& stream) override;

    // The 20 header bytes the grid writes (height 0 written as the width).
    void BuildHeader(uint8_t out[kHeaderSize]) const;

protected:
    ZRGridBase(uint32_t cellSize, uint32_t bits, uint32_t cellShift, uint32_t width, uint32_t height);

    uint32_t* m_Data = nullptr;
    void* m_Allocation = nullptr;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_WordsPerRow = 0;
    uint32_t m_LastColumn = 0;
    uint32_t m_LastRow = 0;
    const uint32_t m_CellSize;
    const uint32_t m_Bits;
    const uint32_t m_CellShift;  // log2 of the cell size

private:
    // Checks a header against this kind: the width and height it names, or an error name.
    ErrName CheckHeader(const uint8_t header[kHeaderSize], uint32_t* width, uint32_t* height) const;
    // Takes over another grid's storage and size (same kind).
    void TakeFrom(ZRGridBase& other);
    void Release();
};

template <uint32_t CellSize, uint32_t Bits> class ZRGrid : public ZRGridBase {
    static_assert(CellSize != 0 && (CellSize & (CellSize - 1)) == 0, "cell sizes are powers of two");
    static_assert(Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8 || Bits == 16, "cells divide a word");

public:
    static constexpr uint32_t kCellSize = CellSize;
    static constexpr uint32_t kBits = Bits;
    static constexpr uint32_t kCellShift = static_cast<uint32_t>(__builtin_ctz(CellSize));
    static constexpr uint32_t kCellsPerWord = 32 / Bits;
    static constexpr uint32_t kMask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    // The width granule: the least width whose rows fill whole words.
    static constexpr uint32_t kWidthGranule = 32 * CellSize / Bits;

    // An empty grid (no cells); readers and Resize give it storage.
    ZRGrid() : ZRGridBase(CellSize, Bits, kCellShift, 0, 0) {}
    // width x height (height 0: square), all storage zero-filled. A size the layout cannot hold
    // leaves the grid without cells.
    ZRGrid(uint32_t width, uint32_t height) : ZRGridBase(CellSize, Bits, kCellShift, width, height) {}

    // The word holding the cell of map point (x, y) and the cell's shift in it.
    uint32_t* Locate(uint32_t x, uint32_t y, uint32_t* shift) const {
        const uint32_t column = x >> kCellShift, row = y >> kCellShift;
        *shift = (column % kCellsPerWord) * Bits;
        return m_Data + static_cast<size_t>(row) * m_WordsPerRow + column / kCellsPerWord;
    }
    uint32_t Get(uint32_t x, uint32_t y) const {
        uint32_t shift = 0;
        const uint32_t word = *Locate(x, y, &shift);
        return (word >> shift) & kMask;
    }
    void Set(uint32_t x, uint32_t y, uint32_t value) {
        uint32_t shift = 0;
        uint32_t* w = Locate(x, y, &shift);
        *w = (*w & ~(kMask << shift)) | ((value & kMask) << shift);
    }
};

// The members of the family.
using ZRGridPass = ZRGrid<16, 1>;       // map: pass grid, set = blocked
using ZRGridHeight = ZRGrid<32, 8>;     // terrain: heights and light
using ZRGridNibble = ZRGrid<64, 4>;     // terrain: types and transitions
using ZRGridDecor = ZRGrid<64, 16>;     // map: decor per 64-unit cell
using ZRGridFog = ZRGrid<256, 2>;       // fog of war
using ZRGridExplSlot = ZRGrid<1024, 16>;  // exploration: 2 bits for each of 8 players
using ZRGridExplFine = ZRGrid<32, 4>;   // exploration: fine grids
using ZRGridSPF2 = ZRGrid<1, 2>;        // smart path finder
using ZRGridSPF16 = ZRGrid<4, 16>;      // smart path finder
using ZRGridArea = ZRGrid<128, 1>;      // computer player's area analysis
