/*
 * Turns a UI template file into a working dialog and runs such a dialog as a modal message box.
 * Loading derives section names from the path, reads the INI, and has the template loaders create
 * the child controls. From then on behaviour is driven by the bytes of each child's id: a click
 * event carries the id, and the handlers walk the child list to switch pages, move a radio choice
 * or close the dialog. A message box stores its answer instead of closing itself, and the pump
 * loop polls that answer and does the deleting. That loop must load, set the text, fit and grow
 * the box before it opens and centres it.
 */
#include "engine/ui/ui_template_dialog.h"

#include "engine/core/hash_ini.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>

// Both arrays serve as identities by address: IsKindOf compares the pointer, not the characters. A
// cast must therefore pass the class's own array; an equal string stored elsewhere does not match.
const char CUITemplateDialog::s_ClassName[] = "CUITemplateDialog";
const char CUIMessageDialog::s_ClassName[] = "CUIMessageDialog";

namespace ui_template_dialog_detail {

// True while a message box is pumping events. RunMessageDialog saves and restores the old value,
// so a box opened from within another leaves the flag set for the outer one.
bool g_MessageDialogActive = false;

uint32_t PageOf(uint32_t id) { return id >> 24; }
uint32_t KindOf(uint32_t id) { return (id >> 16) & 0xFF; }
// The group keeps the page and kind bytes as well, so equal group bytes on different pages are
// different groups: 0x20106 belongs to group 0x20100, while 0x01020106 belongs to 0x01020100.
uint32_t GroupOf(uint32_t id) { return id & 0xFFFFFF00u; }

// Rectangles hold 16-bit coordinates but are computed in 32 bits. Clamping makes 40000 into 32767,
// where a plain cast would wrap it to a negative position.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

// The caption of a dialog that lives in its own system window follows its title control.
void CopyTitle(CUITemplateDialog* dialog) {
    if (!(dialog->GetStyle() & DLG_OWNWINDOW) || !dialog->Desktop() || !dialog->Desktop()->SystemWindow()) return;
    CUITextW* title = dialog->GetControlAs<CUITextW>(kIdTitle);
    if (!title) return;
    char text[256];
    // A non-zero answer from GetText means there is no text to use, and the window keeps its
    // present caption.
    if (title->GetText(text, sizeof text)) return;
    dialog->Desktop()->SystemWindow()->SetText(text);
}

// A message longer than its text control makes the box taller: the text control and every
// control that reaches below it grow, the controls under it move down, all by the height the
// wrapped lines lack, as far as the desktop's height allows.
void GrowToMessage(CUIDialog* dialog, CUITextW* message, const TRect16& desktop) {
    if (!dialog || !message) return;
    const TRect16 t = message->Rect(), d = dialog->Rect();
    // For example, 5 lines of 14 pixels need 70; a control from 20 to 59 has 40, because both
    // edges count. A dialog 100 high on a desktop 480 high has room for 380 more, so everything
    // grows by the missing 30.
    const int32_t need = message->GetLineCount() * message->LineHeight();
    const int32_t have = int32_t{t.bottom} - t.top + 1;
    const int32_t room = (int32_t{desktop.bottom} - desktop.top + 1) - (int32_t{d.bottom} - d.top + 1);
    const int32_t grow = std::min(need - have, room);
    // Nothing ever shrinks: text that already fits, or a dialog as tall as the desktop, leaves the
    // layout alone.
    if (grow <= 0) return;
    TRect16 nd = d;
    nd.bottom = Clamp16(int32_t{d.bottom} + grow);
    dialog->SetRect(nd, 1, 0);
    for (CWindow* c = dialog->FirstChild(); c; c = c->Next()) {
        TRect16 r = c->Rect();
        // The comparisons use t, the message's rectangle from before the growth. Reading it afresh
        // in the loop would misplace the children that come after the message in the list.
        if (c == message || (r.top <= t.bottom && r.bottom >= t.bottom)) {
            r.bottom = Clamp16(int32_t{r.bottom} + grow);
        } else if (r.top > t.bottom) {
            r = OffsetRect16(r, 0, grow);
        } else {
            continue;
        }
        c->SetRect(r, 1, 1);
    }
}

}  // namespace ui_template_dialog_detail

bool MessageDialogActive() { return ui_template_dialog_detail::g_MessageDialogActive; }

