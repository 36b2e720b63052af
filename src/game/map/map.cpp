/*
 * Keeps a game map's grids, object slots and settlements together, and builds, queries, saves and
 * destroys them. Both constructors set the bounds and then run Init, which creates the parts the
 * other methods rely on. The area queries share one pattern: they walk the slots with a callback
 * that answers false to go on and true to stop. The gate list is a cache, so code that changes
 * settlements or deletes objects clears its valid flag. Persist uses one sequence of calls for
 * saving and loading, and while loading it makes this map current, because objects insert
 * themselves into the current map.
 */
#include "game/map/map.h"

#include "engine/core/failure_note.h"

#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/bitmap.h"
#include "game/buildings/holder.h"
#include "game/map/exploration.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/objects/store_bin.h"
#include "game/units/unit.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "game/world/conv_registry.h"
#include "game/map/sequence_manager.h"

#include <algorithm>
#include <utility>

namespace {

// Forwards to whatever map is current at each call, so the engine never holds a stale map.
class CCurrentMapTerrain : public IViewTerrain {
public:
    // Answers false and leaves the bounds untouched while no map is current.
    bool GetMapBounds(TRect* bounds) const override {
        const CZRMap* map = GetCurrentMap();
        if (!map) return false;
        *bounds = map->GetBounds();
        return true;
    }
    // Without a current map the ground reads as height 0.
    int32_t GetHeight(int32_t x, int32_t y) const override {
        const CZRMap* map = GetCurrentMap();
        return map ? map->GetHeight(x, y) : 0;
    }
};

// The count must be at least 1, since a count of 0 would give index -1. GetHeight meets this
// because SetHeights keeps tile counts of zero only together with an empty height table.
int32_t ClampIndex(int32_t v, int32_t count) { return v < 0 ? 0 : (v >= count ? count - 1 : v); }

// Rounded up to a multiple of g, at most the largest side.
uint32_t RoundUp(int64_t side, uint32_t g) {
    // A zero or negative side gives an empty grid. Otherwise, a side of 1000 with g = 256 gives
    // 1255 / 256 = 4 granules, so 1024.
    if (side <= 0) return 0;
    // The sum is taken in 64 bits, so a side near the 32-bit limit does not wrap before it is
    // capped below.
    const int64_t r = (side + g - 1) / g * g;
    return r > CZRMap::kMaxSide ? CZRMap::kMaxSide : static_cast<uint32_t>(r);
}

// Text is dropped when there is no log or the log is switched off, so callers need not check
// first.
void MapLog(const char* text) {
    CLog* log = GetLog();
    if (log && log->IsEnabled()) log->Print("\r\n %s", text);
}

// Makes a map current for the life of the scope (a loading map's objects insert themselves
// into the current map).
class CCurrentMapScope {
public:
    // The previous map is remembered, not assumed null, so scopes can nest. The destructor puts it
    // back even when a load leaves by an exception.
    explicit CCurrentMapScope(CZRMap* map) : m_Old(GetCurrentMap()) { SetCurrentMap(map); }
    ~CCurrentMapScope() { SetCurrentMap(m_Old); }

private:
    CZRMap* m_Old;
};

// A slot as the persistent member "slot" (CZRMapSlot's saved form).
class CSlotMember : public CZRPersistent {
public:
    // The slot is held by reference, so loading through this wrapper fills the map's own slot. The
    // wrapper must not outlive the slot grid; Persist makes one for each slot and drops it at
    // once.
    CSlotMember(CZRMap* map, TObjCell& slot, void (CZRMap::*persist)(CZRPersistStream&, TObjCell&))
        : m_Map(map), m_Slot(slot), m_Persist(persist) {}
    void Persist(CZRPersistStream& stream) override { (m_Map->*m_Persist)(stream, m_Slot); }

private:
    CZRMap* m_Map;
    TObjCell& m_Slot;
    void (CZRMap::*m_Persist)(CZRPersistStream&, TObjCell&);
};

}  // namespace

