/*
 * Holds two kinds of shared query: objects of one player and class inside an area or on the whole
 * map, and objects whose player bits fall in a relation mask, such as a player's enemies. Each
 * FindOrCreate refuses a bad player number and looks for an equal instance before making one; the
 * destructors take instances out of the list again. Refreshes walk the map's slots with a player
 * mask and put each object through IsLiveOfClass. The flags query also answers Contains and
 * IsEmpty from the game state, using the match test of its refresh.
 */
#include "game/queries/player_queries.h"

#include "engine/core/errors.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/area_shapes.h"
#include "game/queries/map_area.h"
#include "game/queries/query_kind_list.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "script/script_value.h"

ZR_IMPLEMENT_CLASS(CZRClassPlayerAreaQuery, CZRComplexQuery, "CZRClassPlayerAreaQuery")
ZR_IMPLEMENT_CLASS(CZRPlayerFlagsQuery, CZRComplexQuery, "CZRPlayerFlagsQuery")

namespace player_queries_detail {

// Guards the index players[m_Player] in RelationMask and the shift 1u << m_Player in the area
// query, so it must hold before either runs.
bool IsPlayerNumber(int32_t player) { return player >= 0 && player < kPlayerCount; }

// Null both without a registry and for an unknown name; callers treat the two alike.
CZRScriptClass* FindScriptClass(const std::string& name) {
    CZRSCRegistry* registry = GetSCRegistry();
    return registry ? registry->FindClass(name.c_str()) : nullptr;
}

// A live script object, no template, of a class that is or descends from cls (any class when
// anyClass).
bool IsLiveOfClass(CZRMapObj* obj, CZRScriptClass* cls, bool anyClass) {
    auto* so = ZrCast<CZRScriptObj>(obj);
    if (!so || so->IsDead() || (so->dwFlags & kMapObjTemplate)) return false;
    // Has to come before the class tests, since cls may be null when any class will do.
    if (anyClass) return true;
    CZRScriptClass* own = so->GetScriptClass();
    return cls && own && own->InheritsFrom(cls);
}

TRectArea WholeMap(const CZRMap& map) { return TRectArea(map.GetBounds()); }

// The live area of the handle, or null.
CZRArea* AreaOf(uint16_t handle) {
    // A handle freed with its area may now name a script frame, which is no object.
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRArea>(static_cast<CHandleObject*>(entry)) : nullptr;
}

}  // namespace player_queries_detail

using player_queries_detail::IsLiveOfClass;
using player_queries_detail::IsPlayerNumber;

// CZRClassPlayerAreaQuery.

CZRClassPlayerAreaQuery::CZRClassPlayerAreaQuery(int32_t player, const std::string& className, uint16_t area)
    : CZRComplexQuery(kClassPlayerAreaRefreshInterval), m_Player(player), m_Class(className), m_Area(area) {}

CZRClassPlayerAreaQuery::~CZRClassPlayerAreaQuery() { EraseQueryFromKindList(InstanceList(), this); }

std::vector<CZRClassPlayerAreaQuery*>& CZRClassPlayerAreaQuery::InstanceList() {
    return QueryKindStorage<CZRClassPlayerAreaQuery>();
}

CZRClassPlayerAreaQuery* CZRClassPlayerAreaQuery::FindOrCreate(int32_t player, const std::string& className,
                                                               CZRScriptObj* area) {
    if (!IsPlayerNumber(player)) return nullptr;
    // An object that is no area becomes 0xFFFF, which Refresh takes for the whole map, so it
    // widens the query instead of making the call fail.
    const uint16_t areaHandle = ZrCast<CZRArea>(area) ? static_cast<uint16_t>(area->GetHandle()) : uint16_t{0xFFFF};
    for (CZRClassPlayerAreaQuery* q : InstanceList())
        if (q->m_Player == player && q->m_Class == className && q->m_Area == areaHandle) return q;
    auto* q = new CZRClassPlayerAreaQuery(player, className, areaHandle);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

void CZRClassPlayerAreaQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRClassPlayerAreaQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "CZRClassPlayerAreaQuery", "cpa-query");
}

