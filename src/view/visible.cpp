/*
 * Draws game entities as stacks of image layers and keeps them sorted, timed and repainted in the
 * map view. A drawable owns one link per entity layer; the view sorts the links by place, and Draw
 * gets one link and picks the image and frame for the state or animation now shown. StartMoveAnim
 * begins a timed animation, scheduler wake-ups carry it on through UpdateAnim, and ShowState ends
 * it in a still state. A change of place invalidates the old bounds before the new ones are set,
 * then the new ones, and then sorts the links again. The object drawable copies its map object's
 * condition in Sync, while the decoration drawable repeats an idle animation under a limit shared
 * by all decorations.
 */
#include "view/visible.h"
#include "view/rate_markers.h"

#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/dc.h"
#include "game/entity/entity.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/feedback.h"
#include "game/world/selection.h"
#include "game/world/ports/view_surface.h"
#include "object/class_tree.h"
#include "object/handle_table.h"
#include "view/entity_data.h"
#include "view/map_view.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

ZR_IMPLEMENT_CLASS2(CZRVisibleEntity, CZRVisible, CZRThreadable, "CZRVisibleEntity")
ZR_IMPLEMENT_CLASS(CZRVisibleObj, CZRVisibleEntity, "CZRVisibleObj")
ZR_IMPLEMENT_CLASS(CZRVisibleDecorObj, CZRVisibleEntity, "CZRVisibleDecorObj")

namespace {

// Right and bottom belong to the rectangle, so {0, 0, 0, 0} is one pixel and an empty one needs an
// end before its start.
const TRect kEmpty{0, 0, -1, -1};
bool s_NoObjectAnimations = false;
// How many decorations hold a playing slot. IdleStep takes and gives back slots, and the
// destructor gives back one still held, so the count must change together with m_Playing.
int32_t s_DecorsPlaying = 0;

bool IsEmpty(const TRect& r) { return r.right < r.left || r.bottom < r.top; }

// An empty side is left out rather than joined: kEmpty joined by plain minimum and maximum with
// (100, 100)-(110, 110) would give (0, 0)-(110, 110) and drag the origin in.
TRect Unite(const TRect& a, const TRect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

TRect Moved(const TRect& r, TPoint d) {
    if (IsEmpty(r)) return r;
    return TRect{r.left + d.x, r.top + d.y, r.right + d.x, r.bottom + d.y};
}

// A column or row outside the image's grid is 0.
void SetFrameIn(CZRImage* im, int32_t column, int32_t row) {
    // Out of range means the first column, not the nearest: column 9 of an 8-column image becomes
    // 0, not 7.
    if (column < 0 || column >= im->GetColumns()) column = 0;
    if (row < 0 || row >= im->GetRows()) row = 0;
    im->SetFrame(column, row);
}

// For layers without the player's colours. DrawImage copies it before setting the opacity, so this
// shared one stays unchanged.
const CZRPaletteShader& NeutralShading() {
    static const CZRPaletteShader s_Neutral;
    return s_Neutral;
}

}  // namespace

void SetNoObjectAnimations(bool on) { s_NoObjectAnimations = on; }
bool GetNoObjectAnimations() { return s_NoObjectAnimations; }

namespace {

// A line of single pixels from `from` to `to` (both ends drawn), only the pixels inside `clip`.
void PlotClippedLine(CZRViewSurface& surface, const TRect& clip, TPoint from, TPoint to, uint16_t colour) {
    // Steps with an integer error term, in 64 bits so that differences of far-apart points and the
    // doubled error fit. From (0, 0) to (3, 1) the error starts at 3 - 1 = 2 and the pixels are
    // (0, 0), (1, 0), (2, 1), (3, 1). Pixels outside the clip are stepped over without being
    // written, so clipping does not change the line's course. Equal ends give one pixel.
    int64_t x = from.x, y = from.y;
    const int64_t dx = std::abs(static_cast<int64_t>(to.x) - from.x), dy = -std::abs(static_cast<int64_t>(to.y) - from.y);
    const int64_t sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    int64_t err = dx + dy;
    for (;;) {
        if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom)
            surface.At(static_cast<int32_t>(x), static_cast<int32_t>(y)) = colour;
        if (x == to.x && y == to.y) break;
        const int64_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

}  // namespace

// The entity drawable.

CZRVisibleEntity::CZRVisibleEntity(Entity* entity, CZRThreadManager* scheduler)
    : CZRThreadable(scheduler, true, false), m_Entity(entity), m_Drawing(GetEntityDrawing(entity)) {
    AllocThreadSlots();
    // Without an entity there are no links, and the methods that draw, measure or hit-test layers
    // return early on the same test.
    if (!m_Entity) return;
    // One link per layer; the first slot always, so that the view finds the drawable by it.
    for (int32_t i = 0; i < m_Entity->layerCount && i < kLayers; ++i) {
        // A link is made even for a layer that does not exist, so that m_Links[i] stays the link
        // of layer i; RelinkLayers indexes the entity's layers that way and skips the unlinked
        // ones.
        auto link = std::make_unique<CZRZBinLink>();
        link->owner = this;
        link->layer = i;
        if (m_Entity->layers[i].exists || i == 0) link->Link(this, m_Entity->layers[i].z, i);
        m_Links.push_back(std::move(link));
    }
}

CZRVisibleEntity::~CZRVisibleEntity() {
    // While the bounds are still known, so that the place the drawable leaves is painted again.
    Invalidate();
    m_Links.clear();
}

uint32_t CZRVisibleEntity::Now() const { return GetScheduler() ? GetScheduler()->GetTime() : 0; }

TRect CZRVisibleEntity::EntityRectAt(TPoint p) const { return m_Drawing ? Moved(m_Drawing->bounds, p) : kEmpty; }

void CZRVisibleEntity::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadEntityAnim) UpdateAnim(entry);
    else LogMessage("Invalid thread ID: %d", static_cast<int>(entry->id));
}

