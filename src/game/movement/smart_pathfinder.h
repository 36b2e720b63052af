// smart_pathfinder.h -- the smart path finder: A* over areas of tiles joined by precomputed links.
//
// Once per map the passable tiles are cut into areas (smart_pathfinder_init.h); neighbouring
// areas are joined by links whose tile paths are computed in advance. A search runs A* over the
// areas and links and works on tiles only near its two ends and across runs of tiles blocked
// since the data was built. When that falls short of a goal that lies in the start's part of
// the area graph (the area search ran out of budget, or a blocked run could not be got around),
// a complete tile A* finishes the search; a route that no repair gets through is not reported
// as reached.
//
// Coordinates: a tile is 16 x 16 map units; the structures are square with side S = the map's
// width in tiles. The direction grid (2 bits a tile) tells which 4-neighbour is one step closer
// to the tile's area centre (0 x - 1, 1 x + 1, 2 y - 1, 3 y + 1). The point-to-area cells hold one
// 32-bit code per 4 x 4 tile cell, cells starting at tile 2: below 0xFFFF the one area of every
// passable tile in the cell, 0xFFFF no area, kComplexBase + k complex cell k (one area per tile).
// Direction and point-to-area data cover tiles 2 .. S - 3.
//
// Code limits: area indices are below 0xFFFF (a complex cell's tiles and the build's working grid
// keep 16 bits an area); complex cells and links are counted in 32 bits. A map that needs more
// areas is not built: the game keeps the tile finder. A point that has no area (on a tile that
// became passable after the build, or outside tiles 2 .. S - 3) is searched by the data's tile
// finder instead, and so is every search of a finder without data.
//
// Saved form (class id 69): byte "pdataisnull" (0 no data, 1 the narrow form, 2 the wide form),
// then the direction grid, the point-to-area cells, "linkpoints", the tile finder's setting, the
// complex cells, the areas with their link entries, the links with their points, and the gate data
// in ascending gate handle order. Data whose codes fit 16 bits (areas and complex cells below
// 0x7FFF, at most 0x10000 links) is written in the narrow form: the cells as a 16-bit grid
// (0x8000 + k for complex cell k) and area and link indices as words. Larger data takes the wide
// form: the cells as a count and little-endian 32-bit codes, area and link indices as double
// words. Every count and index read back is checked ("INVALIDFORMAT") before use.
#pragma once

#include "engine/core/geometry.h"
#include "game/entity/zr_grid.h"
#include "game/movement/pathfinder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CZRTilePathfinder;
class CZRSmartPathfinderInit;

struct SPFAreaLink {
    uint32_t area;  // the neighbour area
    uint32_t link;  // the link index
};

struct SPFArea {
    int32_t cx = 0, cy = 0;  // world units: the centre of the seed tile
    std::vector<SPFAreaLink> links;
    uint32_t index = 0;
};

struct SPFLink {
    uint16_t length = 0;  // world units, truncated to 16 bits
    uint8_t closed = 0;   // 1 while a closed gate cuts the link
    std::vector<TPoint> path;  // from the lower-indexed area's centre to the higher's, ends left out
};

struct SPFComplexCell {
    uint16_t area[16];  // entry dx * 4 + dy for tile (x0 + dx, y0 + dy); 0xFFFF no area
};

// The links a closed gate cuts; saved as section "linkstoclose". No class name of its own.
class CZRLinksToClose : public CZRPersistent {
public:
    void Persist(CZRPersistStream& stream) override;
    std::vector<uint32_t> links;
};

class CZRSmartPathData {
public:
    static constexpr uint32_t kMaxAreas = 0xFFFF;  // area indices 0 .. 0xFFFE
    // More complex cells than a 2048-tile map has cells, more links than its areas can make.
    static constexpr uint32_t kMaxComplexCells = 1u << 20;
    static constexpr uint32_t kMaxLinks = 1u << 24;
    // The narrow saved form's limits.
    static constexpr uint32_t kNarrowAreas = 0x7FFF;
    static constexpr uint32_t kNarrowComplexCells = 0x7FFF;
    static constexpr uint32_t kNarrowLinks = 0x10000;
    // Cell codes: an area index, kNoCellArea, or kComplexBase + a complex cell's index.
    static constexpr uint32_t kNoCellArea = 0xFFFF;
    static constexpr uint32_t kComplexBase = 0x10000;
    // Saved link paths longer than this are refused (a tile search gives at most ~8000 points).
    static constexpr uint32_t kMaxLinkPoints = 0x10000;

    // Empty data for loading: side S of the current map, no grids.
    CZRSmartPathData();
    // Areas from the area-building state; the grids sized and zero. With buildAll the later
    // stages run at once (direction, point-to-area, connections, shortcuts).
    CZRSmartPathData(CZRSmartPathfinderInit& init, bool buildAll);
    ~CZRSmartPathData();
    CZRSmartPathData(const CZRSmartPathData&) = delete;
    CZRSmartPathData& operator=(const CZRSmartPathData&) = delete;

    int32_t Side() const { return m_Side; }
    // Whether a code limit was reached: the data must not be used.
    bool Failed() const { return m_Failed; }