// Construction.

ErrName CZRMap::CheckSize(uint32_t width, uint32_t height) {
    // Zero needs its own test because 0 is a multiple of any granule and would pass the remainder
    // checks. A null answer means the size is accepted.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return ERR_INVALIDFORMAT;
    if (width % kWidthGranule != 0 || height % kHeightGranule != 0) return ERR_INVALIDFORMAT;
    return nullptr;
}

// This map owns its objects, so clearing or destroying it deletes them. A height of 0 asks for a
// square map.
CZRMap::CZRMap(uint32_t width, uint32_t height) : CZRScriptable(GetGameScheduler(0), false, true, true) {
    m_OwnsContents = true;
    if (height == 0) height = width;
    // Bounds are inclusive, so a width of 1024 ends at 1023. They must be set before Init, which
    // builds the slot grid from them.
    m_Bounds = TRect{0, 0, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1};
    Init(width, height);
    m_Exploration->StartUpdates();  // the tidying runs for the life of the game's map
}

// The bounds are kept exactly as given, while the grids get rounded sizes. Grids start at 0
// whatever left and top are, so only right and bottom decide their size.
CZRMap::CZRMap(const TRect& bounds) : CZRScriptable(GetGameScheduler(0), false, false, false), m_Bounds(bounds) {
    // The edge is inclusive, hence the + 1. It is widened first so that the largest 32-bit edge
    // does not overflow.
    const uint32_t width = RoundUp(static_cast<int64_t>(bounds.right) + 1, kWidthGranule);
    const uint32_t height = RoundUp(static_cast<int64_t>(bounds.bottom) + 1, kHeightGranule);
    Init(width, height);
}

// Common part of both constructors. The slot grid follows m_Bounds, but the pass, decor and
// terrain grids follow the rounded width and height, so the two extents can differ on a map made
// from a rectangle.
void CZRMap::Init(uint32_t width, uint32_t height) {
    m_Width = width;
    m_Height = height;
    m_Settlements.assign(kInitialSettlements, nullptr);
    m_PassGrid.Resize(width, height);
    m_DecorGrid.Resize(width, height);
    m_Exploration = std::make_unique<CZRExploration>(ExplorationSize());
    m_ObjGrid = std::make_unique<CZRObjGrid>(m_Bounds);
    m_Terrain = std::make_unique<CZRTerrain>(0, 0, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1);
    m_Terrain->Start();
    m_Feeder.reset(GetWorld().GetMapServices().CreateFeeder());
    m_GatesValid = false;
}

// Replaces the exploration with a new one and drops what the old one held. Updates are started
// again only on a map that owns its contents, matching the constructors.
void CZRMap::RecreateExploration() {
    m_Exploration = std::make_unique<CZRExploration>(ExplorationSize());
    if (m_OwnsContents) m_Exploration->StartUpdates();
}

void CZRMap::SetZoomImage(std::unique_ptr<CBitmap> picture) { m_ZoomImage = std::move(picture); }

CZRMap::~CZRMap() {
    // Threads are stopped first, so that none of them runs on a map that is half taken down.
    KillAllThreads();
    // Conversations belong to the world, not to this map, so they go only when this is the world's
    // current map. Destroying a second map leaves them alone.
    if (GetWorld().GetMap() == this) GetWorld().DeleteConversations();
    // Objects, settlements (with their holders) and the feeder go before the terrain and the
    // exploration: their destructors may still read heights or the exploration.
    if (m_OwnsContents) {
        StoreBinDeleteAll();
        DeleteSlotObjects();
    }
    delete m_SequenceManager;
    m_SequenceManager = nullptr;
    DeleteSettlements();
    m_Settlements.clear();
    m_Feeder.reset();
    m_ObjGrid.reset();  // unlinks whatever still stands on it
    m_Gates.clear();
    m_Terrain.reset();
    m_Exploration.reset();
    // This comes last, so destructors run above that ask for the current map still find this one
    // if it was current.
    if (GetCurrentMap() == this) SetCurrentMap(nullptr);
}

