// zoom_map.h -- the zoom map: a full-screen window with the whole map as one picture.
//
// The base picture is the map's zoom image stretched to the window (at most 1600 pixels wide:
// a wider window centres a capped picture). Every 500 ms while shown the output picture is made
// from it: the areas the local player has not explored are painted in the empty colour (the fog
// pass works per picture column and lists only the rows where explored and unexplored ground
// meet), then the units and catapults the player may see are plotted as 2 x 2 dots and radius-5
// diamonds in their owners' brightened colours (selected ones white, or 0x2FEF in winter). Over
// it go the frame of the main view's part of the map, the markers of notifications and notes
// (map-anchored controls, stepped every 100 ms while shown) and the overlays the program installs.
//
// Space (the key given at creation) and End open and close it: a press opens or closes; when the
// press that opened it is released after more than the threshold ("ToggleTreshold" of
// [zoommap], 300 ms when missing) the map closes again and the main view returns to where it
// was. In the editor and while locked the keys do nothing. A left click with no command pending
// centres the main view there and closes; clicks also select and give orders through the in-game
// controller; a right click with a command pending cancels it.
//
// The template is "Commonini/ZoomMap.ini"; when it does not load the window has no controls.
// Everything here is display state of this computer: the dots and the hidden marks never reach
// synchronised flags, queries or hashes.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CBitmap;
class CDC;
class CZRExploration;
class CZRMap;
class CZRMapObj;
class CZRCmdBase;
class CZRMapAnchoredControl;
class CZRZoomMapOutlineIcon;

constexpr uint32_t kZoomMapRefreshEvent = 0x19B383BC;
constexpr uint32_t kZoomMapRefreshDelay = 500;
// The markers' step while the map shows (notes and notifications turn their frames).
constexpr uint32_t kZoomMapMarkerEvent = 0x19B383BD;
constexpr uint32_t kZoomMapMarkerDelay = 100;
constexpr uint32_t kZoomMapEndKey = 0x23;
constexpr uint16_t kZoomMapDefaultEmptyColour = 0x3DC9;
constexpr int32_t kZoomMapDefaultThreshold = 300;
constexpr int32_t kZoomMapMaxColumns = 1600;
constexpr int32_t kZoomMapRowsEnd = 99999;
constexpr const char kZoomMapTemplate[] = "Commonini/ZoomMap.ini";

// World (projected) coordinates and picture pixels: x' = (x - left) x (w - 1) / (world w - 1).
struct TZoomMapGeometry {
    TRect world{0, 0, -1, -1};  // inclusive
    int32_t width = 0, height = 0;  // the picture

    int32_t WorldWidth() const { return world.right - world.left + 1; }
    int32_t WorldHeight() const { return world.bottom - world.top + 1; }
    TPoint WorldToPicture(TPoint p) const;
    TPoint PictureToWorld(TPoint p) const;
    // The world x of a picture column.
    int32_t ColumnWorldX(int32_t x) const;
};

// One column step of the exploration: whether the map point is explored, and the first map y
// below it where the answer may change (the next slot or fine cell).
using TZoomFogProbe = std::function<bool(int32_t x, int32_t y, int32_t* nextY)>;
// The probe of a player's exploration (null exploration: everything explored).
TZoomFogProbe MakeExplorationProbe(const CZRExploration* exploration, int32_t player);

// The rows of each column where the fog switches, each column's list ended by kZoomMapRowsEnd.
struct TZoomFogColumns {
    std::vector<int32_t> rows;
    std::vector<int32_t> start;  // per column, its first entry in rows
};
// Walks every column (at most kZoomMapMaxColumns) from the map's top to its bottom (mapTop and
// mapBottom inclusive) and lists the picture rows of the points where explored and unexplored
// ground meet, projected with the terrain height (null: flat).
void BuildZoomFogColumns(const TZoomMapGeometry& g, int32_t mapTop, int32_t mapBottom, const TZoomFogProbe& probe,
                         const std::function<int32_t(int32_t, int32_t)>& height, TZoomFogColumns& out);
// Copies the base picture into the output one (both 15-bit, same size), switching at every
// listed row of a column between copying and the empty colour, starting with copying.
void ApplyZoomFog(CBitmap* base, CBitmap* output, const TZoomFogColumns& columns, uint16_t empty);

// The dot colour of an owner's 15-bit colour: each channel c -> 8c + 4, the value (0..4095)
// raised by 682 and held at 4095, back to 15 bits.
uint16_t BrightenZoomMapColour(uint16_t colour);
// A selected object's dot: 0x2FEF in winter, else 0x7FFF.
uint16_t SelectedZoomMapColour(bool winter);
// A 2 x 2 dot at the picture point (held inside the picture), and a filled diamond of radius 5
// clipped to it.
void PlotZoomMapDot(CBitmap* picture, TPoint at, uint16_t colour);
void PlotZoomMapDiamond(CBitmap* picture, TPoint at, uint16_t colour);

