/*
 * Builds, paints and tears down what is seen of a game: the map view, its terrain and drawables,
 * the view window, the text lines, the zoom map and movies. CreateMapView has to come first,
 * because the console, the text lines and the view window are not made without a view. PaintView
 * then brings the drawables up to date, paints the window and renders the desktop. The scroll host
 * and the zoom map hooks hold pointers back to this object, so the destructor and the Destroy
 * methods must take them out again.
 */
#include "app/game_presentation.h"
#include "app/conv_screen.h"
#include "app/user_input_host.h"

#include "app/console.h"
#include "app/cursor_manager.h"
#include "app/music_player.h"
#include "app/splash_screen.h"
#include "app/view_scroll.h"
#include "engine/core/log.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/font_glyph.h"
#include "ingame/ingame_chat.h"
#include "ingame/score_displays.h"
#include "ai/squads.h"
#include "engine/graphics/window_system.h"
#include "game/map/map.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "menus/ingame_dialogs.h"
#include "menus/options.h"
#include "scenario/ui/conv_window.h"
#include "session/basic_game.h"
#include "sound/sound_manager.h"
#include "view/map_view.h"
#include "view/rate_markers.h"
#include "view/terrain/terrain_drawing.h"
#include "view/view_drawables.h"
#include "view/view_effects.h"
#include "view/view_render.h"
#include "view/view_window.h"
#include "view/visible.h"
#include "view/visible_text.h"
#include "view/map_pictures.h"
#include "view/zoom_map.h"
#include "session/team_status.h"
#include "engine/graphics/dc.h"

namespace game_presentation_detail {

// The default font: the language's own, else the data's.
const char* const kPresentationFonts[] = {"CurrentLang/fonts/Tahoma16b.apf", "fonts/Tahoma16b.apf"};

// Narrows without a range check: a coordinate beyond 16 bits would wrap, so callers pass screen
// coordinates only.
TRect16 PresentRect16(const TRect& r) {
    return TRect16{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
                   static_cast<int16_t>(r.bottom)};
}

// The scroll hook's view of the program: the presentation's window and the user's options.
class CPresentationScrollHost : public IZRScrollHost {
public:
    // Set by StartScrolling and cleared when that presentation is destroyed. The methods that read
    // it have an answer for null: time 0, no view rectangle, no focus, a screen of size 0.
    CZRGamePresentation* presentation = nullptr;

    uint32_t Now() override {
        CDesktop* d = presentation ? presentation->GetDesktop() : nullptr;
        return d && d->WindowSystem() ? d->WindowSystem()->GetTime() : 0;
    }
    void PostScroll(uint32_t serial, uint32_t delay) override {
        CZRViewWindow* w = presentation ? presentation->GetViewWindow() : nullptr;
        // The event is addressed to the view window, so without a window the scroll step is simply
        // dropped.
        if (w) w->PostEvent(w, kScrollEvent, static_cast<intptr_t>(serial), 0, delay);
    }
    bool GetViewRect(TRect* rect) override {
        CZRViewWindow* w = presentation ? presentation->GetViewWindow() : nullptr;
        if (!w) return false;
        w->GetViewRect(rect);
        return true;
    }
    void MoveView(const TRect& rect) override {
        if (CZRView* v = presentation ? presentation->GetView() : nullptr) v->Draw(rect);
    }
    bool IsLocked() override {
        CZRBasicGame* g = GetCurrentGame();
        return g && g->viewLocked != 0;
    }
    bool ViewHasFocus() override {
        CDesktop* d = presentation ? presentation->GetDesktop() : nullptr;
        // The window is tested as well because a desktop without focus would otherwise compare
        // null with null and report that the view has it.
        return d && presentation->GetViewWindow() && d->GetFocus() == presentation->GetViewWindow();
    }
    int32_t SpeedPercent() override { return GetOptions().values[kOptScrollSpeed]; }
    void ScreenInfo(int32_t* w, int32_t* h, int32_t* ox, int32_t* oy) override {
        CDesktop* d = presentation ? presentation->GetDesktop() : nullptr;
        // Edges are inclusive, so the fallback rectangle gives -1 - 0 + 1 = 0 for both width and
        // height.
        const TRect16 r = d ? d->Rect() : TRect16{0, 0, -1, -1};
        *w = r.right - r.left + 1;
        *h = r.bottom - r.top + 1;
        *ox = 0;
        *oy = 0;
    }
};

// The program has a single host: the presentation that called StartScrolling last is the one it
// serves.
CPresentationScrollHost g_ScrollHost;

}  // namespace game_presentation_detail

