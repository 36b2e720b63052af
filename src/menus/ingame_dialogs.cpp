/*
 * Holds what the in-game windows share, namely the hooks for desktop and map view, the command
 * sender and the count of open dialogs, and connects those windows to the running game.
 * PushInGameDialog and PopInGameDialog work as a pair: the count's step up from zero pauses the
 * game, and its step back to zero resumes it or gives the player's own pause its banner back.
 * InstallInGameWindows has to run before a window can find its desktop, and
 * HookGameToInGameWindows then attaches the callbacks of one game. RemoveInGameWindows closes the
 * windows first and clears the shared state last.
 */
#include "menus/ingame_dialogs.h"

#include "engine/graphics/desktop.h"
#include "engine/graphics/palette.h"
#include "engine/ui/ui_frame.h"
#include "game/buildings/building_natives.h"
#include "game/world/ports/network.h"
#include "ingame/game_windows.h"
#include "menus/diplomacy_window.h"
#include "menus/game_menu.h"
#include "menus/options_dialog.h"
#include "menus/paused_banner.h"
#include "menus/save_load_game.h"
#include "menus/statistics_window.h"
#include "menus/transportation_window.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

namespace ingame_dialogs_detail {

CWindow* (*g_DialogDesktop)() = nullptr;
CWindow* (*g_DialogView)() = nullptr;
int32_t g_DialogsOpen = 0;
// Whether the first dialog paused the game (a network game runs on).
bool g_DialogsPaused = false;
// Whether the player had paused the game before the first dialog: that pause outlasts the
// dialogs, and its banner shows again when the last one goes.
bool g_PlayerPaused = false;
void (*g_CommandSender)(CZRCmdBase* cmd) = nullptr;

}  // namespace ingame_dialogs_detail

using namespace ingame_dialogs_detail;

void SetInGameWindowHooks(CWindow* (*desktop)(), CWindow* (*viewWindow)()) {
    g_DialogDesktop = desktop;
    g_DialogView = viewWindow;
}

CWindow* InGameDesktop() { return g_DialogDesktop ? g_DialogDesktop() : nullptr; }

void FocusMapView() {
    CWindow* view = g_DialogView ? g_DialogView() : nullptr;
    // A view that is not attached to a desktop is passed over like a missing one.
    if (view && view->Desktop()) view->Desktop()->SetFocus(view);
}

void PushInGameDialog() {
    CZRBasicGame* game = GetCurrentGame();
    // The increment stands first in the condition, so the count rises even without a game or with
    // peers connected, and the matching pop stays balanced.
    if (g_DialogsOpen++ == 0 && game && !GetWorld().Ports().network->HasConnectedPeers()) {
        // This has to be read before Pause, after which the player's pause and the dialogs' pause
        // look the same.
        g_PlayerPaused = game->IsPaused();
        game->Pause(0);
        // Pausing brings up the banner through the game's hook, so hiding it has to come after.
        game->HidePausedDialog();
        g_DialogsPaused = true;
    }
}

void PopInGameDialog() {
    // A surplus pop leaves the count at zero; a negative count would keep the next push from
    // pausing.
    if (g_DialogsOpen <= 0) return;
    CZRBasicGame* game = GetCurrentGame();
    if (--g_DialogsOpen == 0) {
        // In a game with peers the flag is still false, so the last pop does not undo a pause the
        // dialogs never made.
        if (g_DialogsPaused && game) {
            if (g_PlayerPaused) game->ShowPausedDialog();
            else game->Resume(0);
        }
        g_DialogsPaused = false;
        g_PlayerPaused = false;
    } else if (g_DialogsPaused && g_PlayerPaused && game) {
        // The player's own pause shows its banner again; a pause that only the dialogs hold has
        // none over the dialogs still open.
        game->ShowPausedDialog();
    }
}

int32_t InGameDialogCount() { return g_DialogsOpen; }

void SetInGameCommandSender(void (*send)(CZRCmdBase* cmd)) { g_CommandSender = send; }

// Takes ownership of the command: with neither a sender nor a game to receive it, it is deleted
// here.
void SendInGameCommand(CZRCmdBase* cmd) {
    if (g_CommandSender) {
        g_CommandSender(cmd);
    } else if (CZRBasicGame* game = GetCurrentGame()) {
        game->SendCmd(cmd);
    } else {
        delete cmd;
    }
}

