/*
 * Draws the whole map as a small square 16-bit picture and shows it in a window, with a frame
 * where the main view stands. RenderMiniMapPicture paints terrain, then decorations, then objects
 * over them. CZRMiniMap keeps the picture, rebuilds it when its area changes width and on a
 * repeating event, and turns presses and drags in it into moves of the main view. There is at most
 * one window: g_MiniMap points to it, and g_Rect remembers its place after it closes. m_Area, read
 * afresh from the template's control, links pointer, picture and map coordinates, so ReadArea has
 * to run before anything that uses it.
 */
#include "view/minimap.h"

#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "game/entity/entity.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace minimap_detail {

// Marks a class without a radius. It must be tested before the radius is scaled, since a negative
// radius would be raised to 1 and leave a mark on the map.
constexpr int32_t kUnsetClassValue = -15000000;
constexpr TRect16 kInitialRect{751, 80, 1024, 372};

CZRMiniMap* g_MiniMap = nullptr;
// Only left and top are used to place a window; its size follows from the picture. The destructor
// stores the closing window's rectangle here.
TRect16 g_Rect = kInitialRect;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// coordinate.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// A line between two picture points, pixels outside the picture left out.
void PictureLine(uint16_t* px, int32_t pitch, int32_t size, TPoint a, TPoint b, uint16_t colour) {
    int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int32_t err = dx + dy;
    // Bounds the walk when an end lies far away. For a picture of 256 that is 1028 steps, and what
    // is left of a longer line is not drawn.
    for (int32_t guard = 0; guard < 4 * size + 4; ++guard) {
        if (a.x >= 0 && a.y >= 0 && a.x < size && a.y < size) px[a.y * pitch + a.x] = colour;
        if (a.x == b.x && a.y == b.y) break;
        // Both tests use the same error value, so one step can move in x and y together: from (0,
        // 0) to (2, 1) the pixels are (0, 0), (1, 1) and (2, 1).
        const int32_t e2 = 2 * err;
        if (e2 >= dy) err += dy, a.x += sx;
        if (e2 <= dx) err += dx, a.y += sy;
    }
}

bool IsWallOrGate(const CZRScriptClass* cls) {
    return cls && (cls->IsHeirOf("Wall") || cls->IsHeirOf("Gate"));
}

} // namespace minimap_detail

// Gives the power of two of map units per pixel. A map 16384 wide needs k = 14, so a picture of
// 256 gets shift 6, 64 units per pixel, and one of 512 gets 5. Narrower maps count as 1024 wide.
// Only the width decides, and the height is drawn at the same scale.
int32_t MiniMapShift(uint32_t mapWidth, int32_t size) {
    int32_t k = 10;
    while (k < 31 && (uint64_t{1} << k) < mapWidth) ++k;
    return k - (size >= 512 ? 9 : 8);
}

