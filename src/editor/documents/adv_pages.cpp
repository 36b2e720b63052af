/*
 * Opens property pages for explorer items and carries their edits to the document and to the other
 * pages. Selecting an item makes its page if needed, loads the layout and lets the page read the
 * document. Edits enter through SetModified, which writes at once or leaves them for Apply, run by
 * the page's timer and by Flush; after a write, Announce tells the other open pages which sections
 * changed. Two global lists hold the open dialogs and pages: constructors add to them, and Retire
 * or the dialog's destructor removes. Calls into pages can close pages, so the lists are walked
 * over copies.
 */
#include "editor/documents/adv_pages.h"

#include "editor/documents/editor_hooks.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/objects/map_obj.h"
#include "object/handle_table.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

const char kDeleteAllLayout[] = "EditorIni/AdvDeleteAll.ini";

const char CUIAdvPropertyDlg::s_ClassName[] = "CUIAdvPropertyDlg";
void* CUIAdvPropertyDlg::IsKindOf(const char* className) {
    // Compares addresses, not text: only the class's own s_ClassName array matches, and an equal
    // string stored elsewhere does not. Anything else is left to the base class.
    if (className == s_ClassName) return this;
    return CUITemplateDialog::IsKindOf(className);
}

const char CUIAdvBrowseable::s_ClassName[] = "CUIAdvBrowseable";
void* CUIAdvBrowseable::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIPanelBrowseable::IsKindOf(className);
}

// Pages answer as the dialog they are, and to their own identity.
const char CUIAdvPropertyPage::s_ClassName[] = "CUIAdvPropertyPage";
void* CUIAdvPropertyPage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIPanelDlg::IsKindOf(className);
}

