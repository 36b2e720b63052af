// ui_combo.h -- a text field with a button that drops down a list of choices.
//
// The combo box is a composite. The control itself draws nothing: it owns a part dialog
// (CUIComboDlg), a sibling that lies over the combo box's rectangle and holds the parts -- the
// edit background and text (ids 8 and 2), the drop button (2), and below them the list
// background (7), the list (1), the scroll buttons (4, 5), the scroll track (9) and the scroll
// bar (3). Closed, the dialog covers only the text line, so the parts below it are clipped
// away. Dropping down makes the dialog drop-height tall, modal, and moves it to the desktop so
// that it floats above every window; closing gives it back to the combo box's parent.
//
// Mouse rules of the open list: the press that opens it is not closed by its own release; the
// pointer over the list highlights the item under it; the release over the list chooses the
// highlighted item; any other press closes it. Escape closes it and keeps the selection.
//
// Notifications to the combo box's target, posted without delay: CBN_EDITCHANGE (the text
// changed), CBN_SELCHANGE (p1 the new selection), CBN_ENTER.
#pragma once

#include "engine/graphics/palette.h"
#include "engine/ui/ui_template_dialog.h"

class CBitmap;
class CGlyphFont;
class CUIBkgnd;
class CUIButton;
class CUIFrame;
class CUIScroll;
class CUISList;
class CUITextW;

constexpr uint32_t CBS_EDIT = 0x400000;
constexpr uint32_t CBS_NOLIST = 0x800000;
constexpr uint32_t CBS_NOFOCUS = 0x1000000;
constexpr uint32_t CBS_AUTOSIZE = 0x2000000;

constexpr uint32_t CBN_EDITCHANGE = 0x1a000003;
constexpr uint32_t CBN_SELCHANGE = 0x1a000004;
constexpr uint32_t CBN_ENTER = 0x1a000005;

// Ids of the parts inside the part dialog.
enum : uint32_t {
    COMBO_LIST = 1,
    COMBO_EDIT = 2,  // the drop button shares it
    COMBO_SCROLL = 3,
    COMBO_SCROLL_UP = 4,
    COMBO_SCROLL_DOWN = 5,
    COMBO_LIST_BACK = 7,
    COMBO_EDIT_BACK = 8,
    COMBO_TRACK = 9,
};

constexpr int32_t kComboTextChars = 256;
constexpr int32_t kComboUndoBytes = 2048;
// Lines a list shows when the drop height does not follow the items.
constexpr int32_t kComboDefaultLines = 5;

// What the template gives a combo box: colours, the font and the five bitmaps (all from the
// resource cache; the combo box gives them back when it goes).
struct TComboParts {
    TColor back{192, 192, 192, 0};
    TColor text{0, 0, 0, 0};
    TColor selText{255, 255, 255, 0};
    TColor selBack{0, 0, 0, 0};
    TColor frame[4];
    CGlyphFont* font = nullptr;
    // Buttons without a key point in the template have no key colour.
    CBitmap* button = nullptr;
    TPoint16 buttonKey{-1, -1};
    CBitmap* scrollUp = nullptr;
    TPoint16 scrollUpKey{-1, -1};
    CBitmap* scrollDown = nullptr;
    TPoint16 scrollDownKey{-1, -1};
    CBitmap* track = nullptr;
    TPoint16 trackKey{0, 0};
    int32_t tileY1 = -1;  // -1: a third of the track image each
    int32_t tileY2 = -1;
    CBitmap* thumb = nullptr;
    TPoint16 thumbKey{-1, -1};
};

class CUIComboBox : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    class CUIComboDlg;

    CUIComboBox(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id, uint32_t targetId,
                TControlDestroyCallback destroyCallback = nullptr);
    // Deletes the part dialog wherever it lies.
    ~CUIComboBox() override;

    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    void SetStyle(uint32_t style, int redraw) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;

    // The selection when it is below the list's item count, else -1.
    int32_t GetSelection() const;
    // An index below the count is selected, focused and shown, and its text goes into the
    // edit; anything else clears the selection and the edit. notify: CBN_SELCHANGE.
    void SetSelection(int32_t index, int notify);
    // Marks an item of the open list without choosing it.
    void Highlight(int32_t index);
    void DropDown(bool open);

    // Builds the parts from the template's resources, which the combo box keeps from now on;
    // everything the parts need must be there (the loader checks before).
    void BuildParts(const TComboParts& parts);
    // Takes over resources that were read before a required one was missing, so that the
    // release gives them back.
    void KeepResources(const TComboParts& parts) { m_Resources = parts; }
    const TComboParts& Resources() const { return m_Resources; }

    bool Dropped() const { return m_Dropped; }
    int32_t DropHeight() const { return m_DropHeight; }
    void SetDropHeight(int32_t height) { m_DropHeight = height; }
    CUIComboDlg* Dialog() const { return m_Dialog; }
    CUITextW* Edit() const { return m_Edit; }
    CUISList* List() const { return m_List; }
    CUIButton* DropButton() const { return m_DropButton; }
    CUIScroll* ScrollBar() const { return m_Scroll; }
    bool HasAllParts() const;

private:
    friend class CUIComboDlg;
    // The dialog's rectangle: the combo box's, while dropped drop-height tall.
    TRect16 DialogRect() const;
    void PlaceDialog(int moveChildren);
    // The line height of the list: its vertical gap, the first item's height and 1.
    int32_t LineHeight();

    CWindow* m_SavedModal = nullptr;
    CWindow* m_SavedFocus = nullptr;
    CUITextW* m_Edit = nullptr;
    CUISList* m_List = nullptr;
    CUIButton* m_DropButton = nullptr;
    CUIButton* m_ScrollUp = nullptr;
    CUIButton* m_ScrollDown = nullptr;
    CUIBkgnd* m_EditBack = nullptr;
    CUIBkgnd* m_ListBack = nullptr;
    CUIScroll* m_Scroll = nullptr;
    CUIFrame* m_Track = nullptr;
    CUIComboDlg* m_Dialog = nullptr;
    TComboParts m_Resources;
    int32_t m_DropHeight = 0;
    int32_t m_Selection = -1;
    bool m_Dropped = false;
    char16_t m_TextBuffer[kComboTextChars] = {};
};

class CUIComboBox::CUIComboDlg : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    const char* GetClassName() const override { return s_ClassName; }
    void* IsKindOf(const char* className) override;

    CUIComboDlg(CWindow* parent, CUIComboBox* combo);
    ~CUIComboDlg() override;

    // Always the combo box's rectangle (drop-height tall while dropped).
    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    CUIComboBox* Combo() const { return m_Combo; }
    bool JustOpened() const { return m_JustOpened; }

private:
    friend class CUIComboBox;
    enum class Part { kNone, kEdit, kList, kScroll, kButton, kOther };
    Part Classify(TPoint16 point);

    CUIComboBox* m_Combo = nullptr;
    bool m_ScrollPressed = false;
    bool m_JustOpened = false;
};
