/*
 * Implements areas of the map, each a circle or a rectangle, and exit areas that send the party to
 * another map. Map properties or the setters choose the shape, and the point, bounds and
 * settlement queries then follow m_Circular. FilterObjects gathers the settlements of the area
 * once and passes them to ContainsObj for each object. An exit runs that filter over the party
 * from a repeating thread check and, when everyone is inside, asks the session for the change.
 * Random points are drawn from the game's synchronised generator, so each draw advances shared
 * state.
 */
#include "game/queries/map_area.h"

#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/xml_reader.h"
#include "game/map/map.h"
#include "game/map/settlement_base.h"
#include "game/movement/path_goals.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/unit.h"
#include "game/world/ports/session.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdio>

ZR_IMPLEMENT_CLASS(CZRArea, CZRScriptObj, "CZRArea")
ZR_IMPLEMENT_CLASS(CZRAdvArea, CZRArea, "CZRAdvArea")

namespace map_area_detail {

// The rejected circle draws one search may make before it gives up: a circle whose clipped
// bounds hold no point of it (an area off the map) would otherwise draw for ever.
constexpr int32_t kMaxRejectedDraws = 4096;

// The map-property attributes of an area, as read.
struct TAreaProps {
    // Set by an attribute of whatever name, while hasType needs a "type" attribute; ReadMapProps
    // leaves the shape alone without it.
    bool any = false;
    bool hasType = false;
    int32_t type = 0, top = 0, bottom = 0, left = 0, right = 0, ptx = 0, pty = 0, r = 0;
};

// One attribute line as the map writer puts it: a new line, a tab, key="escaped value".
ErrName PutAttr(CFile* file, const char* key, const std::string& value) {
    const std::string text = std::string("\r\n\t") + key + "=\"" + EscapeXMLText(value.c_str()) + "\"";
    return file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

CZRMapObj* FirstObjectOfName(const std::string& name) {
    CZRNamedObjQuery* q = GetNamedObjRegistry().FindNamedObj(name);
    return q ? q->GetObject() : nullptr;
}

}  // namespace map_area_detail

// CZRArea.

CZRArea::CZRArea() {
    AllocThreadSlots();
    // Radius -1 marks a circle that has not been set: CollectSettlements does not walk it and
    // PickRandomPointInArea answers its centre.
    m_Circle = TCircleArea::Make(TPoint{0, 0}, -1);
}

CZRArea::CZRArea(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRScriptObj(scriptClass, mostDerived, scheduler) {
    m_Circle = TCircleArea::Make(TPoint{0, 0}, -1);
}

void CZRArea::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Area");
    CZRScriptObj::Persist(stream);
    // The flag goes first because loading needs it to know which shape follows. Only the shape in
    // use is saved, so the order and the branch must stay the same for both directions.
    stream.PersistInt(m_Circular, "circular");
    if (m_Circular) PersistCircleArea(stream, m_Circle);
    else m_Rect.Persist(stream);
}

void CZRArea::SetCircle(int32_t x, int32_t y, int32_t radius) {
    SetPos(TPoint{x, y}, true, true);
    m_Circle = TCircleArea::Make(TPoint{x, y}, radius);
    m_Circular = 1;
}

void CZRArea::SetRect(const TRect& rect) {
    // The rectangle and the flag must both be set before SetPos, since GetCenter reads them. With
    // the flag still 1, an area that was a circle would be placed at its old circle's centre.
    m_Rect = TRectArea(rect);
    m_Circular = 0;
    SetPos(GetCenter(), true, true);
}

// The rectangle's edges are added in 64 bits so that large coordinates cannot overflow. Edges -3
// and 0 give -1, not -2.
TPoint CZRArea::GetCenter() const {
    if (m_Circular) return TPoint{m_Circle.x, m_Circle.y};
    // Integer division truncates toward zero, as the map's own centres do.
    return TPoint{static_cast<int32_t>((int64_t{m_Rect.left} + m_Rect.right) / 2),
                  static_cast<int32_t>((int64_t{m_Rect.top} + m_Rect.bottom) / 2)};
}

TRect CZRArea::GetBounds() const { return m_Circular ? m_Circle.GetBounds() : m_Rect.GetBounds(); }

bool CZRArea::ContainsPoint(TPoint p) const {
    return m_Circular ? m_Circle.TestPoint(p) == kAreaInside : m_Rect.TestPoint(p) == kAreaInside;
}

// Finds the holders of the buildings that the walk over the area's grid slots meets. The set holds
// a settlement once however many of its buildings are met. It is emptied first, so without a
// current map the caller gets an empty set rather than old contents.
void CZRArea::CollectSettlements(std::set<CObject*>* out) {
    out->clear();
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    IZRMapServices& services = GetWorld().GetMapServices();
    auto visit = [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (o->dwFlags & kMapObjBuilding)
            if (CObject* holder = services.GetBuildingHolder(o)) out->insert(holder);
        return false;
    };
    if (m_Circular) {
        // A circle without a radius covers nothing, so the walk is skipped and the set stays
        // empty.
        if (m_Circle.r >= 0) map->WalkSlots(m_Circle, 0xFFFFFFFFu, visit);
    } else {
        map->WalkSlots(m_Rect, 0xFFFFFFFFu, visit);
    }
}

// An object is inside by its own position, or, for a unit in a holder, when that holder is a
// settlement with a building in the area. The caller may pass settlements already collected; with
// null they are collected here, at the cost of a walk over the area on each such call.
bool CZRArea::ContainsObj(CZRMapObj* obj, int32_t player, const std::set<CObject*>* settlements) {
    if (!obj) return false;
    // Players count from 1 here and from 0 in the filter, so player 3 becomes 2. A number outside
    // 1 to kPlayerCount skips the visibility test, and hidden objects then count like others.
    if ((obj->dwFlags & kMapObjHidden) && player >= 1 && player <= kPlayerCount) {
        const TVisibilityFilter filter(player - 1, 0xFFFFFFFFu);
        if (!filter.Accepts(obj)) return false;
    }
    if (ContainsPoint(obj->GetPos())) return true;
    auto* unit = (obj->dwFlags & kMapObjUnit) ? ZrCast<CZRUnit>(obj) : nullptr;
    if (!unit || !unit->InHolder()) return false;
    void* entry = GetHandleObject(unit->GetHolderHandle());
    if (!entry) return false;
    // The table's untyped pointer goes through CHandleObject so that the conversion to CObject
    // makes whatever base adjustment is needed. The set compares CObject addresses, and a direct
    // cast from void could miss its entries.
    CObject* holder = static_cast<CHandleObject*>(entry);
    if (settlements) return settlements->count(holder) != 0;
    std::set<CObject*> own;
    CollectSettlements(&own);
    return own.count(holder) != 0;
}

// Keeps the order of the list and its repeated handles. Handles that resolve to nothing, or to
// something that is not a map object, are dropped.
TQueryList CZRArea::FilterObjects(const TQueryList& list, int32_t player) {
    std::set<CObject*> settlements;
    CollectSettlements(&settlements);
    TQueryList out;
    for (uint16_t h : list) {
        void* entry = GetHandleObject(h);
        CZRMapObj* o = entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
        if (o && ContainsObj(o, player, &settlements)) out.push_back(h);
    }
    return out;
}

void CZRArea::ReadMapProps(const TXMLElement* e) {
    CZRScriptObj::ReadMapProps(e);
    map_area_detail::TAreaProps p;
    struct TKey {
        const char* name;
        int32_t* value;
    };
    // Maps attribute names to fields, so a new integer property needs a field in TAreaProps and a
    // row here. Fields whose attribute is missing stay 0.
    const TKey keys[] = {{"type", &p.type}, {"top", &p.top}, {"bottom", &p.bottom}, {"left", &p.left},
                         {"right", &p.right}, {"ptx", &p.ptx}, {"pty", &p.pty},  {"r", &p.r}};
    for (uint32_t i = 0; e && i < e->attributeCount; ++i) {
        p.any = true;
        for (const TKey& k : keys) {
            // The comparison answers zero for equal names, so a nonzero result moves on to the
            // next key.
            if (StrCompareNoCase(e->attributes[i].name, k.name)) continue;
            const std::string text = UnescapeXMLText(e->attributes[i].value);
            int32_t v = 0;
            // A value that is no number counts as 0, like a missing coordinate.
            if (XMLAttrToInt(text.c_str(), &v)) v = 0;
            *k.value = v;
            if (k.value == &p.type) p.hasType = true;
        }
    }
    if (!p.any || !p.hasType) {
        ObjectLog("Can't read Area params");
        return;
    }
    // Type 0 is a rectangle and every other value a circle. For example, type 1 with ptx 100 and
    // pty 50 but no r calls SetCircle(100, 50, 0).
    if (p.type == 0) SetRect(TRect{p.left, p.top, p.right, p.bottom});
    else SetCircle(p.ptx, p.pty, p.r);
}

// Writes the same names that ReadMapProps looks up, with the type as the flag 0 or 1 that the
// setters store. The first failed write ends the output and its error is returned.
ErrName CZRArea::WriteMapProps(CFile* writer) {
    using map_area_detail::PutAttr;
    if (ErrName err = PutAttr(writer, "type", std::to_string(m_Circular))) return err;
    if (m_Circular) {
        const std::pair<const char*, int32_t> values[] = {{"ptx", m_Circle.x}, {"pty", m_Circle.y}, {"r", m_Circle.r}};
        for (const auto& [key, v] : values)
            if (ErrName err = PutAttr(writer, key, std::to_string(v))) return err;
    } else {
        const std::pair<const char*, int32_t> values[] = {
            {"top", m_Rect.top}, {"bottom", m_Rect.bottom}, {"right", m_Rect.right}, {"left", m_Rect.left}};
        for (const auto& [key, v] : values)
            if (ErrName err = PutAttr(writer, key, std::to_string(v))) return err;
    }
    return CZRScriptObj::WriteMapProps(writer);
}

// CZRAdvArea.

CZRAdvArea::CZRAdvArea() { AllocThreadSlots(); }

CZRAdvArea::CZRAdvArea(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRArea(scriptClass, mostDerived, scheduler) {
    // The script object sized the thread array for its own threads; an exit has the check too.
    AllocThreadSlots();
}

void CZRAdvArea::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "AdventureArea");
    CZRArea::Persist(stream);
    stream.PersistString(m_NextMap, "NextMap");
    stream.PersistString(m_TargetArea, "TargetArea");
    stream.PersistInt(m_Enabled, "bEnabled");
}