namespace adv_pages_detail {

std::vector<CUIAdvPropertyDlg*> g_Dialogs;
std::vector<CUIAdvPropertyPage*> g_Pages;

// Does nothing when the item is absent, so a page may be removed once by an explicit Retire and
// again by its destructor.
template <class T> void Erase(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Calls OnSectionChanged of every open page but `except`. A page may close others (or itself)
// while it re-reads, so the list is walked over a copy and each page checked before its call.
void Announce(CUIAdvPropertyPage* except, const std::string& section) {
    const std::vector<CUIAdvPropertyPage*> pages = g_Pages;
    for (CUIAdvPropertyPage* page : pages)
        if (page != except && IsOpenPropertyPage(page)) page->OnSectionChanged(section);
}

}  // namespace adv_pages_detail

// ---- CUIAdvPropertyDlg ----

CUIAdvPropertyDlg::CUIAdvPropertyDlg(CWindow* parent, CUIAdvPropertyPage* page, int32_t rootKind)
    : CUITemplateDialog(parent, TRect16{0, 0, 0, 0}, 0), m_Page(page), m_RootKind(rootKind) {
    adv_pages_detail::g_Dialogs.push_back(this);
}

CUIAdvPropertyDlg::~CUIAdvPropertyDlg() {
    // Leaves the list first, so that code run by the closing page below no longer finds this
    // dialog among the open ones.
    adv_pages_detail::Erase(adv_pages_detail::g_Dialogs, this);
    // The selected item's page writes its edits before the window goes.
    if (m_Browser) {
        if (auto* item = ZrCast<CUIAdvBrowseable>(m_Browser->GetSelected())) item->ClosePage();
        // The browser is about to go with the children: its items keep no owner.
        m_Browser->SetOwner(nullptr, nullptr, true);
    }
    // Panels still shown here leave before the window goes; they are deleted later.
    for (CWindow* c = m_FirstChild; c;) {
        // The next sibling is read before the panel is retired and queued for deletion, since
        // either step may change the links between the children.
        CWindow* next = c->Next();
        if (auto* panel = ZrCast<CUIPanelDlg>(c); panel && panel->Holder() == this) {
            panel->Retire();
            DeferWindowDelete(panel);
        }
        c = next;
    }
    m_Page = nullptr;
}

void CUIAdvPropertyDlg::OnMouse(uint32_t code, TPoint16 point) {
    // The mask drops bit 15, so a button code counts with or without it. A press raises the dialog
    // among its siblings unless it is already the first child, and the base class still gets the
    // event.
    if ((code & 0x7FFF) == EV_LBUTTONDOWN || (code & 0x7FFF) == EV_RBUTTONDOWN) {
        if (m_Parent && m_Parent->FirstChild() != this) m_Parent->BringChildToTop(this, 1);
    }
    CUITemplateDialog::OnMouse(code, point);
}

const std::vector<CUIAdvPropertyDlg*>& OpenPropertyDialogs() { return adv_pages_detail::g_Dialogs; }

// ---- CUIAdvBrowseable ----

CUIAdvBrowseable::CUIAdvBrowseable(const char* text, const char* iniPath, const char* name, bool literal)
    : CUIPanelBrowseable(text, iniPath, !literal) {
    SetName(name);
}

// Null and empty differ: null means no name, and GetKey falls back to the display text, while ""
// is a name of its own and becomes the key.
void CUIAdvBrowseable::SetName(const char* name) {
    TreeItemsChanged();
    m_HasName = name != nullptr;
    m_Name = name ? name : "";
}

void CUIAdvBrowseable::SetNameFromHandle(uint32_t handle) {
    // Room enough for the ten digits of 4294967295 and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", handle);
    SetName(buffer);
}

CUIAdvPropertyPage* CUIAdvBrowseable::GetPage() const { return ZrCast<CUIAdvPropertyPage>(m_Panel); }

void CUIAdvBrowseable::OnSelect() {
    // A page is made once and reused while the item holds it. Without a layout path or a holder
    // dialog none is made, and OpenPage then returns at once.
    if (!m_Panel && !m_IniPath.empty()) {
        if (CUIDialog* holder = HolderDialog()) m_Panel = CreatePage(holder);
    }
    OpenPage();
}

void CUIAdvBrowseable::OpenPage() {
    if (m_IniPath.empty() || !m_Panel) return;
    // The load comes before OpenPanel because opening a property page also fills its controls from
    // the document, and those controls come from the layout. A load error is logged and does not
    // stop the opening.
    if (ErrName err = m_Panel->LoadFromFile(m_IniPath.c_str(), nullptr, nullptr, EditorTemplateTypes()))
        LogMessage("Could not load %s: %s", m_IniPath.c_str(), err);
    if (ErrName err = m_Panel->OpenPanel()) LogMessage("Could not place %s: %s", m_IniPath.c_str(), err);
}

void CUIAdvBrowseable::ClosePage() {
    // The edits must reach the document before the panel is hidden, while the page can still read
    // its controls.
    if (CUIAdvPropertyPage* page = GetPage()) page->Flush();
    HidePanel();
}

void CUIAdvBrowseable::OpenObjectPage() {
    const uint32_t handle = ParseHandleName(GetName());
    // An item whose name is not a handle skips the centring and still opens its page; so does one
    // whose object is not a map object.
    if (handle != kNoHandle) {
        auto* object = static_cast<CHandleObject*>(GetHandleObject(handle));
        if (auto* mapObj = ZrCast<CZRMapObj>(object)) EditorCenterViewOnObject(mapObj);
    }
    // Items of one object use this as their OnSelect: the base's page opening, not theirs.
    CUIAdvBrowseable::OnSelect();
}

// ---- CUIAdvBranchBrowseable ----

CUIAdvBranchBrowseable::CUIAdvBranchBrowseable(const char* text, const char* name, TDeleteAllHandler handler)
    : CUIAdvBrowseable(text, kDeleteAllLayout, name, false), m_Handler(handler) {}

CUIAdvPropertyPage* CUIAdvBranchBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvDeleteAllPage(holder, this, m_Handler);
}

// ---- CUIAdvPropertyPage ----

CUIAdvPropertyPage::CUIAdvPropertyPage(CUIDialog* holder, CUIAdvBrowseable* item, uint32_t autoApplyMs)
    : CUIPanelDlg(holder, item, kIdPanelPlace), m_AutoApplyMs(autoApplyMs) {
    adv_pages_detail::g_Pages.push_back(this);
    // Starts the timer chain, in which each tick posts the next. With a period of 0 there is no
    // timer, and SetModified writes directly.
    if (m_AutoApplyMs) PostEvent(this, kPageTimerEvent, 0, 0, m_AutoApplyMs);
}

// Covers a page deleted without being retired first. Inside a destructor the call runs this
// class's Retire, not an override in a derived class.
CUIAdvPropertyPage::~CUIAdvPropertyPage() { Retire(); }

void CUIAdvPropertyPage::Retire() {
    // Once off the list, the page is passed over by Announce and ApplyAllPages, even if they are
    // in the middle of their walk.
    adv_pages_detail::Erase(adv_pages_detail::g_Pages, this);
    if (auto* holder = ZrCast<CUIAdvPropertyDlg>(m_Holder)) {
        // The holder may already show a newer page, whose pointer must not be cleared.
        if (holder->GetPage() == this) holder->SetPage(nullptr);
    }
    CUIPanelDlg::Retire();
}

