// adv_pages.h -- the adventure explorer's items and the property pages they open.
//
// Every explorer item is a CUIAdvBrowseable: a panel item with a name, its key in explorer paths
// ("CurMap", "groups", a map object's decimal handle...). Selecting it opens its page, a
// CUIAdvPropertyPage laid out from an "EditorIni/Adv..." template inside the explorer dialog;
// deselecting it writes the page's edits back and closes it.
//
// A page reads the document into its controls (ReadDocument) and writes them back
// (WriteDocument). Edits are not written on every keystroke: each edit names the document
// section it touches (SetModified); the page keeps the sections pending, each once in the order
// of its first edit, and a timer writes them once per auto-apply period (500 ms, 1000 on the
// sequence page) and on close, then tells every other open page which sections changed, so each
// re-reads what it shows. A page whose Validate objects keeps its edits in the controls and
// tries again each period. Filling controls from the document cancels the change notifications
// the controls queued (RefreshControls), so filling never counts as an edit.
//
// Section names are whole strings: they are never cut to a buffer's length, so two long names
// that share a beginning stay different sections.
#pragma once

#include "editor/documents/tree_browser.h"
#include "object/handle_table.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class CUIAdvBrowseable;
class CUIAdvPropertyPage;
class CUITreeBrowser;

// The timer event a page posts to itself.
constexpr uint32_t kPageTimerEvent = 0x1B0013FF;
constexpr uint32_t kPageAutoApplyMs = 500;
constexpr uint32_t kSequencePageAutoApplyMs = 1000;
// The control notifications RefreshControls cancels.
constexpr uint32_t kPageComboSelected = 0x1A000004;
// The delete-all page's template.
extern const char kDeleteAllLayout[];  // "EditorIni/AdvDeleteAll.ini"

// The dialog that shows a page: the explorer (explorer.h) and the property dialogs of later
// branches. It keeps its page (owned by the page's item), what the tree's root is, and the page
// numbers three kinds of pages remember between openings.
class CUIAdvPropertyDlg : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    const char* GetClassName() const override { return s_ClassName; }
    void* IsKindOf(const char* className) override;

    enum : int32_t { kRootAdventure = 0, kRootScenario = 1 };

    // Joins the list of open property dialogs.
    CUIAdvPropertyDlg(CWindow* parent, CUIAdvPropertyPage* page, int32_t rootKind);
    ~CUIAdvPropertyDlg() override;

    void OnMouse(uint32_t code, TPoint16 point) override;
    virtual void SetPage(CUIAdvPropertyPage* page) { m_Page = page; }

    CUIAdvPropertyPage* GetPage() const { return m_Page; }
    int32_t GetRootKind() const { return m_RootKind; }
    bool IsPageAreaOnly() const { return m_PageAreaOnly; }
    CUITreeBrowser* GetBrowser() const { return m_Browser; }
    void SetBrowser(CUITreeBrowser* browser) { m_Browser = browser; }
    int32_t m_ConversationPage = 1;
    int32_t m_SequencePage = 2;
    int32_t m_ItemTypePage = 1;

protected:
    CUIAdvPropertyPage* m_Page = nullptr;
    int32_t m_RootKind = kRootAdventure;
    bool m_PageAreaOnly = false;
    CUITreeBrowser* m_Browser = nullptr;
};

// The open property dialogs, in creation order (the explorers among them).
const std::vector<CUIAdvPropertyDlg*>& OpenPropertyDialogs();

// An explorer item.
class CUIAdvBrowseable : public CUIPanelBrowseable {
public:
    static const char s_ClassName[];
    const char* GetClassName() const override { return s_ClassName; }
    void* IsKindOf(const char* className) override;

    // The text is translated under "editortree" unless `literal`; a null name stays null.
    CUIAdvBrowseable(const char* text, const char* iniPath, const char* name, bool literal = false);

    // Makes the page (CreatePage) when the item has none, then opens it.
    void OnSelect() override;
    void OnDeselect() override { ClosePage(); }

    // The page of this item for the holder; null: the item opens none. Items with pages
    // override it.
    virtual CUIAdvPropertyPage* CreatePage(CUIDialog* /*holder*/) { return nullptr; }
    // Loads and opens the page stored as the panel; nothing without INI path or page.
    void OpenPage();
    // Writes pending edits, tells the other pages, and closes the page.
    void ClosePage();
    // For items of one map object: centres the view on it, then opens the page.
    void OpenObjectPage();

