// game_ports.h -- the program's part in the world's ports (game/world/ports/ports.h).
//
// The layers above the session cannot be installed by the session, which sits below them; the
// program installs the implementations that exist before it plays (the in-game interface, the
// sound, the editor's dialogs, the random map generator, the maker of each map's palette shader
// cache, the terrain types' textures) and removes them afterwards. The view and the computer
// players install themselves once they are built; until then their ports keep the null
// implementations.
#pragma once

void InstallProgramPorts();
void RemoveProgramPorts();
