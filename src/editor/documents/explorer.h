// explorer.h -- the adventure explorer: a dialog with the document tree on one side and the
// selected item's page beside it, and the path operations through which the rest of the editor
// finds, adds, renames, removes and shows items in every open explorer at once.
//
// Several explorers may be open, each with its own tree of the same document. An item is named
// by its path: the keys (names, else display texts) from below the root down, joined by "/", for
// example "CurMap/groups/12". Keys match exactly and whole: "CurMap/group" finds nothing when the
// branch is named "groups". A path operation runs in every open explorer and skips those where
// the path finds nothing.
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <functional>
#include <string>

extern const char kExplorerLayout[];  // "EditorIni/AdvExplorerDlg.ini"
// The explorer's size.
constexpr int16_t kExplorerWidth = 738;
constexpr int16_t kExplorerHeight = 652;
// Controls of the explorer template.
enum : uint32_t {
    kIdExplorerCaption = 0x100BB,
    kIdPageArea = 0x1007E,
    kIdPageAreaToggle = 0x5000,
    kIdPageAreaOnlyShown = 0x5002,
};

class CUIAdvExplorerDlg : public CUIAdvPropertyDlg {
public:
    static const char s_ClassName[];
    const char* GetClassName() const override { return s_ClassName; }
    void* IsKindOf(const char* className) override;

    CUIAdvExplorerDlg(CWindow* parent, CUIAdvPropertyPage* page, int32_t rootKind);

    // Button 0x5000 toggles page-area-only mode.
    intptr_t OnEvent(TEvent* event) override;
    // A page that goes leaves page-area-only mode first; the size limits follow the page.
    void SetPage(CUIAdvPropertyPage* page) override;
    // Enters or leaves page-area-only mode; nothing without a page, without both placeholders,
    // or when the mode is already so.
    void SetPageAreaOnly(bool on);
    void UpdateSizeLimits();
};

// The explorer dialogs among the open property dialogs, in creation order.
std::vector<CUIAdvExplorerDlg*> OpenExplorers();
// The browser of the explorer made last (null once it closed).
CUITreeBrowser* LastExplorerBrowser();

// Makes an explorer of the document at (x, y) with the template; kind 0 adventure, 1 scenario.
CUIAdvExplorerDlg* CreateAdvExplorer(int32_t x, int32_t y, const char* iniPath, int32_t kind);
// The explorer for the running edit game, centred and moved by (x, y); (-1, -1) takes the next
// cascade position (20, 30, ... 60, then 20 again).
CUIAdvExplorerDlg* OpenAdvExplorerDlg(int32_t x, int32_t y);
void CloseAllAdvExplorers();
void ShowAllAdvExplorers();
void HideAllAdvExplorers();
// The cascade position back to its start (a new edit session).
void ResetExplorerCascade();

// The item the path names in the browser; an empty or null path names the root.
CBrowseable* FindBrowseableByPath(CUITreeBrowser* browser, const char* path);

// Path operations over every open explorer.
using TItemFactory = std::function<CUIAdvBrowseable*(CUIAdvBrowseable* parent)>;
using TItemUpdater = std::function<bool(CUIAdvBrowseable* item)>;
enum : int32_t { kPathAddLast = 1, kPathAddFirst = 2, kPathAddBeforeLast = 3 };
// The factory makes an item for each explorer (registered by this call); null skips it.
void AddItemByPath(const char* path, const TItemFactory& factory, int32_t where);
void RemoveItemByPath(const char* path, bool selectParent);
void RenameItemByPath(const char* path, const char* text);
void UpdateItemByPath(const char* path, const TItemUpdater& updater);
void SortChildrenByPath(const char* path, bool keepLast);
// Removes the children of the item the path names in every explorer (keepLast: all but the last,
// a branch's "New ..." entry); a removed selection moves to the item.
void RemoveChildrenByPath(const char* path, bool keepLast);
void ShowItemInExplorer(const char* path);
// "<branch>/<handle>".
std::string MakeHandlePath(const char* branch, uint32_t handle);
void RemoveItemByHandle(const char* branch, uint32_t handle, bool selectParent);
void RenameItemByHandle(const char* branch, uint32_t handle, const char* text);

// Removes the item's descendants, deepest first, then the item.
void RemoveSubtree(CUITreeBrowser* browser, CBrowseable* item);
// Removes everything below the root; the root stays.
void ClearBrowser(CUITreeBrowser* browser);
// Fills the tree below the root for an adventure (0) or a scenario (other kinds).
void FillExplorerTree(CUITreeBrowser* browser, int32_t kind);