using namespace game_presentation_detail;

CZRGamePresentation::CZRGamePresentation(CDesktop* desktop, int32_t width, int32_t height, CGlyphFont* font)
    : m_Desktop(desktop), m_Font(font) {
    if (!m_Desktop) {
        // The queue is made before the window system that is built on it, and the destructor frees
        // them in the opposite order.
        m_OwnQueue = std::make_unique<CEventQueue>(256, 10);
        m_OwnSystem = std::make_unique<CWindowSystem>(m_OwnQueue.get());
        auto* sys = new CSystemWindow(m_OwnSystem.get());  // the window system owns it
        // The right and bottom edges are inclusive: a width of 1024 gives a right edge of 1023.
        sys->SetRect(TRect16{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)}, 1);
        if (sys->SetBitmapType(PIXEL_555)) LogMessage("The memory desktop has no picture");
        m_Desktop = new CDesktop(sys);  // goes with its system window
    }
    // A font given by the caller skips both paths. Otherwise the first path that loads is kept in
    // m_OwnFont, which owns it, while m_Font only points to it.
    for (const char* path : kPresentationFonts)
        if (!m_Font && (m_OwnFont.reset(LoadABCFont(path)), m_OwnFont)) m_Font = m_OwnFont.get();
    if (!m_Font) LogMessage("Can't load the default font %s", kPresentationFonts[1]);
    // The team status of the maps shown here draws its score table and clock in this font.
    InstallTeamStatusDisplays(m_Font);
}

CZRGamePresentation::~CZRGamePresentation() {
    // The displays must let go of the font before m_OwnFont is freed with the other members.
    InstallTeamStatusDisplays(nullptr);
    // The order matters: the zoom map's overlay callback reads the help line, the console and the
    // view, so it goes first, and the view window goes before the view it was built on.
    DestroyZoomMap();
    DestroyHelpText();
    DestroyStatusLine();
    DestroyViewWindow();
    DestroyConsole();
    DestroyMapView();
    if (g_ScrollHost.presentation == this) g_ScrollHost.presentation = nullptr;
    // A desktop made by the constructor dies with its window system, so m_Desktop must not be used
    // from here on. With a desktop given by the caller both pointers are null and nothing happens.
    m_OwnSystem.reset();
    m_OwnQueue.reset();
}

CBitmap* CZRGamePresentation::GetScreen() const {
    return m_Desktop && m_Desktop->SystemWindow() ? m_Desktop->SystemWindow()->BackBitmap() : nullptr;
}

bool CZRGamePresentation::CreateMapView() {
    DestroyMapView();
    m_View = std::make_unique<CZRView>();
    CZRMap* map = GetCurrentMap();
    CZRBasicGame* game = GetCurrentGame();
    // The end of the local player's game takes the conversation off the screen.
    if (game) game->hooks.closeConversation = CloseConversationWindows;
    if (game) HookGameToInGameWindows(*game);
    MakeTerrainDrawing(map, game);
    m_Drawables = std::make_unique<CZRViewDrawables>(*m_View);
    // Both kinds of drawables are made after m_View, which owns and deletes them; the members here
    // are only borrowed pointers. The editor gets no health bars, so that pointer may stay null.
    if (!GetWorld().State().editor) m_HealthBars = new CZRHealthBars();
    m_Translucent = new CZRTranslucentUnits();
    m_Markers = std::make_unique<CZRRateMarkers>();
    // The global pointer refers to an object owned here, so DestroyMapView sets it to null before
    // freeing the markers.
    SetRateMarkers(m_Markers.get());
    return true;
}

