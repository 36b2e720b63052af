// Unit bonuses: the table, the two natives called from scripts, and the saved form.
#include "game/units/unit_bonuses.h"

#include "engine/core/le.h"
#include "game/units/unit.h"
#include "game/units/unit_world_test.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using unittest::World;

namespace {

// Runs a script "void, Unit u" to its end.
void RunOnUnit(const char* text, CZRMapObj* u) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(text, "void, Unit u", &size);
    ASSERT_NE(block, nullptr) << GetLastCompileMessages();
    uint8_t v[6] = {0xFF, 0xFF, 0, 0, 0, 0};
    if (u) StoreLE16(v, static_cast<uint16_t>(u->GetHandle()));
    ScriptArg arg = ScriptArg::Value(v, 6);
    EXPECT_EQ(RunScriptCodeArgs(block, &arg, 1), nullptr) << text;
    FreeCodeBlock(block);
}

TZRUnitBonuses Rec(CZRUnit* u) {
    const TZRUnitBonuses* r = GetUnitBonuses()->Find(static_cast<uint16_t>(u->GetHandle()));
    return r ? *r : TZRUnitBonuses(-999, -999, -999, -999, -999);
}

bool HasRecord(CZRUnit* u) { return GetUnitBonuses()->Find(static_cast<uint16_t>(u->GetHandle())) != nullptr; }

}  // namespace

TEST(CZRUnitBonuses, AddAndRemoveFromScripts) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    // The fifth integer is the maximum health.
    RunOnUnit("u.AddBonus(2, 4, 1, 1, 10);", u);
    EXPECT_EQ(Rec(u), TZRUnitBonuses(2, 4, 10, 1, 1));
    EXPECT_EQ(u->minattack, 5 + 2);
    EXPECT_EQ(u->maxattack, 9 + 4);
    EXPECT_EQ(u->defensemelee, 2 + 1);
    EXPECT_EQ(u->defenserange, 1 + 1);
    EXPECT_EQ(u->maxhealth, 100 + 10);
    RunOnUnit("u.AddBonus(2, 4, 1, 1, 10);", u);
    EXPECT_EQ(Rec(u), TZRUnitBonuses(4, 8, 20, 2, 2));
    EXPECT_EQ(u->maxhealth, 120);

    // Removing more than stored leaves no negative value and drops the record.
    RunOnUnit("u.RemoveBonus(50, 50, 50, 50, 50);", u);
    EXPECT_FALSE(HasRecord(u));
    EXPECT_EQ(u->minattack, 5);
    EXPECT_EQ(u->maxhealth, 100);

    // Removing part keeps the record.
    RunOnUnit("u.AddBonus(2, 4, 1, 1, 10);", u);
    RunOnUnit("u.RemoveBonus(2, 0, 0, 0, 0);", u);
    EXPECT_EQ(Rec(u), TZRUnitBonuses(0, 4, 10, 1, 1));
    EXPECT_EQ(u->minattack, 5);
    EXPECT_EQ(u->maxattack, 13);

    // A negative bonus is stored as it is; a removal of zeros sets it to 0 and drops the record.
    CZRUnit* v = w.Spawn("Walker", {200, 100}, 0);
    RunOnUnit("u.AddBonus(-3, 0, 0, 0, 0);", v);
    EXPECT_EQ(Rec(v), TZRUnitBonuses(-3, 0, 0, 0, 0));
    EXPECT_EQ(v->minattack, 2);
    RunOnUnit("u.RemoveBonus(0, 0, 0, 0, 0);", v);
    EXPECT_FALSE(HasRecord(v));
    EXPECT_EQ(v->minattack, 5);

    // A removal without a record changes nothing but still recomputes the unit.
    v->minattack = 77;
    RunOnUnit("u.RemoveBonus(1, 1, 1, 1, 1);", v);
    EXPECT_FALSE(HasRecord(v));
    EXPECT_EQ(v->minattack, 5);

    // An unresolved unit: nothing happens and the script goes on.
    const size_t count = GetUnitBonuses()->Count();
    RunOnUnit("u.AddBonus(1, 1, 1, 1, 1);", nullptr);
    EXPECT_EQ(GetUnitBonuses()->Count(), count);

    // A dead unit is not refused (its values are not recomputed).
    v->health = 0;
    RunOnUnit("u.AddBonus(1, 1, 1, 1, 1);", v);
    EXPECT_TRUE(HasRecord(v));
}

