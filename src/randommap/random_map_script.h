// random_map_script.h -- the generator script: an XML file of steps that the generator executes
// one element at a time while the file is read (data/randommap/placeobjects.xml).
//
// The steps build and combine named noise layers (new-perlin, copy-perlin, cut-perlin, add-,
// mul-, combine-, scale-, invert-, levelize- and blur-perlin, del-perlin), set the water level,
// raise the template's mountains, and place game objects, trees and decorations. ifdef / ifndef
// test the generator's symbols (the content switches that are off, without their "no_" prefix)
// with one skip flag and no nesting count: while it is set, element starts are ignored, and the
// end of any ifdef or ifndef clears it, so the end of an inner block inside a skipped block
// resumes the outer one.
//
// Element and attribute names compare without case, attribute values are unescaped, numbers are
// read in the C locale. A step that fails (a missing layer: "Unknown error", quotes included;
// parameters that make no sense: "BADPARAMS") does nothing and the script goes on; the XML
// reader's own errors end the run, and so does a number beyond what its step can take (a layer
// size, an octave, a weight, a count beyond what the map holds, a float that is not finite):
// the run stops at that element with "OUTOFRANGE", the file and the reason noted.
//
// The placement steps hand their work to TRmScriptPlacements; the default ones are the
// generator's (PlaceGameObjects, PlaceTrees, PlaceDecors).
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/files/xml_reader.h"
#include "randommap/rm_numbers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFractalNoise;
class CZRRandomMapGenerator;
class CZRRmScript;

// One game object entry of a PlaceGameObjects block. Slots are reused by later blocks: the fields
// with a default are reset, the two strings and the placed points are kept.
struct TGameObjEntry {
    std::string setName;
    std::string className;
    int32_t minCount = 0;
    int32_t maxCount = 0;
    int32_t minGroup = 1;
    int32_t maxGroup = 1;
    int32_t infMax = 10;
    int32_t inf = 20;
    int32_t fade = 1;
    int32_t tries = 0;
    int32_t placed = 0;
    int32_t benefit = 0;
    int32_t minDist = 1500;
    int32_t rescue = 0;
    int32_t water = 0;
    int32_t groupDist = 64;
    std::vector<TPoint> placedPoints;
};

// The tree tables: groups, sub-groups and the decor types of every sub-group.
struct TRmTreeGroup {
    int32_t index = 0;  // decor type that names the group
    int32_t weight = 0;
    int32_t firstSub = 0;
    int32_t subCount = 0;
    int32_t placed = 0;
};
struct TRmTreeSubGroup {
    int32_t index = 0;
    int32_t weight = 0;
    int32_t firstTree = 0;
    int32_t treeCount = 0;
    int32_t placed = 0;
};
struct TRmTreeTables {
    static constexpr int32_t kMaxGroups = 15;
    static constexpr int32_t kMaxSubGroups = 15;
    static constexpr int32_t kMaxTrees = 256;
    std::vector<TRmTreeGroup> groups;        // committed
    std::vector<TRmTreeSubGroup> subGroups;  // committed, in all groups
    std::vector<uint8_t> trees;              // decor types
};

struct TRmTreeParams {
    float threshold = 0.7f;
    float density = 0.1f;
    int32_t infMax = 25;
    int32_t r1 = 3;
    int32_t r2 = 6;
};

struct TRmDecorParams {
    int32_t max = 500;
    int32_t tries = 10000;
    int32_t infMax = 255;
};

// The placement work of the script's steps.
struct TRmScriptPlacements {
    // Places the entries of a finished PlaceGameObjects block on the relief grid.
    std::function<ErrName(CZRRmScript& script)> placeGameObjects;
    std::function<ErrName(CZRRmScript& script, CFractalNoise& layer, const TRmTreeParams& params)> placeTrees;
    // Scatters the decor types (collected in index order, never empty).
    std::function<ErrName(CZRRmScript& script, const std::vector<uint8_t>& types, const TRmDecorParams& params)> placeDecors;
};
const TRmScriptPlacements& GetRmScriptPlacements();