void TemplateNamesFromPath(const char* path, std::string* name, std::string* paramSection) {
    std::string file = path ? path : "";
    // Template paths may come from data written with either separator.
    std::replace(file.begin(), file.end(), '\\', '/');
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos) file.erase(0, slash + 1);
    // The name is cut to 40 characters before the dot is looked for, so a long name may lose its
    // extension here already. The first dot ends it: "a.b.ini" gives "a".
    file = file.substr(0, kTemplateFileNameMax);
    const size_t dot = file.find('.');
    if (dot != std::string::npos) file.erase(dot);
    if (name) *name = file;
    // The 32-character limit applies to the name alone; " Params" is added after it. A null path
    // gives an empty name and the section " Params".
    if (paramSection) *paramSection = file.substr(0, kTemplateParamNameMax) + " Params";
}

CUITemplateDialog::CUITemplateDialog(CWindow* parent, const TRect16& rect, uint32_t style) : CUIDialog(parent, rect, style) {}

void* CUITemplateDialog::IsKindOf(const char* className) {
    if (className == s_ClassName) return static_cast<void*>(this);
    return CUIDialog::IsKindOf(className);
}

ErrName CUITemplateDialog::LoadTemplate(CUITemplate* reader, const TUITypeEntry* table) {
    return LoadTemplateTree(this, reader, nullptr, nullptr, table);
}

ErrName CUITemplateDialog::LoadFromFile(const char* path, const char* name, const char* section, const TUITypeEntry* table) {
    // The open bit is cleared before the path is checked, so it is gone even when loading fails.
    // The dialog is opened only by a later call to Open.
    ModifyStyle(0, DLG_OPEN, 0);
    if (!path || !*path) return ERR_BADPARAMS;
    std::string ownName, paramSection;
    TemplateNamesFromPath(path, &ownName, &paramSection);
    if (name) ownName = name;
    // An explicit section wins; otherwise a given name also renames the parameter section. The
    // path "menus/options.ini" with the name "video" reads "video" and "video Params".
    if (section) paramSection = section;
    else if (name) paramSection = ownName.substr(0, kTemplateParamNameMax) + " Params";
    auto ini = std::make_unique<CHashIni>(100, 1000);
    if (ErrName err = ini->Load(path)) return err;
    // The reader keeps a pointer to the INI object, so it is declared after it and destroyed
    // first, while the INI still exists.
    CUITemplate reader(ini.get(), paramSection.c_str(), ownName.c_str());
    // The reader's constructor does not report errors. An empty section name is the sign that the
    // dialog's own section was not found.
    if (reader.Section().empty()) return ERR_NOTFOUND;
    return LoadTemplate(&reader, table);
}

void CUITemplateDialog::Open() {
    // The page is settled before the base class opens the dialog, so controls of other pages are
    // already hidden by then. Reopening always returns to page 1.
    ShowPage(1);
    CUIDialog::Open();
    ui_template_dialog_detail::CopyTitle(this);
}

uint16_t CUITemplateDialog::HitMode(TPoint16 point, CCursor** /*cursor*/) {
    CWindow* child = ChildFromPoint(point);
    if (!child) return 0;
    const uint32_t id = child->GetId();
    if (id >= kIdHandleFirst && id <= kIdHandleLast) return static_cast<uint16_t>(id - 0x10000);
    // The id without its low half: always 0 in 16 bits, kept for dialogs that widen it.
    return static_cast<uint16_t>(id & 0xFFFF0000u);
}

void CUITemplateDialog::ShowPage(uint32_t page) {
    using namespace ui_template_dialog_detail;
    CWindow* tab = nullptr;
    for (CWindow* c = m_FirstChild; c; c = c->Next()) {
        const uint32_t id = c->GetId();
        const uint32_t onPage = PageOf(id);
        if (onPage != 0) {
            const uint32_t style = c->GetStyle();
            if (onPage == page) {
                // Only the mark brings a control back, and it is removed in the same step.
                // Otherwise a control its owner hides later would reappear at the next page
                // change.
                if (style & kPageHiddenMark) c->SetStyle((style & ~kPageHiddenMark) | WS_VISIBLE, 1);
            } else if (style & WS_VISIBLE) {
                // A control that is already invisible is passed over: it either carries the mark
                // from an earlier change or was hidden by its owner and must not gain one.
                c->SetStyle((style & ~WS_VISIBLE) | kPageHiddenMark, 1);
            }
        }
        if (KindOf(id) == kIdKindPageTab) {
            if (CUIButton* b = ZrCast<CUIButton>(c)) {
                const bool shown = (id & 0xFFFF) == page;
                // The toggle state is the reverse of a radio button's: the tab of the shown page
                // gets 0, the other tabs get 1.
                b->SetToggleState(shown ? 0 : 1, 1);
                if (shown) tab = c;
            }
        }
    }
    // Raising the tab changes the order of the children, so it waits until the walk over them is
    // finished.
    if (tab) BringChildToTop(tab, 1);
    Invalidate(nullptr, 0);
    m_Page = page;
}

