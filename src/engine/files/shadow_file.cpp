/*
 * Lays a table of changed stretches over a base file and keeps the changed bytes in a second file.
 * Read and Write walk their range piece by piece, asking FirstEndingAfter at each step whether an
 * extent covers the position. Write has AddExtent cover a bare stretch first, and the bytes around
 * it come from the base through FillShadow and ReadUncovered. m_Size is the visible end,
 * m_BaseValid limits how much of the base may still show, and m_CommittedSize is what Discard
 * returns to. Commit replays the extents into the base and ends with Discard.
 */
#include "engine/files/shadow_file.h"

#include <algorithm>
#include <cstring>

ZR_IMPLEMENT_CLASS(CShadowFile, CFile, "CShadowFile")

namespace {

constexpr uint64_t kMaxPos = 0xFFFFFFFFull;
constexpr uint32_t kCommitBuffer = 32 * 1024;
constexpr size_t kTableGrowth = 256;

// Seek from the start to any 32-bit position through the signed seek offset.
ErrName ShadowSeekTo(CFile* f, uint32_t pos) {
    if (pos <= 0x7FFFFFFF) return f->Seek(static_cast<int32_t>(pos), FILE_SEEK_BEGIN);
    // The signed offset cannot reach this far in one step: 3,000,000,000 is 2,147,483,647 from the
    // start and then 852,516,353 more.
    if (ErrName err = f->Seek(0x7FFFFFFF, FILE_SEEK_BEGIN)) return err;
    return f->Seek(static_cast<int32_t>(pos - 0x7FFFFFFFu), FILE_SEEK_CURRENT);
}

} // namespace

CShadowFile::CShadowFile(std::unique_ptr<CFile> shadow, CFile* base, uint32_t alignUnit, bool ownsBase)
    : m_pShadow(std::move(shadow)), m_Unit(alignUnit ? alignUnit : 1) {
    SetUnderlying(base, ownsBase);
    // Three equal sizes and no extents mean "unchanged", which SetBase tests for.
    m_CommittedSize = m_Size = m_BaseValid = base ? base->GetSize() : 0;
    m_Pos = base ? base->GetPos() : 0;
    if (m_Unit >= 2) m_AlignBuffer.resize(m_Unit);
    m_Extents.reserve(kTableGrowth);
    m_Ready = 1;
}

CShadowFile::~CShadowFile() = default;

// A binary search, valid because sorted extents that do not overlap also have ascending ends. With
// extents [0, 100) and [200, 250), position 99 gives 0, 100 gives 1 and 250 gives 2, the table's
// size. The extent found may start after pos, so callers must still compare its basePos.
size_t CShadowFile::FirstEndingAfter(uint32_t pos) const {
    auto it = std::partition_point(m_Extents.begin(), m_Extents.end(), [pos](const TExtent& e) {
        return static_cast<uint64_t>(e.basePos) + e.length <= pos;
    });
    return static_cast<size_t>(it - m_Extents.begin());
}

ErrName CShadowFile::ReadUncovered(uint8_t* out, uint32_t pos, uint32_t n) {
    uint32_t valid = m_BaseValid;
    // The base can be shorter than m_BaseValid, for instance after SetBase on a changed file. With
    // 100 valid bytes, reading 20 at 90 takes 10 from the base and clears 10.
    if (Base()) valid = std::min(valid, Base()->GetSize());
    else valid = 0;
    const uint32_t fromBase = pos < valid ? std::min(n, valid - pos) : 0;
    if (fromBase) {
        ++m_Stats.baseReads;
        if (ErrName err = Base()->ReadAt(out, pos, fromBase)) return err;
    }
    if (n > fromBase) std::memset(out + fromBase, 0, n - fromBase);
    return nullptr;
}

