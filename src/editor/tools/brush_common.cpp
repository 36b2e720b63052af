/*
 * Supplies the helpers that the height and terrain brushes call around a stroke: rectangle
 * arithmetic, reading and writing panel controls, translated text and terrain redraw. Rectangles
 * have inclusive edges, and an inverted one means empty. RedrawMapViewRect works in view
 * coordinates, so a map rectangle goes through MapRectToViewRect first. The panel functions report
 * a missing control by returning false. Static state is kept in two places, the fallback text
 * table and the cached building templates.
 */
#include "editor/tools/brush_common.h"

#include "editor/tools/edit_game.h"
#include "editor/tools/height_brush.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/terrain_brush.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"
#include "game/map/map.h"
#include "game/map/settlement_templates.h"
#include "randommap/rnd_map.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

// A rectangle wholly outside the map comes out inverted: with bounds 0..4095, left 5000 and right
// 5100 become 5000 and 4095. BrushUnite and RedrawMapViewRect both read that as empty.
void BrushClampToMap(const CZRMap& map, TRect* r) {
    const TRect& b = map.GetBounds();
    r->left = std::max(r->left, b.left);
    r->top = std::max(r->top, b.top);
    r->right = std::min(r->right, b.right);
    r->bottom = std::min(r->bottom, b.bottom);
}

