#include "game/movement/pathfinder.h"

#include "game/movement/smart_pathfinder_init.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

ZR_IMPLEMENT_CLASS(CZRPathfinder, CZRPersistent, "CZRPathfinder")

namespace pathfinder_detail {
int32_t g_NewPF = 0;
bool g_Closing = false;
}  // namespace pathfinder_detail

CZRPathfinder* g_pPathfinder() { return GetWorld().GetPathfinder(); }

void SetNewPFSetting(int32_t value) { pathfinder_detail::g_NewPF = value; }
int32_t GetNewPFSetting() { return pathfinder_detail::g_NewPF; }
void SetPathfinderClosing(bool closing) { pathfinder_detail::g_Closing = closing; }

void DestroyPathfinder() {
    DiscardPendingPathfinderBuild();
    GetWorld().SetPathfinder(nullptr);
}

void PersistPathfinder(CZRPersistStream& stream) {
    CZRPathfinder* finder = g_pPathfinder();
    PersistObjPtr(finder, stream, "pathfinder");
    if (stream.IsLoading) GetWorld().SetPathfinder(finder);
    // Byte "delayed" and a smart finder's build in slices, when one is pending.
    PersistPendingPathfinderBuild(stream);
}
bool GetPathfinderClosing() { return pathfinder_detail::g_Closing; }
