/*
 * Shows the whole map as one scaled picture, fogged for the local player. SetPicture fixes the
 * scale and keeps an unfogged base; a refresh event runs Rebuild, which writes base and fog into a
 * separate output and then adds building outlines and object dots. Draw copies that output and
 * DrawOverlay adds the view frame. Show starts two event chains, refresh and markers, that repost
 * themselves and end when the window hides or their shared serial is outdated. Map points go
 * through Project before the geometry scales them.
 */
#include "view/zoom_map.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/colour_quant.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/catapult.h"
#include "game/units/unit.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "object/handle_table.h"
#include "session/basic_game.h"
#include "session/game_time.h"
#include "view/bitmap_helpers.h"
#include "view/map_pictures.h"
#include "view/map_view.h"
#include "view/zoom_map_art.h"
#include "view/map_anchored_control.h"
#include "view/zoom_map_outline_icon.h"
#include "game/buildings/building.h"
#include "ingame/notifications.h"
#include "scenario/ui/note_markers.h"

#include <algorithm>
#include <cstdlib>

namespace zoom_map_detail {

constexpr const char kConstantsFile[] = "data/zrConst.ini";
constexpr int32_t kUnsetClassValue = -15000000;
constexpr int32_t kZoomWinter = 3;

// The one current window. Its constructor sets this and its destructor clears it.
CZRZoomMap* g_ZoomMap = nullptr;
TZoomMapHooks g_Hooks;
// Travels in the refresh and marker events. Show raises it, so events of an earlier showing no
// longer match and are dropped.
uint32_t g_RefreshSerial = 0;

int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

uint16_t* Pixels(CBitmap* b, uint8_t* base, int32_t y) {
    return reinterpret_cast<uint16_t*>(b->AddressIn(base, 0, y));
}

bool IsGone(CZRScriptObj* o) {
    return o->IsDead() || o->GetHealth() <= 0;
}

// A class without a sight value, or an object without a class, sees nothing: the answer 0 makes
// PlotObjects skip it.
int32_t SightOf(const CZRScriptObj* o) {
    const CZRScriptClass* cls = o->GetScriptClass();
    return cls && cls->m_sight != kUnsetClassValue ? cls->m_sight : 0;
}

// The projected point of a map point.
TPoint Project(const CZRMap* map, TPoint p) {
    // Depth is shortened by 181/256, about 0.707, and height lifts the point. For y = 1000 at
    // height 20: 181000 >> 8 = 707, less 20 gives 687.
    return TPoint{p.x, ((p.y * 181) >> 8) - (map ? map->GetHeight(p.x, p.y) : 0)};
}

} // namespace zoom_map_detail

using namespace zoom_map_detail;

// ---- geometry ----

TPoint TZoomMapGeometry::WorldToPicture(TPoint p) const {
    // Maps the first world pixel to the first picture pixel and the last to the last. With a world
    // 1001 wide and a picture 101 wide, offset 500 gives 500 * 100 / 1000 = 50. The products are
    // 64-bit, the divisor is at least 1, and points outside the world are not clamped.
    const int64_t ww = std::max(WorldWidth() - 1, 1), wh = std::max(WorldHeight() - 1, 1);
    return TPoint{static_cast<int32_t>(int64_t{p.x - world.left} * (width - 1) / ww),
                  static_cast<int32_t>(int64_t{p.y - world.top} * (height - 1) / wh)};
}

// The reverse scaling; both directions drop fractions, so a round trip can land a few world pixels
// away.
TPoint TZoomMapGeometry::PictureToWorld(TPoint p) const {
    const int64_t w = std::max(width - 1, 1), h = std::max(height - 1, 1);
    return TPoint{world.left + static_cast<int32_t>(int64_t{p.x} * (WorldWidth() - 1) / w),
                  world.top + static_cast<int32_t>(int64_t{p.y} * (WorldHeight() - 1) / h)};
}

int32_t TZoomMapGeometry::ColumnWorldX(int32_t x) const {
    return PictureToWorld(TPoint{x, 0}).x;
}

// ---- the fog pass ----

TZoomFogProbe MakeExplorationProbe(const CZRExploration* e, int32_t player) {
    // The probe answers whether (x, y) is explored and sets *nextY to where that may change, so a
    // caller can skip the stretch between. It keeps the raw exploration pointer, which must
    // outlive it.
    return [e, player](int32_t x, int32_t y, int32_t* nextY) {
        constexpr int32_t kSlot = static_cast<int32_t>(CZRExploration::kSlotSize);
        constexpr int32_t kFine = static_cast<int32_t>(CZRExploration::kFineCell);
        // Without exploration data, or for a player outside 0..7, the whole column counts as
        // explored.
        if (!e || player > 7 || player < 0) {
            *nextY = INT32_MAX;
            return true;
        }
        const int32_t slotEnd = (y / kSlot + 1) * kSlot;
        // Coordinates below 0 count as unexplored. A negative y jumps straight to 0, where the
        // slots begin.
        if (x < 0 || y < 0) {
            *nextY = y < 0 ? 0 : slotEnd;
            return false;
        }
        // States 0 and 3 hold for the whole slot, so the walk can jump to its end. Other states
        // need the slot's fine cells.
        const uint32_t state = e->GetState(TPoint{x, y}, player);
        if (state == 0 || state == 3) {
            *nextY = slotEnd;
            return state == 3;
        }
        const uint32_t sx = static_cast<uint32_t>(x / kSlot * kSlot), sy = static_cast<uint32_t>(y / kSlot * kSlot);
        const ZRGridExplFine* fine = e->FindFineGrid(player, sx, sy);
        // A slot in a mixed state but without a fine grid counts as unexplored.
        if (!fine) {
            *nextY = slotEnd;
            return false;
        }
        // Walk the fine cells of this slot down to the first change.
        const uint32_t fx = static_cast<uint32_t>(x) - sx;
        const bool explored = fine->Get(fx, static_cast<uint32_t>(y) - sy) != 0;
        // Starts at the next fine cell's edge and stays within the slot, since `fine` describes
        // this slot alone.
        int32_t yy = (y / kFine + 1) * kFine;
        while (yy < slotEnd && (fine->Get(fx, static_cast<uint32_t>(yy) - sy) != 0) == explored) yy += kFine;
        *nextY = yy;
        return explored;
    };
}

