// main_menu.h -- the first menu of the front end and the one every other menu returns to: the
// copyright text, the current profile's summary and one button for each way out of the front
// end. While `busy` is set (the load-game dialog it opened is showing) it ignores every button.
//
// Buttons whose menus this build does not have yet (the editor) are shown disabled.
#pragma once

#include "menus/menu_frame.h"

#include <string>

class CHashIni;

enum : uint32_t {
    kMainSingleMap = 4098,
    kMainMultiplayer = 4099,
    kMainLoadGame = 4100,
    kMainOptions = 4101,
    kMainCredits = 4102,
    kMainQuit = 4103,
    kMainEditor = 4104,
    kMainAdventures = 4105,
    kMainSkirmish = 4112,
    kMainProfiles = 4113,
    kMainCopyrightA = 4128,
    kMainCopyrightB = 4129,
    kMainBack = 8208,
    kMainProfileName = 8209,
    kMainProfileStats = 8215,
};

constexpr const char kMainMenuLayout[] = "menuini/mainmenu.ini";
constexpr const char kCopyrightsFile[] = "data/copyrights.txt";
constexpr const char kEmptyScenario[] = "packs/emptyscn";

class CZRUIMainMenu : public CZRUIMenu {
    ZR_DECLARE_CLASS()
public:
    CZRUIMainMenu() = default;
    ErrName LoadMenuTemplate() override;
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

    int32_t busy = 0;
};

// The game folder of the single-map button ("SinglepalyerMap" of the configuration; empty:
// none). The program sets it at start-up.
void SetSinglePlayerMap(const std::string& folder);
const std::string& GetSinglePlayerMap();

// The editor's choice: "Editor" / "LastMap" of the user settings when it opens (a folder that
// does not open empties the key), else "packs/emptyscn"; false when neither opens.
bool ChooseEditorGame(CHashIni* userSettings, std::unique_ptr<TZRBasicGameSettings>* out);
// The skirmish seed: the millisecond clock times 0x87654321, wrapping at 32 bits.
uint32_t SkirmishSeed(uint32_t milliseconds);
