/*
 * Connects the in-game input controller to the rest of the program. One static host object answers
 * the controller's questions about windows, keys, constants and the current game, and carries out
 * its requests for bars, markers, menus and delayed events. StartUserInput creates the controller,
 * gives it the host and installs the hooks through which the view, chat, notes and help reach it
 * or the desktop; StopUserInput clears the view's hooks, the windows and the queued events before
 * the controller is destroyed. The host outlives each controller, so its bars, menu and marker
 * have to be removed at every stop.
 */
#include "app/user_input_host.h"

#include "app/application.h"
#include "app/config.h"
#include "app/cursor_manager.h"
#include "app/game_presentation.h"
#include "app/game_desktop.h"
#include "engine/core/hash_ini.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/files/os_files.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_system.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/cmd_registry.h"
#include "game/world/player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/sound.h"
#include "game/world/world.h"
#include "ingame/cmd_interface.h"
#include "ingame/empty_selection_bar.h"
#include "ingame/ingame_chat.h"
#include "ingame/notes_window.h"
#include "ingame/game_windows.h"
#include "ingame/help_topic.h"
#include "ingame/inventory_panel.h"
#include "ingame/interface_wnd.h"
#include "ingame/sent_commands.h"
#include "ingame/user_input.h"
#include "menus/game_menu.h"
#include "menus/ingame_dialogs.h"
#include "menus/help_window.h"
#include "menus/options_dialog.h"
#include "menus/player_profile.h"
#include "net/cmd_classes.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_natives.h"
#include "scenario/conv_windows.h"
#include "session/presentation.h"
#include "session/team_status.h"
#include "view/map_view.h"
#include "view/rate_markers.h"
#include "view/view_effects.h"
#include "view/view_window.h"
#include "view/visible.h"
#include "view/zoom_map.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr uint32_t kVkShiftKey = 16;
constexpr uint32_t kVkControlKey = 17;
// The ground marker plays on the interface scheduler.
constexpr int kInterfaceScheduler = 1;

// The catapult's placing marker: the "catapult_placing" class's entity in its allowed (0) or
// not-allowed (1) state, a drawable of the view only (no map object, no handle of the game).
class CZRPlacingMarker : public CZRVisibleEntity {
public:
    CZRPlacingMarker(Entity* entity, CZRThreadManager* scheduler) : CZRVisibleEntity(entity, scheduler) {}
    void Place(TPoint viewPoint, int32_t state) {
        // Invalidated before and after the change, so that both the place the marker leaves and
        // the place it moves to are redrawn.
        Invalidate();
        ShowState(state, 0, &viewPoint);
        Invalidate();
    }
};

