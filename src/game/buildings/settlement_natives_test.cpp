/*
 * Checks the settlement script natives by calling them one at a time and comparing the answers
 * with the settlement's own state. A native is looked up by name in the module's table, its
 * arguments are pushed on a private stack, it runs, and its result is popped. Arguments therefore
 * go on in parameter order before the run, and the result comes off after it. Script error reports
 * collect in one shared list that a new call empties, so a test reads only what was reported since
 * the latest call was constructed.
 */
#include "game/buildings/settlement_natives.h"

#include "game/buildings/settlement_test_util.h"
#include "game/entity/entity.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_script_types.h"
#include "script/builtin_types.h"
#include "script/script_errors.h"
#include "script/script_string.h"

#include <cstring>
#include <string>
#include <vector>

namespace settlement_natives_test {

using settlement_test_detail::TTown;

// The sink gets nothing but the message text, so the reports have to land in a variable it can
// reach without a context.
std::vector<std::string> g_Reports;
void Sink(const char* m) { g_Reports.emplace_back(m); }

// Calls one native of the settlement module on a stack of its own.
class Call {
public:
    explicit Call(const char* name) {
        size_t n = 0;
        const TModuleNative* rows = GetSettlementNatives(&n);
        // The loop doesn't stop at a match, so with two rows of one name the later row would be
        // called.
        for (size_t i = 0; i < n; ++i)
            if (!std::strcmp(rows[i].name, name)) m_Fn = rows[i].fn;
        // An unknown name fails here and leaves m_Fn null; Run then skips the call instead of
        // jumping through a null pointer.
        EXPECT_NE(m_Fn, nullptr) << name;
        st.base = m_Frame;
        st.size = sizeof m_Frame;
        // The previous sink is kept for the destructor. When one Call lives inside the lifetime of
        // another, the inner one puts back the same Sink.
        m_Old = SetScriptErrorSinkForTests(Sink);
        g_Reports.clear();
    }
    ~Call() { SetScriptErrorSinkForTests(m_Old); }
    // A null object goes on the stack as kNullScriptHandle, which is how the tests present an
    // uninitialized object to a native.
    Call& Obj(const CHandleObject* o) {
        st.PushRef(ScriptRef{o ? static_cast<uint16_t>(o->GetHandle()) : kNullScriptHandle, 0});
        return *this;
    }
    Call& Int(int32_t v) {
        st.PushI32(v);
        return *this;
    }
    Call& Str(const char* text) {
        PushScriptStr(st, NewScriptString(text));
        return *this;
    }
    Call& Run() {
        if (m_Fn) { EXPECT_EQ(m_Fn(st, ScriptOperand{}), kNativeDone); }
        return *this;
    }
    int32_t PopInt() { return st.PopI32(); }
    bool PopBool() { return st.PopU8() != 0; }
    uint16_t PopHandle() { return st.PopRef().handle; }
    TPoint PopPoint() { return PopScriptPoint(st); }
    // The text is copied into s before the popped block is released, because it is read through
    // that block.
    std::string PopStr() {
        ScriptStringBlock* b = PopScriptStr(st);
        std::string s = ScriptStringText(b);
        ReleaseScriptString(b);
        return s;
    }