// Asks for the next animation wake-up. `remaining` is the time still to wait after it before the
// frame changes; it travels in dwParam1, and UpdateAnim reads it there.
void CZRVisibleEntity::ScheduleIn(uint32_t delay, uint32_t remaining) {
    if (ThreadEntry* e = Schedule(kThreadEntityAnim, delay)) {
        e->dwParam1 = remaining;
        e->dwParam2 = 0;
    }
}

TPoint CZRVisibleEntity::MovePos(uint32_t t) const {
    // A start in the future counts as the start, one past the duration as the end.
    int64_t done = static_cast<int64_t>(t) - static_cast<int64_t>(m_MoveStart);
    if (done < 0 || m_Duration == 0) done = 0;
    if (done > m_Duration) done = m_Duration;
    // The place is worked out from the start each time, so rounding does not add up over the
    // steps. With m_Dx 100 and a duration of 400, 100 ms in gives 100 * 100 / 400 = 25 pixels; at
    // the full duration the division is exact and the end point is hit. The divisor 1 covers a
    // zero duration, where `done` is 0.
    const int64_t d = m_Duration ? m_Duration : 1;
    return TPoint{static_cast<int32_t>(m_StartX + static_cast<int64_t>(m_Dx) * done / d),
                  static_cast<int32_t>(m_StartY + static_cast<int64_t>(m_Dy) * done / d)};
}

// The first Invalidate covers the old bounds, the second the new ones; with either missing,
// remains of the old picture stay or the new one is not painted. Frame bounds are relative to the
// drawable's point, hence the move by m_VisPos.
void CZRVisibleEntity::Refresh() {
    Invalidate();
    TRect b;
    GetFrameBounds(&b);
    SetVisBounds(Moved(b, m_VisPos));
    Invalidate();
    RelinkLayers();
}

// Ends an animation and shows a still state. States and animations share m_Show: from kStateBase
// up it is a state, below that an animation number, so state 3 is stored as kStateBase + 3. The
// waiting wake-up is killed first, so that it cannot advance what is no longer playing. A null `p`
// keeps the place.
void CZRVisibleEntity::ShowState(int32_t state, int32_t direction, const TPoint* p) {
    if (FindThread(kThreadEntityAnim)) KillThread(kThreadEntityAnim);
    if (state < 0) state = 0;
    m_Direction = direction;
    m_Frame = 0;
    // Compared with the old values, and the old bounds invalidated, before m_VisPos and m_Show are
    // overwritten below.
    const bool changed = m_Show != state + kStateBase || (p && !(*p == m_VisPos));
    if (changed) Invalidate();
    if (p) m_VisPos = *p;
    m_Show = state + kStateBase;
    SetVisArea(EntityRectAt(m_VisPos));
    // With what the drawable adds to its entity (an object's marker and health bar).
    TRect b;
    GetFrameBounds(&b);
    SetVisBounds(Moved(b, m_VisPos));
    Invalidate();
    RelinkLayers();
}

// Plays `anim` while moving from p0 to p1, as if it had begun at `startTime`. A late call joins in
// the middle, and one after the end goes straight to the end state at p1. A `duration` of 0 means
// the animation's natural length; another value stretches or squeezes the frames to fit it.
void CZRVisibleEntity::StartMoveAnim(int32_t anim, uint32_t startTime, int32_t direction, TPoint p0, TPoint p1,
                                     uint32_t duration) {
    const TEntityAnim* a = m_Entity ? m_Entity->GetAnim(anim) : nullptr;
    if (!a) {
        ShowState(0, direction, &p1);
        return;
    }
    const uint32_t natural = a->duration;
    const uint32_t d = duration ? duration : natural;
    // Nothing to play over: the end at once (and no division by a zero duration).
    if (natural == 0 || d == 0 || a->frames <= 0) {
        ShowState(a->endState, direction, &p1);
        return;
    }
    const uint32_t now = Now();
    const int64_t real = std::max<int64_t>(0, static_cast<int64_t>(now) - static_cast<int64_t>(startTime));
    // Real time turned into the animation's own time: with a natural length of 400 played over
    // 800, 200 ms after the start is 100 in the animation.
    const int64_t scaled = real * natural / d;
    // Frames whose whole length has passed are skipped. With four frames of 100 and 250 gone, this
    // stops at frame 2 with 200 elapsed.
    int32_t frame = 0;
    int64_t elapsed = 0;
    while (frame < a->frames && elapsed + a->FrameDuration(frame) <= scaled) elapsed += a->FrameDuration(frame++);
    if (frame >= a->frames) {
        ShowState(a->endState, direction, &p1);
        return;
    }
    if (FindThread(kThreadEntityAnim)) KillThread(kThreadEntityAnim);
    Invalidate();
    m_Animating = 1;
    m_Direction = direction;
    m_StartX = p0.x, m_StartY = p0.y;
    m_Dx = p1.x - p0.x, m_Dy = p1.y - p0.y;
    m_MoveStart = startTime;
    m_Duration = d;
    m_Frame = frame;
    m_Elapsed = static_cast<uint32_t>(elapsed);
    m_Show = anim;
    // Back from the animation's time to real time, when the current frame ends: natural 400 over
    // 800, with 200 elapsed and a frame of 100, gives startTime + 800 * 300 / 400 = startTime +
    // 600.
    const int64_t next = static_cast<int64_t>(startTime) +
                         static_cast<int64_t>(d) * (elapsed + a->FrameDuration(frame)) / natural;
    const uint32_t delay = static_cast<uint32_t>(std::max<int64_t>(0, next - now));
    // A moving drawable is woken at least once per kMaxStep so that it glides within a long frame.
    // For a delay of kMaxStep + 10 the first wake-up carries 10 as the remainder. One that stands
    // still is woken at the frame change alone.
    if ((m_Dx || m_Dy) && delay > static_cast<uint32_t>(kMaxStep)) ScheduleIn(kMaxStep, delay - kMaxStep);
    else ScheduleIn(delay, 0);
    m_VisPos = MovePos(now);
    // Covers both ends of the move, so the area need not change at the steps between them.
    SetVisArea(Unite(EntityRectAt(p0), EntityRectAt(p1)));
    Refresh();
}