ErrName RenderMiniMapPicture(CBitmap* picture, int32_t size, CZRMap& map, const CZRTerrainType* types,
                             int32_t count, bool editor) {
    CScopeEntry scope("MiniMap.BuildMinimap");
    if (!picture || size <= 0) return ERR_BADPARAMS;
    // The bitmap is kept when size, format and pixels already fit, so repeated calls paint over
    // the same memory.
    if (picture->Width() != size || picture->Height() != size || picture->Type() != PIXEL_555 ||
        !picture->PixelsHandle())
        if (ErrName err = picture->Create(size, size, PIXEL_555, nullptr, 1)) return err;
    // The picture stays locked until the Unlock at the end, so a new early return in between would
    // have to unlock it as well.
    uint8_t* base = picture->Lock();
    if (!base) return ERR_ALLOCFAIL;
    auto* px = reinterpret_cast<uint16_t*>(picture->AddressIn(base, 0, 0));
    // The bitmap's pitch is in bytes; halved, it indexes 16-bit pixels.
    const int32_t pitch = picture->Pitch() / 2;

    const TRect& b = map.GetBounds();
    // Bounds include their last unit, hence the + 1: 0 to 16383 is 16384 wide.
    const int32_t mapW = b.right - b.left + 1, mapH = b.bottom - b.top + 1;
    const int32_t shift = std::max(0, MiniMapShift(static_cast<uint32_t>(mapW), size));
    BuildLightTables();
    const uint16_t* red = GetLightRedTable();
    const uint16_t* greenBlue = GetLightGreenBlueTable();

    // Terrain: each pixel's tile type coloured by its average colour, lit by its light cell.
    CZRTerrain* terrain = map.GetTerrain();
    // A nibble can name 16 types. Those beyond `count` keep the colour 0, so a null `types` with a
    // count of 0 is never read.
    uint16_t average[16] = {};
    for (int32_t t = 0; t < std::min(count, 16); ++t) average[t] = types[t].averageColor;
    for (int32_t y = 0; y < size; ++y) {
        uint16_t* row = px + y * pitch;
        // Each pixel samples one map point, the upper left of the square it stands for. Pixels
        // beyond the map are filled with black, as happens below a map that is wider than it is
        // tall.
        const int32_t my = y << shift;
        if (!terrain || my >= mapH) {
            std::fill_n(row, size, uint16_t{0});
            continue;
        }
        ZRGridNibble& types4 = terrain->GetTerrainGrid();
        ZRGridHeight& light = terrain->GetLightGrid();
        for (int32_t x = 0; x < size; ++x) {
            const int32_t mx = x << shift;
            if (mx >= mapW) {
                row[x] = 0;
                continue;
            }
            const uint16_t m = average[types4.Get(static_cast<uint32_t>(mx), static_cast<uint32_t>(my))];
            // The tables hold 32 light levels, so brighter cells are cut to 31 to keep the index
            // inside them.
            const uint32_t l =
                std::min<uint32_t>(light.Get(static_cast<uint32_t>(mx), static_cast<uint32_t>(my)), 31);
            // Red is looked up by its 5 bits, green and blue together by the lower 10, each in the
            // block for light level l. The two results occupy different bits and can be joined
            // with OR.
            row[x] = static_cast<uint16_t>(red[l * 32 + (m >> 10 & 31)] | greenBlue[l * 1024 + (m & 0x3FF)]);
        }
    }

    // Decorations darken their pixel and the one below it to three quarters.
    ZRGridDecor& decor = map.GetDecorGrid();
    auto darken = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= size || y >= size) return;
        uint16_t& p = px[y * pitch + x];
        // Adds a half and a quarter of each 5-bit channel; the masks remove bits shifted in from
        // the channel above. A full channel of 31 becomes 15 + 7 = 22. Two decorations on one
        // pixel darken it twice, to 16.
        p = static_cast<uint16_t>(((p >> 1) & 0x7DEF) + ((p >> 2) & 0x3CE7));
    };
    for (int32_t ty = 0; ty < mapH; ty += 64)
        for (int32_t tx = 0; tx < mapW; tx += 64) {
            // The grid is asked once for every 64 map units, and 0 means no decoration there. The
            // offset then moves the mark from the corner of the cell to the decoration itself.
            const uint32_t cell = decor.Get(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty));
            if (!cell) continue;
            const TPoint off = GetDecorOffset(cell);
            const int32_t x = (tx + off.x) >> shift, y = (ty + off.y) >> shift;
            darken(x, y);
            darken(x, y + 1);
        }

    // Objects, in grid order.
    TGameState& state = GetWorld().State();
    CZRObjGrid& grid = map.GetObjGrid();
    for (int32_t r = 0; r < grid.GetRows(); ++r)
        for (int32_t c = 0; c < CZRObjGrid::kCellsPerRow; ++c)
            for (CZRGridObj* g = grid.GetCell(c, r)->first; g; g = g->NextInCell) {
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                auto* so = ZrCast<CZRScriptObj>(o);
                if (so && so->IsDead()) continue;
                // Template objects are shown in the editor only; the game leaves them out.
                if ((o->dwFlags & kMapObjTemplate) && !editor) continue;
                // Stays black for an object that is no script object or whose player is not found.
                uint16_t colour = 0;
                if (so)
                    if (CZRPlayer* p = state.GetPlayer(so->GetPlayer()))
                        colour = static_cast<uint16_t>(p->color & 0x7FFF);
                // Objects carry map coordinates, while the picture starts at the corner of the
                // bounds, so the corner is taken off first.
                const int32_t X = o->x - b.left, Y = o->y - b.top;
                int32_t x = X >> shift, y = Y >> shift;
                if (ZrCast<CZRUnit>(o)) {
                    // A unit is a block of 2 by 2 pixels. Clamping to size - 2 keeps the second
                    // row and column inside, and a unit beyond the edge shows at the edge.
                    x = std::clamp(x, 0, size - 2), y = std::clamp(y, 0, size - 2);
                    px[y * pitch + x] = px[y * pitch + x + 1] = colour;
                    px[(y + 1) * pitch + x] = px[(y + 1) * pitch + x + 1] = colour;
                    continue;
                }
                const CZRScriptClass* cls = o->GetScriptClass();
                if (so && minimap_detail::IsWallOrGate(cls)) {
                    TPoint ends[2];
                    Entity* e = o->GetEntity();
                    // The two points are offsets from the object. Without exactly two, the wall is
                    // not drawn, and it does not fall through to the diamond below either.
                    if (e && e->GetPointsOfType(7, ends, 2) == 2)
                        minimap_detail::PictureLine(
                            px, pitch, size, TPoint{(X + ends[0].x) >> shift, (Y + ends[0].y) >> shift},
                            TPoint{(X + ends[1].x) >> shift, (Y + ends[1].y) >> shift}, colour);
                    continue;
                }
                if (!cls || cls->m_radius == minimap_detail::kUnsetClassValue) continue;
                // Objects are drawn as a diamond. A class radius of 512 at shift 6 gives 8 - 1 =
                // 7, so the middle row is 15 pixels wide and the row 3 above it 9. The minimum of
                // 1 leaves a plus sign of five pixels.
                const int32_t radius = std::max((cls->m_radius >> shift) - 1, 1);
                for (int32_t dy = -radius; dy <= radius; ++dy) {
                    const int32_t yy = y + dy;
                    if (yy < 0 || yy >= size) continue;
                    const int32_t reach = radius - std::abs(dy);
                    for (int32_t xx = std::max(x - reach, 0); xx <= std::min(x + reach, size - 1); ++xx)
                        px[yy * pitch + xx] = colour;
                }
            }
    picture->Unlock();
    return nullptr;
}

