#include "app/user_input_host.h"

#include "app/application.h"
#include "app/cursor_manager.h"
#include "app/game_presentation.h"
#include "app/game_desktop.h"
#include "engine/core/hash_ini.h"
#include "engine/files/file.h"
#include "engine/files/os_files.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/window_system.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/player.h"
#include "game/world/ports/sound.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/presentation.h"
#include "session/team_status.h"
#include "view/map_view.h"
#include "view/rate_markers.h"
#include "view/view_effects.h"
#include "view/view_window.h"
#include "view/visible.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

std::unique_ptr<CFile> g_CommandLog;

constexpr uint32_t kVkShiftKey = 16;
constexpr uint32_t kVkControlKey = 17;
// The ground marker plays on the interface scheduler.
constexpr int kInterfaceScheduler = 1;

// The in-game menu and the end-game menu: plain dark panels in the middle of the desktop until
// the menus fill them; they keep the view's mouse from reaching the game while open.
class CZRMenuPanel : public CWindow {
public:
    CZRMenuPanel(CWindow* desktop, const TRect16& rect) : CWindow(desktop, &rect, WS_VISIBLE) {}
    void Draw(CDC* dc, const TRect16& clip) override {
        (void)clip;
        if (dc) dc->FillRect(m_Rect, kPanelColour);
    }

private:
    static constexpr uint32_t kPanelColour = 0x0842;  // dark grey in 15 bits
};

// The catapult's placing marker: the "catapult_placing" class's entity in its allowed (0) or
// not-allowed (1) state, a drawable of the view only (no map object, no handle of the game).
class CZRPlacingMarker : public CZRVisibleEntity {
public:
    CZRPlacingMarker(Entity* entity, CZRThreadManager* scheduler) : CZRVisibleEntity(entity, scheduler) {}
    void Place(TPoint viewPoint, int32_t state) {
        Invalidate();
        ShowState(state, 0, &viewPoint);
        Invalidate();
    }
};

class CZRAppUserInputHost : public IZRUserInputHost {
public:
    void ShowPlacingMarker(TPoint at, bool allowed) override {
        ForgetPlacingIfGone();
        if (!m_Placing) {
            CZRSCRegistry* classes = GetSCRegistry();
            CZRScriptClass* cls = classes ? classes->FindClass("catapult_placing") : nullptr;
            Entity* entity = cls ? cls->GetEntity() : nullptr;
            CZRThreadManager* scheduler = GetGameScheduler(kInterfaceScheduler);
            if (!entity || !scheduler || !GetMapView()) {
                if (!cls && !m_PlacingMissingSaid) LogMessage("\r\nCan't find class catapult place feedback class");
                m_PlacingMissingSaid = true;
                return;
            }
            m_Placing = new CZRPlacingMarker(entity, scheduler);
            m_PlacingHandle = m_Placing->GetHandle();
        }
        m_Placing->Place(MapToViewPoint(at.x, at.y), allowed ? 0 : 1);
    }
    void HidePlacingMarker() override {
        ForgetPlacingIfGone();
        if (!m_Placing) return;
        m_Placing->Invalidate();
        delete m_Placing;
        m_Placing = nullptr;
    }
    void OpenMenu(bool endGame) override {
        (void)endGame;  // both menus are the same empty panel for now
        CloseMenu();
        CZRGameDesktop* desktop = GetGameDesktop();
        if (!desktop) return;
        TRect16 d;
        desktop->GetRect(&d);
        const int16_t cx = static_cast<int16_t>((d.left + d.right) / 2), cy = static_cast<int16_t>((d.top + d.bottom) / 2);
        m_Menu = new CZRMenuPanel(desktop, TRect16{static_cast<int16_t>(cx - 160), static_cast<int16_t>(cy - 120),
                                                   static_cast<int16_t>(cx + 159), static_cast<int16_t>(cy + 119)});
    }
    void SetStatusText(const std::string& text) override {
        IZRUserInputHost::SetStatusText(text);
        if (auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation())) p->SetHelpLine(text.c_str());
    }
    TRect DesktopRect() override {
        CZRGameDesktop* desktop = GetGameDesktop();
        if (!desktop) return TRect{0, 0, -1, -1};
        TRect16 r;
        desktop->GetRect(&r);
        return TRect{r.left, r.top, r.right, r.bottom};
    }
    bool Constant(const char* section, const char* key, int32_t* out) override {
        const CHashIni* constants = GetConstants();
        return constants && !constants->GetInt(section, key, out);
    }
    // The bars' templates are not in the game data yet: no bars are made.
    bool CreateBars(const TRect&, const TRect&, const TBarFiles&) override { return false; }
    void CloseMenu() override {
        delete m_Menu;
        m_Menu = nullptr;
    }
    void Post(IEventTarget* target, uint32_t code, uint32_t delayMs, uint32_t base) override {
        CWindowSystem* ws = GetAppWindowSystem();
        if (!ws || !ws->Queue()) return;
        TEvent e;
        e.targetKind = EVT_OBJECT;
        e.target = target;
        e.code = code;
        e.time = ws->GetTime();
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
    void SendCmd(CZRCmdBase* cmd) override {
        if (g_CommandLog && cmd) {
            const std::string line = DescribeSentCommand(cmd) + "\n";
            g_CommandLog->Write(line.data(), static_cast<uint32_t>(line.size()));
            g_CommandLog->Flush();
        }
        if (CZRBasicGame* game = GetCurrentGame())
            game->SendCmd(cmd);
        else
            delete cmd;
    }
    uint32_t NormalRandom(uint32_t range) override {
        CZRBasicGame* game = GetCurrentGame();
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
            if (m_Missing.insert(name).second) LogMessage("[GamePlay] %s is missing: 0 is used", name);
            return 0;
        }
        return v;
    }
    TKeyContext KeyContext() override {
        TKeyContext c;
        if (CZRBasicGame* game = GetCurrentGame()) {
            c.singlePlayer = !game->IsKindOf("CZRGameMultiplayer");
            c.replay = game->playingDemo;
            c.adventure = game->adventure;
            c.gameOver = game->gameOver != 0;
        }
        return c;
    }
    // The windows these keys open come with the menus; the quick save and load go straight to
    // the game loop's requests.
    void KeyAction(EKeyAction action) override {
        switch (action) {
        case EKeyAction::QuickSave: RequestSaveGame(kQuickSaveName); break;
        case EKeyAction::QuickLoad: RequestLoadGame(kQuickSaveName); break;
        case EKeyAction::NextScore:
            if (CZRTeamStatus* status = GetTeamStatus()) status->NextScoreMode();
            break;
        case EKeyAction::PrevScore:
            if (CZRTeamStatus* status = GetTeamStatus()) status->PrevScoreMode();
            break;
        case EKeyAction::StatusOnly:
            if (CZRTeamStatus* status = GetTeamStatus()) status->ToggleStatusOnly();
            break;
        default: LogMessage("in-game key: window %d has no window yet", static_cast<int>(action)); break;
        }
    }