// Handles two kinds of wake-up. With a remainder the frame is not over: the drawable moves and the
// rest of the wait is scheduled. Without one, or with a null message, the frame is over and the
// next begins.
void CZRVisibleEntity::UpdateAnim(ThreadEntry* message) {
    if (!m_Animating || m_Show >= kStateBase || !m_Entity) return;
    const TEntityAnim* a = m_Entity->GetAnim(m_Show);
    if (!a) return;
    const uint32_t now = Now();
    const uint32_t remaining = message ? static_cast<uint32_t>(message->dwParam1) : 0;
    if (remaining > 0) {
        m_VisPos = MovePos(now);
        Refresh();
        const uint32_t wait = std::min<uint32_t>(remaining, kMaxStep);
        ScheduleIn(wait, remaining - wait);
        return;
    }
    // Counted in the animation's own time, as in StartMoveAnim, not in the real time that passed.
    m_Elapsed += static_cast<uint32_t>(std::max(0, a->FrameDuration(m_Frame)));
    // Frames of zero length after this one are passed over too; they would take no time on the
    // screen.
    ++m_Frame;
    while (m_Frame < a->frames && a->FrameDuration(m_Frame) == 0) ++m_Frame;
    if (m_Frame >= a->frames) {
        // Past the last frame: the end state at the end point, and the thread stops.
        const TPoint end{m_StartX + m_Dx, m_StartY + m_Dy};
        // Built from the start and the distance, so a MoveTo during the animation has shifted this
        // end as well.
        ShowState(a->endState, m_Direction, &end);
        return;
    }
    m_VisPos = MovePos(now);
    Refresh();
    // Measured from the start of the move, not from now, so a late wake-up shortens the next wait
    // instead of delaying the rest. a->duration is not 0 here, since StartMoveAnim does not play
    // such an animation.
    const int64_t next = static_cast<int64_t>(m_MoveStart) +
                         static_cast<int64_t>(m_Duration) * (static_cast<int64_t>(m_Elapsed) + a->FrameDuration(m_Frame)) /
                             a->duration;
    const uint32_t delay = static_cast<uint32_t>(std::max<int64_t>(0, next - now));
    if ((m_Dx || m_Dy) && delay > static_cast<uint32_t>(kMaxStep)) ScheduleIn(kMaxStep, delay - kMaxStep);
    else ScheduleIn(delay, 0);
}

void CZRVisibleEntity::MoveTo(int32_t x, int32_t y) {
    const int32_t dx = x - m_VisPos.x, dy = y - m_VisPos.y;
    Invalidate();
    m_VisPos = TPoint{x, y};
    // The start shifts by the same amount. Otherwise the next step of a running move would compute
    // its place from the old start and jump back.
    m_StartX += dx, m_StartY += dy;
    const TRect a = GetVisArea();
    SetVisArea(Moved(a, TPoint{dx, dy}));
    Refresh();
}

void CZRVisibleEntity::SetAnimFrame(int32_t frame) {
    // UpdateAnim does nothing while this is 0, so a wake-up still waiting cannot move the frame
    // on.
    m_Animating = 0;
    m_Frame = frame;
    Invalidate();
}

void CZRVisibleEntity::SetLayerOffset(int32_t layer, int32_t dx, int32_t dy) {
    if (layer < 0 || layer >= kLayers) return;
    m_LayerOffsets[layer] = TPoint{dx, dy};
    Refresh();
}

void CZRVisibleEntity::SetLayerPlayerColor(int32_t layer, bool on) {
    if (layer < 0 || layer >= kLayers) return;
    if (on) m_PlayerLayers |= 1u << layer;
    else m_PlayerLayers &= ~(1u << layer);
}

