/*
 * Packs small integer cells into 32-bit words and moves whole grids to and from files and persist
 * streams. Resize supplies zeroed storage and SetSize derives the row layout that the cell
 * accessors index with. Both loading paths check the header, fill a scratch grid and hand it to
 * TakeFrom as the last step, so an early exit leaves the old cells in place. Both saving paths use
 * the same header and byte count.
 */
#include "game/entity/zr_grid.h"

#include "engine/core/le.h"
#include "engine/core/memory.h"
#include "engine/files/file.h"
#include "object/persist_stream.h"

#include <cstring>
#include <utility>
#include <vector>

ZRGridBase::ZRGridBase(uint32_t cellSize, uint32_t bits, uint32_t cellShift, uint32_t width, uint32_t height)
    : m_CellSize(cellSize), m_Bits(bits), m_CellShift(cellShift) {
    if (width == 0 && height == 0) return;
    // A constructor has no error to return, so a refused size or failed allocation ends as a 0 x 0
    // grid, which HasCells reports.
    if (Resize(width, height)) SetSize(0, 0);
}

ZRGridBase::~ZRGridBase() { Release(); }

void ZRGridBase::Release() {
    // The block is freed through its own start, since m_Data points inside it. Width and height
    // stay as they were; the caller sets them next.
    if (m_Allocation) GetMemoryManager()->Free(m_Allocation);
    m_Allocation = nullptr;
    m_Data = nullptr;
}

uint32_t ZRGridBase::CellBytes(uint32_t width, uint32_t height) const {
    // 64-bit arithmetic matters here: 32768 x 32768 with 16-bit cells of 4 units gives 131072 x
    // 32768 = 2^32, which would wrap to 0 in 32 bits.
    const uint64_t rows = static_cast<uint64_t>(height) * m_Bits / m_CellSize;
    return static_cast<uint32_t>(rows * width / (static_cast<uint64_t>(m_CellSize) * 8));
}

ErrName ZRGridBase::CheckSize(uint32_t width, uint32_t height) const {
    // The granule is the map width that fills one word: 32 x 16 / 1 = 512 units for 1-bit cells of
    // 16, so a width of 1000 is refused.
    const uint32_t granule = 32 * m_CellSize / m_Bits;
    if (width > kMaxSide || height > kMaxSide) return ERR_INVALIDFORMAT;
    if (width % granule != 0 || height % m_CellSize != 0) return ERR_INVALIDFORMAT;
    return nullptr;
}

void ZRGridBase::SetSize(uint32_t width, uint32_t height) {
    if (height == 0) height = width;
    m_Width = width;
    m_Height = height;
    // For example, width 1024 with 4-bit cells of 64 units: 16 columns x 4 bits / 32 = 2 words.
    m_WordsPerRow = static_cast<uint32_t>((static_cast<uint64_t>(width) >> m_CellShift) * m_Bits / 32);
    m_LastColumn = (width >> m_CellShift) - 1;
    m_LastRow = (height >> m_CellShift) - 1;
}

ErrName ZRGridBase::Resize(uint32_t width, uint32_t height) {
    if (height == 0) height = width;
    if (ErrName err = CheckSize(width, height)) return err;
    const uint32_t bytes = CellBytes(width, height);
    void* block = GetMemoryManager()->Alloc(static_cast<size_t>(bytes) + 32);
    if (!block) return ERR_ALLOCFAIL;
    // The old block goes only after the size check and the allocation have succeeded, which keeps
    // the grid usable on either error.
    Release();
    std::memset(block, 0, static_cast<size_t>(bytes) + 32);
    m_Allocation = block;
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    // The result lies 1 to 32 bytes above the block's start. An already aligned block moves by the
    // full 32, which is why 32 extra bytes are allocated.
    m_Data = reinterpret_cast<uint32_t*>((p + 32) & ~static_cast<uintptr_t>(31));
    SetSize(width, height);
    return nullptr;
}

void ZRGridBase::Clear() {
    if (m_Data) std::memset(m_Data, 0, GetCellBytes());
}

uint32_t ZRGridBase::GetCell(uint32_t x, uint32_t y) const {
    const uint32_t column = x >> m_CellShift, row = y >> m_CellShift;
    const uint32_t perWord = 32 / m_Bits;
    const uint32_t shift = (column % perWord) * m_Bits;
    // Shifting a 32-bit value by 32 is undefined in C++, so full-word cells get their mask written
    // out.
    const uint32_t mask = m_Bits == 32 ? 0xFFFFFFFFu : (1u << m_Bits) - 1;
    return (m_Data[static_cast<size_t>(row) * m_WordsPerRow + column / perWord] >> shift) & mask;
}

void ZRGridBase::SetCell(uint32_t x, uint32_t y, uint32_t value) {
    const uint32_t column = x >> m_CellShift, row = y >> m_CellShift;
    const uint32_t perWord = 32 / m_Bits;
    const uint32_t shift = (column % perWord) * m_Bits;
    const uint32_t mask = m_Bits == 32 ? 0xFFFFFFFFu : (1u << m_Bits) - 1;
    uint32_t& w = m_Data[static_cast<size_t>(row) * m_WordsPerRow + column / perWord];
    // The old bits are cleared before the new ones go in, and the value is masked so that excess
    // high bits cannot spill into neighbouring cells.
    w = (w & ~(mask << shift)) | ((value & mask) << shift);
}

