// map_overlays.h -- the developers' drawings over the terrain: the pass grid, the destination
// locks and the computer players' areas, each a map overlay hook (view/rate_markers.h) that
// draws into the terrain's column bitmap after each column is composed.
//
// The hooks draw on a point grid every 16 map units from (x0 / 16) x 16 - 8 to (x1 / 16) x 16 + 24
// (the same for y) around the column's map rectangle (x0, y0, x1, y1), skipping points outside
// the map; a map point (x, y) lands on column pixel (x - x0, ((y x 181) >> 8) - ((y0 x 181) >> 8)).
// Everything they draw is clipped to the column bitmap.
//
// The computer players live above the view: the game installs the area look-up while they exist
// (SetOverlayAreaLookup); without it the area overlay draws nothing.
#pragma once

#include "engine/core/geometry.h"
#include "view/rate_markers.h"

#include <cstdint>

// A small square outlined at every grid point: black where the pass grid marks the cell blocked,
// white where it is passable.
void DrawPassGridOverlay(TZRTerrainOverlay& target, const TRect& mapRect);
// A circle of radius 30 (20 segments, white) around every living unit that stands still and
// every destination lock in the rectangle.
void DrawDestLockOverlay(TZRTerrainOverlay& target, const TRect& mapRect);
// Two nested squares at every grid point in the colour of the area there (black for none), the
// inner square filled white where the area's centre lies in the point's 16-unit cell.
void DrawGAIKAOverlay(TZRTerrainOverlay& target, const TRect& mapRect);

// The area at a map point (0: none) and its centre.
using TZROverlayAreaLookup = uint16_t (*)(int32_t x, int32_t y, TPoint* centre);
void SetOverlayAreaLookup(TZROverlayAreaLookup lookup);
// The area at a map point through the installed lookup; 0 without one.
uint16_t LookupOverlayArea(int32_t x, int32_t y);
// The colour an area index is drawn in (555).
uint16_t OverlayAreaColour(uint16_t area);

// Adds the hook when `on` and it is missing, removes it when not; then the terrain of the whole
// view is drawn again and the view marked dirty (when there is a view).
void SetMapOverlay(TZRMapOverlayHook hook, bool on);
// Removes the hook when installed, adds it otherwise, then redraws as above. Answers whether it
// is installed now.
bool ToggleMapOverlay(TZRMapOverlayHook hook);
