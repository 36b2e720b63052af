/*
 * Draws the view's shared effects and makes the ripples in deep water. Health bars and translucent
 * units are view-wide drawables that pick out object drawables by walking the view's links at
 * paint time. For translucency, each entity's mask is computed on first need, stamped into a mask
 * of the view, and units standing in masked cells are listed and drawn again. Ripples run apart
 * from painting: a thread step picks wading units and creates drawables that delete themselves
 * when their animation ends.
 */
#include "view/view_effects.h"

#include "engine/core/log.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/movement/path.h"
#include "game/units/unit.h"
#include "engine/core/isqrt.h"
#include "engine/core/view_projection.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "view/entity_data.h"
#include "view/map_view.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRHealthBars, CZRVisible, "CZRHealthBars")
ZR_IMPLEMENT_CLASS(CZRTranslucentUnits, CZRVisible, "CZRTranslucentUnits")

namespace view_effects_detail {

int32_t g_HealthBarMode = 0;
int32_t g_Ripples = 0;
constexpr uint32_t kUnhideWait = 5000;
// Marks an unhide time whose wait is over, so that BuildList skips the clock test from then on.
constexpr int32_t kLongAgo = -162;
constexpr int32_t kMaxRipplesPerStep = 20;
constexpr int32_t kStepTimeTimesSpeed = 350000;

// Both ends are inclusive, as is the clip rectangle. If clipping leaves x0 above x1, nothing is
// drawn.
void HealthBarLine(CZRViewSurface& s, int32_t x0, int32_t x1, int32_t y, uint16_t colour) {
    const TRect& c = s.GetClipRect();
    if (y < c.top || y > c.bottom) return;
    x0 = std::max(x0, c.left);
    x1 = std::min(x1, c.right);
    for (int32_t x = x0; x <= x1; ++x) s.At(x, y) = colour;
}

// The link walk every effect shares: links with a layer other than 0 whose owner is an object
// drawable, in drawing order.
template <class Fn> void ForEachObjLink(CZRView& view, Fn fn) {
    // A drawable with several layers is passed to fn once per link, so fn must bear repeats.
    // Health bars just repaint the same pixels, BuildList has cleared the unit's cell by then, and
    // Step checks its candidate list. A null owner fails the cast and is skipped.
    for (TZRVisibleIter it = view.FirstVisible(); view.IsVisibleIterValid(it); view.NextVisible(&it)) {
        CZRZBinLink* l = view.VisibleAt(it);
        if (l->layer == 0) continue;
        if (auto* v = dynamic_cast<CZRVisibleObj*>(l->owner)) fn(l, v);
    }
}

// Game time as the object drawables see it (their scheduler's), which stamps their unhide time.
uint32_t NowGameTime() {
    // The scheduler's clock comes first because unhide times are measured against it; the game's
    // clock is a fallback, and without a game the time is 0.
    if (CZRThreadManager* s = GetGameScheduler(1)) return s->GetTime();
    CZRBasicGame* g = GetCurrentGame();
    return g ? g->Clock().GetGameTime() : 0;
}

}  // namespace view_effects_detail

using namespace view_effects_detail;

int32_t GetHealthBarMode() { return g_HealthBarMode; }
void SetHealthBarMode(int32_t mode) { g_HealthBarMode = mode; }

bool CZRCellMask::Any() const {
    for (int32_t r = 0; r < kCells; ++r)
        for (int32_t w = 0; w < kWords; ++w)
            if (m_Rows[r][w]) return true;
    return false;
}

