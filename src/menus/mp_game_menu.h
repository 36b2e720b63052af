// mp_game_menu.h -- the game set-up menu: eight player rows (colour swatch, ready mark, player
// type, open/close button, race, team, bonus script), the game's description and the Settings,
// Start and Back buttons. Start counts down ten ticks of 50 ms, keeps the set-up in the current
// profile and hands the game's settings to the menu frame.
//
// Three uses: a skirmish (no session; the local player holds row 0, the other rows are empty or
// computer players), a network host and a network guest. In a network game the menu owns its
// session (mp_session.h); row r shows the session player desc.slotorder[r], and every player's
// set-up data travels with its session record. The host decides the description, the computer
// players and when the game starts (only once every present player is ready; computers always
// are); a guest edits only its own row and begins when the session reports the start. A chat box
// opens beside the menu, and a kick or the loss of the host is told in a message box.
#pragma once

#include "menus/menu_frame.h"
#include "menus/mp_session.h"
#include "menus/setup_catalogues.h"
#include "menus/skirmish_setup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CUIComboBox;
class CZRUIMPChat;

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
    kSetupDescriptionBar = 0x9011,  // its scroll bar, along its right edge
    kSetupReady = 0x9001,
    kSetupSettings = 0x9005,
    kSetupStart = 0x9006,
    kSetupBack = 0x9007,
    kSetupAddress = 0x10000,
    kSetupTitle = 0x9010,  // "Skirmish", or "Multiplayer" in a network game
};
constexpr uint32_t kSetupStartTick = 0x17000021;
constexpr uint32_t kSetupLeaveNotice = 0x1a000001;  // kicked, or the host is gone
constexpr uint32_t kSetupLeaveDelay = 2000;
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
    void SetRect(const TRect16& rect, int invalidate, int moveChildren) override;

    // Takes the network session (null: the menu runs as a skirmish). A host keeps the
    // description it already holds as the session's; a guest takes the session's.
    void AttachSession(std::unique_ptr<IZRMPSession> session, bool asHost);
    IZRMPSession* Session() const { return m_Session.get(); }
    bool IsNetworkGame() const { return m_Session != nullptr; }
    // The session's events (see OnGameShellEvent).
    void OnSessionEvent(int32_t code, intptr_t a, intptr_t b);
    // Copies the session's records (and, for a guest, its description) into the slots.
    void PullSession();
    // A guest takes the host's description unless it names a map outside the game data; false
    // when it was refused or there is none.
    bool TakeSessionDescription();
    // Changes a row's record and, in a network game, sends it with the session.
    void SetSlot(int32_t row, const TZRSetupSlot& slot);
    // Host of a network game: Start is usable once every present player is ready.
    void UpdateStartButton();
    CZRUIMPChat* Chat() const { return m_Chat; }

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
    bool ready = false;
    bool kicked = false;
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
    void OnReady(bool checked);
    void OnLeaveNotice();
    void PlaceChat();
    std::unique_ptr<IZRMPSession> m_Session;
    CZRUIMPChat* m_Chat = nullptr;  // owned
    TCatalogueRows m_TypeRows[kGameDescSlots];  // what each player-type list shows
    bool m_TypeRowsValid[kGameDescSlots] = {};
};

// Whether every present row (computer or human, below the description's player count) is ready;
// computers always count as ready.
bool AllSlotsReady(const TZRSkirmishSetup& s);
// The colour a guest takes once every record has arrived: the first one after its own, stepping
// by one modulo 12, that no present slot holds (its own included); its own when all are held.
int32_t NextFreeColour(const TZRSkirmishSetup& s, int32_t colour);
// The set-up menu whose session that is (null: none).
CZRUIMultiplayerGame* FindMenuOfSession(const IZRMPSession* session);

// Opens the game settings dialog over the menu (game_settings_dialog.cpp); nothing while one is open.
void OpenGameSettingsFor(CZRUIMultiplayerGame* menu);

// The set-up menu that exists (null: none).
CZRUIMultiplayerGame* FindSetupMenu();
