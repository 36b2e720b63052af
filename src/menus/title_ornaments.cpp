/*
 * Sets one ornament on each side of a dialog's title, close to the drawn text and not to the edges
 * of its control. FitDialogToText looks the controls up by id and PlaceTitleOrnaments measures the
 * text and works out both positions, so it must be called again whenever the title changes.
 */
#include "menus/title_ornaments.h"

#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_text.h"

#include <algorithm>

namespace title_ornaments_detail {

// Positions are reckoned in 32 bits; clamping keeps an extreme one from wrapping round when
// narrowed.
int16_t OrnamentClamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Moves the control so that its left edge is at x and its vertical centre on the text's line,
// and makes that place its layout place.
void PlaceAt(CUITemplateDialog* dialog, CWindow* control, int32_t x, const CUITextW* text) {
    const TRect16 r = control->Rect();
    const int32_t w = int32_t{r.right} - r.left, h = int32_t{r.bottom} - r.top;
    // Edges are inclusive, hence h + 1: a 16 high ornament on a 20 high line starts 2 below the
    // text's top.
    const int32_t top = text->Rect().top + (text->LineHeight() - (h + 1)) / 2;
    control->SetRect(TRect16{OrnamentClamp16(x), OrnamentClamp16(top), OrnamentClamp16(x + w), OrnamentClamp16(top + h)}, 1, 1);
    UiSendEvent(dialog, control, EV_STORELAYOUT, 0, 0);
}

}  // namespace title_ornaments_detail

using namespace title_ornaments_detail;

bool PlaceTitleOrnaments(CUITemplateDialog* dialog, CUITextW* text, CWindow* left, CWindow* right) {
    if (!dialog || !text || !left) return false;
    const TRect16 t = text->Rect();
    const int32_t half = (int32_t{t.right} - t.left + 1) / 2;
    const int32_t centre = t.left + half;
    int32_t startX = 0, endX = 0, line = 0, column = 0, charRight = 0;
    text->GetCharPos(0, &startX, &line, &column, &charRight);
    text->GetCharPos(text->Length(), &endX, &line, &column, &charRight);
    // Half the text width, at most half the control, so overlong text cannot push the ornaments
    // further out.
    const int32_t d = std::min(half, std::max(0, endX - startX) / 2);
    const TRect16 l = left->Rect();
    PlaceAt(dialog, left, centre - d - (kTitleOrnamentGap + 1) - (int32_t{l.right} - l.left), text);
    if (right) PlaceAt(dialog, right, centre + d + kTitleOrnamentGap, text);
    return true;
}

bool FitDialogToText(CUITemplateDialog* dialog, uint32_t textId, uint32_t leftId, uint32_t rightId) {
    if (!dialog) return false;
    // A missing text or left control ends in false; the right one is optional.
    return PlaceTitleOrnaments(dialog, dialog->GetControlAs<CUITextW>(textId),
                               dialog->GetControl(leftId, CUIControl::s_ClassName),
                               dialog->GetControl(rightId, CUIControl::s_ClassName));
}
