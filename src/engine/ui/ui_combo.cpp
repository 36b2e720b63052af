/*
 * Builds a combo box from separate controls held in a part dialog: a text line, a drop button, and
 * a list with its scroll column. The combo box keeps the selection and the open state, while the
 * dialog receives the mouse and keys of the parts and turns them into calls to Highlight,
 * SetSelection and DropDown. BuildParts must run first; until it has, opening and input do
 * nothing. An open list makes the dialog the desktop's modal window, and folding gives back the
 * earlier modal window and focus. Combo box and dialog point at each other, so whichever is
 * destroyed first clears the other's link.
 */
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_combo_fold.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CUIComboBox, CUIControl, "CUIComboBox")

const char CUIComboBox::CUIComboDlg::s_ClassName[] = "CUIComboBox::CUIComboDlg";

namespace ui_combo_detail {

// Saturates instead of wrapping: 32767 + 10 stays at 32767, so a part near the edge does not jump
// to the other side.
int16_t ClampShort(int32_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }
TRect16 MakeRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return TRect16{ClampShort(l), ClampShort(t), ClampShort(r), ClampShort(b)};
}
int32_t CellWidth(const CBitmap* b, int columns) { return b ? b->Width() / columns : 0; }
bool CtrlHeld(const CWindow* w) {
    CDesktop* d = w->Desktop();
    return d && d->WindowSystem() && d->WindowSystem()->IsKeyDown(kVirtualKeyCtrl);
}
// Key events carry the virtual key in the high half of p1; OnKey gets it as keyHigh.
bool IsKeyCode(uint32_t code, uint32_t base) { return code == base || code == base + EV_PARENT_OFFSET; }

constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyDown = 40;
// The column string of every button of the composite: normal, hot, pressed, disabled.
constexpr const char* kComboButtonColumns = "AABBC";

}  // namespace ui_combo_detail

CUIComboBox::CUIComboBox(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                         TControlDestroyCallback destroyCallback)
    : CUIControl(parent, rect, style, id, targetId, destroyCallback) {}

// The modal window is given back only while it is still this dialog; one set later by someone else
// is left alone.
CUIComboBox::~CUIComboBox() {
    RunDestroyCallback();
    if (m_Dropped && m_Desktop) {
        if (m_Desktop->GetModal() == m_Dialog) m_Desktop->SetModal(m_SavedModal);
    }
    if (m_Dialog) {
        // Both links are cut before the delete, so the dialog's destructor does not write into a
        // combo box that is going away.
        CUIComboDlg* dialog = m_Dialog;
        m_Dialog = nullptr;
        dialog->m_Combo = nullptr;
        delete dialog;
    }
}

// The gate for methods that use several parts without testing each pointer. The dialog's
// destructor clears the pointers, so this turns false again when the parts are gone.
bool CUIComboBox::HasAllParts() const {
    return m_Dialog && m_Edit && m_List && m_DropButton && m_ScrollUp && m_ScrollDown && m_EditBack && m_ListBack &&
           m_Scroll && m_Track;
}

// Closed, the dialog is exactly as large as the box, which leaves the list parts outside it. Open,
// the drop height counts from the top of the box and includes it: a top of 100 and a drop height
// of 150 end at 250.
TRect16 CUIComboBox::DialogRect() const {
    TRect16 r = m_Rect;
    if (m_Dropped) r.bottom = ui_combo_detail::ClampShort(int32_t{r.top} + m_DropHeight);
    return r;
}

void CUIComboBox::PlaceDialog(int moveChildren) {
    if (!m_Dialog) return;
    // Names the base method to get past the dialog's own SetRect, which ignores the rectangle it
    // is given.
    m_Dialog->CUITemplateDialog::SetRect(DialogRect(), 0, moveChildren);
    if (CWindow* parent = m_Dialog->Parent()) {
        parent->BringChildToTop(m_Dialog, 1);
        // The whole parent is redrawn, because a folding list uncovers an area outside the box.
        parent->Invalidate(nullptr, 0);
    }
}