// Scans each row into opaque runs and marks one cell per 16 pixels, counted from the run's start.
// Adding 1024 moves the entity's position to the middle of the grid. With ox = -40, a run of 20
// pixels at the frame's left edge takes two steps, at 984 and 1000, and marks columns 61 and 62.
void MarkRLEOpaqueCells(CZRImage* image, CZRCellMask* grid, int32_t ox, int32_t oy) {
    TRect fr;
    if (!image || !grid || !image->GetFrameRect(&fr) || fr.right < fr.left || fr.bottom < fr.top) return;
    for (int32_t y = fr.top; y <= fr.bottom; ++y) {
        int32_t x = fr.left;
        while (x <= fr.right) {
            while (x <= fr.right && image->IsTransparentAt(x, y)) ++x;
            if (x > fr.right) break;
            // The run's start, relative to the frame's left edge, since ox already holds where
            // that edge lies.
            const int32_t g = x - fr.left;
            while (x <= fr.right && !image->IsTransparentAt(x, y)) ++x;
            const int32_t n = x - fr.left - g;
            const int32_t h = y - fr.top;
            for (int32_t i = 0; i < (n + 15) / 16; ++i)
                grid->Set((ox + 1024 + g + 16 * i) >> 4, (oy + 1024 + h) >> 4);
        }
    }
}

void BuildEntityOcclusionMask(Entity* e) {
    CZREntityDrawing* d = GetEntityDrawing(e);
    if (!d) return;
    // Set before the early returns, so that an entity found to hide nothing is not examined again
    // on every rebuild.
    d->occlusionComputed = true;
    d->occlusion.reset();
    if (!e->footprint) return;
    // Checked ahead of the allocation, so entities without a high layer keep a null mask and cost
    // no 2048 bytes.
    bool high = false;
    for (int32_t i = 0; i < Entity::kLayerCount; ++i) high = high || (e->layers[i].exists && e->layers[i].z >= 1000);
    if (!high) return;
    d->occlusion = std::make_shared<CZRCellMask>();
    for (int32_t i = 0; i < Entity::kLayerCount; ++i) {
        const TEntityLayer& l = e->layers[i];
        if (!l.exists || l.z <= 999) continue;
        CZRImage* im = d->Image(l.image);
        if (!im) continue;
        // The frame is chosen before its rectangle is read, as both the rectangle and the opaque
        // pixels are those of the current frame.
        im->SetFrame(0, 0);
        TRect fr;
        if (!im->GetFrameRect(&fr)) continue;
        MarkRLEOpaqueCells(im, d->occlusion.get(), fr.left + l.offsetX, fr.top + l.offsetY);
    }
}

void StampOcclusionMask(CZRCellMask* mask, const CZRCellMask& em, const TRect& view, int32_t x, int32_t y) {
    // Truncating division, as the cells of the position are counted from the view's corner.
    const int32_t a = (x - view.left) / 16, b = (y - view.top) / 16;
    // View cell i reads entity column i - a + 64, so the position's own cell a reads the centre
    // column 64. The limits keep both indices within 0 to 127. With view.left 100 and x 420, a is
    // 20 and i runs from 0 to 83.
    const int32_t i0 = std::max(0, a - 64), i1 = std::min(CZRCellMask::kCells, a + 64);
    const int32_t j0 = std::max(0, b - 64), j1 = std::min(CZRCellMask::kCells, b + 64);
    for (int32_t j = j0; j < j1; ++j) {
        const uint32_t* src = em.Row(j - b + 64);
        bool any = false;
        // Testing the four words first spares the cell-by-cell loop for empty rows.
        for (int32_t w = 0; w < CZRCellMask::kWords; ++w) any = any || src[w];
        if (!any) continue;
        for (int32_t i = i0; i < i1; ++i)
            if (em.Get(i - a + 64, j - b + 64)) mask->Set(i, j);
    }
}