void ZRGridBase::BuildHeader(uint8_t h[kHeaderSize]) const {
    StoreLE32(h, kMagic);
    StoreLE32(h + 4, m_CellSize);
    StoreLE32(h + 8, m_Bits);
    StoreLE32(h + 12, m_Width);
    StoreLE32(h + 16, (m_Height == 0 && m_Width != 0) ? m_Width : m_Height);
}

ErrName ZRGridBase::CheckHeader(const uint8_t h[kHeaderSize], uint32_t* width, uint32_t* height) const {
    if (LoadLE32(h) != kMagic) return ERR_BADFILEFORMAT;
    if (LoadLE32(h + 4) != m_CellSize || LoadLE32(h + 8) != m_Bits) return ERR_INVALIDFORMAT;
    *width = LoadLE32(h + 12);
    *height = LoadLE32(h + 16);
    return CheckSize(*width, *height);
}

void ZRGridBase::TakeFrom(ZRGridBase& other) {
    // Releasing first leaves null pointers to swap into the other grid, so its destructor frees
    // nothing and the block keeps a single owner.
    Release();
    std::swap(m_Allocation, other.m_Allocation);
    std::swap(m_Data, other.m_Data);
    SetSize(other.m_Width, other.m_Height);
}

namespace {

// A grid of the same kind as another, for reading into before the swap.
class CScratchGrid : public ZRGridBase {
public:
    // The shift is recovered from the cell size by counting trailing zeros (64 gives 6), which
    // relies on cell sizes being powers of two. It starts without storage.
    explicit CScratchGrid(const ZRGridBase& like)
        : ZRGridBase(like.GetCellSize(), like.GetBits(), static_cast<uint32_t>(__builtin_ctz(like.GetCellSize())), 0, 0) {}
};

}  // namespace

ErrName ZRGridBase::ReadFile(CFile* file) {
    if (!file) return ERR_BADPARAMS;
    uint8_t header[kHeaderSize] = {};
    StoreLE32(header, kMagic);
    if (ErrName err = file->Read(header, kHeaderSize)) return err;
    uint32_t width = 0, height = 0;
    if (ErrName err = CheckHeader(header, &width, &height)) return err;
    const uint32_t bytes = CellBytes(width, height ? height : width);
    // A file that says it is shorter than the cells: let the file answer its own error for the
    // bytes it has, without taking a block of the size the header claims.
    const uint32_t size = file->GetSize(), pos = file->GetPos();
    // A size of 0 counts as unknown and skips this test. Checking pos against size first keeps the
    // unsigned subtraction from wrapping.
    if (size != 0 && pos <= size && size - pos < bytes) {
        // One byte more than remains is requested, so the read runs past the end; ERR_EOF covers a
        // read that still reports success.
        std::vector<uint8_t> rest(static_cast<size_t>(size - pos) + 1);
        if (ErrName err = file->Read(rest.data(), static_cast<uint32_t>(rest.size()))) return err;
        return ERR_EOF;
    }
    CScratchGrid fresh(*this);
    if (ErrName err = fresh.Resize(width, height)) return err;
    if (bytes) {
        if (ErrName err = file->Read(fresh.m_Data, bytes)) return err;
    }
    TakeFrom(fresh);
    return nullptr;
}

ErrName ZRGridBase::WriteFile(CFile* file) const {
    if (!file) return ERR_BADPARAMS;
    uint8_t header[kHeaderSize];
    BuildHeader(header);
    if (ErrName err = file->Write(header, kHeaderSize)) return err;
    const uint32_t height = (m_Height == 0 && m_Width != 0) ? m_Width : m_Height;
    const uint32_t bytes = CellBytes(m_Width, height);
    if (bytes == 0) return nullptr;
    // The two byte counts differ when the stored height is 0 but the width is not, because only
    // the local height is replaced by the width.
    if (m_Data && bytes == GetCellBytes()) return file->Write(m_Data, bytes);
    // A grid without cells writes zeros, so header and cells always agree.
    std::vector<uint8_t> zeros(bytes, 0);
    return file->Write(zeros.data(), bytes);
}

void ZRGridBase::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "ZRGrid");
    uint8_t header[kHeaderSize] = {};
    if (!stream.IsLoading) {
        BuildHeader(header);
        stream.PersistMemory(header, kHeaderSize, "gridheader");
        // The height comes from the header just built, where 0 has already become the width.
        const uint32_t bytes = CellBytes(m_Width, LoadLE32(header + 16));
        if (!bytes) return;
        if (m_Data && bytes == GetCellBytes()) {
            stream.PersistMemory(m_Data, bytes, "griddata");
        } else {
            std::vector<uint8_t> zeros(bytes, 0);
            stream.PersistMemory(zeros.data(), bytes, "griddata");
        }
        return;
    }
    StoreLE32(header, kMagic);
    stream.PersistMemory(header, kHeaderSize, "gridheader");
    uint32_t width = 0, height = 0;
    if (ErrName err = CheckHeader(header, &width, &height)) throw CZRPersistException(err);
    const uint32_t bytes = CellBytes(width, height ? height : width);
    // Comparing with what the port still holds stops a false header from causing a large
    // allocation. Without a port the comparison is skipped.
    if (CZRPersistPort* port = stream.GetPort(); port && bytes > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    // An exception thrown from here on destroys this scratch grid during unwinding, before the
    // swap has touched the current cells.
    CScratchGrid fresh(*this);
    if (ErrName err = fresh.Resize(width, height)) throw CZRPersistException(err);
    if (bytes) stream.PersistMemory(fresh.m_Data, bytes, "griddata");
    TakeFrom(fresh);
}
