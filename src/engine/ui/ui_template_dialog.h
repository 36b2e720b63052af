// ui_template_dialog.h -- the dialog built from a UI template file: pages, radio button groups,
// page tab buttons, Tab focus order, buttons that close it with a result, resize handles and a
// title control; and the modal message box made from such a template.
//
// Control ids carry meaning in their bytes:
//   bits 24..31  page: 0 on every page, n only on page n
//   bits 16..23  kind: 2 radio button, 3 page tab button
//   bits  8..15  group (the radio buttons of one group share bits 8..31)
//   bits  0..7   index within the group, or the page a tab shows
// Special ids: 0x10001..0x10015 are resize and move handles (id - 0x10000 is the border code),
// 0x1007f the title text, 0x10080..0x100ff buttons that close the dialog with id - 0x10080.
//
// A control that a page change hides gets the mark bit 0x8000 in its style; only marked
// controls are shown again, so a control hidden by its owner stays hidden across page changes.
//
// The dialog answers the class name "CUIDialog", as every dialog of the program does; it is
// still told apart by its own identity (ZrCast<CUITemplateDialog>).
#pragma once

#include "engine/ui/ui_dialog.h"

#include <functional>

class CUITemplate;
class CWindowSystem;
struct TUITypeEntry;

constexpr uint32_t kPageHiddenMark = 0x8000;
constexpr uint32_t kIdKindRadio = 2;
constexpr uint32_t kIdKindPageTab = 3;
constexpr uint32_t kIdHandleFirst = 0x10001;
constexpr uint32_t kIdHandleLast = 0x10015;
constexpr uint32_t kIdTitle = 0x1007f;
constexpr uint32_t kIdCloseFirst = 0x10080;
constexpr uint32_t kIdCloseLast = 0x100ff;
// The controls FitDialogToText lays out beside the title in message dialogs.
constexpr uint32_t kIdMessageFitA = 0x75ee;
constexpr uint32_t kIdMessageFitB = 0x75ef;
// Virtual key of Tab and the key-event form of its release forwarded by a child (key << 16).
constexpr uint32_t kKeyTab = 9;
constexpr uint32_t kTabKeyParam = kKeyTab << 16;

// The longest name and section name LoadFromFile derives from a path.
constexpr size_t kTemplateFileNameMax = 40;
constexpr size_t kTemplateParamNameMax = 32;

class CUITemplateDialog : public CUIDialog {
public:
    static const char s_ClassName[];
    const char* GetClassName() const override { return CUIDialog::s_ClassName; }
    void* IsKindOf(const char* className) override;

    CUITemplateDialog(CWindow* parent, const TRect16& rect, uint32_t style);

    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    // Shows page 1, then opens as a dialog does; a dialog in its own system window takes the
    // title control's text as the window's caption.
    void Open() override;
    // 0 outside children; a handle's border code; otherwise the child's id without its low 16
    // bits.
    uint16_t HitMode(TPoint16 point, CCursor** cursor) override;

    // Fills the dialog from the reader's section and creates the children its " Objects"
    // section lists.
    virtual ErrName LoadTemplate(CUITemplate* reader, const TUITypeEntry* table);
    // name: the dialog's own section (null: the path's file part cut at its first "."), section:
    // the parameter section (null: name + " Params"). "BADPARAMS" for an empty path; the INI
    // reader's and the loaders' errors unchanged.
    virtual ErrName LoadFromFile(const char* path, const char* name, const char* section, const TUITypeEntry* table);

    void ShowPage(uint32_t page);
    // The index byte of the group's first button that is toggled on, or -1.
    int32_t GetRadioIndex(uint32_t groupId);
    // index 0 keeps the id's own index byte.
    void SetRadioIndex(uint32_t id, uint32_t index);
    // Moves the keyboard focus to the next TABSTOP control of the current page.
    void FocusNext();

    uint32_t Page() const { return m_Page; }

private:
    void ToggleRadioGroup(uint32_t id);

    uint32_t m_Page = 0;
};

// The name and parameter section LoadFromFile derives from a path (both cut as it cuts them).
void TemplateNamesFromPath(const char* path, std::string* name, std::string* paramSection);

// Answers a key release for a message dialog: a result, or -1 to leave the key alone.
using TMessageKeyFilter = int32_t (*)(uint32_t key, uint32_t character);

class CUIMessageDialog : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIMessageDialog(CWindow* parent, TMessageKeyFilter filter);

    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void Open() override;

    int32_t Result() const { return m_Result; }
    void SetResult(int32_t result) { m_Result = result; }

private:
    int32_t m_Result = -1;
    TMessageKeyFilter m_KeyFilter = nullptr;
};

// Whether RunMessageDialog is running (read by editor windows).
bool MessageDialogActive();

// Lays the dialog out around its text control (at least 20 pixels of margin on each side,
// centred) and centres the two other controls, as a pair, below it. 0 without dialog or text
// control.
int FitDialogToText(CUIDialog* dialog, uint32_t textId, uint32_t idA, uint32_t idB);

// Shows a modal message box built from the template file on the window system's desktop and
// pumps events until a button is clicked or the key filter answers; the result is the clicked
// button's id or the filter's answer, -1 when the pump ends first or the dialog cannot be made.
int32_t RunMessageDialog(CWindowSystem* windowSystem, const char* path, const char* text, uint32_t textId,
                         const std::function<void()>& idle, const TUITypeEntry* table, TMessageKeyFilter filter);