void CZRGamePresentation::MakeTerrainDrawing(CZRMap* map, CZRBasicGame* game) {
    // When something is lacking, m_Terrain stays null and the view has no background; other
    // methods test for that.
    if (!map || !map->GetTerrain() || !game) return;
    // Terrain animation (thread 55) on the real-time scheduler, still with "NoWaterAnimation".
    m_Terrain = std::make_unique<CZRTerrainDrawing>(*map->GetTerrain(), game->terrainLayers, game->terrainLayerCount,
                                                    GetGameScheduler(2));
    // The masks and the still setting are in place before Start, so the animation begins with the
    // user's option already in force.
    m_Terrain->LoadTransitionMasks();
    m_Terrain->SetAnimationStill(GetOptions().values[kOptNoWaterAnimation] != 0);
    m_Terrain->Start();
    m_View->SetBackground(m_Terrain.get());
}

void CZRGamePresentation::ApplyAnimationOptions(bool noWater, bool noObjects) {
    // The setting for objects is global and applies even when there is no terrain drawing.
    SetNoObjectAnimations(noObjects);
    if (m_Terrain) m_Terrain->SetAnimationStill(noWater);
}

void CZRGamePresentation::TakeNewMap() {
    if (!m_View) return;
    // The old drawing reads the old map's terrain: it goes before anything draws.
    m_View->SetBackground(nullptr);
    // MakeTerrainDrawing may return without making a new drawing, so the old one is detached and
    // freed here rather than left to be replaced.
    m_Terrain.reset();
    MakeTerrainDrawing(GetCurrentMap(), GetCurrentGame());
    // The bounds are brought in line with the new map before everything is drawn again.
    m_View->UpdateBounds();
    m_View->RedrawAll();
}

void CZRGamePresentation::DestroyMapView() {
    // The window only borrows the translucent units, which are deleted along with the view below.
    if (m_Window) m_Window->SetTranslucentUnits(nullptr);
    SetRateMarkers(nullptr);
    m_Markers.reset();
    m_Drawables.reset();
    // The view is told to forget the terrain drawing before the drawing is freed.
    if (m_View) m_View->SetBackground(nullptr);
    m_Terrain.reset();
    // The view deletes the drawables still linked (the health bars and the translucent units).
    m_View.reset();
    // These objects went with the view, so the pointers are cleared to keep CreateViewWindow from
    // handing out a dead one.
    m_HealthBars = nullptr;
    m_Translucent = nullptr;
}

bool CZRGamePresentation::CreateConsole(int32_t x, int32_t y, int32_t lines) {
    if (!m_View) return false;
    m_Console = std::make_unique<CZRConsole>(m_Font, x, y, lines, GetGameScheduler(2));
    m_Console->StartScrolling();
    return true;
}

void CZRGamePresentation::DestroyConsole() { m_Console.reset(); }

TRect CZRGamePresentation::GetDesktopRect() {
    const TRect16 r = m_Desktop->Rect();
    return TRect{r.left, r.top, r.right, r.bottom};
}

void CZRGamePresentation::CreateViewWindow(const TRect& rect) {
    // The old window goes even when there is no view, so such a call ends with no window at all.
    DestroyViewWindow();
    if (!m_View) return;
    ResetViewWindowState();
    m_Window = new CZRViewWindow(m_Desktop, m_View.get(), PresentRect16(rect));
    m_Window->SetTranslucentUnits(m_Translucent);
    // A zoom map made before this window gets it as key target here; CreateZoomMap covers the
    // opposite order.
    if (GetZoomMap()) ZoomMapHooks().keyTarget = m_Window;
    // User input and conversations start once the window exists, and DestroyViewWindow stops them
    // before deleting it.
    StartUserInput();
    StartConversationWindows(m_Desktop);
}

