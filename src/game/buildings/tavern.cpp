/*
 * Vetoes the loan commands that do not fit the settlement's debt; every other command, and every
 * command of a broken tavern, gets the plain building's answer.
 */
#include "game/buildings/tavern.h"

#include "game/buildings/settlement.h"
#include "game/objects/cmd_registry.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"

#include <string>

ZR_IMPLEMENT_CLASS(CZRTavern, CZRBuilding, "CZRTavern")

CZRMapObj* CZRTavern::Clone() {
    auto* o = new CZRTavern(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

bool CZRTavern::IsCmdEnabled(uint32_t id) {
    if (GetDamageState() != kBuildingBroken) {
        CCmdRegistry* reg = GetWorld().GetCmdRegistry();
        const CCmdDesc* desc = reg ? reg->GetDesc(static_cast<int32_t>(id)) : nullptr;
        const std::string name = desc ? desc->GetName() : std::string();
        CZRSettlement* s = FindSettlement(GetSettlementHandle());
        const bool loan = s && s->HasLoan();
        if ((name == "getloan" || name == "getloanR") && loan) return false;
        // A true loan implies a non-null s, so the order of these tests guards the dereference.
        // Without a settlement repayloan is refused.
        if (name == "repayloan" && (!loan || s->GetResource(kResourceGold) == 0)) return false;
    }
    return CZRBuilding::IsCmdEnabled(id);
}
