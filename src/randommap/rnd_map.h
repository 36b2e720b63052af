// rnd_map.h -- settlement templates: hand-built settlements cut out of one source map and stamped
// onto the current map for a player.
//
// The templates come from two files: an object list ("data/random_map.obj.xml": `settlement`
// elements, each with its `scriptobj` children, class and position in source map units) and the
// source map's 4-bit terrain grid ("data/random_map.terrain.grid", cells of 64 units). Import
// gives every template the extent of its objects' entity base rectangles (the square of the
// class's radius while the entity's pictures have given it none, as in a game, which reads no
// pictures), its origin at the centre of that extent, and makes its objects' positions relative
// to the origin.
//
// Two stamps:
// - ImportMapObjects, the generator's: snaps the point to the template's 128-unit phase (so the
//   source terrain lines up with the map's cells), creates the settlement and the objects, copies
//   the template's terrain (15 where the source has none) and levels the generator's height field
//   under the settlement with a mask of blend diamonds (weights 255, 192, 128, 64 from the inside
//   out).
// - PlaceSettlement, on a finished map (shipyards, the map's object import, the editor): copies
//   terrain where the source gives some, paints the shore ring (12) next to deep water (13),
//   levels the map's heights through the shared terrain-edit workspace and can refresh the view.
//
// Both check every object (class, entity, room on the map) before they create anything, and a
// failure after that takes back what the stamp made: no empty settlement, no half template.
// Player numbers 1..16 stand for player indexes 0..15.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/files/xml_reader.h"
#include "game/entity/zr_grid.h"
#include "randommap/rm_numbers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFractalNoise;
class CZRMap;
class CZRMapObj;

struct TRmSettlementTemplate {
    std::string name;
    int32_t population = -1;
    int32_t maxunits = -1;
    int32_t maxgold = -1;
    int32_t maxfood = -1;
    int32_t gold = -1;
    int32_t food = -1;
    int32_t maxpopulation = -1;
    int32_t type = 0;
    std::string icon;
    std::string classoffirstbuilding;
    int32_t originX = 0, originY = 0;  // centre of the objects' extent, source map units
    int32_t firstObject = 0;
    int32_t objectCount = 0;
    int32_t width = 0, height = 0;  // extent in map units; 0 while no object has an entity
};

struct TRmTemplateObject {
    std::string className;
    int32_t x = 0, y = 0;  // source map units when read, relative to the origin after import
};

class RndMap : public CXMLElementHandler {
public:
    static constexpr int32_t kMaskSide = 512;  // blend mask: one weight per 32-unit cell
    static constexpr int32_t kMaxTemplateSide = 0x4000;
    static constexpr uint32_t kNoTerrain = 15;
    static constexpr uint32_t kShoreRing = 12;

    RndMap();
    ~RndMap() override;
    RndMap(const RndMap&) = delete;
    RndMap& operator=(const RndMap&) = delete;

    // Reads the object list and the terrain grid (a terrain grid that does not load leaves the
    // templates without source terrain); null, the object list reader's error, or "OUTOFRANGE"
    // (no templates, the file and the reason noted) for a number that is not 32-bit or a position
    // beyond the largest map's side.
    ErrName ImportSettlements(const char* objectFile, const char* gridFile);

    // The generator's stamp of template `index` (or, with index -1, of the single class
    // `className`) at (x, y) for a player number onto the current map, levelling `heights` (the
    // relief grid, 32-unit cells) to at least `minHeight`. *outObject gets the last object made,
    // *outSettlement the index of the settlement made (-1 when none). Null, "BADPARAMS",
    // "BUFFERTOOSMALL" or "Unknown error" (quotes included).
    ErrName ImportMapObjects(CFractalNoise& heights, float minHeight, int32_t index, int32_t x, int32_t y,
                             int32_t player, CZRMapObj** outObject, const char* className, int32_t* outSettlement);
    // Stamps template `index` (or, with -1, the first named `name`) at (x, y) for a player number
    // onto the current map; with `createObjects` its objects are made, with `refresh` the map's
    // pass, light and decorations are rebuilt over the stamp. Null, "NOTFOUND", "BADPARAMS",
    // "BUFFERTOOSMALL" or "Unknown error".
    ErrName PlaceSettlement(int32_t index, const char* name, int32_t x, int32_t y, int32_t player, bool createObjects,
                            bool refresh);
    // Takes the terrain-edit workspace (held until the templates go) and fills its heights from
    // the current map.
    void PrepareHeightEdit();

    // The first template of that exact name, or -1.
    int32_t FindTemplate(const char* name) const;
    const std::vector<TRmSettlementTemplate>& GetTemplates() const { return m_Templates; }
    const std::vector<TRmTemplateObject>& GetObjects() const { return m_Objects; }
    // The source terrain grid, or null when it did not load.
    const ZRGridNibble* GetSourceTerrain() const { return m_Terrain.get(); }
    int32_t GetMaxWidth() const { return m_MaxWidth; }
    int32_t GetMaxHeight() const { return m_MaxHeight; }
    const uint8_t* GetBlendMask() const { return m_Mask.data(); }
    // Objects of the object list that were skipped (a `scriptobj` without x or y).
    int32_t GetSkippedObjects() const { return m_Skipped; }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader*, TXMLElement*) override {}

private:
    struct TCheckedObject;
    // Checks the objects of a stamp; "BADPARAMS" for one without class or entity, or (with the
    // clearance flag) one whose clearance square leaves the map.
    ErrName CheckObjects(CZRMap& map, std::vector<TCheckedObject>& objects, int32_t x, int32_t y, bool clearance) const;
    void ComputeExtents();
    // The terrain code of the source at a point, or -1 outside the source grid (below `low` on
    // either axis, or at or beyond its size).
    int32_t SourceCode(int32_t sx, int32_t sy, int32_t low) const;

    std::vector<TRmSettlementTemplate> m_Templates;
    std::vector<TRmTemplateObject> m_Objects;
    std::unique_ptr<ZRGridNibble> m_Terrain;
    int32_t m_MaxWidth = 0, m_MaxHeight = 0;
    int32_t m_Skipped = 0;
    CRmNumbers m_Numbers{""};
    std::vector<uint8_t> m_Mask;
    bool m_HoldsWorkspace = false;
};

// ORs a diamond of radius r centred on mask cell (cx, cy) into a kMaskSide x kMaskSide mask: 255
// where a + b < r - 4, 192 where < r - 2, 128 where < r, 64 on the rim; nothing for r < 0.
void DrawBlendDiamond(uint8_t* mask, int32_t cx, int32_t cy, int32_t r);