void BuildTranslucencyMask(CZRView& view, CZRCellMask* mask) {
    mask->Clear();
    const TRect& vr = view.GetVisibleRect();
    for (TZRVisibleIter it = view.FirstVisible(); view.IsVisibleIterValid(it); view.NextVisible(&it)) {
        CZRZBinLink* l = view.VisibleAt(it);
        if (l->layer == 0) continue;
        // Wider than ForEachObjLink: any entity drawable can hide units, not just one that belongs
        // to a map object.
        auto* v = dynamic_cast<CZRVisibleEntity*>(l->owner);
        Entity* e = v ? v->GetEntity() : nullptr;
        CZREntityDrawing* d = GetEntityDrawing(e);
        if (!d) continue;
        if (!d->occlusionComputed) {
            auto* obj = dynamic_cast<CZRVisibleObj*>(v);
            CZRMapObj* o = obj ? obj->GetMapObj() : nullptr;
            CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
            // The outcome is stored with the entity's pictures, so the first drawable met decides
            // for all that share them. An unset value counts like 0 and lets the mask be built.
            if (c && c->m_hides_units != 0 && c->m_hides_units != kUnsetInt) {
                d->occlusionComputed = true;
                d->occlusion.reset();
            } else {
                BuildEntityOcclusionMask(e);
            }
        }
        // Stamping only sets bits, so a drawable met through several links leaves the same mask.
        if (d->occlusion) StampOcclusionMask(mask, *d->occlusion, vr, v->GetVisPos().x, v->GetVisPos().y);
    }
}

// View-wide drawables.

bool CZRViewWideVisible::UpdateViewCell() {
    Follow();
    return false;
}

// Takes position, area and bounds from the view's current rectangle. The constructors call this
// before linking, so these are in place when the link is made; a link that is not linked is not
// sorted. Without a map view everything stays as it was.
void CZRViewWideVisible::Follow() {
    CZRView* view = GetMapView();
    if (!view) return;
    const TRect& r = view->GetVisibleRect();
    m_VisPos = TPoint{r.left, r.top};
    SetVisArea(r);
    SetVisBounds(r);
    if (m_Link && m_Link->IsLinked()) {
        m_Link->x = r.left;
        m_Link->y = r.top;
        view->SortIntoBin(m_Link.get());
    }
}

CZRHealthBars::CZRHealthBars() {
    m_Link = std::make_unique<CZRZBinLink>();
    Follow();
    m_Link->Link(this, kHealthBarsDepth, 0);
}

void CZRHealthBars::Draw(CZRViewSurface& surface, CZRZBinLink* /*link*/) {
    if (g_HealthBarMode == 0) return;
    CZRView* view = GetMapView();
    if (!view) return;
    ForEachObjLink(*view, [&](CZRZBinLink*, CZRVisibleObj* v) {
        // A colour of -1 means the object has no bar.
        if (v->GetHealthColour() == -1 || v->IsHidden()) return;
        const TPoint p = v->GetVisPos();
        const int16_t r = static_cast<int16_t>(v->GetRadius());
        const int16_t x0 = static_cast<int16_t>(p.x - r);
        const int16_t y = static_cast<int16_t>(p.y + v->GetHealthY());
        const int16_t len = static_cast<int16_t>(v->GetHealthLength());
        const uint16_t colour = static_cast<uint16_t>(v->GetHealthColour());
        HealthBarLine(surface, x0, x0 + len, y, colour);
        HealthBarLine(surface, x0, x0 + len, y + 1, colour);
        // The black part is drawn second and overwrites the last coloured pixel. At x 200 with
        // radius 20 and length 30, colour covers 180 to 210, then black covers 210 to 219, which
        // leaves 30 coloured pixels of 40. From length 39 on there is no black part.
        if (x0 + len < p.x + r - 1) {
            HealthBarLine(surface, x0 + len, p.x + r - 1, y, 0);
            HealthBarLine(surface, x0 + len, p.x + r - 1, y + 1, 0);
        }
    });
}

CZRTranslucentUnits::CZRTranslucentUnits() {
    m_Link = std::make_unique<CZRZBinLink>();
    Follow();
    m_Link->Link(this, kTranslucentUnitsDepth, 0);
}

// The list holds plain pointers to drawables it does not own, so it is emptied at once. Request a
// rebuild before painting whenever listed drawables may have been deleted; the next Draw then
// fills the list again.
void CZRTranslucentUnits::RequestRebuild() {
    m_List.clear();
    m_Rebuild = true;
}

