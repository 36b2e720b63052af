/*
 * Implements a unit that carries a single load, an amount of either gold (type 0) or food (type
 * 1), which it draws from the warehouse of a town hall's settlement. The map flag for carried food
 * depends on both type and amount, so the setters, loading, copying and map reading all refresh
 * it. Outside the editor, a wagon left with amount 0 by SetAmount or LoadAtTownHall dies. The load
 * commands are enabled by the same FindTownHall search that loading uses, and a repeating thread
 * rebuilds the command list while the wagon is selected. Script functions reach the load through
 * these same methods.
 */
#include "game/units/wagon.h"

#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

ZR_IMPLEMENT_CLASS(CZRWagon, CZRUnit, "CZRWagon")

namespace wagon_detail {

// A class property that was not set reads as 0, so a wagon whose class gives no max_load has no
// room at all.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }

}  // namespace wagon_detail

bool IsTownHallObject(const CZRMapObj* object) {
    const CZRScriptClass* cls = object ? object->GetScriptClass() : nullptr;
    return cls && (object->dwFlags & kMapObjBuilding) && cls->GetCppClass() == "CZRTownHall";
}

// Reads bit b of player a's mask, so the answer is one-way: a may support b without the reverse. A
// mask of 5 (binary 101) supports players 0 and 2. The range test guards both the array index and
// the shift.
bool PlayerSupports(int32_t a, int32_t b) {
    if (a < 0 || a >= kPlayerCount || b < 0 || b >= kPlayerCount) return false;
    return (GetWorld().State().players[a].supportMask >> b) & 1u;
}

CZRWagon* FindWagon(uint16_t handle) { return ZrCast<CZRWagon>(ResolveObjRef({handle, 0})); }

CZRWagon::CZRWagon() { AllocThreadSlots(); }

CZRWagon::CZRWagon(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRUnit(scriptClass, mostDerived, scheduler) {
    // One more thread than a unit: the command bar (71).
    AllocThreadSlots();
    SetEats(false);
    UpdateFoodFlag();
}

int32_t CZRWagon::GetMaxLoad() const { return ScriptClass ? wagon_detail::ClassInt(ScriptClass->m_max_load) : 0; }

// 50 food sets the flag; 50 gold or 0 food clears it.
void CZRWagon::UpdateFoodFlag() {
    if (Amount > 0 && Type == 1) SetMapFlags(kMapObjCarriesFood);
    else ClearObjFlags(kMapObjCarriesFood);
}

// Maps may hold empty wagons while being edited, so the editor is left out. The IsDead test keeps
// a dying wagon from dying twice.
void CZRWagon::DieIfEmpty() {
    if (Amount == 0 && !GetWorld().State().editor && !IsDead()) Die();
}

void CZRWagon::SetType(int32_t type) {
    Type = type;
    UpdateFoodFlag();
}

// The flag is settled before the wagon may die. Setting 0 in a running game kills it, so code that
// only copies or reads a load writes Amount directly.
void CZRWagon::SetAmount(int32_t amount) {
    Amount = amount;
    UpdateFoodFlag();
    DieIfEmpty();
}

// The town hall to load at.

CZRBuilding* CZRWagon::FindTownHall() {
    // Inside a holder only the central building of the holder's settlement counts, and sight plays
    // no part.
    if (InHolder()) {
        CZRHolder* holder = FindHolder(Holder);
        CZRSettlement* s = holder ? FindSettlement(holder->GetSettlementHandle()) : nullptr;
        if (!s) return nullptr;
        CZRBuilding* c = s->GetCentralBuilding();
        return c && IsTownHallObject(c) && PlayerSupports(PlayerIndex, c->GetPlayer()) ? c : nullptr;
    }
    CZRMap* map = GetCurrentMap();
    if (!map) return nullptr;
    CZRBuilding* found = nullptr;
    const TCombatant self = GetCombatant();
    // The circle only gathers candidates; IsInSight then decides, along with the building's class
    // and the support of the wagon's player for its owner.
    map->GetObjGrid().EnumInCircle(x, y, sight, kMapObjBuilding, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        auto* b = ZrCast<CZRBuilding>(o);
        if (!b || !IsTownHallObject(b) || !IsInSight(self, b->GetCombatant()) || !PlayerSupports(PlayerIndex, b->GetPlayer()))
            return false;
        found = b;
        return true;
    });
    return found;
}

