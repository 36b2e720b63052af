// Stores, wagons and supply lines: the store's arithmetic, wagons built from the stock, sending
// along a supply link, loading at town halls, the carries-food bit and the script functions of
// wagons and settlement transport.
#include "game/units/warehouse.h"

#include "engine/core/le.h"
#include "engine/files/mem_file.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/settlement_test_util.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_script_types.h"
#include "game/units/wagon.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/world.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using settlement_test_detail::TTown;

namespace settlement_supply_detail {

// Writes a script object reference as 6 bytes: the 16-bit handle in little-endian order, then a
// 32-bit zero. A null object becomes the handle 0xFFFF, so a test can pass nullptr for a parameter
// its script does not use. The buffer must have room for 6 bytes; it is returned so that the call
// can stand inside an argument list.
uint8_t* PutRef(uint8_t* v, const CHandleObject* o) {
    StoreLE16(v, o ? static_cast<uint16_t>(o->GetHandle()) : 0xFFFF);
    StoreLE32(v + 2, 0);
    return v;
}

// Runs "void, Settlement s, Settlement t, Wagon w" to its end.
void RunSupply(const char* text, const CHandleObject* s, const CHandleObject* t, const CHandleObject* w) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(text, "void, Settlement s, Settlement t, Wagon w", &size);
    // A failed assertion returns from this helper alone. The calling test runs on, so a script
    // that does not compile can show up as several failures.
    ASSERT_NE(block, nullptr) << GetLastCompileMessages();
    // One 6-byte reference for each parameter, in the order of the signature: s, t, w. A different
    // order here would hand the script the wrong objects without any error.
    uint8_t v[3][6];
    ScriptArg args[3] = {ScriptArg::Value(PutRef(v[0], s), 6), ScriptArg::Value(PutRef(v[1], t), 6),
                         ScriptArg::Value(PutRef(v[2], w), 6)};
    // An expectation does not return, so the block is freed below even when the run reports
    // something.
    EXPECT_EQ(RunScriptCodeArgs(block, args, 3), nullptr) << text;
    FreeCodeBlock(block);
}

// The values of the Mark calls made since the last look, with their handles.
std::vector<std::pair<uint32_t, int32_t>> TakeMarks() {
    // Test scripts add 100 to the value they report. Mark(x, 100 + x.amount()) for a load of 30
    // comes out as the pair (handle of x, 30), while marks below 100 are left out of the answer.
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const auto& m : buildingtest::g_Marks)
        if (std::get<2>(m) >= 100) out.emplace_back(std::get<1>(m), std::get<2>(m) - 100);
    // This drops the marks below 100 as well, so a test that wants those has to read them before
    // it calls TakeMarks.
    buildingtest::g_Marks.clear();
    return out;
}

}  // namespace settlement_supply_detail

using settlement_supply_detail::RunSupply;
using settlement_supply_detail::TakeMarks;

// Each row sets up a fresh store, does one operation and compares both the answer and the stock
// left. Adding has no answer, so its rows expect the initial 0.
TEST(CZRWarehouse, AddCapsAtTheMaximumAndTakeGivesAtMostTheStock) {
    struct TCase {
        const char* op;
        int32_t amount, index, before, max;
        int32_t answer, after;
    };
    const TCase cases[] = {
        {"add", 30, kResourceGold, 50, 100, 0, 80},
        {"add", 80, kResourceGold, 50, 100, 0, 100},  // the excess is dropped
        {"add", 80, kResourceFood, 450, 500, 0, 500},
        {"take", 30, kResourceFood, 50, 500, 30, 20},
        {"take", 80, kResourceFood, 50, 500, 50, 0},  // more than the stock: the stock
        {"take", -5, kResourceGold, 50, 100, 0, 50},  // a negative amount takes nothing
        {"take", 5, 7, 50, 100, 0, 50},               // no such resource
    };
    for (const TCase& c : cases) {
        CZRWarehouse w(0xFFFF, 100, 500, 0, 0);
        // The maximum goes in before the stock, so that the starting amount is set under the row's
        // own cap.
        w.SetMaxResource(c.index, c.max);
        w.SetResource(c.index, c.before);
        int32_t answer = 0;
        if (std::string(c.op) == "add") w.AddResource(c.amount, c.index);
        else answer = w.TakeResource(c.amount, c.index);
        EXPECT_EQ(answer, c.answer) << c.op << " " << c.amount;
        // Resource 7 has no stock to read back. Its row compares its own starting value, and what
        // it tests is the answer 0.
        EXPECT_EQ(c.index > 1 ? c.before : w.GetResource(c.index), c.after) << c.op << " " << c.amount;
    }
}

