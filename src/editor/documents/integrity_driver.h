// integrity_driver.h -- what runs the integrity test (integrity_test.h) besides its checks: the
// hosts that give it the game's maps and the "CurrentMap/" mounts, the console commands, and the
// line form the console and the report window share.
//
// The driver checks the game level first, then every map of the host's list in folder order,
// each mounted on "CurrentMap/" alone and unmounted after it; the map that was mounted at the
// start is mounted again at the end. The cross-map tables of the checks hold entries only while a
// run is under way.
#pragma once

#include "editor/documents/integrity_test.h"

#include "engine/core/errors.h"

#include <cstdint>
#include <map>
#include <string>

// "Error: " before an error, "Warning: " before a warning, nothing before anything else.
std::string IntegrityLineText(const char* line, int32_t severity);

// The host of a game folder or pack already mounted as "CurrentGame/", without an editor: its
// maps are the sub-folders of "CurrentGame/Maps" with a readable "map.xml", and it mounts them on
// "CurrentMap/" itself. Nothing is mounted there until the test mounts a map; mounting the empty
// folder name leaves "CurrentMap/" unmounted (the state it started from).
class CZRFolderIntegrityHost : public IZRIntegrityHost {
public:
    // Reads the map list; the listing's error name, or null.
    ErrName Load();
    const std::map<std::string, std::string>& MapList() override { return m_Maps; }
    std::string CurrentMapFolder() override { return m_Current; }
    // False for a folder name that is not one plain name or is no folder below "CurrentGame/Maps/".
    bool MountCurrentMap(const std::string& folder) override;
    bool UnmountCurrentMap() override;

private:
    std::map<std::string, std::string> m_Maps;
    std::string m_Current;
};

// The host of the running edit game: its map list and its own map mounts; the editor is editing
// while the edit game runs. Installed by the edit game for as long as it runs.
IZRIntegrityHost* EditGameIntegrityHost();

// The console commands "TestAdventure" (lines to the console) and "TestAdventureDebug" (lines to
// the debug trace); without a host they say that they are not available.
void RunTestAdventureCommand();
void RunTestAdventureDebugCommand();