void CUIComboBox::SetRect(const TRect16& rect, int invalidate, int moveChildren) {
    // Must be worked out before CWindow::SetRect replaces m_Rect, or the differences would be zero
    // and the parts would stay behind.
    const int32_t dx = int32_t{rect.left} - m_Rect.left, dy = int32_t{rect.top} - m_Rect.top;
    const int32_t dw = (int32_t{rect.right} - rect.left) - (int32_t{m_Rect.right} - m_Rect.left);
    CWindow::SetRect(rect, invalidate, moveChildren);
    if (!m_Dialog) return;
    // The parts follow the combo box: moved with it; a wider box widens the text line and the
    // list and moves the button and the scroll column.
    for (CWindow* c = m_Dialog->FirstChild(); c; c = c->Next()) {
        TRect16 r = ui_combo_detail::MakeRect(int32_t{c->Rect().left} + dx, int32_t{c->Rect().top} + dy,
                                              int32_t{c->Rect().right} + dx, int32_t{c->Rect().bottom} + dy);
        if (dw != 0) {
            const uint32_t id = c->GetId();
            // The drop button carries the same id as the text line, so only the pointer tells them
            // apart: the text line widens, the button moves.
            if (id == COMBO_EDIT_BACK || id == COMBO_LIST_BACK || id == COMBO_LIST || (id == COMBO_EDIT && c != m_DropButton))
                r.right = ui_combo_detail::ClampShort(int32_t{r.right} + dw);
            else r = OffsetRect16(r, dw, 0);
        }
        c->SetRect(r, 0, 1);
    }
    // The parts were already moved above, so the dialog must not move them a second time.
    PlaceDialog(0);
}

// Passes the style on to the parts. ModifyStyle takes the bits to set, then the bits to clear.
// CBS_NOLIST is tested before WS_INACTIVE, and both hide the drop button and fold an open list.
void CUIComboBox::SetStyle(uint32_t style, int redraw) {
    if (HasAllParts()) {
        if (style & CBS_NOLIST) {
            m_DropButton->ModifyStyle(0, WS_VISIBLE, redraw);
            DropDown(false);
        } else if (style & WS_INACTIVE) {
            m_DropButton->ModifyStyle(WS_INACTIVE, WS_VISIBLE, redraw);
        } else {
            m_DropButton->ModifyStyle(WS_VISIBLE, WS_INACTIVE, redraw);
        }
        if (style & CBS_EDIT) m_Edit->ModifyStyle(TS_EDIT, 0, redraw);
        else m_Edit->ModifyStyle(0, TS_EDIT, redraw);
        if (style & WS_VISIBLE) m_Dialog->ModifyStyle(WS_VISIBLE, 0, redraw);
        else m_Dialog->ModifyStyle(0, WS_VISIBLE, redraw);
        if (style & WS_INACTIVE) {
            m_Edit->ModifyStyle(WS_INACTIVE, 0, redraw);
            m_List->ModifyStyle(WS_INACTIVE, 0, redraw);
            m_Dialog->ModifyStyle(WS_INACTIVE, 0, redraw);
            DropDown(false);
        } else {
            m_Edit->ModifyStyle(0, WS_INACTIVE, redraw);
            m_List->ModifyStyle(0, WS_INACTIVE, redraw);
            m_Dialog->ModifyStyle(0, WS_INACTIVE, redraw);
        }
        if (style & WS_DISABLED) m_DropButton->ModifyStyle(WS_DISABLED, 0, redraw);
        else m_DropButton->ModifyStyle(0, WS_DISABLED, redraw);
    }
    // Stored last on purpose: DropDown refuses to act once WS_DISABLED is set, so the folding
    // above has to run under the old style.
    CWindow::SetStyle(style, redraw);
}

intptr_t CUIComboBox::OnEvent(TEvent* event) {
    if (event->code == EV_STORELAYOUT && HasAllParts()) {
        // The base class goes first; the dialog is then opened and placed by the rectangle the
        // combo box has after that.
        CUIControl::OnEvent(event);
        m_Dialog->Open();
        PlaceDialog(0);
        return 0;
    }
    return CUIControl::OnEvent(event);
}

