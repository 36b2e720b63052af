// map.h -- the map object: the game world of one game.
//
// The map holds its rectangle, the slot grid through which every map object is found by
// position (obj_grid.h: 256 x 256-unit slots, rows of 128), the pass grid (16/1) and the decor
// grid (64/16) of the packed grid family (zr_grid.h), the terrain (heights, light, terrain types, transitions), the
// exploration, the settlement table, the feeding chain and the scenario's sequences. Exactly one
// map is current at a time; the per-game world (game/world/world.h) holds it.
//
// Two ways to make one:
// - CZRMap(width, height): the game's map. Width and height must pass CheckSize (at most 32768
//   each way, the width a multiple of 512 and the height of 256, so that every grid and slot
//   row the map owns holds whole words and map data can never index outside them): the
//   creator checks first. It is a scriptable on the game-state scheduler with a synchronised
//   handle and 0 script slots (LoadConversations raises them to 11), and it owns everything on
//   it: its destructor deletes the objects, settlements, feeder and sequence manager before the
//   terrain and the exploration, whose data those destructors may still read.
// - CZRMap(bounds): the bare map that object tests, tools and benchmarks stand objects on:
//   any bounds, no handle, and it leaves the objects standing on it to their owners (its
//   destructor only unlinks them). Its grids cover the bounds rounded up to whole rows.
//
// Area walks (WalkSlots and everything built on it: EnumObjsInRect, EnumObjsInCircle,
// FindBestObjInCircle, VisitVisibleInCircle, CollectSettlementsInRect, IsSeenInCircle) clip the
// area's bounds to the map bounds, visit the slots under them row by row (top to bottom, each
// row left to right), skip slots whose OR-ed flags miss the mask, classify each slot against the
// area (geometry.h: outside, overlapping, inside; a slot's rectangle reaches the next slots'
// left and top edges), test positions only in overlapping slots and take a slot's objects in
// its list order. The walks that take a player filter hidden objects through TVisibilityFilter
// (game_state.h: a player's sightMask). A player outside 0..15 sees no hidden object.
#pragma once

#include "engine/core/geometry.h"
#include "game/entity/zr_grid.h"
#include "game/map/obj_grid.h"
#include "game/map/settlement_base.h"
#include "script/scriptable.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

class CBitmap;
class CZRExploration;
class CZRMapObj;
class CZRSequenceManager;
class CZRTerrain;

// A caller's test of an object in a walk: non-zero accepts.
using TMapObjTest = int (*)(CZRMapObj* obj, void* user);
// FindBestObjInCircle's comparator: (object, best, user data) -> 1 take and go on, kFindBestStop
// take and stop, anything else keep the best and go on.
using TMapObjCompare = uint32_t (*)(CZRMapObj* obj, CZRMapObj* best, void* user);
constexpr uint32_t kFindBestStop = 0x55555555u;

// The filter by which a walk skips hidden objects (0x200000) that a player may not see: such an
// object passes when its owner bits (the low 16) meet the viewer's seen players. Other objects
// always pass. The flag mask is the walk's, kept here for the walks that take a filter.
struct TVisibilityFilter {
    uint32_t flagMask = 0;
    uint32_t seenPlayers = 0;  // low 16 bits: players whose hidden objects the viewer sees
    // The viewer's "seeflags" word; a player outside 0..15 sees no hidden object.
    TVisibilityFilter(int32_t player, uint32_t mask);
    bool Accepts(const CZRGridObj* obj) const {
        return !(obj->dwFlags & kHiddenFlag) || (obj->dwFlags & seenPlayers & 0xFFFFu) != 0;
    }
    static constexpr uint32_t kHiddenFlag = 0x200000u;
};

// A rectangle as a walk's shape: borders included.
struct TRectWalkShape {
    TRect rect;
    TRect GetBounds() const { return rect; }
    int TestRect(const TRect& q) const { return RectAreaTestRect(rect, q); }
    int TestPoint(TPoint p) const { return PointInRect(p, rect) ? kAreaInside : kAreaOutside; }
};

