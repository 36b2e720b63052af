// kind_tests.cpp -- settlement and building kinds, and the verifier check (see kind_tests.h).
#include "ai/kind_tests.h"

#include "ai/ai_world.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_list.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"

namespace {

// Sorts settlements and buildings by script class and runs a command's verifier scripts. A
// settlement question goes through SettlementOfKind to its central building, then through
// IsOfKind, which compares the object's class with the one KindClass finds by name. The classes
// found are shared state in AIWorld(), so a repeated question costs no name search.
// CheckCmdVerifiers stands apart from the kinds and works through the global command texts.
enum EKind {
    kTownhall, kRTownhall, kBaseTownhall, kBaseVillage, kVillage, kRVillage, kOutpost, kGOutpost, kROutpost,
    kBaseShipyard, kBarrack, kRBarracks, kKindCount
};

// KindClass indexes the world's cells by EKind, so a kind added here without raising kAIKindCount
// has to stop the build.
static_assert(static_cast<size_t>(kKindCount) == kAIKindCount);

// Indexed by EKind, so the order must match the enum. The array size rejects a surplus name, but a
// swapped pair would compile and answer for the wrong kind.
const char* const kKindNames[kKindCount] = {"Townhall", "RTownhall",    "BaseTownhall", "BaseVillage",
                                            "Village",  "RVillage",     "Outpost",      "GOutpost",
                                            "ROutpost", "BaseShipyard", "Barrack",      "RBarracks"};

// One cache cell per kind: the class found under its name in one registry, kept with the game's
// computer players.
CZRScriptClass* KindClass(EKind kind) {
    TZRAIWorld::TKindCell& cell = AIWorld().kinds[kind];
    const CZRSCRegistry* reg = GetSCRegistry();
    // A class pointer belongs to the registry it came from. When the registry has changed, the
    // cell is emptied before the look-up below, or the old pointer would be returned.
    if (cell.registry != reg) {
        cell.registry = reg;
        cell.cls = nullptr;
    }
    if (!cell.cls && reg) cell.cls = reg->FindClass(kKindNames[kind]);
    return cell.cls;
}

// A null class from KindClass means the name is not registered, which answers false rather than
// matching anything.
bool IsOfKind(const CZRMapObj* obj, EKind kind) {
    if (!obj || !obj->GetScriptClass()) return false;
    CZRScriptClass* k = KindClass(kind);
    return k && obj->GetScriptClass()->InheritsFrom(k);
}

bool SettlementOfKind(const CZRSettlement* s, EKind kind) {
    return s && IsOfKind(s->GetCentralBuilding(), kind);
}

}  // namespace

void ResetKindCache() { AIWorld().kinds = {}; }

bool IsTownhallSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kTownhall); }
bool IsRTownhallSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kRTownhall); }
bool IsBaseTownhallSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kBaseTownhall); }
bool IsBaseVillageSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kBaseVillage); }
bool IsVillageSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kVillage); }
bool IsRVillageSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kRVillage); }
bool IsOutpostSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kOutpost); }
bool IsGOutpostSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kGOutpost); }
bool IsROutpostSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kROutpost); }
bool IsBaseShipyardSettlement(const CZRSettlement* s) { return SettlementOfKind(s, kBaseShipyard); }

bool IsAnyBarrackBuilding(const CZRMapObj* building) {
    return IsOfKind(building, kBarrack) || IsOfKind(building, kRBarracks);
}
bool IsBarrackBuilding(const CZRMapObj* building) { return IsOfKind(building, kBarrack); }
bool IsRBarracksBuilding(const CZRMapObj* building) { return IsOfKind(building, kRBarracks); }

bool CheckCmdVerifiers(const CCmdDesc& desc, const std::vector<uint16_t>& objects, int32_t playerIndex,
                       std::string* reason) {
    // A research verifier settles the matter alone: the objects are not looked at, even when a
    // group verifier exists too.
    if (desc.researchVerifierScript) return desc.CheckResearchVerifier(playerIndex, reason);
    if (!desc.groupVerifierScript) return true;
    ObjList* list = NewObjList();
    for (uint16_t h : objects) list->Handles().push_back(h);
    CmdParamText() = desc.GetParam();
    CmdRolloverText() = desc.GetText();
    const bool ok = desc.CheckGroupVerifier(list, reason);
    // Both texts are global, so they are emptied whether the verifier agreed or refused; the
    // result is already held in ok.
    CmdParamText().clear();
    CmdRolloverText().clear();
    return ok;
}
