#include "game/movement/pathfinder.h"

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

void DestroyPathfinder() { GetWorld().SetPathfinder(nullptr); }

void PersistPathfinder(CZRPersistStream& stream) {
    CZRPathfinder* finder = g_pPathfinder();
    PersistObjPtr(finder, stream, "pathfinder");
    uint8_t delayed = 0;
    stream.PersistByte(delayed, "delayed");
    if (!stream.IsLoading) return;
    // This build has no smart finder whose building could be pending.
    if (delayed != 0) {
        delete finder;
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    GetWorld().SetPathfinder(finder);
}
bool GetPathfinderClosing() { return pathfinder_detail::g_Closing; }