// An attribute that is absent leaves its string as it was.
void CZRAdvArea::ReadMapProps(const TXMLElement* e) {
    CZRArea::ReadMapProps(e);
    for (uint32_t i = 0; e && i < e->attributeCount; ++i) {
        if (!StrCompareNoCase(e->attributes[i].name, "nextmap")) m_NextMap = UnescapeXMLText(e->attributes[i].value);
        else if (!StrCompareNoCase(e->attributes[i].name, "targetarea"))
            m_TargetArea = UnescapeXMLText(e->attributes[i].value);
    }
}

ErrName CZRAdvArea::WriteMapProps(CFile* writer) {
    if (ErrName err = map_area_detail::PutAttr(writer, "nextmap", m_NextMap)) return err;
    if (ErrName err = map_area_detail::PutAttr(writer, "targetarea", m_TargetArea)) return err;
    return CZRArea::WriteMapProps(writer);
}

void CZRAdvArea::OnThread(ThreadEntry* entry) {
    if (entry->id == kAdvAreaCheckThread) CheckParty(entry);
    else CZRArea::OnThread(entry);
}

void CZRAdvArea::StartScripts() {
    CZRArea::StartScripts();
    const TGameState& g = GetWorld().State();
    // A loaded exit has its pending check back from the saved game.
    if (g.editor || g.loading) return;
    // Scheduled even when the exit has no target yet; CheckParty then returns at its first line
    // without asking for another check, and SetExit begins the checks anew.
    Schedule(kAdvAreaCheckThread, kAdvAreaCheckInterval);
}