void CZRTranslucentUnits::RebuildMask() {
    CZRView* view = GetMapView();
    if (!view) return;
    BuildTranslucencyMask(*view, &m_Mask);
    // Remembers which rectangle the mask belongs to, so BuildList can tell when the view has
    // moved.
    m_MaskView = view->GetVisibleRect();
}

void CZRTranslucentUnits::BuildList() {
    CZRView* view = GetMapView();
    if (!view) return;
    // The mask follows the view's moves; a change in the drawables (a building raised or
    // razed) rebuilds it too.
    size_t links = 0;
    for (TZRVisibleIter it = view->FirstVisible(); view->IsVisibleIterValid(it); view->NextVisible(&it)) ++links;
    if (!(m_MaskView == view->GetVisibleRect()) || links != m_MaskLinks) {
        RebuildMask();
        m_MaskLinks = links;
    }
    // Cells are cleared in this copy as units claim them, while m_Mask stays whole for later
    // paints.
    CZRCellMask copy = m_Mask;
    const TRect& vr = view->GetVisibleRect();
    const uint32_t now = NowGameTime();
    ForEachObjLink(*view, [&](CZRZBinLink*, CZRVisibleObj* d) {
        CZRMapObj* o = d->GetMapObj();
        if (!o || !(o->dwFlags & kMapObjUnit)) return;
        auto* unit = ZrCast<CZRUnit>(o);
        // An object flagged as a unit that does not cast to CZRUnit skips both unit tests and can
        // still be listed.
        if (unit && unit->TestUnitFlags(kUnitNoTransparentDraw)) return;
        if (unit && unit->TestUnitFlags(kUnitHidesHealthNearGoal) && unit->GetPath()) {
            TPoint end;
            if (unit->GetPath()->GetEndPoint(&end)) {
                const TPoint p = o->GetCurrentPos();
                const int64_t dx = end.x - p.x, dy = end.y - p.y;
                // The 64-bit products avoid overflow, and the cap stops a huge distance from
                // wrapping to a small one in the cast. An offset of (300, 300) gives 180000, root
                // 424, so the unit is left out.
                if (ISqrt(static_cast<uint32_t>(std::min<int64_t>(dx * dx + dy * dy, 0xFFFFFFFF))) < 500) return;
            }
        }
        if (d->GetUnhideTime() != kLongAgo) {
            // The subtraction is unsigned and so survives a wrap of the clock. At exactly 5000 the
            // unit still waits; at 5001 it may be listed and the stamp is retired.
            if (now - static_cast<uint32_t>(d->GetUnhideTime()) <= kUnhideWait) return;
            d->SetUnhideTime(kLongAgo);
        }
        const TPoint p = d->GetVisPos();
        if (p.x < vr.left || p.x > vr.right || p.y < vr.top || p.y > vr.bottom) return;
        // Sixteen pixels make a cell: 100 pixels from the left edge is column 6. Get returns false
        // beyond 128 cells, so units further than 2048 pixels from the corner are not listed.
        const int32_t c = (p.x - vr.left) >> 4, r = (p.y - vr.top) >> 4;
        if (!copy.Get(c, r)) return;
        copy.Reset(c, r);
        m_List.push_back(d);
    });
}

void CZRTranslucentUnits::Draw(CZRViewSurface& surface, CZRZBinLink* /*link*/) {
    if (m_Rebuild) {
        m_List.clear();
        BuildList();
        m_Rebuild = false;
    }
    for (CZRVisibleObj* d : m_List) {
        // The drawable's own alpha is put back afterwards, because its ordinary drawing uses the
        // same field.
        const uint8_t alpha = d->GetAlpha();
        d->SetAlpha(kTranslucentAlpha);
        // Link slots can be null. Only keys from 1000 up are redrawn, the same threshold that
        // makes a building's layers hide units.
        for (const auto& l : d->GetLayerLinks())
            if (l && l->key >= 1000) d->Draw(surface, l.get());
        d->SetAlpha(alpha);
    }
}

