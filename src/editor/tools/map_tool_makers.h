// map_tool_makers.h -- how the map tools dialog makes the tools its items stand for, and the
// tool settings its panels keep for the whole edit run. Each tool's own file registers its maker
// (RegisterMapToolMakers in the edit mode's start); a maker that is not registered makes no
// tool, and choosing its item then leaves the current tool as it was.
#pragma once

#include <cstdint>
#include <vector>

class CBrowseable;
class CUITreeBrowser;
class CWindow;
class CZRScriptClass;
class CZRToolWnd;

struct TMapToolMakers {
    // A height brush over the view window: mode 1 raise and lower, 3 smooth, 4 set height.
    CZRToolWnd* (*height)(CWindow* viewWindow, int32_t mode) = nullptr;
    // A terrain brush painting the terrains (indices of the game's terrain table).
    CZRToolWnd* (*terrain)(CWindow* viewWindow, const std::vector<int32_t>& terrains) = nullptr;
    // A decoration brush scattering the decoration kinds; an empty list erases decorations.
    CZRToolWnd* (*decoration)(CWindow* viewWindow, const std::vector<int32_t>& kinds) = nullptr;
    // An object placement tool for the class.
    CZRToolWnd* (*objectPlacement)(CWindow* viewWindow, CZRScriptClass* cls) = nullptr;
    // A wall placement tool for the wall kind; null when it cannot be made.
    CZRToolWnd* (*wall)(CWindow* viewWindow, int32_t kind) = nullptr;
    // The selection tool (the default tool, "Edit objects").
    CZRToolWnd* (*selection)(CWindow* viewWindow) = nullptr;
    // The branches that other tools add to the tree between "Terrains" and "Edit objects":
    // the placeable classes (and their wall items), then the area tools.
    void (*fillClassTree)(CUITreeBrowser* browser, CBrowseable* root) = nullptr;
    void (*fillAreaTools)(CUITreeBrowser* browser, CBrowseable* root) = nullptr;
};

// The registered makers; the members start null.
TMapToolMakers& MapToolMakers();

// The panels' settings, kept from the edit mode's start to its end. A size position is the
// position of a panel's size control; the last position 4 is stored as 5.
struct TMapToolSettings {
    int32_t decorSizePos = 0;
    int32_t decorDensity = 25;
    int32_t terrainSizePos = 0;
};
TMapToolSettings& MapToolSettings();
// Back to the start values (the edit mode's start).
void ResetMapToolSettings();
