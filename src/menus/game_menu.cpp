/*
 * Runs the menus over a game through events. A click reaches a menu's OnEvent, which either acts
 * at once or hides the menu behind a confirmation; the answer returns to the same OnEvent as
 * kConfirmAnswerEvent and is matched with the question stored before. Closing a menu is only
 * posted, so a handler may go on using its menu until it returns. Handlers that open the load,
 * save or options dialog also set g_MenuPending, which TakePendingMenu consumes to post the menu's
 * return.
 */
#include "menus/game_menu.h"

#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "game/world/player.h"
#include "game/world/ports/network.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "menus/confirm_dialog.h"
#include "menus/end_multiplayer.h"
#include "menus/ingame_dialogs.h"
#include "menus/menu_frame.h"
#include "menus/save_load_game.h"
#include "menus/statistics_window.h"
#include "menus/title_ornaments.h"
#include "net/cmd_classes.h"
#include "scenario/conv_windows.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_natives.h"

#include <cstring>

namespace game_menu_detail {

// The two menus number their questions differently: 2 is surrender here but quit in
// g_EndGameMenuQuestion, so a value must be compared only with the constants of its own menu.
int32_t g_GameMenuQuestion = kAskNothing;
int32_t g_EndGameMenuQuestion = kAskNothing;
void (*g_OptionsOpener)(int32_t mode) = nullptr;
// One flag serves both menus: it records only that a menu is to return, not which one.
bool g_MenuPending = false;

// A menu closing itself where no in-game interface deletes it.
constexpr uint32_t kMenuCloseSelf = 0x35430011;
// The local player's status once the game is lost.
constexpr int32_t kLocalPlayerLost = 2;
constexpr int32_t kRomanRace = 1;

// The keys are the English sentences themselves, so without a language list or table the menus
// still show readable text.
const char* GmTr(const char* key) {
    CZRLanguageList* languages = GetLanguageList();
    CTextTable* table = languages ? languages->GetMainTable() : nullptr;
    return table ? table->Translate(key) : key;
}

bool GmHasPeers() { return GetWorld().Ports().network->HasConnectedPeers(); }

bool GmIsAdventure(const CZRBasicGame* game) { return game && (game->adventure || game->gameDesc.adventure); }

// ModifyStyle takes the bits to set first and the bits to clear second: enabling passes (0,
// WS_DISABLED), disabling (WS_DISABLED, 0). An id the layout lacks is skipped.
void GmEnable(CUITemplateDialog* dialog, uint32_t id, bool enabled) {
    if (CWindow* w = dialog->FindChild(id)) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

void GmSetTitle(CUITemplateDialog* dialog, const char* key) {
    if (auto* title = dialog->GetControlAs<CUITextW>(kIdTitle)) title->SetText(GmTr(key), 1);
}

// Hides the menu behind the confirmation of `question`.
void GmAsk(CUITemplateDialog* menu, int32_t* pending, int32_t number, const char* question) {
    *pending = number;
    // The confirmation is made on the menu's parent, beside the menu rather than inside it,
    // because the menu is hidden next. Passing the menu to Show makes it the receiver of the
    // answer.
    auto* confirm = new CZRUIConfirm(menu->Parent(), 0);
    confirm->LoadTemplate();
    confirm->Show(GmTr(question), menu);
    menu->ModifyStyle(0, WS_VISIBLE, 1);
    confirm->ModifyStyle(WS_VISIBLE, 0, 1);
}

// The order decides: a test run goes back to the editor even with peers connected, and the quit
// hook is tried only when neither case holds. Without a game or a hook the shell's leave request
// is set instead.
void GmQuitSteps() {
    TZRShell& shell = GetShell();
    if (shell.testRun) {
        RequestTestMap();
        return;
    }
    if (GmHasPeers()) {
        ShowEndMultiplayer(InGameDesktop());
        return;
    }
    CZRBasicGame* game = GetCurrentGame();
    if (game && game->hooks.quit) game->hooks.quit();
    else shell.leaveRequest = true;
}

void GmSurrender() {
    CZRBasicGame* game = GetCurrentGame();
    CZRPlayer* local = game ? game->GetLocalPlayer() : nullptr;
    if (!local) return;
    // Surrender goes out as a command and changes no player state here. The command must be bound
    // to the local player before it is sent, and is not touched afterwards.
    auto* cmd = new CZRCmdPlayerSurrender();
    cmd->BindToPlayer(local);
    SendInGameCommand(cmd);
}

}  // namespace game_menu_detail

using namespace game_menu_detail;

int32_t GameMenuQuestion() { return g_GameMenuQuestion; }
int32_t EndGameMenuQuestion() { return g_EndGameMenuQuestion; }
void ResetGameMenuQuestions() {
    g_GameMenuQuestion = kAskNothing;
    g_EndGameMenuQuestion = kAskNothing;
    g_MenuPending = false;
}

// Zero means that no file dialog may open: no game is running, its class is none of these, or it
// is a multiplayer game with peers. Callers use the result directly as their condition.
int32_t RunningGameFileKind() {
    CZRBasicGame* game = GetCurrentGame();
    if (!game) return 0;
    if (game->IsKindOf("CZRGameAdv")) return kGameFileAdventure;
    if (game->IsKindOf("CZRGameSingle")) return kGameFileScenario;
    // A skirmish is a multiplayer game that plays alone; it saves as a scenario.
    if (game->IsKindOf("CZRGameMultiplayer") && !GmHasPeers()) return kGameFileScenario;
    return 0;
}

void OpenLoadGameDialog() {
    // The close is requested even if the kind turns out to be 0; then the menu goes and no dialog
    // follows.
    if (CZRUserInput* input = GetUserInputController()) input->PostCloseDialog();
    if (const int32_t kind = RunningGameFileKind()) ShowLoadGameDialog(kind, kFileDlgGameMenu);
}

void OpenSaveGameDialog() {
    if (CZRUserInput* input = GetUserInputController()) input->PostCloseDialog();
    if (const int32_t kind = RunningGameFileKind()) ShowSaveGameDialog(kind, kFileDlgGameMenu);
}

void SetOptionsDialogOpener(void (*open)(int32_t mode)) { g_OptionsOpener = open; }

bool HasOptionsDialog() { return g_OptionsOpener != nullptr; }

void OpenOptionsFromMenu(int32_t mode) {
    if (g_OptionsOpener) g_OptionsOpener(mode);
    else LogMessage("options dialog asked for (no options dialog)");
}

void TakePendingMenu() {
    if (!g_MenuPending) return;
    // Cleared before the controller is looked at, so one request brings back at most one menu. It
    // is also dropped when there is no controller or a menu is already open.
    g_MenuPending = false;
    if (CZRUserInput* input = GetUserInputController(); input && !input->IsMenuOpen()) input->PostOpenGameMenu();
}

void ForgetPendingMenu() { g_MenuPending = false; }
bool IsMenuPending() { return g_MenuPending; }

// Both ways only post an event. The callers are handlers of the menu itself and still read `this`
// and `source` after this call, which an immediate delete would make invalid.
void CloseInGameMenu(CWindow* menu) {
    if (CZRUserInput* input = GetUserInputController()) input->PostCloseDialog();
    else if (menu) menu->PostEvent(menu, kMenuCloseSelf, 0, 0, 0);
}

CUITemplateDialog* CreateInGameMenu(CWindow* desktop, bool endGame) {
    if (!desktop) return nullptr;
    if (endGame) {
        auto* menu = new CZRUIEndGameMenu(desktop);
        if (ErrName err = menu->LoadTemplate()) LogMessage("%s: %s", kEndGameMenuLayout, err);
        menu->Open();
        return menu;
    }
    auto* menu = new CZRUIGameMenu(desktop);
    if (ErrName err = menu->LoadTemplate()) LogMessage("%s: %s", kGameMenuLayout, err);
    menu->Open();
    return menu;
}

void OpenEndGameMenuAfterGameOver() {
    CZRUserInput* input = GetUserInputController();
    if (!input) return;
    // The game menu of a player who still played goes; the end-of-game menu takes its place.
    if (input->IsMenuOpen()) input->PostCloseDialog();
    // Posted after the close, so that the close is meant for the old menu and not for the new one.
    input->PostOpenGameMenu();
}

// ---- the game menu ----

const char CZRUIGameMenu::s_ClassName[] = "CZRUIGameMenu";

void* CZRUIGameMenu::IsKindOf(const char* className) {
    if (className && !std::strcmp(className, s_ClassName)) return this;
    return CUITemplateDialog::IsKindOf(className);
}

CZRUIGameMenu::CZRUIGameMenu(CWindow* desktop) : CUITemplateDialog(desktop, kEmptyRect16, 0) {
    // The pause begins with construction, before the layout is loaded, and m_Paused pairs it with
    // exactly one PopInGameDialog in the destructor. The menu therefore has to be deleted, not
    // just hidden, to give the pause back.
    PushInGameDialog();
    m_Paused = true;
}

CZRUIGameMenu::~CZRUIGameMenu() {
    if (m_Paused) PopInGameDialog();
}

ErrName CZRUIGameMenu::LoadTemplate() { return LoadFromFile(kGameMenuLayout, nullptr, nullptr, kUITypeTable); }

void CZRUIGameMenu::Open() {
    FitDialogToText(this, kIdTitle, kTitleOrnamentLeft, kTitleOrnamentRight);
    CUITemplateDialog::Open();
    CZRBasicGame* game = GetCurrentGame();
    GmEnable(this, kGameMenuSurrender, !GmIsAdventure(game));
    // Saving is barred while a conversation is active. This is decided once, at opening; a "no" to
    // a confirmation only shows the menu again and does not run Open.
    GmEnable(this, kGameMenuSave, GetActiveConversation() == nullptr);
    GmEnable(this, kGameMenuLoad, true);
    // Has to follow the two lines above, which may just have enabled load and save: with peers
    // both end up disabled whatever the conversation state.
    if (GmHasPeers()) {
        GmEnable(this, kGameMenuLoad, false);
        GmEnable(this, kGameMenuSave, false);
    }
    // Goes by the class, not by peers: a skirmish played alone may save and load but not restart.
    GmEnable(this, kGameMenuRestart, !(game && game->IsKindOf("CZRGameMultiplayer")));
    ModifyStyle(WS_VISIBLE, 0, 1);
    CentreOnDesktop(this);
}

namespace game_menu_detail {

// Options from a menu (mode 2 the game menu, 3 the end-of-game menu): without the options dialog
// the menu stays; with it the menu closes and comes back when the dialog closes.
void GmOpenOptions(CWindow* menu, int32_t mode) {
    // The flag is set before the opener runs, so a dialog that closes early already finds the menu
    // pending. Without an opener neither step happens, and the call below just logs.
    if (HasOptionsDialog()) {
        CloseInGameMenu(menu);
        g_MenuPending = true;
    }
    OpenOptionsFromMenu(mode);
}

}  // namespace game_menu_detail

intptr_t CZRUIGameMenu::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // Only the menu's own event is accepted. After `delete this` no member may be touched, hence
    // the immediate return.
    if (event->code == kMenuCloseSelf && source == this) {
        delete this;
        return 0;
    }
    if (event->code == BN_CLICK && source && source->Parent() == this && !source->HasStyle(WS_DISABLED)) {
        switch (source->GetId()) {
        case kGameMenuLoad:
        case kGameMenuSave: {
            // Out of the picture the save dialog takes of the view.
            ModifyStyle(0, WS_VISIBLE, 1);
            // Only posted, so reading source->GetId() below is still valid. When the kind is 0 the
            // menu closes without becoming pending.
            CloseInGameMenu(this);
            if (const int32_t kind = RunningGameFileKind()) {
                g_MenuPending = true;
                if (source->GetId() == kGameMenuLoad) ShowLoadGameDialog(kind, kFileDlgGameMenu);
                else ShowSaveGameDialog(kind, kFileDlgGameMenu);
            }
            return 0;
        }
        case kGameMenuOptions: GmOpenOptions(this, 2); return 0;
        case kGameMenuRestart: GmAsk(this, &g_GameMenuQuestion, kAskRestart, "Do you really want to restart?"); return 0;
        case kGameMenuSurrender: GmAsk(this, &g_GameMenuQuestion, kAskSurrender, "Do you really want to surrender?"); return 0;
        case kGameMenuQuit: GmAsk(this, &g_GameMenuQuestion, kAskQuit, "Do you really want to quit?"); return 0;
        case kGameMenuBack: CloseInGameMenu(this); return 0;
        default: break;
        }
    }
    // An answer counts only while a question is pending; otherwise it falls through to the base
    // class.
    if (event->code == kConfirmAnswerEvent && source == this && g_GameMenuQuestion != kAskNothing) {
        // A nonzero p1 is "no": the menu reappears, the question is forgotten and the base class
        // sees the event too. Zero is "yes" and goes on to the switch.
        if (event->p1 != 0) {
            ModifyStyle(WS_VISIBLE, 0, 1);
            g_GameMenuQuestion = kAskNothing;
            return CUITemplateDialog::OnEvent(event);
        }
        switch (g_GameMenuQuestion) {
        case kAskRestart:
            CloseInGameMenu(this);
            GetShell().restartRequest = true;
            break;
        case kAskSurrender:
            CloseInGameMenu(this);
            GmSurrender();
            break;
        case kAskQuit:
            CloseInGameMenu(this);
            GmQuitSteps();
            break;
        default: break;
        }
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

// ---- the end-of-game menu ----

const char CZRUIEndGameMenu::s_ClassName[] = "CZRUIEndGameMenu";

void* CZRUIEndGameMenu::IsKindOf(const char* className) {
    if (className && !std::strcmp(className, s_ClassName)) return this;
    return CUITemplateDialog::IsKindOf(className);
}

CZRUIEndGameMenu::CZRUIEndGameMenu(CWindow* desktop) : CUITemplateDialog(desktop, kEmptyRect16, 0) {}

ErrName CZRUIEndGameMenu::LoadTemplate() { return LoadFromFile(kEndGameMenuLayout, nullptr, nullptr, kUITypeTable); }

void CZRUIEndGameMenu::Open() {
    CZRBasicGame* game = GetCurrentGame();
    // The replay case comes first, so neither the player's status nor the adventure flag matters
    // after a replay. Load, quit and back are left enabled.
    if (game && game->playingDemo) {
        GmSetTitle(this, "Replay");
        for (uint32_t id : {uint32_t{kGameMenuSave}, uint32_t{kGameMenuOptions}, uint32_t{kGameMenuRestart}, kEndGameStatistics,
                            uint32_t{kEndGamePicture},
                            uint32_t{kEndGameMessageArea}})
            GmEnable(this, id, false);
    } else {
        if (GmIsAdventure(game)) {
            GmEnable(this, kGameMenuSave, false);
            GmEnable(this, kEndGameStatistics, false);
        }
        CZRPlayer* local = game ? game->GetLocalPlayer() : nullptr;
        int32_t row = 0;
        // Status 2 gives "You lose" and row 2 whatever the race. Any other status gives "You win",
        // with row 0 for race 1 and row 1 for the rest, including a missing local player.
        if (local && local->status == kLocalPlayerLost) {
            GmSetTitle(this, "You lose");
            row = 2;
        } else {
            GmSetTitle(this, "You win");
            row = local && local->race == kRomanRace ? 0 : 1;
        }
        if (auto* picture = GetControlAs<CUIButton>(kEndGamePicture)) picture->SetToggleState(row, 1);
        GmEnable(this, kGameMenuRestart, !(game && game->IsKindOf("CZRGameMultiplayer")));
    }
    // Runs after the title is set, because the fitting works on the title's text.
    FitDialogToText(this, kIdTitle, kTitleOrnamentLeft, kTitleOrnamentRight);
    char title[128] = {};
    if (auto* text = GetControlAs<CUITextW>(kIdTitle)) text->GetText(title, sizeof title);
    LogMessage("End-of-game menu: %s", title);
    auto* message = GetControlAs<CUITextW>(kEndGameMessage);
    CWindow* area = FindChild(kEndGameMessageArea);
    if (message) {
        // The text goes in first, since the line count below depends on it. The message is
        // anchored at the bottom and grows upward: with an area bottom of 300 and three lines of
        // 12, bottom is 295 and top 295 - 36 = 259. Left and right stay as the layout has them.
        message->SetText(GetEndGameMessage().c_str(), 1);
        if (area) {
            const TRect16& a = area->Rect();
            TRect16 r = message->Rect();
            r.bottom = static_cast<int16_t>(a.bottom - kEndGameMessageMargin);
            r.top = static_cast<int16_t>(a.bottom - kEndGameMessageMargin - message->GetLineCount() * message->LineHeight());
            message->SetRect(r, 1, 1);
        }
    }
    CUITemplateDialog::Open();
    ModifyStyle(WS_VISIBLE, 0, 1);
    CentreOnDesktop(this);
}

intptr_t CZRUIEndGameMenu::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code == kMenuCloseSelf && source == this) {
        delete this;
        return 0;
    }
    if (event->code == BN_CLICK && source && source->Parent() == this && !source->HasStyle(WS_DISABLED)) {
        switch (source->GetId()) {
        case kGameMenuLoad:
            // Unlike in the game menu, the kind is checked before closing, so with kind 0 this
            // menu simply stays.
            if (const int32_t kind = RunningGameFileKind()) {
                CloseInGameMenu(this);
                g_MenuPending = true;
                ShowLoadGameDialog(kind, kFileDlgEndGameMenu);
            }
            return 0;
        case kGameMenuSave:
            CloseInGameMenu(this);
            g_MenuPending = true;
            // This menu always saves a replay, so the kind of the running game is not asked for.
            ShowSaveGameDialog(kGameFileReplay, kFileDlgEndGameMenu);
            return 0;
        case kGameMenuOptions: GmOpenOptions(this, 3); return 0;
        case kGameMenuRestart: GmAsk(this, &g_EndGameMenuQuestion, kEndAskRestart, "Do you really want to restart?"); return 0;
        case kEndGameStatistics:
            // No pending flag here: the statistics window is not one of the dialogs the menu waits
            // for.
            CloseInGameMenu(this);
            OpenStatisticsWindow();
            return 0;
        case kGameMenuQuit: GmAsk(this, &g_EndGameMenuQuestion, kEndAskQuit, "Do you really want to quit?"); return 0;
        case kGameMenuBack: CloseInGameMenu(this); return 0;
        default: break;
        }
    }
    if (event->code == kConfirmAnswerEvent && source == this && g_EndGameMenuQuestion != kAskNothing) {
        if (event->p1 != 0) {
            ModifyStyle(WS_VISIBLE, 0, 1);
            g_EndGameMenuQuestion = kAskNothing;
            return CUITemplateDialog::OnEvent(event);
        }
        if (g_EndGameMenuQuestion == kEndAskRestart) GetShell().restartRequest = true;
        else if (g_EndGameMenuQuestion == kEndAskQuit) GmQuitSteps();
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}