void CZRWagon::LoadAtTownHall(int32_t amount, int32_t resource) {
    CZRBuilding* t = FindTownHall();
    // A wagon that carries something takes more of the same kind only; an empty one may switch.
    if (!t || (Amount != 0 && Type != resource)) return;
    // A negative amount loads nothing; no more than the room left.
    const int64_t room = static_cast<int64_t>(GetMaxLoad()) - Amount;
    const int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(std::max(amount, 0), room)));
    Type = resource;
    CZRSettlement* s = FindSettlement(t->GetSettlementHandle());
    CZRWarehouse* store = s ? s->GetWarehouse() : nullptr;
    // The store may give less than n, so only what was really taken is added.
    const int32_t taken = store ? store->TakeResource(n, resource) : 0;
    Amount += taken;
    UpdateFoodFlag();
    // An empty wagon that received nothing still has amount 0 here and dies, unless in the editor.
    DieIfEmpty();
}

// Commands and threads.

bool CZRWagon::IsCmdEnabled(uint32_t id) {
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    const CCmdDesc* desc = reg ? reg->GetDesc(static_cast<int32_t>(id)) : nullptr;
    if (desc) {
        const std::string& n = desc->GetName();
        int32_t wanted = -1;
        if (n == "loadgold1" || n == "loadgold2") wanted = 0;
        else if (n == "loadfood1" || n == "loadfood2") wanted = 1;
        // The load commands are decided here alone, without asking CZRUnit: the wagon must be
        // empty or hold the same resource, and a town hall must be found. Other commands keep
        // wanted at -1 and go to the base class.
        if (wanted >= 0) return (Amount <= 0 || Type == wanted) && FindTownHall() != nullptr;
    }
    return CZRUnit::IsCmdEnabled(id);
}

// Whether loading is possible changes as the wagon moves, so the list is rebuilt at intervals. The
// thread is rescheduled even when the wagon is not selected, so that it is running when the player
// selects it.
void CZRWagon::OnCommandBarThread(ThreadEntry* entry) {
    if (dwFlags & kMapObjSelected) GetWorld().Ports().buildingServices.Get().RebuildCommandList();
    Reschedule(entry, kWagonCommandBarMs);
}

void CZRWagon::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadWagonCommandBar) OnCommandBarThread(entry);
    else CZRUnit::OnThread(entry);
}

void CZRWagon::StartScripts() {
    CZRUnit::StartScripts();
    const TGameState& g = GetWorld().State();
    if (!g.editor && !g.loading) Schedule(kThreadWagonCommandBar, kWagonCommandBarMs);
}

// Copies and map files.

CZRMapObj* CZRWagon::Clone() {
    auto* w = new CZRWagon(ScriptClass, 1, GetScheduler());
    w->StartScripts();
    CopyTo(w);
    return w;
}

void CZRWagon::CopyTo(CZRMapObj* other) {
    CZRUnit::CopyTo(other);
    auto* w = ZrCast<CZRWagon>(other);
    if (!w) return;
    // Set directly and not through SetAmount, which would kill the copy of an empty wagon.
    w->Amount = Amount;
    w->Type = Type;
    w->UpdateFoodFlag();
}

void CZRWagon::ReadMapProps(const TXMLElement* e) {
    CZRUnit::ReadMapProps(e);
    for (uint32_t i = 0; e && i < e->attributeCount; ++i) {
        int32_t v = 0;
        // A nonzero result means the value is no number; the attribute is skipped and the field
        // keeps its value.
        if (XMLAttrToInt(e->attributes[i].value, &v)) continue;
        if (!StrCompareNoCase(e->attributes[i].name, "amount")) Amount = v;
        else if (!StrCompareNoCase(e->attributes[i].name, "type")) Type = v;
    }
    // Done after the loop, since the two attributes may come in either order and the flag needs
    // both.
    UpdateFoodFlag();
}