// Chooses a layer's picture for a state from three sources in turn: the image of the state's own
// animation, the state's own image, then the layer's image with the state's number as the row. In
// the first two the state's offset takes the place of the layer's. `at` gets the point to draw at
// in view coordinates and means nothing when null is returned.
CZRImage* CZRVisibleEntity::LayerImage(int32_t layer, int32_t state, TPoint* at) {
    if (!m_Entity || !m_Drawing || layer < 0 || layer >= Entity::kLayerCount) return nullptr;
    const TEntityLayer& l = m_Entity->layers[layer];
    if (!l.exists) return nullptr;
    // An unknown state is not an error: it falls through to the layer's image, where a row outside
    // the grid becomes 0.
    const TEntityState* s = state >= 0 && state < Entity::kStateCount && m_Entity->states[state].exists
                                ? &m_Entity->states[state]
                                : nullptr;
    CZRImage* im = nullptr;
    int32_t row = 0;
    if (s && s->anim >= 0 && m_Entity->HasAnim(s->anim)) {
        im = m_Drawing->Image(m_Entity->GetAnim(s->anim)->ReplaceImage(layer));
        row = s->animFrame;
        *at = TPoint{m_VisPos.x + s->offsetX, m_VisPos.y + s->offsetY};
    } else if (s && s->image >= 0) {
        im = m_Drawing->Image(s->image);
        row = s->row;
        *at = TPoint{m_VisPos.x + s->offsetX, m_VisPos.y + s->offsetY};
    } else {
        im = m_Drawing->Image(l.image);
        row = state;
        *at = TPoint{m_VisPos.x + l.offsetX + m_LayerOffsets[layer].x, m_VisPos.y + l.offsetY + m_LayerOffsets[layer].y};
    }
    // The frame is kept in the image itself, so the caller has to draw or measure it before
    // another call sets a frame on the same image.
    if (im) SetFrameIn(im, m_Direction, row);
    return im;
}

// The first frame of an animation is its start state and the last its end state; those between
// take rows from the replacement image. With 6 frames, frames 1 to 4 show rows 0 to 3. A layer
// without a replacement keeps its start state until the last frame. GetFrameBounds splits the
// frames the same way and has to stay in step, or pixels fall outside the bounds.
CZRImage* CZRVisibleEntity::CurrentLayerImage(int32_t layer, TPoint* at) {
    if (!m_Entity) return nullptr;
    if (m_Show >= kStateBase) return LayerImage(layer, m_Show - kStateBase, at);
    const TEntityAnim* a = m_Entity->GetAnim(m_Show);
    if (!a) return nullptr;
    if (m_Frame <= 0) return LayerImage(layer, a->startState, at);
    if (m_Frame >= a->frames - 1) return LayerImage(layer, a->endState, at);
    const TEntityAnimReplace* r = layer >= 0 && layer < Entity::kLayerCount ? a->FindReplace(layer) : nullptr;
    if (!r || r->image < 0) return LayerImage(layer, a->startState, at);
    CZRImage* im = m_Drawing ? m_Drawing->Image(r->image) : nullptr;
    if (!im || !m_Entity->layers[layer].exists) return nullptr;
    SetFrameIn(im, m_Direction, m_Frame - 1);
    *at = TPoint{m_VisPos.x + r->offset.x + m_LayerOffsets[layer].x, m_VisPos.y + r->offset.y + m_LayerOffsets[layer].y};
    return im;
}

// Draws at a point in view coordinates. m_Entity is used without a test: the images passed in come
// from LayerImage and CurrentLayerImage, which give null without an entity.
void CZRVisibleEntity::DrawImage(CZRViewSurface& surface, CZRImage* im, TPoint at, int32_t layer) {
    CDC* dc = surface.GetDC();
    if (!dc || !im) return;
    const TRect& clip = surface.GetClipRect();
    TRect fr;
    im->GetFrameRect(&fr);
    const TRect r = Moved(fr, at);
    if (IsEmpty(r) || r.right < clip.left || r.left > clip.right || r.bottom < clip.top || r.top > clip.bottom) return;
    // A copy, because the opacity set next belongs to this one drawing.
    CZRPaletteShader shader = (m_PlayerLayers >> layer & 1u) ? shading : NeutralShading();
    const int32_t percent = m_Entity->layers[layer].percent;
    // The layer's percentage of the drawable's alpha: 50 percent of 255 gives 127.
    shader.opacity = static_cast<uint8_t>(std::clamp(percent * GetAlpha() / 100, 0, 255));
    const TPoint o = surface.GetOrigin();
    // The device context wants bitmap coordinates, so the surface's origin is taken off: a clip
    // starting at 1000 with the origin at 960 becomes 40. The previous clip is put back afterwards
    // for whoever draws next.
    const TRect16 saved = dc->GetClipRect();
    dc->SetClipRect(TRect16{static_cast<int16_t>(clip.left - o.x), static_cast<int16_t>(clip.top - o.y),
                            static_cast<int16_t>(clip.right - o.x), static_cast<int16_t>(clip.bottom - o.y)});
    im->DrawToDC(dc, at.x - o.x, at.y - o.y, &shader);
    dc->SetClipRect(saved);
}

void CZRVisibleEntity::DrawLayer(CZRViewSurface& surface, CZRZBinLink* link, int32_t state) {
    TPoint at{0, 0};
    if (CZRImage* im = LayerImage(link->layer, state, &at)) DrawImage(surface, im, at, link->layer);
}

void CZRVisibleEntity::Draw(CZRViewSurface& surface, CZRZBinLink* link) {
    // A negative layer marks a link that stands for no entity layer, such as the object's marker,
    // and would index before the start of the layers.
    if (IsHidden() || !link || !m_Entity || link->layer < 0) return;
    if (m_Show >= kStateBase) {
        DrawLayer(surface, link, m_Show - kStateBase);
        return;
    }
    TPoint at{0, 0};
    if (CZRImage* im = CurrentLayerImage(link->layer, &at)) DrawImage(surface, im, at, link->layer);
}

