#include "app/game_ports.h"

#include "ai/global_ai_game.h"
#include "editor/tools/editor_port.h"
#include "ingame/ingame_interface.h"
#include "randommap/random_map.h"
#include "sound/game_sound.h"
#include "view/palette_shader_cache.h"

void InstallProgramPorts() {
    InstallInGameInterface();
    InstallGameSound();
    InstallEditorPort();
    InstallRandomMapPort();
    InstallPaletteShaderCacheMaker();
    InstallComputerPlayerPort();
}

void RemoveProgramPorts() {
    RemoveComputerPlayerPort();
    RemovePaletteShaderCacheMaker();
    RemoveRandomMapPort();
    RemoveEditorPort();
    RemoveGameSound();
    RemoveInGameInterface();
}