private:
    static constexpr const char* kQuickSaveName = "quicksave.svg";
    CWindow* m_Menu = nullptr;
    // The view deletes drawables that leave it: the marker is looked up by its handle first.
    void ForgetPlacingIfGone() {
        if (m_Placing && GetHandleObject(m_PlacingHandle) != static_cast<CHandleObject*>(m_Placing)) m_Placing = nullptr;
    }
    CZRPlacingMarker* m_Placing = nullptr;
    uint32_t m_PlacingHandle = 0;
    bool m_PlacingMissingSaid = false;
    std::set<std::string> m_Missing;
};

CZRAppUserInputHost g_Host;
std::unique_ptr<CZRUserInput> g_Input;

void OnViewKey(uint32_t code, uint32_t key, uint32_t info) {
    if (g_Input) g_Input->OnKey(code, key, info);
}

intptr_t OnViewMouse(uint32_t code, TPoint16 point, intptr_t param) {
    if (g_Input) g_Input->OnMouse(code, TPoint{point.x, point.y}, param);
    return 0;
}

}  // namespace

void StartUserInput() {
    StopUserInput();
    g_Input = std::make_unique<CZRUserInput>();
    g_Input->SetHost(&g_Host);
    SetUserInputController(g_Input.get());
    TZRViewInputHooks hooks;
    hooks.onMouse = OnViewMouse;
    hooks.onKey = OnViewKey;
    SetViewInputHooks(hooks);
    const int32_t local = GetWorld().State().localPlayer;
    CZRPlayer* player = GetWorld().State().GetPlayer(local);
    g_Input->SetupForRace(local, player ? player->race : 0);
}

std::string DescribeSentCommand(CZRCmdBase* cmd) {
    std::string player = "-", target = "-", x = "-", y = "-", replace = "-", modifier = "-", handle = "-", number = "-";
    player = std::to_string(cmd->GetPlayerIndex());
    if (auto* u = dynamic_cast<CZRCmdUser*>(cmd)) {
        target = std::to_string(u->target);
        x = std::to_string(u->x);
        y = std::to_string(u->y);
        replace = std::to_string(u->replace);
        modifier = std::to_string(u->modifier);
    }
    if (auto* a = dynamic_cast<CZRCmdSelAdd*>(cmd)) handle = std::to_string(a->handle);
    if (auto* r = dynamic_cast<CZRCmdSelRemove*>(cmd)) handle = std::to_string(r->handle);
    if (auto* n = dynamic_cast<CZRCmdSelSetNum*>(cmd)) number = std::to_string(n->number);
    if (auto* n = dynamic_cast<CZRCmdSelShortcut*>(cmd)) {
        number = std::to_string(n->number);
        modifier = std::to_string(n->add);
    }
    return std::string(cmd->GetClassName()) + " player " + player + " target " + target + " point " + x + " " + y +
           " replace " + replace + " modifier " + modifier + " handle " + handle + " number " + number;
}

bool SetCommandLog(const std::string& path) {
    g_CommandLog.reset();
    if (path.empty()) return true;
    const std::filesystem::path p(path);
    COSFileService folder(p.parent_path().string());
    ErrName err = nullptr;
    g_CommandLog = folder.Open(p.filename().string().c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (err) g_CommandLog.reset();
    return g_CommandLog != nullptr;
}

void StopUserInput() {
    if (!g_Input) return;
    SetViewInputHooks(TZRViewInputHooks{});
    if (CWindowSystem* ws = GetAppWindowSystem(); ws && ws->Queue()) ws->Queue()->ClearTarget(g_Input.get());
    g_Input->DestroyBars();
    SetUserInputController(nullptr);
    g_Host.CloseMenu();
    g_Host.HidePlacingMarker();
    g_Input.reset();
}