void CZRClassPlayerAreaQuery::Refresh() {
    CZRComplexQuery::Refresh();
    CZRMap* map = GetCurrentMap();
    // Only the name is stored, so the class is looked up anew at each refresh, and an unknown name
    // adds nothing to the list.
    CZRScriptClass* cls = player_queries_detail::FindScriptClass(m_Class);
    if (!map || !cls || !IsPlayerNumber(m_Player)) return;
    auto collect = [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (IsLiveOfClass(o, cls, false)) m_List.push_back(static_cast<uint16_t>(o->GetHandle()));
        // False for matches too, because true would end the walk at the first one.
        return false;
    };
    // One bit for each player: player 3 gives mask 8.
    const uint32_t mask = 1u << m_Player;
    if (m_Area == 0xFFFF) {
        map->WalkSlots(player_queries_detail::WholeMap(*map), mask, collect);
        return;
    }
    const CZRArea* area = player_queries_detail::AreaOf(m_Area);
    // A handle that no longer names an area adds nothing. That differs from 0xFFFF above, which
    // means that no area limits the query.
    if (!area) return;
    if (area->IsCircular()) map->WalkSlots(area->GetCircle(), mask, collect);
    else map->WalkSlots(area->GetRect(), mask, collect);
}

void CZRClassPlayerAreaQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRClassPlayerAreaQuery");
    CZRComplexQuery::Persist(stream);
    stream.PersistString(m_Class, "Class");
    // Read into a local and copied to the member after the check, so a bad number throws without
    // reaching m_Player.
    int32_t player = m_Player;
    stream.PersistInt(player, "PlayerID");
    if (stream.IsLoading && !IsPlayerNumber(player)) throw CZRPersistException(ERR_INVALIDFORMAT);
    m_Player = player;
    // The area is saved as an object reference, not as a number. On loading, m_Area is taken from
    // the object that came back, so the handle need not equal the one in use when saving.
    CZRPersistent* area = stream.PersistObject(stream.IsLoading ? nullptr : player_queries_detail::AreaOf(m_Area), "Area", 0);
    if (stream.IsLoading) {
        CZRArea* a = area ? ZrCast<CZRArea>(PersistentAsObject(area)) : nullptr;
        m_Area = a ? static_cast<uint16_t>(a->GetHandle()) : uint16_t{0xFFFF};
    }
}

// CZRPlayerFlagsQuery.

CZRPlayerFlagsQuery::CZRPlayerFlagsQuery(int32_t player, int32_t relation, const std::string& className)
    : CZRComplexQuery(kPlayerFlagsRefreshInterval), m_Player(player), m_Relation(relation), m_Class(className) {}

CZRPlayerFlagsQuery::~CZRPlayerFlagsQuery() { EraseQueryFromKindList(InstanceList(), this); }

std::vector<CZRPlayerFlagsQuery*>& CZRPlayerFlagsQuery::InstanceList() {
    return QueryKindStorage<CZRPlayerFlagsQuery>();
}

CZRPlayerFlagsQuery* CZRPlayerFlagsQuery::FindOrCreate(int32_t player, int32_t relation, const std::string& className) {
    if (!IsPlayerNumber(player)) return nullptr;
    for (CZRPlayerFlagsQuery* q : InstanceList())
        if (q->m_Player == player && q->m_Relation == relation && q->m_Class == className) return q;
    auto* q = new CZRPlayerFlagsQuery(player, relation, className);
    InstanceList().push_back(q);
    q->Start();
    return q;
}

void CZRPlayerFlagsQuery::DeleteAll() { DeleteQueryKindList(InstanceList()); }

void CZRPlayerFlagsQuery::PersistInstances(CZRPersistStream& stream) {
    PersistQueryKindList(stream, InstanceList(), "playerflagqueries", "pflagsquery");
}

