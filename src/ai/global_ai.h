// global_ai.h -- the computer players' shared picture of the map: 128-unit slots grouped into land
// and sea areas (LSAs, lsa_map.h) and, inside those, into GAIKAs: the areas around settlements and
// free areas covering the rest.
//
// BuildMap runs once per game on what the map gives (TZRAIMapInput: its grids and, per settlement
// number, the seeds its buildings give); the game side (global_ai_game.h) gathers that input from
// the current map and settles the shipyards' areas afterwards. Index 0 of the GAIKA and LSA lists
// names none. GAIKA and LSA indexes are 16 bits.
//
// Saved form (Persist): sections "GAIKAs", "LSAs", the slot grid ("slotresx", "slotresy", then
// "GAIKASlots": slotresx x slotresy 16-bit little-endian values), "MAIKAs", "setgaika" and the
// script squad lists (ai_types.h; absent from games saved before the lists were, see
// SetSquadListsSaved). A load is checked against the map it belongs to (SetMapCheck): the slot
// grid's size, every GAIKA, LSA and settlement index (the map may hold settlements made after the
// analysis, such as catapults' crews, but no fewer than it saw), and every count against the
// bytes left. Anything else throws CZRPersistException("INVALIDFORMAT") and leaves this object
// as it was.
#pragma once

#include "ai/lsa_map.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <deque>
#include <vector>

class CZRPersistStream;

struct TZRGAIKA {
    int16_t left = 0, top = 0, right = -1, bottom = -1;  // box of its slots, inclusive
    TPoint centre{-1, -1};
    uint16_t lsa = 0;
    int32_t settlement = -1;          // settlement number, -1 for none
    std::vector<uint16_t> squads;     // squad ids whose current or destination GAIKA this is
    uint16_t coverage = 0;            // slots
    std::vector<uint16_t> adj;        // neighbours, ascending (adjcount = size)

    bool operator==(const TZRGAIKA& o) const;
};

struct TZRMAIKA {
    uint16_t src = 0, dst = 0, maika = 0;
    bool operator==(const TZRMAIKA& o) const { return src == o.src && dst == o.dst && maika == o.maika; }
};

// One building that may seed its settlement's GAIKA.
struct TZRAIBuildingSeed {
    TPoint origin{0, 0};  // its ground access point nearest to (-1, -1), or its position
    bool central = false;
    bool tower = false;   // its class inherits from "Tower"
};

// One entry of the map's settlement list.
struct TZRAISettlementSeeds {
    bool seeded = false;              // its central building's class is a seed class
    TPoint centre{-1, -1};            // its central building's position
    std::vector<TZRAIBuildingSeed> buildings;  // in the settlement's list order
};

struct TZRAIMapInput {
    TZRAIMapGrids grids;
    std::vector<TZRAISettlementSeeds> settlements;  // by settlement number
};

class CZRGlobalAI {
public:
    static constexpr int32_t kSlotSize = 128;
    static constexpr size_t kMaxMAIKAs = 512;

    // Analyses the map; replaces everything but the MAIKA list, which it empties.
    void BuildMap(const TZRAIMapInput& input);

    // The record of an index below the count.
    const TZRGAIKA& GetGAIKA(uint16_t index) const { return m_GAIKAs[index]; }
    TZRGAIKA& GetGAIKA(uint16_t index) { return m_GAIKAs[index]; }
    size_t GetGAIKACount() const { return m_GAIKAs.size(); }
    const std::vector<TZRGAIKA>& GetGAIKAs() const { return m_GAIKAs; }
    const std::vector<TZRLSA>& GetLSAs() const { return m_LSAs; }
    std::vector<TZRLSA>& GetLSAs() { return m_LSAs; }
    const std::vector<uint16_t>& GetSlots() const { return m_Slots; }
    const std::vector<uint32_t>& GetSetGAIKA() const { return m_SetGAIKA; }
    std::deque<TZRMAIKA>& GetMAIKAs() { return m_MAIKAs; }
    const std::deque<TZRMAIKA>& GetMAIKAs() const { return m_MAIKAs; }
    uint16_t GetSlotResX() const { return m_SlotResX; }
    uint16_t GetSlotResY() const { return m_SlotResY; }
    uint16_t GetSlotGAIKA(int32_t sx, int32_t sy) const {
        return m_Slots[static_cast<size_t>(sy) * m_SlotResX + sx];
    }

    // The GAIKA of the slot holding the map point; 0 for a negative coordinate or a point at or
    // beyond the map's width or height.
    uint16_t GetGAIKAAt(int32_t x, int32_t y) const;
    // The LSA of that GAIKA (0 for GAIKA 0).
    uint16_t GetLSAAt(int32_t x, int32_t y) const;
    // setgaika at the settlement number; 0 outside the list.
    uint16_t GetSettlementGAIKA(int32_t number) const;
    // A GAIKA of the wanted kind (water or land) at or near the point, not in the excluded LSA;
    // see the source for the rings it looks at.
    uint16_t FindGAIKANear(int32_t x, int32_t y, bool water, uint16_t excludedLSA) const;

    // The run-time bookkeeping (gaika_views.cpp). Each squad stays listed in its current GAIKA
    // and in its effective destination, once in each; ids are compared on 16 bits.
    void SquadDestChanged(uint16_t squad, uint16_t from, uint16_t to);
    void SquadMoved(uint16_t squad, uint16_t from, uint16_t to);
    // Distinct triples, newest first, at most 512: a known one moves to the front.
    void AddMAIKA(uint16_t src, uint16_t dst, uint16_t maika);
    // Players 0..15 and LSAs below the count; others answer 0 / null and write nothing.
    int32_t GetShipCount(int32_t player, uint16_t lsa) const;
    void SetShipCount(int32_t player, uint16_t lsa, int32_t value);
    void AddShip(uint16_t ship, uint16_t lsa);
    std::vector<uint16_t>* GetShips(uint16_t lsa);

    // What a load is checked against: the map's extent and settlement count.
    void SetMapCheck(uint32_t width, uint32_t height, int32_t settlementCount);
    // Whether the saved form ends with the script squad lists (true unless a load of an older
    // saved game says otherwise). A load puts the lists in place only when all of it is good.
    void SetSquadListsSaved(bool saved) { m_SquadListsSaved = saved; }
    void Persist(CZRPersistStream& stream);

    bool operator==(const CZRGlobalAI& o) const;

private:
    friend class CZRGAIKABuilder;

    std::vector<uint32_t> m_SetGAIKA;
    std::vector<TZRGAIKA> m_GAIKAs;
    std::vector<TZRLSA> m_LSAs;
    std::vector<uint16_t> m_Slots;
    uint16_t m_SlotResX = 0, m_SlotResY = 0;
    std::deque<TZRMAIKA> m_MAIKAs;
    uint32_t m_MapWidth = 0, m_MapHeight = 0;
    int32_t m_SettlementCount = 0;
    bool m_SquadListsSaved = true;
};