// Writes for each picture column the rows where the output changes between picture and fog.
// `start[c]` is the index of column c's first row in the shared list. A column that is dark at the
// top and explored from y = 400 gets the row of mapTop, the row of 400 and the end mark.
void BuildZoomFogColumns(const TZoomMapGeometry& g, int32_t mapTop, int32_t mapBottom, const TZoomFogProbe& probe,
                         const std::function<int32_t(int32_t, int32_t)>& height, TZoomFogColumns& out) {
    const int32_t columns = std::clamp(g.width, 0, kZoomMapMaxColumns);
    out.rows.clear();
    out.start.assign(static_cast<size_t>(columns), 0);
    auto rowOf = [&](int32_t x, int32_t y) {
        // The same projection as Project, so fog edges line up with the dots and outlines.
        const int32_t projected = ((y * 181) >> 8) - (height ? height(x, y) : 0);
        return g.WorldToPicture(TPoint{x, projected}).y;
    };
    for (int32_t c = 0; c < columns; ++c) {
        out.start[static_cast<size_t>(c)] = static_cast<int32_t>(out.rows.size());
        const int32_t x = g.ColumnWorldX(c);
        // Columns start in the copying state, as ApplyZoomFog does; a dark top therefore produces
        // a change at once.
        bool copying = true;
        int32_t y = mapTop;
        while (y <= mapBottom) {
            int32_t next = y;
            const bool explored = probe(x, y, &next);
            if (explored != copying) {
                out.rows.push_back(rowOf(x, y));
                copying = explored;
            }
            // Moves on by at least one, so a probe that hands back the same y cannot stall the
            // loop.
            y = std::max(next, y + 1);
        }
        // ApplyZoomFog walks a column's rows with no bound of its own, so a column needs this mark
        // even when nothing changes in it.
        out.rows.push_back(kZoomMapRowsEnd);
    }
}

// Copies the base to the output and paints the fogged stretches in the empty colour. Columns
// beyond the fog table are copied unchanged, so an empty table gives a plain copy.
void ApplyZoomFog(CBitmap* base, CBitmap* output, const TZoomFogColumns& fog, uint16_t empty) {
    if (!base || !output) return;
    const int32_t w = std::min(base->Width(), output->Width()), h = std::min(base->Height(), output->Height());
    uint8_t* src = base->Lock();
    uint8_t* dst = output->Lock();
    if (src && dst) {
        const int32_t columns = std::min<int32_t>(w, static_cast<int32_t>(fog.start.size()));
        std::vector<int32_t> next(static_cast<size_t>(columns));
        std::vector<uint8_t> painting(static_cast<size_t>(columns), 0);
        for (int32_t c = 0; c < columns; ++c) next[static_cast<size_t>(c)] = fog.start[static_cast<size_t>(c)];
        for (int32_t y = 0; y < h; ++y) {
            const uint16_t* s = Pixels(base, src, y);
            uint16_t* d = Pixels(output, dst, y);
            for (int32_t x = 0; x < columns; ++x) {
                int32_t& i = next[static_cast<size_t>(x)];
                // Heights can project a later change above an earlier one, so the rows need not
                // ascend. With rows 10 and 8, both are taken at y = 10 and cancel out. The loop
                // must therefore take all that are due, not just one per row.
                while (fog.rows[static_cast<size_t>(i)] <= y) {
                    painting[static_cast<size_t>(x)] ^= 1;
                    ++i;
                }
                d[x] = painting[static_cast<size_t>(x)] ? empty : s[x];
            }
            for (int32_t x = columns; x < w; ++x) d[x] = s[x];
        }
    }
    if (dst) output->Unlock();
    if (src) base->Unlock();
}

// ---- dots ----

uint16_t BrightenZoomMapColour(uint16_t colour) {
    TColor c;
    // Widens 5 bits to 8 at the middle of each step: 0 becomes 4 and 31 becomes 252, which shifts
    // back to 31 below.
    c.red = static_cast<uint8_t>((colour >> 10 & 31) * 8 + 4);
    c.green = static_cast<uint8_t>((colour >> 5 & 31) * 8 + 4);
    c.blue = static_cast<uint8_t>((colour & 31) * 8 + 4);
    THsv hsv;
    RgbToHsv(&hsv, c);
    // Raises the brightness by 682 of 4095, about a sixth of the range, and stops at the maximum.
    hsv.value = static_cast<uint16_t>(std::min<int32_t>(hsv.value + 682, 4095));
    TColor out;
    HSVToRGB(&out, hsv);
    return static_cast<uint16_t>((out.red >> 3) << 10 | (out.green >> 3) << 5 | out.blue >> 3);
}