// Draws the entity's layers on their own, in depth order rather than the view's sorting. The
// stable sort keeps layers of equal depth in layer order. The marker is not among m_Links and so
// is left out.
void CZRVisibleEntity::DrawAll(CZRViewSurface& surface) {
    if (!m_Entity) return;
    std::vector<CZRZBinLink*> order;
    for (auto& l : m_Links) order.push_back(l.get());
    std::stable_sort(order.begin(), order.end(), [&](CZRZBinLink* a, CZRZBinLink* b) {
        return m_Entity->layers[a->layer].z < m_Entity->layers[b->layer].z;
    });
    for (CZRZBinLink* l : order) Draw(surface, l);
}

// The union of the layers' frames relative to the drawable's point. Callers pass a state's number
// as `row`, not an animation frame. With nothing to measure the result is empty.
void CZRVisibleEntity::GetAnimBounds(TRect* out, int32_t row) {
    *out = kEmpty;
    if (!m_Entity || !m_Drawing) return;
    TRect fr;
    for (int32_t i = 0; i < Entity::kLayerCount; ++i) {
        const TEntityLayer& l = m_Entity->layers[i];
        CZRImage* im = l.exists ? m_Drawing->Image(l.image) : nullptr;
        if (!im) continue;
        SetFrameIn(im, m_Direction, row);
        *out = Unite(*out, Moved(*im->GetFrameRect(&fr), TPoint{l.offsetX + m_LayerOffsets[i].x, l.offsetY + m_LayerOffsets[i].y}));
    }
}

void CZRVisibleEntity::GetFrameBounds(TRect* out) {
    *out = kEmpty;
    if (!m_Entity) return;
    if (m_Show >= kStateBase) return GetAnimBounds(out, m_Show - kStateBase);
    const TEntityAnim* a = m_Entity->GetAnim(m_Show);
    if (!a) return;
    if (m_Frame <= 0) return GetAnimBounds(out, std::max(0, a->startState));
    if (m_Frame >= a->frames - 1) return GetAnimBounds(out, std::max(0, a->endState));
    TRect fr;
    for (int32_t i = 0; i < Entity::kLayerCount; ++i) {
        const TEntityLayer& l = m_Entity->layers[i];
        CZRImage* im = nullptr;
        TPoint off{0, 0};
        int32_t row = 0;
        if (const TEntityAnimReplace* r = a->FindReplace(i); r && r->image >= 0) {
            im = m_Drawing->Image(r->image);
            off = r->offset;
            row = m_Frame - 1;
        } else if (l.exists) {
            im = m_Drawing->Image(l.image);
            off = TPoint{l.offsetX, l.offsetY};
            row = std::max(0, a->startState);
        }
        if (!im) continue;
        SetFrameIn(im, m_Direction, row);
        *out = Unite(*out, Moved(*im->GetFrameRect(&fr), TPoint{off.x + m_LayerOffsets[i].x, off.y + m_LayerOffsets[i].y}));
    }
}

void CZRVisibleEntity::RelinkLayers() {
    CZRView* view = GetMapView();
    for (size_t i = 0; i < m_Links.size(); ++i) {
        CZRZBinLink* link = m_Links[i].get();
        if (!link->IsLinked()) continue;
        const TEntityLayer& l = m_Entity->layers[i];
        // The sorting place has its own offsets, apart from those the image is drawn with.
        // SortIntoBin follows, because a link with new coordinates has to be put in order again.
        link->x = m_VisPos.x + l.sortOffsetX;
        link->y = m_VisPos.y + l.sortOffsetY;
        if (view) view->SortIntoBin(link);
    }
}

// `depth` is raised to the highest depth hit and not touched on a miss, so the caller must set it
// first and can carry it through several drawables.
bool CZRVisibleEntity::HitTestLayers(TPoint p, int32_t* depth, bool skipShadows) {
    if (!m_Entity || !m_Drawing) return false;
    const TEntityAnim* a = m_Show < kStateBase ? m_Entity->GetAnim(m_Show) : nullptr;
    bool hit = false;
    TRect fr;
    for (int32_t i = 0; i < Entity::kLayerCount; ++i) {
        const TEntityLayer& l = m_Entity->layers[i];
        CZRImage* im = nullptr;
        TPoint at{0, 0};
        if (a) {
            const TEntityAnimReplace* r = a->FindReplace(i);
            if (!r || r->image < 0) continue;
            im = m_Drawing->Image(r->image);
            if (!im) continue;
            const int32_t column = std::max(0, std::min(m_Direction, im->GetColumns() - 1));
            // At frame 0 the row would be -1 and is held at 0.
            const int32_t row = std::max(0, std::min(m_Frame - 1, im->GetRows() - 1));
            im->SetFrame(column, row);
            at = TPoint{m_VisPos.x + r->offset.x, m_VisPos.y + r->offset.y};
        } else {
            if (!l.exists) continue;
            im = m_Drawing->Image(l.image);
            if (!im) continue;
            SetFrameIn(im, m_Direction, m_Show - kStateBase);
            at = TPoint{m_VisPos.x + l.offsetX, m_VisPos.y + l.offsetY};
        }
        if (skipShadows && im->GetMode() == ZRIMAGE_SHADOW) continue;
        at.x += m_LayerOffsets[i].x, at.y += m_LayerOffsets[i].y;
        const TRect r = Moved(*im->GetFrameRect(&fr), at);
        // The cheap rectangle test comes before the look at the pixel, which is asked for relative
        // to the image's own point.
        if (p.x < r.left || p.x > r.right || p.y < r.top || p.y > r.bottom) continue;
        if (im->IsTransparentAt(p.x - at.x, p.y - at.y)) continue;
        hit = true;
        *depth = std::max(*depth, l.z);
    }
    return hit;
}