// Ripples.

CZRRippleVisible::CZRRippleVisible(Entity* entity, TPoint viewPoint, int32_t direction, CZRThreadManager* scheduler)
    : CZRVisibleEntity(entity, scheduler) {
    ++g_Ripples;
    ShowState(0, direction, &viewPoint);
    // Start and end point are the same, so the ripple plays on the spot and does not travel with
    // the unit.
    if (entity && entity->HasAnim(0)) StartMoveAnim(0, Now(), direction, viewPoint, viewPoint, 0);
}

CZRRippleVisible::~CZRRippleVisible() { --g_Ripples; }

int32_t CZRRippleVisible::LiveCount() { return g_Ripples; }

void CZRRippleVisible::OnThread(ThreadEntry* entry) {
    // The base class goes first, since the test below must see whether the animation thread still
    // exists after this call.
    CZRVisibleEntity::OnThread(entry);
    // The animation ended (or never ran): the ripple goes. Nothing may touch it afterwards.
    if (!FindThread(kThreadEntityAnim)) {
        // Deleting itself requires that the ripple was made with new, as Step does.
        Invalidate();
        delete this;
    }
}

bool IsDeepWaterAt(int32_t x, int32_t y) {
    CZRMap* map = GetCurrentMap();
    CZRTerrain* t = map ? map->GetTerrain() : nullptr;
    if (!t) return false;
    const TRect& b = map->GetBounds();
    const int32_t px = x + 32, py = y + 32;
    if (px < b.left || px > b.right || py < b.top || py > b.bottom) return false;
    const ZRGridNibble& g = t->GetTerrainGrid();
    if (!g.HasCells()) return false;
    // The grid is read by map point: tile (tx, ty) at (64 tx, 64 ty). Tiles beyond the grid
    // count as water of the same type.
    auto typeOf = [&](int32_t tx, int32_t ty) -> int32_t {
        if (tx < 0 || ty < 0) return kWaterStepsTerrain;
        // Widened to 64 bits before multiplying, so a large tile number cannot wrap back into the
        // grid.
        const uint64_t mx = uint64_t(uint32_t(tx)) * 64, my = uint64_t(uint32_t(ty)) * 64;
        if (mx >= g.GetWidth() || my >= g.GetHeight()) return kWaterStepsTerrain;
        return static_cast<int32_t>(g.Get(static_cast<uint32_t>(mx), static_cast<uint32_t>(my)));
    };
    const int32_t tx = px / 64, ty = py / 64;
    if (typeOf(tx, ty) != kWaterStepsTerrain) return false;
    // In the outer 16-unit ring of its tile the point also needs water in the tiles across the
    // ring: beside, above or below, and diagonally at a corner.
    const int32_t cx = (px % 64) / 16, cy = (py % 64) / 16;
    // For the point (100, 40), px is 132 and py is 72: tile (2, 1), 4 and 8 units in, so both
    // offsets are -1. Tiles (1, 1), (2, 0) and (1, 0) must then be water as well.
    const int32_t dx = cx == 0 ? -1 : cx == 3 ? 1 : 0, dy = cy == 0 ? -1 : cy == 3 ? 1 : 0;
    if (dx && typeOf(tx + dx, ty) != kWaterStepsTerrain) return false;
    if (dy && typeOf(tx, ty + dy) != kWaterStepsTerrain) return false;
    if (dx && dy && typeOf(tx + dx, ty + dy) != kWaterStepsTerrain) return false;
    return true;
}

CZRWaterSteps::CZRWaterSteps(CZRThreadManager* scheduler)
    : CZRThreadable(scheduler ? scheduler : GetGameScheduler(2), true, false) {}

// Ends the thread so the scheduler has no entry left that leads to a destroyed object.
CZRWaterSteps::~CZRWaterSteps() { KillThread(kThreadWaterSteps); }