// IsSeenInCircle's query: whose sight counts, and the point it must reach.
struct TSeenQuery {
    uint32_t playerMask = 0;
    bool found = false;
    TPoint point{0, 0};
};

class CZRMap : public CZRScriptable {
public:
    static constexpr int32_t kSlotSize = CZRObjGrid::kCellSize;
    static constexpr int32_t kSlotsPerRow = CZRObjGrid::kCellsPerRow;
    static constexpr uint32_t kMaxSide = 32768;
    static constexpr uint32_t kWidthGranule = 512;
    static constexpr uint32_t kHeightGranule = 256;
    static constexpr uint32_t kScriptSlots = 11;
    static constexpr size_t kInitialSettlements = 10;
    // The largest settlement index a map file or saved game may name: an index from data must
    // not grow the table without bound.
    static constexpr int32_t kMaxSettlementIndex = 4095;
    static constexpr int32_t kTileSize = 64;  // legacy height tiles (SetHeights)

    // The game's map; see the header comment. Call CheckSize first.
    CZRMap(uint32_t width, uint32_t height);
    // The bare map of object tests and tools; see the header comment.
    explicit CZRMap(const TRect& bounds);
    ~CZRMap() override;
    CZRMap(const CZRMap&) = delete;
    CZRMap& operator=(const CZRMap&) = delete;

    // Null when a map of that size can be made, else "INVALIDFORMAT".
    static ErrName CheckSize(uint32_t width, uint32_t height);

    // Section "Map". Loading makes this map current while the objects insert themselves, checks
    // that the grids and terrain it reads have the map's size, and throws CZRPersistException.
    void Persist(CZRPersistStream& stream) override;

