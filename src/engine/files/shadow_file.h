// shadow_file.h -- a copy-on-write CFile over a base file.
//
// Writes never touch the base: they go to a second, "shadow" file as extents {base position,
// length, shadow position}, kept sorted by base position and never overlapping. Reads take each
// stretch from the extent that covers it or else from the base. Commit copies the extents into
// the base and sets its end; Discard forgets them. A saved game is played through one, so the
// saved file stays untouched until the game is saved.
//
// With an alignment unit u >= 2 every new extent is widened to whole units (the bytes around the
// written stretch copied from the current view), so extents always start and end on unit
// boundaries and a later write inside a unit finds it covered. Writing beyond the end fills the
// gap with zeros; so does growing the file after a truncation (the base's old bytes beyond the
// lowest size since the last commit are never shown again).
#pragma once

#include "engine/files/file.h"

#include <memory>
#include <vector>

class CShadowFile : public CFile {
    ZR_DECLARE_CLASS()
public:
    // Takes the shadow file; takes the base only when `ownsBase`. Sizes and position start as
    // the base's.
    CShadowFile(std::unique_ptr<CFile> shadow, CFile* base, uint32_t alignUnit, bool ownsBase);
    ~CShadowFile() override;

    // A read that delivers fewer bytes than asked answers "EOF".
    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override;
    // Origins 0, 1 and 2 (from the current size); a negative result becomes 0; always succeeds.
    ErrName Seek(int32_t offset, uint16_t origin) override;
    uint32_t GetSize() override { return m_Size; }
    uint32_t GetPos() override { return m_Pos; }
    ErrName Flush() override;
    // The size becomes the position; the extent holding it ends at the next unit boundary and
    // later extents are dropped.
    ErrName Truncate() override;

    // Switches the base ("BADPARAMS" for none or a file that is not ready). The old base is
    // destroyed when owned. Unchanged files take the new base's size.
    virtual ErrName SetBase(CFile* file, bool ownsBase);
    virtual ErrName Discard();
    // Copies every change into the base. On failure every extent stays, so Commit can be retried.
    virtual ErrName Commit();

    struct TExtent {
        uint32_t basePos;
        uint32_t length;
        uint32_t shadowPos;
    };
    // A stretch of the file as it reads now: `length` bytes at `pos`, taken from the base at the
    // same position, from the shadow file at `from`, or zeros.
    enum : uint8_t { kPieceBase, kPieceShadow, kPieceZeros };
    struct TPiece {
        uint8_t source;
        uint32_t pos;
        uint32_t length;
        uint32_t from;
    };
    // The whole file, [0, size), as such stretches in order; what Read would deliver.
    std::vector<TPiece> GetPieces();
    CFile* GetBaseFile() const { return Base(); }
    CFile* GetShadowStore() const { return m_pShadow.get(); }
    const std::vector<TExtent>& GetExtents() const { return m_Extents; }
    uint32_t GetCommittedSize() const { return m_CommittedSize; }
    uint32_t GetShadowUsed() const { return m_ShadowUsed; }

    // Statistics only.
    struct TStats {
        uint32_t operations = 0;
        uint32_t baseReads = 0;
        uint32_t shadowTransfers = 0;
    };
    const TStats& GetStats() const { return m_Stats; }

private:
    CFile* Base() const { return m_pUnderlying; }
    // Reads [pos, pos + n) as the file shows it where no extent covers it: the base below the
    // lowest size since the last commit, zeros above.
    ErrName ReadUncovered(uint8_t* out, uint32_t pos, uint32_t n);
    // Copies the uncovered view of [basePos, basePos + n) into the shadow at shadowPos.
    ErrName FillShadow(uint32_t shadowPos, uint32_t basePos, uint32_t n);
    // Makes an extent that covers [p, q), which no extent covers yet.
    ErrName AddExtent(uint32_t p, uint32_t q, uint32_t nextExtentBase);
    // The index of the first extent that ends after pos.
    size_t FirstEndingAfter(uint32_t pos) const;
    void ForgetChanges();

    std::unique_ptr<CFile> m_pShadow;
    std::vector<TExtent> m_Extents;
    uint32_t m_CommittedSize = 0;
    uint32_t m_Size = 0;
    uint32_t m_Pos = 0;
    uint32_t m_BaseValid = 0;  // the lowest size since the last commit
    uint32_t m_Unit = 1;
    std::vector<uint8_t> m_AlignBuffer;
    uint32_t m_ShadowUsed = 0;
    TStats m_Stats;
};