// Holds the bars, the menu and the placing marker through raw pointers. Null means absent, and the
// methods that delete one of them also reset its pointer, so the other methods need only a null
// test.
class CZRAppUserInputHost : public IZRUserInputHost {
public:
    void ShowPlacingMarker(TPoint at, bool allowed) override {
        // Has to come before m_Placing is tested: a pointer to a marker the view has already
        // deleted would pass the test and be used.
        ForgetPlacingIfGone();
        if (!m_Placing) {
            CZRSCRegistry* classes = GetSCRegistry();
            CZRScriptClass* cls = classes ? classes->FindClass("catapult_placing") : nullptr;
            Entity* entity = cls ? cls->GetEntity() : nullptr;
            CZRThreadManager* scheduler = GetGameScheduler(kInterfaceScheduler);
            if (!entity || !scheduler || !GetMapView()) {
                // Logged at most once, because m_PlacingMissingSaid is never reset; later calls
                // still try to create the marker.
                if (!cls && !m_PlacingMissingSaid) LogMessage("\r\nCan't find class catapult place feedback class");
                m_PlacingMissingSaid = true;
                return;
            }
            // The marker is created on the first call and then only moved. Its handle is saved at
            // once, because reading it from the object later would touch freed memory if the view
            // had deleted the marker meanwhile.
            m_Placing = new CZRPlacingMarker(entity, scheduler);
            m_PlacingHandle = m_Placing->GetHandle();
        }
        m_Placing->Place(MapToViewPoint(at.x, at.y), allowed ? 0 : 1);
    }
    void HidePlacingMarker() override {
        ForgetPlacingIfGone();
        if (!m_Placing) return;
        // The area must be marked for redrawing while the object still exists and knows where it
        // is.
        m_Placing->Invalidate();
        delete m_Placing;
        m_Placing = nullptr;
    }
    bool ZoomMapShown() override { return GetZoomMap() && GetZoomMap()->IsShown(); }
    void ToggleZoomMap() override {
        if (CZRZoomMap* z = GetZoomMap()) z->Toggle();
    }
    void RecentreZoomMap() override {
        if (CZRZoomMap* z = GetZoomMap()) z->SaveViewCentre();
    }
    // The game menu while the local player plays, the end-of-game menu after.
    void OpenMenu(bool endGame) override {
        // An open menu is deleted first, so the host never holds two; this also gives the focus
        // back to the map view before the new menu is created.
        CloseMenu();
        m_Menu = CreateInGameMenu(GetGameDesktop(), endGame);
    }
    void SetStatusText(const std::string& text) override {
        // The qualified call runs the base class's version as well. The help line is written only
        // when the active presentation is the game's own; for another kind the cast gives null and
        // the step is skipped.
        IZRUserInputHost::SetStatusText(text);
        if (auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation())) p->SetHelpLine(text.c_str());
    }
    // The view takes the pointer's feedback only while nothing covers it: no window of its own,
    // no modal dialog, no options dialog and no game menu.
    bool ViewActive() override {
        auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
        CWindow* view = p ? p->GetViewWindow() : nullptr;
        // Any child window of the view counts as covering it, whatever its size or position.
        if (!view || !(view->GetStyle() & WS_VISIBLE) || view->FirstChild()) return false;
        // A modal window blocks the view unless it is the view window itself.
        if (CDesktop* desktop = GetGameDesktop(); desktop && desktop->GetModal() && desktop->GetModal() != view) return false;
        if (IsOptionsDialogOpen() || InGameDialogOpen()) return false;
        // Whether the menu is open is asked of the controller, not read from m_Menu; without a
        // controller it counts as closed.
        CZRUserInput* input = GetUserInputController();
        return !(input && input->IsMenuOpen());
    }
    TRect DesktopRect() override {
        CZRGameDesktop* desktop = GetGameDesktop();
        // Right and bottom lie before left and top, so this rectangle contains no point even when
        // its edges are counted as inside.
        if (!desktop) return TRect{0, 0, -1, -1};
        TRect16 r;
        desktop->GetRect(&r);
        return TRect{r.left, r.top, r.right, r.bottom};
    }
    bool Constant(const char* section, const char* key, int32_t* out) override {
        const CHashIni* constants = GetConstants();
        // GetInt answers non-null on failure, hence the negation. Callers must test the result
        // before they use *out.
        return constants && !constants->GetInt(section, key, out);
    }
    bool ConstantText(const char* section, const char* key, std::string* out) override {
        const CHashIni* constants = GetConstants();
        const char* value = constants ? constants->GetValue(section, key) : nullptr;
        // When the table or the key is missing, *out keeps its old value.
        if (!value) return false;
        *out = value;
        return true;
    }
    // The upper bar, the command bar and the game-menu bar on the desktop. A bar whose template
    // does not load is left out (the game plays on without it); without the upper or the lower
    // bar there are no bars at all.
    bool CreateBars(const TRect& upper, const TRect& lower, const TBarFiles& files) override {
        // The old bars go before anything is checked, so a false result means on every path that
        // no bars are left.
        DestroyBars();
        CZRGameDesktop* desktop = GetGameDesktop();
        CZRUserInput* input = GetUserInputController();
        if (!desktop || !input) return false;
        if (CCmdRegistry* registry = GetWorld().GetCmdRegistry()) registry->LoadButtons(files.buttons.c_str());
        enum class Kind { kUpper, kCommands, kGameMenu };
        // Builds one bar and reads its load error afterwards, since a constructor cannot return
        // one. A bar that failed is deleted here and null returned, so the code below never holds
        // a half-loaded bar.
        auto make = [&](const TRect& r, const std::string& path, Kind kind) -> CZRInterfaceWnd* {
            // Window rectangles are 16-bit: a coordinate must lie within -32768 to 32767 to
            // survive the cast.
            const TRect16 rect{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
                               static_cast<int16_t>(r.bottom)};
            CZRInterfaceWnd* bar = nullptr;
            switch (kind) {
            // This bar is given the address of the controller's own command list, so it depends on
            // the controller; StopUserInput has the bars destroyed before it frees the controller.
            case Kind::kCommands: bar = new CZRCmdInterface(desktop, rect, &input->GetOfferedCommands(), path.c_str()); break;
            case Kind::kGameMenu: bar = new CZRUIEmptySelectionMenu(desktop, rect, path.c_str()); break;
            case Kind::kUpper: bar = new CZRInterfaceWnd(desktop, rect, path.c_str()); break;
            }
            if (ErrName err = bar->LoadError()) {
                LogMessage("Cannot load the interface bar %s: %s", path.c_str(), err);
                delete bar;
                return nullptr;
            }
            return bar;
        };
        m_Upper = make(upper, files.upper, Kind::kUpper);
        // The cast is valid because Kind::kCommands creates a CZRCmdInterface, and a null result
        // passes through it unchanged. The lower bar is not tried when the upper one failed.
        m_Lower = static_cast<CZRCmdInterface*>(m_Upper ? make(lower, files.lower, Kind::kCommands) : nullptr);
        if (!m_Upper || !m_Lower) {
            DestroyBars();
            return false;
        }
        // Takes the width of the upper bar and the height of the lower one: with upper 0, 0, 800,
        // 40 and lower 200, 500, 600, 600 it gets 0, 500, 800, 600. It may be null while the other
        // two exist, so each use of it needs a test.
        m_MenuBar = make(TRect{upper.left, lower.top, upper.right, lower.bottom}, files.menu, Kind::kGameMenu);
        int32_t value = 0;
        // A missing, zero or negative UIRefreshTime leaves the bars with the refresh period they
        // already have.
        for (CZRInterfaceWnd* bar : {m_Upper, static_cast<CZRInterfaceWnd*>(m_Lower), m_MenuBar})
            if (bar && Constant("UIBars", "UIRefreshTime", &value) && value > 0) bar->SetRefreshPeriod(static_cast<uint32_t>(value));
        // The variable may still hold the refresh time here; it is used as the capacity only when
        // this second lookup succeeds.
        if (Constant("UIBars", "CmdBarMaxButtons", &value)) m_Lower->SetCapacity(value);
        // Opened last, when both required bars are known to exist and their period and capacity
        // are set.
        for (CZRInterfaceWnd* bar : {m_Upper, static_cast<CZRInterfaceWnd*>(m_Lower), m_MenuBar})
            if (bar) bar->Open();
        return true;
    }
    // May be called with no bars or twice in a row, since delete ignores null and the pointers are
    // reset. CreateBars relies on this both at its start and when it gives up halfway.
    void DestroyBars() override {
        delete m_MenuBar;
        delete m_Lower;
        delete m_Upper;
        m_MenuBar = nullptr;
        m_Lower = nullptr;
        m_Upper = nullptr;
    }
    void SetBarsVisible(bool upper, bool lower, bool menu) override {
        // ModifyStyle takes the bits to set first and the bits to clear second, so turning a bar
        // off swaps the two arguments.
        auto show = [](CWindow* bar, bool on) {
            if (bar) bar->ModifyStyle(on ? uint32_t{WS_VISIBLE} : 0u, on ? 0u : uint32_t{WS_VISIBLE}, 1);
        };
        show(m_Upper, upper);
        show(m_Lower, lower);
        show(m_MenuBar, menu);
    }
    void SetBarsInactive(bool inactive) override {
        if (m_Lower) m_Lower->SetButtonsDisabled(inactive);
    }
    void SetLowerShown(bool shown) override {
        if (!m_Lower) return;
        if (shown) m_Lower->Show();
        else m_Lower->Hide();
    }
    void BarEvent(int bar, uint32_t code, intptr_t param) override {
        // Bar 0 is the upper bar; any other number means the lower one.
        CZRInterfaceWnd* target = bar == 0 ? m_Upper : static_cast<CZRInterfaceWnd*>(m_Lower);
        if (!target) return;
        TEvent e;
        e.code = code;
        e.p1 = param;
        // Delivered by a direct call and not through the queue, so the bar has handled the event
        // when this returns.
        target->OnEvent(&e);
    }
    void FadeBars(bool in) override {
        // The game-menu bar is left out and stays as it is.
        for (CZRInterfaceWnd* bar : {m_Upper, static_cast<CZRInterfaceWnd*>(m_Lower)}) {
            if (!bar) continue;
            if (in) bar->Show();
            else bar->Hide();
        }
    }
    void SetBarsHidden(bool hidden) override {
        for (CWindow* bar : {static_cast<CWindow*>(m_Upper), static_cast<CWindow*>(m_Lower), static_cast<CWindow*>(m_MenuBar)}) {
            if (!bar) continue;
            bar->ModifyStyle(hidden ? 0u : uint32_t{WS_VISIBLE}, hidden ? uint32_t{WS_VISIBLE} : 0u, 1);
            // The flag is changed on the direct children too, but not deeper. Showing sets it on
            // all of them, so a child that had been hidden on its own becomes visible as well.
            for (CWindow* c = bar->FirstChild(); c; c = c->Next())
                c->ModifyStyle(hidden ? 0u : uint32_t{WS_VISIBLE}, hidden ? uint32_t{WS_VISIBLE} : 0u, 1);
        }
    }
    void RebuildCommandList() override {
        if (m_Lower) m_Lower->Rebuild();
    }
    void LowerBarKey(uint32_t code, uint32_t key, uint32_t info) override {
        (void)code, (void)key;
        // Only the low 16 bits of info are used, as the character typed: 0x00010041 gives 0x0041,
        // the letter A.
        if (m_Lower) m_Lower->ShortcutKey(static_cast<char16_t>(info & 0xFFFF));
    }
    void UpperBarKey(uint32_t code, uint32_t key, uint32_t info) override {
        if (m_Upper) m_Upper->OnKey(code, key, info);
    }
    void TickBars() {
        for (CZRInterfaceWnd* bar : {m_Upper, static_cast<CZRInterfaceWnd*>(m_Lower), m_MenuBar})
            if (bar) bar->FrameTick();
    }
    CZRInterfaceWnd* UpperBar() const { return m_Upper; }
    CZRCmdInterface* LowerBar() const { return m_Lower; }
    void CloseMenu() override {
        // The member is cleared before the delete, so a call that came back here from the menu's
        // destruction would find no menu and could not delete it twice. Afterwards the local
        // pointer is only compared with null: the focus moves to the map view only if a menu was
        // really closed.
        CWindow* menu = m_Menu;
        m_Menu = nullptr;
        delete menu;
        if (menu) FocusMapView();
    }
    void Post(IEventTarget* target, uint32_t code, uint32_t delayMs, uint32_t base) override {
        CWindowSystem* ws = GetAppWindowSystem();
        // Without a window system or its queue the event is dropped, and the caller is not told.
        if (!ws || !ws->Queue()) return;
        TEvent e;
        e.targetKind = EVT_OBJECT;
        e.target = target;
        e.code = code;
        e.time = ws->GetTime();
        // A base of 0 counts the delay from now; otherwise it counts from the given time. At time
        // 1100 a delay of 250 is due at 1350 with base 0, but at 1250 with base 1000, so a
        // repeating event can keep its rhythm when it is handled late.
        e.due = (base ? base : e.time) + delayMs;
        e.serial = NextPostSerial();
        ws->Queue()->Post(e);
    }
    void Cancel(IEventTarget* target, uint32_t code) override {
        if (CWindowSystem* ws = GetAppWindowSystem(); ws && ws->Queue()) ws->Queue()->CancelEvents(target, code);
    }
    bool Shift() override {
        CWindowSystem* ws = GetAppWindowSystem();
        return ws && ws->IsKeyDown(kVkShiftKey);
    }
    bool Ctrl() override {
        CWindowSystem* ws = GetAppWindowSystem();
        return ws && ws->IsKeyDown(kVkControlKey);
    }
    CZRView* View() override { return GetMapView(); }
    uint32_t NormalRandom(uint32_t range) override {
        CZRBasicGame* game = GetCurrentGame();
        // Zero is caught before the subtraction below, which would otherwise give an upper bound
        // of -1. A range of 6 asks for a number from 0 to 5.
        if (!game || range == 0) return 0;
        return static_cast<uint32_t>(game->NormalRandom().Random(0, static_cast<int32_t>(range) - 1));
    }
    bool EditorMode() override { return GetShell().editorMode; }
    bool FogOn() override {
        CZRBasicGame* game = GetCurrentGame();
        return game && game->IsFogEnabled() && game->GetFog();
    }
    void SetCapture(bool on) override {
        CZRGameDesktop* desktop = GetGameDesktop();
        if (!desktop) return;
        // Null releases the capture. Taking it changes nothing when no window is under the mouse.
        if (!on) {
            desktop->SetCapture(nullptr);
            return;
        }
        // The view window is the desktop's window under the mouse while the view takes clicks.
        if (CWindow* hover = desktop->GetHover()) desktop->SetCapture(hover);
    }
    void SetCursor(const char* name) override { SetGameCursor(name); }
    void PlaySound(const char* name, int32_t priority, int32_t channel, TPoint at) override {
        GetWorld().Ports().sound->CreateSound(name, priority, channel, at.x, at.y, 0, 100);
    }
    void ShowMarker(CZRMapObj* object) override { AddRateMarker(object); }
    // The "Feedback" class's entity played once where the order goes: a drawable of the view
    // only, never a map object, so it takes no handle of the game and stays out of every query
    // and hash.
    void ShowGroundMarker(TPoint at) override {
        CZRSCRegistry* classes = GetSCRegistry();
        CZRScriptClass* cls = classes ? classes->FindClass("Feedback") : nullptr;
        Entity* entity = cls ? cls->GetEntity() : nullptr;
        CZRThreadManager* scheduler = GetGameScheduler(kInterfaceScheduler);
        if (!entity || !scheduler || !GetMapView()) return;
        // The pointer is not stored: unlike the placing marker, this one is never moved or removed
        // from here. If the class, scheduler or view is missing, the order simply shows no marker.
        new CZRRippleVisible(entity, MapToViewPoint(at.x, at.y), 0, scheduler);
    }

    uint32_t Now() override {
        CWindowSystem* ws = GetAppWindowSystem();
        return ws ? ws->GetTime() : 0;
    }
    int32_t GamePlayConstant(const char* name) override {
        int32_t v = 0;
        const CHashIni* constants = GetConstants();
        if (!constants || constants->GetInt("GamePlay", name, &v)) {
            // The insertion succeeds only the first time a name is seen, so each missing name is
            // logged once and not at every read. A missing constants table is reported the same
            // way, name by name.
            if (m_Missing.insert(name).second) LogMessage("[GamePlay] %s is missing: 0 is used", name);
            return 0;
        }
        return v;
    }
    TKeyContext KeyContext() override {
        TKeyContext c;
        // Without a current game these four fields keep the defaults of TKeyContext, while the
        // window fields below are still filled in.
        if (CZRBasicGame* game = GetCurrentGame()) {
            c.singlePlayer = !game->IsKindOf("CZRGameMultiplayer");
            c.replay = game->playingDemo;
            c.adventure = game->adventure;
            c.gameOver = game->gameOver != 0;
        }
        c.conversation = GetActiveConversation() != nullptr;
        c.chatOpen = GetIngameChat() != nullptr;
        c.dialogOpen = InGameDialogOpen();
        c.optionsOpen = IsOptionsDialogOpen();
        return c;
    }
    std::vector<uint16_t> PartyMembers() override { return GetWorld().State().partyList; }
    bool ClickSelectDebug() override { return GetAppConfig().clickSelectDebug != 0; }
    // The catapult goes where the footprint of the "Catapult" class's entity fits on the map.
    bool BuildingFits(const char* className, TPoint at) override {
        CZRMap* map = GetCurrentMap();
        CZRSCRegistry* classes = GetSCRegistry();
        CZRScriptClass* cls = classes && className ? classes->FindClass(className) : nullptr;
        if (!map || !cls) return false;
        const TRect& b = map->GetBounds();
        // The edges count as inside: with bounds from 0 to 1023, an x of 1023 passes and 1024
        // fails. The footprint is then only tested at points within the map's bounds.
        if (at.x < b.left || at.x > b.right || at.y < b.top || at.y > b.bottom) return false;
        return IsFootprintPlaceable(*map, cls->GetEntity(), at.x, at.y) != 0;
    }