uint16_t SelectedZoomMapColour(bool winter) {
    return winter ? 0x2FEF : 0x7FFF;
}

void PlotZoomMapDot(CBitmap* picture, TPoint at, uint16_t colour) {
    if (!picture || picture->Width() < 2 || picture->Height() < 2) return;
    // The corner is held at width - 2 and height - 2, so the 2 x 2 dot stays whole at the border.
    // The size test above keeps the upper bound of the clamp from falling below 0.
    const int32_t x = std::clamp(at.x, 0, picture->Width() - 2), y = std::clamp(at.y, 0, picture->Height() - 2);
    uint8_t* base = picture->Lock();
    if (!base) return;
    uint16_t* r0 = Pixels(picture, base, y);
    uint16_t* r1 = Pixels(picture, base, y + 1);
    r0[x] = r0[x + 1] = r1[x] = r1[x + 1] = colour;
    picture->Unlock();
}

void PlotZoomMapDiamond(CBitmap* picture, TPoint at, uint16_t colour) {
    if (!picture) return;
    uint8_t* base = picture->Lock();
    if (!base) return;
    constexpr int32_t kRadius = 5;
    for (int32_t dy = -kRadius; dy <= kRadius; ++dy) {
        const int32_t y = at.y + dy;
        if (y < 0 || y >= picture->Height()) continue;
        // The middle row reaches 5 pixels to each side, 11 in all, and the rows at dy = -5 and 5
        // are a single pixel. Parts past the border are cut off, while a dot is pushed inside
        // instead.
        const int32_t reach = kRadius - std::abs(dy);
        uint16_t* row = Pixels(picture, base, y);
        for (int32_t x = std::max(at.x - reach, 0); x <= std::min(at.x + reach, picture->Width() - 1); ++x)
            row[x] = colour;
    }
    picture->Unlock();
}

TZoomMapHooks& ZoomMapHooks() {
    return g_Hooks;
}

// ---- the window ----

CZRZoomMap* GetZoomMap() {
    return g_ZoomMap;
}

// The previous window goes first. The caller need not keep the pointer: GetZoomMap gives the same
// one.
CZRZoomMap* CreateZoomMap(CWindow* parent, uint32_t key) {
    DestroyZoomMap();
    return new CZRZoomMap(parent, key);
}

void DestroyZoomMap() {
    if (!g_ZoomMap) return;
    // Hiding first takes the user input out of zoom map mode; the destructor does not do that.
    g_ZoomMap->Hide();
    delete g_ZoomMap;
}

CZRZoomMap::CZRZoomMap(CWindow* parent, uint32_t key)
    : CUITemplateDialog(parent, parent ? parent->Rect() : kEmptyRect16, 0), m_Keys{key, kZoomMapEndKey} {
    if (g_ZoomMap && g_ZoomMap != this) delete g_ZoomMap;
    g_ZoomMap = this;
    ReadConstants();
    if (LoadFromFile(kZoomMapTemplate, nullptr, nullptr, kUITypeTable)) LogMessage("Can't load required file: ZoomMap.ini");
    // The template may say otherwise: the window starts hidden, over the whole parent.
    ModifyStyle(0, WS_VISIBLE, 0);
    if (parent) CUITemplateDialog::SetRect(parent->Rect(), 0, 1);
    TakeWorldRect();
    // Carries the current serial. A later Show raises the serial, so this event cannot run beside
    // the chain that Show starts.
    PostEvent(this, kZoomMapRefreshEvent, static_cast<intptr_t>(g_RefreshSerial), 0, kZoomMapRefreshDelay);
}

CZRZoomMap::~CZRZoomMap() {
    // Clears the pointer only while it still names this window, so a successor's registration
    // survives.
    if (g_ZoomMap == this) g_ZoomMap = nullptr;
}

void CZRZoomMap::ReadConstants() {
    CHashIni ini(32, 128);
    const ErrName loaded = ini.Load(kConstantsFile);
    int32_t v = 0;
    // An unreadable file and a missing key end the same way, with a log line and the default. Each
    // value is judged by itself.
    if (!loaded && !ini.GetInt("zoommap", "ToggleTreshold", &v)) {
        m_Threshold = v;
    } else {
        LogMessage("Can't load required param : ToggleTresshold");
        m_Threshold = kZoomMapDefaultThreshold;
    }
    if (!loaded && !ini.GetInt("zoommap", "MinimapEmptyColor", &v)) {
        m_Empty = static_cast<uint16_t>(v);
    } else {
        LogMessage("Missing 'MinimapEmptyColor' in Const.ini");
        m_Empty = kZoomMapDefaultEmptyColour;
    }
}

void CZRZoomMap::TakeWorldRect() {
    // Without a current map the previous rectangle stays in use.
    if (CZRMap* map = GetCurrentMap()) m_Geometry.world = MapWorldRect(*map);
}