// A wagon's load is the smallest of the amount asked for, the wagon's maximum load and the stock.
// With 40 food, three requests for 100 give 30, then 10, then no wagon at all.
TEST(CZRWarehouse, MulesAreCutToTheirLoadAndTheStock) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 20, 20, 0, 40);
    RunSupply("Wagon x; Wagon y; Wagon z;"
              "x = s.CreateMuleFood(100); Mark(x, 100 + x.amount());"
              "y = s.CreateMuleFood(100); Mark(y, 100 + y.amount());"
              "z = s.CreateMuleFood(100); Mark(z, 100 + z.amount());",
              s, nullptr, nullptr);
    const auto marks = TakeMarks();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].second, 30);  // max_load 30
    EXPECT_EQ(marks[1].second, 10);  // the rest of the stock
    EXPECT_EQ(marks[2], (std::pair<uint32_t, int32_t>{0xFFFF, 0}));  // nothing left: the null object
    EXPECT_EQ(s->GetResource(kResourceFood), 0);
    // Both wagons wait in the holder, forced past its capacity of 2 when needed, given the owner.
    CZRHolder* h = s->GetHolderObject();
    // The third request made nothing, so two wagons are inside, not three.
    ASSERT_EQ(h->GetUnitCount(), 2);
    for (uint16_t handle : h->GetUnitHandles()) {
        CZRWagon* w = FindWagon(handle);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetPlayer(), 1);
        EXPECT_EQ(w->GetType(), kResourceFood);
        EXPECT_EQ(w->GetPos(), kOffMapPoint);
        EXPECT_FALSE(w->NeedsFood());
        EXPECT_NE(w->dwFlags & kMapObjCarriesFood, 0u);
    }
    // Boats carry up to 100; gold too.
    s->AddResource(500, kResourceGold);
    // The boat's limit decides here: 250 gold are asked for, 500 were just added to the store, and
    // 100 go aboard. The two marks report the amount and the resource of the same boat.
    RunSupply("Wagon x; x = s.CreateBoatGold(250); Mark(x, 100 + x.amount()); Mark(x, 100 + x.restype());", s, nullptr,
              nullptr);
    const auto boat = TakeMarks();
    ASSERT_EQ(boat.size(), 2u);
    EXPECT_EQ(boat[0].second, 100);
    EXPECT_EQ(boat[1].second, kResourceGold);
    // The mark carries the bare handle, so it is made into a reference again before the object can
    // be looked up and cast to a wagon.
    EXPECT_EQ(ZrCast<CZRWagon>(ResolveObjRef({static_cast<uint16_t>(boat[0].first), 0}))->GetScriptClass(),
              t.w.Class("ShipS"));
    // Two mules and the boat make three, one more than the holder's capacity.
    EXPECT_EQ(h->GetUnitCount(), 3);
}