// The object drawable.

CZRVisibleObj::CZRVisibleObj(CZRMapObj* object)
    : CZRVisibleEntity(object ? object->GetEntity() : nullptr, GetGameScheduler(1)), m_Obj(object),
      m_HandleObj(object), m_Handle(object ? object->GetHandle() : 0xFFFF) {
    if (object) {
        if (CZRScriptClass* c = object->GetScriptClass()) {
            m_SelectionRadius = c->m_selection_radius;
            m_Radius = c->m_radius;
        }
        // Player numbers start at 0 and are passed on as 1 and up; an object with a negative
        // player gets no colour operation.
        if (CZRScriptObj* so = ZrCast<CZRScriptObj>(object); so && so->GetPlayer() >= 0)
            shading.AddOp(0, so->GetPlayer() + 1);
    }
    // Kept apart from m_Links, whose positions are layer numbers. Its layer of -1 keeps it out of
    // the entity's layer code, and Draw knows it by its address.
    m_MarkerLink = std::make_unique<CZRZBinLink>();
    m_MarkerLink->Link(this, kMarkerDepth, -1);
}

CZRVisibleObj::~CZRVisibleObj() {
    // GetMapObj answers null when the object is gone or already has another drawable, so neither
    // is touched here.
    if (CZRMapObj* o = GetMapObj()) o->SetDrawable(nullptr);
}

// The object, or null once it no longer belongs to this drawable. The order of the tests matters:
// m_Obj is dereferenced after the handle table has confirmed that the same object still lives
// there.
CZRMapObj* CZRVisibleObj::GetMapObj() const {
    if (!m_Obj || m_Handle == 0xFFFF) return nullptr;
    // The handle table still holds this object (compared by the address taken while it lived).
    if (GetHandleObject(m_Handle) != static_cast<void*>(m_HandleObj)) return nullptr;
    return m_Obj->GetDrawable() == this ? m_Obj : nullptr;
}

void CZRVisibleObj::SetMarkerColor(int32_t colour) {
    if (colour == m_MarkerColour) return;
    m_MarkerColour = colour;
    Refresh();
}

void CZRVisibleObj::SetHealthBar(int32_t colour, int32_t length, int32_t y) {
    m_HealthColour = colour;
    m_HealthLength = static_cast<int16_t>(length);
    m_HealthY = static_cast<int16_t>(y);
    Refresh();
}

void CZRVisibleObj::GetFrameBounds(TRect* out) {
    CZRVisibleEntity::GetFrameBounds(out);
    if (m_MarkerColour != -1) {
        const int32_t r = m_SelectionRadius;
        // For a radius of 20 with the marker at the drawable's point this is (-20, -39)-(20, 41).
        // The segments below are in view coordinates, so m_VisPos is taken off before they are
        // compared.
        TRect ring{m_MarkerX - r, m_MarkerY + 1 - 2 * r, m_MarkerX + r, m_MarkerY + 2 * r + 1};
        // On a slope the ring reaches as far as the ground takes it: every pixel it draws is
        // inside, so moving or clearing it leaves nothing behind.
        std::vector<TLineSegment> segments;
        MarkerSegments(&segments);
        for (const TLineSegment& s : segments)
            for (const TPoint& p : {s.from, s.to}) {
                ring.left = std::min(ring.left, p.x - m_VisPos.x);
                ring.right = std::max(ring.right, p.x - m_VisPos.x);
                ring.top = std::min(ring.top, p.y - m_VisPos.y);
                ring.bottom = std::max(ring.bottom, p.y - m_VisPos.y);
            }
        *out = Unite(*out, ring);
    }
    // Makes room for the bar: the radius to both sides and one row above its top. A drawable with
    // nothing to show gets no room for one.
    if (m_HealthColour != -1 && !IsEmpty(*out)) {
        out->left = std::min(out->left, -m_Radius);
        out->right = std::max(out->right, m_Radius);
        out->top = std::min<int32_t>(out->top, m_HealthY - 1);
    }
}

void CZRVisibleObj::RelinkLayers() {
    CZRVisibleEntity::RelinkLayers();
    // A marker sorts at the place of the object it follows.
    if (const CZRZBinLink* key = SortKeyLink()) {
        // All layers take the followed object's one sorting place, replacing what the base method
        // has just set; their depths are left alone.
        CZRView* view = GetMapView();
        const int32_t kx = key->x, ky = key->y;
        for (auto& link : m_Links) {
            if (!link->IsLinked()) continue;
            link->x = kx;
            link->y = ky;
            if (view) view->SortIntoBin(link.get());
        }
    }
    if (m_MarkerLink && m_MarkerLink->IsLinked()) {
        m_MarkerLink->x = m_VisPos.x;
        m_MarkerLink->y = m_VisPos.y;
        if (CZRView* view = GetMapView()) view->SortIntoBin(m_MarkerLink.get());
    }
}

