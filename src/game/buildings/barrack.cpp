#include "game/buildings/barrack.h"

#include "game/objects/cmd.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

ZR_IMPLEMENT_CLASS(CZRBarrack, CZRBuilding, "CZRBarrack")

void CZRBarrack::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "barrack");
    CZRBuilding::Persist(stream);
}

CZRMapObj* CZRBarrack::Clone() {
    auto* o = new CZRBarrack(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

int CZRBarrack::OnScriptEnd(uint32_t slot, bool failed) {
    // An idle command that ends by itself is no training: only the end of a training that
    // leaves the queue idle is told.
    const bool wasIdle = slot == 0 && Method == "idle";
    const int result = CZRBuilding::OnScriptEnd(slot, failed);
    CZRThreadManager* s = GetScheduler();
    const uint32_t now = s ? s->GetTime() : GetWorld().GetGameTime();
    if (now == 0 || slot != 0 || wasIdle || PlayerIndex < 0 || PlayerIndex != GetWorld().State().localPlayer) return result;
    if (GetCmdCount() > 0 && GetCommand(0)->GetMethod() == "idle") ShowNotification("train completed", "", x, y);
    return result;
}
