// mp_game_menu.h -- the game set-up menu as the main menu's Skirmish button opens it: eight player
// rows (colour swatch, ready mark, player type, open/close button, race, team, bonus script), the
// game's description and the Settings, Start and Back buttons. The local player holds row 0; the
// other rows are empty or computer players. Start counts down ten ticks of 50 ms, keeps the
// set-up in the current profile and hands the game's settings to the menu frame. This build has
// no network game: the set-up's network parts (address, Ready, chat) are not shown.
#pragma once

#include "menus/menu_frame.h"
#include "menus/setup_catalogues.h"
#include "menus/skirmish_setup.h"

#include <cstdint>
#include <string>
#include <vector>

class CUIComboBox;

enum : uint32_t {
    kSetupSwatch = 0x1000,
    kSetupReadyMark = 0x1001,
    kSetupPlayerType = 0x1002,
    kSetupOpenClose = 0x1012,
    kSetupRace = 0x1022,
    kSetupTeam = 0x1032,
    kSetupBonus = 0x1042,
    kSetupRowStep = 0x1000,
    kSetupDescription = 0x9000,
    kSetupReady = 0x9001,
    kSetupSettings = 0x9005,
    kSetupStart = 0x9006,
    kSetupBack = 0x9007,
    kSetupAddress = 0x10000,
};
constexpr uint32_t kSetupStartTick = 0x17000021;
constexpr uint32_t kSetupSwatchClick = 0x17000022;  // p1 the row, p2 the step
constexpr int32_t kSetupCountdown = 10;
constexpr uint32_t kSetupTickDelay = 50;
constexpr const char kSetupMenuLayout[] = "menuini/MPGameMenu.ini";

// The millisecond clock of the set-up (the window system's by default); tests install their own.
using TSetupClock = uint32_t (*)();
void SetSetupClock(TSetupClock clock);
uint32_t SetupClock();

class CZRUIMultiplayerGame : public CZRUIMenu {
    ZR_DECLARE_CLASS()
public:
    // A skirmish (host) set-up; the description is cleared and the player colours loaded.
    explicit CZRUIMultiplayerGame(bool host = true);
    ~CZRUIMultiplayerGame() override;

    ErrName LoadMenuTemplate() override;
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

    // The profile's last set-up, else the defaults; then a new seed (the check is kept).
    void TakeStartingDescription();
    // Stamps the check value and keeps the description; refreshes the text.
    void SendDescription(const TZRMultiGameDesc& desc);
    void RefreshDescription();
    void RefreshPlayerTypeLists();
    void RefreshSlot(int32_t row);
    void RefreshAllSlots();
    // The profile keeps the local slot's name, colour and race, the description and the slots.
    void StoreInProfile();
    // Builds the settings and hands them to the frame; false (logged) when they cannot be made.
    bool BeginGame();

    TZRSkirmishSetup setup;
    int32_t localRow = 0;
    bool host = true;
    bool started = false;
    bool opened = false;
    int32_t countdown = 0;
    std::vector<std::string> aiProfiles;
    std::vector<int32_t> usableProfiles;
    std::vector<TComputerChoice> computerChoices;
    TCatalogueRows bonusScripts;

private:
    void OnRowChange(int32_t row, uint32_t control, CUIComboBox* combo);
    void OnStartTick();
};

// Opens the game settings dialog over the menu (game_settings_dialog.cpp); nothing while one is open.
void OpenGameSettingsFor(CZRUIMultiplayerGame* menu);

// The set-up menu that exists (null: none).
CZRUIMultiplayerGame* FindSetupMenu();
