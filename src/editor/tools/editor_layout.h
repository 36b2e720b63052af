// editor_layout.h -- the editor's window layout kept across a change of the edit game.
//
// When the game loop replaces the edit game (a test of the map and back), every editor window is
// deleted with the old game and built again by the new one. SaveEditorLayout remembers where the
// windows were and what they showed; RestoreEditorLayout puts the new windows back the same way.
// The kept layout belongs to the process, not to an edit game: it outlives the game that saved
// it, lives until the next save, and a restore leaves it as it is.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TKeptExplorer {
    TRect16 rect{0, 0, 0, 0};
    // The keys from below the root down to the selected item, joined by "/"; none when nothing
    // was selected.
    std::optional<std::string> path;
    int64_t focusId = -1;  // the explorer's control that had the keyboard focus, -1 none
    int32_t caret = -1;    // the caret in that control when it is a text field, -1 otherwise
};

struct TKeptEditorLayout {
    bool zoomMap = false;
    TRect16 zoomRect{0, 0, 0, 0};
    bool zoomBig = false;
    bool tools = false;
    TRect16 toolsRect{0, 0, 0, 0};
    bool toolsCollapsed = false;
    int16_t toolsExpandedHeight = 0;
    bool toolsShown = false;
    std::vector<TKeptExplorer> explorers;  // in the order of the open explorers
};

// Shows what the window toggle hid (so that every window is measured while shown), then keeps the
// zoom map, the map tools dialog and every open explorer. An explorer's focused control is the
// desktop's focus when it lies in the explorer. The press on a bar's button that starts the save
// and the question before it take the focus themselves: while the focus is on the editor's bars,
// in a message box or nowhere, the explorer's control that had it before the last mouse press
// counts (NoteFocusBeforePress), when it is still there.
void SaveEditorLayout();
// Called for every mouse press before it is delivered: remembers the focused control when it
// lies in an explorer.
void NoteFocusBeforePress();
// Puts the kept layout onto the windows of the running edit: the zoom map's size and place (made
// when it was open and is not now; deleted when it was not open), the map tools dialog's fold, place and visibility, and one explorer per kept one
// at its place with its selection, focus and caret. An explorer whose item is gone reopens
// without a selection.
void RestoreEditorLayout();
const TKeptEditorLayout& KeptEditorLayout();
// The editor's windows as they stand, in one line: the map tools dialog's rectangle, fold and
// visibility, the zoom map's, and each explorer's rectangle, selected path, focused control and
// caret. The save and the restore log it ("Editor layout kept: ...", "Editor layout restored:
// ...").
std::string DescribeEditorWindows();
// Forgets the kept layout (a program start, tests).
void ResetKeptEditorLayout();

// The test run: the layout is saved before the edit game goes, and restored once the next edit
// game has started (MarkEditorLayoutForRestore, then RestorePendingEditorLayout from its start).
void MarkEditorLayoutForRestore();
// Restores the kept layout when one is marked, and clears the mark. False when none was marked.
bool RestorePendingEditorLayout();