// The stock is compared with the threshold of 50 before it is cut to a load. 49 sends nothing
// although it would fill a mule of 30, 50 sends 30 and keeps 20, and 80 sends 30 and keeps 50.
TEST(CZRWarehouse, SendWagonNeedsMinResQtyToTransport) {
    for (int32_t food : {49, 50, 80}) {
        TTown t;
        CZRSettlement* from = t.Make(0, 1, 1, 20, 20, 0, food);
        CZRSettlement* to = t.Make(1, 1, 1, 20, 20);
        CZRBuilding* hall = t.Hall(to, {3000, 3000});
        // SendMule takes no target: it follows the link that StartSupplyFood has stored, so the
        // order of the two calls matters.
        RunSupply("s.StartSupplyFood(t); s.SendMule();", from, to, nullptr);
        CZRHolder* h = from->GetHolderObject();
        // Below the threshold the store must stay untouched, not just the holder empty.
        if (food < 50) {
            EXPECT_EQ(h->GetUnitCount(), 0);
            EXPECT_EQ(from->GetResource(kResourceFood), food);
            continue;
        }
        ASSERT_EQ(h->GetUnitCount(), 1) << food;
        CZRWagon* w = FindWagon(h->GetUnitHandles().front());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetAmount(), 30);  // the whole stock, cut to one load
        EXPECT_EQ(from->GetResource(kResourceFood), food - 30);
        // The wagon is told to unload at the target's central building.
        ASSERT_GE(w->GetCmdCount(), 1);
        EXPECT_EQ(w->GetCommand(0)->GetMethod(), "unload");
        // The clock has to run for the unload command to do its work. The mark 7 is below 100, so
        // it is read with MarksOf; TakeMarks would drop it.
        t.w.Run(10);
        EXPECT_EQ(t.w.MarksOf(w).back(), 7);
        // Unloading fills the target's store and the empty wagon dies (erased at once inside a
        // holder).
        const auto handle = static_cast<uint16_t>(w->GetHandle());
        // The wagon is destroyed during this call and w dangles afterwards, which is why its
        // handle was saved first and the lookup below goes by handle.
        RunSupply("t.UnloadWagon(w);", nullptr, to, w);
        EXPECT_EQ(to->GetResource(kResourceFood), 30);
        EXPECT_EQ(FindWagon(handle), nullptr);
        EXPECT_EQ(h->GetUnitCount(), 0);
        (void)hall;
    }
}

// The link is checked when a wagon is sent, not when the alliance changes. The 80 food in the
// store are above the sending threshold, so the missing wagon can be put down to the hostile
// target alone.
TEST(CZRWarehouse, ASupplyLineToAHostileSettlementEndsAtTheNextSend) {
    TTown t;
    CZRSettlement* from = t.Make(0, 1, 1, 20, 20, 0, 80);
    CZRSettlement* to = t.Make(1, 2, 1, 20, 20);
    // Bit 2 in player 1's mask makes player 2 an ally, which lets the supply line start.
    GetWorld().State().players[1].alliedMask |= 1u << 2;
    RunSupply("s.StartSupplyFood(t); Mark(s.supplied().CreateMuleFood(0), 100);", from, to, nullptr);
    // The link names the target's store, not the settlement itself, and the resource carried.
    EXPECT_EQ(from->GetWarehouse()->SupplyTarget().warehouse_handle, to->GetWarehouseHandle());
    EXPECT_EQ(from->GetWarehouse()->SupplyTarget().resource_type, kResourceFood);
    // Clearing the bit leaves the stored link as it is; the SendMule that follows finds the target
    // hostile and ends the line.
    GetWorld().State().players[1].alliedMask &= ~(1u << 2);
    RunSupply("s.SendMule();", from, nullptr, nullptr);
    EXPECT_EQ(from->GetWarehouse()->SupplyTarget().warehouse_handle, 0xFFFF);
    EXPECT_EQ(from->GetHolderObject()->GetUnitCount(), 0);
    // supplied is now the null object: a function called on it reports and answers null.
    const size_t before = buildingtest::g_Marks.size();
    // The script must survive the call on a null object and still reach its Mark, which then
    // reports the null handle. The marks were not cleared before, so the test counts from the size
    // taken above.
    RunSupply("Wagon x; x = s.supplied().CreateMuleFood(5); Mark(x, 100);", from, nullptr, nullptr);
    ASSERT_EQ(buildingtest::g_Marks.size(), before + 1);
    EXPECT_EQ(std::get<1>(buildingtest::g_Marks.back()), 0xFFFFu);
    // StopSupply clears the store handle and keeps the resource.
    from->GetWarehouse()->SupplyTarget() = CZRSupplyLink(to->GetWarehouseHandle(), kResourceFood);
    // Stopping the supply must rebuild the command bar exactly once, so the counter is compared
    // with its value from just before.
    const int rebuilds = t.w.services.rebuilds;
    RunSupply("s.StopSupply();", from, nullptr, nullptr);
    EXPECT_EQ(from->GetWarehouse()->SupplyTarget().warehouse_handle, 0xFFFF);
    EXPECT_EQ(from->GetWarehouse()->SupplyTarget().resource_type, kResourceFood);
    EXPECT_EQ(t.w.services.rebuilds, rebuilds + 1);
}

