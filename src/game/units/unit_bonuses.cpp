/*
 * Keeps the script-given bonuses of single units in one table per game and connects that table to
 * scripts and saved games. A native pops its arguments, resolves the unit, changes the record
 * under the unit's 16-bit handle and then has the unit recompute its values, so a change shows at
 * once. The table belongs to the world and is reached through one slot, which creating fills and
 * deleting empties. Persisting uses one routine for both directions, and its byte layout must
 * agree with the record size used to check a loaded count.
 */
#include "game/units/unit_bonuses.h"

#include "game/objects/obj_script_types.h"
#include "game/objects/report_script_error.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"

#include <iterator>
#include <memory>

ZR_IMPLEMENT_CLASS(TZRUnitBonuses, CZRPersistent, "TZRUnitBonuses")
ZR_IMPLEMENT_CLASS(CZRUnitBonuses, CZRPersistent, "CZRUnitBonuses")

namespace {

// Answers the owning slot itself, not the table, so that creating and deleting can assign through
// it.
std::unique_ptr<CZRUnitBonuses>& BonusTable() { return GetWorld().Part<CZRUnitBonuses>(); }

// The sum is taken unsigned because signed overflow is undefined in C++: 2147483647 + 1 gives
// -2147483648.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t NotBelowZero(int32_t v) { return v > 0 ? v : 0; }

// Bytes of one saved record: the handle and five integers.
constexpr uint64_t kRecordBytes = 2 + 5 * 4;

}  // namespace

void TZRUnitBonuses::Persist(CZRPersistStream& stream) {
    // The order of these five values is the binary layout. A value added here also changes
    // kRecordBytes, which counts five integers.
    stream.PersistInt(minattack, "minattack");
    stream.PersistInt(maxattack, "maxattack");
    stream.PersistInt(maxhealth, "maxhealth");
    stream.PersistInt(defense_slash, "defense_slash");
    stream.PersistInt(defense_pierce, "defense_pierce");
}

void CZRUnitBonuses::AddBonus(uint16_t handle, const TZRUnitBonuses& b) {
    auto it = m_Records.find(handle);
    if (it == m_Records.end()) {
        // The first bonus is stored unchanged, negative values included. Later ones add up: 2 and
        // then 2 give 4.
        m_Records.emplace(handle, b);
        return;
    }
    TZRUnitBonuses& r = it->second;
    r.minattack = WrapAdd(r.minattack, b.minattack);
    r.maxattack = WrapAdd(r.maxattack, b.maxattack);
    r.maxhealth = WrapAdd(r.maxhealth, b.maxhealth);
    r.defense_slash = WrapAdd(r.defense_slash, b.defense_slash);
    r.defense_pierce = WrapAdd(r.defense_pierce, b.defense_pierce);
}

void CZRUnitBonuses::RemoveBonus(uint16_t handle, const TZRUnitBonuses& b) {
    auto it = m_Records.find(handle);
    if (it == m_Records.end()) return;
    TZRUnitBonuses& r = it->second;
    // Clamping comes after the subtraction, so a stored -3 minus 0 becomes 0. Subtracting a
    // negative value raises the record: 4 minus -2 gives 6.
    r.minattack = NotBelowZero(WrapSub(r.minattack, b.minattack));
    r.maxattack = NotBelowZero(WrapSub(r.maxattack, b.maxattack));
    r.maxhealth = NotBelowZero(WrapSub(r.maxhealth, b.maxhealth));
    r.defense_slash = NotBelowZero(WrapSub(r.defense_slash, b.defense_slash));
    r.defense_pierce = NotBelowZero(WrapSub(r.defense_pierce, b.defense_pierce));
    // Only a removal tests for an empty record; an addition that brings all five values to 0
    // leaves the record in the table.
    if (r == TZRUnitBonuses{}) m_Records.erase(it);
}

// The pointer leads into the map. Adding other handles leaves it valid, but erasing this record,
// loading or deleting the table ends it.
const TZRUnitBonuses* CZRUnitBonuses::Find(uint16_t handle) const {
    auto it = m_Records.find(handle);
    return it == m_Records.end() ? nullptr : &it->second;
}

// Erasing a handle without a record does nothing, so callers need not look first.
void CZRUnitBonuses::RemoveUnit(uint16_t handle) { m_Records.erase(handle); }