    // The area of a point, or 0xFFFF when the point lies outside tiles 2 .. S - 3 or on a cell
    // or tile without area.
    uint32_t AreaOfPoint(int32_t x, int32_t y) const;
    uint32_t AreaOfTile(int32_t tx, int32_t ty) const;

    // Build stages (smart_pathfinder_init.cpp).
    void InitDirectionData(const CZRSmartPathfinderInit& init);
    void InitPointToAreaData(const CZRSmartPathfinderInit& init);
    // Connects the areas along tile row ly (columns left .. right).
    void ConnectRow(const CZRSmartPathfinderInit& init, int32_t ly, int32_t left, int32_t right);
    // The shortcut candidate pairs (i, k).
    void CollectShortcuts(std::vector<std::pair<int32_t, int32_t>>* out) const;
    // Joins two areas by a new link unless they are the same or already joined.
    void Connect(int32_t p, int32_t q);

    // The memory figure of the build trace (it counts the cells at 16 bits, as it always has).
    uint32_t MemoryUsed() const;

    // wide: the wide saved form (see the header comment); loading reads the form it is given.
    void Persist(CZRPersistStream& stream, bool wide);
    // Whether the data's codes fit the narrow saved form.
    bool FitsNarrow() const;

    CZRTilePathfinder* TileFinder() { return m_TileFinder.get(); }
    ZRGridSPF2& DirectionGrid() { return m_Direction; }
    // The point-to-area code of cell (cx, cy) (cell cx covers tiles 2 + 4 cx .. 5 + 4 cx).
    uint32_t CellCode(int32_t cx, int32_t cy) const { return m_Cells[static_cast<size_t>(cy) * m_CellsPerRow + static_cast<size_t>(cx)]; }
    void SetCellCode(int32_t cx, int32_t cy, uint32_t code) { m_Cells[static_cast<size_t>(cy) * m_CellsPerRow + static_cast<size_t>(cx)] = code; }
    // Cells per row and column: those whose first tile lies within 2 .. S - 3.
    int32_t CellsPerRow() const { return static_cast<int32_t>(m_CellsPerRow); }
    std::vector<SPFComplexCell>& ComplexCells() { return m_Complex; }
    std::vector<SPFArea>& Areas() { return m_Areas; }
    std::vector<SPFLink>& Links() { return m_Links; }
    std::map<uint16_t, std::unique_ptr<CZRLinksToClose>>& GateData() { return m_Gates; }
    uint32_t LinkPoints() const { return m_LinkPoints; }

private:
    // Checks the loaded data against the map and itself; throws "INVALIDFORMAT".
    void Verify() const;
    void SizeGrids();
    void SizeCells();
    // The point-to-area cells as the narrow form's 16-bit grid, and back.
    void PersistNarrowCells(CZRPersistStream& stream);
    void PersistWideCells(CZRPersistStream& stream);

    int32_t m_Side = 0;
    bool m_Failed = false;
    std::unique_ptr<CZRTilePathfinder> m_TileFinder;
    uint32_t m_LinkPoints = 0;
    ZRGridSPF2 m_Direction;
    std::vector<uint32_t> m_Cells;
    size_t m_CellsPerRow = 0;
    std::vector<SPFComplexCell> m_Complex;
    std::vector<SPFArea> m_Areas;
    std::vector<SPFLink> m_Links;
    std::map<uint16_t, std::unique_ptr<CZRLinksToClose>> m_Gates;
};

class CZRSmartPathfinder : public CZRPathfinder {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kBudget = 65536;

    // Blocks the map's fixed border first. build = false: no data (loading, building in slices);
    // true: builds all data at once and traces the memory figure. A build that reaches a code
    // limit leaves the finder without data (HasData false): the game keeps the tile finder.
    explicit CZRSmartPathfinder(bool build = false);
    ~CZRSmartPathfinder() override;

    void Persist(CZRPersistStream& stream) override;
    bool FindPath(int32_t x, int32_t y, int32_t radius, int32_t radius2, CZRMapObj* unit, CZRSPath* path) override;
    void OpenGate(CZRMapObj* gate) override;
    void CloseGate(CZRMapObj* gate) override;

