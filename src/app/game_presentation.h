// game_presentation.h -- what the program shows of a game: the map view over the terrain with
// the drawables of the map's objects and decorations, the health bars, the translucent units and
// the rate markers, the console, and the map view window on the desktop with the help and status
// lines and the view scrolling; the music player and the water steps of each map.
//
// Without a desktop (no display) the presentation makes its own in memory -- a system window with
// a back bitmap and no screen -- so a game draws the same frames with or without a window. The
// view only reads the game: a game plays the same with or without a presentation.
#pragma once

#include "session/presentation.h"

#include <functional>
#include <memory>

class CABCFont;
class CGlyphFont;
class CBitmap;
class CDesktop;
class CWindow;
class CWindowSystem;
class CZRBasicGame;
class CZRConsole;
class CZRMap;
class CZRHealthBars;
class CZRRateMarkers;
class CZRTerrainDrawing;
class CZRTranslucentUnits;
class CZRView;
class CZRViewDrawables;
class CZRViewWindow;
class CZRVisibleText;
class CSystemWindow;
class CEventQueue;

class CZRGamePresentation : public IZRPresentation {
public:
    // On the desktop (null: one in memory of width x height), with the default font (null: the
    // presentation loads it).
    explicit CZRGamePresentation(CDesktop* desktop, int32_t width = 1024, int32_t height = 768, CGlyphFont* font = nullptr);
    ~CZRGamePresentation() override;
    CZRGamePresentation(const CZRGamePresentation&) = delete;
    CZRGamePresentation& operator=(const CZRGamePresentation&) = delete;

    bool CreateMapView() override;
    // The controller's own section when the view window made one.
    void PersistInterface(CZRPersistStream& stream) override;
    bool CreateConsole(int32_t x, int32_t y, int32_t lines) override;
    void DestroyConsole() override;
    void DestroyMapView() override;
    void TakeNewMap() override;
    TRect GetDesktopRect() override;
    void CreateViewWindow(const TRect& rect) override;
    TRect GetViewWindowRect() override;
    CWindow* GetViewFocusWindow() override;
    bool CreateHelpText(int32_t x, int32_t y) override;
    int32_t GetHelpTextHeight() override;
    void MoveHelpText(int32_t x, int32_t y) override;
    void StartScrolling() override;
    void CreateStatusLine(int32_t x, int32_t y) override;
    // The zoom map over the desktop with the map's zoom image (made first when the map has none).
    bool CreateZoomMap(int32_t key) override;
    void DestroyZoomMap() override;
    void DestroyStatusLine() override;
    void DestroyViewWindow() override;
    void DestroyHelpText() override;
    // The help text line shows the text (nothing without the line).
    void SetHelpLine(const char* text) override;
    std::unique_ptr<IZRMapScopeObject> MakeMusicPlayer() override;
    std::unique_ptr<IZRMapScopeObject> MakeWaterSteps(CZRThreadManager* realTime) override;
    void SetHoldDrawing(bool hold) override;
    bool PaintView() override;
    void ApplyAnimationOptions(bool noWater, bool noObjects) override;
    // Draws the view alone at its window's place into `target` (555, the screen's size, black
    // beyond the view); false without a view window or a screen.
    bool DrawViewPicture(CBitmap& target) override;
    void BeginMovie() override;
    // The movie plays on the whole desktop in a window of its own (PlayMovieWindow) while the
    // movie pump runs the window system; without a pump no movie plays (false), and the rest is
    // done and undone all the same.
    bool PlayMovie(const char* file) override;
    // One pass of the window system's messages while a script's movie plays; false when the
    // program is to end.
    void SetMoviePump(std::function<bool()> pump) { m_MoviePump = std::move(pump); }

    CDesktop* GetDesktop() const { return m_Desktop; }
    CZRView* GetView() const { return m_View.get(); }
    CZRViewWindow* GetViewWindow() const { return m_Window; }
    CZRTranslucentUnits* GetTranslucentUnits() const { return m_Translucent; }
    CZRConsole* GetConsole() const { return m_Console.get(); }
    // The desktop's back bitmap (the picture a screenshot saves).
    CBitmap* GetScreen() const;

private:
    // The view's terrain for the map (nothing without a map, its terrain or a game).
    void MakeTerrainDrawing(CZRMap* map, CZRBasicGame* game);
    CDesktop* m_Desktop;
    std::function<bool()> m_MoviePump;
    // The memory desktop's machinery when no desktop was given.
    std::unique_ptr<CEventQueue> m_OwnQueue;
    std::unique_ptr<CWindowSystem> m_OwnSystem;
    std::unique_ptr<CABCFont> m_OwnFont;
    CGlyphFont* m_Font = nullptr;
    std::unique_ptr<CZRView> m_View;
    std::unique_ptr<CZRTerrainDrawing> m_Terrain;
    std::unique_ptr<CZRViewDrawables> m_Drawables;
    std::unique_ptr<CZRRateMarkers> m_Markers;
    CZRHealthBars* m_HealthBars = nullptr;        // the view owns its drawables
    CZRTranslucentUnits* m_Translucent = nullptr;
    std::unique_ptr<CZRConsole> m_Console;
    CZRViewWindow* m_Window = nullptr;            // the desktop owns its windows
    std::unique_ptr<CZRVisibleText> m_HelpText;
    std::unique_ptr<CZRVisibleText> m_StatusLine;
};
