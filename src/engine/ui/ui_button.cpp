/*
 * Turns mouse events into a small state machine, and draws the cell of a picture that belongs to
 * the current state. OnMouse moves m_State, takes and releases the capture, advances the toggle
 * row and tells the target; OnEvent keeps the repeat clicks going. Draw joins the two results: the
 * column map turns the visual state into a column, and the toggle state is the row. SetImage has
 * to run before there is anything to draw, and it also resets the press state. The image button
 * shares all of the mouse handling and replaces only where the picture comes from.
 */
#include "engine/ui/ui_button.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/drawable_image.h"
#include "engine/graphics/drawable_text_image.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CUIButton, CUIControl, "CUIButton")
ZR_IMPLEMENT_CLASS(CUIImgButton, CUIButton, "CUIImgButton")

int BuildColumnMap(const char* columns, uint8_t map[kColumnMapSize]) {
    // Cleared first, so visual states past the end of a short string fall back to column 0.
    std::memset(map, 0, kColumnMapSize);
    if (!columns) return 1;
    int largest = 0;
    for (size_t i = std::strlen(columns); i-- > 0;) {
        const char c = columns[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        // '1' and 'A' both give column 0, so "AABBC" becomes 0, 0, 1, 1, 2 and the function
        // answers 3.
        const int column = c >= '0' && c <= '9' ? c - '1' : upper - 'A';
        if (i < kColumnMapSize) map[i] = static_cast<uint8_t>(column);
        if (column > largest) largest = column;
    }
    return largest + 1;
}

CUIButton::CUIButton(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                     TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style, id, targetId, destroyCallback) {}

CUIButton::~CUIButton() { RunDestroyCallback(); }

int CUIButton::VisualState() const { return (GetStyle() & WS_DISABLED) ? int{BUTTON_DISABLED_VISUAL} : int{m_State}; }

// Also puts the repeat times back to their defaults. Both SetImage methods call this, so SetRepeat
// has to come after them to last.
void CUIButton::ResetPressState() {
    m_State = BUTTON_NORMAL;
    m_ToggleState = 0;
    m_PressSerial = 0;
    m_RepeatDelay = kButtonRepeatDelay;
    m_RepeatInterval = kButtonRepeatInterval;
}

void CUIButton::SetImage(CBitmap* bitmap, int32_t keyX, int32_t keyY, const char* columns, int32_t toggleCount) {
    m_Image = bitmap;
    m_KeyColor = bitmap ? bitmap->GetPixel(keyX, keyY) : kNoPixel;
    const int columnCount = BuildColumnMap(columns, m_ColumnMap);
    // At least 1, because the bitmap height is divided by it below and SetToggleState takes a
    // remainder by it.
    m_ToggleCount = static_cast<int16_t>(toggleCount <= 0 ? 1 : toggleCount > INT16_MAX ? INT16_MAX : toggleCount);
    ResetPressState();
    if (bitmap) {
        m_CellWidth = static_cast<int16_t>(bitmap->Width() / columnCount);
        m_CellHeight = static_cast<int16_t>(bitmap->Height() / m_ToggleCount);
        TRect16 r = m_Rect;
        // Edges are inclusive, so right == left - 1 means a width of zero. A 40 by 20 bitmap with
        // "1234" and two toggle rows has cells of 10 by 10, and (0, 0, -1, -1) grows to (0, 0, 9,
        // 9).
        if (r.right == r.left - 1) r.right = static_cast<int16_t>(r.left + m_CellWidth - 1);
        if (r.bottom == r.top - 1) r.bottom = static_cast<int16_t>(r.top + m_CellHeight - 1);
        SetRect(r, 1, 1);
    }
    // Draw paints a single cell and leaves out the key colour. Unless the cell fills the control
    // exactly and has no key, part of the rectangle stays unpainted, and the control must be
    // marked transparent.
    const bool oneCell = m_Rect.right - m_Rect.left + 1 == m_CellWidth && m_Rect.bottom - m_Rect.top + 1 == m_CellHeight;
    if (m_KeyColor != kNoPixel || !oneCell) ModifyStyle(WS_TRANSPARENT, 0, 0);
    else ModifyStyle(0, WS_TRANSPARENT, 0);
    Invalidate(nullptr, 0);
}

void CUIButton::SetToggleState(int32_t state, int redraw) {
    if (m_ToggleCount <= 0) m_ToggleCount = 1;
    // The C++ remainder keeps the sign of the left side: with three rows, -1 gives -1, and adding
    // 3 makes it row 2.
    int32_t s = state % m_ToggleCount;
    if (s < 0) s += m_ToggleCount;
    const bool changed = s != m_ToggleState;
    m_ToggleState = static_cast<int16_t>(s);
    if (redraw && changed) Invalidate(nullptr, 0);
}

void CUIButton::Draw(CDC* dc, const TRect16& /*clip*/) {
    if (!m_Image) return;
    const int32_t column = m_ColumnMap[VisualState()];
    dc->Blit(m_Image, m_Rect.left, m_Rect.top, m_CellWidth, m_CellHeight, column * m_CellWidth,
             int32_t{m_ToggleState} * m_CellHeight, m_KeyColor, nullptr);
}

bool CUIButton::ContainsPoint(TPoint16 point) {
    if (!CUIControl::ContainsPoint(point)) return false;
    if (m_KeyColor == kNoPixel || !m_Image) return true;
    const int32_t dx = int32_t{point.x} - m_Rect.left, dy = int32_t{point.y} - m_Rect.top;
    if (dx > m_CellWidth || dy > m_CellHeight) return false;
    // Follows the toggle row but not the state's column, so turning hot or pressed does not change
    // the shape that is hit.
    const uint32_t pixel = m_Image->GetPixel(dx, int32_t{m_ToggleState} * m_CellHeight + dy);
    return pixel != kNoPixel && pixel != m_KeyColor;
}

intptr_t CUIButton::OnEvent(TEvent* event) {
    if (event->code == BN_REPEAT) {
        // When a condition fails, no new timer is posted, and that is what ends the chain. A mouse
        // that leaves and is back before the timer falls due therefore keeps the repeat going.
        if (static_cast<uint32_t>(event->p1) == m_PressSerial && m_State == BUTTON_PRESSED &&
            !(GetStyle() & WS_DISABLED)) {
            // The next timer is queued before the target hears of the click, and nothing of the
            // button is read after Notify.
            PostEvent(this, BN_REPEAT, static_cast<intptr_t>(m_PressSerial), 0, m_RepeatInterval);
            Notify(m_TargetId, BN_CLICK, m_Id, m_ToggleState, 0);
        }
        return 0;
    }
    return CUIControl::OnEvent(event);
}

void CUIButton::OnMouse(uint32_t code, TPoint16 point) {
    // The capture loss (and leave) that our own release reports back is not the user's.
    if (ReleasingCapture() && (code == MN_CAPTURELOST || code == MN_LEAVE)) return;
    const int16_t old = m_State;
    const bool disabled = (GetStyle() & WS_DISABLED) != 0;
    switch (code) {
    case MN_ENTER:
        // Coming back with the mouse button still held resumes the press; otherwise the
        // fall-through turns a normal button hot.
        if (m_State == BUTTON_PRESSED_OUTSIDE) m_State = BUTTON_PRESSED;
        [[fallthrough]];
    case EV_MOUSEMOVE:
        if (m_State == BUTTON_NORMAL) m_State = BUTTON_HOT;
        if ((GetStyle() & BS_MOVETOHEAD) && !disabled && m_Prev && m_Parent) m_Parent->BringChildToTop(this, 1);
        break;
    case MN_LEAVE:
        if (m_State == BUTTON_HOT) m_State = BUTTON_NORMAL;
        else if (m_State == BUTTON_PRESSED) m_State = BUTTON_PRESSED_OUTSIDE;
        break;
    case MN_CAPTURELOST:
        m_State = BUTTON_NORMAL;
        break;
    case EV_LBUTTONDOWN:
    case EV_LBUTTONDBL:
        // A press counts only from the hot state, so one that began elsewhere cannot turn into a
        // click here.
        if (disabled || m_State != BUTTON_HOT) break;
        m_State = BUTTON_PRESSED;
        if (m_Desktop) m_Desktop->SetCapture(this);
        if (GetStyle() & BS_AUTOREPEAT) {
            ++m_PressSerial;
            PostEvent(this, BN_REPEAT, static_cast<intptr_t>(m_PressSerial), 0, m_RepeatDelay);
        }
        if (GetStyle() & BS_DBLCLICK) m_DoubleClickPress = code == EV_LBUTTONDBL ? 1 : 0;
        break;
    case EV_LBUTTONUP:
        if (disabled) break;
        if (m_State == BUTTON_PRESSED) {
            m_State = BUTTON_HOT;
            ReleaseCapture();
            if (GetStyle() & BS_TOGGLE) SetToggleState(m_ToggleState + 1, 0);
            else if (GetStyle() & BS_TRISTATE) m_ToggleState = static_cast<int16_t>((m_ToggleState + 1) % 2);
            const bool doubleClick = (GetStyle() & BS_DBLCLICK) && m_DoubleClickPress == 1;
            // Sent once the state, capture and row are settled, so the target can read the new
            // row. BN_STATE for the same release follows after it.
            Notify(m_TargetId, doubleClick ? BN_DBLCLICK : BN_CLICK, m_Id, m_ToggleState, 0);
        } else if (m_State == BUTTON_PRESSED_OUTSIDE) {
            m_State = BUTTON_NORMAL;
            ReleaseCapture();
        }
        break;
    default:
        break;
    }
    // A disabled button still tracks hover in m_State, but its picture stays on the disabled
    // column, so there is nothing to redraw or report.
    if (m_State != old && !disabled) {
        Invalidate(nullptr, 0);
        Notify(m_TargetId, BN_STATE, m_State, old, 0);
    }
    CUIControl::OnMouse(code, point);
}

// ---- image button ----

CUIImgButton::CUIImgButton(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                           TControlDestroyCallback destroyCallback)
    : CUIButton(parent, rect, style, id, targetId, destroyCallback) {}

CUIImgButton::~CUIImgButton() { RunDestroyCallback(); }

void CUIImgButton::SetImage(CImage* image, const char* columns) {
    // The column count is not needed: the image gives its own cell size.
    BuildColumnMap(columns, m_ColumnMap);
    // A null image leaves the previous picture, cell size and row count in place; only the map and
    // the press state change.
    if (image) {
        const int32_t rows = image->GetRows();
        m_ToggleCount = static_cast<int16_t>(rows <= 0 ? 1 : rows > INT16_MAX ? INT16_MAX : rows);
        m_CellWidth = static_cast<int16_t>(image->GetWidth());
        m_CellHeight = static_cast<int16_t>(image->GetHeight());
        m_DrawnImage = image;
        if (image->HasKey()) ModifyStyle(WS_TRANSPARENT, 0, 0);
        else ModifyStyle(0, WS_TRANSPARENT, 0);
    }
    ResetPressState();
    Invalidate(nullptr, 0);
}

void CUIImgButton::Draw(CDC* dc, const TRect16& /*clip*/) {
    if (GetStyle() & BS_AUTOTEXTOFFSET) {
        if (CTextImage* text = ZrCast<CTextImage>(m_DrawnImage)) text->CenterText();
        // Dropping the style bit makes the centring happen on the first draw only, whether or not
        // the image was a text image.
        ModifyStyle(0, BS_AUTOTEXTOFFSET, 1);
    }
    if (!m_DrawnImage) return;
    // The frame is kept in the image, which the button does not own, so it is chosen again right
    // before each draw.
    m_DrawnImage->SetFrame(m_ColumnMap[VisualState()], m_ToggleState);
    m_DrawnImage->Draw(dc, m_Rect.left, m_Rect.top, kWholeBitmap, kWholeBitmap, 0, 0);
}