// One executed step: the element name, its result (null: success) and its time.
struct TRmScriptStep {
    std::string name;
    ErrName result;
    double ms;
};

class CZRRmScript : public CXMLElementHandler {
public:
    static constexpr int32_t kMaxEntries = 256;
    static constexpr int32_t kMaxLayerSide = 4096;
    static constexpr const char* kObjectFile = "data/random_map.obj.xml";
    static constexpr const char* kTerrainFile = "data/random_map.terrain.grid";

    explicit CZRRmScript(CZRRandomMapGenerator& gen, const TRmScriptPlacements& placements = GetRmScriptPlacements());
    ~CZRRmScript() override;
    CZRRmScript(const CZRRmScript&) = delete;
    CZRRmScript& operator=(const CZRRmScript&) = delete;

    // Runs a script file (chunks of 2048 bytes); null, the reader's error or "OUTOFRANGE".
    ErrName Run(const char* file);
    // Runs a script held in memory.
    ErrName RunText(const std::string& text);

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

    CZRRandomMapGenerator& GetGenerator() { return m_Gen; }
    // The layer of that name, or null (missing, or deleted).
    CFractalNoise* FindLayer(const std::string& name) const;
    const std::map<std::string, std::unique_ptr<CFractalNoise>>& GetLayers() const { return m_Layers; }
    // Whether a symbol is defined: the generator's symbols as the script's define and undef left them.
    bool IsDefined(const std::string& symbol) const;
    void Define(const std::string& symbol) { m_Symbols[symbol] = true; }
    void Undefine(const std::string& symbol) { m_Symbols[symbol] = false; }
    bool IsSkipping() const { return m_Skip; }

    int32_t GetEntryCount() const { return m_EntryCount; }
    TGameObjEntry& GetEntry(int32_t i) { return m_Entries[static_cast<size_t>(i)]; }
    // Slots used by any block so far.
    int32_t GetUsedSlots() const { return m_UsedSlots; }
    const TRmTreeTables& GetTrees() const { return m_Trees; }
    TRmTreeTables& GetTrees() { return m_Trees; }
    const std::vector<TRmScriptStep>& GetLog() const { return m_Log; }

private:
    ErrName Execute(const std::string& name, const TXMLElement* e);
    ErrName NewPerlin(const TXMLElement* e);
    ErrName CutPerlin(const TXMLElement* e);
    ErrName Binary(const std::string& name, const TXMLElement* e);
    ErrName GameObj(const TXMLElement* e);
    ErrName TreeGroup(const TXMLElement* e);
    ErrName TreeSubGroup(const TXMLElement* e);
    ErrName PlaceDecors(const TXMLElement* e);
    ErrName TestPlace(const TXMLElement* e);
    void Store(const std::string& id, std::unique_ptr<CFractalNoise> grid);

    CZRRandomMapGenerator& m_Gen;
    const TRmScriptPlacements& m_Placements;
    std::map<std::string, std::unique_ptr<CFractalNoise>> m_Layers;
    std::map<std::string, bool> m_Symbols;  // the script's own changes to the generator's symbols
    bool m_Skip = false;
    bool m_PlacementActive = false;
    int32_t m_EntryCount = 0;
    int32_t m_UsedSlots = 0;
    std::array<TGameObjEntry, kMaxEntries> m_Entries;
    TRmTreeTables m_Trees;
    bool m_GroupOpen = false;
    TRmTreeGroup m_OpenGroup;
    std::vector<TRmScriptStep> m_Log;
    CRmNumbers m_Numbers{""};
};

// The generator's script stage: runs the file on the generator; null or the reader's error.
ErrName RunRandomMapScript(CZRRandomMapGenerator& gen, const char* file);
