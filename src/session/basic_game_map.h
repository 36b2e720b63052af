// basic_game_map.h -- what lives exactly as long as one loaded map, as the game holds it.
//
// CZRBasicGame::LoadMap (basic_game_map.cpp) creates these and UnloadMap deletes them; the game
// keeps them in its map scope so that nothing per-map outlives the map. Those the presentation
// makes are null objects in a game without one; others are stand-ins until their subsystems
// exist: they keep the place in the order of creation and deletion, are created and started when
// the real ones would be, and do nothing yet:
//
//   music player          always        (made by the presentation: plays the game's music tracks)
//   water steps           always        (made by the presentation: ripples on the real-time scheduler)
//   team status           fresh only    (real: the status lines and score displays, team_status.h)
//   palette shader cache  always        (real: shaded palettes of the drawables, see below)
//   AI helper runner      fresh only    (real: the scenario's helper scripts, scenario/ai_helper.h;
//                                        a restored game reads it from the saved game)
//
// A restored game reads its fog switches, its player bonus and the rest of its state from the
// saved game after LoadMap; the objects a restored LoadMap leaves out are those the stream makes.
#pragma once

#include "scenario/ai_helper.h"
#include "session/presentation.h"
#include "session/team_status.h"

#include <cstdint>
#include <memory>

class CZRCFBMan;
class CZRFog;
class CZRPlayerBonus;
class CZRThreadManager;

// The palette shader cache (view/palette_shader_cache.h) draws, so it sits above the session: the
// layer that draws installs its maker, and every map gets a fresh cache from it. Without a maker
// (a game without a window) the map gets this empty one, which shades nothing.
class IZRPaletteShaderCache {
public:
    virtual ~IZRPaletteShaderCache() = default;
};
using TZRShaderCacheMaker = std::unique_ptr<IZRPaletteShaderCache> (*)();
// Installs the maker (null: none) and answers the one it replaces.
TZRShaderCacheMaker SetShaderCacheMaker(TZRShaderCacheMaker maker);
std::unique_ptr<IZRPaletteShaderCache> MakeShaderCache();

struct TZRMapScope {
    TZRMapScope();
    ~TZRMapScope();
    TZRMapScope(const TZRMapScope&) = delete;
    TZRMapScope& operator=(const TZRMapScope&) = delete;
    // Deletes everything, last made first (the fog and the bonus sit on the game's schedulers:
    // the game clears its scope before it deletes them).
    void Clear();

    std::unique_ptr<IZRMapScopeObject> music;
    std::unique_ptr<IZRMapScopeObject> waterSteps;
    std::unique_ptr<CZRTeamStatus> teamStatus;
    // The exclamation marks over conversation partners: local, on the interface scheduler, made
    // with every map outside the editor and never saved.
    std::unique_ptr<CZRCFBMan> feedbackManager;
    std::unique_ptr<IZRPaletteShaderCache> shaderCache;
    std::unique_ptr<CZRAIHelper> aiHelper;
    std::unique_ptr<CZRFog> fog;
    std::unique_ptr<CZRPlayerBonus> playerBonus;
};

// The "AIHelperExecutionInterval" and "NormalSpeed" defaults for a constants file without them.
constexpr int32_t kDefaultAIHelperInterval = 1000;
constexpr int32_t kDefaultNormalSpeed = 1000;
// The terrain layer table of the game.
constexpr int32_t kTerrainLayerCount = 16;
extern const char kTerrainLayersFile[];  // "assets/terrain/terrains.xml"
extern const char kDecorsFile[];         // "assets/decors/decors.ini"
// A restored game whose game folder is missing or cannot be mounted.
extern const char ERR_MAPNOTTHESAME[];   // "MAPNOTTHESAME"
// The message a restored game shows then, and the layout of its box.
extern const char kMapNotTheSameText[];
extern const char kMessageBoxLayout[];   // "MenuIni/TransErr.ini"