void CUIComboBox::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // The combo box does not keep the focus itself but hands it to the text line.
    if (code == EV_FOCUSGAINED) {
        if (m_Edit && m_Desktop) m_Desktop->SetFocus(m_Edit);
        return;
    }
    // A plain Tab release is sent on to the target; with Ctrl held it takes the normal path.
    if (code == EV_KEYUP && keyHigh == kKeyTab && m_Desktop && m_Desktop->GetFocus() &&
        m_Desktop->GetFocus()->Parent() == this && !ui_combo_detail::CtrlHeld(this)) {
        Notify(0, EV_KEYUP, static_cast<intptr_t>(kTabKeyParam), 0, kNotifySend);
        return;
    }
    CUIControl::OnKey(code, keyHigh, keyLow);
}

int32_t CUIComboBox::GetSelection() const {
    // Checked against the present item count, since the list may have shrunk: a stored 5 with
    // three items left answers -1.
    if (!m_List || m_Selection < 0 || static_cast<uint32_t>(m_Selection) >= m_List->ItemCount()) return -1;
    return m_Selection;
}

// Makes a choice final: moves the list's marks, copies the item's text into the text line and
// stores the index. An index out of range clears the selection and the text.
void CUIComboBox::SetSelection(int32_t index, int notify) {
    if (!m_List) return;
    const int32_t old = m_List->SelectedItem();
    // The old mark is taken off first, so it goes even when the new index is out of range.
    if (old >= 0) m_List->SelectItem(old, 0, 0, 1);
    if (index >= 0 && static_cast<uint32_t>(index) < m_List->ItemCount()) {
        m_Selection = index;
        m_List->SelectItem(index, 1, 0, 1);
        m_List->SetFocusItem(index, 0, 1);
        m_List->EnsureVisible(index, 0, 1);
        const TListItem* item = m_List->Item(index);
        if (m_Edit) m_Edit->SetText(item && item->text ? item->text : "", 1);
    } else {
        m_Selection = -1;
        m_List->SetFocusItem(-1, 0, 1);
        if (m_Edit) m_Edit->SetText("", 1);
    }
    // Sent last, when text and index already agree, and also when the same item is chosen again;
    // -1 reports an empty selection.
    if (notify) Notify(m_TargetId, CBN_SELCHANGE, m_Selection, 0, 0);
}

// Moves the marks in the list but leaves m_Selection and the text alone, so folding without a
// choice keeps the old one. An index out of range clears only the focus item.
void CUIComboBox::Highlight(int32_t index) {
    if (!m_List) return;
    if (index < 0 || static_cast<uint32_t>(index) >= m_List->ItemCount()) {
        m_List->SetFocusItem(-1, 0, 1);
        return;
    }
    const int32_t old = m_List->SelectedItem();
    if (old >= 0) m_List->SelectItem(old, 0, 0, 1);
    m_List->SelectItem(index, 1, 0, 1);
    m_List->SetFocusItem(index, 0, 1);
    m_List->EnsureVisible(index, 0, 1);
}

// The distance from one line to the next: a gap of 2 and an item height of 14 give 17. The first
// item stands for the others; an empty list uses its set item height. The list must exist.
int32_t CUIComboBox::LineHeight() {
    int32_t w = 0, h = 0;
    if (m_List->ItemCount() > 0) m_List->GetItemSize(0, &w, &h);
    else h = m_List->ItemHeight();
    return m_List->VGap() + h + 1;
}