TRect16 MiniMapWindowRect(int32_t left, int32_t top, int32_t size, const TRect16& desktop) {
    // The picture is surrounded by 16 pixels in width and 35 in height: at (751, 80) a picture of
    // 256 gives a right edge of 1023 and a bottom of 371. The sums are made in 32 bits and
    // narrowed only after clipping to the desktop.
    TRect r{left, top, left + size + 16, top + size + 35};
    RectClip(&r, TRect{desktop.left, desktop.top, desktop.right, desktop.bottom});
    return TRect16{minimap_detail::Clamp16(r.left), minimap_detail::Clamp16(r.top),
                   minimap_detail::Clamp16(r.right), minimap_detail::Clamp16(r.bottom)};
}

// Callers can write through this reference, but that only changes the stored place; SetMiniMapRect
// also moves an open window.
TRect16& MiniMapRect() {
    return minimap_detail::g_Rect;
}
void ResetMiniMapRect() {
    minimap_detail::g_Rect = minimap_detail::kInitialRect;
}
CZRMiniMap* GetMiniMap() {
    return minimap_detail::g_MiniMap;
}

// The corner is stored even with no window open, and the next one then starts there. Without a
// desktop the whole 16-bit range serves as the limit.
void SetMiniMapRect(int32_t left, int32_t top) {
    minimap_detail::g_Rect.left = minimap_detail::Clamp16(left);
    minimap_detail::g_Rect.top = minimap_detail::Clamp16(top);
    if (CZRMiniMap* m = minimap_detail::g_MiniMap) {
        const TRect16 desktop =
            m->Desktop() ? m->Desktop()->Rect() : TRect16{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX};
        m->SetRect(MiniMapWindowRect(left, top, m->PictureSize(), desktop), 1, 1);
    }
}