// Must run before the map can show anything, since it sets both the base picture and the scale.
// The image is copied or stretched into a bitmap of its own and is not kept.
void CZRZoomMap::SetPicture(const TRect16& rect, CBitmap* image) {
    CUITemplateDialog::SetRect(rect, 1, 1);
    TakeWorldRect();
    // New scale: the icons are made anew at the next refresh.
    for (CZRZoomMapOutlineIcon* icon : m_Icons) delete icon;
    m_Icons.clear();
    const int32_t w = std::min(rect.right - rect.left + 1, kZoomMapMaxColumns), h = rect.bottom - rect.top + 1;
    // The old output has the old size; dropping it makes Rebuild create one that matches the new
    // base.
    m_Output.reset();
    m_Base = std::make_unique<CBitmap>();
    // On an empty rectangle or a failed creation the base stays null, and Rebuild then answers
    // ERR_NOTFOUND.
    if (w <= 0 || h <= 0 || m_Base->Create(w, h, PIXEL_555, nullptr, 1)) {
        m_Base.reset();
        m_Geometry.width = m_Geometry.height = 0;
        return;
    }
    CBitmap* source = image;
    CBitmap* converted = nullptr;
    // If the conversion fails, `source` still names the image in its own format, the type test
    // below refuses it, and the base is filled with black.
    if (image && image->Type() != PIXEL_555 && !ConvertBitmapTo16(image, &converted, false)) source = converted;
    if (source && source->Type() == PIXEL_555 && source->PixelsHandle()) {
        if (source->Width() == w && source->Height() == h) {
            uint8_t* s = source->Lock();
            uint8_t* d = m_Base->Lock();
            if (s && d)
                for (int32_t y = 0; y < h; ++y) std::copy_n(Pixels(source, s, y), w, Pixels(m_Base.get(), d, y));
            if (d) m_Base->Unlock();
            if (s) source->Unlock();
        } else {
            const TRect16 all{0, 0, Clamp16(w - 1), Clamp16(h - 1)};
            StretchBlit16(m_Base.get(), all, source,
                          TRect16{0, 0, Clamp16(source->Width() - 1), Clamp16(source->Height() - 1)}, all);
        }
    } else if (uint8_t* d = m_Base->Lock()) {
        // With no usable source the base is cleared to black instead of keeping undefined pixels.
        for (int32_t y = 0; y < h; ++y) std::fill_n(Pixels(m_Base.get(), d, y), w, uint16_t{0});
        m_Base->Unlock();
    }
    // `source` may point to this bitmap, so it is freed only after the copy or stretch.
    delete converted;
    m_Source = image ? TRect16{0, 0, Clamp16(image->Width() - 1), Clamp16(image->Height() - 1)}
                     : TRect16{0, 0, Clamp16(w - 1), Clamp16(h - 1)};
    // The picture is centred in the window.
    const int32_t ww = rect.right - rect.left + 1, wh = rect.bottom - rect.top + 1;
    // A picture 600 wide in a window 800 wide gets left = 100 and right = 699, both relative to
    // the window and inclusive.
    m_PictureRect.left = (ww - w) / 2;
    m_PictureRect.top = (wh - h) / 2;
    m_PictureRect.right = m_PictureRect.left + w - 1;
    m_PictureRect.bottom = m_PictureRect.top + h - 1;
    m_Geometry.width = w;
    m_Geometry.height = h;
    Invalidate(nullptr, 1);
}

void CZRZoomMap::Show() {
    m_Hover = 0;
    if (CZRUserInput* input = GetUserInputController()) input->BeginZoomMapMode();
    // Remembers where the main view stands. Closing goes back to this point unless a click on the
    // map replaced it.
    SaveViewCentre();
    m_Shown = true;
    if (Parent()) Parent()->BringChildToTop(this, 0);
    ModifyStyle(WS_VISIBLE, 0, 1);
    // A new refresh chain; the one before it ends at its next turn.
    PostEvent(this, kZoomMapRefreshEvent, static_cast<intptr_t>(++g_RefreshSerial), 0, 0);
    // Uses the serial raised by the line above, so the two posts must stay in this order.
    PostEvent(this, kZoomMapMarkerEvent, static_cast<intptr_t>(g_RefreshSerial), 0, 0);
}

void CZRZoomMap::Hide() {
    // A hidden window returns early, so zoom map mode is not ended a second time.
    if (!m_Shown) return;
    if (CZRUserInput* input = GetUserInputController()) input->EndZoomMapMode();
    m_Shown = false;
    ModifyStyle(0, WS_VISIBLE, 1);
}

void CZRZoomMap::Toggle() {
    if (m_Shown) Hide();
    else Show();
}

void CZRZoomMap::SaveViewCentre() {
    if (CZRView* view = GetMapView()) m_ViewCentre = RectCenter(view->GetVisibleRect());
}

void CZRZoomMap::CentreMainView() {
    if (CZRView* view = GetMapView()) view->CenterAt(m_ViewCentre.x, m_ViewCentre.y);
}

CBitmap* CZRZoomMap::GetBasePicture(bool detach) {
    // Detaching hands the bitmap to the caller, who must delete it. Rebuild then fails until
    // SetPicture makes a new base.
    if (detach) return m_Base.release();
    return m_Base.get();
}

// Takes a point relative to the picture's corner, not the window's; OnMouse subtracts both corners
// beforehand.
TPoint CZRZoomMap::PictureToMap(TPoint p) const {
    const TPoint w = m_Geometry.PictureToWorld(p);
    return CZRView::ScreenToMap(w.x, w.y);
}

