// tree_browser.h -- the editor's tree framework: tree items, the tree view that shows them, the
// panel an item shows while it is selected, and the registry that owns every item.
//
// Two trees are built from it: the adventure explorer (explorer.h), whose items open property
// pages, and the map tools dialog, whose items open tool settings panels.
//
// Ownership: every item the editor makes goes through RegisterTreeItem right after construction
// and belongs to the registry from then on. Taking an item out of a tree never deletes it (the
// explorer rebuilds its branches by removing and adding items again); DeleteAllTreeItems deletes
// them all when the edit mode ends.
//
// Panels (and the property pages built on them) are often closed from inside their own event
// handlers: a page's button removes its own item from the tree. A closed panel is therefore
// taken off the screen at once and deleted later (DeferWindowDelete), when no handler of it can
// be running: at the next edit frame, or when the explorers close.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CBitmap;
class CBrowser;
class CGlyphFont;
class CUIPanelDlg;
class CUITreeBrowseable;
class CUITreeBrowser;
struct TUITypeEntry;

// Placeholder ids of the editor's templates.
constexpr uint32_t kIdPanelPlace = 0x1007F;
constexpr uint32_t kIdTreePlace = 0x100FA;
// Style of the tree view.
constexpr uint32_t kTreeBrowserStyle = 0x30000003;
// The tree's resources.
extern const char kTreeArrowsImage[];  // "EditorRes/TreeArrows.bmp"
extern const char kTreeFont[];         // "fonts/tahoma13b.apf"
// The translation context of tree item texts.
extern const char kTreeTextContext[];  // "editortree"

// An index path: the 1-based position of the top-level item, then of each next item among its
// parent's children, ended by 0.
using TIndexPath = std::vector<uint32_t>;

// The UI types the editor's templates are built with.
const TUITypeEntry* EditorTemplateTypes();

// The abstract tree item.
class CBrowseable : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    ~CBrowseable() override = default;

    virtual CBrowser* GetBrowser() const = 0;
    virtual CBrowseable* GetParent() const = 0;
    virtual CBrowseable* GetFirstChild() const = 0;
    virtual CBrowseable* GetNextSibling() const = 0;
    virtual bool HasChildren() const { return GetFirstChild() != nullptr; }
    virtual bool CanExpand() const { return false; }
    virtual void OnExpand() {}
    virtual void OnCollapse() {}
    virtual void OnSelect() {}
    virtual void OnDeselect() {}
    // Appends this item's path (below `child` when given) to `path`; see tree_browser.cpp.
    virtual bool GetIndexPath(TIndexPath* path, const CBrowseable* child) const;
    // The item the rest of the path names below this one; null when a number is too large.
    virtual CBrowseable* FindByIndexPath(const uint32_t* path, size_t count, bool populate);
};

// The node the tree control links, with its way back to the item.
struct TBrowseNode : TCommonTreeItem {
    CUITreeBrowseable* item = nullptr;
};

// An item with a display text, linked into a CUITreeBrowser.
class CUITreeBrowseable : public CBrowseable {
    ZR_DECLARE_CLASS()
public:
    // With `translate`, the text is translated under "editortree"; a null text stays null.
    CUITreeBrowseable(const char* text, CBitmap* image, CBrowser* owner, uint32_t dataWord, bool translate);
    ~CUITreeBrowseable() override;
    CUITreeBrowseable(const CUITreeBrowseable&) = delete;
    CUITreeBrowseable& operator=(const CUITreeBrowseable&) = delete;

    CBrowser* GetBrowser() const override { return m_Owner; }
    CBrowseable* GetParent() const override { return FromNode(m_Node.parent); }
    CBrowseable* GetFirstChild() const override { return FromNode(m_Node.firstChild); }
    CBrowseable* GetNextSibling() const override { return FromNode(m_Node.next); }
    bool CanExpand() const override { return m_Node.firstChild != nullptr; }
    bool GetIndexPath(TIndexPath* path, const CBrowseable* child) const override;
    CBrowseable* FindByIndexPath(const uint32_t* path, size_t count, bool populate) override;

    // A plain copy (no translation); null clears it.
    void SetText(const char* text);
    // The item's key in paths: its display text here; explorer items answer their name.
    virtual const char* GetKey() const { return GetText(); }
    // Never null ("" without text).
    const char* GetText() const { return m_Text ? m_Text.get() : ""; }
    bool HasText() const { return m_Text != nullptr; }

