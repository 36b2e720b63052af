// game_settings.h -- the description of a game about to be created: the game folder to mount,
// the sixteen player slots, the game description, the random-map parameters, world options and,
// for played games, the random seeds and whether a recorded game is replayed.
//
// The settings' class chooses the game class (tested most derived first, since multiplayer
// settings are also single-player settings):
//
//   TZRBasicGameSettings   (70)  "basicgamesettings"
//     TZREditSettings      (71)  "basicgamesettings"   the editor
//     TZRGameSettings      (72)  "gamesettings"        + colorize and the seeds
//       TZRGameSingleSettings (73)                     single player
//         TZRGameMultiSettings (75)                    + the addresses of players 1 to 8 (not saved)
//       TZRGameAdvSettings    (74)                     adventure
//
// Producers: the front end, the editor, the command-line network start and "data/settings.xml"
// (LoadSettingsFile). Whoever holds the pointer deletes the settings.
#pragma once

#include "engine/core/errors.h"
#include "game/map/random_map_settings.h"
#include "object/persistent.h"
#include "session/game_desc.h"
#include "session/player_data.h"

#include <cstdint>
#include <memory>
#include <string>

class TZRBasicGameSettings : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    TZRBasicGameSettings();
    // A new object of the same class with the same values; null for this base class itself.
    virtual TZRBasicGameSettings* Clone() const { return nullptr; }
    // The base fields: gamepath, animatedecors, random, rmsettings, the slots, the description and
    // the ten integers from worldpop to sizey (restoring included).
    void AssignBasic(const TZRBasicGameSettings& o);
    void Persist(CZRPersistStream& stream) override;

    std::string gamepath;  // mounted as "CurrentGame/"
    int32_t animatedecors = 1;
    int32_t random = 0;  // the map is generated from rmsettings
    CZRRandomMapSettings rmsettings;
    CZRPlayerData playerdata[16];
    TZRGameData gamedata;
    int32_t worldpop = 100;      // percent of every settlement's population at start
    int32_t startinggold = -1;   // -1 keeps the map's amounts
    int32_t gamespeed = -1;      // -1: the constant "NormalSpeed"
    int32_t fogofwar = 1;
    int32_t exploration = 1;
    int32_t season = 1;          // 1 spring, 2 autumn, 3 winter
    int32_t difficulty = 1;
    int32_t restoring = 0;       // set while a saved game or replay loads; never saved
    int32_t sizex = -1, sizey = -1;

protected:
    void PersistBasic(CZRPersistStream& stream);
};

class TZREditSettings : public TZRBasicGameSettings {
    ZR_DECLARE_CLASS()
public:
    TZRBasicGameSettings* Clone() const override;
};

class TZRGameSettings : public TZRBasicGameSettings {
    ZR_DECLARE_CLASS()
public:
    TZRBasicGameSettings* Clone() const override;
    // The base fields and the four game fields.
    void AssignGame(const TZRGameSettings& o);
    void Persist(CZRPersistStream& stream) override;

    int32_t colorize = 0;
    int32_t syncseed = 111;   // the synchronised generator's seed
    int32_t normalseed = 22;  // the unsynchronised generator's seed
    int32_t playdemo = 0;     // replays a recorded game
};

class TZRGameSingleSettings : public TZRGameSettings {
    ZR_DECLARE_CLASS()
public:
    TZRBasicGameSettings* Clone() const override;
};

class TZRGameAdvSettings : public TZRGameSettings {
    ZR_DECLARE_CLASS()
public:
    TZRBasicGameSettings* Clone() const override;
};

class TZRGameMultiSettings : public TZRGameSingleSettings {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kAddressCount = 8;
    TZRBasicGameSettings* Clone() const override;
    // Everything AssignGame copies, the addresses and the computer players' switch.
    void AssignMulti(const TZRGameMultiSettings& o);

    // IPv4 of players 1 to 8, the first dotted number in the lowest byte; 0 none.
    uint32_t addresses[kAddressCount] = {};
    // The host's switch of the computer players ("AIEnabled" of its "Config.ini"), which every
    // computer of the game follows: 0 or 1; -1 each computer reads its own. Not saved.
    int32_t aiEnabled = -1;
};

// Settings types of CreateGameSettings and of the settings file.
enum : int32_t {
    kSettingsSingle = 0,  // single player or adventure, as the game description says
    kSettingsMulti = 1,
    kSettingsEdit = 2,
    kSettingsNone = 3,
};

// Reads the game folder into a description and sixteen slots: mounts `path` as "CurrentGame/",
// parses "game.xml", the start map's "Maps/<start_map>/map.xml" when `mapDesc` is given, and
// "player0.xml" to "player15.xml" (a missing one gets the reduced defaults); unmounts again. A
// mount already at "CurrentGame/" is put back afterwards. The game's translation table
// "local/<path>/<language>/adventure.loc.xml", when there is one, translates the name, author and
// description.
ErrName ReadGameFolder(const char* path, TZRGameData* desc, CZRPlayerData* slots, CZRMapDesc* mapDesc);

// Settings for the game folder at `path`. Type 0 gives adventure settings when the description
// says so, else single-player settings; 1 multiplayer (refused for a single-only game); 2 the
// editor's. Errors: the folder's, or "Unknown error" (logged) for the refusals.
ErrName CreateGameSettings(const char* path, std::unique_ptr<TZRBasicGameSettings>* out, int32_t type,
                           CZRMapDesc* mapDesc);

// Reads a settings file ("data/settings.xml") and the game folder it names. `out` may hold
// settings also when an error is answered (those built from what was read), and may stay null
// without an error when the file names no valid type.
ErrName LoadSettingsFile(const char* path, std::unique_ptr<TZRBasicGameSettings>* out);
// The file's text alone, without the game folder (also the fuzz entry). `thisPlayer` receives
// the start player that the file chose (-1 none).
ErrName ParseSettingsText(const char* data, size_t size, std::unique_ptr<TZRBasicGameSettings>* out,
                          int32_t* thisPlayer = nullptr);

// True for single-player settings (multiplayer included) that replay a recorded game.
bool IsPlayingDemo(const TZRBasicGameSettings* current);

// Dotted IPv4 text to the multiplayer address form (first number in the lowest byte); false for
// anything else.
bool ParseSettingsAddress(const char* text, uint32_t* out);

// The settings classes' ids 70 to 75.
class CZRClassRegistry;
void RegisterSessionClasses(CZRClassRegistry& registry);
