/*
 * Keeps one player's diplomacy, selection recall and saved form, and decides whether the players
 * left share a victory. Init sets a record's own bit and starting masks; SetRelation then edits
 * single bits of them, one direction at a time. Persist stores the relation words and most masks,
 * and on loading rebuilds the allied mask and shades from what was read. AllRemainingAllied relies
 * on those enemy masks being in step.
 */
#include "game/world/player.h"

#include "engine/core/le.h"
#include "engine/graphics/colour_quant.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

const char kDiplomacyChangedNotification[] = "diplomacy changed";

namespace player_detail {

void SetBit(uint32_t& mask, uint32_t bit, bool on) {
    if (on) mask |= bit;
    else mask &= ~bit;
}

}  // namespace player_detail

void CZRPlayer::Init(int32_t index) {
    id = index;
    playerflag = (1u << (index & 31)) & 0xFFFFu;
    // Index 3 gives playerflag 0x0008 and enemyMask 0xFFF7.
    enemyMask = ~playerflag & 0xFFFFu;
    alliedMask = viewflags = sightMask = supportMask = controlflags = playerflag;
    if (index >= 0 && index < kGamePlayerCount) m_Relations[index] = kRelationSelf;
    // The player's own selection and groups: another player's object is taken only as the player's
    // control over it allows (never beside the player's own).
    selection.SetPlayer(index);
    for (CZRSelection& group : groups) group.SetPlayer(index);
}

void CZRPlayer::SetRelation(CZRPlayer& other, uint32_t flags) {
    const TGameState& g = GetWorld().State();
    if (!g.editor && !g.adventure) ShowNotification(kDiplomacyChangedNotification, "", -1, -1);
    // Leaving here keeps the index within m_Relations and the self relation intact; the
    // notification has already gone out.
    if (&other == this || other.id < 0 || other.id >= kGamePlayerCount) return;
    using player_detail::SetBit;
    m_Relations[other.id] = flags;
    const uint32_t bit = other.playerflag;
    SetBit(enemyMask, bit, !(flags & kRelationAllied));
    SetBit(alliedMask, bit, (flags & kRelationAllied) != 0);
    SetBit(viewflags, bit, (flags & kRelationSharedView) != 0);
    // The one write to the other record: its sightMask mirrors this player's viewflags.
    SetBit(other.sightMask, playerflag, (flags & kRelationSharedView) != 0);
    SetBit(supportMask, bit, (flags & kRelationSupport) != 0);
    SetBit(controlflags, bit, (flags & kRelationSharedControl) != 0);
}

void CZRPlayer::BuildShades() { BuildColorShades(static_cast<uint16_t>(color & 0x7FFF), shades); }

void CZRPlayer::RecallGroup(int32_t group, bool add) {
    // Clearing comes before the range check, so a bad group number without `add` still empties the
    // selection.
    if (!add) selection.Clear();
    if (group < 0 || group >= kSelectionGroupCount) return;
    if (groups[group].IsValid()) selection.AddGroup(groups[group]);
}

void CZRPlayer::Persist(CZRPersistStream& s) {
    {
        // The binary stream holds no tags, so the order of these calls is the save layout.
        CZRPersistSection section(s, "Player");
        s.PersistInt(id, "ID");
        s.PersistDword(playerflag, "playerflag");
        s.PersistDword(supportMask, "supportflags");
        s.PersistDword(controlflags, "controlflags");
        s.PersistInt(expModifier, "expmodifier");
        s.PersistDword(enemyMask, "enemyflags");
        s.PersistDword(viewflags, "viewflags");
        s.PersistDword(sightMask, "seeflags");
        // Relations travel as 64 little-endian bytes; when loading, the stream overwrites this
        // buffer before it is decoded.
        uint8_t raw[kGamePlayerCount * 4];
        for (int32_t i = 0; i < kGamePlayerCount; ++i) StoreLE32(raw + 4 * i, m_Relations[i]);
        s.PersistMemory(raw, sizeof raw, "relations");
        if (s.IsLoading)
            for (int32_t i = 0; i < kGamePlayerCount; ++i) m_Relations[i] = LoadLE32(raw + 4 * i);
        s.PersistString(name, "playername");
        s.PersistInt(status, "status");
        s.PersistInt(color, "color");
        s.PersistInt(race, "race");
        s.PersistInt(kind, "control");
        s.PersistPoint(startpoint, "startpoint");
        s.PersistInt(allied, "allied");
    }
    CZRPersistent* loaded = s.PersistObject(army.get(), "army", 0);
    if (s.IsLoading) {
        // The record takes ownership of the loaded army.
        army.reset(loaded);
        // For example, enemyMask 0xFFF9 gives 0x0006.
        alliedMask = ~enemyMask & 0xFFFFu;
        BuildShades();
    }
}

bool AllRemainingAllied(const std::vector<const CZRPlayer*>& remaining) {
    if (remaining.size() < 2) return true;
    uint32_t mask = 0;
    for (const CZRPlayer* p : remaining) {
        if (p->id == 14) continue;
        if (!p->allied) return false;
        mask |= p->playerflag;
    }
    // A second pass, since the mask must be complete first. War in either direction fails: with
    // players 0 and 2 the mask is 0x5, and bit 0x1 in player 2's enemyMask is enough.
    for (const CZRPlayer* p : remaining)
        if (p->enemyMask & mask) return false;
    return true;
}