CUIAdvBrowseable* CUIAdvPropertyPage::AdvItem() const { return ZrCast<CUIAdvBrowseable>(m_Item); }

ErrName CUIAdvPropertyPage::OpenPanel() {
    // The base's error is kept and returned at the end; reading the document and registering with
    // the holder happen either way.
    ErrName err = CUIPanelDlg::OpenPanel();
    ReadDocument();
    if (auto* holder = ZrCast<CUIAdvPropertyDlg>(m_Holder)) holder->SetPage(this);
    return err;
}

ErrName CUIAdvPropertyPage::SetModified(const std::string& section) {
    // A refused edit returns its error before the document is marked or the section is queued.
    if (ErrName err = Validate()) return err;
    SetEditorModified(true);
    if (m_AutoApplyMs == 0) {
        // The write comes before the announcement, because the other pages answer by reading the
        // document again.
        WriteDocument();
        adv_pages_detail::Announce(this, section);
        return nullptr;
    }
    // Keeps each section once, in the order of first edits: "groups", "12", "groups" leaves
    // "groups", "12".
    if (std::find(m_Pending.begin(), m_Pending.end(), section) == m_Pending.end()) m_Pending.push_back(section);
    m_Dirty = true;
    return nullptr;
}

ErrName CUIAdvPropertyPage::SetModifiedF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is formatted twice, first to measure it and then to fill it. A va_list cannot be
    // reused after vsnprintf has consumed it, so the measuring pass works on a copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string section(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own closing null: "65535"
    // has size 5 and is given 6. A formatting error leaves n negative and the section name empty.
    if (n > 0) std::vsnprintf(section.data(), section.size() + 1, format, args);
    va_end(args);
    return SetModified(section);
}

void CUIAdvPropertyPage::ReadDocument() {
    m_Dirty = false;
    RefreshControls();
}

void CUIAdvPropertyPage::WriteDocument() { m_Dirty = false; }

void CUIAdvPropertyPage::RefreshControls() {
    CEventQueue* queue = EventQueue();
    if (!queue) return;
    static const uint32_t kCodes[] = {TN_CHANGED, kPageComboSelected, CBN_EDITCHANGE, 13, LN_SELCHANGED, 11};
    // Events are cancelled by receiving window and code, so this pass reaches only those addressed
    // to the page itself.
    for (uint32_t code : kCodes) queue->CancelEvents(static_cast<CWindow*>(this), code);
    for (CWindow* c = m_FirstChild; c; c = c->Next()) {
        // A combo box's list is a window of its own with its own queued events, so it needs a
        // separate pass. Combo boxes without a list dialog are skipped.
        auto* combo = ZrCast<CUIComboBox>(c);
        if (!combo || !combo->Dialog()) continue;
        for (uint32_t code : kCodes) queue->CancelEvents(static_cast<CWindow*>(combo->Dialog()), code);
    }
}

void CUIAdvPropertyPage::Apply() {
    if (!m_Dirty) return;
    // Cleared before the write, so that a nested Apply during WriteDocument returns at once
    // instead of writing again.
    m_Dirty = false;
    WriteDocument();
    std::vector<std::string> pending;
    // The sections move to a local list before anyone is told. Edits that arrive during the
    // announcements go into the emptied m_Pending for the next round and cannot disturb this loop.
    pending.swap(m_Pending);
    for (const std::string& section : pending) adv_pages_detail::Announce(this, section);
}

void CUIAdvPropertyPage::Flush() { Apply(); }

intptr_t CUIAdvPropertyPage::OnEvent(TEvent* event) {
    if (event->code == kPageTimerEvent) {
        // A retired page drops the tick without posting another, which ends its timer chain.
        if (m_Retired) return 0;
        // Validate returns null when all is well. With an error the page stays dirty, and the next
        // tick tries again.
        if (!Validate()) Apply();
        // Checked a second time because Apply may have led to this page being closed.
        if (m_AutoApplyMs && !m_Retired) PostEvent(this, kPageTimerEvent, 0, 0, m_AutoApplyMs);
        return 0;
    }
    return CUIPanelDlg::OnEvent(event);
}

const std::vector<CUIAdvPropertyPage*>& OpenPropertyPages() { return adv_pages_detail::g_Pages; }