// Deletes what stands in every slot, whoever placed it there, so callers check m_OwnsContents
// first.
void CZRMap::DeleteSlotObjects() {
    if (!m_ObjGrid) return;
    for (int32_t row = 0; row < m_ObjGrid->GetRows(); ++row)
        for (int32_t col = 0; col < kSlotsPerRow; ++col) {
            TObjCell* slot = m_ObjGrid->GetCell(col, row);
            // The head of the list is read again on each round instead of following NextInCell,
            // because the object just deleted can no longer supply its successor.
            while (CZRGridObj* g = slot->first) {
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                o->KillAllThreads();
                delete o;
                // A destructor that failed to unlink must not loop for ever.
                if (slot->first == g) CZRObjGrid::Unlink(g);
            }
            slot->first = slot->last = nullptr;
            slot->flags = 0;
        }
    // The gate list holds plain pointers to map objects, some of which may have just been deleted.
    m_GatesValid = false;
}

void CZRMap::DeleteSettlements() {
    // Each entry is cleared before its settlement is deleted, so a lookup by index during the
    // destructor finds null and not a half-destroyed settlement. The table keeps its length.
    for (CZRSettlementBase*& s : m_Settlements) {
        CZRSettlementBase* doomed = s;
        s = nullptr;
        delete doomed;
    }
    m_GatesValid = false;
}

// Heights.

void CZRMap::SetHeights(int32_t tilesX, int32_t tilesY, std::vector<int16_t> heights) {
    // The table must hold exactly one value per tile, so 4 by 3 tiles need 12. Any other input
    // discards the current table too, and GetHeight then falls back to the terrain.
    if (tilesX <= 0 || tilesY <= 0 || heights.size() != static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY)) {
        m_TilesX = m_TilesY = 0;
        m_Heights.clear();
        return;
    }
    m_TilesX = tilesX;
    m_TilesY = tilesY;
    m_Heights = std::move(heights);
}

// A tile table set through SetHeights takes precedence over the terrain. Positions off the table
// read its nearest edge tile.
int32_t CZRMap::GetHeight(int32_t x, int32_t y) const {
    if (!m_Heights.empty()) {
        // Floor division, so points just left of or above the origin belong to tile -1 (clamped).
        int32_t tx = ClampIndex(x >= 0 ? x / kTileSize : -1, m_TilesX);
        int32_t ty = ClampIndex(y >= 0 ? y / kTileSize : -1, m_TilesY);
        // Tiles are stored row by row: with 5 tiles across, tile (2, 1) is entry 1 * 5 + 2 = 7.
        return m_Heights[static_cast<size_t>(ty) * static_cast<size_t>(m_TilesX) + static_cast<size_t>(tx)];
    }
    return m_Terrain ? m_Terrain->GetHeightAt(x, y) : 0;
}

// Settlements.

CZRSettlementBase* CZRMap::GetOrCreateSettlement(int32_t index, const TSettlementInit& init) {
    // Returns the settlement already at this index, in which case init is ignored, or creates one.
    // An index out of range gives null.
    if (index < 0 || index > kMaxSettlementIndex) return nullptr;
    // The table grows just far enough, and the new entries in between stay null. This must come
    // before the reference below is taken, because growing may move the storage.
    if (m_Settlements.size() < static_cast<size_t>(index) + 1) m_Settlements.resize(static_cast<size_t>(index) + 1, nullptr);
    CZRSettlementBase*& entry = m_Settlements[static_cast<size_t>(index)];
    if (!entry) {
        entry = GetWorld().GetMapServices().CreateSettlement(index, init);
        // A failed creation leaves the entry null, so a later call with the same index tries
        // again.
        if (entry) {
            entry->Start();
            m_GatesValid = false;
        }
    }
    return entry;
}

