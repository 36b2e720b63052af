#include "app/game_ports.h"

#include "editor/tools/editor_port.h"
#include "ingame/ingame_interface.h"
#include "randommap/random_map.h"
#include "sound/game_sound.h"

void InstallProgramPorts() {
    InstallInGameInterface();
    InstallGameSound();
    InstallEditorPort();
    InstallRandomMapPort();
}

void RemoveProgramPorts() {
    RemoveRandomMapPort();
    RemoveEditorPort();
    RemoveGameSound();
    RemoveInGameInterface();
}