void CZRUnitBonuses::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "bonusmap");
    // Saving writes this number; loading overwrites it with the stored one.
    int32_t count = static_cast<int32_t>(m_Records.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistInt(count, "count");
    }
    if (!stream.IsLoading) {
        for (auto& [handle, record] : m_Records) {
            // Map keys are const, so the handle is copied into a variable the stream can take by
            // reference.
            uint16_t h = handle;
            {
                CZRPersistXMLSection key(stream, "key");
                stream.PersistHandle(h, "unitbonus");
            }
            CZRPersistXMLSection value(stream, "value");
            stream.PersistEmbedded(record, "unitbonus");
        }
        return;
    }
    // A count the stream cannot hold is refused before anything is read.
    const CZRPersistPort* port = stream.GetPort();
    // 0x10000 is the number of different 16-bit handles. With 44 bytes left, a count of 3 needs 66
    // and is refused. The negative test comes first, so the cast to unsigned cannot turn -1 into a
    // huge number.
    if (count < 0 || count > 0x10000 ||
        (port && static_cast<uint64_t>(count) * kRecordBytes > port->Remaining()))
        throw CZRPersistException(ERR_INVALIDFORMAT);
    // Cleared only after the count has passed, so a refused count leaves the old records in place.
    m_Records.clear();
    for (int32_t i = 0; i < count; ++i) {
        uint16_t h = 0xFFFF;
        {
            CZRPersistXMLSection key(stream, "key");
            stream.PersistHandle(h, "unitbonus");
        }
        TZRUnitBonuses record;
        {
            CZRPersistXMLSection value(stream, "value");
            stream.PersistEmbedded(record, "unitbonus");
        }
        // Assignment lets the last record win if a handle occurs twice, where AddBonus would sum
        // them.
        m_Records[h] = record;
    }
}

CZRUnitBonuses* GetUnitBonuses() { return BonusTable().get(); }

CZRUnitBonuses* CreateUnitBonuses() {
    // The assignment deletes the previous table, so pointers taken from it earlier are no longer
    // valid.
    BonusTable() = std::make_unique<CZRUnitBonuses>();
    return BonusTable().get();
}

void DeleteUnitBonuses() { BonusTable().reset(); }

// The two natives.

namespace {

enum class BonusOp { Add, Remove };

template <BonusOp op> int UnitBonusNative(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first: the fifth integer is the maximum health.
    TZRUnitBonuses b;
    // For AddBonus(2, 4, 1, 1, 10) the pops yield 10, 1, 1, 4, 2. The order must mirror kParams.
    b.maxhealth = st.PopI32();
    b.defense_pierce = st.PopI32();
    b.defense_slash = st.PopI32();
    b.maxattack = st.PopI32();
    b.minattack = st.PopI32();
    // All six arguments are popped before the unit is tested, so the error path leaves the stack
    // as balanced as the normal one.
    const ScriptRef ref = st.PopRef();
    // A dead unit is not refused.
    CZRUnit* unit = ZrCast<CZRUnit>(ResolveObjRef(ref));
    if (!unit) {
        ReportScriptError(op == BonusOp::Add
                              ? "The function 'Unit::AddBonus' called for an uninitialized or invalid object."
                              : "The function 'Unit::RemoveBonus' called for an uninitialized or invalid object.");
        return kNativeDone;
    }
    if (CZRUnitBonuses* table = GetUnitBonuses()) {
        const auto h = static_cast<uint16_t>(unit->GetHandle());
        if (op == BonusOp::Add) table->AddBonus(h, b);
        else table->RemoveBonus(h, b);
    }
    // Runs even when the table is missing or the removal found no record, so directly changed
    // values are recomputed as well.
    unit->RecalcStats();
    return kNativeDone;
}

}  // namespace

uint32_t RegisterUnitBonusFunctions(CScriptEngine& engine) {
    // Static, because the entries of kNatives point to this list.
    static const uint16_t kParams[] = {kTypeUnit, kTypeInt, kTypeInt, kTypeInt, kTypeInt, kTypeInt};
    static const TModuleNative kNatives[] = {
        {UnitBonusNative<BonusOp::Add>, "Unit::AddBonus", 0, 6, kParams},
        {UnitBonusNative<BonusOp::Remove>, "Unit::RemoveBonus", 0, 6, kParams},
    };
    RegisterModuleNatives(engine, "RegisterUnitBonusFunctions", kNatives);
    // The registration total is the built-ins' stamp: the game's modules add nothing to it.
    return 0;
}
