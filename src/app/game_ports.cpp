#include "app/game_ports.h"

#include "editor/tools/editor_port.h"
#include "ingame/ingame_interface.h"
#include "randommap/random_map.h"
#include "sound/game_sound.h"
#include "view/palette_shader_cache.h"
#include "view/terrain/terrain_texture.h"

void InstallProgramPorts() {
    InstallInGameInterface();
    InstallGameSound();
    InstallEditorPort();
    InstallRandomMapPort();
    InstallPaletteShaderCacheMaker();
    InstallTerrainArt();
}

void RemoveProgramPorts() {
    RemoveTerrainArt();
    RemovePaletteShaderCacheMaker();
    RemoveRandomMapPort();
    RemoveEditorPort();
    RemoveGameSound();
    RemoveInGameInterface();
}