ErrName CShadowFile::FillShadow(uint32_t shadowPos, uint32_t basePos, uint32_t n) {
    if (!n) return nullptr;
    std::vector<uint8_t> local;
    uint8_t* buf = m_AlignBuffer.data();
    uint32_t chunk = static_cast<uint32_t>(m_AlignBuffer.size());
    // Padding is shorter than a unit and fits the align buffer, so it needs no allocation. A long
    // gap, or having no unit at all, gets a local buffer of at most 64 KB: 100,000 bytes go as
    // 65,536 and 34,464.
    if (chunk < n && chunk < 65536) {
        chunk = std::min<uint32_t>(n, 65536);
        local.resize(chunk);
        buf = local.data();
    }
    while (n) {
        const uint32_t k = std::min(n, chunk);
        if (ErrName err = ReadUncovered(buf, basePos, k)) return err;
        ++m_Stats.shadowTransfers;
        if (ErrName err = m_pShadow->WriteAt(buf, shadowPos, k)) return err;
        basePos += k;
        shadowPos += k;
        n -= k;
    }
    return nullptr;
}

// Reserves shadow space for [p, q) and fills only the bytes around it; Write stores the caller's
// bytes afterwards. With unit 512, [700, 900) becomes [512, 1024), so 188 bytes before and 124
// after are copied. The table and m_ShadowUsed change only once both fills succeed, so a failed
// fill leaves no half-filled extent.
ErrName CShadowFile::AddExtent(uint32_t p, uint32_t q, uint32_t nextBase) {
    const size_t at = FirstEndingAfter(p);
    uint64_t s = p;
    const uint32_t lastEnd = m_Extents.empty() ? 0 : m_Extents.back().basePos + m_Extents.back().length;
    // A write beyond the end and beyond every extent: the gap in between becomes part of it.
    if (p > m_Size && p >= lastEnd) s = std::max(m_Size, lastEnd);
    uint64_t e = q;
    if (m_Unit >= 2) {
        s -= s % m_Unit;
        if (e % m_Unit) e += m_Unit - e % m_Unit;
        e = std::min<uint64_t>({e, kMaxPos, nextBase});
    }
    const uint64_t length = e - s;
    // Shadow space is only ever appended until ForgetChanges resets it, so extents dropped by
    // Truncate still count towards this limit.
    if (static_cast<uint64_t>(m_ShadowUsed) + length > kMaxPos) return ERR_WRITEFAIL;
    const uint32_t shadowPos = m_ShadowUsed;
    if (ErrName err = FillShadow(shadowPos, static_cast<uint32_t>(s), static_cast<uint32_t>(p - s))) return err;
    if (ErrName err = FillShadow(shadowPos + (q - static_cast<uint32_t>(s)), q, static_cast<uint32_t>(e - q)))
        return err;
    if (at > 0) {
        TExtent& prev = m_Extents[at - 1];
        // Extents join only when they touch in both files, since one shadowPos must serve the
        // whole length. Without a unit, writing 100 bytes at 0 and then 100 at 100 leaves one
        // extent of 200.
        if (prev.basePos + prev.length == s && prev.shadowPos + prev.length == shadowPos) {
            prev.length += static_cast<uint32_t>(length);
            m_ShadowUsed += static_cast<uint32_t>(length);
            return nullptr;
        }
    }
    if (m_Extents.size() == m_Extents.capacity()) m_Extents.reserve(m_Extents.size() + kTableGrowth);
    m_Extents.insert(m_Extents.begin() + static_cast<std::ptrdiff_t>(at),
                     TExtent{static_cast<uint32_t>(s), static_cast<uint32_t>(length), shadowPos});
    m_ShadowUsed += static_cast<uint32_t>(length);
    return nullptr;
}

std::vector<CShadowFile::TPiece> CShadowFile::GetPieces() {
    std::vector<TPiece> out;
    const uint32_t valid = Base() ? std::min(m_BaseValid, Base()->GetSize()) : 0;
    // As ReadUncovered: the base below the valid size, zeros above.
    auto uncovered = [&](uint32_t p, uint32_t q) {
        if (p >= q) return;
        // Splits the stretch where the base stops being valid. With valid at 100, [50, 200) gives
        // 50 base bytes and 100 zeros; a stretch starting at 150 is all zeros.
        const uint32_t b = std::min(q, std::max(p, valid));
        if (b > p) out.push_back({kPieceBase, p, b - p, p});
        if (q > b) out.push_back({kPieceZeros, b, q - b, 0});
    };
    uint32_t at = 0;
    for (const TExtent& x : m_Extents) {
        if (x.basePos >= m_Size) break;
        uncovered(at, x.basePos);
        // Padding past the end is not part of the file: an extent [512, 1024) in a file of 900
        // bytes yields 388 bytes.
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(x.basePos) + x.length, m_Size));
        out.push_back({kPieceShadow, x.basePos, end - x.basePos, x.shadowPos});
        at = end;
    }
    uncovered(at, m_Size);
    return out;
}