// One round of the check. The change needs every party member inside: with three of four in the
// area nothing happens, and an empty party never triggers it.
void CZRAdvArea::CheckParty(ThreadEntry* entry) {
    // Returning before Reschedule means this round asks for no successor. Enable and SetExit
    // schedule a new check once the exit is complete and enabled.
    if (m_NextMap.empty() || m_TargetArea.empty() || !m_Enabled) return;
    const TGameState& g = GetWorld().State();
    const TQueryList party(g.partyList.begin(), g.partyList.end());
    // Player 0: no visibility step (every party member counts, hidden or not).
    const TQueryList inside = FilterObjects(party, 0);
    Reschedule(entry, kAdvAreaCheckInterval);
    // The session only records the request; the map changes later, outside this thread.
    if (!inside.empty() && inside.size() == party.size() && g.adventure)
        GetWorld().Ports().session->ChangeAdventureMap(m_NextMap, m_TargetArea);
}

// The early return keeps a repeated call from scheduling a second check beside the one already
// running.
void CZRAdvArea::Enable() {
    if (m_Enabled) return;
    m_Enabled = 1;
    if (!m_NextMap.empty() && !m_TargetArea.empty()) Schedule(kAdvAreaCheckThread, kAdvAreaCheckInterval);
}

void CZRAdvArea::Disable() {
    if (!m_Enabled) return;
    m_Enabled = 0;
    KillThread(kAdvAreaCheckThread);
}

