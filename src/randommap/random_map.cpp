/*
 * Replaces the world's current map by a generated one and offers this to the rest of the program
 * through the world's random-map port. A request is checked, random races are settled, the old map
 * is dropped for an empty one, and CZRRandomMapGenerator fills it. Afterwards the pass grid is
 * rebuilt and units on unsuitable ground are collected and erased, in that order, because the
 * collection reads the pass grid. The port wraps the same call with the steps a running view needs
 * before and after the swap.
 */
#include "randommap/random_map.h"

#include "engine/core/debug_trace.h"
#include "engine/core/random.h"
#include "engine/core/scope_trace.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/game_state.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/random_map.h"
#include "game/world/world.h"
#include "session/presentation.h"
#include "view/map_view.h"

#include <chrono>
#include <memory>

namespace random_map_detail {

class CRandomMapPort : public IZRRandomMap {
public:
    // A map made while a view shows the old one (a script's _RandomTerrain2 during play): the
    // view's drawables of the old map's objects go before the map does, and the view takes the
    // new map (its terrain drawing, its bounds) before anything draws. A record the generator
    // refuses touches nothing. Without a view (a game being started) there is nothing to do.
    ErrName Generate(CZRRandomMapSettings& settings) override {
        // GenerateRandomMap makes the same check, but by then the view's drawables would be gone;
        // checking here keeps a refused request free of side effects.
        if (ErrName err = CheckRandomMapSettings(settings)) return err;
        if (CZRView* view = GetMapView()) view->DeleteEntityVisibles();
        const ErrName err = GenerateRandomMap(settings);
        // This also runs after a failure, since the old map is already deleted and the partly
        // built one is current.
        GetPresentation().TakeNewMap();
        return err;
    }
};

// Install and remove must be given the same object, so both take the address of this one static
// instance.
CRandomMapPort& Port() {
    static CRandomMapPort s_Port;
    return s_Port;
}

// A class that leaves the setting out holds kUnsetInt, which is not zero and would otherwise pass
// for a water unit.
bool IsWaterUnitClass(const CZRScriptClass* cls) { return cls->m_water_unit != 0 && cls->m_water_unit != kUnsetInt; }

}  // namespace random_map_detail

void CollectMisplacedUnits(CZRMap& map, const TRect& rect, uint32_t mask, std::vector<CZRMapObj*>* out) {
    using namespace random_map_detail;
    TRect area = rect;
    RectClip(&area, map.GetBounds());
    // Clipping a rectangle that lies wholly off the map leaves it inverted, and nothing is
    // collected.
    if (area.left > area.right || area.top > area.bottom) return;
    CZRObjGrid& grid = map.GetObjGrid();
    const int32_t s = CZRObjGrid::kCellSize;
    ZRGridPass& pass = map.GetPassGrid();
    ZRGridNibble& types = map.GetTerrain()->GetTerrainGrid();
    for (int32_t row = std::max(area.top / s, 0); row <= area.bottom / s && row < grid.GetRows(); ++row)
        for (int32_t col = std::max(area.left / s, 0); col <= area.right / s && col < grid.GetCols(); ++col) {
            TObjCell* cell = grid.GetCell(col, row);
            // The cell's own flags let a cell without matching objects be skipped before its list
            // is walked.
            if ((cell->flags & mask) == 0) continue;
            // An object in a cell that lies wholly inside the area needs no point test of its own;
            // cells cut by the edge test each object.
            const bool whole = col * s >= area.left && row * s >= area.top && col * s + s - 1 <= area.right &&
                               row * s + s - 1 <= area.bottom;
            for (CZRGridObj* g = cell->first; g; g = g->NextInCell) {
                if ((g->dwFlags & mask) == 0) continue;
                if (!whole && !PointInRect(TPoint{g->x, g->y}, area)) continue;
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                const CZRScriptClass* cls = o->GetScriptClass();
                // Positions outside the map must be dropped before the casts below, where a
                // negative coordinate would become a huge grid index.
                if (!cls || !PointInRect(TPoint{g->x, g->y}, map.GetBounds())) continue;
                const uint32_t x = static_cast<uint32_t>(g->x), y = static_cast<uint32_t>(g->y);
                const bool blocked = pass.Get(x, y) != 0 && cls->m_initial_z == kUnsetInt;
                const bool stranded = IsWaterUnitClass(cls) && types.Get(x, y) != kRmTerrainWater;
                if (blocked || stranded) out->push_back(o);
            }
        }
}

ErrName GenerateRandomMap(CZRRandomMapSettings& settings, const TRandomMapStages& stages,
                          std::vector<TRmStageTime>* timeline) {
    if (ErrName err = CheckRandomMapSettings(settings)) return err;
    CScopeEntry scope(" :: GenerateRandomMap ");
    DebugTrace("\n** Generating Random Map ...\n");
    const auto start = std::chrono::steady_clock::now();

    CLcgRandom& random = GetWorld().State().syncRandom;
    // These draws come from the same sequence the generator goes on with, so one more or one fewer
    // here changes the whole map made from a given seed.
    for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i)
        if (settings.race[i] == kRandomMapRaceRandom) settings.race[i] = static_cast<uint8_t>(random.Random(0, 1));

    CZRWorld& world = GetWorld();
    // From here on there is no way back to the old map: a later error leaves the new one in place.
    world.DeleteMap();
    const uint32_t side = static_cast<uint32_t>(settings.mapsize);
    world.SetMap(std::make_unique<CZRMap>(side, side));
    CZRMap& map = *world.GetMap();
    // Conversations and sequences of the map folder are optional here: their loaders log what
    // they cannot read.
    map.LoadConversations();
    map.LoadSequences();
    map.Clear();

    {
        // The block destroys the generator, and with it releases the edit workspace, before the
        // clean-up below starts.
        CZRRandomMapGenerator generator(map, settings, stages);
        const ErrName err = generator.Generate();
        // Copied before the error is examined, so a failed run still reports the stages it
        // reached.
        if (timeline) *timeline = generator.GetTimeline();
        if (err) return err;
    }
    const TRect& b = map.GetBounds();
    ClearPassBitsInRect(map, b.left, b.top, b.right, b.bottom);
    std::vector<CZRMapObj*> misplaced;
    CollectMisplacedUnits(map, b, kObjFlagUnit, &misplaced);
    // Erasing waits until the walk is over, because the walk follows links held in the very
    // objects that would be removed.
    for (CZRMapObj* o : misplaced)
        if (auto* obj = ZrCast<CZRScriptObj>(o)) obj->Erase();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    DebugTrace("** Random Map generated for %lums\n", static_cast<unsigned long>(ms.count()));
    return nullptr;
}

ErrName GenerateRandomMapFromFile(const char* templateName) {
    CZRRandomMapSettings settings;
    // A null name is passed on as an empty string, so the settings code gets a valid pointer.
    SetDefaultRandomMapSettings(&settings, templateName ? templateName : "");
    return GenerateRandomMap(settings);
}

void InstallRandomMapPort() { GetWorld().Ports().randomMap.Install(&random_map_detail::Port()); }
void RemoveRandomMapPort() { GetWorld().Ports().randomMap.Remove(&random_map_detail::Port()); }