ErrName CShadowFile::Read(void* buffer, uint32_t count, uint32_t* outCount) {
    ++m_Stats.operations;
    if (outCount) *outCount = 0;
    // At or beyond the end, asking for nothing still succeeds.
    if (m_Pos >= m_Size) return count ? ERR_EOF : nullptr;
    const uint32_t n = std::min(count, m_Size - m_Pos);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    ErrName err = nullptr;
    while (done < n && !err) {
        const uint32_t p = m_Pos + done;
        const size_t i = FirstEndingAfter(p);
        uint32_t piece;
        if (i < m_Extents.size() && m_Extents[i].basePos <= p) {
            const TExtent& x = m_Extents[i];
            piece = std::min(n - done, x.basePos + x.length - p);
            ++m_Stats.shadowTransfers;
            err = m_pShadow->ReadAt(out + done, x.shadowPos + (p - x.basePos), piece);
        } else {
            // An uncovered piece must stop where the next extent starts, or stale base bytes would
            // hide newer ones. With an extent at [100, 150), reading [0, 200) takes three pieces.
            const uint64_t limit = i < m_Extents.size() ? m_Extents[i].basePos : kMaxPos + 1;
            piece = static_cast<uint32_t>(std::min<uint64_t>(n - done, limit - p));
            err = ReadUncovered(out + done, p, piece);
        }
        if (!err) done += piece;
    }
    // The position advances by what was delivered, even when a later piece failed.
    m_Pos += done;
    if (outCount) *outCount = done;
    if (err) return err;
    return done < count ? ERR_EOF : nullptr;
}

ErrName CShadowFile::Write(const void* data, uint32_t count, uint32_t* outCount) {
    ++m_Stats.operations;
    if (outCount) *outCount = 0;
    // Checked before anything is stored, so a write that would pass the 32-bit limit is refused
    // whole.
    if (static_cast<uint64_t>(m_Pos) + count > kMaxPos) return ERR_WRITEFAIL;
    if (!m_pShadow) return ERR_WRITEFAIL;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const uint32_t end = m_Pos + count;
    uint32_t done = 0;
    ErrName err = nullptr;
    while (done < count && !err) {
        const uint32_t p = m_Pos + done;
        const size_t i = FirstEndingAfter(p);
        if (i < m_Extents.size() && m_Extents[i].basePos <= p) {
            const TExtent& x = m_Extents[i];
            const uint32_t piece = std::min(count - done, x.basePos + x.length - p);
            ++m_Stats.shadowTransfers;
            err = m_pShadow->WriteAt(in + done, x.shadowPos + (p - x.basePos), piece);
            if (!err) done += piece;
        } else {
            const uint32_t nextBase = i < m_Extents.size() ? m_Extents[i].basePos : static_cast<uint32_t>(kMaxPos);
            // This turn advances nothing: the next one finds p covered and writes through the
            // branch above. Stopping at nextBase keeps extents apart, and the existing extent is
            // then overwritten in place.
            err = AddExtent(p, std::min(end, nextBase), nextBase);
        }
    }
    m_Pos += done;
    m_Size = std::max(m_Size, m_Pos);
    if (outCount) *outCount = done;
    return err;
}

ErrName CShadowFile::Seek(int32_t offset, uint16_t origin) {
    int64_t base;
    switch (origin) {
    case FILE_SEEK_BEGIN: base = 0; break;
    case FILE_SEEK_CURRENT: base = m_Pos; break;
    case FILE_SEEK_END: base = m_Size; break;
    // An unknown origin leaves the position alone and still reports success.
    default: return nullptr;
    }
    // The sum is 64-bit, so it cannot wrap before clamping: offset -20 from position 10 gives 0.
    // Positions beyond the size are allowed.
    const int64_t pos = std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(kMaxPos));
    m_Pos = static_cast<uint32_t>(pos);
    return nullptr;
}