    // Public, so that tests can push points and lists themselves and look at sp and fault after a
    // call.
    CScriptStack st;

private:
    ScriptNative m_Fn = nullptr;
    ScriptErrorSink m_Old = nullptr;
    // st.base points into this array, so a copied Call would go on using the frame of the
    // original.
    alignas(8) uint8_t m_Frame[256] = {};
};

// Makes a fresh Call, so reading a value this way also empties g_Reports.
int32_t IntOf(const char* name, CZRSettlement* s) { return Call(name).Obj(s).Run().PopInt(); }
void SetInt(const char* name, CZRSettlement* s, int32_t v) { Call(name).Obj(s).Int(v).Run(); }

TEST(SettlementNatives, LoanLoyaltyOwnerAndCountersFollowTheirRules) {
    TTown t;
    CZRSettlement* s = t.Make(0, 0, 1, 100, 200, 100, 50);
    // The store keeps the loan with its interest (10 percent); scripts see it without.
    SetInt("Settlement::SetLoan", s, 500);
    EXPECT_EQ(s->loan, 550);
    EXPECT_EQ(IntOf("Settlement::loan", s), 500);
    // The loan setter must ask for at least one rebuild; how many is left open.
    EXPECT_GE(t.w.services.rebuilds, 1);

    // Loyalty in percent; values outside 0..100 change nothing and are reported.
    SetInt("Settlement::SetLoyalty", s, 100);
    // The field holds tenths of a percent, so 100 percent is stored as 1000.
    EXPECT_EQ(s->loyalty, 1000);
    EXPECT_EQ(IntOf("Settlement::loyalty", s), 100);
    for (int32_t bad : {101, -1}) {
        Call c("Settlement::SetLoyalty");
        c.Obj(s).Int(bad).Run();
        EXPECT_EQ(s->loyalty, 1000) << bad;
        EXPECT_EQ(g_Reports, std::vector<std::string>{"Settlement::SetLoyalty: Loyalty must be between 0 and 100"});
    }
    // A decrease goes through the pending change.
    const int32_t cap = s->loyaltycap;
    // The pending change sits in loyaltycap, also in tenths: a decrease of 5 takes off 50. Zero
    // and negative amounts leave it alone, so a decrease can't be used to raise loyalty.
    SetInt("Settlement::DecreaseLoyalty", s, 0);
    EXPECT_EQ(s->loyaltycap, cap);
    SetInt("Settlement::DecreaseLoyalty", s, 5);
    EXPECT_EQ(s->loyaltycap, cap - 50);
    SetInt("Settlement::DecreaseLoyalty", s, -3);
    EXPECT_EQ(s->loyaltycap, cap - 50);

    // Player numbers are 1..16; others are refused.
    EXPECT_EQ(IntOf("Settlement::player", s), 1);
    // Scripts count players from 1 and the object from 0, so script player 3 is stored as 2. The
    // refused numbers 0 and 17 lie just outside the two ends of the range.
    SetInt("Settlement::SetPlayer", s, 3);
    EXPECT_EQ(s->GetPlayer(), 2);
    for (int32_t bad : {0, 17, -5}) SetInt("Settlement::SetPlayer", s, bad);
    EXPECT_EQ(s->GetPlayer(), 2);

    // Setters take any value: gold above the store's maximum stays, population can go negative.
    SetInt("Settlement::SetGold", s, 5000);
    EXPECT_EQ(IntOf("Settlement::gold", s), 5000);
    EXPECT_EQ(IntOf("Settlement::max_gold", s), 1000);
    SetInt("Settlement::SetFood", s, 7);
    EXPECT_EQ(IntOf("Settlement::food", s), 7);
    // The population starts at 100, so adding -150 gives -50 with no clamp at zero.
    SetInt("Settlement::AddToPopulation", s, -150);
    EXPECT_EQ(IntOf("Settlement::population", s), -50);
    SetInt("Settlement::GoldConverted", s, 40);
    // The gold is booked to the current owner, which is index 2 only because of the SetPlayer call
    // above.
    EXPECT_EQ(t.services.stats[2].gold_outpost, 40);
}

TEST(SettlementNatives, GetSettlementMatchesTheNameExactly) {
    TTown t;
    CZRSettlement* a = t.Make(0, 0, 1, 10, 10);
    CZRSettlement* b = t.Make(3, 0, 1, 10, 10);
    a->name = "Ford";
    b->name = "Fordvale";
    // "Ford" is a prefix of "Fordvale" and belongs to the settlement made first, so a prefix match
    // would answer a here.
    EXPECT_EQ(Call("GetSettlement").Str("Fordvale").Run().PopHandle(), b->GetHandle());
    Call wrongCase("GetSettlement");
    EXPECT_EQ(wrongCase.Str("fordvale").Run().PopHandle(), kNullScriptHandle);
    EXPECT_EQ(g_Reports, std::vector<std::string>{
                             "Could not find settlement named 'fordvale' in function 'GetSettlement'. Check the spelling."});
    EXPECT_EQ(Call("Settlement::name").Obj(b).Run().PopStr(), "Fordvale");
}

TEST(SettlementNatives, GarrisonFullnessIsEqualityWithTheCapacity) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 10, 10);  // holder of 2
    EXPECT_FALSE(Call("Settlement::IsFull").Obj(s).Run().PopBool());
    CZRUnit* u1 = t.Unit("Soldier", {1000, 1000}, 1);
    CZRUnit* u2 = t.Unit("Soldier", {1100, 1000}, 1);
    CZRUnit* u3 = t.Unit("Soldier", {1200, 1000}, 1);
    EXPECT_TRUE(Call("Settlement::AddUnit").Obj(s).Obj(u1).Run().PopBool());
    EXPECT_TRUE(Call("Settlement::AddUnit").Obj(s).Obj(u2).Run().PopBool());
    EXPECT_TRUE(Call("Settlement::IsFull").Obj(s).Run().PopBool());
    EXPECT_FALSE(Call("Settlement::AddUnit").Obj(s).Obj(u3).Run().PopBool());
    // The forced add ignores the capacity that made AddUnit refuse u3 just above, leaving 3 units
    // in a holder of 2.
    Call("Settlement::ForceAddUnit").Obj(s).Obj(u3).Run();
    EXPECT_EQ(IntOf("Settlement::UnitsCount", s), 3);
    // Forced above its capacity the garrison no longer reads as full.
    EXPECT_FALSE(Call("Settlement::IsFull").Obj(s).Run().PopBool());

    // The list value shares the holder's own list.
    Call units("Settlement::Units");
    units.Obj(s).Run();
    ScriptListArg list(units.st);
    ASSERT_NE(list.list, nullptr);
    // Comparing the pointers shows that the script gets the list itself and not a copy with equal
    // contents.
    EXPECT_EQ(list.list, &s->GetHolderObject()->GetUnitList());
    EXPECT_EQ(list.list->Handles().size(), 3u);
}

