/*
 * Connects the game to its one path finder. Searches made for the game's moves go through a
 * wrapper that runs the finder's own virtual search and folds the outcome into a state hash. The
 * finder and the closing flag live in the world, so they change with it, while the finder setting
 * is a plain global.
 */
#include "game/movement/pathfinder.h"

#include "game/movement/smart_pathfinder_init.h"
#include "game/movement/step_path.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

ZR_IMPLEMENT_CLASS(CZRPathfinder, CZRPersistent, "CZRPathfinder")

namespace pathfinder_detail {
// A setting of the program, the same for every game it plays.
int32_t g_NewPF = 0;
// The game's closing flag, kept in the world.
struct TClosing {
    bool closing = false;
};
}  // namespace pathfinder_detail

bool CZRPathfinder::Search(int32_t x, int32_t y, int32_t radius, int32_t radius2, CZRMapObj* unit, CZRSPath* path) {
    const bool found = FindPath(x, y, radius, radius2, unit, path);
    const std::vector<TPoint>& points = path->Points();
    // A path without points folds (-1, -1) as its end, so the hash takes the same number of values
    // whatever the outcome.
    const TPoint end = points.empty() ? TPoint{-1, -1} : points.back();
    FoldStateHash(&CZRGameHashes::pathfinder, (static_cast<uint32_t>(x) << 16) ^ static_cast<uint32_t>(y));
    FoldStateHash(&CZRGameHashes::pathfinder,
                  (static_cast<uint32_t>(path->GetStatus()) << 24) ^ static_cast<uint32_t>(points.size()));
    FoldStateHash(&CZRGameHashes::pathfinder, (static_cast<uint32_t>(end.x) << 16) ^ static_cast<uint32_t>(end.y));
    return found;
}

CZRPathfinder* g_pPathfinder() { return GetWorld().GetPathfinder(); }

void SetNewPFSetting(int32_t value) { pathfinder_detail::g_NewPF = value; }
int32_t GetNewPFSetting() { return pathfinder_detail::g_NewPF; }
void SetPathfinderClosing(bool closing) {
    std::unique_ptr<pathfinder_detail::TClosing>& flag = GetWorld().Part<pathfinder_detail::TClosing>();
    if (!flag) flag = std::make_unique<pathfinder_detail::TClosing>();
    flag->closing = closing;
}

void DestroyPathfinder() {
    DiscardPendingPathfinderBuild();
    GetWorld().SetPathfinder(nullptr);
}

void PersistPathfinder(CZRPersistStream& stream) {
    CZRPathfinder* finder = g_pPathfinder();
    PersistObjPtr(finder, stream, "pathfinder");
    // Loading hands the object just read to the world; when saving, the world holds it already.
    if (stream.IsLoading) GetWorld().SetPathfinder(finder);
    // Byte "delayed" and a smart finder's build in slices, when one is pending.
    PersistPendingPathfinderBuild(stream);
}
bool GetPathfinderClosing() {
    const std::unique_ptr<pathfinder_detail::TClosing>& flag = GetWorld().Part<pathfinder_detail::TClosing>();
    // The flag is created by the first SetPathfinderClosing, and until then it reads as false.
    return flag && flag->closing;
}