TRect BrushUnite(const TRect& a, const TRect& b) {
    // Edges are inclusive, so left == right is still one column wide and counts. If both are empty
    // the result is b, which is empty too.
    if (a.left > a.right || a.top > a.bottom) return b;
    if (b.left > b.right || b.top > b.bottom) return a;
    return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool ReadSizeControl(CWindow* panel, int32_t* size) {
    CWindow* control = panel ? panel->FindChild(kIdSizeControl) : nullptr;
    if (auto* scroll = ZrCast<CUIScroll>(control)) {
        *size = scroll->Position();
        return true;
    }
    if (auto* combo = ZrCast<CUIComboBox>(control)) {
        const int32_t at = combo->GetSelection();
        // A negative index means that nothing is selected, so the caller's size stays as it was.
        if (at < 0) return false;
        *size = at;
        return true;
    }
    return false;
}

bool ShowSizeControl(CWindow* panel, int32_t size) {
    CWindow* control = panel ? panel->FindChild(kIdSizeControl) : nullptr;
    if (auto* scroll = ZrCast<CUIScroll>(control)) {
        scroll->SetPos(std::clamp(size, scroll->Minimum(), scroll->Maximum()), 1);
        return true;
    }
    if (auto* combo = ZrCast<CUIComboBox>(control)) {
        const int32_t count = combo->List() ? static_cast<int32_t>(combo->List()->ItemCount()) : 0;
        // An empty list is skipped because std::clamp needs its low bound not above its high one,
        // and count - 1 would be -1. With 5 items a size of 9 selects index 4. The result is true
        // either way, since the control exists.
        if (count > 0) combo->SetSelection(std::clamp(size, 0, count - 1), 0);
        return true;
    }
    return false;
}

bool ReadNumberField(CWindow* panel, uint32_t id, int32_t* value) {
    auto* field = ZrCast<CUITextW>(panel ? panel->FindChild(id) : nullptr);
    if (!field) return false;
    char text[64];
    // GetText returns an error, so a non-null result is the failure.
    if (field->GetText(text, sizeof text)) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an ERANGE left by an earlier call
    // would reject a good number.
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // end == text means no digits were found; text after the number is ignored, so "12abc" reads
    // as 12. The INT32 limits matter where long has 64 bits, ERANGE where it has 32.
    if (end == text || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
    *value = static_cast<int32_t>(n);
    return true;
}

bool ShowNumberField(CWindow* panel, uint32_t id, int32_t value, int32_t minimum, int32_t maximum) {
    auto* field = ZrCast<CUITextW>(panel ? panel->FindChild(id) : nullptr);
    if (!field) return false;
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    field->SetNumberRange(minimum, maximum);
    field->SetText(text, 1);
    return true;
}

std::string TranslateBrushText(const char* key, std::initializer_list<TTextParam> params) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    // Without the game's table the keys stand for themselves, parameters still filled in.
    static CTextTable s_Untranslated;
    if (!table) table = &s_Untranslated;
    char line[512];
    // The result becomes a std::string here, before the line buffer goes out of scope.
    return table->Translatef(line, sizeof line, key, params);
}

TRect MapRectToViewRect(const TRect& map) {
    // The view y of a point depends on the ground height there, so two corners of one row can
    // differ. Top corners at y 300 and 280 give a top edge of 280 - 255 = 25.
    const TPoint tl = MapToViewPoint(map.left, map.top), tr = MapToViewPoint(map.right, map.top);
    const TPoint bl = MapToViewPoint(map.left, map.bottom), br = MapToViewPoint(map.right, map.bottom);
    return TRect{map.left, std::min(tl.y, tr.y) - 255, map.right, std::max(bl.y, br.y)};
}

void RedrawMapViewRect(const TRect& view) {
    CZRView* v = GetMapView();
    CZRMap* map = GetCurrentMap();
    if (!v || !map || view.left > view.right || view.top > view.bottom) return;
    // Held to the view's whole extent over the map, the tallest ground included.
    const TRect& b = map->GetBounds();
    // Map y shrinks to view y by 181/256, about 0.707. For bounds 0..4095 the view runs from -255
    // to 2895.
    const TRect clip{std::max(view.left, b.left), std::max(view.top, ((b.top * 181) >> 8) - 255), std::min(view.right, b.right),
                     std::min(view.bottom, (b.bottom * 181) >> 8)};
    if (clip.left > clip.right || clip.top > clip.bottom) return;
    // The terrain is drawn before the same rectangle is marked dirty. With another kind of
    // background only the marking happens.
    if (auto* terrain = dynamic_cast<CZRTerrainDrawing*>(v->GetBackground())) terrain->DrawRect(clip.left, clip.top, clip.right, clip.bottom);
    InvalidateMapViewRect(clip);
}

const CZRSettlementTemplates& EditorBuildingTemplates() {
    static CZRSettlementTemplates s_Library;
    static const RndMap* s_From = nullptr;
    CZREditGame* game = GetEditGame();
    const RndMap* source = game ? game->GetSettlementTemplates() : nullptr;
    // The library is rebuilt only when the source pointer differs from the last call's. It is
    // emptied first, so losing the edit game leaves it empty.
    if (source != s_From) {
        s_Library = CZRSettlementTemplates{};
        s_From = source;
        if (source) {
            const auto& objects = source->GetObjects();
            for (const TRmSettlementTemplate& t : source->GetTemplates()) {
                std::vector<TSettlementTemplateObj> list;
                for (int32_t i = 0; i < t.objectCount; ++i) {
                    const size_t at = static_cast<size_t>(t.firstObject) + static_cast<size_t>(i);
                    // A template whose range runs past the object list keeps what was found: with
                    // 10 objects, firstObject 8 and objectCount 4 it gets objects 8 and 9. A
                    // negative firstObject is tested as signed, and the template is then added
                    // with no objects.
                    if (t.firstObject < 0 || at >= objects.size()) break;
                    list.push_back(TSettlementTemplateObj{objects[at].className, objects[at].x, objects[at].y});
                }
                s_Library.Add(t.name, list);
            }
        }
    }
    return s_Library;
}

namespace brush_common_detail {

// An unknown mode gives null, so the caller has to check the result.
CZRToolWnd* MakeHeightBrush(CWindow* viewWindow, int32_t mode) {
    switch (mode) {
    case kHeightModeRaise: return new CZRRaiseBrush(viewWindow);
    case kHeightModeSmooth: return new CZRSmoothBrush(viewWindow);
    case kHeightModeSet: return new CZRSetHeightBrush(viewWindow);
    default: return nullptr;
    }
}

CZRToolWnd* MakeTerrainBrush(CWindow* viewWindow, const std::vector<int32_t>& terrains) {
    if (terrains.empty()) return nullptr;
    return new CZRTerrainBrush(viewWindow, terrains);
}

}  // namespace brush_common_detail
using namespace brush_common_detail;

void RegisterBrushMakers() {
    MapToolMakers().height = MakeHeightBrush;
    MapToolMakers().terrain = MakeTerrainBrush;
}