void CZRVisibleObj::Draw(CZRViewSurface& surface, CZRZBinLink* link) {
    if (IsHidden() || !link) return;
    if (link != m_MarkerLink.get()) {
        CZRVisibleEntity::Draw(surface, link);
        return;
    }
    if (m_MarkerColour == -1) return;
    CZRView* view = GetMapView();
    if (!view) return;
    // The marker is dropped when the object's point lies outside the view's bounds, even if part
    // of the ring would reach in. Empty bounds switch this test off.
    const TRect& vb = view->GetBounds();
    if (!IsEmpty(vb) && (m_VisPos.x < vb.left || m_VisPos.x > vb.right || m_VisPos.y < vb.top || m_VisPos.y > vb.bottom))
        return;
    std::vector<TLineSegment> segments;
    MarkerSegments(&segments);
    const TRect& clip = surface.GetClipRect();
    const uint16_t colour = static_cast<uint16_t>(m_MarkerColour & 0x7FFF);
    for (const TLineSegment& s : segments) PlotClippedLine(surface, clip, s.from, s.to, colour);
}

void CZRVisibleObj::MarkerSegments(std::vector<TLineSegment>* segments) const {
    const int32_t r = std::max(1, m_SelectionRadius);
    const TPoint at{m_VisPos.x + m_MarkerX, m_VisPos.y + m_MarkerY};
    if (m_FlatMarker) {
        FlatCircleSegments(at.x, at.y, r, segments);
        return;
    }
    // A circle on the ground: each point of the outline stands on the terrain's height there.
    const TPoint centre = CZRView::ScreenToMap(at.x, at.y);
    CircleOutlineSegments(centre.x, centre.y, r, segments);
}

// No bar is the colour -1, which is the result for anything without health or radius. With 30 of
// 120 health and a radius of 16 the percentage is 25, which is not above 25 and so gives
// kHealthBad, and the length is 32 * 30 / 120 = 8.
void CZRVisibleObj::SyncHealthBar(CZRMapObj* o) {
    auto* so = ZrCast<CZRScriptObj>(o);
    int32_t colour = -1, length = 0, y = 0;
    if (so && so->maxhealth > 0 && so->health > 0 && m_Radius > 0 && m_Drawing) {
        // Health above the maximum is cut, so the bar is never longer than twice the radius.
        const int64_t health = std::min(so->health, so->maxhealth);
        const int32_t percent = static_cast<int32_t>(health * 100 / so->maxhealth);
        colour = percent > 50 ? kHealthGood : percent > 25 ? kHealthHurt : kHealthBad;
        length = static_cast<int32_t>(2 * m_Radius * health / so->maxhealth);
        y = m_Drawing->bounds.top - 4;
    }
    // SetHealthBar repaints without comparing, so an unchanged bar must not reach it on each Sync.
    if (colour != m_HealthColour || length != m_HealthLength || y != m_HealthY) SetHealthBar(colour, length, y);
}

void CZRVisibleObj::SyncRateMarker(CZRMapObj* o) {
    // The starting -1 is odd, so without a marker the test below fails and the selection decides.
    // Kind 2 at blink 4 shows its colour; at blink 3 the selection colour or nothing shows.
    int32_t kind = 0, blinks = -1;
    if (CZRRateMarkers* markers = GetRateMarkers()) markers->GetMarker(o->GetHandle(), &kind, &blinks);
    // A marker shows on even blinks in its kind's colour; the selection shows otherwise.
    static const int32_t kKindColours[5] = {-1, 0x7C00, 0x03E0, 0x7FFF, 0x7FE0};
    int32_t colour = -1;
    if (kind >= 1 && kind <= 4 && (blinks & 1) == 0) colour = kKindColours[kind];
    else if (o->dwFlags & kMapObjSelected) colour = 0x7FFF;
    SetMarkerColor(colour);
}

void CZRVisibleObj::Start() {
    Sync();
}

// Looks the followed object up by handle each time, so one that has gone gives null rather than a
// stale pointer. The drawable itself is refused, since it would take its own place as the key.
const CZRZBinLink* CZRVisibleObj::SortKeyLink() const {
    if (m_SortWith == 0xFFFF) return nullptr;
    CZRMapObj* followed = LookupLiveObject(m_SortWith);
    auto* other = followed && followed->GetDrawable() ? ZrCast<CZRVisibleEntity>(followed->GetDrawable()) : nullptr;
    if (!other || other == this || other->GetLayerLinks().empty()) return nullptr;
    const CZRZBinLink* key = other->GetLayerLinks()[0].get();
    return key->IsLinked() ? key : nullptr;
}

void CZRVisibleObj::SyncFollowing(CZRMapObj* o) {
    uint16_t followed = 0xFFFF;
    if (auto* f = ZrCast<CZRFeedback>(static_cast<CObject*>(o))) {
        followed = f->following_unit;
        bool moved = false;
        for (size_t i = 0; i < m_Links.size() && i < static_cast<size_t>(kLayers); ++i) {
            if (m_LayerOffsets[i] == f->Offset) continue;
            m_LayerOffsets[i] = f->Offset;
            moved = true;
        }
        // One repaint after the loop, however many layers moved.
        if (moved) Refresh();
    } else if (auto* c = ZrCast<CZRConvFeedback>(static_cast<CObject*>(o))) {
        followed = c->following_unit;
    }
    if (followed != m_SortWith) {
        m_SortWith = followed;
        RelinkLayers();
        return;
    }
    // The followed drawable moved (or came) since: sort again at its place.
    const CZRZBinLink* key = SortKeyLink();
    // The first link speaks for the others, because RelinkLayers gives them all the same place
    // while something is followed.
    const CZRZBinLink* own = m_Links.empty() ? nullptr : m_Links[0].get();
    if (key && own && own->IsLinked() && (own->x != key->x || own->y != key->y)) RelinkLayers();
}