void CZRWaterSteps::Start() {
    CZRBasicGame* game = GetCurrentGame();
    // Either sign of the editor is enough: the shell's flag or the current game's own answer.
    StartIn(GetShell().editorMode || (game && game->IsEditor()));
}

void CZRWaterSteps::StartIn(bool editor) {
    IZRMapScopeObject::Start();
    // The slots must exist before Schedule can use one.
    AllocThreadSlots();
    if (!editor && GetScheduler()) Schedule(kThreadWaterSteps, 0);
}

void CZRWaterSteps::OnThread(ThreadEntry* entry) {
    if (entry->id != kThreadWaterSteps) {
        LogMessage("Invalid thread ID: %d", static_cast<int>(entry->id));
        return;
    }
    // Returning without Reschedule is what ends the thread.
    if (!Step()) return;
    CZRBasicGame* game = GetCurrentGame();
    // A missing game or a speed that is not positive counts as 1000, which avoids dividing by zero
    // and gives 350 ms. The lower bound of 1 keeps speeds above 350000 from giving a delay of 0.
    const int32_t speed = game && game->Clock().GetSpeed() > 0 ? game->Clock().GetSpeed() : 1000;
    Reschedule(entry, static_cast<uint32_t>(std::max(1, kStepTimeTimesSpeed / speed)));
}

bool CZRWaterSteps::Step() {
    CZRSCRegistry* classes = GetSCRegistry();
    CZRScriptClass* cls = classes ? classes->FindClass("Watersteps") : nullptr;
    Entity* ripple = cls ? cls->GetEntity() : nullptr;
    // A missing class ends the thread, whereas a missing view or game below returns true, so the
    // step is tried again later.
    if (!ripple) return false;
    CZRView* view = GetMapView();
    CZRBasicGame* game = GetCurrentGame();
    if (!view || !game) return true;
    std::vector<CZRMapObj*> candidates;
    ForEachObjLink(*view, [&](CZRZBinLink* l, CZRVisibleObj* v) {
        // Lets through a drawable's first layer link and links of layer -1, which avoids repeating
        // the tests for every layer. It relies on the drawable having at least one layer link.
        if (l != v->GetLayerLinks().front().get() && l->layer != -1) return;
        CZRMapObj* o = v->GetMapObj();
        if (!o || !(o->dwFlags & kMapObjUnit)) return;
        if (std::find(candidates.begin(), candidates.end(), o) != candidates.end()) return;
        if (v->GetShow() > 3) return;  // a still state, or an animation past the first four
        CZRScriptClass* c = o->GetScriptClass();
        // An unset value counts like 0: only a class that sets this to something else is left out.
        if (c && c->m_water_unit != 0 && c->m_water_unit != kUnsetInt) return;
        auto* unit = ZrCast<CZRUnit>(o);
        if (unit && unit->TestUnitFlags(kUnitNoAnimSoundCap)) return;
        const TPoint p = o->GetCurrentPos();
        if (!IsDeepWaterAt(p.x, p.y)) return;
        candidates.push_back(o);
    });
    CLcgRandom& random = game->NormalRandom();
    for (int32_t n = 0; n < kMaxRipplesPerStep && !candidates.empty(); ++n) {
        const size_t i = static_cast<size_t>(random.Random(0, static_cast<int32_t>(candidates.size()) - 1));
        CZRMapObj* o = candidates[i];
        // The last candidate fills the gap, so no unit is drawn twice in one step: picking index 0
        // of A, B, C leaves C, B.
        candidates[i] = candidates.back();
        candidates.pop_back();
        const TPoint p = o->GetCurrentPos();
        const TPoint at = MapToViewPoint(p.x, p.y);
        // The pointer is not kept, because the ripple deletes itself. m_Made therefore counts all
        // ripples made, while LiveCount gives those still alive.
        new CZRRippleVisible(ripple, at, o->DirectionIndex(), GetScheduler());
        ++m_Made;
    }
    return true;
}
