/*
 * Keeps the palette entries in a movable block and derives further blocks from them, so that
 * lookups can replace searches. SetSize comes first, since the builders fail until it has made
 * entries; the caller then fills the entries and runs the builders it needs. BucketCandidates
 * narrows the palette for one bucket and Nearer picks among what is left, directly for the inverse
 * table and through the stored lists for FindNearest. SetEntry leaves the derived blocks alone, so
 * a changed colour reaches them when their builder runs again. Blocks are held by handle and
 * locked through CBlockLock for one scope at a time.
 */
#include "engine/graphics/palette.h"

#include "engine/core/le.h"
#include "engine/core/movable_blocks.h"
#include "engine/files/file.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

ZR_IMPLEMENT_CLASS(CPalette, CObject, "CPalette")

const char ERR_PALNOMEM[] = "PALNOMEM";
const char ERR_PALBIGINDEX[] = "PALBIGINDEX";

namespace {

// The top three bits of each channel choose a bucket: 8 * 8 * 8.
constexpr int kBuckets = 512;
constexpr uint32_t kInverseSize = 32768;

// Channels are tested red, green, blue, and an entry is dropped at the first channel that is
// not nearer than the best so far.
bool Nearer(const TColor& a, const TColor& b, int32_t* best) {
    // One channel that reaches *best is enough to reject, because the distance is the largest of
    // the three. With *best 6, differences 3, 5, 2 pass and lower it to 5, while 3, 6, 0 stop at
    // green.
    const int32_t dr = std::abs(int32_t{a.red} - b.red);
    if (dr >= *best) return false;
    const int32_t dg = std::abs(int32_t{a.green} - b.green);
    if (dg >= *best) return false;
    const int32_t db = std::abs(int32_t{a.blue} - b.blue);
    if (db >= *best) return false;
    *best = std::max(dr, std::max(dg, db));
    return true;
}

// The entries that can be nearest to a cell corner (low + 0, 8, 16, 24 per channel) of the
// bucket whose low corner is (r, g, b), in palette order.
void BucketCandidates(const TColor* entries, uint32_t count, int r, int g, int b, std::vector<uint8_t>* out) {
    out->clear();
    std::vector<int32_t> least(count);
    // The smallest worst-case distance of any entry. Some entry is at most this far from every
    // corner, so an entry that cannot get below it adds nothing nearer.
    int32_t limit = INT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const int v[3] = {entries[i].red, entries[i].green, entries[i].blue};
        const int low[3] = {r, g, b};
        int32_t lo = 0, hi = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = v[c] - low[c];
            // l is the channel's least distance to the range low..low + 24, h its greatest. With
            // low 0, the value 40 gives l 16 and h 40; the value 10 gives l 0 and h 14.
            const int32_t l = d < 0 ? -d : d > 24 ? d - 24 : 0;
            const int32_t h = std::max(std::abs(d), std::abs(d - 24));
            lo = std::max(lo, l);
            hi = std::max(hi, h);
        }
        least[i] = lo;
        limit = std::min(limit, hi);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Needs the final limit, hence the second pass. The entry that set the limit passes, as
        // its least distance is at least 12 below its greatest, so a palette with entries never
        // yields an empty list. The index fits a byte because SetSize allows at most 256 entries.
        if (least[i] < limit) out->push_back(static_cast<uint8_t>(i));
    }
}

}  // namespace

CBlockLock::CBlockLock(uint32_t handle) : m_Handle(handle), m_Address(handle ? HandleLock(handle) : nullptr) {}
CBlockLock::~CBlockLock() {
    // Unlocks only after a successful lock, which keeps the two calls paired.
    if (m_Address) HandleUnlock(m_Handle);
}

CPalette::CPalette() {
    static std::atomic<uint64_t> s_NextSerial{0};
    // The atomic increment gives palettes made on different threads different numbers, starting at
    // 1.
    m_Serial = ++s_NextSerial;
}

CPalette::~CPalette() {
    FreeDerived();
    HandleFree(m_Entries);
}

// Goes through pointers to the fields so that each handle is zeroed once freed. The builders then
// allocate anew for the current count, and FindNearest goes back to scanning the entries.
void CPalette::FreeDerived() {
    for (uint32_t* h : {&m_InverseTable, &m_CandidateLists, &m_Table555, &m_Table565}) {
        HandleFree(*h);
        *h = 0;
    }
}

