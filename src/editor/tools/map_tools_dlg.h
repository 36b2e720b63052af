// map_tools_dlg.h -- the map tools dialog: the editor's palette of map tools, a floating dialog
// with one tree of every tool and, below the tree's title, the settings panel of the chosen item.
//
// Selecting an item makes its tool current (SetCurrentTool, with the item's panel as the owner)
// and opens the item's panel; leaving the item stores what its panel shows into the settings kept
// for the whole edit run (MapToolSettings) and closes the panel. Every tool is made through the
// registered makers (map_tool_makers.h): an item whose maker is missing shows its panel and
// leaves the current tool as it was (the tree then falls back to the default tool's item).
//
// A size position is the position of a panel's size control (id 16, a scroll bar of the
// positions 0..4). The last position stands for brush size 5: it is stored as 5, and a stored
// value is clamped to the control's positions when it is shown, so the sizes offered are
// 0, 1, 2, 3 and 5.
//
// The edit mode builds the dialog at its start and deletes it at its end; hiding it (its close
// button, the bars' toggles) keeps the tree and the current tool. The tree's items belong to the
// tree item registry (tree_browser.h) like every editor tree item.
#pragma once

#include "editor/documents/tree_browser.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRScriptClass;
class CZRToolWnd;

// The dialog's layout and the panels' templates.
extern const char kMapToolsLayout[];        // "EditorIni/MapToolsDlg.ini"
extern const char kDecorSettingsLayout[];   // "EditorIni/DecorSettings.ini"
extern const char kDecorDeleteLayout[];     // "EditorIni/DecorDelete.ini"
extern const char kHeightPaintLayout[];     // "EditorIni/HeightPaintSettings.ini"
extern const char kHeightBlurLayout[];      // "EditorIni/HeightBlurSettings.ini"
extern const char kHeightSetLayout[];       // "EditorIni/HeightSetSettings.ini"
extern const char kTerrainSettingsLayout[]; // "EditorIni/TerrainSettings.ini"
extern const char kPlaceObjLayout[];        // "EditorIni/PlaceObj.ini"
extern const char kDefaultToolLayout[];     // "EditorIni/DefaultTool.ini"

// Control ids of the dialog and of the panels.
enum : uint32_t {
    kIdSizeControl = 16,        // a panel's size control (CUIScroll, positions 0..4)
    kIdDensityText = 17,        // the decoration panel's density text
    kIdToolsPanelFrame = 16386, // hidden while collapsed
    kIdToolsTreeLabel = 16387,  // the next four take their collapsed state (disabled)
    kIdToolsPanelLabel = 16388,
    kIdToolsResize = 65546,
    kIdToolsCaption = 65723,
    kIdToolsCollapse = 20480, // collapses or expands the dialog
    kIdToolsFrame = 20481,    // the frame whose inner edge moves by 10 when collapsing
};

// Where the dialog opens, and its height while collapsed.
constexpr TRect16 kMapToolsRect{10, 100, 312, 700};
constexpr int16_t kMapToolsCollapsedHeight = 172;
constexpr int32_t kMapToolsFrameShift = 10;
// The most indices (decoration kinds, terrains) an item holds; further ones are ignored.
constexpr size_t kMapToolItemListMax = 80;

// A size control position as stored (position 4 is brush size 5).
constexpr int32_t StoredSizePos(int32_t position) {
    return position == 4 ? 5 : position;
}
// The panel's size control position (stored form) into *out; false without the control.
bool ReadPanelSizePos(CWindow* panel, int32_t* out);
// Shows the stored size position in the panel's size control, clamped to its positions.
void ShowPanelSizePos(CWindow* panel, int32_t stored);
// The decimal number at the start of the first 127 characters of the panel's text field `id`
// (an optional sign after leading blanks, then digits; anything else gives 0, beyond the 32-bit
// range the nearest 32-bit value); false without the field.
bool ReadPanelNumber(CWindow* panel, uint32_t id, int32_t* out);

// The base of the map tools tree's items: a panel item with a display text translated through
// the editor tree's table and a list of at most 80 indices.
class CZRMapToolItem : public CUIPanelBrowseable {
    ZR_DECLARE_CLASS()
public:
    CZRMapToolItem(const char* text, const char* iniPath);

    // Opens the panel with its size control limited to the positions 0..4.
    void ShowPanel() override;

    // A new registered child of the same kind with the same panel template, appended below this
    // item in its browser (null when the item is in no browser).
    CZRMapToolItem* CreateChild(const char* name);
    // The first child whose display text is the game text table's translation of `name`.
    CUITreeBrowseable* FindChildByName(const char* name) const;
    // FindChildByName, or a new child made by CreateChild.
    CZRMapToolItem* FindOrCreateChild(const char* name);

    // Appends an index; past 80 indices nothing is added.
    void AddIndex(int32_t index);
    const std::vector<int32_t>& Indices() const { return m_Indices; }
    bool HasIndices() const { return !m_Indices.empty(); }

protected:
    // A new item of this kind (not registered, in no tree).
    virtual CZRMapToolItem* MakeSibling(const char* name) const = 0;
    // Makes the tool current with this item's panel as its owner (the holder dialog without a
    // panel). Nothing when the view window is missing.
    void MakeCurrent(CZRToolWnd* tool);
    // The window the tools lie over, or null.
    static CWindow* ViewWindow();

    std::vector<int32_t> m_Indices;
};