// ---- the window ----

CZRMiniMap::CZRMiniMap(CWindow* parent) : CUITemplateDialog(parent, kEmptyRect16, WS_VISIBLE) {
    // Has to come before the assignment below: the old window's destructor clears g_MiniMap and
    // stores its rectangle in g_Rect, so the new window opens where the old one stood.
    delete minimap_detail::g_MiniMap;
    minimap_detail::g_MiniMap = this;
    // A failed load is logged and construction goes on. The controls may then be absent, so each
    // FindChild result is tested before use.
    if (ErrName err = LoadFromFile(kMiniMapTemplate, nullptr, nullptr, kUITypeTable))
        LogMessage("\r\n MiniMap: cannot load %s (%s)", kMiniMapTemplate, err);
    // The template's layout is what resizing re-anchors the controls from.
    SaveLayout();
    // The picture area takes no clicks of its own: presses in it reach the window.
    if (CWindow* area = FindChild(kMiniMapAreaId)) area->ModifyStyle(WS_INACTIVE, 0, 0);
    if (auto* title = ZrCast<CUITextW>(FindChild(kMiniMapTitleId))) title->SetText("Minimap", 0);
    const TRect16 desktop =
        Desktop() ? Desktop()->Rect() : TRect16{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX};
    CUITemplateDialog::SetRect(
        MiniMapWindowRect(minimap_detail::g_Rect.left, minimap_detail::g_Rect.top, PictureSize(), desktop), 1,
        1);
    ReadArea();
    RebuildIfResized();
    // Starts the redraw cycle. OnEvent posts the next event each time it handles one, so dropping
    // either post would end the updates.
    PostEvent(this, kMiniMapRedrawEvent, 0, 0, kMiniMapRedrawDelay);
}

CZRMiniMap::~CZRMiniMap() {
    // Only the registered window may clear the pointer and store its place.
    if (minimap_detail::g_MiniMap == this) {
        minimap_detail::g_MiniMap = nullptr;
        minimap_detail::g_Rect = Rect();
    }
}

void CZRMiniMap::Open() {
    CUITemplateDialog::Open();
    if (auto* title = ZrCast<CUITextW>(FindChild(kMiniMapTitleId))) {
        char text[100];
        const char* translated = "Minimap";
        if (CTextTable* t = GetLanguageList()->GetMainTable()) translated = t->Translate("Minimap");
        // A translation longer than 99 characters is cut, and a missing one leaves the English
        // title.
        std::snprintf(text, sizeof text, "%s", translated ? translated : "Minimap");
        title->SetText(text, 1);
    }
}

// If the control is missing, the last known area is kept.
void CZRMiniMap::ReadArea() {
    if (CWindow* area = FindChild(kMiniMapAreaId)) {
        const TRect16& r = area->Rect();
        m_Area = TRect{r.left, r.top, r.right, r.bottom};
    }
}

// Compares the width only, because the picture is square. An area without width builds nothing,
// and a picture that could not be built for lack of a map is tried again at the next call.
void CZRMiniMap::RebuildIfResized() {
    const int32_t w = m_Area.right - m_Area.left + 1;
    if (w <= 0) return;
    if (!m_Picture || m_Picture->Width() != w) BuildMinimap(w);
}

void CZRMiniMap::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    CUITemplateDialog::SetRect(rect, invalidate, moveChildren);
    ReadArea();
    RebuildIfResized();
}

