// ports.h -- the ports of the world: how the simulation reaches the layers above it.
//
// The simulation (game/, script/game, scenario) never includes a layer above it. Where it must
// tell one something or ask it (the map view, the in-game interface, the computer players, the
// sound, the editor, the random map generator), it calls the port the world holds; each port is
// one small interface in its own header here, with a null implementation that a game without
// that layer uses (tests, "zrdev game run", a server checking a replay). The layers above
// install their implementations when they start and remove them when they stop; where the
// installing layer sits above the session, the program installs them (app/game_ports.h).
//
// Ports are wiring, not game state: CZRWorld::Reset leaves them installed.
#pragma once

#include "game/world/ports/port.h"

class IZRMapView;
class IZRDecorView;
class IZRGlobalSpellsView;
class IZRInterface;
class IZRComputerPlayer;
class IZRSound;
class IZREditor;
class IZRRandomMap;

class CZRPorts {
public:
    CZRPorts();
    CZRPorts(const CZRPorts&) = delete;
    CZRPorts& operator=(const CZRPorts&) = delete;

    TZRPort<IZRMapView> view;            // view.h: the map view's rectangle, redrawing requests
    TZRPort<IZRDecorView> decorView;     // decor_view.h: the drawables of grid decorations
    TZRPort<IZRGlobalSpellsView> spellsView;  // spells_view.h: the global spells' countdown
    TZRPort<IZRInterface> ui;            // interface.h: notices, the local selection
    TZRPort<IZRComputerPlayer> ai;       // computer_player.h: new units, catapult spots, regions
    TZRPort<IZRSound> sound;             // sound.h: sounds at map points, ambient decor types
    TZRPort<IZREditor> editor;           // editor.h: chooser dialogs, object deletion
    TZRPort<IZRRandomMap> randomMap;     // random_map.h: generation, settlement stamping
};