TEST(CZRUnitBonuses, ADestroyedOrRemovedUnitTakesItsRecordAlong) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    const auto h = static_cast<uint16_t>(u->GetHandle());
    GetUnitBonuses()->AddBonus(h, TZRUnitBonuses(1, 1, 1, 1, 1));
    delete u;
    EXPECT_EQ(GetUnitBonuses()->Find(h), nullptr);
    CZRUnit* v = w.Spawn("Walker", {100, 100}, 0);
    const auto hv = static_cast<uint16_t>(v->GetHandle());
    GetUnitBonuses()->AddBonus(hv, TZRUnitBonuses(1, 1, 1, 1, 1));
    v->RemoveFromMap();
    EXPECT_EQ(GetUnitBonuses()->Find(hv), nullptr);
    delete v;
}

TEST(CZRUnitBonuses, TheTableSavesInHandleOrderAndLoadsIntoAnEmptyTable) {
    CZRUnitBonuses table;
    table.AddBonus(300, TZRUnitBonuses(1, 2, 3, 4, 5));
    table.AddBonus(7, TZRUnitBonuses(-1, 0, 0, 0, 9));
    table.AddBonus(7, TZRUnitBonuses(1, 1, 1, 1, 1));
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { table.Persist(s); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // count, then per record the handle and five integers, in ascending handle order.
    ASSERT_EQ(bytes.size(), 4u + 2 * 22u);
    EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(bytes.data())), 2u);
    EXPECT_EQ(LoadLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), 7u);
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 6)), 0);
    EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 22), 10u);  // defense_pierce
    EXPECT_EQ(LoadLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 26), 300u);

    CZRUnitBonuses loaded;
    loaded.AddBonus(5, TZRUnitBonuses(9, 9, 9, 9, 9));  // emptied by the load
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { loaded.Persist(l); }), nullptr);
    EXPECT_EQ(loaded.Count(), 2u);
    EXPECT_EQ(loaded.Find(5), nullptr);
    ASSERT_NE(loaded.Find(7), nullptr);
    EXPECT_EQ(*loaded.Find(7), TZRUnitBonuses(0, 1, 1, 1, 10));
    EXPECT_EQ(*loaded.Find(300), TZRUnitBonuses(1, 2, 3, 4, 5));

    // A count the bytes cannot hold, and a truncated record, are refused.
    std::string forged = bytes;
    forged[0] = '\x03';
    CZRUnitBonuses bad;
    CZRPersistStreamLoad lb;
    lb.AttachPort(std::make_unique<CZRMemPersistPort>(forged));
    EXPECT_EQ(PersistCatch([&] { bad.Persist(lb); }), ERR_INVALIDFORMAT);
    CZRPersistStreamLoad lt;
    lt.AttachPort(std::make_unique<CZRMemPersistPort>(bytes.substr(0, bytes.size() - 3)));
    EXPECT_NE(PersistCatch([&] { bad.Persist(lt); }), nullptr);
}

TEST(CZRUnitBonuses, TheXMLFormNamesEveryValue) {
    CZRUnitBonuses table;
    table.AddBonus(12, TZRUnitBonuses(1, 2, 3, 4, 5));
    CZRPersistStreamSaveXML s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { table.Persist(s); }), nullptr);
    const std::string text = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    size_t at = 0;
    for (const char* part : {"bonusmap", "count", "key", "unitbonus", "value", "minattack", "maxattack",
                             "maxhealth", "defense_slash", "defense_pierce"}) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << text;
        at = found;
    }
}

TEST(CZRUnitBonuses, NativesAreTheLastOfTheModuleList) {
    World w;
    const CScriptEngine& e = GetScriptEngine();
    // The world appends its own Mark native after the game's modules; the flying units' module
    // (16 natives) and the path finder set-up module (nine natives) follow the unit bonuses.
    const uint32_t n = e.NativeCount();
    EXPECT_EQ(e.Names()->NativeName(n - 28), "void Unit::AddBonus(Unit, int, int, int, int, int)");
    EXPECT_EQ(e.Names()->NativeName(n - 27), "void Unit::RemoveBonus(Unit, int, int, int, int, int)");
}