private:
    CWindow* m_Menu = nullptr;
    // After CreateBars the upper and lower bars are either both set or both null; only the menu
    // bar can be missing on its own.
    CZRInterfaceWnd* m_Upper = nullptr;
    CZRCmdInterface* m_Lower = nullptr;
    CZRInterfaceWnd* m_MenuBar = nullptr;
    // The view deletes drawables that leave it: the marker is looked up by its handle first.
    void ForgetPlacingIfGone() {
        // A handle that leads to nothing, or to a different object, means the marker is gone. The
        // pointer is then dropped without a delete, because the object has already been destroyed.
        if (m_Placing && GetHandleObject(m_PlacingHandle) != static_cast<CHandleObject*>(m_Placing)) m_Placing = nullptr;
    }
    CZRPlacingMarker* m_Placing = nullptr;
    // Meaningful only while m_Placing is set; hiding the marker leaves the old number here.
    uint32_t m_PlacingHandle = 0;
    bool m_PlacingMissingSaid = false;
    std::set<std::string> m_Missing;
};

CZRAppUserInputHost g_Host;
// Non-null from StartUserInput to StopUserInput, and tested by the functions below as the sign
// that input is running.
std::unique_ptr<CZRUserInput> g_Input;

// The interface's help requests open the menus' help window on the game's desktop.
ErrName OpenGameHelp(const char* topic) {
    CZRGameDesktop* desktop = GetGameDesktop();
    // Without a desktop the request is dropped and null, meaning no error, is returned.
    return desktop ? ShowHelpTopic(desktop, topic) : nullptr;
}

}  // namespace

