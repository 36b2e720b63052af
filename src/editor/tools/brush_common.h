// brush_common.h -- what the height and terrain brushes share: their settings panel's controls,
// their status lines, redrawing the ground they changed, and their makers for the map tools.
//
// A settings panel is whatever window the map tools dialog made the brush current for; it may
// be missing (no dialog, or a panel without the control), and then the brushes keep their own
// values. The size control is a scroll bar or a combo box whose position is the brush size.
#pragma once

#include "editor/tools/map_tools_dlg.h"
#include "engine/core/geometry.h"
#include "engine/files/text_table.h"

#include <cstdint>
#include <initializer_list>
#include <string>

class CWindow;
class CZRMap;
class CZRSettlementTemplates;

// The size control is the map tools dialog's (kIdSizeControl).
constexpr uint32_t kIdLevelField = 26210;

// Writing heights back turns water under raised ground into land and deep water up to four
// terrain cells around it into shallow water: undo snapshots of a height change reach this far
// beyond the cells the change spread to.
constexpr int32_t kBrushWaterRuleReach = 5 * 64;

// The rectangle held to the map's bounds.
void BrushClampToMap(const CZRMap& map, TRect* r);
// The smallest rectangle holding both; an empty one (left > right) counts as none.
TRect BrushUnite(const TRect& a, const TRect& b);

// The position of the panel's size control; false (value left alone) without one.
bool ReadSizeControl(CWindow* panel, int32_t* size);
// Sets the size control's position, held to its positions; false without one.
bool ShowSizeControl(CWindow* panel, int32_t size);
// The decimal number in the panel's text field; false (value left alone) without the field or a
// number in it.
bool ReadNumberField(CWindow* panel, uint32_t id, int32_t* value);
// Writes the value as "%d" and sets the field's number range; false without the field.
bool ShowNumberField(CWindow* panel, uint32_t id, int32_t value, int32_t minimum, int32_t maximum);

// The key translated through the game's text table with its numbered parameters ("%s1", "%d2"...).
std::string TranslateBrushText(const char* key, std::initializer_list<TTextParam> params = {});

// The view rectangle over a map rectangle: the view points of its corners, the top edge from the
// higher corner row and the bottom edge from the lower, then the top moved up by 255 pixels for
// the tallest ground.
TRect MapRectToViewRect(const TRect& map);
// Redraws the map view's terrain under the view rectangle and marks it dirty; nothing without a
// map view.
void RedrawMapViewRect(const TRect& view);

// The settlement templates of the edit mode, as the map's building margin reads them (empty
// without an edit mode).
const CZRSettlementTemplates& EditorBuildingTemplates();

// Registers the height and terrain brush makers with the map tools (MapToolMakers).
void RegisterBrushMakers();