    const TRect& GetBounds() const { return m_Bounds; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    bool OwnsContents() const { return m_OwnsContents; }

    // The slot grid (CZRMapSlot = TObjCell).
    CZRObjGrid& GetObjGrid() { return *m_ObjGrid; }
    ZRGridPass& GetPassGrid() { return m_PassGrid; }
    ZRGridDecor& GetDecorGrid() { return m_DecorGrid; }
    CZRTerrain* GetTerrain() { return m_Terrain.get(); }
    CZRExploration* GetExploration() { return m_Exploration.get(); }
    // A new, unexplored exploration in place of the current one (its tidying started on a map
    // that owns its contents).
    void RecreateExploration();
    // The side of the exploration's square grids: the map's longer side, so that a map taller than
    // wide is explored to its bottom too (the width for square and wide maps).
    uint32_t ExplorationSize() const { return m_Width > m_Height ? m_Width : m_Height; }
    CZRPersistent* GetFeeder() { return m_Feeder.get(); }
    CZRSequenceManager* GetSequenceManager() { return m_SequenceManager; }
    // The zoom map's picture of the whole map (15-bit; display only, never saved or hashed), or
    // null. The map owns it; setting one deletes the old.
    CBitmap* GetZoomImage() const { return m_ZoomImage.get(); }
    void SetZoomImage(std::unique_ptr<CBitmap> picture);

    // The terrain's height at a point; legacy tile heights when SetHeights gave some.
    int32_t GetHeight(int32_t x, int32_t y) const;
    int32_t GetHeight(TPoint p) const { return GetHeight(p.x, p.y); }
    // Legacy: heights of tilesX x tilesY 64-unit tiles, row by row; a count that does not match
    // drops them. Points off the tiles take the nearest tile.
    void SetHeights(int32_t tilesX, int32_t tilesY, std::vector<int16_t> heights);

    // Settlements, indexed by settlement index (entries may be null).
    // Grows the table with nulls up to index + 1, creates the entry through the world's map
    // services when it is null and starts it. Null for an index outside 0..kMaxSettlementIndex
    // or when no settlement can be made.
    CZRSettlementBase* GetOrCreateSettlement(int32_t index, const TSettlementInit& init);
    // Deletes the settlement at index and nulls the entry (nothing for an index outside).
    void DeleteSettlement(int32_t index);
    CZRSettlementBase* GetSettlement(int32_t index) const;
    int32_t GetSettlementCount() const { return static_cast<int32_t>(m_Settlements.size()); }
    // The first null entry, else the table's length.
    int32_t FindFreeSettlementIndex() const;

    // The gates of all settlements, cached; the cache is rebuilt after InvalidateGates, which
    // gates call when they join or leave a settlement, and which Clear, ClearObjects, loading
    // and DeleteSettlement call, so the cache never holds a gate that is gone.
    const std::vector<CZRMapObj*>& GetGates();
    void InvalidateGates() { m_GatesValid = false; }
    bool AreGatesValid() const { return m_GatesValid; }

    // The walk under every area search (see the header comment) over a shape with GetBounds,
    // TestRect and TestPoint (TRectWalkShape, TCircleArea, TRectArea). visit(CZRGridObj*) gets
    // every object of the area whose flags meet the mask and answers true to stop the walk at
    // once; the walk answers whether it was stopped. The visitor must not move or unlink objects.
    template <class Shape, class Visit> bool WalkSlots(const Shape& shape, uint32_t mask, Visit&& visit);
    // The circle walk with the filter's flag mask, passing only what the filter accepts.
    template <class Visit> bool VisitVisibleInCircle(const TCircleArea& circle, const TVisibilityFilter& filter,
                                                     Visit&& visit) {
        return WalkSlots(circle, filter.flagMask, [&](CZRGridObj* g) { return filter.Accepts(g) && visit(g); });
    }

    // Area walks; see the header comment. out is emptied first.
    void EnumObjsInRect(std::deque<CZRMapObj*>* out, const TRect& area, uint32_t mask, TMapObjTest test, void* user,
                        int32_t player);
    void EnumObjsInCircle(std::deque<CZRMapObj*>* out, TPoint centre, int32_t radius, uint32_t mask, TMapObjTest test,
                          void* user, int32_t player);
    void EnumObjsInCircle(std::deque<CZRMapObj*>* out, const TCircleArea& circle, const TVisibilityFilter& filter,
                          TMapObjTest test, void* user);
    void EnumObjsInRect(std::deque<CZRMapObj*>* out, const TRect& area, const TVisibilityFilter& filter,
                        TMapObjTest test, void* user);
    CZRMapObj* FindBestObjInCircle(TPoint centre, int32_t radius, uint32_t mask, TMapObjCompare compare, void* user,
                                   int32_t player);
    // One holder per settlement with a building (0x800000) in the rectangle. The set is for
    // membership only: never iterate it for game decisions (its order is by address).
    void CollectSettlementsInRect(std::set<CObject*>* out, const TRect& area, uint32_t mask);
    // Stops at the first live script object in the circle whose flags meet the query's mask and
    // whose sight reaches the query's point (sight >= distance - its class radius).
    void IsSeenInCircle(const TCircleArea& circle, TSeenQuery* query);

    // Deletes every object of every slot (the map must own its contents) and empties the slots.
    void ClearObjects();
    // ClearObjects, zero-fills the decor grid, deletes every settlement and empties the table.
    void Clear();

    // Script slots to 11; new global and local conversation registries in the world, loaded
    // from "CurrentGame/conversations" and "CurrentMap/conversations" (errors logged); then
    // the terrain's transition masks, whose result is answered.
    ErrName LoadConversations();
    // Creates the sequence manager and loads the map's sequences ("CurrentMap/Sequences/
    // sequences.xml": missing or broken, logged only) and the game's ("CurrentGame/...": missing is
    // logged and counts as success, broken is the answer); then one script slot per sequence.
    ErrName LoadSequences();

    // Victory conditions (victory.cpp): compiles the game's victory-condition script and starts
    // it in slots 0..7 for the players 1..8. Null, or the error that left the game without
    // victory scripts (logged with the file name).
    ErrName CompileVictoryScripts();

    // The scriptable that runs the map's own script threads: the one set here, else the map
    // itself once it has script slots, else null.
    void SetScriptHost(CZRScriptable* host) { m_ScriptHost = host; }
    CZRScriptable* GetScriptHost() { return m_ScriptHost ? m_ScriptHost : (GetMaxScripts() ? this : nullptr); }

private:
    void Init(uint32_t width, uint32_t height);
    void DeleteSlotObjects();
    void DeleteSettlements();
    void PersistSlot(CZRPersistStream& stream, TObjCell& slot);

    TRect m_Bounds{0, 0, -1, -1};
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    bool m_OwnsContents = false;
    std::unique_ptr<CZRObjGrid> m_ObjGrid;
    std::vector<CZRMapObj*> m_Gates;
    bool m_GatesValid = false;
    TRect16 m_ZoomRect{0, 0, 0, 0};  // kept with the zoom-map picture
    std::unique_ptr<CBitmap> m_ZoomImage;
    std::vector<CZRSettlementBase*> m_Settlements;
    ZRGridPass m_PassGrid;
    ZRGridDecor m_DecorGrid;
    std::unique_ptr<CZRExploration> m_Exploration;
    std::unique_ptr<CZRTerrain> m_Terrain;
    std::unique_ptr<CZRPersistent> m_Feeder;
    CZRSequenceManager* m_SequenceManager = nullptr;  // owned
    CZRScriptable* m_ScriptHost = nullptr;
    int32_t m_TilesX = 0;
    int32_t m_TilesY = 0;
    std::vector<int16_t> m_Heights;
};

template <class Shape, class Visit> bool CZRMap::WalkSlots(const Shape& shape, uint32_t mask, Visit&& visit) {
    if (!m_ObjGrid) return false;
    TRect clip = shape.GetBounds();
    RectClip(&clip, m_Bounds);
    // The slot grid covers the bounds from (0, 0) up to its own rows and 128 columns.
    if (clip.left < 0) clip.left = 0;
    if (clip.top < 0) clip.top = 0;
    if (clip.left > clip.right || clip.top > clip.bottom) return false;
    const int32_t rows = m_ObjGrid->GetRows(), cols = m_ObjGrid->GetCols();
    const int32_t c0 = clip.left / kSlotSize, r0 = clip.top / kSlotSize;
    const int32_t c1 = std::min(clip.right / kSlotSize, cols - 1), r1 = std::min(clip.bottom / kSlotSize, rows - 1);
    // A walk across whole rows stores each row's exact flags back into its summary word, unless
    // something raised flags while it went (obj_grid.h).
    const bool wholeRows = c0 == 0 && c1 == cols - 1;
    for (int32_t row = r0; row <= r1; ++row) {
        if ((m_ObjGrid->GetRowFlags(row) & mask) == 0) continue;
        const uint32_t raises = m_ObjGrid->GetRaiseCount();
        uint32_t rowFlags = 0;
        for (int32_t col = c0; col <= c1; ++col) {
            TObjCell* slot = m_ObjGrid->GetCell(col, row);
            rowFlags |= slot->flags;
            if ((slot->flags & mask) == 0) continue;
            const TRect sr{col * kSlotSize, row * kSlotSize, col * kSlotSize + kSlotSize, row * kSlotSize + kSlotSize};
            const int cls = shape.TestRect(sr);
            if (cls == kAreaOutside) continue;
            for (CZRGridObj* g = slot->first; g; g = g->NextInCell) {
                if ((g->dwFlags & mask) == 0) continue;
                if (cls == kAreaOverlaps && shape.TestPoint(TPoint{g->x, g->y}) == kAreaOutside) continue;
                if (visit(g)) return true;
            }
        }
        if (wholeRows && raises == m_ObjGrid->GetRaiseCount()) m_ObjGrid->StoreRowFlags(row, rowFlags);
    }
    return false;
}

// true when the object is a unit (0x400000) whose holder is in the set.
bool HeldUnitFilter(const std::set<CObject*>& holders, CZRMapObj* obj);
// The rectangle moved by the point.
TRect TRectTranslated(const TRect& r, TPoint p);

// The current map (the world's), or null.
CZRMap* GetCurrentMap();
// Makes map the current map (null: none); the caller keeps ownership (see CZRWorld::SetMap for
// a map the world owns).
void SetCurrentMap(CZRMap* map);

// Installs the current map as the terrain of the engine's view projection. Called at start-up.
void InstallMapViewTerrain();