// A link matches by store and resource together. From (b,1), (c,1), (b,0), (b,1), removing b for
// resource 1 must leave (c,1) and (b,0), with no second (b,1) staying behind.
TEST(CZRWarehouse, RemoveSuppliedMovesThePositionOn) {
    CZRWarehouse a(0xFFFF, 0, 0, 0, 0), b(0xFFFF, 0, 0, 0, 0), c(0xFFFF, 0, 0, 0, 0);
    const auto hb = static_cast<uint16_t>(b.GetHandle()), hc = static_cast<uint16_t>(c.GetHandle());
    a.AddSupplied(CZRSupplyLink(hb, 1));
    a.AddSupplied(CZRSupplyLink(hc, 1));
    a.AddSupplied(CZRSupplyLink(hb, 0));
    a.AddSupplied(CZRSupplyLink(hb, 1));
    a.RemoveSupplied(&b, 1);
    ASSERT_EQ(a.Supplied().size(), 2u);
    EXPECT_EQ(a.Supplied().front().warehouse_handle, hc);
    // The front entry went away, so the position now names the link to c, which has moved up to
    // index 0.
    EXPECT_EQ(a.GetNextSupplied(), 0u);
    a.RemoveSupplied(&c, 1);
    a.RemoveSupplied(&b, 0);
    EXPECT_TRUE(a.Supplied().empty());
    EXPECT_EQ(a.GetNextSupplied(), 0u);  // the list head
}

// Each refusal must leave both the wagon and the hall's gold as they were. The row that starts at
// 25 shows the limit: the wagon holds 30, so 5 of the 20 asked for are loaded and the hall keeps
// 95. An empty hall makes the load 0, and that kills the wagon.
TEST(CZRWagon, LoadGoldCases) {
    struct TCase {
        const char* name;
        int32_t amount, type;  // the wagon's load before
        bool atHall, friendly;
        int32_t hallGold;
        int32_t n;
        int32_t amountAfter, hallGoldAfter;
        bool dies;
    };
    const TCase cases[] = {
        {"carries food", 5, 1, true, true, 100, 20, 5, 100, false},
        {"no town hall near", 0, 0, false, true, 100, 20, 0, 100, false},
        {"a hostile town hall", 0, 0, true, false, 100, 20, 0, 100, false},
        {"a hall without gold", 0, 0, true, true, 0, 20, 0, 0, true},
        {"loads", 0, 0, true, true, 100, 20, 20, 80, false},
        {"up to the room left", 25, 0, true, true, 100, 20, 30, 95, false},
        {"a negative amount", 5, 0, true, true, 100, -3, 5, 100, false},
    };
    for (const TCase& c : cases) {
        TTown t;
        CZRSettlement* s = t.Make(0, c.friendly ? 1 : 2, 1, 20, 20, c.hallGold);
        CZRBuilding* hall = new CZRBuilding(t.w.Class("TownHall"), 1);
        hall->StartScripts();
        hall->SetPos(c.atHall ? TPoint{2000, 2000} : TPoint{6000, 6000}, true, true);
        // The qualified call runs the base class's version. The building's own SetPlayer would go
        // through its settlement, which this hall has not joined yet.
        hall->CZRScriptObj::SetPlayer(s->GetPlayer());
        s->AddBuilding(hall);
        auto* w = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", {2200, 2000}, 1));
        ASSERT_NE(w, nullptr);
        // A new wagon is empty; setting 0 would kill it.
        w->SetType(c.type);
        if (c.amount != 0) w->SetAmount(c.amount);
        // The temporary string lives until the end of the whole call, so its c_str stays valid
        // while the script compiles and runs.
        RunSupply((std::string("w.LoadGold(") + std::to_string(c.n) + ");").c_str(), nullptr, nullptr, w);
        EXPECT_EQ(w->GetAmount(), c.amountAfter) << c.name;
        EXPECT_EQ(s->GetResource(kResourceGold), c.hallGoldAfter) << c.name;
        EXPECT_EQ(w->IsDead(), c.dies) << c.name;
    }
}