// Brings the drawable in line with its object. It is meant to be called repeatedly: the remembered
// animation, start time, place and direction make a call without changes return before anything
// restarts.
void CZRVisibleObj::Sync() {
    CZRMapObj* o = GetMapObj();
    if (!o || !m_Entity) return;
    SyncFollowing(o);
    const TAnimState& s = o->GetAnimState();
    const int32_t dir = o->DirectionIndex();
    const TPoint pos = o->GetPos();
    const bool hidden = (o->dwFlags & kMapObjHidden) != 0;
    if (hidden != IsHidden()) {
        // Coming out of a building: not drawn translucent for a while.
        if (!hidden) m_UnhideTime = static_cast<int32_t>(Now());
        SetHidden(hidden);
    }
    SyncHealthBar(o);
    SyncRateMarker(o);
    if (s.Playing()) {
        // The target animation moves from its start point to where the object stands; a
        // transition before it plays in place.
        const bool target = s.Anim == s.TargetAnim;
        const uint32_t start = target ? s.TargetStart : s.AnimStart;
        // Without this test each call would begin the same animation again and invalidate its
        // area.
        if (s.Anim == m_SyncAnim && start == m_SyncStart && pos == m_SyncPos && dir == m_Direction) return;
        m_SyncAnim = s.Anim, m_SyncStart = start, m_SyncPos = pos;
        const TPoint to = MapToViewPoint(pos.x, pos.y);
        const TPoint from = target ? MapToViewPoint(s.AnimX, s.AnimY) : to;
        // A transition passes 0 and so runs at its natural length; the target animation is fitted
        // to the object's own duration.
        StartMoveAnim(s.Anim, start, dir, from, to, target ? s.AnimDuration : 0);
        return;
    }
    // m_Show is compared as well, so a different state or animation set in the meantime is
    // replaced at the next call.
    if (s.Anim == m_SyncAnim && pos == m_SyncPos && dir == m_Direction && m_Show == s.Anim) return;
    m_SyncAnim = s.Anim, m_SyncStart = 0, m_SyncPos = pos;
    const TPoint at = MapToViewPoint(pos.x, pos.y);
    ShowState(s.Anim - kStillStateBase, dir, &at);
}

TRect GetMapObjDrawRect(CZRMapObj* o) {
    Entity* e = o ? o->GetEntity() : nullptr;
    CZREntityDrawing* d = GetEntityDrawing(e);
    if (!d) return kEmpty;
    const TPoint pos = o->GetPos();
    TRect r = Moved(d->bounds, MapToViewPoint(pos.x, pos.y));
    const TAnimState& s = o->GetAnimState();
    // While the target animation plays, the object is drawn somewhere between its start point and
    // where it stands, so both ends are covered.
    if (s.Playing() && s.Anim == s.TargetAnim) r = Unite(r, Moved(d->bounds, MapToViewPoint(s.AnimX, s.AnimY)));
    return r;
}

// The decoration drawable.

CZRVisibleDecorObj::CZRVisibleDecorObj(Entity* entity, TPoint viewPoint, int32_t direction, int32_t idleAnim,
                                       uint32_t pause, CZRThreadManager* scheduler)
    : CZRVisibleEntity(entity, scheduler), m_IdleDirection(direction), m_IdleAnim(idleAnim), m_Pause(pause),
      m_Pos(viewPoint) {}

CZRVisibleDecorObj::~CZRVisibleDecorObj() {
    // A decoration destroyed while playing would otherwise keep its slot for good, and the limit
    // would shrink.
    if (m_Playing) --s_DecorsPlaying;
}

int32_t CZRVisibleDecorObj::PlayingCount() { return s_DecorsPlaying; }

void CZRVisibleDecorObj::StartIdle() {
    ShowState(0, m_IdleDirection, &m_Pos);
    if (!m_Entity || !m_Entity->HasAnim(m_IdleAnim)) return;
    // The idle loop has a thread of its own beside the one that steps the frames. ShowState kills
    // the latter alone, so the loop survives the end of each animation.
    Schedule(kThreadDecorIdle, 0);
}

void CZRVisibleDecorObj::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadDecorIdle) IdleStep();
    else CZRVisibleEntity::OnThread(entry);
}

// One turn of the idle loop. With a length of 600 and a pause of 200 it starts playing at 0, gives
// its slot back at 600 and starts again at 800 if a slot is free. Without a pause it gives the
// slot back and may take it again in the same call.
void CZRVisibleDecorObj::IdleStep() {
    const uint32_t length = m_Entity ? m_Entity->Duration(m_IdleAnim) : 0;
    // A zero-length idle animation would come back at once for ever: wait a while instead.
    const uint32_t again = length ? length : 1000;
    if (s_NoObjectAnimations) {
        // The loop keeps waking while animations are switched off, so that it can start again once
        // they are allowed.
        Schedule(kThreadDecorIdle, again);
        return;
    }
    if (!m_Animating) return;
    if (m_Playing) {
        --s_DecorsPlaying;
        m_Playing = false;
        if (m_Pause) {
            Schedule(kThreadDecorIdle, m_Pause);
            return;
        }
    }
    if (s_DecorsPlaying < kMaxPlaying) {
        // Both ends are the same point, so the animation plays on the spot, and the 0 asks for its
        // natural length.
        StartMoveAnim(m_IdleAnim, Now(), m_IdleDirection, m_Pos, m_Pos, 0);
        m_Playing = true;
        ++s_DecorsPlaying;
    }
    // Reached with or without a slot: one that is playing comes back when its animation is over,
    // one that found no slot tries again after the same time.
    Schedule(kThreadDecorIdle, again);
}