ErrName CZRWagon::WriteMapProps(CFile* writer) {
    const std::string text = "\r\n\tamount=\"" + EscapeXMLText(std::to_string(Amount).c_str()) + "\"\r\n\ttype=\"" +
                             EscapeXMLText(std::to_string(Type).c_str()) + "\"";
    if (ErrName err = writer->Write(text.data(), static_cast<uint32_t>(text.size()))) return err;
    return CZRUnit::WriteMapProps(writer);
}

// Text dump and saved form.

void CZRWagon::DebugPrint(CFile* file) {
    CZRUnit::DebugPrint(file);
    char line[128];
    std::string text;
    std::snprintf(line, sizeof line, "resource type=%s\n", Type != 0 ? "food" : "gold");
    text += line;
    std::snprintf(line, sizeof line, "resource amount=%d\n", Amount);
    text += line;
    if (file) file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

void CZRWagon::Persist(CZRPersistStream& stream) {
    // One sequence serves saving and loading, so the unit part, amount and type must keep this
    // order.
    CZRPersistSection section(stream, "Wagon");
    CZRUnit::Persist(stream);
    stream.PersistInt(Amount, "amount");
    stream.PersistInt(Type, "type");
}

// Script functions.

namespace wagon_natives_detail {

CZRWagon* PopWagon(CScriptStack& st) { return ZrCast<CZRWagon>(ResolveObjRef(st.PopRef())); }

void Invalid(const char* fn) {
    char line[160];
    std::snprintf(line, sizeof line, "The function '%s' called for an uninitialized or invalid object.", fn);
    ReportScriptError(line);
}

int Amount(CScriptStack& st, const ScriptOperand&) {
    CZRWagon* w = PopWagon(st);
    if (!w) Invalid("Wagon::amount");
    // A result is pushed even for an invalid object, since the script expects an int on the stack.
    st.PushI32(w ? w->GetAmount() : 0);
    return kNativeDone;
}

int ResType(CScriptStack& st, const ScriptOperand&) {
    CZRWagon* w = PopWagon(st);
    if (!w) Invalid("Wagon::restype");
    st.PushI32(w ? w->GetType() : 0);
    return kNativeDone;
}

template <int32_t kResource> int SetLoad(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off in reverse order, the number before the wagon. Both are popped before the
    // check, so the stack stays balanced when the wagon is invalid.
    const int32_t n = st.PopI32();
    CZRWagon* w = PopWagon(st);
    if (!w) {
        Invalid(kResource == 1 ? "Wagon::SetFood" : "Wagon::SetGold");
        return kNativeDone;
    }
    // The type goes first, so that the flag is already right for the new resource when SetAmount
    // possibly ends in Die.
    w->SetType(kResource);
    w->SetAmount(n);
    return kNativeDone;
}

template <int32_t kResource> int Load(CScriptStack& st, const ScriptOperand&) {
    const int32_t n = st.PopI32();
    CZRWagon* w = PopWagon(st);
    if (!w) {
        Invalid(kResource == 1 ? "Wagon::LoadFood" : "Wagon::LoadGold");
        return kNativeDone;
    }
    w->LoadAtTownHall(n, kResource);
    return kNativeDone;
}

}  // namespace wagon_natives_detail

uint32_t RegisterWagonScriptFunctions(CScriptEngine& engine) {
    using namespace wagon_natives_detail;
    static const uint16_t kWagon[] = {kTypeWagon};
    static const uint16_t kWagonInt[] = {kTypeWagon, kTypeInt};
    // Each entry gives the function, script name, result type (0 where nothing is pushed),
    // argument count and argument types. The count includes the wagon itself and must match what
    // the function pops.
    static const TModuleNative kNatives[] = {
        {Amount, "Wagon::amount", kTypeInt, 1, kWagon},  {ResType, "Wagon::restype", kTypeInt, 1, kWagon},
        {SetLoad<1>, "Wagon::SetFood", 0, 2, kWagonInt}, {SetLoad<0>, "Wagon::SetGold", 0, 2, kWagonInt},
        {Load<1>, "Wagon::LoadFood", 0, 2, kWagonInt},   {Load<0>, "Wagon::LoadGold", 0, 2, kWagonInt},
    };
    RegisterModuleNatives(engine, "RegisterWagonScriptFunctions", kNatives);
    return 0;
}