// Worked out from the player's record at each call, so a change of enemies or control shows at the
// next walk without a new query. Zero means that nothing can match, and Walk and ContainsDirect
// both stop on it.
uint32_t CZRPlayerFlagsQuery::RelationMask() const {
    if (!IsPlayerNumber(m_Player)) return 0;
    const TPlayerRecord& p = GetWorld().State().players[m_Player];
    switch (m_Relation) {
    // Everyone who is not an enemy counts as friendly: enemyMask 0x000C gives 0xFFF3. The & 0xFFFF
    // matters most here, because the complement sets all the upper bits, and those hold object
    // flags such as the template flag in the same dwFlags word.
    case kRelationFriendly: return ~p.enemyMask & 0xFFFFu;
    case kRelationEnemy: return p.enemyMask & 0xFFFFu;
    case kRelationControllable: return p.controlflags & 0xFFFFu;
    default: return 0;
    }
}

namespace player_queries_detail {

// The one test of the refresh and of both direct tests.
bool PlayerFlagsMatch(CZRMapObj* o, uint32_t mask, int32_t relation, CZRScriptClass* cls, bool anyClass) {
    // One shared bit is enough. The object's flags are tested again here because ContainsDirect
    // arrives without a walk that has applied the mask.
    if (!(o->dwFlags & mask)) return false;
    // Invulnerable objects are left out of the friendly and controllable lists but stay in the
    // enemy list.
    if (relation != kRelationEnemy && (o->dwFlags & kMapObjInvulnerable)) return false;
    return IsLiveOfClass(o, cls, anyClass);
}

}  // namespace player_queries_detail

// With collect false the walk stops at the first match and returns true. With collect true it
// covers the whole map and returns false, whatever it has listed.
bool CZRPlayerFlagsQuery::Walk(bool collect) {
    CZRMap* map = GetCurrentMap();
    const uint32_t mask = RelationMask();
    if (!map || !mask) return false;
    // The name "Object" accepts any class, so it need not be known to the registry. For other
    // names a failed lookup ends the function before the map is walked.
    const bool anyClass = m_Class == "Object";
    CZRScriptClass* cls = player_queries_detail::FindScriptClass(m_Class);
    if (!anyClass && !cls) return false;
    return map->WalkSlots(player_queries_detail::WholeMap(*map), mask, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (!player_queries_detail::PlayerFlagsMatch(o, mask, m_Relation, cls, anyClass)) return false;
        if (!collect) return true;
        m_List.push_back(static_cast<uint16_t>(o->GetHandle()));
        return false;
    });
}

void CZRPlayerFlagsQuery::Refresh() {
    CZRComplexQuery::Refresh();
    Walk(true);
}

bool CZRPlayerFlagsQuery::ContainsDirect(uint16_t handle) {
    // Goes straight to the object through its handle instead of walking the map. What the walk
    // would ensure by itself, a place on the grid and a position inside the bounds, therefore has
    // to be tested below.
    void* entry = GetHandleObject(handle);
    CZRMapObj* o = entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
    CZRMap* map = GetCurrentMap();
    // What the whole-map walk would find: on the grid, inside the map, and a match.
    if (!o || !o->Cell || !map || !PointInRect(o->GetPos(), map->GetBounds())) return false;
    const uint32_t mask = RelationMask();
    const bool anyClass = m_Class == "Object";
    // A zero mask answers no at once. An unknown class arrives as null, and IsLiveOfClass then
    // refuses the object unless anyClass is set, which gives the same answer as the early return
    // in Walk.
    return mask && player_queries_detail::PlayerFlagsMatch(o, mask, m_Relation,
                                                           player_queries_detail::FindScriptClass(m_Class), anyClass);
}

bool CZRPlayerFlagsQuery::IsEmptyDirect() { return !Walk(false); }

void CZRPlayerFlagsQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRPlayerFlagsQuery");
    CZRComplexQuery::Persist(stream);
    stream.PersistString(m_Class, "class");
    int32_t player = m_Player;
    stream.PersistInt(player, "player");
    if (stream.IsLoading && !IsPlayerNumber(player)) throw CZRPersistException(ERR_INVALIDFORMAT);
    m_Player = player;
    // Unlike the player number, the relation is taken as read. A value that is none of the three
    // relations reaches the default case of RelationMask, gives mask 0 and leaves the query
    // without matches.
    stream.PersistInt(m_Relation, "flags");
}