void CZRMap::DeleteSettlement(int32_t index) {
    // An index outside the table is ignored. Deleting an empty entry is harmless and still drops
    // the gate cache.
    if (index < 0 || static_cast<size_t>(index) >= m_Settlements.size()) return;
    CZRSettlementBase* doomed = m_Settlements[static_cast<size_t>(index)];
    m_Settlements[static_cast<size_t>(index)] = nullptr;
    delete doomed;
    m_GatesValid = false;
}

CZRSettlementBase* CZRMap::GetSettlement(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_Settlements.size()) return nullptr;
    return m_Settlements[static_cast<size_t>(index)];
}

// Gives the lowest empty index. A full table gives its own size, and GetOrCreateSettlement then
// grows the table by one, unless that index exceeds the maximum and it answers null.
int32_t CZRMap::FindFreeSettlementIndex() const {
    for (size_t i = 0; i < m_Settlements.size(); ++i)
        if (!m_Settlements[i]) return static_cast<int32_t>(i);
    return static_cast<int32_t>(m_Settlements.size());
}

// Rebuilds the list only when it has been marked invalid. The reference points at the member
// itself, so its contents change with the next rebuild, and callers should not keep it across
// changes to settlements or objects.
const std::vector<CZRMapObj*>& CZRMap::GetGates() {
    if (m_GatesValid) return m_Gates;
    m_Gates.clear();
    IZRMapServices& services = GetWorld().GetMapServices();
    std::vector<uint16_t> handles;
    for (CZRSettlementBase* s : m_Settlements) {
        if (!s) continue;
        s->GetBuildingHandles(&handles);
        for (uint16_t h : handles) {
            // A handle may name nothing or something other than a map object; such entries are
            // passed over.
            auto* obj = static_cast<CHandleObject*>(GetHandleObject(h));
            CZRMapObj* o = obj ? ZrCast<CZRMapObj>(obj) : nullptr;
            if (o && services.IsGate(o)) m_Gates.push_back(o);
        }
    }
    m_GatesValid = true;
    return m_Gates;
}

// Walks.

TVisibilityFilter::TVisibilityFilter(int32_t player, uint32_t mask) : flagMask(mask) {
    // A player number out of range, such as -1, leaves seenPlayers at its initial value. For a
    // real player only the low 16 bits of the sight mask are used.
    if (player >= 0 && player < kPlayerCount) seenPlayers = GetWorld().State().players[player].sightMask & 0xFFFFu;
}

namespace {
// A negative radius holds no point (its bounds are empty).
TCircleArea MakeCircle(TPoint c, int32_t r) { return TCircleArea::Make(c, r < 0 ? -1 : r); }
}  // namespace

// The output is emptied first, so nothing found earlier remains. A null test accepts each object
// that passes the filter.
void CZRMap::EnumObjsInRect(std::deque<CZRMapObj*>* out, const TRect& area, const TVisibilityFilter& filter,
                            TMapObjTest test, void* user) {
    out->clear();
    // The flag mask goes to the walk, but the filter is still asked about each object, because it
    // also carries the players whose sight counts.
    WalkSlots(TRectWalkShape{area}, filter.flagMask, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (filter.Accepts(g) && (!test || test(o, user))) out->push_back(o);
        return false;
    });
}

void CZRMap::EnumObjsInRect(std::deque<CZRMapObj*>* out, const TRect& area, uint32_t mask, TMapObjTest test, void* user,
                            int32_t player) {
    EnumObjsInRect(out, area, TVisibilityFilter(player, mask), test, user);
}