TPoint CZRZoomMap::MapToWindow(TPoint mapPoint) const {
    const TPoint p = m_Geometry.WorldToPicture(Project(GetCurrentMap(), mapPoint));
    // The offset makes the result relative to the window, while WorldToPicture alone is relative
    // to the picture.
    return TPoint{p.x + m_PictureRect.left, p.y + m_PictureRect.top};
}

// One key serves as tap and as hold. With a threshold of 300, a release after 200 ms leaves the
// map open until the next press, while a release after 900 ms closes it.
void CZRZoomMap::OnKeyEvent(uint32_t code, uint32_t key) {
    if (m_Locked || GetWorld().State().editor) return;
    if (key != m_Keys[0] && key != m_Keys[1]) return;
    // The frame clock: a simulated run holds and taps on its own clock.
    const uint32_t now = GameMsNow();
    if (code == EV_KEYDOWN) {
        if (m_KeyHeld) return;  // the key's repeat
        m_KeyHeld = true;
        if (!m_Shown) {
            m_PressTime = now;
            Show();
        } else {
            // Closes on the press. The release that follows finds the map hidden and does nothing,
            // although m_PressTime is still that of the opening press.
            Hide();
            CentreMainView();
        }
    } else if (code == EV_KEYUP) {
        // A release without its press (the press went to another window) changes nothing.
        if (!m_KeyHeld) return;
        m_KeyHeld = false;
        // The unsigned difference stays right when the clock wraps around. A negative threshold
        // counts as 0.
        if (now - m_PressTime <= static_cast<uint32_t>(std::max(m_Threshold, 0))) return;
        if (m_Shown) {
            Hide();
            CentreMainView();
        }
    }
}

void CZRZoomMap::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // The zoom map holds the focus after a click: the keys go on to the view window as usual.
    if (CWindow* target = g_Hooks.keyTarget) target->OnKey(code, keyHigh, keyLow);
    else OnKeyEvent(code, keyHigh);
}

void CZRZoomMap::OnClick(uint32_t code, TPoint mapPoint, uint16_t handle) {
    CZRUserInput* input = GetUserInputController();
    if (input && input->IsUserInputBlocked()) return;
    if (code == EV_LBUTTONDOWN) {
        const bool placing = input && input->IsPlacingCatapult();
        // With a command pending, the click only supplies its target and the map stays open.
        // Placing a catapult is excepted and goes on below.
        if (input && input->GetPendingCmd() && !placing) {
            input->OnZoomMapClick(code, mapPoint, handle);
            return;
        }
        // The clicked point becomes the centre for the main view on closing. It is projected
        // because m_ViewCentre holds view coordinates, not map coordinates.
        if (!placing) m_ViewCentre = Project(GetCurrentMap(), mapPoint);
        auto selected = [&](uint16_t h) {
            if (!input || h == 0xFFFF) return false;
            const auto& handles = input->GetMainSelection().GetHandles();
            return std::find(handles.begin(), handles.end(), h) != handles.end();
        };
        // Read before the click is passed on, because handling it may change the selection.
        const bool before = selected(handle);
        if (input) input->OnZoomMapClick(code, mapPoint, handle);
        if (handle != 0xFFFF) {
            auto* obj = ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(GetHandleObject(handle)));
            // The first click on a visible object selects it and keeps the map open. A second
            // click finds it selected before and after, falls through, and closes the map at that
            // place.
            if (obj && (!before || !selected(handle)) && obj->IsVisibleTo(GetWorld().State().localPlayer)) return;
        }
        CentreMainView();
        Hide();
    } else if (code == EV_RBUTTONDOWN) {
        // A right click first cancels a pending command; without one it is passed on as an
        // ordinary click.
        if (input && input->GetPendingCmd()) input->SetPendingCmd(nullptr);
        else if (input) input->OnZoomMapClick(code, mapPoint, handle);
    }
}

void CZRZoomMap::OnMouse(uint32_t code, TPoint16 point) {
    const TPoint local{point.x - Rect().left - m_PictureRect.left, point.y - Rect().top - m_PictureRect.top};
    switch (code) {
        case MN_ENTER: m_PointerInside = true; return;
        case MN_LEAVE:
            if (g_Hooks.setCursor) g_Hooks.setCursor("default");
            m_PointerInside = false;
            return;
        case EV_MOUSEMOVE:
            m_PointerInside = true;
            // Stored in map coordinates so that the refresh can update the cursor while the mouse
            // rests.
            m_Pointer = PictureToMap(local);
            if (m_Shown)
                if (CZRUserInput* input = GetUserInputController()) input->UpdateTargetCursor(nullptr, m_Pointer, false);
            return;
        case EV_LBUTTONDOWN:
        case EV_RBUTTONDOWN:
            // 0xFFFF stands for no object: a click on the bare picture carries just its place.
            if (m_Shown) OnClick(code, PictureToMap(local), 0xFFFF);
            return;
        case EV_MBUTTONUP: Toggle(); return;
        default: CUITemplateDialog::OnMouse(code, point);
    }
}