// Decoration item: the decoration kinds below it (none: the "Decorations" group itself).
class CZRDecorToolItem : public CZRMapToolItem {
public:
    using CZRMapToolItem::CZRMapToolItem;
    void OnSelect() override;
    void OnDeselect() override;

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;
};

// "Delete decorations": a decoration brush without kinds.
class CZRDecorEraserItem : public CZRMapToolItem {
public:
    using CZRMapToolItem::CZRMapToolItem;
    void OnSelect() override;
    void OnDeselect() override;

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;
};

// Height item: the height brush of its mode (1 raise and lower, 3 smooth, 4 set height).
class CZRHeightToolItem : public CZRMapToolItem {
public:
    CZRHeightToolItem(const char* text, const char* iniPath, int32_t mode);
    void OnSelect() override;
    void OnDeselect() override;
    int32_t Mode() const { return m_Mode; }

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;

private:
    int32_t m_Mode;
};

// Terrain type or terrain item: the terrains below it (none: the "Terrains" group itself).
class CZRTerrainToolItem : public CZRMapToolItem {
public:
    using CZRMapToolItem::CZRMapToolItem;
    void OnSelect() override;
    void OnDeselect() override;

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;
};

// Object placement item: the placement tool of its class (none: a group, as the root is). The
// class tree's items take kPlaceObjLayout as their panel; the root itself has none, so children
// the root makes by CreateChild have none either.
class CZRObjPlaceItem : public CZRMapToolItem {
public:
    CZRObjPlaceItem(const char* text, const char* iniPath, CZRScriptClass* cls = nullptr);
    void OnSelect() override;
    void OnDeselect() override;
    CZRScriptClass* GetClass() const { return m_Class; }
    void SetClass(CZRScriptClass* cls) { m_Class = cls; }

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;

private:
    CZRScriptClass* m_Class;
};

// Wall item: the wall placement tool of its wall kind, or no tool when it cannot be made.
class CZRWallToolItem : public CZRMapToolItem {
public:
    CZRWallToolItem(const char* text, const char* iniPath, int32_t kind);
    void OnSelect() override;
    void OnDeselect() override;
    int32_t Kind() const { return m_Kind; }

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;

private:
    int32_t m_Kind;
};

// "Edit objects": the selection tool, the editor's default tool.
class CZRDefaultToolItem : public CZRMapToolItem {
public:
    using CZRMapToolItem::CZRMapToolItem;
    void OnSelect() override;
    void OnDeselect() override;

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;
};

class CZRMapToolsDlg : public CUITemplateDialog {
public:
    explicit CZRMapToolsDlg(CWindow* parent);
    // Forgets the process's pointers when they name this dialog.
    ~CZRMapToolsDlg() override;

    // A close button (0x10080..0x100FF) hides or shows the dialog, selects the default tool's
    // item and refreshes the status line; the dialog is never deleted that way. 20480 collapses
    // or expands it.
    intptr_t OnEvent(TEvent* event) override;

    // Down to the title and the settings panel (172 pixels high): the tree side (16386 and the
    // tree, which has no room left) hidden, 16387, 16388, the resize handle and the caption
    // disabled, the panel frame's inner (bottom) edge 10 pixels higher. Nothing when collapsed.
    void Collapse();
    // Back to the height before collapsing; nothing when not collapsed.
    void Expand();
    bool IsCollapsed() const { return m_Collapsed; }
    // The height Expand goes back to (0 before the first collapse); a kept layout sets it.
    int16_t ExpandedHeight() const { return m_ExpandedHeight; }
    void SetExpandedHeight(int16_t height) { m_ExpandedHeight = height; }

private:
    bool m_Collapsed = false;
    int16_t m_ExpandedHeight = 0;
    TRect16 m_FrameRect = kEmptyRect16; // the frame before collapsing
};

// What the tree is built from (CreateMapToolsDialog without sources takes them from the game).
struct TMapToolsSources {
    struct TDecorKind {
        int32_t index = 0;
        std::string name, group, subgroup;
    };
    struct TTerrain {
        int32_t index = 0;
        int32_t type = 0;
        std::string name;
    };
    std::vector<TDecorKind> decorKinds; // in the decoration file's order
    std::vector<TTerrain> terrains;     // the game's terrain table
    bool invalidTerrains = false;       // "InvalidTerrains" of section "system"
};
// The sources of the running game: the decoration kinds of the loaded decoration file in its
// order, the game's terrain table, and "InvalidTerrains" of section "system" of "Config.ini".
TMapToolsSources GatherMapToolsSources();

// Builds the dialog and its tree on the editor's desktop, expands and selects the root (which
// ends on the default tool's item); an older dialog is closed first. Null without a desktop.
CZRMapToolsDlg* CreateMapToolsDialog();
CZRMapToolsDlg* CreateMapToolsDialog(CWindow* desktop, const TMapToolsSources& sources);
// Fills the tree below `root` (the "Tools" item, already the browser's root).
void FillMapToolsTree(CUITreeBrowser* browser, CZRMapToolItem* root, const TMapToolsSources& sources);
// Closes the selected item's panel, lets go of a tool whose owner goes with the dialog, and
// deletes the dialog.
void CloseMapToolsDialog();

// The dialog, its tree and the default tool's item (null while there is none).
CZRMapToolsDlg* GetMapToolsDialog();
CUITreeBrowser* GetMapToolsBrowser();
CZRMapToolItem* GetDefaultToolItem();