void CZRMap::EnumObjsInCircle(std::deque<CZRMapObj*>* out, const TCircleArea& circle, const TVisibilityFilter& filter,
                              TMapObjTest test, void* user) {
    out->clear();
    // VisitVisibleInCircle has already applied the filter, so only the caller's test remains,
    // unlike in the rectangle walk.
    VisitVisibleInCircle(circle, filter, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (!test || test(o, user)) out->push_back(o);
        return false;
    });
}

void CZRMap::EnumObjsInCircle(std::deque<CZRMapObj*>* out, TPoint centre, int32_t radius, uint32_t mask, TMapObjTest test,
                              void* user, int32_t player) {
    EnumObjsInCircle(out, MakeCircle(centre, radius), TVisibilityFilter(player, mask), test, user);
}

// Keeps a running best in visiting order and returns null when nothing qualifies. The first object
// found becomes the best without being compared.
CZRMapObj* CZRMap::FindBestObjInCircle(TPoint centre, int32_t radius, uint32_t mask, TMapObjCompare compare, void* user,
                                       int32_t player) {
    CZRMapObj* best = nullptr;
    VisitVisibleInCircle(MakeCircle(centre, radius), TVisibilityFilter(player, mask), [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (!best) {
            best = o;
            // With no comparison function the first object is the answer, so the walk ends here
            // and compare is never called through null.
            return compare == nullptr;
        }
        // The candidate is the first argument and the current best the second. Answer 1 replaces
        // the best, kFindBestStop replaces it and ends the walk, and other answers keep it, so the
        // earlier object wins a tie.
        const uint32_t answer = compare(o, best, user);
        if (answer == 1) {
            best = o;
        } else if (answer == kFindBestStop) {
            best = o;
            return true;
        }
        return false;
    });
    return best;
}

// The result is a set, so several buildings with the same holder yield that holder once.
void CZRMap::CollectSettlementsInRect(std::set<CObject*>* out, const TRect& area, uint32_t mask) {
    out->clear();
    IZRMapServices& services = GetWorld().GetMapServices();
    WalkSlots(TRectWalkShape{area}, mask, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (o->dwFlags & kMapObjBuilding)
            if (CObject* holder = services.GetBuildingHolder(o)) out->insert(holder);
        return false;
    });
}

// Looks for a living object of the asked players that can see the query point, and stops at the
// first. It only ever sets found to true, so the caller must clear it beforehand.
void CZRMap::IsSeenInCircle(const TCircleArea& circle, TSeenQuery* query) {
    if (circle.r < 0) return;
    WalkSlots(MakeCircle(TPoint{circle.x, circle.y}, circle.r), 0xFFFFFFFFu, [&](CZRGridObj* g) {
        auto* so = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g));
        if (!so || so->IsDead() || !(so->dwFlags & query->playerMask)) return false;
        const int64_t dx = static_cast<int64_t>(so->x) - query->point.x, dy = static_cast<int64_t>(so->y) - query->point.y;
        const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
        // ISqrt takes 32 bits, so a larger square counts as hopelessly far. The quarter of the
        // 64-bit range leaves room for subtracting the radius without overflow.
        const int64_t dist = d2 > UINT32_MAX ? INT64_MAX / 4 : static_cast<int64_t>(ISqrt(static_cast<uint32_t>(d2)));
        int32_t radius = 0;
        if (CZRScriptClass* cls = so->GetScriptClass()) radius = cls->m_radius;
        // Sight is measured from the edge of the object: with sight 200 and radius 30, a point 225
        // away is seen (195), one 231 away is not (201). The second test keeps an object with no
        // sight from seeing a point within its own radius.
        if (static_cast<int64_t>(so->sight) >= dist - radius && so->sight > 0) {
            query->found = true;
            return true;
        }
        return false;
    });
}

// On a map that does not own its contents the objects stay where they are, and only the gate cache
// is dropped.
void CZRMap::ClearObjects() {
    if (m_OwnsContents) DeleteSlotObjects();
    m_GatesValid = false;
}