ErrName CPalette::SetSize(uint32_t count) {
    if (count == m_Count && m_Entries) return nullptr;
    // Tested before anything is freed, so a refused count leaves the palette as it was.
    if (count > kPaletteMaxCount) return ERR_BADPARAMS;
    FreeDerived();
    HandleFree(m_Entries);
    // Cleared before allocating, so a failure leaves an empty palette and not a count without a
    // block.
    m_Entries = 0;
    m_Count = 0;
    // A count of 0 still asks for room for one entry, so the request is never for zero bytes.
    m_Entries = HandleAlloc(std::max<size_t>(count, 1) * sizeof(TColor));
    if (!m_Entries) return ERR_PALNOMEM;
    m_Count = count;
    return nullptr;
}

ErrName CPalette::GetEntry(uint32_t index, TColor* out) {
    if (!m_Entries) return ERR_UNKNOWN;
    if (index >= m_Count) return ERR_PALBIGINDEX;
    CBlockLock lock(m_Entries);
    if (!lock.Get()) return ERR_LOCKFAIL;
    *out = lock.Get<TColor>()[index];
    return nullptr;
}

ErrName CPalette::SetEntry(uint32_t index, const TColor* colour) {
    if (!m_Entries) return ERR_UNKNOWN;
    if (index >= m_Count) return ERR_PALBIGINDEX;
    CBlockLock lock(m_Entries);
    if (!lock.Get()) return ERR_LOCKFAIL;
    lock.Get<TColor>()[index] = *colour;
    return nullptr;
}

ErrName CPalette::FindNearestInRange(const TColor* colour, uint32_t first, uint32_t last, uint32_t* outIndex,
                                     int32_t* bestDistance) {
    // Also catches a count of 0, so m_Count - 1 below cannot wrap.
    if (first >= m_Count) return ERR_INDEXOUTOFRANGE;
    last = std::min(last, m_Count - 1);
    if (last < first) return ERR_BADPARAMS;
    CBlockLock lock(m_Entries);
    const TColor* e = lock.Get<TColor>();
    if (!e) return nullptr;
    for (uint32_t i = first; i <= last; ++i) {
        // *bestDistance carries over between calls, so a caller can search several ranges in turn
        // and keep the nearest of them.
        if (Nearer(e[i], *colour, bestDistance)) *outIndex = i;
    }
    return nullptr;
}

ErrName CPalette::FindNearest(const TColor* colour, uint32_t* outIndex) {
    if (m_CandidateLists) {
        CBlockLock lock(m_CandidateLists);
        const uint8_t* block = lock.Get();
        if (block) {
            // Red 200, green 100, blue 50 give 6 * 64 + 3 * 8 + 1 = 409; the list lies between the
            // stored offsets 409 and 410.
            const int bucket = (colour->red >> 5) * 64 + (colour->green >> 5) * 8 + (colour->blue >> 5);
            const uint32_t from = LoadLE32(block + 4 * bucket), to = LoadLE32(block + 4 * (bucket + 1));
            // Larger than 255, the greatest channel difference, so the first candidate is
            // accepted.
            int32_t best = kNearestStartDistance;
            for (uint32_t at = from; at + 4 <= to; at += 4) {
                // The records carry their own copy of the colour, so the entries need no lock
                // here.
                const TColor c{block[at], block[at + 1], block[at + 2], 0};
                if (Nearer(c, *colour, &best)) *outIndex = block[at + 3];
            }
            return nullptr;
        }
    }
    // Also reached when the lists exist but cannot be locked. The test keeps m_Count - 1 from
    // wrapping.
    if (m_Count == 0) return nullptr;
    int32_t best = kNearestStartDistance;
    FindNearestInRange(colour, 0, m_Count - 1, outIndex, &best);
    return nullptr;
}