// Opens or folds the list. Asking for the state it already has does nothing, so repeated folds
// cannot restore the modal window and focus twice.
void CUIComboBox::DropDown(bool open) {
    if ((GetStyle() & WS_DISABLED) || open == m_Dropped || !HasAllParts()) return;
    if (open && (GetStyle() & CBS_NOLIST)) return;
    CDesktop* desktop = m_Desktop;
    if (open) {
        if (GetStyle() & CBS_AUTOSIZE) {
            // At least 1, because the free room is divided by it below.
            const int32_t line = std::max<int32_t>(1, LineHeight());
            float metrics[kGlyphFontMetrics] = {};
            if (m_Resources.font) m_Resources.font->GetMetrics(metrics);
            int32_t listHeight = static_cast<int32_t>(m_List->ItemCount()) * line;
            // Leaves an empty list room for about one line of text.
            listHeight = std::max(listHeight, static_cast<int32_t>(metrics[0]) + 8);
            const int32_t height = int32_t{m_Rect.bottom} - m_Rect.top + 1;
            int32_t drop = listHeight + height;
            if (m_Parent && int32_t{m_Rect.top} + drop > m_Parent->Rect().bottom) {
                const int32_t room = int32_t{m_Parent->Rect().bottom} - m_Rect.top;
                // Cut to whole lines: a room of 100 with lines of 18 gives 5 lines, or 90. At
                // least two lines are kept, even if they reach past the parent.
                drop = line * std::max<int32_t>(2, room / line);
            }
            // The tops of the list parts stay and their bottoms move by the difference, while the
            // lower scroll button keeps its size and shifts. Going from 150 to 90 moves them up by
            // 60.
            const int32_t change = drop - m_DropHeight;
            if (change != 0) {
                for (CWindow* part : {static_cast<CWindow*>(m_List), static_cast<CWindow*>(m_ListBack),
                                      static_cast<CWindow*>(m_Scroll), static_cast<CWindow*>(m_Track)}) {
                    TRect16 r = part->Rect();
                    r.bottom = ui_combo_detail::ClampShort(int32_t{r.bottom} + change);
                    part->SetRect(r, 0, 1);
                }
                m_ScrollDown->SetRect(OffsetRect16(m_ScrollDown->Rect(), 0, change), 0, 1);
                // Updated only after the parts are moved, since the difference is taken from the
                // old height; DialogRect uses the new one below.
                m_DropHeight = drop;
                m_List->EnsureVisible(0, 1, 1);
            }
        }
        m_Dropped = true;
        if (desktop) {
            // Saved before they are replaced, because folding puts exactly these two back.
            m_SavedModal = desktop->GetModal();
            m_SavedFocus = desktop->GetFocus();
            desktop->SetModal(m_Dialog);
            if (!(GetStyle() & CBS_NOFOCUS)) desktop->SetFocus(m_List);
            // While open, the dialog hangs under the desktop instead of the combo box's parent;
            // folding moves it back.
            m_Dialog->SetParent(desktop, 1);
        }
        if (m_List->SelectedItem() >= 0) m_List->EnsureVisible(m_List->SelectedItem(), 0, 1);
    } else {
        m_Dropped = false;
        if (desktop) {
            if (!(GetStyle() & CBS_NOFOCUS)) desktop->SetFocus(m_SavedFocus);
            desktop->SetModal(m_SavedModal);
        }
        // Forgotten after use, so no pointer to a window that may be destroyed later is kept.
        m_SavedFocus = nullptr;
        m_SavedModal = nullptr;
        if (m_Parent) m_Dialog->SetParent(m_Parent, 1);
    }
    // Comes after the change of parent and of m_Dropped: it raises the dialog among its new
    // siblings and takes the size from the open state.
    PlaceDialog(0);
    Invalidate(nullptr, 0);
}