intptr_t CZRZoomMap::OnEvent(TEvent* event) {
    if (event->code == kZoomMapRefreshEvent) {
        // Returning without a new post is what ends the chain.
        if (!m_Shown || static_cast<uint32_t>(event->p1) != g_RefreshSerial) return 1;
        m_Output.reset();
        Rebuild();
        Invalidate(nullptr, 1);
        // Passes on the serial it came with, not the current one, so the chain can still be
        // recognised as outdated.
        PostEvent(this, kZoomMapRefreshEvent, event->p1, 0, kZoomMapRefreshDelay);
        // The picture may have changed under a resting pointer, so the cursor is worked out again
        // from the stored point.
        if (m_Hover == 0 && m_PointerInside)
            if (CZRUserInput* input = GetUserInputController()) input->UpdateTargetCursor(nullptr, m_Pointer, false);
        return 1;
    }
    if (event->code == kZoomMapMarkerEvent) {
        if (!m_Shown || static_cast<uint32_t>(event->p1) != g_RefreshSerial) return 1;
        // Step first, then rebuild the controls, so that they show the new frames and leave out
        // markers that have just ended.
        StepMarkers();
        RefreshMarkers();
        PostEvent(this, kZoomMapMarkerEvent, event->p1, 0, kZoomMapMarkerDelay);
        return 1;
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRZoomMap::StepMarkers() {
    ++m_MarkerTicks;
    AnimateNoteMarkers();
    CZRNotificationRegistry* registry = GetNotificationRegistry();
    if (!registry) return;
    const uint32_t now = registry->Now();
    // A marker may end (and delete itself) on its step: walk a copy.
    const std::vector<CZRNotificationMarker*> markers = GetNotificationMarkers();
    for (CZRNotificationMarker* m : markers) {
        const uint32_t frameTime = static_cast<uint32_t>(std::max(m->GetFrameChangeTime(), 100));
        // Steps a marker on the first tick inside each new frame period. Were the delay 50 and the
        // frame time 100, ticks 2, 4 and 6 would step it, as 100 % 100 = 0 is below 50 and 50 %
        // 100 is not. Frame times under 100 are raised to 100.
        if ((m_MarkerTicks * kZoomMapMarkerDelay) % frameTime < kZoomMapMarkerDelay) m->OnTimer(now);
    }
}

void CZRZoomMap::RefreshMarkers() {
    // Noted before the old controls go, because removing the last one also needs a repaint.
    const bool had = !m_MarkerControls.empty();
    // The controls are thrown away and made anew at each marker turn, so no pointer to one may be
    // kept across turns.
    for (CZRMapAnchoredControl* c : m_MarkerControls) delete c;
    m_MarkerControls.clear();
    std::vector<std::pair<CZRMapAnchoredControl*, CZRNotificationMarker*>> notices;
    for (CZRNotificationMarker* m : GetNotificationMarkers()) {
        TZRActiveNotification* note = m->GetNotification();
        CZRImage* image = note && note->type ? note->type->animation.get() : nullptr;
        if (!image) continue;
        auto* c = new CZRMapAnchoredControl(this, m->GetPoint(), image);
        c->SetFrame(0, m->GetFrame());
        m_MarkerControls.push_back(c);
        notices.emplace_back(c, m);
    }
    // A notification's marker hides under an overlapping one of higher priority.
    auto rectOf = [](const CWindow* w) {
        const TRect16& r = w->Rect();
        return TRect{r.left, r.top, r.right, r.bottom};
    };
    // Compares each notification with the others by screen rectangle; one match is enough to hide
    // it. Note markers are added later and take no part.
    for (auto& [c, marker] : notices)
        for (auto& [other, otherMarker] : notices)
            if (other != c && marker->IsHiddenBy(rectOf(c), rectOf(other), otherMarker->GetPriority())) {
                c->ModifyStyle(0, WS_VISIBLE, 0);
                break;
            }
    for (const auto& m : GetNoteMarkers().Markers()) {
        if (!m->GetImage()) continue;
        auto* c = new CZRMapAnchoredControl(this, m->GetAnchor(), m->GetImage());
        c->SetFrame(m->GetRow(), m->GetFrame());
        m_MarkerControls.push_back(c);
    }
    // Without markers before or now nothing changed on the picture.
    if (had || !m_MarkerControls.empty()) Invalidate(nullptr, 1);
}

// Composes the picture from the bottom up: base with fog, building outlines, object dots. It needs
// a base and creates the output on demand; on failure it answers the error.
ErrName CZRZoomMap::Rebuild() {
    CScopeEntry scope("ZoomMap.BuildZoomMap");
    if (!m_Base) return ERR_NOTFOUND;
    if (!m_Output) {
        m_Output = std::make_unique<CBitmap>();
        if (ErrName err = m_Output->Create(m_Base->Width(), m_Base->Height(), PIXEL_555, nullptr, 1)) {
            m_Output.reset();
            return err;
        }
    }
    CZRMap* map = GetCurrentMap();
    if (!map) {
        // Without a map the empty fog table leaves the base uncovered, and no objects are drawn.
        ApplyZoomFog(m_Base.get(), m_Output.get(), TZoomFogColumns{}, m_Empty);
        return nullptr;
    }
    // The fog columns convert through this rectangle, so it is refreshed before they are built.
    TakeWorldRect();
    const TRect& b = map->GetBounds();
    BuildZoomFogColumns(m_Geometry, b.top, b.bottom,
                        MakeExplorationProbe(map->GetExploration(), GetWorld().State().localPlayer),
                        [map](int32_t x, int32_t y) { return map->GetHeight(x, y); }, m_Fog);
    // Overwrites the output from the base, so outlines and dots have to come after it.
    ApplyZoomFog(m_Base.get(), m_Output.get(), m_Fog, m_Empty);
    // The buildings' outlines where the player has explored, under the dots.
    SyncOutlineIcons(*map);
    const TRect clip{0, 0, m_Output->Width() - 1, m_Output->Height() - 1};
    for (CZRZoomMapOutlineIcon* icon : m_Icons) {
        icon->Update();
        if (!icon->HasStyle(WS_VISIBLE)) continue;
        const TPoint at = m_Geometry.WorldToPicture(Project(map, icon->GetMapPoint()));
        // The fill goes first, so the outline lies on top of it.
        if (icon->GetFill()) BlendMaskTowardsColor(m_Output.get(), clip, at, icon->GetFill(), icon->OwnerColour());
        if (icon->GetOutline())
            BlendMaskTowardsColor(m_Output.get(), clip, at, icon->GetOutline(), icon->OutlineColour());
    }
    PlotObjects(*map);
    return nullptr;
}

// Matches the icons to the buildings on the map in one pass over two lists ordered by handle;
// m_Icons must keep that order. With icons 3, 5, 9 and buildings 5, 7, icon 3 is deleted, 5 is
// kept, 7 is made and 9 is deleted.
void CZRZoomMap::SyncOutlineIcons(CZRMap& map) {
    std::vector<CZRMapObj*> buildings;
    map.WalkSlots(TRectWalkShape{map.GetBounds()}, kMapObjBuilding, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        // Catapults are left out because PlotObjects marks them with a diamond.
        if (ZrCast<CZRBuilding>(o) && !ZrCast<CZRCatapult>(o) && !(o->dwFlags & kZoomMapSkipFlags)) buildings.push_back(o);
        return false;
    });
    std::sort(buildings.begin(), buildings.end(),
              [](const CZRMapObj* a, const CZRMapObj* b) { return a->GetHandle() < b->GetHandle(); });
    std::vector<CZRZoomMapOutlineIcon*> kept;
    size_t i = 0;
    for (CZRMapObj* b : buildings) {
        const uint16_t h = static_cast<uint16_t>(b->GetHandle());
        while (i < m_Icons.size() && m_Icons[i]->GetHandle() < h) delete m_Icons[i++];
        // An icon is reused only for the same handle at the same position; a building found
        // elsewhere gets a new one.
        if (i < m_Icons.size() && m_Icons[i]->GetHandle() == h && m_Icons[i]->GetMapPoint() == b->GetPos()) {
            kept.push_back(m_Icons[i++]);
        } else {
            if (i < m_Icons.size() && m_Icons[i]->GetHandle() == h) delete m_Icons[i++];
            kept.push_back(new CZRZoomMapOutlineIcon(this, b));
        }
    }
    while (i < m_Icons.size()) delete m_Icons[i++];
    m_Icons = std::move(kept);
}

// Plots units and catapults in one of two ways. With fog on, objects are collected by sight and
// the rest are marked hidden, then revealed by sighted objects and shared armies. With fog off,
// one walk takes what stands on explored ground.
void CZRZoomMap::PlotObjects(CZRMap& map) {
    TGameState& state = GetWorld().State();
    const int32_t local = state.localPlayer;
    CZRPlayer* me = state.GetPlayer(local);
    const uint32_t seeFlags = me ? me->sightMask : 0;
    CZRBasicGame* game = GetCurrentGame();
    const bool winter = game && game->gameDesc.season == kZoomWinter;
    std::vector<uint16_t> selected;
    if (CZRUserInput* input = GetUserInputController()) selected = input->GetMainSelection().GetHandles();
    // Sorted because isSelected uses a binary search.
    std::sort(selected.begin(), selected.end());
    auto isSelected = [&](CZRMapObj* o) {
        return std::binary_search(selected.begin(), selected.end(), static_cast<uint16_t>(o->GetHandle()));
    };
    auto plot = [&](CZRMapObj* o, bool catapult) {
        auto* so = ZrCast<CZRScriptObj>(o);
        if (!so || IsGone(so)) return;
        // An object flagged hidden is still drawn when one of its player bits is in the local
        // player's sight mask.
        if (!(so->dwFlags & seeFlags & kMapObjPlayerMask) && (so->dwFlags & kMapObjHidden)) return;
        bool sel = isSelected(o);
        if (!sel)
            if (auto* unit = ZrCast<CZRUnit>(o))
                if (CZRUnit* hero = unit->GetHero()) sel = isSelected(hero);
        uint16_t colour = 0;
        if (sel) colour = SelectedZoomMapColour(winter);
        else if (CZRPlayer* p = state.GetPlayer(so->GetPlayer())) colour = BrightenZoomMapColour(static_cast<uint16_t>(p->color & 0x7FFF));
        else colour = BrightenZoomMapColour(0);
        // Where the object stands within its current step (read only: nothing of it changes).
        const TPoint at = m_Geometry.WorldToPicture(Project(&map, o->GetCurrentPos()));
        if (catapult) PlotZoomMapDiamond(m_Output.get(), at, colour);
        else PlotZoomMapDot(m_Output.get(), at, colour);
    };
    const TRect& b = map.GetBounds();
    if (game && game->IsFogEnabled()) {
        // The hidden marks and the sighted list outlive this call, so both are cleared before
        // collecting and the marks once more at the end.
        ClearZoomMapHidden();
        GetZoomMapSightedList().clear();
        TZoomMapContext c = MakeZoomMapContext(kMapObjUnit | kMapObjBuilding);
        CollectZoomMapObjects(map, b, c);
        for (const TZoomMapPlot& p : c.plotted) plot(p.object, p.catapult);
        // What the local player's sighted objects see shows too.
        const std::vector<uint16_t> sighted = GetZoomMapSightedList();
        for (uint16_t h : sighted) {
            auto* eye = ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(GetHandleObject(h)));
            if (!eye) continue;
            const int32_t r = SightOf(eye);
            if (r <= 0) continue;
            map.WalkSlots(TCircleArea::Make(eye->GetPos(), r), kMapObjUnit | kMapObjBuilding, [&](CZRGridObj* g) {
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                if (!IsZoomMapHidden(o)) return false;
                // Removing the mark before plotting keeps the next sighted object, or the army
                // pass, from drawing the same object again.
                ClearZoomMapHidden(o);
                if (!(o->dwFlags & kMapObjHidden)) plot(o, ZrCast<CZRCatapult>(o) != nullptr);
                return false;
            });
        }
        // The armies of the local player and of those who share their view with it.
        if (g_Hooks.armyObjects && me) {
            std::vector<uint16_t> army;
            for (int32_t p = 0; p < kGamePlayerCount; ++p) {
                // Other players count only if their relation towards the local player includes a
                // shared view.
                if (p != local && !(state.players[p].GetRelation(local) & kRelationSharedView)) continue;
                army.clear();
                g_Hooks.armyObjects(p, army);
                for (uint16_t h : army) {
                    auto* o = ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(GetHandleObject(h)));
                    if (!o || !IsZoomMapHidden(o) || (o->dwFlags & kMapObjHidden)) continue;
                    auto* unit = ZrCast<CZRUnit>(o);
                    // A unit that follows a hero is not plotted in this pass.
                    if (unit && unit->GetHero()) continue;
                    ClearZoomMapHidden(o);
                    plot(o, ZrCast<CZRCatapult>(o) != nullptr);
                }
            }
        }
        ClearZoomMapHidden();
        return;
    }
    map.WalkSlots(TRectWalkShape{b}, kMapObjUnit | kMapObjBuilding, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (o->dwFlags & kZoomMapSkipFlags) return false;
        // Explored ground is enough here; whether the place is in sight at the moment is not
        // asked.
        if (!IsExplored(o->GetPos(), local)) return false;
        if (ZrCast<CZRUnit>(o)) {
            if (auto* u = ZrCast<CZRUnit>(o); u->TestUnitFlags(kUnitMinimap)) return false;
            plot(o, false);
        } else if (ZrCast<CZRCatapult>(o)) {
            // Of the buildings this walk plots just the catapults; the others already appear as
            // outline icons.
            plot(o, true);
        }
        return false;
    });
}

