// palette.h -- colours, palettes of up to 256 colours and their derived lookup tables.
//
// A palette keeps its entries in a movable block and builds, on demand, the tables that the
// pixel converters and run-length images read instead of searching colours per pixel:
// - the inverse table: 32768 bytes; entry (r5 << 10) | (g5 << 5) | b5 holds the index nearest
//   to the colour (r5 * 8, g5 * 8, b5 * 8), the low corner of its 8 x 8 x 8 cell;
// - the candidate lists: for each of the 512 buckets of 32 x 32 x 32 values, numbered
//   (red >> 5) * 64 + (green >> 5) * 8 + (blue >> 5), the entries that can be nearest to some
//   cell corner of the bucket. The block starts with 513 32-bit offsets from its start (offset
//   512 ends the last list); a candidate is 4 bytes: blue, green, red, index;
// - the 5-5-5 and 5-6-5 tables: entry i is palette entry i as a 16-bit pixel.
//
// Nearest colour: the distance is the largest of the three channel differences; entries are
// visited in order and replace the best only when strictly nearer, so the earliest wins ties.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstdint>

class CFile;

// The layout of a BMP palette entry.
struct TColor {
    uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

extern const char ERR_PALNOMEM[];
extern const char ERR_PALBIGINDEX[];

constexpr uint32_t kPaletteMaxCount = 256;
constexpr int32_t kNearestStartDistance = 32000;

inline uint16_t ColorTo555(const TColor& c) {
    return static_cast<uint16_t>(((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3));
}
inline uint16_t ColorTo565(const TColor& c) {
    return static_cast<uint16_t>(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3));
}

class CPalette : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // Every palette gets the next serial number of the process when it is made: caches of
    // derived colours key on it, since a palette made later may take a freed one's address.
    CPalette();
    CPalette(const CPalette&) = delete;
    CPalette& operator=(const CPalette&) = delete;
    ~CPalette() override;

    // "PALBIGINDEX" when index >= count, the generic failure without entries.
    virtual ErrName GetEntry(uint32_t index, TColor* out);
    // As GetEntry; the derived tables are not touched.
    virtual ErrName SetEntry(uint32_t index, const TColor* colour);
    // Searches entries first..last (last lowered to count - 1) for one nearer than
    // *bestDistance; when found, stores its index and lowers *bestDistance. "INDEXOUTOFRANGE"
    // when first >= count, "BADPARAMS" when last < first; null without entries.
    virtual ErrName FindNearestInRange(const TColor* colour, uint32_t first, uint32_t last, uint32_t* outIndex,
                                       int32_t* bestDistance);
    // Through the colour's bucket of candidates when the lists exist, else over all entries;
    // *outIndex stays when there is nothing to search. Always null.
    virtual ErrName FindNearest(const TColor* colour, uint32_t* outIndex);
    // The generic failure without entries, "ALLOCFAIL" when a block cannot be had.
    virtual ErrName BuildInverseTable();
    virtual ErrName BuildCandidateLists();
    // Allocate the table when absent and fill it; the generic failure without entries or table.
    virtual ErrName Build555Table();
    virtual ErrName Build565Table();

    // count entries with undefined contents (nothing when the count does not change); the
    // derived tables are dropped. "PALNOMEM" when the block cannot be had, "BADPARAMS" above 256.
    ErrName SetSize(uint32_t count);
    uint32_t Count() const { return m_Count; }
    // Writes every entry as the 4-byte record (blue, green, red, reserved) that BMP and RLE files
    // hold; "LOCKFAIL" when the entries cannot be locked, else the file's error or null.
    ErrName WriteEntriesBGRA(CFile* file);

    // Handles of the blocks (0 when absent). Lock them through HandleLock while reading.
    uint32_t EntriesHandle() const { return m_Entries; }
    uint32_t InverseTableHandle() const { return m_InverseTable; }
    uint32_t CandidateListsHandle() const { return m_CandidateLists; }
    uint32_t Table555Handle() const { return m_Table555; }
    uint32_t Table565Handle() const { return m_Table565; }
    uint64_t Serial() const { return m_Serial; }

private:
    void FreeDerived();
    ErrName BuildTable16(uint32_t* handle, bool is565);

    uint32_t m_Entries = 0;
    uint32_t m_Count = 0;
    uint32_t m_InverseTable = 0;
    uint32_t m_CandidateLists = 0;
    uint32_t m_Table555 = 0;
    uint32_t m_Table565 = 0;
    uint64_t m_Serial;
};

// Locks a movable block for one scope; Get() is null when the handle is 0 or cannot be locked.
class CBlockLock {
public:
    explicit CBlockLock(uint32_t handle);
    ~CBlockLock();
    CBlockLock(const CBlockLock&) = delete;
    CBlockLock& operator=(const CBlockLock&) = delete;
    template <class T = uint8_t> T* Get() const { return static_cast<T*>(m_Address); }

private:
    uint32_t m_Handle;
    void* m_Address;
};