void StartUserInput() {
    // Ends an earlier session first, so a restart does not leave its windows, bars or queued
    // events behind; it does nothing on the first start.
    StopUserInput();
    g_Input = std::make_unique<CZRUserInput>();
    // The host is set before the controller is published, so code that fetches the controller
    // finds one that can already answer.
    g_Input->SetHost(&g_Host);
    SetUserInputController(g_Input.get());
    TZRViewInputHooks hooks;
    // The view hands its mouse and keys straight to the controller, and the controller's commands
    // go straight to the game (SendLocalCommand): nothing of the program is on their way.
    hooks.onMouse = ViewMouseToUserInput;
    hooks.onKey = ViewKeyToUserInput;
    // The zoom map is looked up at each key, so the hook keeps working when the map is created or
    // removed after this point.
    hooks.zoomMapKey = [](uint32_t code, uint32_t key, uint32_t) {
        if (CZRZoomMap* z = GetZoomMap()) z->OnKeyEvent(code, key);
    };
    hooks.openChat = [](bool ctrl) {
        auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
        if (p && p->GetDesktop()) OpenIngameChat(p->GetDesktop(), ctrl);
    };
    // This callback and those below fetch the presentation on every call and do not capture a
    // window, whose pointer could go stale while the callback stays installed.
    SetChatFocusReturn([]() -> CWindow* {
        auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
        return p ? p->GetViewWindow() : nullptr;
    });
    // The desktop comes first and the view window second. Both callbacks have the same type, so
    // swapping them would still compile; InstallInGameWindows takes them in the same order.
    SetNotesWindowHooks(
        []() -> CWindow* {
            auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
            return p ? p->GetDesktop() : nullptr;
        },
        []() -> CWindow* {
            auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
            return p ? p->GetViewWindow() : nullptr;
        });
    InstallInGameWindows(
        []() -> CWindow* {
            auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
            return p ? p->GetDesktop() : nullptr;
        },
        []() -> CWindow* {
            auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
            return p ? p->GetViewWindow() : nullptr;
        });
    SetInGameCommandSender(SendLocalCommand);
    hooks.dropTarget = [] { return GetInventoryDropTarget(); };
    SetHelpTopicOpener(OpenGameHelp);
    // Every hook must be filled in before this call, since the struct is a local variable that
    // ends with the function.
    SetViewInputHooks(hooks);
    CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    // An empty folder is passed when there is no current profile.
    SetGameWindowProfileFolder(profile ? profile->path : std::string());
    const int32_t local = GetWorld().State().localPlayer;
    CZRPlayer* player = GetWorld().State().GetPlayer(local);
    // Done once the host, the hooks and the profile folder are in place. Race 0 is used when the
    // local player's number has no player behind it.
    g_Input->SetupForRace(local, player ? player->race : 0);
}

void TickInterfaceBars() {
    // A tick before the start or after the stop does nothing.
    if (g_Input) g_Host.TickBars();
}

void StopUserInput() {
    if (!g_Input) return;
    // An empty set of hooks comes first, so the view stops handing mouse and keys to a controller
    // that is about to go.
    SetViewInputHooks(TZRViewInputHooks{});
    CloseIngameChat();
    CloseNotesWindow();
    RemoveInGameWindows();
    SetHelpTopicOpener(nullptr);
    // Queued events keep a raw pointer to their target. Those meant for the controller must be
    // removed before it is freed, or a delayed one would later be delivered to a dead object.
    if (CWindowSystem* ws = GetAppWindowSystem(); ws && ws->Queue()) ws->Queue()->ClearTarget(g_Input.get());
    // Done while the controller still exists and is still published, because the command bar was
    // built on its command list.
    g_Input->DestroyBars();
    SetUserInputController(nullptr);
    // The host is static and is not destroyed with the controller, so its menu and marker have to
    // be removed by hand or they would remain into the next session.
    g_Host.CloseMenu();
    g_Host.HidePlacingMarker();
    g_Input.reset();
}
