// area_tools.h -- the map tools that place and edit the map's named areas.
//
// Two tools handle areas: the place tool puts a new circular or rectangular adventure area
// ("AdvArea") under the pointer with one click, and the edit tool selects an area by clicking
// into it, moves it by its centre handle, resizes it by its edge and corner handles, deletes it
// ("delobjects") and opens its explorer item ("objprops", the right button, command 4100).
// While either tool is current every area of the map is drawn darkened with its outline.
//
// Placing hands over to the edit tool: the place tool posts itself kAreaPlacedEvent, whose
// handler selects the "Edit areas" item of the map tools tree. That replaces (and so deletes)
// the place tool while its handler runs; the tool base defers the deletion until the handler
// has returned, and the handler touches nothing of the place tool after the selection.
//
// The area list is the process-wide list of every area object of the current map, in object
// grid order; it is rebuilt whenever a tool is made, an area placed or deleted, and by
// RebuildAreaList. The list holds pointers: whoever deletes an area rebuilds it.
//
// Every change of an area (placing, moving, resizing, deleting) marks the document modified.
//
// Game thread only.
#pragma once

#include "editor/tools/tool_wnd.h"

#include <cstdint>
#include <vector>

class CBrowseable;
class CDC;
class CUIPanelBrowseable;
class CUITreeBrowser;
class CZRArea;
class CZRMap;

// The event the place tool posts itself after placing; p1 is the new area's handle.
constexpr uint32_t kAreaPlacedEvent = 0x1923254d;

constexpr int32_t kNewAreaRadius = 300;
// A new rectangle spans (x - 199, y - 199) to (x + 200, y + 200).
constexpr int32_t kNewAreaRectBefore = 199;
constexpr int32_t kNewAreaRectAfter = 200;
constexpr int32_t kAreaMinRadius = 16;
constexpr int32_t kAreaMinSize = 32;
// A handle is hit within this distance (view pixels) of its point.
constexpr double kHandleReach = 8.0;

// Colours (16-bit pixels) of the overlay.
constexpr uint16_t kAreaOutlineColour = 25368;   // every area
constexpr uint16_t kAreaHotColour = 32736;       // the area to place, the hovered area, a hit handle
constexpr uint16_t kAreaSelectedColour = 0x7FFF; // the selected area and its handles

// The area class the place tool makes.
extern const char kAdvAreaClass[]; // "AdvArea"

// ---- the area list ----

std::vector<CZRArea*>& AreaList();
// Empties the list and collects every area of the current map again.
void RebuildAreaList();
// Collects the list again when one of its areas is gone (the map changed under it).
void CheckAreaList();
// Appends every area object of the map over the rectangle (clipped to the map) whose flags meet
// the mask, in object grid order (slot rows top to bottom, each left to right).
void CollectAreasInRect(CZRMap* map, const TRect& rect, uint32_t mask, std::vector<CZRArea*>* out);

// ---- shapes and overlay ----

// The area's outline in view coordinates: a circle's projected polygon, a rectangle's projected
// outline clamped to the map.
void AreaOutline(const CZRArea* area, std::vector<TPoint>* points);
// The area's bounds clipped to the map bounds (map units).
TRect AreaMapBounds(const CZRArea* area);
// Whether the map point lies in the area (a circle by floating distance, borders included).
bool AreaContains(const CZRArea* area, TPoint q);
// Marks for redrawing the area's whole region (its clipped bounds on the view) or only the view
// rectangles that cover its outline.
void InvalidateArea(const CZRArea* area, bool whole);
void InvalidateAllAreas(bool whole);
// A circle below the minimum radius, or a rectangle below 32 x 32 (keeping its left and top),
// is enlarged; answers whether it changed.
bool NormaliseAreaSize(CZRArea* area);

// Darkens, within the context's clip rectangle, the inside of each polygon (even-odd rule,
// pixel centres) on a 16-bit bitmap: each 5-bit channel x 25 / 32 once per polygon that covers
// the pixel. The polygons are in the context's coordinates.
void DarkenPolygons(CDC* dc, const std::vector<std::vector<TPoint>>& polygons);
// The overlay both tools paint: every area of the list whose clipped bounds meet the visible
// view rectangle darkened, then their outlines.
void DrawAllAreas(CDC* dc, const TRect& visibleView);

// A handle of the edit tool: kind 1 the centre, 2 a resize handle; view coordinates.
struct TAreaHandle {
    int32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t colour = kAreaSelectedColour;
};

// The handle index a rectangle's drag continues with when its left and right edges crossed
// (left >= right) and when its top and bottom crossed; indices outside 0..8 give 0.
int32_t MirrorHandleAcross(int32_t handle);
int32_t MirrorHandleDown(int32_t handle);

// ---- the tools ----