    TBrowseNode* Node() { return &m_Node; }
    const TBrowseNode* Node() const { return &m_Node; }
    uint32_t Flags() const { return m_Node.flags; }
    void SetOwner(CBrowser* owner) { m_Owner = owner; }
    CUITreeBrowseable* ParentItem() const { return FromNode(m_Node.parent); }
    CUITreeBrowseable* FirstChildItem() const { return FromNode(m_Node.firstChild); }
    CUITreeBrowseable* NextItem() const { return FromNode(m_Node.next); }

    static CUITreeBrowseable* FromNode(const TTreeItem* node) {
        return node ? static_cast<const TBrowseNode*>(node)->item : nullptr;
    }

private:
    TBrowseNode m_Node;
    CBrowser* m_Owner = nullptr;
    std::unique_ptr<char[]> m_Text;
};

// An item that shows a panel dialog, laid out from its template, while it is selected.
class CUIPanelBrowseable : public CUITreeBrowseable {
public:
    // An empty or null INI path: no panel.
    CUIPanelBrowseable(const char* text, const char* iniPath, bool translate);
    ~CUIPanelBrowseable() override;

    void OnSelect() override { ShowPanel(); }
    void OnDeselect() override { HidePanel(); }

    // Opens the panel in the dialog that holds this item's browser.
    virtual void ShowPanel();
    // Closes the panel (deleted once no handler of it runs).
    virtual void HidePanel();

    const std::string& GetIniPath() const { return m_IniPath; }
    void SetIniPath(const char* path) { m_IniPath = path ? path : ""; }
    CUIPanelDlg* GetPanel() const { return m_Panel; }
    // Takes the panel (derived items make their own page, then open it).
    void SetPanel(CUIPanelDlg* panel) { m_Panel = panel; }
    // The dialog that holds this item's browser, or null.
    CUIDialog* HolderDialog() const;

protected:
    std::string m_IniPath;
    CUIPanelDlg* m_Panel = nullptr;
};

// The abstract tree view.
class CBrowser : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    ~CBrowser() override = default;

    virtual CBrowseable* GetRoot() const = 0;
    virtual CBrowseable* FindByIndexPath(const uint32_t* /*path*/, size_t /*count*/, bool /*populate*/) { return nullptr; }
    virtual CBrowseable* GetSelected() const { return nullptr; }
    // where: 0 before the anchor, 1 after it, 2 its first child, 3 its last child.
    virtual void AddItem(CBrowseable* /*item*/, CBrowseable* /*anchor*/, int32_t /*where*/) {}
    virtual void RemoveItem(CBrowseable* /*item*/) {}
    virtual TIndexPath GetIndexPath(const CBrowseable* /*item*/) const { return {}; }
};

enum : int32_t { kAddBefore = 0, kAddAfter = 1, kAddFirstChild = 2, kAddLastChild = 3 };

// The editor's tree view control.
class CUITreeBrowser : public CCommonTreeBox, public CBrowser {
public:
    static const char s_ClassName[];
    const char* GetClassName() const override { return s_ClassName; }
    void* IsKindOf(const char* className) override;

    CUITreeBrowser(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id);
    // Clears the owner of every item; the items stay with the registry.
    ~CUITreeBrowser() override;

    CBrowseable* GetRoot() const override { return CUITreeBrowseable::FromNode(m_Roots); }
    CBrowseable* FindByIndexPath(const uint32_t* path, size_t count, bool populate) override;
    CBrowseable* GetSelected() const override { return CUITreeBrowseable::FromNode(m_Selected); }
    void AddItem(CBrowseable* item, CBrowseable* anchor, int32_t where) override;
    void RemoveItem(CBrowseable* item) override;
    TIndexPath GetIndexPath(const CBrowseable* item) const override;
    CBrowseable* FindByIndexPath(const TIndexPath& path, bool populate) {
        return FindByIndexPath(path.data(), path.size(), populate);
    }

    // The owner of the item (null: the first top-level item); with `recursive` also of its
    // following siblings and of everything below them.
    void SetOwner(CBrowser* owner, CUITreeBrowseable* item, bool recursive);

    // The control's own operations: a press on a row with children toggles it, then selects it;
    // selecting runs the old item's OnDeselect and the new one's OnSelect; expanding a childless
    // item lets it populate itself first.
    void OnMouse(uint32_t code, TPoint16 point) override;
    void SelectItem(TTreeItem* node) override;
    void Expand(TTreeItem* node, int animate, int redraw) override;
    void Collapse(TTreeItem* node, int animate, int redraw) override;
    ErrName Setup(TTreeItem* roots, CBitmap* buttonImage, uint32_t keyColor, int16_t rowHeight, int16_t indent,
                  int16_t frames, uint32_t reserved, uint32_t verticalBarId, uint32_t horizontalBarId,
                  int16_t leftMargin) override;