// Creates the dialog and its parts in the closed position. A second call only replaces the stored
// resources, and without a parent window nothing is built.
void CUIComboBox::BuildParts(const TComboParts& p) {
    using namespace ui_combo_detail;
    m_Resources = p;
    if (m_Dialog || !m_Parent) return;
    m_Dialog = new CUIComboDlg(m_Parent, this);
    CWindow* d = m_Dialog;
    const TRect16 rc = m_Rect;
    const int32_t x0 = rc.left, y0 = rc.top, x1 = rc.right, y1 = rc.bottom;
    float metrics[kGlyphFontMetrics] = {};
    if (p.font) p.font->GetMetrics(metrics);
    const int32_t itemHeight = static_cast<int32_t>(metrics[0]) + 1;
    // Three columns, because "AABBC" names A to C. The minimum of 1 keeps the rectangles valid
    // when a bitmap is missing.
    const int32_t buttonWidth = std::max(1, CellWidth(p.button, 3));
    const int32_t barWidth = std::max(1, CellWidth(p.scrollUp, 3));
    const int32_t upHeight = p.scrollUp ? p.scrollUp->Height() : 0;
    const int32_t downHeight = p.scrollDown ? p.scrollDown->Height() : 0;
    // A height set earlier is kept. Otherwise a box 20 high with items of 13 and, say, 6 lines
    // gives 20 + 6 * 15 + 4 = 114.
    if (m_DropHeight <= 0) m_DropHeight = (y1 - y0 + 1) + kComboDefaultLines * (itemHeight + 2) + 4;
    const int32_t bottom = y0 + m_DropHeight;
    const TColor* frames = p.frame;

    // Later parts are linked above earlier ones; the text line first, so that the list and its
    // scroll parts lie on top where they overlap nothing.
    m_EditBack = new CUIBkgnd(d, MakeRect(x0, y0, x1 - buttonWidth, y1), WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE,
                              COMBO_EDIT_BACK, 0);
    m_EditBack->SetTemplateColors(&p.back, &frames[0], &frames[1], &frames[2], &frames[3]);
    m_Edit = new CUITextW(d, MakeRect(x0 + 3, y0 + 2, x1 - buttonWidth - 3, y1 - 2),
                          WS_TRANSPARENT | WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE | ((GetStyle() & CBS_EDIT) ? TS_EDIT : 0),
                          COMBO_EDIT, m_Id);
    // The text line is handed the combo box's own buffer, so it has to go first; the destructor
    // deletes the dialog in its body, before the members end.
    m_Edit->Create(m_TextBuffer, kComboTextChars, p.font, nullptr, kComboUndoBytes);
    m_Edit->SetColors(&p.text, &p.selText, &p.selBack);
    // Edges are inclusive: with x1 = 119 and a width of 16 the background ends at 103 and the
    // button covers 104 to 119.
    m_DropButton = new CUIButton(d, MakeRect(x1 - buttonWidth + 1, y0, x1, y1), WS_TRANSPARENT | WS_VISIBLE, COMBO_EDIT, m_Id);
    m_DropButton->SetImage(p.button, p.buttonKey.x, p.buttonKey.y, kComboButtonColumns, 1);
    // SetImage may grow an empty rectangle to one cell, so the button is put back to the height of
    // the box.
    m_DropButton->SetRect(MakeRect(x1 - buttonWidth + 1, y0, x1, y1), 0, 1);

    m_ListBack = new CUIBkgnd(d, MakeRect(x0, y1 + 1, x1, bottom),
                              WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE | WS_INACTIVE, COMBO_LIST_BACK, 0);
    m_ListBack->SetTemplateColors(&p.back, &frames[0], &frames[1], &frames[2], &frames[3]);
    m_List = new CUISList(d, MakeRect(x0 + 2, y1 + 2, x1 - barWidth - 1, bottom - 2),
                          LS_SINGLE | LS_ROWS | LS_TIGHTSCROLL | LS_TEXTONLY | WS_TRANSPARENT | WS_VISIBLE | WS_COLORUPDATE |
                              WS_COLORAWARE,
                          COMBO_LIST, m_Id, static_cast<int16_t>(x1 - x0 + 1), static_cast<int16_t>(itemHeight));
    // List and scroll bar find each other by id: the list names COMBO_SCROLL here, and the scroll
    // bar gets COMBO_LIST as its target.
    m_List->SetScrollId(COMBO_SCROLL);
    m_List->SetRenderer(ListDrawIconLeft, ListMeasureIconLeft);
    m_List->SetOffsets(m_List->IconGap(), 0);
    m_List->SetFonts(nullptr, p.font, nullptr);
    static const TColor kNoBackground{0, 0, 0, 1};
    // Bit 4 of the index stands for selected, so entries 4 to 7 get the selection colours and 0 to
    // 3 the plain ones.
    for (int i = 0; i < 8; ++i) {
        // Normal items have no background; the other entries copy the normal and selected ones.
        if (i & 4) m_List->SetColors(i, p.selText, p.selBack);
        else m_List->SetColors(i, p.text, kNoBackground);
    }
    m_ScrollUp = new CUIButton(d, MakeRect(x1 - barWidth + 1, y1 + 1, x1, y1 + upHeight), WS_VISIBLE, COMBO_SCROLL_UP,
                               COMBO_SCROLL);
    m_ScrollUp->SetImage(p.scrollUp, p.scrollUpKey.x, p.scrollUpKey.y, kComboButtonColumns, 1);
    m_ScrollDown = new CUIButton(d, MakeRect(x1 - barWidth + 1, bottom - downHeight + 1, x1, bottom), WS_VISIBLE,
                                 COMBO_SCROLL_DOWN, COMBO_SCROLL);
    m_ScrollDown->SetImage(p.scrollDown, p.scrollDownKey.x, p.scrollDownKey.y, kComboButtonColumns, 1);
    // Fills what the two buttons leave. With y1 = 29, bottom = 129 and buttons 16 high, they take
    // 30 to 45 and 114 to 129, and the track 46 to 113.
    const TRect16 trackRect = MakeRect(x1 - barWidth + 1, y1 + 1 + upHeight, x1, bottom - downHeight);
    m_Track = new CUIFrame(d, trackRect, WS_VISIBLE, COMBO_TRACK, 0);
    const int32_t trackHeight = p.track ? p.track->Height() : 0;
    // A negative value asks for the default, a third of the bitmap: a height of 30 gives 10 for
    // both.
    const int32_t tile1 = p.tileY1 >= 0 ? p.tileY1 : trackHeight / 3;
    const int32_t tile2 = p.tileY2 >= 0 ? p.tileY2 : std::max(1, trackHeight / 3);
    m_Track->SetImage(p.track, p.trackKey.x, p.trackKey.y, 1, 0, p.track ? p.track->Width() - 1 : 0, tile1, tile2);
    m_Track->SetRect(trackRect, 0, 1);
    // Has the same rectangle as the track and is created after it, so it lies on top.
    m_Scroll = new CUIScroll(d, trackRect, SBS_VSCROLL | SBS_AUTOHIDE | SBS_AUTOMOVE | WS_VISIBLE, COMBO_SCROLL, COMBO_LIST);
    m_Scroll->SetParts(COMBO_SCROLL_UP, COMBO_SCROLL_DOWN, p.thumb, p.thumbKey.x, p.thumbKey.y, kComboButtonColumns);
    PlaceDialog(0);
    // Only now does HasAllParts hold, so this call is the one that brings the combo box's own
    // style to the new parts.
    SetStyle(GetStyle(), 0);
}

