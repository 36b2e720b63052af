#include "app/game_ports.h"

#include "editor/tools/editor_port.h"
#include "ingame/ingame_interface.h"
#include "sound/game_sound.h"
#include "view/palette_shader_cache.h"

void InstallProgramPorts() {
    InstallInGameInterface();
    InstallGameSound();
    InstallEditorPort();
    InstallPaletteShaderCacheMaker();
}

void RemoveProgramPorts() {
    RemovePaletteShaderCacheMaker();
    RemoveEditorPort();
    RemoveGameSound();
    RemoveInGameInterface();
}
