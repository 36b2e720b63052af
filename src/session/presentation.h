// presentation.h -- what a game shows of itself: the map view with its console, and the in-game
// windows (the view window, the help text line, view scrolling, the zoom map and the status line).
//
// The game decides when these exist and where they go (CZRBasicGame::CreateView and
// CreateInterface, basic_game_map.cpp); the presentation makes them. A run without a window
// (tests, tools, a server checking a replay) installs no presentation: the null one answers every
// creation with success and makes nothing, so a headless game walks the same steps and nothing it
// computes depends on what is shown. The view and interface code installs its own presentation
// once it exists.
//
// Coordinates are screen pixels. Creations answer false when the object could not be made; the
// game turns that into "ALLOCFAIL". Destroying something never made does nothing.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <memory>

class CBitmap;
class CWindow;
class CZRPersistStream;
class CZRThreadManager;

// An object that lives as long as one loaded map and starts with it (the music player, the
// water steps). The null presentation's do nothing but remember that they were started.
class IZRMapScopeObject {
public:
    virtual ~IZRMapScopeObject() = default;
    virtual void Start() { m_Started = true; }
    bool IsStarted() const { return m_Started; }

protected:
    bool m_Started = false;
};

class IZRPresentation {
public:
    virtual ~IZRPresentation() = default;

    // The map view, then the console on the default font at (x, y) with `lines` lines, started.
    virtual bool CreateMapView() { return true; }
    virtual bool CreateConsole(int32_t x, int32_t y, int32_t lines) {
        (void)x, (void)y, (void)lines;
        return true;
    }
    virtual void DestroyConsole() {}
    virtual void DestroyMapView() {}
    // The current map was replaced while the view stands (the editor's random map): the view's
    // terrain is made for the new map, its bounds follow the map and everything is drawn again.
    virtual void TakeNewMap() {}
    // Draws the map view into `target`, a 16-bit (555) bitmap of the screen's size that this
    // makes, without the bars and dialogs drawn over it; false without a map view.
    virtual bool DrawViewPicture(CBitmap& target) {
        (void)target;
        return false;
    }

    // The input controller's section "UserInput" of a saved game (after the view position):
    // without a controller, an empty one's (three empty selections, input not blocked) is
    // written, and a loaded one is read and dropped.
    virtual void PersistInterface(CZRPersistStream& stream);

    // The desktop's rectangle: the view window is laid out inside it.
    virtual TRect GetDesktopRect() { return TRect{0, 0, -1, -1}; }
    // The view window over `rect`.
    virtual void CreateViewWindow(const TRect& rect) { (void)rect; }
    // The view window's rectangle (an empty one while there is none).
    virtual TRect GetViewWindowRect() { return TRect{0, 0, -1, -1}; }
    // The window that takes the keyboard focus back when a dialog over the game goes (the map
    // view's window; null while there is none).
    virtual CWindow* GetViewFocusWindow() { return nullptr; }
    // The help text line at (x, y) on the default font; then moved to (x, y), its top-left corner.
    virtual bool CreateHelpText(int32_t x, int32_t y) {
        (void)x, (void)y;
        return true;
    }
    virtual int32_t GetHelpTextHeight() { return 0; }
    // The help text line's text (the editor's bars show their buttons' help texts there).
    virtual void SetHelpLine(const char* text) { (void)text; }
    virtual void MoveHelpText(int32_t x, int32_t y) { (void)x, (void)y; }
    virtual void StartScrolling() {}
    // The zoom map window (`value` its picture's scale); answers whether it exists afterwards.
    virtual bool CreateZoomMap(int32_t value) {
        (void)value;
        return true;
    }
    // The frame-rate status line at (x, y).
    virtual void CreateStatusLine(int32_t x, int32_t y) { (void)x, (void)y; }

    // The interface's tear-down, in the game's order: zoom map, status line, view window, help text.
    virtual void DestroyZoomMap() {}
    virtual void DestroyStatusLine() {}
    virtual void DestroyViewWindow() {}
    virtual void DestroyHelpText() {}

    // The map's music player, and its water steps on the real-time scheduler.
    virtual std::unique_ptr<IZRMapScopeObject> MakeMusicPlayer() { return std::make_unique<IZRMapScopeObject>(); }
    virtual std::unique_ptr<IZRMapScopeObject> MakeWaterSteps(CZRThreadManager* realTime) {
        (void)realTime;
        return std::make_unique<IZRMapScopeObject>();
    }
    // The desktop holds drawing while a game starts (the dirty parts wait).
    virtual void SetHoldDrawing(bool hold) { (void)hold; }
    // One frame's paint of the map view window; true when it drew.
    virtual bool PaintView() { return false; }

    // The script function PlayMovie: BeginMovie closes the chat before the game is paused; then
    // PlayMovie blocks the input and hides the interface and the bars, stops the sounds, hides the
    // desktop's windows, plays the movie full-screen and puts all of it back (the game is resumed
    // after it). True when the movie played; the null presentation plays none.
    virtual void BeginMovie() {}
    virtual bool PlayMovie(const char* file) {
        (void)file;
        return false;
    }

    // The options "NoWaterAnimation" and "NoObjectAnimations" as the player set them: the running
    // game's water and decorations follow at once.
    virtual void ApplyAnimationOptions(bool noWater, bool noObjects) { (void)noWater, (void)noObjects; }
    // The shell's cursor by name ("default", "wait", ...).
    virtual void SetCursor(const char* name) { (void)name; }
    // A message box of the template (an ".ini" layout) showing the text, already translated.
    virtual void ShowMessage(const char* layout, const char* text) { (void)layout, (void)text; }
};

// The installed presentation, or the null one; never null.
IZRPresentation& GetPresentation();
// Installs a presentation (null: back to the null one); the caller keeps ownership.
void SetPresentation(IZRPresentation* presentation);