// The cell's bit sums up the objects standing in it: it has to stay set while one of them carries
// food and go when the last one stops. The two wagons are 10 apart so that they share a cell.
TEST(CZRWagon, TheCarriesFoodBitFollowsTheLoadOnObjectAndCell) {
    TTown t;
    auto* w = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", {1000, 1000}, 1));
    auto* other = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", {1010, 1000}, 1));
    TObjCell* cell = t.w.map->GetObjGrid().CellAt(1000, 1000);
    EXPECT_EQ(cell->flags & kMapObjCarriesFood, 0u);
    // Gold must not set the bit; a load alone is not enough, the resource counts.
    RunSupply("w.SetGold(10);", nullptr, nullptr, w);
    EXPECT_EQ(w->dwFlags & kMapObjCarriesFood, 0u);
    RunSupply("w.SetFood(10); Mark(w, 100 + w.amount()); Mark(w, 100 + w.restype());", nullptr, nullptr, w);
    EXPECT_NE(w->dwFlags & kMapObjCarriesFood, 0u);
    EXPECT_NE(cell->flags & kMapObjCarriesFood, 0u);
    other->SetType(1);
    other->SetAmount(4);
    // A negative amount clears this wagon's own bit. The cell has to look at its other objects
    // before it may drop its bit too.
    w->SetAmount(-1);
    EXPECT_EQ(w->dwFlags & kMapObjCarriesFood, 0u);
    EXPECT_NE(cell->flags & kMapObjCarriesFood, 0u);  // the other wagon still carries food
    // The load of 4 stays but is now gold, so a change of type has to update the cell just as a
    // change of amount does.
    other->SetType(0);
    EXPECT_EQ(cell->flags & kMapObjCarriesFood, 0u);
    const auto marks = TakeMarks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].second, 10);
    EXPECT_EQ(marks[1].second, 1);
    // An amount of 0 kills the wagon, except in edit mode.
    GetWorld().State().editor = true;
    RunSupply("w.SetFood(0);", nullptr, nullptr, other);
    EXPECT_FALSE(other->IsDead());
    GetWorld().State().editor = false;
    RunSupply("w.SetFood(0);", nullptr, nullptr, other);
    EXPECT_TRUE(other->IsDead());
}

// The commands depend on a hall within sight and on the load: an empty wagon may take either
// resource, one with 3 food may only add food.
TEST(CZRWagon, LoadCommandsFollowTheTownHallsInSight) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 0, 20, 20, 100);  // an outpost: no production to rebuild the bar
    CZRBuilding* hall = t.Hall(s, {2000, 2000});
    auto* w = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", {2300, 2000}, 1));
    CCmdRegistry& cmds = t.w.commands;
    // Turns a command's name into its index. The description is used unchecked, so the name must
    // be a registered one.
    const auto id = [&](const char* n) { return static_cast<uint32_t>(cmds.GetDescByName(n)->GetIndex()); };
    EXPECT_TRUE(w->IsCmdEnabled(id("loadgold1")));
    EXPECT_TRUE(w->IsCmdEnabled(id("loadfood2")));
    w->SetType(1);
    w->SetAmount(3);
    EXPECT_FALSE(w->IsCmdEnabled(id("loadgold2")));
    EXPECT_TRUE(w->IsCmdEnabled(id("loadfood1")));
    w->SetPos({4000, 2000}, true, true);  // out of sight
    EXPECT_FALSE(w->IsCmdEnabled(id("loadfood1")));
    // Inside the holder of a settlement it loads at that settlement's town hall.
    ASSERT_TRUE(PutUnitInHolder(w, s->GetHolderHandle(), false));
    // The wagon was far from the hall a moment ago; being in the holder replaces the test of
    // distance.
    EXPECT_EQ(w->FindTownHall(), hall);
    // The command bar of a selected wagon is rebuilt every second.
    w->SetMapFlags(kMapObjSelected);
    const int before = t.w.services.rebuilds;
    t.w.Run(3000);
    EXPECT_EQ(t.w.services.rebuilds - before, 3);
}