    void SetName(const char* name);
    void SetNameFromHandle(uint32_t handle);
    bool HasName() const { return m_HasName; }
    const std::string& GetName() const { return m_Name; }
    // The key in explorer paths: the name, else the display text.
    const char* GetKey() const override { return m_HasName ? m_Name.c_str() : GetText(); }
    CUIAdvPropertyPage* GetPage() const;

private:
    std::string m_Name;
    bool m_HasName = false;
};

// A branch's item whose page deletes every element of the branch.
using TDeleteAllHandler = void (*)(CUIAdvBrowseable* item);

class CUIAdvBranchBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvBranchBrowseable(const char* text, const char* name, TDeleteAllHandler handler);
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    TDeleteAllHandler GetHandler() const { return m_Handler; }

private:
    TDeleteAllHandler m_Handler;
};

// The base of every explorer page.
class CUIAdvPropertyPage : public CUIPanelDlg {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // autoApplyMs 0: every edit is written at once. Joins the list of open pages and starts the
    // timer.
    CUIAdvPropertyPage(CUIDialog* holder, CUIAdvBrowseable* item, uint32_t autoApplyMs);
    ~CUIAdvPropertyPage() override;

    intptr_t OnEvent(TEvent* event) override;
    // Opens in the holder's placeholder, reads the document, becomes the holder's page.
    ErrName OpenPanel() override;
    void Retire() override;

    // An error name blocks the edit from being written.
    virtual ErrName Validate() { return nullptr; }
    virtual ErrName SetModified(const std::string& section);
    virtual void OnSectionChanged(const std::string& section) = 0;
    // Clears the dirty flag and cancels the notifications of filling (RefreshControls); pages
    // fill their controls first.
    virtual void ReadDocument();
    // Clears the dirty flag; pages write their controls first.
    virtual void WriteDocument();

    ErrName SetModifiedF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Cancels the change notifications queued for the page and its combo boxes' lists.
    void RefreshControls();
    // Writes pending edits and tells the other pages.
    void Flush();

    bool IsDirty() const { return m_Dirty; }
    uint32_t AutoApplyMs() const { return m_AutoApplyMs; }
    const std::vector<std::string>& PendingSections() const { return m_Pending; }
    CUIAdvBrowseable* AdvItem() const;

protected:
    // Writes and announces when dirty (the timer and the close).
    void Apply();

    std::vector<std::string> m_Pending;
    uint32_t m_AutoApplyMs;
    bool m_Dirty = false;
};

// The open pages, in the order they were made.
const std::vector<CUIAdvPropertyPage*>& OpenPropertyPages();
bool IsOpenPropertyPage(const CUIAdvPropertyPage* page);
// Flush of every open page, in list order (before a save and the integrity test).
void ApplyAllPages();
// Marks the document modified and tells every open page but `except`.
void BroadcastSectionChanged(CUIAdvPropertyPage* except, const std::string& section);
// Tells every open page; the document is not marked.
void NotifyAllPages(const std::string& section);

// A section named by a decimal handle: digits only, below 65536 ("" is handle 0).
bool IsHandleName(const std::string& section);
// Its handle, or kNoHandle.
uint32_t ParseHandleName(const std::string& section);

// The page of a branch item: any button runs the branch's delete-all handler.
class CUIAdvDeleteAllPage : public CUIAdvPropertyPage {
public:
    CUIAdvDeleteAllPage(CUIDialog* holder, CUIAdvBrowseable* item, TDeleteAllHandler handler);
    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& /*section*/) override {}

private:
    TDeleteAllHandler m_Handler;
};

// A page about map objects named by their handles.
class CUIAdvObjectPage : public CUIAdvPropertyPage {
public:
    CUIAdvObjectPage(CUIDialog* holder, CUIAdvBrowseable* item, uint32_t handle, uint32_t autoApplyMs = kPageAutoApplyMs);
    CUIAdvObjectPage(CUIDialog* holder, CUIAdvBrowseable* item, const std::vector<uint16_t>& handles,
                     uint32_t autoApplyMs = kPageAutoApplyMs);

    // Runs OnObjectChanged for a handle name of one of its objects; other sections are ignored.
    void OnSectionChanged(const std::string& section) override;
    virtual void OnObjectChanged(uint32_t /*handle*/) {}

    ErrName SetModifiedForHandle(uint32_t handle);
    void SetModifiedForAll();
    bool HasHandle(uint32_t handle) const;
    const std::deque<uint16_t>& Handles() const { return m_Handles; }

protected:
    std::deque<uint16_t> m_Handles;
};
