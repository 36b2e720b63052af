// editor_bar.h -- the editor's main window: the command bar at the top and the info bar at the
// bottom of the desktop, the commands their buttons send, the editor's key actions, the showing,
// hiding and cycling of the editor's floating windows, and its status line.
//
// Both bars are template dialogs with the game's control types; a button's id is its command.
// The key hook sits in front of the event queue while the edit mode runs and turns shortcuts of
// "data/zrAction.xml" into actions: tool navigation in the map tools tree, hiding and showing the
// editor's windows, cycling them, and deleting a whole branch of the explorer. While the focus is
// in a text field, only the window cycling key acts, so typing never moves tools or windows.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRMapObj;
class CZRVisibleText;
struct TEvent;

extern const char kInfoBarLayout[];  // "editorini/infobareditor.ini"
extern const char kCmdBarLayout[];   // "editorini/cmdbareditor.ini"
// The bars' heights over the desktop.
constexpr int16_t kInfoBarHeight = 53;
constexpr int16_t kCmdBarHeight = 79;

// Commands: the ids of the bars' buttons.
enum : uint32_t {
    kCmdZoomMapImage = 262,
    kCmdRandomMap = 4096,
    kCmdMapTools = 4097,
    kCmdZoomMap = 4098,
    kCmdNewExplorer = 4099,
    kCmdProperties = 4100,
    kCmdHideShowAll = 4101,
    kCmdNewScenario = 4112,
    kCmdNewAdventure = 4113,
    kCmdOpenAdventure = 4114,
    kCmdOpenScenario = 4115,
    kCmdSave = 4116,
    kCmdSaveAs = 4117,
    kCmdTestMap = 4118,
    kCmdQuit = 4119,
    kCmdNextSeason = 4660,
};

// The editor's floating windows, as bits of the masks below.
enum : uint32_t {
    kWndMapTools = 1,
    kWndZoomMap = 2,
    kWndExplorers = 4,
    kWndAll = 7,
};

extern const char kZoomMapImageFile[];  // "CurrentMap/zoommap.bmp"
extern const char kTempTestPack[];      // "packs/temp000"

class CZREditorBar : public CUITemplateDialog {
public:
    CZREditorBar(CWindow* parent, const TRect16& rect);
    // A pressed control's command, then the dialog's own handling.
    intptr_t OnEvent(TEvent* event) override;
    // The help text of the control under the pointer into the game's help line.
    void OnMouse(uint32_t code, TPoint16 point) override;
};

// Runs a command; false for an id that is none.
bool RunEditorCommand(uint32_t id);

// The bars over the desktop (the info bar at the bottom, the command bar at the top).
void CreateEditorBars(CWindow* desktop);
void DestroyEditorBars();
CZREditorBar* EditorInfoBar();
CZREditorBar* EditorCmdBar();

// The property windows that are not explorers (object property dialogs): shown, hidden and
// cycled with the explorers.
void RegisterPropertyWindow(CWindow* window);
void UnregisterPropertyWindow(CWindow* window);
const std::vector<CWindow*>& OpenPropertyWindows();

// Which windows the toggle has hidden (kWnd* bits).
uint32_t EditorHiddenWindows();
// Shows the windows of the mask (only those the toggle hid, with `onlyHidden`); a zoom map that
// does not exist is created.
void EditorRefreshWindows(uint32_t mask, bool onlyHidden);
// `all`: shows what the toggle hid, or hides the mask's windows when none is hidden; without
// `all`: flips the map tools dialog (bit 0) and the zoom map (bit 1) each on its own.
void ToggleEditorWindows(uint32_t mask, bool all);
// Brings the next explorer or property window to the top.
void CycleEditorWindows();

// Scrolls the view so that the object is centred; null does nothing.
void EditorCenterViewOnObject(CZRMapObj* object);
// The status line: the active tool's own, else the path of the map tools selection.
void UpdateEditorStatusLine();
const std::string& EditorStatusText();
void SetEditorStatusText(const std::string& text);
// The on-screen line that shows the status text (the edit game's; null: none). A line that is
// installed shows the current text at once.
void SetEditorStatusLine(CZRVisibleText* line);
CZRVisibleText* EditorStatusLine();
// The brush size text (a sized brush's "Size" line) and the on-screen line that shows it, as the
// status text and its line.
const std::string& EditorBrushSizeText();
void SetEditorBrushSizeText(const std::string& text);
void SetEditorBrushSizeLine(CZRVisibleText* line);
CZRVisibleText* EditorBrushSizeLine();
void SelectDefaultTool();

// The edit mode's key filter (CEventQueue::AddFilter): 1 lets the event go on, 0 consumed it.
// Mouse presses go on; before each the kept layout notes where the focus was
// (NoteFocusBeforePress, editor_layout.h).
int EditorKeyHook(TEvent* event, intptr_t* result);
// Adds and removes the filter on the installed window system's queue.
void InstallEditorKeyHook();
void RemoveEditorKeyHook();
// The hidden bits and the toggle key's state back to a program start.
void ResetEditorWindowState();

// The place of a new explorer: the first free 25-pixel step (k x 25 across and down from the
// centred position) among the desktop's explorers; step 64 when all 64 are taken.
TPoint16 NextExplorerPlace(CWindow* desktop);
// The season after `season`: 1, 2, 3, then 1 again (1 from anything else).
int32_t NextSeason(int32_t season);