ErrName CPalette::BuildCandidateLists() {
    if (!m_Entries || m_Count == 0) return ERR_UNKNOWN;
    CBlockLock lock(m_Entries);
    const TColor* e = lock.Get<TColor>();
    if (!e) return ERR_LOCKFAIL;
    // The 513 offsets take 2052 bytes, where the first list begins. The total length is unknown
    // until the lists are made, so they grow in a vector and are copied into a block at the end.
    std::vector<uint8_t> block(4 * (kBuckets + 1));
    std::vector<uint8_t> list;
    int bucket = 0;
    for (int r = 0; r < 256; r += 32)
        for (int g = 0; g < 256; g += 32)
            for (int b = 0; b < 256; b += 32) {
                // The present size is where this bucket's list starts. The address is taken anew
                // each time because the insert below may move the vector. Red is the outer loop
                // and blue the inner one, so the counter matches the bucket number FindNearest
                // computes.
                StoreLE32(&block[4 * bucket++], static_cast<uint32_t>(block.size()));
                BucketCandidates(e, m_Count, r, g, b, &list);
                for (uint8_t i : list) block.insert(block.end(), {e[i].blue, e[i].green, e[i].red, i});
            }
    StoreLE32(&block[4 * kBuckets], static_cast<uint32_t>(block.size()));
    const uint32_t h = HandleAlloc(block.size());
    if (!h) return ERR_ALLOCFAIL;
    {
        CBlockLock out(h);
        std::memcpy(out.Get(), block.data(), block.size());
    }
    // The old lists go once the new block is filled, so a failed allocation leaves them in use.
    HandleFree(m_CandidateLists);
    m_CandidateLists = h;
    return nullptr;
}

ErrName CPalette::BuildInverseTable() {
    if (!m_Entries || m_Count == 0) return ERR_UNKNOWN;
    CBlockLock lock(m_Entries);
    const TColor* e = lock.Get<TColor>();
    if (!e) return ERR_LOCKFAIL;
    // The size does not depend on the count, so an existing block is refilled in place.
    if (!m_InverseTable) {
        m_InverseTable = HandleAlloc(kInverseSize);
        if (!m_InverseTable) return ERR_ALLOCFAIL;
    }
    CBlockLock table(m_InverseTable);
    uint8_t* inv = table.Get();
    std::vector<uint8_t> cands;
    for (int r = 0; r < 256; r += 32)
        for (int g = 0; g < 256; g += 32)
            for (int b = 0; b < 256; b += 32) {
                // One candidate list serves the 4 * 4 * 4 cells of the bucket.
                BucketCandidates(e, m_Count, r, g, b, &cands);
                for (int i = 0; i < 32; i += 8)
                    for (int j = 0; j < 32; j += 8)
                        for (int k = 0; k < 32; k += 8) {
                            const TColor cell{static_cast<uint8_t>(b + k), static_cast<uint8_t>(g + j),
                                              static_cast<uint8_t>(r + i), 0};
                            int32_t best = 32767;
                            uint8_t index = 0;
                            for (uint8_t c : cands) {
                                if (Nearer(e[c], cell, &best)) index = c;
                            }
                            // Red 40, green 16, blue 88 land at (5 << 10) | (2 << 5) | 11 = 5195.
                            inv[(((r + i) >> 3) << 10) | (((g + j) >> 3) << 5) | ((b + k) >> 3)] = index;
                        }
            }
    return nullptr;
}

ErrName CPalette::BuildTable16(uint32_t* handle, bool is565) {
    if (!m_Entries || m_Count == 0) return ERR_UNKNOWN;
    // An existing table has the right length, because SetSize frees it whenever the count changes.
    if (!*handle) *handle = HandleAlloc(m_Count * 2);
    if (!*handle) return ERR_UNKNOWN;
    CBlockLock lock(m_Entries), table(*handle);
    const TColor* e = lock.Get<TColor>();
    uint16_t* t = table.Get<uint16_t>();
    if (!e || !t) return ERR_LOCKFAIL;
    // Red 255, green 128, blue 0 become 0x7E00 in 5-5-5 and 0xFC00 in 5-6-5, where green keeps six
    // bits.
    for (uint32_t i = 0; i < m_Count; ++i) t[i] = is565 ? ColorTo565(e[i]) : ColorTo555(e[i]);
    return nullptr;
}

ErrName CPalette::Build555Table() { return BuildTable16(&m_Table555, false); }
ErrName CPalette::Build565Table() { return BuildTable16(&m_Table565, true); }

ErrName CPalette::WriteEntriesBGRA(CFile* file) {
    if (m_Count == 0) return nullptr;
    CBlockLock lock(m_Entries);
    const TColor* e = lock.Get<TColor>();
    if (!e) return ERR_LOCKFAIL;
    // Gathers the records first so that the file gets a single write, whose result is the answer.
    std::vector<uint8_t> records(4 * size_t{m_Count});
    for (uint32_t i = 0; i < m_Count; ++i) {
        records[4 * i] = e[i].blue;
        records[4 * i + 1] = e[i].green;
        records[4 * i + 2] = e[i].red;
        records[4 * i + 3] = e[i].reserved;
    }
    return file->Write(records.data(), 4 * m_Count);
}
