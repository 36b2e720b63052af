// squad_world_game.h -- the squads' world in a running game (see IZRSquadWorld in squads.h).
#pragma once

// Makes the game's units, map and players what the squads read (the computer players' port
// installs it).
void InstallGameSquadWorld();
// Takes it out again when it is still the squads' world.
void RemoveGameSquadWorld();
// Drops the remembered "Peaceful" and "Animal" classes (a new class registry looks them up anew).
void ForgetSquadClasses();
