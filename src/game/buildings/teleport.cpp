/*
 * Keeps two teleports pointing at each other by object handle and converts that link for the map
 * file, which names a settlement instead. Reading goes from the id to the settlement to its first
 * building; writing goes from the handle to the teleport to its settlement. A saved game streams
 * the handle itself. The script functions at the end pop an object and push a handle or a point.
 */
#include "game/buildings/teleport.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_natives.h"
#include "game/map/map.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"

#include <iterator>
#include <string>
#include <vector>

ZR_IMPLEMENT_CLASS(CZRTeleport, CZRBuilding, "CZRTeleport")

CZRTeleport::CZRTeleport(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRBuilding(scriptClass, mostDerived, scheduler) {
    TakeExitVector();
}

void CZRTeleport::TakeExitVector() {
    // Each coordinate falls back to 0 on its own: a class that sets only exit_vector_x to 40 gives
    // (40, 0).
    auto value = [](int32_t v) { return v == kUnsetInt ? 0 : v; };
    ExitVector = ScriptClass ? TPoint{value(ScriptClass->m_exit_vector_x), value(ScriptClass->m_exit_vector_y)} : TPoint{0, 0};
}

void CZRTeleport::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Teleport");
    CZRBuilding::Persist(stream);
    stream.PersistHandle(destination, "destination");
    // The vector is not in the stream and the default constructor leaves it at (0, 0), so it is
    // taken from the class again after the building's part.
    TakeExitVector();
}

void CZRTeleport::LinkTo(CZRTeleport* other) {
    if (!other) return;
    destination = static_cast<uint16_t>(other->GetHandle());
    other->destination = static_cast<uint16_t>(GetHandle());
}

void CZRTeleport::ReadMapProps(const TXMLElement* e) {
    CZRBuilding::ReadMapProps(e);
    int32_t id = -1;
    for (uint32_t i = 0; e && i < e->attributeCount; ++i)
        if (!StrCompareNoCase(e->attributes[i].name, "destination_set")) {
            int32_t v = 0;
            if (!XMLAttrToInt(e->attributes[i].value, &v)) id = v;
        }
    // A missing attribute, a text that fails to convert and a literal -1 all end here. Another
    // negative id, such as -2, is dropped by the range check below without a log line.
    if (id == -1) {
        CLog* log = GetLog();
        if (log && log->IsEnabled()) log->Print("\r\n Incorrect teleport dest");
        return;
    }
    CZRMap* map = GetCurrentMap();
    if (!map || id < 0 || id >= map->GetSettlementCount()) return;
    CZRSettlementBase* s = map->GetSettlement(id);
    if (!s) return;
    std::vector<uint16_t> buildings;
    s->GetBuildingHandles(&buildings);
    if (buildings.empty()) return;
    if (auto* other = ZrCast<CZRTeleport>(FindBuilding(buildings.front()))) LinkTo(other);
}

ErrName CZRTeleport::WriteMapProps(CFile* writer) {
    // The handle is resolved at writing time, so a partner that is not found, or stands in no
    // settlement, leaves the attribute out.
    auto* other = ZrCast<CZRTeleport>(FindBuilding(destination));
    const CZRSettlement* s = other ? FindSettlement(other->GetSettlementHandle()) : nullptr;
    if (s) {
        const std::string text = "\r\n\tdestination_set=\"" + EscapeXMLText(std::to_string(s->id).c_str()) + "\"";
        if (ErrName err = writer->Write(text.data(), static_cast<uint32_t>(text.size()))) return err;
    }
    return CZRBuilding::WriteMapProps(writer);
}

namespace teleport_detail {

// Returns null after reporting under the script name fn. Callers still push a result then, the
// null handle or (-1, -1), so that the script gets its value.
CZRTeleport* PopTeleport(CScriptStack& st, const char* fn) {
    auto* t = ZrCast<CZRTeleport>(PopMapObj(st));
    if (!t) ReportInvalidObject(fn);
    return t;
}

int AsTeleport(CScriptStack& st, const ScriptOperand&) {
    // A failed cast is an ordinary answer here, pushed as the null handle without a report.
    CZRMapObj* o = PopMapObj(st);
    PushObjValue(st, ZrCast<CZRTeleport>(o) ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle);
    return kNativeDone;
}

int Destination(CScriptStack& st, const ScriptOperand&) {
    CZRTeleport* t = PopTeleport(st, "Teleport::destination");
    PushObjValue(st, t ? t->GetDestination() : kNullScriptHandle);
    return kNativeDone;
}

int ExitVector(CScriptStack& st, const ScriptOperand&) {
    CZRTeleport* t = PopTeleport(st, "Teleport::exit_vector");
    PushScriptPoint(st, t ? t->GetExitVector() : TPoint{-1, -1});
    return kNativeDone;
}

const uint16_t kObj[] = {kTypeObj};
const uint16_t kTeleport[] = {kTypeTeleport};

// Registration order, frozen.
const TModuleNative kNatives[] = {
    {AsTeleport, "Obj::AsTeleport", kTypeTeleport, 1, kObj},
    {Destination, "Teleport::destination", kTypeTeleport, 1, kTeleport},
    {ExitVector, "Teleport::exit_vector", kTypePoint, 1, kTeleport},
};

}  // namespace teleport_detail

uint32_t RegisterTeleportScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterTeleportScriptFunctions", teleport_detail::kNatives);
    return 0;
}
