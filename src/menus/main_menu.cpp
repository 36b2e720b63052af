/*
 * Fills the front end's first screen when it opens and turns its button clicks into a successor
 * menu, a chosen game, a dialog or quitting. Successors and results are handed to the menu frame,
 * which swaps menus later, so a handler here still runs in a live menu after asking for its
 * replacement. Games are opened through CreateGameSettings, where a non-null answer means failure,
 * and settings that open are moved into the frame. The single-map folder is shared by the whole
 * process and has to be set before its button is clicked.
 */
#include "menus/main_menu.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/file_utils.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "menus/adventure_menu.h"
#include "menus/credits_menu.h"
#include "menus/mp_game_menu.h"
#include "menus/mp_lobby.h"
#include "menus/options_dialog.h"
#include "menus/player_profile.h"
#include "menus/profile_menu.h"
#include "menus/save_load_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

namespace main_menu_detail {

std::string g_SinglePlayerMap;

// The buttons whose menus this build does not have.
const uint32_t kUnavailable[] = {kMainEditor};

}  // namespace main_menu_detail

using namespace main_menu_detail;

ZR_IMPLEMENT_CLASS(CZRUIMainMenu, CZRUIMenu, "CZRUIMainMenu")

void SetSinglePlayerMap(const std::string& folder) { g_SinglePlayerMap = folder.substr(0, 255); }
const std::string& GetSinglePlayerMap() { return g_SinglePlayerMap; }

// Unsigned, so the overflow is well defined: 2 gives 0x10ECA8642, of which the low 32 bits,
// 0x0ECA8642, remain.
uint32_t SkirmishSeed(uint32_t milliseconds) { return milliseconds * 0x87654321u; }

bool ChooseEditorGame(CHashIni* userSettings, std::unique_ptr<TZRBasicGameSettings>* out) {
    out->reset();
    if (userSettings) {
        char lastMap[512] = {};
        // A non-zero answer means the key could not be read; the emptied buffer then skips the
        // first attempt.
        if (userSettings->GetString("Editor", "LastMap", lastMap, sizeof lastMap)) lastMap[0] = 0;
        if (lastMap[0] && CreateGameSettings(lastMap, out, kSettingsEdit, nullptr)) {
            out->reset();
            userSettings->SetString("Editor", "LastMap", "");
        }
    }
    // Reached with no settings, no last map or one that failed. The reset on failure lets the
    // return value be read off the pointer.
    if (!*out && CreateGameSettings(kEmptyScenario, out, kSettingsEdit, nullptr)) out->reset();
    return *out != nullptr;
}

ErrName CZRUIMainMenu::LoadMenuTemplate() { return LoadLayout(kMainMenuLayout); }

void CZRUIMainMenu::Open() {
    ErrName err = nullptr;
    // When the file can't be read, both text controls keep what the layout gave them.
    if (std::unique_ptr<char[]> text = ReadWholeFile(kCopyrightsFile, &err)) {
        for (uint32_t id : {kMainCopyrightA, kMainCopyrightB})
            if (CUITextW* t = GetControlAs<CUITextW>(id)) t->SetText(text.get(), 1);
    }
    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    ShowProfileStatistics(GetControlAs<CUISList>(kMainProfileStats), GetControlAs<CUITextW>(kMainProfileName), profile);
    LogMessage("Main menu: profile %s", profile ? profile->name.c_str() : "(none)");
    for (uint32_t id : kUnavailable)
        if (CWindow* b = GetControl(id, CUIButton::s_ClassName)) b->ModifyStyle(WS_DISABLED, 0, 1);
    CZRUIMenu::Open();
}

intptr_t CZRUIMainMenu::OnEvent(TEvent* event) {
    CWindow* source = static_cast<CWindow*>(event->source);
    // The parent test lets clicks from windows deeper down pass to the base class. The disabled
    // test is needed because an event can be sent to the menu directly.
    if (event->code == BN_CLICK && !busy && source && source->Parent() == this && !source->HasStyle(WS_DISABLED)) {
        CZRUIMenuFrame* frame = GetMenuFrame();
        std::unique_ptr<TZRBasicGameSettings> settings;
        switch (source->GetId()) {
        case kMainSingleMap:
            GetShell().editorMode = false;
            // A missing or broken single map does nothing visible.
            if (g_SinglePlayerMap.empty() ||
                CreateGameSettings(g_SinglePlayerMap.c_str(), &settings, kSettingsSingle, nullptr))
                return 0;
            if (frame) frame->SetGameChosen(std::move(settings));
            break;
        case kMainLoadGame:
            // The dialog clears the flag when it closes.
            busy = 1;
            ShowLoadGameDialog(kGameFileScenario, kFileDlgMainMenu);
            return 0;
        case kMainQuit:
            if (frame) frame->Quit();
            break;
        case kMainEditor:
            GetShell().editorMode = true;
            // Returning here leaves the frame's result at -1, so the front end goes on.
            if (!ChooseEditorGame(frame ? frame->UserSettings() : nullptr, &settings)) return 0;
            if (frame) frame->SetGameChosen(std::move(settings));
            break;
        case kMainSkirmish:
            // The new menu makes itself a child of the frame, which therefore owns it even before
            // the posted switch is delivered.
            if (frame) frame->SwitchMenu(new CZRUIMultiplayerGame(true));
            break;
        case kMainMultiplayer:
            if (frame) frame->SwitchMenu(new CZRUIMultiplayerLobby());
            break;
        case kMainProfiles:
            if (frame) frame->SwitchMenu(new CZRUIProfile());
            break;
        case kMainCredits:
            if (frame) frame->SwitchMenu(new CZRUICreditsMenu());
            break;
        case kMainAdventures:
            if (frame) frame->SwitchMenu(new CZRUIAdventureMenu());
            break;
        case kMainOptions:
            OpenOptionsDialog(kOptionsFromMainMenu);
            break;
        default:
            break;
        }
    }
    return CZRUIMenu::OnEvent(event);
}