class CZRPlaceAreaToolWnd : public CZRToolWnd {
    ZR_DECLARE_CLASS()
public:
    CZRPlaceAreaToolWnd(CWindow* viewWindow, bool circular);

    intptr_t OnEvent(TEvent* event) override;
    // The place tool passes no key on.
    void OnKey(uint32_t, uint32_t, uint32_t) override {}
    void Draw(CDC* dc) override;
    using CZRToolWnd::Draw;
    void UpdateStatus() override {}
    void ReadSettings(CWindow*) override {}
    void ShowSettings(CWindow*) override {}
    void OnMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnLeftDrag(int32_t, int32_t) override {}
    void OnLeftUp(int32_t, int32_t) override {}
    void OnRightDown(int32_t, int32_t) override {}
    void OnRightDrag(int32_t, int32_t) override {}
    void OnRightUp(int32_t, int32_t) override {}
    void OnLeftDouble(int32_t, int32_t) override {}
    void OnRightDouble(int32_t, int32_t) override {}

    bool IsCircular() const { return m_Circular; }
    TPoint Cursor() const { return m_Cursor; }
    // The outline of the area to place around a map point (view coordinates).
    void PlaceOutline(TPoint centre, std::vector<TPoint>* points) const;

private:
    void InvalidateOutline(TPoint centre);

    bool m_Circular;
    TPoint m_Cursor{0, 0};
};

class CZREditAreaToolWnd : public CZRToolWnd {
    ZR_DECLARE_CLASS()
public:
    explicit CZREditAreaToolWnd(CWindow* viewWindow);
    // The selected area is normalised to the minimum size and everything drawn is redrawn.
    ~CZREditAreaToolWnd() override;

    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void Draw(CDC* dc) override;
    using CZRToolWnd::Draw;
    void UpdateStatus() override {}
    void ReadSettings(CWindow*) override {}
    void ShowSettings(CWindow*) override {}
    void OnMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnLeftDrag(int32_t x, int32_t y) override;
    void OnLeftUp(int32_t x, int32_t y) override;
    void OnRightDown(int32_t x, int32_t y) override;
    void OnRightDrag(int32_t, int32_t) override {}
    void OnRightUp(int32_t, int32_t) override {}
    void OnLeftDouble(int32_t, int32_t) override {}
    void OnRightDouble(int32_t, int32_t) override {}

    // The areas page chooses the area to edit (null: none).
    void SelectArea(CZRArea* area);
    // Deletes the selected area as "delobjects" does; nothing without one.
    void DeleteSelectedArea();
    // Rebuilds the handles around the selected area for the pointer at view point (x, y); with
    // `moving` 0 a circle's radius handle stays put while the pointer is near the centre.
    void BuildHandles(int32_t x, int32_t y, int32_t moving);
    // The area under the view point (see the source for the stepping through overlaps).
    CZRArea* AreaAt(int32_t x, int32_t y) const;
    // Someone else deletes the area: the tool lets go of it (hovered or selected).
    void ForgetArea(const CZRArea* area);

    CZRArea* Hovered() const { return m_Hovered; }
    CZRArea* Selected() const { return m_Selected ? m_Area : nullptr; }
    bool IsMoving() const { return m_Moving; }
    bool IsResizing() const { return m_Resizing; }
    int32_t HandleIndex() const { return m_HandleIndex; }
    const std::vector<TAreaHandle>& Handles() const { return m_Handles; }

private:
    // Lets go of a hovered or selected area that is gone (the map changed under the tool).
    void Revalidate();
    void InvalidateHandles();
    void Deselect();
    // The first handle within reach of the view point, or -1.
    int32_t HandleNear(int32_t x, int32_t y) const;

    CZRArea* m_Hovered = nullptr;
    CZRArea* m_Area = nullptr;
    bool m_Selected = false;
    bool m_Moving = false;
    bool m_Resizing = false;
    int32_t m_HandleIndex = 0;
    std::vector<TAreaHandle> m_Handles;
};

// The current tool as the edit tool, or null.
CZREditAreaToolWnd* CurrentEditAreaTool();

// The "Properties" command (4100) for the area tool: opens the explorer item of the edit tool's
// selected area. False when the current tool is not the edit tool.
bool ShowAreaToolProperties();

// ---- the map tools tree ----

// Adds "Area" as the last child of the parent, with "Edit areas", "Place rectangular area" and
// "Place circular area" below it (in that order).
void AddAreaToolItems(CUITreeBrowser* browser, CBrowseable* parent);
// The "Edit areas" item of the map tools tree, or null.
CUIPanelBrowseable* GetEditAreasItem();
// Makes the edit tool current through the map tools tree when it has the item, else directly
// over the map view window; answers the edit tool (null when none could be made).
CZREditAreaToolWnd* ActivateEditAreaTool();

// Fills the area branch of the map tools dialog (MapToolMakers().fillAreaTools).
void RegisterAreaToolMakers();
