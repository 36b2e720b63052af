// random_map_generator.h -- the generator of one random map: it turns an empty map and a
// random-map settings record into heights, water, terrain codes, settlements, objects and
// shipyards.
//
// Generate runs its steps in one fixed order (see the .cpp); every random decision is a draw of
// the world's synchronised generator in that order, so every computer of a game builds the same
// map. The generator works on three cell sizes: 32 map units (heights and the relief grids, S x S
// cells for a map side of 32 x S), 64 units (terrain codes) and 128 units (influence).
//
// The relief and terrain steps are done here. The steps that read the template, place the race
// points, stamp settlements, build the influence map, run the generator script and place
// shipyards are reached through a table of stages (TRandomMapStages); a stage that does not exist
// yet answers "Not implemented yet", which ends the generation like any other stage error.
//
// While a generator exists it holds the terrain-edit workspace (heights.h), which the editor's
// game mode shares; the last holder to go frees it.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CFractalNoise;
class CZRMap;
class CZRRandomMapGenerator;
class CZRRandomMapSettings;
class RndMap;

// Terrain codes the generator writes.
constexpr uint32_t kRmTerrainUnassigned = 15;
constexpr uint32_t kRmTerrainMountain = 6;
constexpr uint32_t kRmTerrainWater = 13;
constexpr uint32_t kRmTerrainInnerRing = 9;
constexpr uint32_t kRmTerrainOuterRing = 12;

// A player slot's settlements: the player index (-1 for an empty slot), the settlement templates
// and the town and village points in map units.
struct TRmRaceEntry {
    int16_t player = -1;
    int32_t townTemplate = 0;
    int32_t villageTemplate = 0;
    int32_t townX = 0, townY = 0;
    int32_t villageX = 0, villageY = 0;
};

// A player slot of the template: its team (-1 for an empty slot) and its home, the
// player-stronghold point the template gave it (map units).
struct TRmTemplateSlot {
    int32_t team = -1;
    TPoint home{0, 0};
};

// A mountain ridge of the template, map units.
struct TRmRidge {
    int32_t x1, y1, x2, y2;
};

// The stages that other parts of the generator provide.
struct TRandomMapStages {
    // Reads the template file and leaves heights 0..1 in t; the template's ridges and player
    // slots go into the generator (GetRidges, GetTemplateSlots).
    std::function<ErrName(CZRRandomMapGenerator& gen, const char* templateFile, CFractalNoise& t)> templateRelief;
    // Fills the race entries (GetRaceEntry).
    std::function<ErrName(CZRRandomMapGenerator& gen)> placeRacePoints;
    // Stamps settlement template `index` at a point for a player number (index + 1).
    std::function<ErrName(CZRRandomMapGenerator& gen, CFractalNoise& relief, float waterLevel, int32_t index, TPoint at,
                          int32_t player)>
        importSettlement;
    std::function<ErrName(CZRRandomMapGenerator& gen, CFractalNoise& relief)> buildInfluence;
    // Runs the generator script; only the reader's own error (missing file, bad XML) is answered.
    std::function<ErrName(CZRRandomMapGenerator& gen, const char* scriptFile)> runScript;
    std::function<ErrName(CZRRandomMapGenerator& gen)> placeShipyards;
};

// The stages as far as they are built; the others answer "Not implemented yet".
const TRandomMapStages& GetRandomMapStages();

// One step of a generation and how long it took.
struct TRmStageTime {
    const char* name;
    uint64_t micros;
};

class CZRRandomMapGenerator {
public:
    static constexpr int32_t kRaceEntries = 9;  // 8 used
    static constexpr float kInitialWaterLevel = 0.1f;
    static constexpr const char* kScriptFile = "data/randommap/placeobjects.xml";

    // Takes the terrain-edit workspace, defines one script symbol for every content switch that
    // is off and sets every terrain cell of the map to 15. The map and the settings stay the
    // caller's; the map must be square with a side of 32 x a power of two.
    CZRRandomMapGenerator(CZRMap& map, const CZRRandomMapSettings& settings,
                          const TRandomMapStages& stages = GetRandomMapStages());
    ~CZRRandomMapGenerator();
    CZRRandomMapGenerator(const CZRRandomMapGenerator&) = delete;
    CZRRandomMapGenerator& operator=(const CZRRandomMapGenerator&) = delete;

    // Runs every step; null, or the first stage error (the map keeps what was written).
    ErrName Generate();

    // The relief steps and terrain stages, also run by the generator script.
    // Raises the ridges of the template (those not within 2304 units of a town or village) and
    // marks the terrain cells whose heights changed as mountain slope.
    void ApplyMountains();
    // Cells still at 15 whose value lies in lo..hi get base + band (bands of equal width); with
    // flatOnly a cell's height must also equal its four neighbours'.
    void AssignTerrainBands(const CFractalNoise& grid, int32_t base, int32_t bands, float lo, float hi, bool flatOnly);
    // Cells still at 15 whose value lies in lo..hi get a land code: one draw per terrain cell.
    void AssignLandTerrain(const CFractalNoise& grid, float lo, float hi);
    // Cells of code `code` with another code within `radius` cells become `newCode` (after the
    // whole scan). "Unknown error" (quotes included) for a code outside 0..15 or a radius
    // outside 0..16.
    ErrName MarkCodeBorder(int32_t newCode, int32_t code, int32_t radius);
    // Gives the relief cells within `halfWidth` cells of the segment at least `value` (step 8).
    static void RaisePath(CFractalNoise& grid, TPoint from, TPoint to, float value, int32_t halfWidth);
    // Writes the 8-bit heights from the relief grid: at most 21 above the row before.
    void WriteHeights(const CFractalNoise& grid);

    CZRMap& GetMap() { return m_Map; }
    const CZRRandomMapSettings& GetSettings() const { return m_Settings; }
    int32_t GetMapSide() const { return m_MapSide; }
    int32_t GetGridSide() const { return m_MapSide / 32; }
    float GetWaterLevel() const { return m_WaterLevel; }
    void SetWaterLevel(float level) { m_WaterLevel = level; }
    TRmRaceEntry& GetRaceEntry(int32_t slot) { return m_Races[static_cast<size_t>(slot)]; }
    std::vector<TRmRidge>& GetRidges() { return m_Ridges; }
    std::vector<TRmTemplateSlot>& GetTemplateSlots() { return m_TemplateSlots; }
    const std::set<std::string>& GetSymbols() const { return m_Symbols; }
    CFractalNoise* GetRelief() { return m_Relief.get(); }
    const std::vector<TRmStageTime>& GetTimeline() const { return m_Timeline; }
    // The settlement templates of this generation (filled by the race-point stage).
    RndMap& GetSettlementTemplates() { return *m_Templates; }

private:
    class CStageClock;

    CZRMap& m_Map;
    const CZRRandomMapSettings& m_Settings;
    const TRandomMapStages& m_Stages;
    int32_t m_MapSide = 0;
    float m_WaterLevel = kInitialWaterLevel;
    TRmRaceEntry m_Races[kRaceEntries];
    std::vector<TRmRidge> m_Ridges;
    std::vector<TRmTemplateSlot> m_TemplateSlots;
    std::set<std::string> m_Symbols;  // the generator script's preprocessor symbols
    std::unique_ptr<CFractalNoise> m_Relief;
    std::vector<TRmStageTime> m_Timeline;
    std::unique_ptr<RndMap> m_Templates;
};