void CZRGamePresentation::PersistInterface(CZRPersistStream& stream) {
    if (CZRUserInput* input = GetUserInputController()) input->Persist(stream);
    else IZRPresentation::PersistInterface(stream);
}

void CZRGamePresentation::DestroyViewWindow() {
    if (!m_Window) return;
    // The hook is cleared only if it names this window, so a target set by someone else stays.
    if (ZoomMapHooks().keyTarget == m_Window) ZoomMapHooks().keyTarget = nullptr;
    StopConversationWindows();
    StopUserInput();
    StopViewScrolling();
    delete m_Window;  // unlinks itself from the desktop
    m_Window = nullptr;
}

TRect CZRGamePresentation::GetViewWindowRect() {
    // An empty rectangle in inclusive edges; its corner (0, 0) also makes MoveHelpText use screen
    // points unchanged.
    if (!m_Window) return TRect{0, 0, -1, -1};
    const TRect16 r = m_Window->Rect();
    return TRect{r.left, r.top, r.right, r.bottom};
}

CWindow* CZRGamePresentation::GetViewFocusWindow() { return m_Window; }

bool CZRGamePresentation::CreateHelpText(int32_t x, int32_t y) {
    if (!m_View || !m_Font) return false;
    m_HelpText = std::make_unique<CZRVisibleText>(x, y, m_Font, CZRVisibleText::kAlignLeft);
    return true;
}

void CZRGamePresentation::SetHelpLine(const char* text) {
    if (m_HelpText) m_HelpText->SetText(text);
}

int32_t CZRGamePresentation::GetHelpTextHeight() { return m_HelpText ? m_HelpText->GetLineHeight() : 0; }

void CZRGamePresentation::MoveHelpText(int32_t x, int32_t y) {
    // The line sits at a screen point; text lines are placed from the window's corner.
    if (!m_HelpText) return;
    // With the window's corner at (100, 40), the screen point (110, 50) becomes (10, 10).
    const TRect w = GetViewWindowRect();
    m_HelpText->SetPosition(x - w.left, y - w.top, CZRVisibleText::kAlignLeft);
}

void CZRGamePresentation::DestroyHelpText() { m_HelpText.reset(); }

void CZRGamePresentation::StartScrolling() {
    // The pointer is set before scrolling starts, because the host's methods answer through it.
    g_ScrollHost.presentation = this;
    GetViewScroll().SetHost(&g_ScrollHost);
    StartViewScrolling();
}

void CZRGamePresentation::CreateStatusLine(int32_t x, int32_t y) {
    if (!m_View || !m_Font) return;
    m_StatusLine = std::make_unique<CZRVisibleText>(x, y, m_Font, CZRVisibleText::kAlignLeft);
}