int32_t CUITemplateDialog::GetRadioIndex(uint32_t groupId) {
    using namespace ui_template_dialog_detail;
    for (CWindow* c = m_FirstChild; c; c = c->Next()) {
        const uint32_t id = c->GetId();
        if (GroupOf(id) != GroupOf(groupId)) continue;
        CUIButton* b = ZrCast<CUIButton>(c);
        // The group's first toggled button in child order decides. Index 0 is a valid answer, so
        // callers must test for -1 and not for zero.
        if (b && b->ToggleState() != 0) return static_cast<int32_t>(id & 0xFF);
    }
    return -1;
}

void CUITemplateDialog::SetRadioIndex(uint32_t id, uint32_t index) {
    // The index replaces the low byte: id 0x20100 with index 7 selects 0x20107. Only the low 8
    // bits of the index are used.
    if (index != 0) id = (id & 0xFFFFFF00u) | (index & 0xFF);
    ToggleRadioGroup(id);
}

void CUITemplateDialog::ToggleRadioGroup(uint32_t id) {
    using namespace ui_template_dialog_detail;
    for (CWindow* c = m_FirstChild; c; c = c->Next()) {
        const uint32_t cid = c->GetId();
        if (GroupOf(cid) != GroupOf(id)) continue;
        // Buttons of the group that do not match are switched off, so an id that no button bears
        // leaves the whole group off.
        if (CUIButton* b = ZrCast<CUIButton>(c)) b->SetToggleState(cid == id ? 1 : 0, 1);
    }
}

void CUITemplateDialog::FocusNext() {
    using namespace ui_template_dialog_detail;
    CDesktop* desktop = m_Desktop;
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    if (!focus) return;
    CWindow* start = focus;
    CWindow* end = focus;
    if (CWindow* parent = focus->Parent()) {
        if (auto* drop = ZrCast<CUIComboBox::CUIComboDlg>(parent)) {
            if (drop->Combo()) {
                // With the focus in a combo box's drop-down list, the walk starts from the combo
                // box, because the list's parent is not this dialog.
                start = drop->Combo();
                end = drop;
            }
        }
    }
    // The walk follows sibling links, so it makes sense only from a direct child. A focus nested
    // deeper or in another dialog is left where it is.
    if (start->Parent() != this) return;
    // Walk towards the head (the order in which the controls were made), wrapping to the tail;
    // at most one round, so an end that is not among the children still stops the walk.
    int budget = 0;
    for (CWindow* c = m_FirstChild; c; c = c->Next()) ++budget;
    CWindow* c = start;
    for (int i = 0; i < budget; ++i) {
        c = c->Prev() ? c->Prev() : m_LastChild;
        if (c == end || c == start) break;
        const uint32_t page = PageOf(c->GetId());
        // Page 0 controls take part on every page. Visibility is not tested here; the page
        // comparison is what keeps the focus off the controls of other pages.
        if ((c->GetStyle() & WS_TABSTOP) && (page == 0 || page == m_Page)) {
            desktop->SetFocus(c);
            return;
        }
    }
}