ErrName CZRMiniMap::BuildMinimap(int32_t size) {
    CZRMap* map = GetCurrentMap();
    // Tested before the bitmap is allocated, so that m_Picture stays null without a map and
    // RebuildIfResized does not take an empty bitmap for a finished picture.
    if (!map) return ERR_NOTFOUND;
    if (!m_Picture) m_Picture = std::make_unique<CBitmap>();
    CZRBasicGame* game = GetCurrentGame();
    const bool editor = GetWorld().State().editor;
    // The terrain's colours are its textures' averages: the game reads the types without them.
    if (game)
        if (ErrName err = LoadTerrainTextures(game->terrainLayers, game->terrainLayerCount))
            LogMessage("Terrain textures: %s\n", err);
    return RenderMiniMapPicture(m_Picture.get(), size, *map, game ? game->terrainLayers : nullptr,
                                game ? game->terrainLayerCount : 0, editor);
}

// Scales the pointer's place in the area to the map's bounds. With an area from x 100 to 355 and a
// map from 0 to 16383, pointer x 228 gives 16383 x 128 / 255 = 8223. The products are 64-bit so
// that large maps do not overflow, and the clamp handles a drag that leaves the area.
TPoint CZRMiniMap::PictureToMap(TPoint16 point) const {
    CZRMap* map = GetCurrentMap();
    if (!map) return TPoint{0, 0};
    const TRect& b = map->GetBounds();
    const int64_t aw = std::max(m_Area.right - m_Area.left, 1), ah = std::max(m_Area.bottom - m_Area.top, 1);
    int64_t x = b.left + int64_t{b.right - b.left} * (point.x - m_Area.left) / aw;
    int64_t y = b.top + int64_t{b.bottom - b.top} * (point.y - m_Area.top) / ah;
    return TPoint{static_cast<int32_t>(std::clamp<int64_t>(x, b.left, b.right)),
                  static_cast<int32_t>(std::clamp<int64_t>(y, b.top, b.bottom))};
}

// The reverse of PictureToMap, for a map point and not a view point. In the same example map x
// 8223 gives 227, one less than the pointer, as both divisions round down.
TRect CZRMiniMap::FrameRectFor(TPoint v) const {
    CZRMap* map = GetCurrentMap();
    if (!map) return TRect{0, 0, -1, -1};
    const TRect& b = map->GetBounds();
    const int32_t aw = m_Area.right - m_Area.left + 1, ah = m_Area.bottom - m_Area.top + 1;
    const int64_t spanX = std::max(b.right - b.left, 1), spanY = std::max(b.bottom - b.top, 1);
    const int32_t e = m_Area.left + static_cast<int32_t>(int64_t{aw - 1} * (v.x - b.left) / spanX);
    const int32_t d = m_Area.top + static_cast<int32_t>(int64_t{v.y - b.top} * (ah - 1) / spanY);
    const int32_t shift = std::max(0, MiniMapShift(static_cast<uint32_t>(b.right - b.left + 1), aw));
    // The frame's size is fixed at 1023 map units whatever the view's real size: at shift 6 it is
    // 16 by 16 pixels.
    TRect frame{0, 0, 1023 >> shift, 1023 >> shift};
    CenterRectAt(&frame, TPoint{e, d});
    return frame;
}

void CZRMiniMap::DrawOverlay(CDC* dc, const TRect16& clip) {
    (void)clip;
    ReadArea();
    if (m_Picture && m_Picture->PixelsHandle())
        dc->Blit(m_Picture.get(), m_Area.left, m_Area.top, m_Picture->Width(), m_Picture->Height(), 0, 0,
                 kNoPixel, nullptr);
    CZRView* view = GetMapView();
    if (!view || !GetCurrentMap()) return;
    const TRect& vr = view->GetVisibleRect();
    const TPoint c = RectCenter(vr);
    // The view's rectangle is in projected coordinates, where height shifts y, so its centre goes
    // through ScreenToMap before it can be placed on the map picture.
    const TRect f = FrameRectFor(CZRView::ScreenToMap(c.x, c.y));
    TColor white;
    white.red = white.green = white.blue = 255;
    uint32_t pixel = 0x7FFF;
    dc->ColorToPixel(&white, &pixel);
    dc->DrawPatternFrame(TRect16{minimap_detail::Clamp16(f.left), minimap_detail::Clamp16(f.top),
                                 minimap_detail::Clamp16(f.right), minimap_detail::Clamp16(f.bottom)},
                         pixel, 0xFFFF);
}