void ResetInGameDialogs() {
    g_DialogsOpen = 0;
    g_DialogsPaused = false;
    g_PlayerPaused = false;
}

TSwatchColor SwatchColor(int32_t color15) {
    const uint32_t c = static_cast<uint32_t>(color15);
    // The mask drops bits above the channel, and the division truncates: 31 gives 255, 16 gives
    // 131 and 1 gives 8.
    auto channel = [](uint32_t v) { return static_cast<uint8_t>((v & 31u) * 255u / 31u); };
    // From the low bits up: blue, green, red.
    return TSwatchColor{channel(c >> 10), channel(c >> 5), channel(c)};
}

void PaintSwatch(CUIBkgnd* swatch, int32_t color15) {
    if (!swatch) return;
    const TSwatchColor s = SwatchColor(color15);
    TColor fill;
    fill.red = s.red;
    fill.green = s.green;
    fill.blue = s.blue;
    swatch->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
}

void SetControlShown(CWindow* control, bool shown) {
    if (control) control->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}

std::vector<int32_t> PlayersInUse(size_t limit, bool withLocal) {
    std::vector<int32_t> rows;
    CZRBasicGame* game = GetCurrentGame();
    TZRBasicGameSettings* settings = game ? game->GetSettings() : nullptr;
    if (!settings) return rows;
    const int32_t local = game->GetLocalPlayerIndex();
    for (int32_t i = 0; i < kGamePlayerCount && rows.size() < limit; ++i) {
        const CZRPlayerData& slot = settings->playerdata[i];
        const CZRPlayer* player = game->GetPlayer(i);
        if (!player || slot.control == kPlayerDisabled) continue;
        // A slot not set up for the game still counts when its player has a nonzero status.
        if (!slot.real && player->status == 0) continue;
        // The local player is skipped before the push, so it uses up none of the limit: with eight
        // slots in use and a limit of 7, all seven others are returned.
        if (!withLocal && i == local) continue;
        rows.push_back(i);
    }
    return rows;
}

void InstallInGameWindows(CWindow* (*desktop)(), CWindow* (*viewWindow)()) {
    SetInGameWindowHooks(desktop, viewWindow);
    TInnTravelWindow travel;
    travel.isOpen = [] { return GetTransportationWindow() != nullptr; };
    travel.open = [](CZRBuilding* inn) { OpenTransportationWindow(inn); };
    SetInnTravelWindow(travel);
    // The game and end-of-game menus open the options dialog (modes 2 and 3).
    SetOptionsDialogOpener([](int32_t mode) { OpenOptionsDialog(mode); });
    TZRGameWindowOpeners openers;
    openers.openDiplomacy = [] { OpenDiplomacyWindow(); };
    openers.openSaveDialog = [](bool) { OpenSaveGameDialog(); };
    openers.openLoadDialog = [](bool) { OpenLoadGameDialog(); };
    openers.diplomacyOpen = [] { return GetDiplomacyWindow() != nullptr; };
    SetGameWindowOpeners(openers);
}

// The count is reset last because a window that closes here still has to count itself out: with
// the count already at zero, the pop would return early and leave the game paused.
void RemoveInGameWindows() {
    CloseOptionsDialog();
    ResetGameMenuQuestions();
    CloseGameFileDialogs();
    HidePausedBanner();
    CloseTransportationWindow();
    CloseDiplomacyWindow();
    CloseStatisticsWindow();
    SetInnTravelWindow(TInnTravelWindow{});
    SetOptionsDialogOpener(nullptr);
    ResetGameWindowOpeners();
    SetInGameWindowHooks(nullptr, nullptr);
    SetInGameCommandSender(nullptr);
    ResetInGameDialogs();
}

// The hooks belong to this one game object, so a newly created game needs this call again.
void HookGameToInGameWindows(CZRBasicGame& game) {
    game.hooks.refreshDiplomacyWindow = RefreshDiplomacyWindow;
    game.hooks.closeTravelWindow = CloseTransportationWindow;
    game.hooks.openEndGameMenu = OpenEndGameMenuAfterGameOver;
    game.hooks.showPausedDialog = ShowPausedBanner;
    game.hooks.hidePausedDialog = HidePausedBanner;
}
