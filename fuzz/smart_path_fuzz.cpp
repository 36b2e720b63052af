// The game's path finder and a pending smart finder build (object "pathfinder", byte "delayed",
// section "spfdelayed") read from arbitrary saved-game bytes on the shared 256 x 256-tile map.
// What loads is then used: a loaded smart finder searches a few pairs and closes and opens a
// gate-less handle; a pending build runs a few slices of every stage and is installed. The map's
// pass grid is put back after every input (the build blocks tiles).
#include "fuzz_loaded.h"

#include "game/movement/path_goals.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/world/world.h"

#include <cstring>
#include <vector>

namespace smart_path_fuzz_detail {

void Search(CZRPathfinder* f, TPoint from, TPoint to) {
    CZRPathGoals& goals = GetPathGoals();
    goals.Begin(to.x, to.y, 0, nullptr);
    goals.AddPoint(to.x, to.y);
    CZRSPath path;
    f->FindPath(from.x, from.y, 16, 16, nullptr, &path);
}

}  // namespace smart_path_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadScope scope;
    if (!scope.Ready()) return 0;
    ZRGridPass& pass = FuzzWorldMap().GetPassGrid();
    std::vector<uint32_t> passBefore(pass.GetData(), pass.GetData() + pass.GetCellBytes() / 4);
    ResetPathGoals();
    auto s = FuzzLoadScope::Stream(data, size);
    const ErrName err = PersistCatch([&] { PersistPathfinder(*s); });
    GetWorld().State().loading = false;
    CZRPathfinder* finder = g_pPathfinder();
    if (err) {
        // Objects nobody received; the installed finder belongs to the world.
        for (CZRPersistent* o : s->LoadedObjects())
            if (o != AsPersistent(finder)) delete o;
    } else {
        if (auto* smart = ZrCast<CZRSmartPathfinder>(finder)) {
            using smart_path_fuzz_detail::Search;
            Search(smart, TPoint{200, 200}, TPoint{3900, 3000});
            Search(smart, TPoint{2000, 100}, TPoint{2100, 160});
            Search(smart, TPoint{17, 17}, TPoint{4000, 4000});
        }
        if (GetPendingPathfinderBuild()) {
            for (int i = 0; i < 8 && SPFFindAreasQuant(); ++i) {
            }
            SPFInitData();
            SPFInitDirectionData();
            SPFInitPointToAreaData();
            for (int i = 0; i < 8 && SPFCalcConnectHighResQuant(); ++i) {
            }
            SPFIncreaseConnect();
            for (int i = 0; i < 8 && SPFIncreaseConnectQuant(); ++i) {
            }
            SPFDone();
            if (auto* smart = ZrCast<CZRSmartPathfinder>(g_pPathfinder()))
                smart_path_fuzz_detail::Search(smart, TPoint{300, 300}, TPoint{3000, 2500});
        }
    }
    DestroyPathfinder();
    ResetPathGoals();
    std::memcpy(pass.GetData(), passBefore.data(), passBefore.size() * 4);
    return 0;
}