TEST(SettlementNatives, AccessPointsOutsideTheMapAreSkipped) {
    TTown t;
    // Two enter/exit points on the hall: one far beyond the map edge.
    Entity& hall = buildingtest::World::s_Hall;
    hall.points[hall.pointCount++] = TEntityPoint{20, 30, 12};
    hall.points[hall.pointCount++] = TEntityPoint{-900000, 0, 12};
    // The mask needs bit 12 because both new points are of kind 12. All of this edits the static
    // entity in place, before t.Hall makes a building from it.
    hall.pointTypeMask |= 1u << 12;
    CZRSettlement* s = t.Make(0, 1, 1, 10, 10);
    CZRBuilding* b = t.Hall(s, {4000, 4000});
    TPoint first{-2, -2};
    // A pick between both points could hit the good one by chance, so eight calls must agree. The
    // start value (-2, -2) can't be confused with the refusal (-1, -1).
    for (int i = 0; i < 8; ++i) {
        const TPoint p = Call("Building::GetEnterExit").Obj(b).Run().PopPoint();
        EXPECT_NE(p.x, -1);
        if (i == 0) first = p;
        EXPECT_EQ(p.x, first.x);
        EXPECT_EQ(p.y, first.y);
    }
    // Kinds the entity lacks answer (-1, -1) and no building.
    const TPoint none = Call("Building::GetWaterSource").Obj(b).Run().PopPoint();
    EXPECT_EQ(none.x, -1);
    EXPECT_EQ(none.y, -1);
    EXPECT_EQ(Call("Settlement::GetEnterExit").Obj(s).Run().PopHandle(), b->GetHandle());
    EXPECT_EQ(Call("Settlement::GetWaterSource").Obj(s).Run().PopHandle(), kNullScriptHandle);
    // The nearest access point of the settlement is that same point.
    Call near("Settlement::FindNearEnterExit");
    near.Obj(s);
    PushScriptPoint(near.st, first);
    const TPoint q = near.Run().PopPoint();
    EXPECT_EQ(q.x, first.x);
    EXPECT_EQ(q.y, first.y);
}