bool CZRGamePresentation::CreateZoomMap(int32_t key) {
    DestroyZoomMap();
    // The leading :: picks the global function, which the method of the same name would otherwise
    // hide.
    CZRZoomMap* zoom = ::CreateZoomMap(m_Desktop, static_cast<uint32_t>(key));
    if (!zoom) return false;
    TZoomMapHooks& hooks = ZoomMapHooks();
    hooks.keyTarget = m_Window;
    hooks.desktop = m_Desktop;
    // Collects the units and enemies of the player's squads, passing over empty slots and squads
    // whose eval is 0. It appends to out without clearing it or removing repeats, so an object
    // listed in two squads appears twice.
    hooks.armyObjects = [](int32_t player, std::vector<uint16_t>& out) {
        CZRArmy* army = GetArmy(player);
        if (!army) return;
        for (const auto& squad : army->Squads) {
            if (!squad || squad->eval == 0) continue;
            out.insert(out.end(), squad->Units.begin(), squad->Units.end());
            out.insert(out.end(), squad->Enemies.begin(), squad->Enemies.end());
        }
    };
    hooks.setCursor = [](const char* name) { SetGameCursor(name); };
    // This callback captures the presentation, so DestroyZoomMap has to reset the hooks before the
    // object is gone.
    hooks.drawOverlays = [this](CDC* dc, TPoint corner) {
        // The help line and the console's lines where they stand over the view.
        auto drawText = [&](CZRVisibleText* text) {
            if (!text || !m_View || !text->GetText()[0]) return;
            const TRect& b = text->GetVisBounds();
            const TRect& v = m_View->GetVisibleRect();
            const TRect w = GetViewWindowRect();
            // Converts from the map to the screen by taking off the view's corner and adding the
            // window's: a left bound of 1010, a view starting at 1000 and a window at 20 give 1010
            // + 1 - 1000 + 20 = 31.
            text->DrawText(dc, b.left + 1 - v.left + w.left, b.top + 1 - v.top + w.top);
        };
        drawText(m_HelpText.get());
        if (m_Console)
            for (int32_t i = 0; i < m_Console->GetLineCount(); ++i) drawText(m_Console->GetLine(i));
        if (CZRTeamStatus* status = GetTeamStatus()) {
            status->DrawStatusAt(*dc, corner.x, corner.y);
            status->DrawScoreAt(*dc, corner.x, corner.y);
            status->DrawSpellsAt(*dc, corner.x, corner.y);
        }
    };
    // The zoom map is looked up at each call, and a new picture keeps the rectangle it already
    // has.
    MapPictureHooks().setZoomMapPicture = [](CBitmap* picture) {
        if (CZRZoomMap* z = GetZoomMap()) z->SetPicture(z->Rect(), picture);
    };
    MapPictureHooks().clearConsole = [this] {
        if (m_Console) m_Console->Clear();
    };
    CZRMap* map = GetCurrentMap();
    CZRBasicGame* game = GetCurrentGame();
    // The image is rendered only for a map that has none. A failure is logged and the zoom map
    // still opens, with whatever GetZoomImage then returns.
    if (map && !map->GetZoomImage() && game) {
        const TZoomImageArt art{game->terrainLayers, game->terrainLayerCount, game->gameDesc.season};
        if (ErrName err = RenderZoomMapImage(*map, art, "")) LogMessage("The zoom map's picture: %s", err);
    }
    zoom->SetPicture(m_Desktop->Rect(), map ? map->GetZoomImage() : nullptr);
    return true;
}

void CZRGamePresentation::DestroyZoomMap() {
    ::DestroyZoomMap();
    // The global function above is called with :: because the plain name would make this method
    // call itself without end. Assigning fresh hooks drops the callbacks that captured this
    // object.
    ZoomMapHooks() = TZoomMapHooks{};
    MapPictureHooks().setZoomMapPicture = nullptr;
    MapPictureHooks().clearConsole = nullptr;
}

void CZRGamePresentation::DestroyStatusLine() { m_StatusLine.reset(); }

// Each call makes a new object that belongs to the caller; the presentation keeps no pointer to
// it.
std::unique_ptr<IZRMapScopeObject> CZRGamePresentation::MakeMusicPlayer() {
    return std::make_unique<CZRMusicPlayer>(GetGameScheduler(2));
}

std::unique_ptr<IZRMapScopeObject> CZRGamePresentation::MakeWaterSteps(CZRThreadManager* realTime) {
    return std::make_unique<CZRWaterSteps>(realTime);
}

void CZRGamePresentation::SetHoldDrawing(bool hold) {
    const uint32_t style = m_Desktop->GetStyle();
    // Holding sets the flag each time, while releasing acts only if the flag is set, so a second
    // release changes nothing.
    if (hold) m_Desktop->SetStyle(style | DS_NORENDER, 0);
    else if (style & DS_NORENDER) m_Desktop->SetStyle(style & ~DS_NORENDER, 1);
}

