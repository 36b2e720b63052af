/*
 * Puts the program together around the game: the network's command classes go into the world's
 * command port and the script modules into their slots before the game program or the game module
 * is started. Stopping goes the other way: the path test window and the choose dialogs are closed
 * first, then the game ends, and the command classes are taken out last.
 */
#include "app/program.h"

#include "app/dev_commands.h"
#include "app/path_test_window.h"

#include "ai/ai_types.h"
#include "editor/tools/dev_lists.h"
#include "editor/tools/dialog_edit_dlg.h"
#include "editor/tools/script_edit_dlg.h"
#include "ingame/dev_natives.h"
#include "ingame/notifications.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "ingame/game_controls.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"
#include "session/game_setup.h"
#include "session/headless_game.h"
#include "view/zoom_map_natives.h"

ErrName StartProgram() {
    GetWorld().Ports().commands.Install(&NetCmdClasses());
    FillAIScriptModuleSlot();
    FillNotificationScriptModuleSlot();
    FillViewScriptModuleSlots();
    FillDevScriptModuleSlot();
    FillDevCommandModuleSlot();
    FillPathTestScriptModuleSlot();
    FillDevListsModuleSlot();
    FillScriptEditorModuleSlot();
    FillDialogEditorModuleSlot();
    return StartGameProgram();
}

void StopProgram() {
    // The window's finder is tied to the game's map, so it goes before the game does.
    ResetPathTest();
    CloseChooseDialogs();
    StopGameProgram();
    GetWorld().Ports().commands.Remove(&NetCmdClasses());
}

ErrName StartProgramModule(const char* compileStatsPath) {
    GetWorld().Ports().commands.Install(&NetCmdClasses());
    FillAIScriptModuleSlot();
    FillNotificationScriptModuleSlot();
    FillViewScriptModuleSlots();
    FillDevScriptModuleSlot();
    FillDevCommandModuleSlot();
    FillPathTestScriptModuleSlot();
    FillDevListsModuleSlot();
    FillScriptEditorModuleSlot();
    FillDialogEditorModuleSlot();
    // The pictures of classes and commands (icons, buttons) load through the view's shared
    // bitmaps, for the interface bars.
    InstallInterfaceBitmapHooks();
    return StartGameModule(compileStatsPath);
}

void StopProgramModule() {
    ResetPathTest();
    CloseChooseDialogs();
    // The current game is dropped before the module it runs on ends.
    SetBasicGame(nullptr);
    EndGameModule();
    RemoveInterfaceBitmapHooks();
    GetWorld().Ports().commands.Remove(&NetCmdClasses());
}
