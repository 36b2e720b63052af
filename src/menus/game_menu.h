// game_menu.h -- the two small menus over a running game: the game menu while the local player
// still plays ("menuini/gamemenu.ini") and the end-of-game menu once the player has won or lost,
// or a replay has ended ("menuini/endgamemenu.ini").
//
// Both lead to the load and save dialogs, the options, a restart and the way out of the game;
// the game menu also surrenders, the end-of-game menu shows the statistics. A question with
// consequences (restart, surrender, quit) hides the menu behind the confirmation: "no" shows it
// again as it was, "yes" acts. The pending question of each menu is kept until the answer.
//
// The game menu holds one reason for the game's pause for its whole life (the shared count of
// open in-game dialogs, ingame_dialogs.h); a network game with peers never pauses. A menu closes
// through the in-game interface, which deletes it; a menu that opened the load, save or options
// dialog is pending, and comes back when that dialog closes (TakePendingMenu).
//
// Leaving the game: a map tested from the editor goes back to the editor; a network game with
// peers shows the end-of-multiplayer dialog; any other game ends and the front end follows.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>

constexpr char kGameMenuLayout[] = "menuini/gamemenu.ini";
constexpr char kEndGameMenuLayout[] = "menuini/endgamemenu.ini";

enum : uint32_t {
    kGameMenuLoad = 4097,
    kGameMenuSave = 4098,
    kGameMenuOptions = 4099,
    kGameMenuRestart = 4100,
    kGameMenuSurrender = 4101,  // the end-of-game menu: statistics
    kGameMenuQuit = 4102,
    kGameMenuBack = 4103,
    kEndGamePicture = 4104,     // toggle row: 0 won with race 1, 1 won with another race, 2 lost
    kEndGameMessageArea = 4105,
    kEndGameMessage = 4106,
};
constexpr uint32_t kEndGameStatistics = kGameMenuSurrender;
// The end-of-game message sits this far above the bottom of its area.
constexpr int32_t kEndGameMessageMargin = 5;

// Pending questions: the game menu's and the end-of-game menu's.
enum : int32_t { kAskNothing = 0, kAskRestart = 1, kAskSurrender = 2, kAskQuit = 3 };
enum : int32_t { kEndAskRestart = 1, kEndAskQuit = 2 };

class CZRUIGameMenu : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // On the desktop; pauses the game (without network peers).
    explicit CZRUIGameMenu(CWindow* desktop);
    // Gives up the menu's pause.
    ~CZRUIGameMenu() override;
    using CUITemplateDialog::LoadTemplate;
    ErrName LoadTemplate();
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

private:
    bool m_Paused = false;
};

class CZRUIEndGameMenu : public CUITemplateDialog {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    explicit CZRUIEndGameMenu(CWindow* desktop);
    using CUITemplateDialog::LoadTemplate;
    ErrName LoadTemplate();
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;
};

int32_t GameMenuQuestion();
int32_t EndGameMenuQuestion();
// Forgets both questions (tests).
void ResetGameMenuQuestions();

// The menu the in-game interface shows: made on the desktop, loaded and opened; the interface
// owns it and deletes it on its close event. Null without a desktop.
CUITemplateDialog* CreateInGameMenu(CWindow* desktop, bool endGame);
// Asks the in-game interface to close its menu; without an interface the menu deletes itself
// when the request arrives.
void CloseInGameMenu(CWindow* menu);

// The load and save dialogs for the running game, from the keys and the menus: the in-game menu
// closes first; an adventure gets kind 1, a single-player game (or a multiplayer game that plays
// alone) kind 2, mode 2; any other game gets no dialog.
void OpenLoadGameDialog();
void OpenSaveGameDialog();
// The kind of saved game of the running game: 1, 2, or 0 for none.
int32_t RunningGameFileKind();

// The options dialog comes from its own module, which installs its opener here; without one the
// request is logged. Modes: 2 from the game menu, 3 from the end-of-game menu.
// The dialog calls TakePendingMenu when it closes.
void SetOptionsDialogOpener(void (*open)(int32_t mode));
bool HasOptionsDialog();
void OpenOptionsFromMenu(int32_t mode);

// The menu that opened a load, save or options dialog comes back when that dialog closes.
void TakePendingMenu();
void ForgetPendingMenu();
bool IsMenuPending();

// The running game's end of the local player opens the end-of-game menu (the game's hook).
void OpenEndGameMenuAfterGameOver();
