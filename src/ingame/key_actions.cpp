// The in-game controller's own ways out: its commands go to the game and its function keys open
// the game's windows or make the game loop's requests, without passing through the program.
#include "ingame/game_windows.h"
#include "ingame/help_topic.h"
#include "ingame/sent_commands.h"
#include "ingame/user_input.h"

#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_natives.h"
#include "session/team_status.h"

#include <string>

namespace {

std::string g_ProfileFolder;

// Built afresh for each window, so that a change of game, language or profile folder shows the
// next time one opens.
TZRGameWindowContext CurrentWindowContext() {
    TZRGameWindowContext c;
    CZRBasicGame* game = GetCurrentGame();
    CZRLanguageList* languages = GetLanguageList();
    // Without a running game this is false and the game name stays as the context's default.
    c.adventure = game && game->adventure;
    c.profileFolder = g_ProfileFolder;
    c.quickSaveWord = TranslateText(languages ? languages->GetMainTable() : nullptr, nullptr, "quicksave", nullptr);
    if (game) {
        CTextTable* own = languages ? languages->GetAdventureTable() : nullptr;
        // The name is translated by the adventure's own table, not the main one; without that
        // table the raw name is used.
        c.gameName = own ? std::string(own->Translate(game->gameDesc.gamename.c_str())) : game->gameDesc.gamename;
    }
    return c;
}

}  // namespace

void SetGameWindowProfileFolder(const std::string& folder) { g_ProfileFolder = folder; }

// Default route for commands such as the inventory's give command.
void IZRUserInputHost::SendCmd(CZRCmdBase* cmd) { SendLocalCommand(cmd); }

void IZRUserInputHost::KeyAction(EKeyAction action) {
    switch (action) {
    case EKeyAction::Help: ShowHelpTopic(nullptr); break;
    case EKeyAction::SaveDialog:
        // The menu is closed before the dialog opens, here and for loading; the other actions
        // leave it alone.
        CloseMenu();
        OpenSaveGameDialog(CurrentWindowContext());
        break;
    case EKeyAction::LoadDialog:
        CloseMenu();
        OpenLoadGameDialog(CurrentWindowContext());
        break;
    case EKeyAction::Diplomacy: OpenDiplomacyWindow(CurrentWindowContext()); break;
    case EKeyAction::Notes: GetWorld().Ports().ui->ShowNotesWindow(""); break;
    case EKeyAction::QuickSave: QuickSave(CurrentWindowContext()); break;
    case EKeyAction::QuickLoad: QuickLoad(CurrentWindowContext()); break;
    case EKeyAction::NextScore:
        // The score keys do nothing while there is no team status.
        if (CZRTeamStatus* status = GetTeamStatus()) status->NextScoreMode();
        break;
    case EKeyAction::PrevScore:
        if (CZRTeamStatus* status = GetTeamStatus()) status->PrevScoreMode();
        break;
    case EKeyAction::StatusOnly:
        if (CZRTeamStatus* status = GetTeamStatus()) status->ToggleStatusOnly();
        break;
    }
}

void ViewKeyToUserInput(uint32_t code, uint32_t key, uint32_t info) {
    // Keys and mouse events that arrive while no controller exists are dropped.
    if (CZRUserInput* input = GetUserInputController()) input->OnKey(code, key, info);
}

intptr_t ViewMouseToUserInput(uint32_t code, TPoint16 point, intptr_t param) {
    // The 16-bit view point is widened to the controller's point type; the coordinates stay the
    // same.
    if (CZRUserInput* input = GetUserInputController()) input->OnMouse(code, TPoint{point.x, point.y}, param);
    // The result is 0 whether or not a controller took the event.
    return 0;
}