void CZRZoomMap::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc) return;
    const TRect16& r = Rect();
    const int32_t pl = r.left + m_PictureRect.left, pt = r.top + m_PictureRect.top;
    const int32_t pr = r.left + m_PictureRect.right, pb = r.top + m_PictureRect.bottom;
    // The bands around the picture are black.
    if (pt > r.top) dc->FillRect(TRect16{r.left, r.top, r.right, Clamp16(pt - 1)}, 0);
    if (pb < r.bottom) dc->FillRect(TRect16{r.left, Clamp16(pb + 1), r.right, r.bottom}, 0);
    // The side bands cover only the picture's rows, since the top and bottom bands already run the
    // full width.
    if (pl > r.left) dc->FillRect(TRect16{r.left, Clamp16(pt), Clamp16(pl - 1), Clamp16(pb)}, 0);
    if (pr < r.right) dc->FillRect(TRect16{Clamp16(pr + 1), Clamp16(pt), r.right, Clamp16(pb)}, 0);
    // Until the first Rebuild, or after a failed one, the unfogged base stands in for the output.
    CBitmap* picture = m_Output ? m_Output.get() : m_Base.get();
    if (picture && picture->PixelsHandle())
        dc->Blit(picture, pl, pt, picture->Width(), picture->Height(), 0, 0, kNoPixel, nullptr);
}

void CZRZoomMap::DrawOverlay(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc) return;
    const TPoint corner{Rect().left + m_PictureRect.left, Rect().top + m_PictureRect.top};
    if (CZRView* view = GetMapView()) {
        TRect v = view->GetVisibleRect();
        // The frame shows the main view's size around the remembered centre, which is where the
        // view will go on closing, not where it may stand now.
        CenterRectAt(&v, m_ViewCentre);
        const TPoint a = m_Geometry.WorldToPicture(TPoint{v.left, v.top});
        const TPoint z = m_Geometry.WorldToPicture(TPoint{v.right, v.bottom});
        TColor white;
        white.red = white.green = white.blue = 255;
        uint32_t pixel = 0x7FFF;
        dc->ColorToPixel(&white, &pixel);
        dc->DrawPatternFrame(TRect16{Clamp16(a.x + corner.x), Clamp16(a.y + corner.y), Clamp16(z.x + corner.x),
                                     Clamp16(z.y + corner.y)},
                             pixel, 0xFFFF);
    }
    // The hook receives the picture's corner, so its own points can be given relative to the
    // picture.
    if (g_Hooks.drawOverlays) g_Hooks.drawOverlays(dc, corner);
}