void CZRMiniMap::CentreMainView() {
    CZRMap* map = GetCurrentMap();
    CZRView* view = GetMapView();
    if (!map || !view) return;
    const TPoint p = PictureToMap(m_LastPointer);
    // CenterAt wants view coordinates: y is scaled by 181 / 256 and raised by the terrain's
    // height. Map y 4096 at height 50 gives 2896 - 50 = 2846.
    view->CenterAt(p.x, ((p.y * 181) >> 8) - map->GetHeight(p.x, p.y));
}

void CZRMiniMap::SetBig(bool big) {
    m_Big = big ? 1 : 0;
    const TRect16 desktop = Desktop() ? Desktop()->Rect() : TRect16{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX};
    // The stored corner is used again, so the window changes size there, and SetRect rebuilds the
    // picture if its area became wider or narrower.
    SetRect(MiniMapWindowRect(minimap_detail::g_Rect.left, minimap_detail::g_Rect.top, PictureSize(), desktop), 1, 1);
}

intptr_t CZRMiniMap::OnEvent(TEvent* event) {
    if (event->code == kMiniMapRedrawEvent) {
        // The width has not changed, so RebuildIfResized would keep the old picture. Dropping it
        // first forces a new one that shows where units are now.
        m_Picture.reset();
        ReadArea();
        RebuildIfResized();
        Invalidate(nullptr, 1);
        PostEvent(this, kMiniMapRedrawEvent, 0, 0, kMiniMapRedrawDelay);
        return 1;
    }
    if (event->code == BN_CLICK && static_cast<uint32_t>(event->p1) == kMiniMapSizeButtonId) {
        SetBig(!m_Big);
        return 1;
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRMiniMap::OnMouse(uint32_t code, TPoint16 point) {
    ReadArea();
    switch (code) {
        case EV_LBUTTONDOWN: {
            // The size button can overlap the picture area, so a press on it goes to the dialog
            // and starts no drag.
            const bool inArea = PointInRect(TPoint{point.x, point.y}, m_Area);
            CWindow* button = FindChild(kMiniMapSizeButtonId);
            const bool onButton = button && button->ContainsPoint(point);
            if (inArea && !onButton) {
                if (Desktop()) Desktop()->SetCapture(this);
                m_Dragging = 1;
                // CentreMainView reads m_LastPointer, so the point must be stored before the call.
                m_LastPointer = point;
                CentreMainView();
                return;
            }
            CUITemplateDialog::OnMouse(code, point);
            return;
        }
        case EV_MOUSEMOVE:
        case EV_LBUTTONUP: {
            m_LastPointer = point;
            const TRect16 corner{Rect().left, Rect().top, minimap_detail::Clamp16(Rect().left + 139),
                                 minimap_detail::Clamp16(Rect().top + 19)};
            Invalidate(&corner, 1);
            const bool captured = Desktop() && Desktop()->GetCapture() == this;
            // Moving needs both the capture and the flag, so a plain hover over the picture leaves
            // the main view where it is.
            if (captured && m_Dragging) {
                CentreMainView();
                Invalidate(nullptr, 1);
            }
            // Releasing the button ends a drag by giving up the capture; m_Dragging is not cleared
            // here but under MN_CAPTURELOST, so a capture lost in another way ends the drag too.
            if (code == EV_LBUTTONUP && captured && m_Dragging)
                Desktop()->SetCapture(nullptr);
            else
                CUITemplateDialog::OnMouse(code, point);
            return;
        }
        case MN_CAPTURELOST:
            m_Dragging = 0;
            if (Desktop()) PostEvent(Desktop(), kMiniMapCaptureEnded, 0, 0, 0);
            CUITemplateDialog::OnMouse(code, point);
            return;
        case MN_LEAVE:
            m_LastPointer = point;
            CUITemplateDialog::OnMouse(code, point);
            return;
        default:
            CUITemplateDialog::OnMouse(code, point);
    }
}