    bool HasData() const { return m_Data != nullptr; }
    // The last FindPath's work, for figures: area expansions plus the tile finder's node
    // expansions (start and end searches, repairs, delegated searches), and whether a search
    // stopped at its budget.
    int32_t GetLastExpansions() const override { return m_LastExpansions; }
    bool GetLastBudgetHit() const { return m_LastBudgetHit; }
    CZRSmartPathData* GetData() { return m_Data.get(); }
    const std::vector<TPoint>& GetAreaPoints() const { return m_AreaPoints; }
    void SetData(std::unique_ptr<CZRSmartPathData> data) {
        m_Data = std::move(data);
        m_ComponentsValid = false;
        m_GraphValid = m_LandmarksValid = false;
    }

private:
    // The area graph as the search walks it: every area's links in one array (neighbour,
    // length, whether a gate closed it) and the area centres. Worked out again when the data or
    // a gate changed.
    struct TSearchEdge {
        uint32_t area;
        uint16_t length;
        uint16_t closed;
    };
    // An area's search state, reset on first touch by stamp (a search touches few areas).
    struct TSearchNode {
        uint32_t stamp = 0;
        uint32_t g = 0;
        uint32_t h = 0;       // the estimate of the rest of the route
        uint32_t direct = 0;  // the straight distance from the centre to the target
        int32_t parent = -1;  // the area it was reached from, -1 none
        uint8_t state = 0;    // 0 not opened, 1 open, 2 closed
        uint8_t goal = 0, start = 0;
    };
    // Open list entries: f above the complement of g (ties go to the longer route so far, which
    // is nearer its end), then the area.
    struct THeapEntry {
        uint64_t key;
        uint32_t area;
    };
    // Graph distances from kLandmarks areas of every connected part of the area graph (all
    // links open), landmark k of area a at a * kLandmarks + k, 0xFFFFFFFF where the landmark's
    // part does not reach. For a route from a to b in one part, |D(L, b) - D(L, a)| is a lower
    // bound on its length (closing a gate only lengthens routes), which guides the area search
    // far better than the straight distance where walls wind, as in a maze.
    static constexpr uint32_t kLandmarks = 8;

    void PrepareSearch();
    void BuildLandmarks();
    TSearchNode& Touch(uint32_t area);
    // The estimate of the rest of a route from an area whose straight distance to the target
    // is `direct`.
    uint32_t Estimate(uint32_t area, uint32_t direct, uint32_t target) const;
    // A* over the areas from area a0 toward target t (whose area is target, 0xFFFF none);
    // answers the goal node's area or -1, and *best the expanded area nearest t.
    int32_t SearchAreas(int32_t a0, TPoint t, uint32_t target, int32_t* best);
    // Appends the direction walk from p to area a's centre (p first).
    void DirectionWalk(TPoint p, int32_t a, std::vector<TPoint>* out) const;
    bool Delegate(int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path);
    // A tile finder's FindPath whose work counts toward this search's figures.
    bool CountedTileFindPath(CZRTilePathfinder& tiles, int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path);
    void NoteTileSearch(const CZRTilePathfinder& tiles, bool reached);
    // The connected part of the area graph (open links only) that an area belongs to; worked
    // out again after the data or a gate changed.
    int32_t ComponentOf(uint32_t area);
    // A complete A* over the tiles (4 neighbours, the Manhattan distance to target t as
    // estimate) from s to the first goal point reached (the goal points kept in m_Goals): the
    // fallback when the area route does not reach a goal that the start can reach. Fills the
    // step path from (x, y) and answers true when a goal was reached; false leaves the path as
    // it was.
    bool CompleteSearch(TPoint s, int32_t x, int32_t y, TPoint t, CZRSPath* path);

    std::unique_ptr<CZRSmartPathData> m_Data;
    // The search's view of the data (not saved), see TSearchEdge and kLandmarks.
    std::vector<uint32_t> m_EdgeStart;  // area a's links are m_Edges[m_EdgeStart[a] .. m_EdgeStart[a + 1])
    std::vector<TSearchEdge> m_Edges;
    std::vector<TPoint> m_Centres;
    std::vector<uint32_t> m_Landmarks;
    std::vector<uint32_t> m_LandmarkPart;  // the connected part of every area, all links open
    size_t m_GraphAreas = 0, m_GraphLinks = 0;
    bool m_GraphValid = false, m_LandmarksValid = false;
    std::vector<TSearchNode> m_Nodes;
    uint32_t m_Stamp = 0;
    std::vector<THeapEntry> m_Heap;
    // Working lists, kept between searches to spare allocations.
    std::vector<uint32_t> m_GoalAreas;
    std::vector<TPoint> m_Q, m_Walk, m_Line, m_Tiles, m_Repair, m_Smooth;
    // The last search's area points (GetSmartPathAreaPoints).
    std::vector<TPoint> m_AreaPoints;
    int32_t m_LastExpansions = 0;
    bool m_LastBudgetHit = false;
    // Not saved: derived from the data.
    std::vector<int32_t> m_Components;
    bool m_ComponentsValid = false;
    std::vector<TPoint> m_Goals;
    std::vector<uint32_t> m_GoalTiles;  // (y << 16 | x) of m_Goals, sorted
    // The complete search's nodes, one per tile, reset by stamp.
    std::vector<uint32_t> m_FullG, m_FullStamp;
    std::vector<uint8_t> m_FullParent;
    std::vector<uint64_t> m_FullHeap;
    uint32_t m_FullSearch = 0;
};

// Whether a tile is blocked now: tiles outside 0 .. side - 1 or off the pass grid count as
// blocked.
bool SmartTileBlocked(int32_t tx, int32_t ty, int32_t side);

// The area-level point list of the game's finder's last search, route from its end (for the test
// window); empty without a smart finder.
const std::vector<TPoint>& GetSmartPathAreaPoints();

// The saved form of the smart finder and its links-to-close lists; class id 69.
class CZRClassRegistry;
void RegisterSmartPathfinderClass(CZRClassRegistry& registry);
