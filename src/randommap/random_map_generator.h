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
// shipyards are reached through a table of stages (TRandomMapStages), so that tests can stand in
// for any of them; a stage's error ends the generation. The race points, the influence map, the
// trees, decorations and game objects and the shipyards are methods of the generator, in their
// own files (race_points.cpp, influence.cpp, trees.cpp, objects.cpp, shipyards.cpp).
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
class CHashIni;
class CZRMap;
class CZRMapObj;
class CZRRandomMapGenerator;
class CZRRandomMapSettings;
class CZRScriptClass;
class RndMap;
struct TGameObjEntry;
struct TRmDecorParams;
struct TRmTreeParams;
struct TRmTreeTables;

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

// The built stages.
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
    static constexpr const char* kConstantsFile = "data/zrConst.ini";
    static constexpr int32_t kVillageTries = 10000;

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

    // Race points, towns and villages (race_points.cpp).
    // Chooses each slot's town and village templates by people, its town point (the template's
    // home of the slot) and a village point near it; "WHATAMESS" when no village place is found in
    // kVillageTries tries, "BADPARAMS" for a missing pxBaseVillageDist.
    ErrName PlaceRacePoints();
    // One of the first 64 templates whose name begins with the prefix (one draw), or -1.
    int32_t PickTemplateByPrefix(const std::string& prefix);
    // 0 (Gaul) when Gaul's nearest race point is strictly nearer than Rome's, else 1 (Rome).
    int32_t GetRaceAtPoint(int32_t x, int32_t y) const;
    // The slots of the settings that take part.
    int32_t PlayerCount() const;
    // A town of a "BaseTownhall" class: half the maximum population, population 5, no gold or
    // food; a village of a "BaseVillage" class: population 10. Nothing for an index below 0.
    void SetStartingPopulation(int32_t settlement);
    std::vector<TPoint>& GetRacePoints(int32_t people) { return m_RacePoints[people ? 1 : 0]; }

    // The influence map (influence.cpp): one 32-bit word per 128-unit cell, a signed 4-bit fade in
    // bits 0-3 and a signed 11-bit value in bits 4-14.
    // Seeds the border, the players' settlements, the water and the ridge ends from the
    // "RandomMap" constants and spreads them; records the sea mask. "BADPARAMS" (the key logged)
    // for a missing constant, a fade outside 0..7 or a seed outside 0..1023.
    ErrName BuildInfluenceMap(const CFractalNoise& relief);
    // The sea mask byte of the 32-unit cell that holds the point (0 outside the map).
    uint8_t IsSeaCell(int32_t x, int32_t y) const;
    // Raises the influence in rings around the point; answers the fade.
    int32_t StampInfluence(int32_t x, int32_t y, int32_t value, int32_t fade);
    // Moves the point down the influence map to a cell of at most `limit`: true, or false with the
    // point unchanged.
    bool FollowInfluenceDownhill(int32_t& x, int32_t& y, int32_t limit) const;
    bool HasInfluence() const { return !m_Influence.empty(); }
    int32_t GetInfluenceWidth() const { return m_InfW; }
    int32_t GetInfluenceHeight() const { return m_InfH; }
    // The value and the fade of an influence cell (both 0 outside the grid).
    int32_t InfluenceValue(int32_t cx, int32_t cy) const;
    int32_t InfluenceFade(int32_t cx, int32_t cy) const;
    void SetInfluenceCell(int32_t cx, int32_t cy, int32_t value, int32_t fade);
    // Makes an empty influence grid of the map's size (tests and tools).
    void ResetInfluence();
    void SpreadInfluence();
    int32_t GetInfluencePasses() const { return m_InfPasses; }

    // Trees and decorations (trees.cpp).
    // Forests from a layer of 64-unit cells: candidates by threshold and influence, grouping by the
    // nearest tree already assigned, then the decor cells written.
    void PlaceTrees(const CFractalNoise& layer, TRmTreeTables& tables, const TRmTreeParams& params);
    struct TTreeCounts {
        int32_t placed = 0, near = 0, far = 0, alone = 0;
    };
    const TTreeCounts& GetTreeCounts() const { return m_TreeCounts; }
    // Scatters the decor types over low influence; answers how many were placed.
    int32_t PlaceDecors(const std::vector<uint8_t>& types, const TRmDecorParams& params);

    // Game objects (objects.cpp).
    void PlaceGameObjects(TGameObjEntry* entries, int32_t count);
    bool PlaceGameObj(TGameObjEntry& e, bool balance);
    bool FindCandidatePoint(const TGameObjEntry& e, TPoint* out);
    bool PlaceObjectAt(TGameObjEntry& e, TPoint p, CZRMapObj** outObject);
    bool PlaceGroup(TGameObjEntry& e, TPoint p);
    CZRMapObj* CreateGroupMember(const TGameObjEntry& e, TPoint p);
    static constexpr int32_t kBenefitSlots = 8;
    void AddBenefit(float* totals, TPoint q, int32_t benefit) const;
    static float BenefitSpread(const float* totals);
    int32_t ChooseBalancedPoint(const std::vector<TPoint>& candidates, int32_t benefit);
    const float* GetBenefitTotals() const { return m_Benefit; }

    // Shipyards (shipyards.cpp).
    // Labels land and water regions, finds the shores and stamps shipyard settlements on the
    // longest ones; "BADPARAMS" for a missing constant.
    ErrName PlaceShipyards();
    void AddShipyardClass(const std::string& name, CZRScriptClass* cls);
    CZRScriptClass* FindShipyardClass(int32_t cx, int32_t cy);
    bool ShipyardFits(CZRScriptClass* cls, int32_t x, int32_t y);
    // Fills the label grid from the terrain grid and labels its regions (MinLakeIslandArea cells
    // at least, else the region takes the other series' next label).
    void LabelRegions(int32_t minArea);
    const std::vector<uint16_t>& GetLabels() const { return m_Labels; }
    int32_t GetLabelSide() const { return m_LabelSide; }
    struct TShipyardPlaced {
        std::string className;
        int32_t cx, cy;
    };
    const std::vector<TShipyardPlaced>& GetShipyardsPlaced() const { return m_ShipyardsPlaced; }
    // The shore lists as they were before the first shipyard (land label, water label, cells).
    struct TShore {
        uint16_t land, water;
        std::vector<TPoint> cells;
    };
    const std::vector<TShore>& GetShores() const { return m_Shores; }

    // A "RandomMap" constant of data/zrConst.ini: null, or "BADPARAMS" (the key logged) when it is
    // missing. The file is read once per generation.
    ErrName ReadConstant(const char* key, int32_t* out);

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
    // Replaces the relief grid (tools and tests that run single steps).
    void SetRelief(std::unique_ptr<CFractalNoise> relief);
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
    std::unique_ptr<CHashIni> m_Constants;
    bool m_ConstantsRead = false;
    std::vector<TPoint> m_RacePoints[2];  // Gaul, Rome
    std::vector<uint32_t> m_Influence;
    int32_t m_InfW = 0, m_InfH = 0;
    int32_t m_InfPasses = 0;
    std::vector<uint8_t> m_SeaMask;
    TTreeCounts m_TreeCounts;
    int32_t m_LastSettlement = -1;  // the settlement the last PlaceObjectAt made, or -1
    float m_Benefit[kBenefitSlots] = {};
    std::vector<CZRScriptClass*> m_ShipyardClasses[2];  // Roman, Gaul
    std::vector<uint16_t> m_Labels;
    int32_t m_LabelSide = 0;
    std::vector<TShore> m_Shores;
    std::vector<TShipyardPlaced> m_ShipyardsPlaced;
};