// ---- the part dialog ----

CUIComboBox::CUIComboDlg::CUIComboDlg(CWindow* parent, CUIComboBox* combo)
    : CUITemplateDialog(parent, combo->Rect(), WS_VISIBLE | WS_TRANSPARENT), m_Combo(combo) {}

// Covers the case where the dialog goes before its combo box. Clearing the pointers makes
// HasAllParts fail, and clearing m_Dropped keeps the combo box from touching the modal window
// later.
CUIComboBox::CUIComboDlg::~CUIComboDlg() {
    if (m_Combo) {
        CUIComboBox* combo = m_Combo;
        combo->m_Dialog = nullptr;
        combo->m_Edit = nullptr;
        combo->m_List = nullptr;
        combo->m_DropButton = nullptr;
        combo->m_ScrollUp = nullptr;
        combo->m_ScrollDown = nullptr;
        combo->m_EditBack = nullptr;
        combo->m_ListBack = nullptr;
        combo->m_Scroll = nullptr;
        combo->m_Track = nullptr;
        combo->m_Dropped = false;
    }
}

void* CUIComboBox::CUIComboDlg::IsKindOf(const char* className) {
    // Compares addresses, not letters, so only s_ClassName itself matches here.
    if (className == s_ClassName) return static_cast<void*>(this);
    return CUITemplateDialog::IsKindOf(className);
}