// The settlement table ends up empty, not at its initial length; GetOrCreateSettlement grows it
// again on demand.
void CZRMap::Clear() {
    ClearObjects();
    m_DecorGrid.Clear();
    DeleteSettlements();
    m_Settlements.clear();
}

bool HeldUnitFilter(const std::set<CObject*>& holders, CZRMapObj* obj) {
    if (!obj || !(obj->dwFlags & kMapObjUnit)) return false;
    // Holders are handle objects that a unit names by handle.
    auto* unit = ZrCast<CZRUnit>(obj);
    // FindHolder turns the unit's handle into the holder object, which is then compared by pointer
    // with the given set. A unit without a holder is rejected.
    CObject* holder = unit ? FindHolder(unit->GetHolderHandle()) : nullptr;
    return holder && holders.count(holder) != 0;
}

TRect TRectTranslated(const TRect& r, TPoint p) { return TRect{r.left + p.x, r.top + p.y, r.right + p.x, r.bottom + p.y}; }

// Scenario loading.

ErrName CZRMap::LoadConversations() {
    // Failed conversation loads are only logged, and both registries are installed regardless. The
    // returned error is therefore that of the terrain's transition masks alone.
    SetMaxScripts(kScriptSlots);
    auto global = std::make_unique<CZRConvRegistry>();
    auto local = std::make_unique<CZRConvRegistry>();
    if (global->Load("CurrentGame/conversations")) MapLog("global conversations load error");
    if (local->Load("CurrentMap/conversations")) MapLog("local conversations load error");
    GetWorld().SetConversations(std::move(global), std::move(local));
    return m_Terrain ? m_Terrain->LoadTransitionMasks() : nullptr;
}

ErrName CZRMap::LoadSequences() {
    // Any earlier manager is destroyed first, so repeated calls do not pile up sequences.
    delete m_SequenceManager;
    m_SequenceManager = new CZRSequenceManager(GetGameScheduler(0));
    if (ErrName err = m_SequenceManager->LoadFile("CurrentMap/Sequences/sequences.xml", true)) {
        MapLog(err == ERR_NOTFOUND ? "local sequences file not found" : "local sequences load error");
        // The map plays on without its sequences, as a player's game must; the damage is named so
        // that the program and the tools end with a failure instead of passing over it.
        if (err != ERR_NOTFOUND) {
            const std::string& note = FailureNote();
            NoteDataProblem(std::string("the map's sequences file cannot be read (") + err + ")" +
                            (note.empty() ? ": CurrentMap/Sequences/sequences.xml" : ": " + note));
        }
    }
    // Only the global file can make this function fail, and only when it exists but cannot be
    // loaded. A missing global file is just logged.
    ErrName result = nullptr;
    if (ErrName err = m_SequenceManager->LoadFile("CurrentGame/Sequences/sequences.xml", false)) {
        if (err == ERR_NOTFOUND) {
            MapLog("global sequences file not found");
        } else {
            MapLog("global sequences load error");
            result = err;
        }
    }
    const size_t n = m_SequenceManager->GetSequenceCount();
    // The script limit follows the number of loaded sequences but never drops to 0, even when
    // neither file was found.
    m_SequenceManager->SetMaxScripts(static_cast<uint32_t>(n ? n : 1));
    return result;
}

// Persistence.