    // Makes the item the selected one without running OnDeselect and OnSelect (the selection
    // follows a page that is already open). Null does nothing.
    void SelectQuietly(CBrowseable* item);
    // The children of the item ordered by their display texts, case ignored, stable; with
    // `keepLast` the last child stays last. A selected child stays selected.
    void SortChildren(CBrowseable* item, bool keepLast);
    // The display texts from the top level down to the selected item, joined by "/".
    std::string GetSelectionPath() const;
    // Shows and expands every ancestor of the item and scrolls it into view.
    void MakeVisible(CBrowseable* item);
    // Whether the tree holds the item.
    bool Holds(const CBrowseable* item) const;
    // The first child of `parent` whose key is exactly `key`, or null. From the second lookup
    // below a parent on, keys are looked up in an index per parent, made anew after any change
    // of the trees' items, so a path through thousands of siblings costs one hash lookup per
    // level.
    CUITreeBrowseable* FindChildByKey(CUITreeBrowseable* parent, std::string_view key);

    // Linking and unlinking through the control directly also counts as a change.
    ErrName InsertItem(TTreeItem* item, TTreeItem* relative, int32_t where) override;
    ErrName RemoveItem(TTreeItem* item) override;
    using CBrowser::RemoveItem;

    // Row height, indent and left margin after set-up (presses left of the margin are ignored).
    void SetRowMetrics(int16_t rowHeight, int16_t indent, int16_t leftMargin);

    // Drops every item without touching it (their registry is deleting them).
    void ForgetItems();

    // The font and arrows the browser releases when it is destroyed.
    void TakeResources(CGlyphFont* font, CBitmap* arrows, bool ownArrows);

private:
    static void ReleaseResources(CUIControl* control);

    using TKeyIndex = std::unordered_map<std::string_view, CUITreeBrowseable*>;
    std::unordered_map<const TTreeItem*, TKeyIndex> m_KeyIndex;
    uint64_t m_KeyIndexGeneration = 0;
    CGlyphFont* m_OwnedFont = nullptr;
    CBitmap* m_OwnedArrows = nullptr;
    bool m_ArrowsAreOwn = false;
};

// The panel of a CUIPanelBrowseable inside its holder dialog.
class CUIPanelDlg : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIPanelDlg(CUIDialog* holder, CUIPanelBrowseable* item, uint32_t placeId);
    ~CUIPanelDlg() override;

    // Opens the template dialog, then takes the place of the holder's placeholder (its
    // rectangle and anchoring). Fails with "\"Unknown error\"" when the holder has none.
    virtual ErrName OpenPanel();
    ErrName PlaceAt(uint32_t placeId);
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    // Takes the panel off the screen and out of its holder; it is deleted later.
    virtual void Retire();

    CUIDialog* Holder() const { return m_Holder; }
    CUIPanelBrowseable* Item() const { return m_Item; }
    uint32_t PlaceId() const { return m_PlaceId; }
    bool IsRetired() const { return m_Retired; }
    const TAlign& PlaceHAlign() const { return m_HAlign; }
    const TAlign& PlaceVAlign() const { return m_VAlign; }

protected:
    // Brings the holder to the front of the desktop when it is not the topmost window.
    void RaiseHolder();

    CUIDialog* m_Holder;
    CUIPanelBrowseable* m_Item;
    uint32_t m_PlaceId;
    TAlign m_HAlign;
    TAlign m_VAlign;
    TRect16 m_PlaceLayout = kEmptyRect16;
    TRect16 m_SavedRect = kEmptyRect16;
    bool m_Retired = false;
};

// Lays `dialog` out from `iniPath`, replaces its placeholder 0x100FA by a CUITreeBrowser showing
// `root`, opens the dialog and moves it to `rect`. The browser is stored in *browserOut (null
// when the template has no placeholder). Returns the dialog.
CUIDialog* CreateTreeBrowser(CUITemplateDialog* dialog, const TRect16& rect, CUITreeBrowser** browserOut,
                             const char* iniPath, CUITreeBrowseable* root);

// The registry. RegisterTreeItem ignores null and returns the item.
template <class T> T* RegisterTreeItem(T* item);
void RegisterTreeItemRaw(CBrowseable* item);
void DeleteAllTreeItems();
size_t RegisteredTreeItemCount();
bool IsRegisteredTreeItem(const CBrowseable* item);

template <class T> T* RegisterTreeItem(T* item) {
    RegisterTreeItemRaw(item);
    return item;
}

// Counts changes of tree items (links, texts, names); key indexes older than it are rebuilt.
void TreeItemsChanged();
uint64_t TreeItemsGeneration();

// Windows deleted once no handler of theirs can run.
void DeferWindowDelete(CWindow* window);
void FlushDeferredDeletes();
size_t DeferredDeleteCount();