// The given rectangle is ignored: the dialog follows its combo box, whoever tries to place it.
void CUIComboBox::CUIComboDlg::SetRect(const TRect16& /*rect*/, int invalidate, int moveChildren) {
    if (m_Combo) CUITemplateDialog::SetRect(m_Combo->DialogRect(), invalidate, moveChildren);
}

// Maps a point to the kind of part under it. Background and control count as one part, so a press
// on the border of the list is still a press on the list.
CUIComboBox::CUIComboDlg::Part CUIComboBox::CUIComboDlg::Classify(TPoint16 point) {
    if (!m_Combo) return Part::kNone;
    CWindow* child = ChildFromPoint(point);
    if (!child) return Part::kOther;
    if (child == m_Combo->m_Edit || child == m_Combo->m_EditBack) return Part::kEdit;
    if (child == m_Combo->m_List || child == m_Combo->m_ListBack) return Part::kList;
    if (child == m_Combo->m_Scroll || child == m_Combo->m_ScrollUp || child == m_Combo->m_ScrollDown ||
        child == m_Combo->m_Track)
        return Part::kScroll;
    if (child == m_Combo->m_DropButton) return Part::kButton;
    return Part::kOther;
}

void CUIComboBox::CUIComboDlg::OnMouse(uint32_t code, TPoint16 point) {
    CUIComboBox* combo = m_Combo;
    if (!combo || (GetStyle() & WS_INACTIVE) || !combo->HasAllParts()) return;
    // Removes the offset of events passed up from a part, so they share a case with the dialog's
    // own.
    const uint32_t base = code & ~EV_PARENT_OFFSET;
    const Part part = Classify(point);
    CUISList* list = combo->m_List;
    switch (base) {
    case EV_MOUSEMOVE:
        // Only moves passed up from a part highlight, and not while a press on the scroll column
        // is held.
        if (code != EV_MOUSEMOVE + EV_PARENT_OFFSET || !combo->m_Dropped || m_ScrollPressed || part != Part::kList) break;
        {
            const int32_t item = list->ItemFromPoint(point, nullptr);
            if (item >= 0 && item != list->FocusItem()) combo->Highlight(item);
            m_JustOpened = false;
        }
        break;
    case EV_LBUTTONDOWN:
        m_ScrollPressed = false;
        m_JustOpened = false;
        if (part == Part::kScroll) {
            m_ScrollPressed = true;
        } else if (part == Part::kList) {
        } else if (part == Part::kButton || (part == Part::kEdit && !combo->m_Edit->HasStyle(TS_EDIT))) {
            // Focus goes to the text line before opening, so DropDown saves it as the focus to
            // return to.
            if (!(combo->GetStyle() & CBS_NOFOCUS) && m_Desktop) m_Desktop->SetFocus(combo->m_Edit);
            if (combo->m_Dropped) {
                combo->DropDown(false);
            } else {
                // Hovering may have left the marks on another item, so they go back to the real
                // selection before the list shows.
                combo->Highlight(combo->GetSelection());
                combo->DropDown(true);
                // Keeps the release of this same click from folding the list again. Taken from
                // m_Dropped because DropDown may have refused to open.
                m_JustOpened = combo->m_Dropped;
            }
        } else {
            combo->DropDown(false);
        }
        break;
    case EV_LBUTTONUP:
        // The end of a scroll press neither chooses an item nor folds the list.
        if (m_ScrollPressed) {
            m_ScrollPressed = false;
            break;
        }
        if (!combo->m_Dropped) break;
        if (part == Part::kList) {
            // Takes the item that hovering has focused, so pressing the button, dragging into the
            // list and releasing also chooses.
            const int32_t item = list->FocusItem();
            if (item >= 0 && static_cast<uint32_t>(item) < list->ItemCount()) combo->SetSelection(item, 1);
            combo->DropDown(false);
        } else if (!m_JustOpened) {
            combo->DropDown(false);
        }
        break;
    case EV_LBUTTONDBL:
        // The second press of a quick pair arrives with this code. Without the mark, its release
        // would fold the list.
        if (part == Part::kScroll) m_ScrollPressed = true;
        break;
    default:
        break;
    }
}