ErrName CShadowFile::Flush() { return m_pShadow ? m_pShadow->Flush() : nullptr; }

// Also lengthens the file when the position is past the end; the added part reads as zeros because
// m_BaseValid never rises here.
ErrName CShadowFile::Truncate() {
    const uint32_t pos = m_Pos;
    ErrName err = nullptr;
    for (size_t i = 0; i < m_Extents.size(); ++i) {
        TExtent& x = m_Extents[i];
        if (x.basePos >= pos) {
            m_Extents.resize(i);
            break;
        }
        const uint32_t end = x.basePos + x.length;
        if (pos >= end) continue;
        uint64_t keep = pos - x.basePos;
        // Keeps the extent's end on a unit boundary: with unit 512, cutting [0, 1024) at 300 keeps
        // 512 bytes, and the 212 after the new end are cleared below.
        if (m_Unit >= 2 && keep % m_Unit) keep += m_Unit - keep % m_Unit;
        x.length = static_cast<uint32_t>(std::min<uint64_t>(keep, x.length));
        // The kept tail beyond the new end must read as zeros if the file grows again.
        const uint32_t tail = x.basePos + x.length - pos;
        if (tail) {
            std::vector<uint8_t> zeros(tail, 0);
            err = m_pShadow->WriteAt(zeros.data(), x.shadowPos + (pos - x.basePos), tail);
        }
        m_Extents.resize(i + 1);
        break;
    }
    m_Size = pos;
    m_BaseValid = std::min(m_BaseValid, pos);
    return err;
}

ErrName CShadowFile::SetBase(CFile* file, bool ownsBase) {
    if (!file || !file->IsReady()) return ERR_BADPARAMS;
    // Only an unchanged file adopts the new size. Otherwise the sizes and extents stay and are
    // laid over the new base. The position is kept either way.
    if (m_Extents.empty() && m_Size == m_CommittedSize && m_BaseValid == m_CommittedSize)
        m_CommittedSize = m_Size = m_BaseValid = file->GetSize();
    // Passing the current base again must not delete it, as it stays in use.
    if (file != m_pUnderlying && m_OwnsUnderlying) delete m_pUnderlying;
    SetUnderlying(file, ownsBase);
    return nullptr;
}

void CShadowFile::ForgetChanges() {
    m_Size = m_BaseValid = m_CommittedSize;
    m_Extents.clear();
    m_ShadowUsed = 0;
}

ErrName CShadowFile::Discard() {
    // The table goes first, so the old view is back even if emptying the shadow file fails;
    // leftover bytes there have no extent pointing to them.
    ForgetChanges();
    if (!m_pShadow) return nullptr;
    if (ErrName err = m_pShadow->Seek(0, FILE_SEEK_BEGIN)) return err;
    return m_pShadow->Truncate();
}

ErrName CShadowFile::Commit() {
    CFile* base = Base();
    if (!base) return ERR_BADPARAMS;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kCommitBuffer]);
    if (!buf) return ERR_ALLOCFAIL;
    // Bytes of the base beyond the lowest size since the last commit must not come back.
    if (m_BaseValid < base->GetSize()) {
        if (ErrName err = ShadowSeekTo(base, m_BaseValid)) return err;
        if (ErrName err = base->Truncate()) return err;
    }
    for (const TExtent& x : m_Extents) {
        if (x.basePos >= m_Size) break;
        uint32_t n = std::min(x.length, m_Size - x.basePos);
        uint32_t from = x.shadowPos, to = x.basePos;
        while (n) {
            const uint32_t k = std::min(n, kCommitBuffer);
            if (ErrName err = m_pShadow->ReadAt(buf.get(), from, k)) return err;
            if (ErrName err = base->WriteAt(buf.get(), to, k)) return err;
            from += k;
            to += k;
            n -= k;
        }
    }
    if (ErrName err = ShadowSeekTo(base, m_Size)) return err;
    if (ErrName err = base->Truncate()) return err;
    // Must precede Discard, which resets m_Size and m_BaseValid to this value.
    m_CommittedSize = m_Size;
    const ErrName flushed = base->Flush();
    const ErrName cleared = Discard();
    return flushed ? flushed : cleared;
}