intptr_t CUITemplateDialog::OnEvent(TEvent* event) {
    using namespace ui_template_dialog_detail;
    const uint32_t code = event->code;
    if (code == BN_CLICK) {
        const uint32_t id = static_cast<uint32_t>(event->p1);
        if (id >= kIdCloseFirst && id <= kIdCloseLast) {
            // Close gets the offset from the first close id, so 0x10081 ends the dialog with
            // result 1. No member may be touched afterwards.
            Close(static_cast<intptr_t>(id - kIdCloseFirst));
            return 1;  // the dialog is gone
        }
        if (KindOf(id) == kIdKindRadio) ToggleRadioGroup(id);
        else if (KindOf(id) == kIdKindPageTab) ShowPage(id & 0xFFFF);
    } else if (code == TN_CHANGED) {
        CWindow* source = event->sourceKind == EVS_WINDOW ? static_cast<CWindow*>(event->source) : nullptr;
        // The caption follows the title control for as long as the dialog lives, not just at
        // opening.
        if (source && source->GetId() == kIdTitle) CopyTitle(this);
    } else if (code == EV_KEYUP + EV_PARENT_OFFSET && event->p1 >= static_cast<intptr_t>(kTabKeyParam) &&
               event->p1 <= static_cast<intptr_t>(kTabKeyParam | 0xFFFF)) {
        FocusNext();
    }
    return CUIDialog::OnEvent(event);
}

void CUITemplateDialog::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if ((code == EV_KEYUP || code == EV_KEYUP + EV_PARENT_OFFSET) && keyHigh == kKeyTab && m_Desktop &&
        m_Desktop->GetFocus()) {
        CWindowSystem* ws = m_Desktop->WindowSystem();
        // 17 is the virtual key code of Ctrl. Ctrl+Tab is passed on to the base class and moves no
        // focus here.
        if (!ws || !ws->IsKeyDown(17)) {
            FocusNext();
            return;
        }
    }
    CUIDialog::OnKey(code, keyHigh, keyLow);
}

// ---- the message dialog ----

CUIMessageDialog::CUIMessageDialog(CWindow* parent, TMessageKeyFilter filter)
    : CUITemplateDialog(parent, kEmptyRect16, 0), m_KeyFilter(filter) {}

void* CUIMessageDialog::IsKindOf(const char* className) {
    if (className == s_ClassName) return static_cast<void*>(this);
    return CUITemplateDialog::IsKindOf(className);
}

void CUIMessageDialog::Open() {
    ModifyStyle(DLG_MODAL, 0, 1);
    CUITemplateDialog::Open();
}

intptr_t CUIMessageDialog::OnEvent(TEvent* event) {
    if (event->code == BN_CLICK) {
        // The whole id is kept as the answer, so 0x10081 is reported as such and not as 1. Any
        // button that sends a click ends the box, since the loop waits for a value other than -1.
        m_Result = static_cast<int32_t>(event->p1);
        // The message loop reads the result and deletes the dialog itself; a close button must
        // not delete it under the loop's feet.
        const uint32_t id = static_cast<uint32_t>(event->p1);
        if (id >= kIdCloseFirst && id <= kIdCloseLast) return 1;
    }
    return CUITemplateDialog::OnEvent(event);
}

void CUIMessageDialog::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // The filter is asked only while there is no answer yet, so a later key release cannot replace
    // the one that ended the box.
    if (code == EV_KEYUP && m_KeyFilter && m_Result == -1) {
        m_Result = m_KeyFilter(keyHigh, keyLow);
        if (m_Result != -1) return;
    }
    CUITemplateDialog::OnKey(code, keyHigh, keyLow);
}