// Enter, Space and the arrow keys count only while the list is open; Tab and Escape are handled on
// release.
void CUIComboBox::CUIComboDlg::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    using namespace ui_combo_detail;
    CUIComboBox* combo = m_Combo;
    if (!combo || !combo->HasAllParts()) return;
    CUISList* list = combo->m_List;
    if (IsKeyCode(code, EV_KEYDOWN) && combo->m_Dropped) {
        if (keyHigh == kKeyEnter || keyHigh == kKeySpace) {
            // Unlike a mouse choice, confirming the item that is already selected sends no
            // notification; the list folds either way.
            const int32_t item = list->FocusItem();
            if (item >= 0 && static_cast<uint32_t>(item) < list->ItemCount() && item != combo->GetSelection())
                combo->SetSelection(item, 1);
            combo->DropDown(false);
            return;
        }
        if (keyHigh == kKeyUp || keyHigh == kKeyDown) {
            // The arrow itself moves nothing here: whatever item the list has focused by now
            // becomes the selection at once.
            const int32_t item = list->FocusItem();
            if (item >= 0 && static_cast<uint32_t>(item) < list->ItemCount()) combo->SetSelection(item, 1);
            return;
        }
    }
    if (IsKeyCode(code, EV_KEYUP)) {
        if (keyHigh == kKeyTab && !CtrlHeld(this)) {
            // Sent with the parent offset, like an event passed up from a child. While the list is
            // open, this parent is the desktop.
            if (m_Parent) SendEvent(m_Parent, EV_KEYUP + EV_PARENT_OFFSET, static_cast<intptr_t>(kTabKeyParam), 0);
            return;
        }
        if (keyHigh == kKeyEscape) {
            // Folds without choosing, but a selection already made with the arrow keys stays.
            combo->DropDown(false);
            return;
        }
    }
    (void)keyLow;
}

intptr_t CUIComboBox::CUIComboDlg::OnEvent(TEvent* event) {
    CUIComboBox* combo = m_Combo;
    switch (event->code) {
    case EV_STORELAYOUT:
        // Set before the base class handles the same event below.
        if (combo && combo->m_List) combo->m_List->ModifyStyle(LS_NOFOCUS, 0, 0);
        break;
    case EV_REANCHOR:
        // The parts keep their places: the combo box places this dialog itself.
        return 1;
    case TN_CHANGED:
    case TN_CHANGED + EV_PARENT_OFFSET:
        // The text line's event becomes one of the combo box, sent to the combo box's own target,
        // and stops here. An inactive or disabled dialog swallows it silently.
        if (combo && !(GetStyle() & (WS_INACTIVE | WS_DISABLED))) combo->Notify(combo->TargetId(), CBN_EDITCHANGE, 0, 0, 0);
        return 0;
    case TN_ENTER:
    case TN_ENTER + EV_PARENT_OFFSET:
        if (combo && !(GetStyle() & (WS_INACTIVE | WS_DISABLED))) combo->Notify(combo->TargetId(), CBN_ENTER, 0, 0, 0);
        return 0;
    default:
        break;
    }
    return CUITemplateDialog::OnEvent(event);
}

// Finds an open list through the desktop's modal window, since an open combo box puts its dialog
// there. Answers false when the modal window is something else, and true once an open list was
// found and told to fold.
bool FoldDroppedComboList(CDesktop* desktop) {
    if (!desktop) return false;
    auto* list = ZrCast<CUIComboBox::CUIComboDlg>(desktop->GetModal());
    CUIComboBox* combo = list ? list->Combo() : nullptr;
    if (!combo || !combo->Dropped()) return false;
    combo->DropDown(false);
    return true;
}