bool CZRGamePresentation::PaintView() {
    if (!m_View || !m_Window) return false;
    // The drawables follow the game before the paint.
    if (m_Drawables) m_Drawables->Update();
    TickInterfaceBars();
    // The result is kept because the desktop must still be rendered before returning; it is
    // rendered even when the view drew nothing.
    const bool drew = m_Window->OnPaint();
    // What the paint handed to the desktop (and the other windows' damage) is drawn now.
    m_Desktop->Render();
    return drew;
}

bool CZRGamePresentation::DrawViewPicture(CBitmap& target) {
    if (!m_View || !m_Window) return false;
    CBitmap* screen = GetScreen();
    if (!screen || screen->Width() <= 0 || screen->Height() <= 0) return false;
    // The map view alone, drawn afresh: the screen's back bitmap already holds the bars and
    // whatever dialog asked for the picture (the save dialog opens before it takes one).
    if (m_Drawables) m_Drawables->Update();
    std::unique_ptr<CBitmap> view = RenderView(*m_View);
    if (!view) return false;
    // Create reports an error with a nonzero value, unlike Lock, which reports success with one.
    if (target.Create(screen->Width(), screen->Height(), PIXEL_555, nullptr, 1)) return false;
    if (!target.Lock()) return false;
    // Both bitmaps must be locked for the copy, so a failure here has to release the target locked
    // just before.
    if (!view->Lock()) {
        target.Unlock();
        return false;
    }
    const TRect16 at = m_Window->Rect();
    for (int32_t y = 0; y < target.Height(); ++y)
        for (int32_t x = 0; x < target.Width(); ++x) {
            // Shifts a screen pixel into the view's picture: with the window at (0, 40), pixel
            // (10, 100) reads (10, 60), while row 39 gives vy = -1 and is drawn black.
            const int32_t vx = x - at.left, vy = y - at.top;
            const bool inside = vx >= 0 && vy >= 0 && vx < view->Width() && vy < view->Height();
            target.SetPixel(x, y, inside ? view->GetPixel(vx, vy) : 0u);
        }
    view->Unlock();
    target.Unlock();
    return true;
}

void CZRGamePresentation::BeginMovie() {
    // The chat line closes first, remembering its state.
    CloseIngameChat();
}

bool CZRGamePresentation::PlayMovie(const char* file) {
    IZRInterface& ui = GetWorld().Ports().ui.Get();
    // What is blocked, hidden or held from here on is undone below whether or not a movie played,
    // so an early return added in between would leave the interface blocked.
    ui.BlockUserInput(true, true);
    CZRUserInput* input = GetUserInputController();
    if (input) input->HideBars();
    if (g_pSoundManager) g_pSoundManager->StopAllChannels();
    bool played = false;
    if (m_Desktop) {
        m_Desktop->HideWindows();
        // The movie is drawn through the desktop: a desktop held from drawing (a game that has
        // not drawn its first frame yet) draws while it plays and is held again afterwards.
        const bool held = (m_Desktop->GetStyle() & DS_NORENDER) != 0;
        if (held) m_Desktop->SetStyle(m_Desktop->GetStyle() & ~DS_NORENDER, 0);
        // The display keeps its size: the movie fills the window with its proportions kept.
        if (m_MoviePump) played = PlayMovieWindow(m_Desktop, file, m_MoviePump);
        // The style is read again instead of restoring a saved value, so other bits changed during
        // the movie are kept.
        if (held) m_Desktop->SetStyle(m_Desktop->GetStyle() | DS_NORENDER, 0);
        m_Desktop->ShowWindows();
        // Focus goes back to the view only after the windows are shown again, and the whole
        // desktop is then invalidated because the movie was drawn over it.
        if (CWindow* view = GetViewFocusWindow()) m_Desktop->SetFocus(view);
        m_Desktop->Invalidate(nullptr, 1);
    }
    if (input) input->ShowBars();
    ui.BlockUserInput(false, true);
    return played;
}