void CZRMap::PersistSlot(CZRPersistStream& stream, TObjCell& slot) {
    // Writes or reads one slot as a count followed by its objects. Objects are written from first
    // to last, which is the order loading restores.
    CZRPersistXMLSection section(stream, "Slot");
    int32_t count = 0;
    if (!stream.IsLoading)
        for (CZRGridObj* g = slot.first; g; g = g->NextInCell) ++count;
    {
        CZRPersistXMLSection list(stream, "list");
        stream.PersistInt(count, "count");
    }
    if (!stream.IsLoading) {
        for (CZRGridObj* g = slot.first; g; g = g->NextInCell) stream.PersistObject(CZRMapObj::FromGrid(g), "mapobj", 0);
        return;
    }
    // Every object takes at least its two-byte class id.
    if (count < 0) throw CZRPersistException(ERR_INVALIDFORMAT);
    if (CZRPersistPort* port = stream.GetPort(); port && static_cast<uint64_t>(count) * 2 > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    for (int32_t i = 0; i < count; ++i) {
        CZRPersistent* p = stream.PersistObject(nullptr, "mapobj", 0);
        if (!p) continue;
        // The object inserts itself into the slot of its position while it is read; anything
        // else than a map object, or one that found no slot of this map (a position off the
        // map), has no place here: saved data must not index outside the slots.
        CZRMapObj* o = ZrCast<CZRMapObj>(PersistentAsObject(p));
        if (!o || !o->Cell || o->Cell != m_ObjGrid->CellAt(o->x, o->y)) throw CZRPersistException(ERR_INVALIDFORMAT);
        // An object read earlier through a reference (a lock's owner, read with the lock in
        // another slot) went into its slot out of turn: it takes its saved place again, so
        // that the slot's order, and with it every walk over the slot and the next save, is
        // the saved game's.
        if (o->Cell == &slot && slot.last != o) {
            // If a slot was saved as A, B and B was read early, A's arrival leaves B, A. When B's
            // turn comes it is not last, so it is unlinked and linked again, giving A, B.
            CZRObjGrid::Unlink(o);
            m_ObjGrid->Link(&slot, o);
        }
    }
}

// The order of the calls is the saved format, so a step added or moved here changes both what is
// written and what older saves are read as.
void CZRMap::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Map");
    std::unique_ptr<CCurrentMapScope> current;
    // Needed only for loading, and held to the end of the function so that the slots, read late,
    // still fill this map.
    if (stream.IsLoading) current = std::make_unique<CCurrentMapScope>(this);
    CZRScriptable::Persist(stream);

    if (stream.IsLoading) m_Exploration = std::make_unique<CZRExploration>(ExplorationSize());
    m_Exploration->Persist(stream);

    stream.PersistEmbedded(*m_Terrain, "terrain");
    stream.PersistEmbedded(m_PassGrid, "pass");
    stream.PersistEmbedded(m_DecorGrid, "decor");

    if (stream.IsLoading) {
        // Grids of another size than the map's would be read outside their cells.
        const TRect& tr = m_Terrain->GetMapRect();
        const TRect want{0, 0, static_cast<int32_t>(m_Width) - 1, static_cast<int32_t>(m_Height) - 1};
        const bool terrainOk = tr == want && m_Terrain->GetHeightGrid().GetWidth() == m_Width &&
                               m_Terrain->GetHeightGrid().GetHeight() == m_Height &&
                               m_Terrain->GetLightGrid().GetWidth() == m_Width &&
                               m_Terrain->GetLightGrid().GetHeight() == m_Height &&
                               m_Terrain->GetTerrainGrid().GetWidth() == m_Width &&
                               m_Terrain->GetTerrainGrid().GetHeight() == m_Height &&
                               m_Terrain->GetTransitionGrid().GetWidth() == m_Width &&
                               m_Terrain->GetTransitionGrid().GetHeight() == m_Height;
        if (!terrainOk || m_PassGrid.GetWidth() != m_Width || m_PassGrid.GetHeight() != m_Height ||
            m_DecorGrid.GetWidth() != m_Width || m_DecorGrid.GetHeight() != m_Height)
            throw CZRPersistException(ERR_INVALIDFORMAT);

        m_GatesValid = false;
        auto global = std::make_unique<CZRConvRegistry>();
        auto local = std::make_unique<CZRConvRegistry>();
        const TGameState& g = GetWorld().State();
        ErrName err = nullptr;
        // When a reload is not asked for, or conversations are to be kept, both new registries
        // stay empty and still replace the world's. If both loads fail, the local error is the one
        // reported.
        if (g.reloadConversations && !g.keepConversations) {
            if (ErrName e = local->Load("CurrentMap/conversations")) err = e;
            if (ErrName e = global->Load("CurrentGame/conversations"); e && !err) err = e;
        }
        GetWorld().SetConversations(std::move(global), std::move(local));
        if (err) throw CZRPersistException(err);
    }

    CZRSequenceManager* seq = m_SequenceManager;
    // The pointer is read into a local, so the member keeps naming the old manager until the new
    // one has arrived completely. The comparison below avoids deleting a manager that came back as
    // the same object.
    PersistObjPtr(seq, stream, "seqmgr");
    if (stream.IsLoading && seq != m_SequenceManager) {
        delete m_SequenceManager;
        m_SequenceManager = seq;
    }

    if (stream.IsLoading) {
        if (m_OwnsContents) DeleteSlotObjects();
        for (CZRSettlementBase*& s : m_Settlements) {
            CZRSettlementBase* doomed = s;
            s = nullptr;
            delete doomed;
        }
    }

    // Saved games of version 112 or older hold one row of slots less when the height is a
    // multiple of 256.
    int32_t rows = m_ObjGrid->GetRows();
    // Rows left out of such a save are simply not read; reading them would take the data that
    // follows for slots.
    if (stream.IsLoading && GetWorld().State().loading && GetWorld().State().loadedVersion <= kSaveVersionShortSlotRows)
        rows = (static_cast<int32_t>(m_Height) - 1) / kSlotSize;
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t col = 0; col < kSlotsPerRow; ++col) {
            CSlotMember member(this, *m_ObjGrid->GetCell(col, row), &CZRMap::PersistSlot);
            stream.PersistEmbedded(member, "slot");
        }

    int32_t count = static_cast<int32_t>(m_Settlements.size());
    {
        CZRPersistXMLSection settlements(stream, "Settlements");
        stream.PersistInt(count, "count");
    }
    if (stream.IsLoading) {
        // Each entry takes at least two bytes (a null reference).
        if (count < 0 || count > kMaxSettlementIndex + 1) throw CZRPersistException(ERR_INVALIDFORMAT);
        if (CZRPersistPort* port = stream.GetPort(); port && static_cast<uint64_t>(count) * 2 > port->Remaining())
            throw CZRPersistException(ERR_INVALIDFORMAT);
        // The table gets its full size before the loop, so the references taken there stay valid,
        // and it is filled with null so that the duplicate search sees only settlements already
        // read.
        m_Settlements.assign(static_cast<size_t>(count), nullptr);
    }
    for (CZRSettlementBase*& s : m_Settlements) {
        // A local holds the loaded pointer until the search is done. Stored in the table first, it
        // would always find itself and be dropped.
        CZRSettlementBase* loaded = s;
        PersistObjPtr(loaded, stream, "settlement");
        if (stream.IsLoading) {
            // One owner per settlement: a back reference to one already in the table is dropped.
            if (loaded && std::find(m_Settlements.begin(), m_Settlements.end(), loaded) != m_Settlements.end())
                loaded = nullptr;
            s = loaded;
        }
    }
    if (stream.IsLoading) {
        m_GatesValid = false;
        GetWorld().Ports().ai->ResetCatapultSpots(count);
    }

    if (m_Feeder) m_Feeder->Persist(stream);
}

// The current map and the view projection.

CZRMap* GetCurrentMap() { return GetWorld().GetMap(); }

void SetCurrentMap(CZRMap* map) { GetWorld().SetCurrentMap(map); }

// One call is enough for the whole run: the adapter has no state, looks up the current map at each
// request, and, being static, outlives every map.
void InstallMapViewTerrain() {
    static const CCurrentMapTerrain s_Terrain;
    SetViewTerrain(&s_Terrain);
}
