/*
 * Keeps a map view's drawables in step with the map. Object drawables are handled by Update, which
 * walks the view for those to delete or sync and then the object grid for objects that still need
 * one. Grid decorations come in through the decor view port instead, and a shared set of marks
 * tells them from other drawables of the same class. Both kinds are held by no list here: they are
 * found again by walking the view's links.
 */
#include "view/view_drawables.h"

#include "engine/core/view_projection.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/units/feedback.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "view/entity_data.h"
#include "view/map_view.h"
#include "view/visible.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Grid decorations are told from decoration objects' drawables by this mark.
std::set<const CZRVisibleDecorObj*>& GridDecors() {
    // Allocated once and never freed, so a decoration destroyed during program exit can still
    // erase its mark.
    static auto* s = new std::set<const CZRVisibleDecorObj*>;
    return *s;
}

// Every drawable of the view of type T, once each.
template <class T> std::vector<T*> DrawablesOf(const CZRView& view) {
    // A drawable can own several links, hence the set. Collecting into a vector before returning
    // lets callers delete drawables without upsetting the walk over the view.
    std::set<T*> seen;
    std::vector<T*> out;
    for (TZRVisibleIter it = view.FirstVisible(); view.IsVisibleIterValid(it); view.NextVisible(&it)) {
        CZRZBinLink* l = view.VisibleAt(it);
        T* v = l->owner ? ZrCast<T>(l->owner) : nullptr;
        if (v && seen.insert(v).second) out.push_back(v);
    }
    return out;
}

class CGridDecor : public CZRVisibleDecorObj {
public:
    using CZRVisibleDecorObj::CZRVisibleDecorObj;
    // The mark goes with the drawable, whoever deletes it. A mark left behind could match a later
    // drawable allocated at the same address.
    ~CGridDecor() override { GridDecors().erase(this); }
};

}  // namespace

// The inner std::max keeps the clamp valid for empty bounds, as std::clamp needs low <= high: with
// left 0 and right -1, x becomes 0.
TPoint DecorViewPoint(uint32_t value, TPoint origin) {
    const TPoint off = GetDecorOffset(value);
    TPoint p{origin.x + off.x, origin.y + off.y};
    if (CZRMap* map = GetCurrentMap()) {
        const TRect& b = map->GetBounds();
        p.x = std::clamp(p.x, b.left, std::max(b.left, b.right));
        p.y = std::clamp(p.y, b.top, std::max(b.top, b.bottom));
    }
    return MapToViewPoint(p.x, p.y);
}

// The low byte of the value picks the type. The entity's bounds are relative to its position, so
// they are shifted by the decoration's view point.
TRect GetDecorBounds(uint32_t value, int32_t mapX, int32_t mapY) {
    CZREntityDrawing* d = GetEntityDrawing(GetDecorTable().GetEntity(value & 0xFF));
    if (!d || d->bounds.right < d->bounds.left) return TRect{0, 0, -1, -1};
    const TPoint p = DecorViewPoint(value, TPoint{mapX, mapY});
    return TRect{d->bounds.left + p.x, d->bounds.top + p.y, d->bounds.right + p.x, d->bounds.bottom + p.y};
}

// The view is kept by reference and must live as long as these methods are called. Without a map,
// or with an empty visible rectangle, no decorations are built here.
CZRViewDrawables::CZRViewDrawables(CZRView& view) : m_View(view) {
    GetWorld().Ports().decorView.Install(this);
    // From now on the view's moves create the decorations that come into view; those already
    // in view are made here.
    const TRect& v = m_View.GetVisibleRect();
    if (CZRMap* map = GetCurrentMap(); map && v.right >= v.left && v.bottom >= v.top) RebuildVisibleDecors(*map);
}

CZRViewDrawables::~CZRViewDrawables() {
    GetWorld().Ports().decorView.Remove(this);
}

TRect CZRViewDrawables::GetViewRect() { return m_View.GetVisibleRect(); }

TRect CZRViewDrawables::GetLimitRect() { return m_View.SearchRect(); }

TRect CZRViewDrawables::ScreenRectToMap(const TRect& view) { return m_View.ScreenRectToMapRect(view); }

// Deletes marked drawables only; those of decoration objects, which share the base class, stay.
void CZRViewDrawables::DestroyGridDecorVisibles() {
    for (CZRVisibleDecorObj* d : DrawablesOf<CZRVisibleDecorObj>(m_View))
        if (GridDecors().count(d)) delete d;
}

// The leading :: is needed, since the member of the same name hides the free function.
TRect CZRViewDrawables::GetDecorBounds(uint32_t value, TPoint origin) { return ::GetDecorBounds(value, origin.x, origin.y); }

void CZRViewDrawables::CreateDecorVisible(uint32_t value, TPoint origin) {
    const TDecorType& type = GetDecorTable().GetType(value & 0xFF);
    if (!type.entity || type.entity->layerCount <= 0) return;
    // Bits 8 to 13 of the value choose one of 64 phases: 0x0305 is type 5 with phase 3.
    const uint32_t pause = static_cast<uint32_t>(type.phase[(value >> 8) & 63]);
    auto* d = new CGridDecor(type.entity, DecorViewPoint(value, origin), 0, 0, pause, GetGameScheduler(2));
    GridDecors().insert(d);
    d->StartIdle();
}

void CZRViewDrawables::InvalidateAll() { m_View.MarkRect(m_View.GetVisibleRect()); }
void CZRViewDrawables::RedrawAll() { m_View.RedrawAll(); }

void CZRViewDrawables::Update() {
    CZRMap* map = GetCurrentMap();
    // Drawables whose object went: deleted; the others follow their object.
    for (CZRVisibleObj* v : DrawablesOf<CZRVisibleObj>(m_View)) {
        // Deleting here is fine for the loop because it runs over a collected vector and not over
        // the view's links.
        if (!v->GetMapObj()) delete v;
        else v->Sync();
    }
    if (!map) return;
    // Objects near the view without a drawable get one. The margin holds the tallest pictures.
    const TRect area = m_View.ScreenRectToMapRect(m_View.SearchRect());
    CZRObjGrid& grid = map->GetObjGrid();
    const int32_t cs = CZRObjGrid::kCellSize;
    // Clamping to the grid keeps GetCell within range. An area wholly beyond the last column or
    // row gives an empty range, and the loops do not run.
    const int32_t c0 = std::max(0, area.left / cs), c1 = std::min(grid.GetCols() - 1, area.right / cs);
    const int32_t r0 = std::max(0, area.top / cs), r1 = std::min(grid.GetRows() - 1, area.bottom / cs);
    // Objects are only collected during the walks; their drawables are made afterwards, so that no
    // drawable starts while a cell's list is being followed.
    std::vector<CZRMapObj*> fresh;
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t col = c0; col <= c1; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell) {
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                // An entity without a layer draws nothing and gets no drawable.
                if (!o->GetDrawable() && o->GetEntity() && o->GetEntity()->layerCount > 0) fresh.push_back(o);
            }
    // The local exclamation marks stand in no cell: those near the view are added.
    for (CZRConvFeedback* mark : GetExclamationMarks())
        if (!mark->GetDrawable() && mark->IsOnMap() && mark->GetEntity() && mark->GetEntity()->layerCount > 0 &&
            PointInRect(mark->GetPos(), area))
            fresh.push_back(mark);
    for (CZRMapObj* o : fresh) {
        auto* v = new CZRVisibleObj(o);
        // Once this is set, the next Update finds GetDrawable filled and makes no second drawable
        // for the object.
        o->SetDrawable(v);
        v->Start();
        ++m_Created;
    }
}