bool IsOpenPropertyPage(const CUIAdvPropertyPage* page) {
    const auto& pages = adv_pages_detail::g_Pages;
    // Only addresses are compared and the page is not touched, so the question may be asked about
    // a page that has since been deleted.
    return page && std::find(pages.begin(), pages.end(), page) != pages.end();
}

void ApplyAllPages() {
    // Writing one page can close others, so the walk uses a copy and looks each page up again
    // before its Flush.
    const std::vector<CUIAdvPropertyPage*> pages = adv_pages_detail::g_Pages;
    for (CUIAdvPropertyPage* page : pages)
        if (IsOpenPropertyPage(page)) page->Flush();
}

void BroadcastSectionChanged(CUIAdvPropertyPage* except, const std::string& section) {
    SetEditorModified(true);
    adv_pages_detail::Announce(except, section);
}

void NotifyAllPages(const std::string& section) { adv_pages_detail::Announce(nullptr, section); }

namespace adv_pages_detail {
bool ReadHandle(const std::string& section, uint32_t* out) {
    uint32_t value = 0;
    for (char c : section) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checked after each digit, so the value is at most 65535 before the next multiplication
        // and cannot overflow: 655359 is the largest possible result. "65536" fails at its last
        // digit, and "007" reads as 7. The output is set only on success.
        if (value >= 65536) return false;
    }
    *out = value;
    return true;
}
}  // namespace adv_pages_detail

bool IsHandleName(const std::string& section) {
    uint32_t value = 0;
    return adv_pages_detail::ReadHandle(section, &value);
}

uint32_t ParseHandleName(const std::string& section) {
    uint32_t value = 0;
    return adv_pages_detail::ReadHandle(section, &value) ? value : kNoHandle;
}

// ---- CUIAdvDeleteAllPage ----

CUIAdvDeleteAllPage::CUIAdvDeleteAllPage(CUIDialog* holder, CUIAdvBrowseable* item, TDeleteAllHandler handler)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_Handler(handler) {}

intptr_t CUIAdvDeleteAllPage::OnEvent(TEvent* event) {
    // A click ends here and does not reach the base class; with a null handler it has no effect.
    // Other events, the page's timer among them, go on to the base.
    if (event->code == BN_CLICK) {
        // The handler may remove this page's item and so close the page: the page stays alive
        // (its deletion is deferred) but touches nothing of its own afterwards.
        if (m_Handler) m_Handler(AdvItem());
        return 0;
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

// ---- CUIAdvObjectPage ----

CUIAdvObjectPage::CUIAdvObjectPage(CUIDialog* holder, CUIAdvBrowseable* item, uint32_t handle, uint32_t autoApplyMs)
    : CUIAdvPropertyPage(holder, item, autoApplyMs) {
    // Handles are kept in 16 bits, the same range that ParseHandleName accepts.
    m_Handles.push_back(static_cast<uint16_t>(handle));
}

CUIAdvObjectPage::CUIAdvObjectPage(CUIDialog* holder, CUIAdvBrowseable* item, const std::vector<uint16_t>& handles,
                                   uint32_t autoApplyMs)
    : CUIAdvPropertyPage(holder, item, autoApplyMs), m_Handles(handles.begin(), handles.end()) {}

void CUIAdvObjectPage::OnSectionChanged(const std::string& section) {
    const uint32_t handle = ParseHandleName(section);
    // For a page on objects 12 and 40, "12" leads to OnObjectChanged(12), while "13" and "groups"
    // are ignored.
    if (handle == kNoHandle || !HasHandle(handle)) return;
    OnObjectChanged(handle);
}

ErrName CUIAdvObjectPage::SetModifiedForHandle(uint32_t handle) {
    // The decimal text is the form ParseHandleName reads back, so other object pages showing this
    // handle recognise the section.
    return SetModifiedF("%d", static_cast<int>(handle & 0xFFFF));
}

void CUIAdvObjectPage::SetModifiedForAll() {
    // Walks a copy, because with a period of 0 each call writes and announces at once, and code
    // run by that could change m_Handles. Each object becomes a section of its own.
    for (uint16_t h : std::deque<uint16_t>(m_Handles)) SetModifiedForHandle(h);
}

bool CUIAdvObjectPage::HasHandle(uint32_t handle) const {
    if (handle == kNoHandle) return false;
    // The stored 16-bit values are widened for the comparison, so a handle above 65535 matches
    // none of them.
    return std::find(m_Handles.begin(), m_Handles.end(), handle) != m_Handles.end();
}
