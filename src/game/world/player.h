// player.h -- the game's record of one player: identity, colour, people, start point, saved
// selections, army and diplomacy.
//
// Sixteen records live in the game state (`TGameState::players`, index 0 to 15; scripts count
// players from 1). Diplomacy is a flag word toward each player and the bit masks derived from
// those words, which the rest of the game tests. Only SetRelation changes a word, and it keeps the
// masks in step:
//
//   bit 0x01 cease-fire   clear: the other's bit in enemyMask; set: the bit in alliedMask
//   bit 0x04 support      the other's bit in supportMask
//   bit 0x10 shared view  the other's bit in viewflags and this player's bit in the other's
//                         sightMask
//   bit 0x20 control      the other's bit in controlflags
//
// A player's word toward itself is 0x35 (all four) and is never changed by SetRelation.
// Several masks keep the names the object code has always read; the saved tags are given beside.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/selection.h"
#include "object/persistent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t kGamePlayerCount = 16;
constexpr int32_t kSelectionGroupCount = 10;

// Relation flag bits of one player toward another.
enum : uint32_t {
    kRelationAllied = 0x01,  // cease-fire: not at war
    kRelationSupport = 0x04,
    kRelationSharedView = 0x10,
    kRelationSharedControl = 0x20,
    kRelationSelf = 0x35,
};

// Player kinds ("control" in files and saves).
enum : int32_t {
    kPlayerHuman = 0,
    kPlayerComputer = 1,
    kPlayerBoth = 2,
    kPlayerRescue = 3,  // capturable: its objects go to whoever comes near
    kPlayerDisabled = 4,
};

// Player status while a game runs.
constexpr int32_t kPlayerInGame = 1;

// The notification type raised whenever a relation is set outside the editor and adventures.
extern const char kDiplomacyChangedNotification[];

class CZRPlayer : public CZRPersistent {
public:
    CZRPlayer() = default;
    ~CZRPlayer() override = default;
    CZRPlayer(CZRPlayer&&) = default;
    CZRPlayer& operator=(CZRPlayer&&) = default;

    // Game start: the player's own bit, war with every other player, and each other mask holding
    // only the player itself; the relation toward itself 0x35.
    void Init(int32_t index);
    // This player's relation toward `other` becomes `flags` (one-sided: the other's relation
    // toward this one is untouched) and the masks follow. Raises the "diplomacy changed"
    // notification on every call outside the editor and adventures, even when `other` is this
    // record, which changes nothing else.
    void SetRelation(CZRPlayer& other, uint32_t flags);
    uint32_t GetRelation(int32_t other) const { return other >= 0 && other < kGamePlayerCount ? m_Relations[other] : 0; }
    // Unless `add`, clears the current selection; then adds the group when it is valid.
    void RecallGroup(int32_t group, bool add);
    void DeleteArmy() { army.reset(); }
    // The 64 shades of `color` that player-coloured pictures draw with (shades); derived from the
    // colour whenever it is given or loaded, never saved, and only read by the drawing.
    void BuildShades();

    // Saves the "Player" section and the army reference. The AI object is saved by the AI itself.
    void Persist(CZRPersistStream& stream) override;

    int32_t id = 0;                 // "ID", 0 to 15
    uint32_t playerflag = 0;        // 1 << id
    uint32_t enemyMask = 0;         // "enemyflags": the players this one is at war with
    uint32_t viewflags = 0;         // the players this one shows its view to
    uint32_t sightMask = 0;         // "seeflags": the players whose view this one sees
    uint32_t supportMask = 0;       // "supportflags": the players this one supports
    uint32_t controlflags = 0;      // the players that may control this one's units
    uint32_t alliedMask = 0;        // not saved: the 16-bit complement of enemyMask
    int32_t allied = 0;             // takes part in an allied victory
    TPoint startpoint{0, 0};
    int32_t race = 0;               // 0 Gaul, 1 Roman once the game has started
    int32_t kind = kPlayerHuman;    // "control"
    int32_t expModifier = 0;        // "expmodifier": percent applied to the experience of kills
    CZRPersistent* ai = nullptr;    // the computer player's AI, owned and saved by the AI
    std::unique_ptr<CZRPersistent> army;  // the computer player's army evaluation
    std::string name;               // "playername"
    CZRSelection groups[kSelectionGroupCount];
    CZRSelection selection;         // the synchronised current selection
    int32_t status = 0;             // kPlayerInGame while the player plays
    int32_t color = 0;              // 15-bit
    uint16_t shades[64] = {};       // not saved: BuildShades
    bool inUse = false;             // not saved: an object was handed to the player this game

private:
    uint32_t m_Relations[kGamePlayerCount] = {};
};

// True when fewer than two players remain, or when every remaining player except player 14 takes
// part in the allied victory and no remaining player (14 included) is at war with one of them.
bool AllRemainingAllied(const std::vector<const CZRPlayer*>& remaining);