void CZRAdvArea::SetExit(const std::string& nextMap, const std::string& targetArea) {
    m_NextMap = nextMap;
    m_TargetArea = targetArea;
    // The pending check is dropped first, so a changed exit has one check and waits a full
    // interval. Clearing either name leaves the exit without a check.
    KillThread(kAdvAreaCheckThread);
    if (!m_NextMap.empty() && !m_TargetArea.empty() && m_Enabled) Schedule(kAdvAreaCheckThread, kAdvAreaCheckInterval);
}

// Finding areas and points in them.

CZRArea* FindAreaByName(const std::string& name) {
    // An object of that name that is not an area gives null, just like an unknown name.
    CZRMapObj* o = map_area_detail::FirstObjectOfName(name);
    return o ? ZrCast<CZRArea>(o) : nullptr;
}

CZRArea* GetAreaByName(const std::string& name) {
    CZRArea* area = FindAreaByName(name);
    if (!area) ObjectLog("GetAreaByName: Cannot find area named %s", name.c_str());
    return area;
}

// Draws points in the area until one is not blocked for passing. A null area gives (0, 0). The
// tries count only points that lie in the shape; draws rejected by the circle have a limit of
// their own.
TPoint PickRandomPointInArea(CZRArea* area, int32_t tries) {
    if (!area) return TPoint{0, 0};
    TRect b = area->GetBounds();
    // Clipping to the map keeps draws off ground outside it; an area wholly outside ends with left
    // > right or top > bottom. Without a map the area's own bounds are used.
    if (CZRMap* map = GetCurrentMap()) {
        const TRect& m = map->GetBounds();
        b.left = std::max(b.left, m.left);
        b.top = std::max(b.top, m.top);
        b.right = std::min(b.right, m.right);
        b.bottom = std::min(b.bottom, m.bottom);
    }
    // The clipped bounds are kept as 16-bit map coordinates.
    auto to16 = [](int32_t v) { return static_cast<int32_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767))); };
    // Values beyond 16 bits are clamped rather than wrapped, so 40000 becomes 32767.
    const int32_t left = to16(b.left), top = to16(b.top), right = to16(b.right), bottom = to16(b.bottom);
    const TPoint centre = area->GetCenter();
    // This return and the next come before the generator is touched, so such calls leave the
    // synchronised sequence where it was.
    if (tries <= 0) return centre;
    const bool circular = area->IsCircular();
    const TCircleArea& circle = area->GetCircle();
    // No point to draw: an empty clip (an area off the map) or a circle without a radius.
    if (left > right || top > bottom || (circular && circle.r < 0)) return centre;
    CLcgRandom& random = GetWorld().State().syncRandom;
    // ISqrt(d) > r exactly when d >= (r + 1)^2; in 64 bits no distance overflows.
    const int64_t outside = (int64_t{circle.r} + 1) * (int64_t{circle.r} + 1);
    // Counted over all tries together and not reset for each, which bounds the work of the whole
    // call.
    int32_t rejected = 0;
    TPoint p = centre;
    for (int32_t t = 0; t < tries; ++t) {
        for (;;) {
            p.x = random.Random(left, right);
            p.y = random.Random(top, bottom);
            if (!circular) break;
            // With radius 10 the limit is 121: offsets 10 and 4 give 116 and are accepted, while 8
            // and 8 give 128 and are drawn again.
            const int64_t dx = int64_t{p.x} - circle.x, dy = int64_t{p.y} - circle.y;
            if (dx * dx + dy * dy < outside) break;
            if (++rejected >= map_area_detail::kMaxRejectedDraws) return centre;
        }
        if (!IsPassBlocked(p.x, p.y)) return p;
    }
    // All tries hit blocked ground, so the last point drawn is returned; callers must not take the
    // result as passable.
    return p;
}
