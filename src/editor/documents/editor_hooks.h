// editor_hooks.h -- what the explorer and the editor's main window ask of the editor's later
// branches and windows (the maps, players, conversations... branches of the explorer, the map
// tools dialog, the zoom map, the object properties dialog, the integrity test). Each answers
// through one interface whose defaults do nothing, so the explorer and the bars work before those
// parts exist; a part that lands overrides its operations and installs the hooks once.
#pragma once

#include <cstdint>

class CBrowseable;
class CUIAdvBrowseable;
class CUITreeBrowser;
class CWindow;
class CZRMapObj;

// The explorer's branches, in the order FillExplorerTree builds them.
enum class TExplorerBranch : int32_t {
    ItemTypes,          // below the root
    MapNotes,           // the rest up to Areas below the current map item
    MapConversations,
    MapSequences,
    Groups,
    NamedUnits,
    Settlements,
    ItemsLocator,
    ItemHolders,
    Areas,
    PlayersDiplomacy,   // below the root, each as its first child
    Players,
    GameNotes,          // adventures only, below the root
    GameConversations,
    GameSequences,
};

class IZREditorHooks {
public:
    virtual ~IZREditorHooks() = default;

    // Explorer: builds a branch below `parent` in the browser. The default runs the builder
    // registered for the branch (SetBranchBuilder), if any.
    virtual void BuildBranch(TExplorerBranch branch, CUITreeBrowser* browser, CUIAdvBrowseable* parent);
    // The root of a new explorer (registered by the caller): the adventure item for kind 0,
    // the scenario item for kind 1; null: a plain item. The default asks the registered maker.
    virtual CUIAdvBrowseable* MakeRootItem(int32_t kind);
    // The current map item of an adventure explorer (registered by the caller); null: the plain
    // "Map" item a scenario gets. The default asks the registered maker.
    virtual CUIAdvBrowseable* MakeCurrentMapItem();
    // Delete-all operations of the branches, each asking first.
    virtual void DeleteAllConversations(CUIAdvBrowseable* /*branch*/) {}
    virtual void DeleteAllSequences(CUIAdvBrowseable* /*branch*/) {}
    // The defaults of these two run the handler registered with SetBranchDeleteAll once the
    // user agrees.
    virtual void DeleteAllNotes(CUIAdvBrowseable* branch);
    virtual void DeleteAllGroups(CUIAdvBrowseable* branch);
    // The default asks, then deletes every item holder of the map (item_holders_page.h).
    virtual void DeleteAllItemHolders(CUIAdvBrowseable* branch);

    // Map tools dialog: the dialog (null while it does not exist) and its tree. The defaults
    // answer the editor's own dialog (map_tools_dlg.h).
    virtual CWindow* MapToolsDialog();
    virtual CUITreeBrowser* MapToolsBrowser();
    // The default tool's item of the map tools tree, or null.
    virtual CBrowseable* DefaultToolItem();
    // The active tool, or null; a tool writes its own status line. The defaults ask the
    // functions registered with SetToolHooks.
    virtual const void* CurrentTool();
    virtual void UpdateToolStatus();
    // Selection and area tools (command 4100): the tool's own action; false when the current
    // tool is neither.
    virtual bool ShowCurrentToolProperties();

    // The zoom map window of the editor (the minimap window, large): null while there is none.
    // The defaults of the zoom map and view operations below work on the program's own map view,
    // minimap and current map (editor_hooks_view.cpp); without those they do nothing.
    virtual CWindow* ZoomMapWindow();
    virtual void CreateZoomMap();
    // Renders the whole map small into the file (command 262).
    virtual void RenderZoomMapImage(const char* file);
    // The random map dialog (command 4096). The default runs the opener registered with
    // SetRandomMapDialogOpener, if any.
    virtual void OpenRandomMapDialog();
    // The integrity test into its report window: 1 when the window stays open (something
    // counted was reported), 0 when the map test may start. The default runs the editor's own
    // window (integrity_wnd.h).
    virtual int32_t RunIntegrityTestWindow();
    // Whether the integrity test window is open (the editor's keys are off meanwhile).
    virtual bool IntegrityWindowOpen();
    // Map view operations the editor needs: the object's position and the ground height there,
    // the view's rectangle, and scrolling the view to a rectangle. False without a view.
    virtual bool ObjectPosition(CZRMapObj* object, int32_t* x, int32_t* y, int32_t* height);
    virtual bool ViewRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b);
    virtual void ScrollViewTo(int32_t l, int32_t t, int32_t r, int32_t b);
};

// The installed hooks, or the defaults. Installing null puts the defaults back.
IZREditorHooks& GetEditorHooks();
void SetEditorHooks(IZREditorHooks* hooks);

// The explorer's pages register their builders here, each part for its own branches, so several
// parts join the default hooks without one object knowing them all. Null removes a builder.
using TBranchBuilder = void (*)(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
using TRootItemMaker = CUIAdvBrowseable* (*)(int32_t kind);
using TMapItemMaker = CUIAdvBrowseable* (*)();
void SetBranchBuilder(TExplorerBranch branch, TBranchBuilder builder);
void SetRootItemMaker(TRootItemMaker maker);
void SetCurrentMapItemMaker(TMapItemMaker maker);
// The branches' delete-all handlers behind the delete-all key (the notes' under MapNotes and
// GameNotes, the groups' under Groups). Null removes a handler.
using TBranchDeleteAll = void (*)(CUIAdvBrowseable* branch);
void SetBranchDeleteAll(TExplorerBranch branch, TBranchDeleteAll handler);
// The map tools register the current tool and its status line here; null removes them.
using TCurrentToolGetter = const void* (*)();
using TToolStatusWriter = void (*)();
void SetToolHooks(TCurrentToolGetter current, TToolStatusWriter writeStatus);
// The random map dialog registers its opener here; null removes it.
using TRandomMapDialogOpener = void (*)();
void SetRandomMapDialogOpener(TRandomMapDialogOpener opener);
