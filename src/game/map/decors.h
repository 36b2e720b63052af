// decors.h -- decorations of the decor grid: the type table, decor values, clearing and
// stamping, and the rebuilding of their drawables.
//
// Decorations (trees, rocks, grass) are no map objects: the map keeps one 16-bit value per
// 64 x 64-unit cell (its decor grid). Value 0 is no decoration; otherwise the low byte is the
// decor type (1..255) and the high byte the index of its sub-position in the cell offset table
// (footprints.h): the decoration stands at cell origin + table[value >> 8], a multiple of 4
// inside the cell.
//
// The type table is loaded per season from "assets/decors/decors.ini" (one section per type:
// "Entity", "Entity_spring", "Entity_autumn", "Entity_winter", "type", "Name", "Group",
// "SubGroup") and kept for the process; a load for the season it holds does nothing. Each type
// has its entity (null: not loaded), its palette texts and 64 animation start phases drawn from
// the table's own generator: the phases only make equal decorations animate out of step, they
// are visual and never touch the synchronised game state.
//
// Drawables of decorations belong to the map view. This module reaches the view through the
// world's decor view port (game/world/ports/decor_view.h); without a view (headless games, tools,
// tests) the visual operations do nothing.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/random.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRMap;
class Entity;

struct TDecorType {
    Entity* entity = nullptr;  // from the entity cache, not owned
    std::string name, group, subgroup;
    int32_t phase[64] = {};
};

class CZRDecorTable {
public:
    static constexpr int kMaxSections = 256;

    // LoadDecors for a season: null on success or when the table already holds that season,
    // else the INI reader's error (the table is then empty).
    ErrName Load(const char* path, int season);
    // Empties the table (entities stay in the entity cache).
    void Reset();

    bool IsLoaded() const { return m_Loaded; }
    int GetSeason() const { return m_Season; }
    // The type's record; type 0 and types above 255 answer an empty record.
    const TDecorType& GetType(uint32_t type) const;
    Entity* GetEntity(uint32_t type) const { return type > 0 && type < m_Types.size() ? m_Types[type].entity : nullptr; }
    // Sections visited by the last load, and the type each one gave (0: skipped).
    int GetSectionCount() const { return m_SectionCount; }
    int GetSectionType(int index) const { return index >= 0 && index < kMaxSections ? m_SectionTypes[index] : 0; }

private:
    // Up to the highest type loaded (a record is some 360 bytes, and a map's types are few and
    // low); the types beyond answer the empty record.
    std::vector<TDecorType> m_Types;
    int m_SectionTypes[kMaxSections] = {};
    int m_SectionCount = 0;
    int m_Season = 0;
    bool m_Loaded = false;
    CLcgRandom m_Random{0x5EED1u};  // the visual phases only
};

// The game's decor type table, kept in the world.
CZRDecorTable& GetDecorTable();
// Loads the table for the game's current season.
ErrName LoadDecors(const char* path);

// How an entity name of the decor file becomes an entity. The default reads
// "<folder of the decor file>/<name>.ent.xml" through the entity cache; names that would leave
// that folder are refused with "BADPARAMS".
// Another way (tests, the fuzz target) is installed in the world's hook table
// (GetWorld().Hooks().decorLoader; null: the default).
using TDecorEntityLoader = ErrName (*)(const char* decorFile, const char* name, Entity** out);

// The decoration's offset inside its cell: the cell offset table entry of the high byte.
TPoint GetDecorOffset(uint32_t value);
// Sets every decor cell of the rectangle (clamped to the map) to 0, then rebuilds the pass bits
// of the rectangle without the removed footprints.
void ClearDecorsInRect(CZRMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Stamps the footprint of the value's type at cell origin + offset into the map's pass grid,
// clipped to the map. Nothing for a type that is not loaded.
void PutDecorPassBits(CZRMap& map, uint32_t value, int32_t x, int32_t y);

// Replaces the view's grid decoration drawables with those of the decor grid that are in view,
// then refreshes the objects around the view. Nothing without a view.
void RebuildVisibleDecors(CZRMap& map);
// After a view move: creates the drawables of the decorations of the map rectangle `area` whose
// bounds meet the view rectangle now but did not meet `old`, the rectangle before the move. The
// others keep their drawables, and with them the phase of their idle animation.
void CreateDecorVisiblesInRect(CZRMap& map, const TRect& area, const TRect& old);
// Creates the drawable when its bounds meet the view rectangle (borders included); answers
// whether it did.
bool CreateDecorVisibleIfInView(uint32_t value, TPoint origin);
void InvalidateAllVisibles();
void RedrawMapView();
// Moves every object of the area (with a non-zero flags word) to its own position again, so
// that it re-creates its drawable for new heights.
void RefreshObjectsInRect(CZRMap& map, const TRect& area);