TEST(SettlementNatives, MostDamagedBuildingNeedsDamage) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 10, 10);
    CZRBuilding* a = t.Hall(s, {2000, 2000});
    CZRBuilding* b = t.Hall(s, {3000, 2000});
    // Undamaged buildings don't count, so two healthy halls still give no building.
    EXPECT_EQ(Call("Settlement::MostDamagedBuilding").Obj(s).Run().PopHandle(), kNullScriptHandle);
    a->Damage(30);
    b->Damage(60);
    EXPECT_EQ(Call("Settlement::MostDamagedBuilding").Obj(s).Run().PopHandle(), b->GetHandle());
    // Clearing the record of damage is enough to return to no building; nothing is repaired in
    // between.
    Call("Settlement::ClearDamageTaken").Obj(s).Run();
    EXPECT_EQ(Call("Settlement::MostDamagedBuilding").Obj(s).Run().PopHandle(), kNullScriptHandle);
    // Both halls have this class, and the one added first is answered. The class name is matched
    // with its case.
    EXPECT_EQ(Call("Settlement::Find").Obj(s).Str("TownHall").Run().PopHandle(), a->GetHandle());
    EXPECT_EQ(Call("Settlement::Find").Obj(s).Str("townhall").Run().PopHandle(), kNullScriptHandle);
}

// Every native given invalid objects answers its neutral result, consumes exactly its
// arguments and reports the object.
TEST(SettlementNatives, InvalidObjectsAnswerNeutralResults) {
    TTown t;
    CZRSettlement* s = t.Make(0, 1, 1, 10, 10);
    size_t n = 0;
    const TModuleNative* rows = GetSettlementNatives(&n);
    // Walks the whole table and builds the arguments from the declared parameter types, so a
    // native added to the module is covered here without a test of its own.
    for (size_t i = 0; i < n; ++i) {
        const TModuleNative& r = rows[i];
        if (!std::strcmp(r.name, "=") || !std::strcmp(r.name, "GetSettlement")) continue;
        Call c(r.name);
        for (uint32_t k = 0; k < r.count; ++k) {
            switch (r.params[k]) {
            case kTypeInt: c.Int(0); break;
            case kTypePoint: PushScriptPoint(c.st, TPoint{0, 0}); break;
            case kTypeStr: c.Str("x"); break;
            case kTypeObjList: {
                // A value whose list is gone.
                ObjList* gone = NewObjList();
                PushObjListValue(c.st, gone);
                delete gone;
                break;
            }
            // Parameter types not listed above are taken to be objects and get the null handle.
            default: c.Obj(nullptr);
            }
        }
        c.Run();
        const std::string name = r.name;
        if (r.result == kTypeInt) {
            // The player number is the one integer answer that isn't 0 for an invalid object.
            EXPECT_EQ(c.PopInt(), name == "Settlement::player" ? -1 : 0) << name;
        } else if (r.result == kTypeBool) {
            // These four answer true, the rest false. For == that follows from comparing two null
            // objects, which are equal.
            const bool neutral = name == "Settlement::AddUnit" || name == "Settlement::IsFull" ||
                                 name == "Settlement::CanBeCaptured" || name == "==";
            EXPECT_EQ(c.PopBool(), neutral) << name;
        } else if (r.result == kTypePoint) {
            const TPoint p = c.PopPoint();
            EXPECT_EQ(p.x, -1) << name;
        } else if (r.result == kTypeStr) {
            EXPECT_EQ(c.PopStr(), "") << name;
        } else if (r.result == kTypeObjList) {
            ScriptListArg l(c.st);
            ASSERT_NE(l.list, nullptr) << name;
            EXPECT_TRUE(l.list->Handles().empty()) << name;
        } else if (r.result != 0) {
            EXPECT_EQ(c.PopHandle(), kNullScriptHandle) << name;
        }
        // An empty stack after the pop proves that the native took exactly its arguments and left
        // exactly one result, or none.
        EXPECT_EQ(c.st.sp, 0u) << name;
        EXPECT_FALSE(c.st.fault) << name;
        // One report even when several arguments are invalid: the first bad object ends the
        // checks.
        if (name != "==" && name.rfind("Building::", 0) != 0) { EXPECT_EQ(g_Reports.size(), 1u) << name; }
    }
    // A unit argument is tested before the settlement.
    Call add("Settlement::AddUnit");
    add.Obj(s).Obj(nullptr).Run();
    EXPECT_EQ(g_Reports,
              std::vector<std::string>{"Parameter #1 in function 'settlement::addunit' is uninitialized or invalid object."});
    // A bad settlement is reported under the name 'scSPopulation', while a bad argument is
    // reported under the script name in lower case.
    Call pop("Settlement::population");
    pop.Obj(nullptr).Run();
    EXPECT_EQ(g_Reports, std::vector<std::string>{
                             "The function 'scSPopulation' called for an uninitialized or invalid object."});
}

}  // namespace settlement_natives_test