// What the program adds to the zoom map: the overlays drawn over the picture (help line,
// console, team status and scores at the picture's corner, spell timers) and the cursor.
struct TZoomMapHooks {
    std::function<void(CDC* dc, TPoint pictureCorner)> drawOverlays;
    std::function<void(const char* name)> setCursor;
    // The window the keys go on to while the zoom map holds the focus (the view window).
    CWindow* keyTarget = nullptr;
    // The desktop the minimap window opens on, and where the local player's commands go (null:
    // the current game's).
    CWindow* desktop = nullptr;
    std::function<void(CZRCmdBase* cmd)> sendCommand;
    // The handles of a player's army (the members and the known enemies of its active squads),
    // which the player's fog pass shows too (null: no armies).
    std::function<void(int32_t player, std::vector<uint16_t>& out)> armyObjects;
};
TZoomMapHooks& ZoomMapHooks();

class CZRZoomMap : public CUITemplateDialog {
public:
    // Hidden, over the parent's rectangle; reads the constants and the template and posts the
    // refresh event.
    CZRZoomMap(CWindow* parent, uint32_t key);
    ~CZRZoomMap() override;

    // The window takes the rectangle and the base picture is made at its size (capped at 1600
    // wide) from the image: copied when of the same size, else stretched; 24-bit images are
    // converted first; without an image it is black.
    void SetPicture(const TRect16& rect, CBitmap* image);
    void Show();
    void Hide();
    void Toggle();
    void SetLocked(bool locked) { m_Locked = locked; }
    // Key events of the zoom map's keys (others are ignored).
    void OnKeyEvent(uint32_t code, uint32_t key);
    // A click (EV_LBUTTONDOWN or EV_RBUTTONDOWN) at a map point, on an object (0xFFFF: none).
    void OnClick(uint32_t code, TPoint mapPoint, uint16_t handle);
    void SaveViewCentre();
    // Makes the output picture anew (fog and dots).
    ErrName Rebuild();
    bool IsShown() const { return m_Shown; }
    CBitmap* GetBasePicture(bool detach);
    void HoverEnter() { ++m_Hover; }
    void HoverLeave() {
        if (m_Hover > 0) --m_Hover;
    }
    int32_t HoverCount() const { return m_Hover; }
    // The map point under a picture pixel (relative to the picture's corner).
    TPoint PictureToMap(TPoint p) const;
    // The picture pixel of a map point, in window coordinates.
    TPoint MapToWindow(TPoint mapPoint) const;

    CBitmap* GetOutputPicture() const { return m_Output.get(); }
    // One step of the markers' animations, and their controls made anew: the notifications'
    // markers (one hidden where it overlaps one of higher priority) and the notes' markers.
    void StepMarkers();
    void RefreshMarkers();
    const std::vector<CZRMapAnchoredControl*>& MarkerControls() const { return m_MarkerControls; }
    // The outline icons of the map's buildings (catapults are dots), by handle; made and dropped
    // at each refresh as buildings come and go, all made anew for a new picture.
    void SyncOutlineIcons(CZRMap& map);
    const std::vector<CZRZoomMapOutlineIcon*>& OutlineIcons() const { return m_Icons; }
    // The rectangle of the picture's source (the zoom image's size; the picture itself without one).
    TRect16 SourceRect() const { return m_Source; }
    void SetSourceRect(const TRect16& rect) { m_Source = rect; }
    const TRect& PictureRect() const { return m_PictureRect; }
    const TZoomMapGeometry& Geometry() const { return m_Geometry; }
    TPoint ViewCentre() const { return m_ViewCentre; }
    int32_t Threshold() const { return m_Threshold; }
    uint16_t EmptyColour() const { return m_Empty; }

    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void Draw(CDC* dc, const TRect16& clip) override;
    void DrawOverlay(CDC* dc, const TRect16& clip) override;

private:
    void ReadConstants();
    void TakeWorldRect();
    void CentreMainView();
    void PlotObjects(CZRMap& map);

    TRect m_PictureRect{0, 0, -1, -1};
    TZoomMapGeometry m_Geometry;
    std::unique_ptr<CBitmap> m_Base;
    std::unique_ptr<CBitmap> m_Output;
    TZoomFogColumns m_Fog;
    uint16_t m_Empty = kZoomMapDefaultEmptyColour;
    bool m_Shown = false;
    bool m_Locked = false;
    bool m_KeyHeld = false;
    uint32_t m_Keys[2];
    uint32_t m_PressTime = 0;
    int32_t m_Threshold = kZoomMapDefaultThreshold;
    TPoint m_ViewCentre{0, 0};
    TPoint m_Pointer{0, 0};
    bool m_PointerInside = false;
    int32_t m_Hover = 0;
    std::vector<CZRMapAnchoredControl*> m_MarkerControls;  // children: the window deletes them
    std::vector<CZRZoomMapOutlineIcon*> m_Icons;           // children, sorted by handle
    TRect16 m_Source{0, 0, -1, -1};
    uint32_t m_MarkerTicks = 0;
};

// The one zoom map (with the game's view), or null.
CZRZoomMap* GetZoomMap();
// Makes the zoom map on the parent with its key (and deletes an older one); DestroyZoomMap hides
// and deletes it.
CZRZoomMap* CreateZoomMap(CWindow* parent, uint32_t key);
void DestroyZoomMap();