TEST(CZRSettlement, CreateShipPutsAShipIntoTheHolder) {
    TTown t;
    CZRSettlement* s = t.Make(0, 3, 1, 20, 20);
    t.Hall(s, {2000, 2000});
    s->GetHolderObject()->SetMaxUnits(0);  // full: the ship enters anyway
    std::vector<CZRMapObj*> told;
    // The notice hook takes a lambda without captures, so the list is reached through a static
    // pointer, set anew in each run.
    static std::vector<CZRMapObj*>* s_Told = nullptr;
    s_Told = &told;
    {
        // The hook is confined to this block, and the told list outlives it.
        CTestAINotices ai([](CZRMapObj* o) { s_Told->push_back(o); });
        RunSupply("Mark(s.CreateShip(), 100);", s, nullptr, nullptr);
    }
    const auto marks = TakeMarks();
    ASSERT_EQ(marks.size(), 1u);
    CZRUnit* ship = FindUnit(static_cast<uint16_t>(marks[0].first));
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->GetScriptClass(), t.w.Class("ShipL"));
    EXPECT_EQ(ship->GetPlayer(), 3);
    EXPECT_EQ(ship->GetHolderHandle(), s->GetHolderHandle());
    EXPECT_TRUE(told.empty());  // the computer player is not told here
}

TEST(CZRWagon, MapPropertiesDebugLinesAndCopies) {
    TTown t;
    auto* w = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", {1000, 1000}, 1));
    w->SetType(kResourceFood);
    w->SetAmount(12);
    CGrowableMemFile f;
    ASSERT_EQ(w->WriteMapProps(&f), nullptr);
    // Searching backwards from position 0 and finding it there means that the text starts with
    // this part, amount before type.
    EXPECT_EQ(f.Bytes().rfind("\r\n\tamount=\"12\"\r\n\ttype=\"1\"", 0), 0u) << f.Bytes();
    auto* read = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", {1100, 1000}, 1));
    // Attribute names match whatever their case. The last entry repeats the type with a value that
    // is no number, and it must not undo the 1 read before it.
    const std::vector<TXMLAttribute> attrs{{"AMOUNT", "7"}, {"Type", "1"}, {"type", "x1"}};
    TXMLElement e{};
    e.attributeCount = static_cast<uint32_t>(attrs.size());
    // The element just points at the attributes, so the vector has to live until ReadMapProps is
    // done.
    e.attributes = attrs.data();
    read->ReadMapProps(&e);
    EXPECT_EQ(read->GetAmount(), 7);
    EXPECT_EQ(read->GetType(), kResourceFood);
    EXPECT_NE(read->dwFlags & kMapObjCarriesFood, 0u);
    CGrowableMemFile d;
    w->DebugPrint(&d);
    EXPECT_NE(d.Bytes().find("resource type=food\nresource amount=12\n"), std::string::npos) << d.Bytes();
    auto* copy = ZrCast<CZRWagon>(w->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetAmount(), 12);
    // The food bit must come along with the copied load, or the clone would carry food without
    // being marked for it.
    EXPECT_NE(copy->dwFlags & kMapObjCarriesFood, 0u);
    // A plain object is no wagon for the script cast; a wagon is.
    RunSupply("Mark(w, 100); Mark(w.AsWagon(), 101);", nullptr, nullptr, w);
    const auto marks = TakeMarks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].first, w->GetHandle());
}

// The arguments of Make are index, player, type, population, maximum population, gold and food, as
// the printed 7, Village, 30 40 and 60 70 show. The times are 0 because the scheduler has not run
// yet.
TEST(CZRSettlement, DebugPrintListsTheSettlementsFields) {
    TTown t;
    CZRSettlement* s = t.Make(7, 1, 2, 30, 40, 60, 70);
    s->loan = 5;
    CGrowableMemFile f;
    s->DebugPrint(&f);
    const std::string& text = f.Bytes();
    for (const char* part : {"ID=7\n", "class=Village\n", "capture/attack/gold/food=1 1 0 20\n", "pop/maxpop=30 40\n",
                             "gold/food=60 70\n", "first to repair=0\n", "last tower fire time=0\n",
                             "last unit exit time=0\n", "last capture query time=0\n", "exit interval=0\n", "loan=5\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}