int FitDialogToText(CUIDialog* dialog, uint32_t textId, uint32_t idA, uint32_t idB) {
    using ui_template_dialog_detail::Clamp16;
    if (!dialog) return 0;
    CUITextW* text = dialog->GetControlAs<CUITextW>(textId);
    if (!text) return 0;
    constexpr int32_t kMargin = 20;
    const TRect16 d = dialog->Rect();
    const TRect16 t = text->Rect();
    // The wider of the measured text and the control counts. Text of 220 pixels in a dialog 200
    // wide asks for 260, and a dialog at 0 to 199 then ends at 259.
    const int32_t textWidth = std::max<int32_t>(text->TextWidth(), int32_t{t.right} - t.left + 1);
    const int32_t width = std::max<int32_t>(int32_t{d.right} - d.left + 1, textWidth + 2 * kMargin);
    TRect16 nd = d;
    nd.right = Clamp16(int32_t{d.left} + width - 1);
    dialog->SetRect(nd, 1, 0);
    const int32_t centre = (int32_t{nd.left} + nd.right) / 2;
    auto centreOn = [centre](CWindow* w) {
        const TRect16 r = w->Rect();
        // The control keeps its width and its vertical place; only its horizontal position
        // changes.
        const int32_t half = (int32_t{r.right} - r.left) / 2;
        const int32_t left = centre - half;
        w->SetRect(TRect16{Clamp16(left), r.top, Clamp16(left + (int32_t{r.right} - r.left)), r.bottom}, 1, 1);
    };
    centreOn(text);
    // The two other controls (the buttons of a message box) keep their places beside each
    // other; the pair is centred as one.
    CWindow* pair[2] = {dialog->GetControl(idA, CUIControl::s_ClassName), dialog->GetControl(idB, CUIControl::s_ClassName)};
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (CWindow* c : pair) {
        if (!c) continue;
        left = std::min<int32_t>(left, c->Rect().left);
        right = std::max<int32_t>(right, c->Rect().right);
    }
    // With neither control present the start values remain, left stays above right and nothing
    // moves. Around centre 129, buttons at 20..79 and 90..149 have their middle at 84 and shift by
    // 45 to 65..124 and 135..194.
    if (left <= right) {
        const int32_t dx = centre - (left + right) / 2;
        for (CWindow* c : pair) {
            if (c) c->SetRect(OffsetRect16(c->Rect(), dx, 0), 1, 1);
        }
    }
    return 1;
}

int32_t RunMessageDialog(CWindowSystem* windowSystem, const char* path, const char* text, uint32_t textId,
                         const std::function<void()>& idle, const TUITypeEntry* table, TMessageKeyFilter filter) {
    using namespace ui_template_dialog_detail;
    if (!windowSystem) return -1;
    CDesktop* desktop = nullptr;
    for (CSystemWindow* sw = windowSystem->FirstWindow(); sw && !desktop; sw = sw->Next()) {
        if (sw->EventTarget()) desktop = ZrCast<CDesktop>(static_cast<CWindow*>(sw->EventTarget()));
    }
    if (!desktop) return -1;
    auto* dialog = new (std::nothrow) CUIMessageDialog(desktop, filter);
    if (!dialog) return -1;
    CUIDialog* alive = dialog;
    // The dialog clears this pointer when it is destroyed, which is how the loop learns that an
    // event handler deleted it.
    dialog->SetOwnerRef(&alive);
    if (dialog->LoadFromFile(path, nullptr, nullptr, table)) {
        delete dialog;
        return -1;
    }
    // The message goes in before the box is laid out, so that the layout makes room for it.
    CUITextW* message = dialog->GetControlAs<CUITextW>(textId);
    if (message) message->SetText(text ? text : "", 0);
    // The width follows the title, not the message. The message only adds height in the next step,
    // once its text is set.
    FitDialogToText(dialog, kIdTitle, kIdMessageFitA, kIdMessageFitB);
    GrowToMessage(dialog, message, desktop->Rect());
    dialog->Open();
    const TRect16 r = dialog->Rect(), dr = desktop->Rect();
    // The middles are matched: a box at 0..199 on a desktop at 0..639 moves by 319 - 99 = 220.
    const int32_t dx = (int32_t{dr.left} + dr.right) / 2 - (int32_t{r.left} + r.right) / 2;
    const int32_t dy = (int32_t{dr.top} + dr.bottom) / 2 - (int32_t{r.top} + r.bottom) / 2;
    dialog->SetRect(OffsetRect16(r, dx, dy), 1, 1);

    const bool savedActive = g_MessageDialogActive;
    g_MessageDialogActive = true;
    dialog->ModifyStyle(WS_VISIBLE | DLG_MODAL, 0, 1);
    desktop->BringChildToTop(dialog, 1);
    desktop->SetFocus(dialog);
    desktop->ModifyStyle(0, DS_NORENDER, 1);

    int running = windowSystem->Pump();
    // The order of the tests matters: the result may be read only after alive has shown that the
    // dialog still exists.
    while (running && alive && dialog->Result() == -1) {
        if (idle) idle();
        running = windowSystem->Pump();
    }
    int32_t result = -1;
    // A dialog that was destroyed during the loop is not deleted again, and the answer stays -1.
    if (alive) {
        result = dialog->Result();
        dialog->ModifyStyle(0, WS_VISIBLE, 1);
        dialog->Invalidate(nullptr, 0);
        delete dialog;
    }
    g_MessageDialogActive = savedActive;
    return result;
}
