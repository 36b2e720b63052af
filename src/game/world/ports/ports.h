// ports.h -- the world's ports: the narrow interfaces through which the simulation reaches the
// layers above it (the map view, the in-game interface, the computer players, the sound, the
// editor, the random map generator, the session, the network's command classes and its lockstep
// transport, the console on screen).
//
// The simulation (game/, script/game, scenario) never includes a layer above it. Each port is
// one small interface in its own header beside this one, whose default methods are its null
// implementation: what the simulation gets while nothing is installed, so that a game runs
// without a window, sound or computer players (tests, "zrdev game run", a server checking a
// replay). The layer above installs its own implementation and removes it when it stops; where
// that layer sits above the session, which cannot reach it, the program installs it
// (app/game_ports.h). The caller keeps ownership. A port is never null:
// `GetWorld().Ports().sound->CreateSound(...)` reaches the installed one or the null one.
//
// Ports are wiring, not game state: CZRWorld::Reset leaves them installed.
//
// The services of units, buildings and settlements are ports too, declared with the subsystem
// they serve (unit_links.h, building_links.h, settlement.h): their default methods answer with
// the game's own rules where there is one (a unit's party, a dropped item).
#pragma once

class IZRMapView;
class IZRDecorView;
class IZRGlobalSpellsView;
class IZRInterface;
class IZRComputerPlayer;
class IZRSound;
class IZREditor;
class IZRRandomMap;
class IZRSession;
class IZRCmdClasses;
class IZRNetwork;
class IZRConsole;
class IZRTerrainArt;
class IUnitServices;
class IBuildingServices;
class ISettlementServices;

template <class Interface>
class TZRPort {
public:
    Interface* operator->() const { return &Get(); }
    Interface& Get() const { return m_Installed ? *m_Installed : Null(); }
    // Null: back to the null implementation.
    void Install(Interface* port) { m_Installed = port; }
    // Takes `port` out only while it is the installed one (a later installation stays).
    void Remove(const Interface* port) {
        if (m_Installed == port) m_Installed = nullptr;
    }
    bool IsInstalled() const { return m_Installed != nullptr; }

private:
    static Interface& Null() {
        static Interface s_Null;
        return s_Null;
    }
    Interface* m_Installed = nullptr;
};

// Installs an implementation for a scope and puts back what was installed before (tests, and
// tools that play one game).
template <class Interface>
class TZRPortScope {
public:
    TZRPortScope(TZRPort<Interface>& port, Interface* impl)
        : m_Port(port), m_Previous(port.IsInstalled() ? &port.Get() : nullptr) {
        port.Install(impl);
    }
    ~TZRPortScope() { m_Port.Install(m_Previous); }
    TZRPortScope(const TZRPortScope&) = delete;
    TZRPortScope& operator=(const TZRPortScope&) = delete;

private:
    TZRPort<Interface>& m_Port;
    Interface* m_Previous;
};

struct TZRPorts {
    TZRPort<IZRMapView> view;                 // view.h: the map view's rectangle, redrawing requests
    TZRPort<IZRDecorView> decorView;          // decor_view.h: the drawables of grid decorations
    TZRPort<IZRGlobalSpellsView> spellsView;  // spells_view.h: the global spells' countdown
    TZRPort<IZRInterface> ui;                 // interface.h: notices, the local selection, markers
    TZRPort<IZRComputerPlayer> ai;            // computer_player.h: new units and ships, regions
    TZRPort<IZRSound> sound;                  // sound.h: sounds at map points, ambient decor types
    TZRPort<IZREditor> editor;                // editor.h: chooser dialogs, object deletion
    TZRPort<IZRRandomMap> randomMap;          // random_map.h: generation, settlement stamping
    TZRPort<IZRSession> session;              // session.h: speed, difficulty, end of game, map travel
    TZRPort<IZRCmdClasses> commands;          // commands.h: the network's command classes
    TZRPort<IZRNetwork> network;              // network.h: the lockstep transport's peers
    TZRPort<IZRConsole> console;              // console.h: lines on the console on screen
    TZRPort<IZRTerrainArt> terrainArt;        // terrain_art.h: the terrain types' textures
    TZRPort<IUnitServices> unitServices;              // game/units/unit_links.h
    TZRPort<IBuildingServices> buildingServices;      // game/buildings/building_links.h
    TZRPort<ISettlementServices> settlementServices;  // game/buildings/settlement.h
};
