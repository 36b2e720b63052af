// Sacrifice sites: druid commitments, the even spread of a consumption, the mist, the script
// functions and the saved form.
#include "game/buildings/sacrifice.h"

#include "engine/core/le.h"
#include "game/buildings/building_world_test.h"
#include "game/objects/obj_list.h"
#include "game/units/druid.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "script/script_compile.h"
#include "script/script_library.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace sacrifice_test {

// Small files for the test world. A throughput of 10 and a maxhealth of 100 keep the sums easy:
// the floor for a druid is 10. The class hIDE takes its range from Altar and has odd letter case
// to exercise the name comparison.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"data/zrConst.ini", "[GamePlay]\r\nSacrificeThroughput=10\r\n"},
    {"classes/Priest.sc.xml",
     "<class id=\"Priest\" cpp_class=\"CZRDruid\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"400\" radius=\"10\" speed=\"100\"/></class>"},
    {"classes/Mortal.sc.xml",
     "<class id=\"Mortal\" cpp_class=\"CZRUnit\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" sight=\"400\" radius=\"10\" speed=\"100\"/></class>"},
    {"classes/Altar.sc.xml",
     "<class id=\"Altar\" cpp_class=\"CZRSacrifice\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"100\" range=\"300\"/></class>"},
    {"classes/Hide.sc.xml", "<class id=\"hIDE\" parent=\"Altar\" cpp_class=\"CZRSacrifice\"/>"},
};

class CStatsServices : public IUnitServices {
public:
    // The map creates a zeroed record on first use, so the code under test gets a record for
    // whichever player it asks about.
    TUnitStatsRecord* GetStatsRecord(int32_t player) override { return &stats[player]; }
    std::map<int32_t, TUnitStatsRecord> stats;
};

struct TSite {
    buildingtest::World w{kFiles};
    CStatsServices services;
    TSite() { GetWorld().Ports().unitServices.Install(&services); }
    // Objects go while the stats service is still installed, since their destruction may reach it.
    // The port is emptied before the services member is destroyed.
    ~TSite() {
        w.ClearObjects();
        GetWorld().Ports().unitServices.Install(nullptr);
    }
    CZRSacrifice* Site(const char* cls = "Altar", TPoint p = {1000, 1000}) {
        return ZrCast<CZRSacrifice>(w.SpawnObj(cls, p, 0));
    }
    CZRDruid* Druid(int32_t health, TPoint p = {1100, 1000}) {
        auto* d = ZrCast<CZRDruid>(w.SpawnObj("Priest", p, 0));
        // Set after spawning, so a test can start a druid below the class's 100.
        d->health = health;
        return d;
    }
};

// Follows two consumptions in a row, because the turning of the odd unit only shows when
// ConsumeCount moves from 1 to 2.
TEST(CZRSacrifice, ConsumptionSpreadsEvenlyAndTurnsTheRemainder) {
    TSite t;
    CZRSacrifice* site = t.Site();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->GetThroughput(), 10);
    CZRDruid* a = t.Druid(100);
    CZRDruid* weak = t.Druid(15);
    CZRDruid* b = t.Druid(100);
    for (CZRDruid* d : {a, weak, b}) site->AddDruid(d, 100000);
    // Empty starts at 0 and is recomputed by a prune, so this holds even for a site that has had
    // no druid.
    EXPECT_FALSE(site->IsEmpty());  // nothing consumed yet

    // Each druid gives at most 10 x 2000 / 1000 = 20; the weak one only down to a tenth: 5.
    EXPECT_EQ(site->Consume(30, 2000), 30);
    EXPECT_EQ(weak->health, 10);
    EXPECT_EQ(a->health + b->health, 200 - 25);
    // After the weak druid's 5, 25 is left for two: 12 each and 1 over. With ConsumeCount 1 the
    // first has (1 + 0) % 2 = 1, which is not below 1, so the second pays 13.
    EXPECT_EQ(a->health, 88);  // the odd unit went to b this time
    EXPECT_EQ(b->health, 87);
    EXPECT_EQ(t.services.stats[0].health_sacrificed, 30);

    // The weak druid at exactly a tenth is dropped; the odd unit now goes to a.
    EXPECT_EQ(site->Consume(31, 2000), 31);
    EXPECT_EQ(weak->health, 10);
    EXPECT_EQ(weak->GetSacrificeHandle(), 0xFFFF);
    // Now 31 falls on two druids as 15 each and 1 over. ConsumeCount 2 gives the first (2 + 0) % 2
    // = 0, so a pays 16 from 88 and b pays 15 from 87.
    EXPECT_EQ(a->health, 72);
    EXPECT_EQ(b->health, 72);
    EXPECT_EQ(site->GetDruids().size(), 2u);
    EXPECT_EQ(site->GetConsumeCount(), 2);
}

TEST(CZRSacrifice, ConsumptionLimitsAndLapsedCommitments) {
    struct Case {
        const char* name;
        int32_t amount, duration;
        int32_t expected;
    };
    const Case cases[] = {
        {"demand above what all can give", 100, 2000, 20 + 5 + 20},
        {"a period too short for one unit", 30, 99, 0},
        {"no demand", 0, 2000, 0},
        {"a negative demand takes nothing", -30, 2000, 0},
    };
    // A fresh site for each case, so health and ConsumeCount start the same. In the first case the
    // weak druid gives 5 and the others stop at their cap of 20, which makes 45 of the 100 asked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSite t;
        CZRSacrifice* site = t.Site();
        CZRDruid* a = t.Druid(100);
        CZRDruid* weak = t.Druid(15);
        CZRDruid* b = t.Druid(100);
        for (CZRDruid* d : {a, weak, b}) site->AddDruid(d, 100000);
        EXPECT_EQ(site->Consume(c.amount, c.duration), c.expected);
        // 215 is the starting health of 100 + 15 + 100, so the health lost must equal the amount
        // answered.
        EXPECT_EQ(215 - (a->health + weak->health + b->health), c.expected);
    }

    TSite t;
    CZRSacrifice* site = t.Site();
    CZRDruid* d = t.Druid(100);
    site->AddDruid(d, 500);
    // A druid committed until 500 still serves at 500; 501 is the first time at which the prune
    // drops it.
    t.w.Run(501);
    EXPECT_EQ(site->Consume(10, 1000), 0);
    EXPECT_TRUE(site->IsEmpty());
    EXPECT_EQ(d->health, 100);
    EXPECT_EQ(d->GetSacrificeHandle(), 0xFFFF);
    // Consume returns before counting when the prune leaves no druid.
    EXPECT_EQ(site->GetConsumeCount(), 0);
}

// Checks both sides of the link after a renewal, a move, a removal and the end of the site.
TEST(CZRSacrifice, ADruidServesOneSiteAndLeavesWithTheSite) {
    TSite t;
    CZRSacrifice* first = t.Site();
    CZRSacrifice* second = t.Site("Altar", {3000, 3000});
    CZRDruid* d = t.Druid(100);
    first->AddDruid(d, 1000);
    first->AddDruid(d, 2000);  // renewed, not listed twice
    ASSERT_EQ(first->GetDruids().size(), 1u);
    EXPECT_EQ(first->GetDruids()[0].time, 2000);
    EXPECT_TRUE(d->IsDruidAtSacrifice());
    second->AddDruid(d, 3000);
    // Joining the second site made the first one drop its entry; the druid itself was not removed
    // by hand.
    EXPECT_TRUE(first->GetDruids().empty());
    EXPECT_EQ(d->GetSacrificeHandle(), second->GetHandle());
    second->RemoveDruid(d);
    EXPECT_EQ(d->GetSacrificeHandle(), 0xFFFF);
    second->AddDruid(d, 3000);
    // The destructor must reset the druid's handle, or the druid would go on naming a site that is
    // gone.
    delete second;
    EXPECT_EQ(d->GetSacrificeHandle(), 0xFFFF);
    EXPECT_FALSE(d->IsDruidAtSacrifice());
}

TEST(CZRSacrifice, MistHitsEachUnitOncePerHalfSecondAndSparesOtherSitesUnits) {
    TSite t;
    CZRSacrifice* a = t.Site("Altar", {1000, 1000});
    CZRSacrifice* b = t.Site("Altar", {1400, 1000});
    // The unit stands 200 from either site, inside both ranges of 300, while the other one at
    // 2000, 2000 is out of reach of both.
    auto* u = ZrCast<CZRUnit>(t.w.SpawnObj("Mortal", {1200, 1000}, 1));
    auto* far = ZrCast<CZRUnit>(t.w.SpawnObj("Mortal", {2000, 2000}, 1));
    u->health = far->health = 100;
    a->MistAction(7);
    EXPECT_EQ(u->health, 93);
    EXPECT_EQ(u->GetDamageMagic(), a->GetHandle());
    b->MistAction(7);  // held by a's mist
    EXPECT_EQ(u->health, 93);
    a->MistAction(7);  // its own mark does not protect it
    EXPECT_EQ(u->health, 86);
    // Two hits of 7, both by a, are booked so far; the hit b was refused adds nothing.
    EXPECT_EQ(t.services.stats[0].damage_inflicted, 14);
    EXPECT_EQ(t.services.stats[1].damage_taken, 14);
    // By now the mark left by a has run out, so b may hit the unit and put its own handle there.
    t.w.Run(t.w.Now() + 500);
    b->MistAction(7);
    EXPECT_EQ(u->health, 79);
    EXPECT_EQ(u->GetDamageMagic(), b->GetHandle());
    EXPECT_EQ(far->health, 100);
    // A site that goes frees the units its mist holds.
    delete b;
    EXPECT_EQ(u->GetDamageMagic(), 0xFFFF);
}

// Writes a script reference by hand: two bytes of handle, low byte first, and four zero bytes.
// 0xFFFF stands for no object.
uint8_t* PutRef(uint8_t* v, const CHandleObject* o) {
    StoreLE16(v, o ? static_cast<uint16_t>(o->GetHandle()) : 0xFFFF);
    StoreLE32(v + 2, 0);
    return v;
}

TEST(CZRSacrifice, ScriptFunctions) {
    TSite t;
    CZRSacrifice* site = t.Site();
    CZRSacrifice* hide = t.Site("hIDE", {4000, 4000});
    CZRDruid* d = t.Druid(100);
    // Each Mark adds a result to its own base, so a wrong answer shows which call gave it. The
    // unset Sacrifice must count as empty (111) and refuse a druid (120), and clearing l must
    // leave the site's druid in place (141).
    const char* text =
        "Sacrifice none; ObjList l; ObjList m;\n"
        "Mark(s, 100 + s.IsInvisibility());\n"
        "Mark(s, 110 + none.IsEmpty());\n"
        "Mark(s, 120 + none.AddDruid(d, 5000));\n"
        "Mark(s, 130 + s.AddDruid(d, 5000));\n"
        "l = s.Druids(); l.Clear();\n"
        "m = s.Druids();\n"
        "Mark(s, 140 + m.count);\n"
        "Mark(s, 150 + s.Consume(10, 2000, true));\n"
        "Mark(s, 160 + s.Consume(10, 2000, false));\n"
        "Mark(s, 170 + h.IsInvisibility());\n";
    ASSERT_EQ(GetScriptLibrary().CompileAndStore("t/site", text, "void, Sacrifice s, Druid d, Sacrifice h", true), nullptr)
        << GetLastCompileMessages();
    uint8_t v[3][6];
    const ScriptArg args[3] = {ScriptArg::Value(PutRef(v[0], site), 6), ScriptArg::Value(PutRef(v[1], d), 6),
                               ScriptArg::Value(PutRef(v[2], hide), 6)};
    const uint32_t start = t.w.Now();
    ASSERT_EQ(site->RunScript(0, "t/site", 0, 0, args, 3), nullptr);
    // The consumption with wait sleeps for 2000 ms, so at 1000 nothing may have been taken.
    t.w.Run(start + 1000);
    EXPECT_EQ(d->health, 100);  // the waiting consumption has not happened yet
    t.w.Run(start + 3000);
    std::vector<int32_t> marks;
    for (int32_t m : t.w.MarksOf(site))
        if (m >= 100) marks.push_back(m);
    // The waiting call marks 150 + 10 = 160 and the immediate one 160 + 10 = 170. The last mark,
    // 171, comes from the site of class hIDE.
    EXPECT_EQ(marks, (std::vector<int32_t>{100, 111, 120, 131, 141, 160, 170, 171}));
    EXPECT_EQ(d->health, 80);
}

TEST(CZRSacrifice, SavedFormIsPinnedAndLoadsBack) {
    std::string bytes;
    uint16_t druids[2];
    {
        TSite t;
        CZRSacrifice* site = t.Site();
        CZRDruid* a = t.Druid(100);
        CZRDruid* b = t.Druid(100);
        druids[0] = static_cast<uint16_t>(a->GetHandle());
        druids[1] = static_cast<uint16_t>(b->GetHandle());
        site->AddDruid(a, 0x01020304);
        site->AddDruid(b, 7);
        // Gives the saved ConsumeCount a value other than 0. The commitment until 7 has to be
        // still running here, or the prune would drop its entry from the expected bytes.
        site->Consume(4, 1000);
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { s.PersistObject(site, "site", 0); }), nullptr);
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // The handles are part of the compared bytes, so a change in spawning order is caught here
    // first.
    ASSERT_EQ(druids[0], 2);
    ASSERT_EQ(druids[1], 3);
    // consumecount 1, not empty, throughput 10, two entries: (2, 0x01020304), (3, 7).
    ASSERT_GT(bytes.size(), 28u);
    // The last 28 bytes are four integers of 4 bytes and two entries of 6 bytes, low byte first.
    EXPECT_EQ(bytes.substr(bytes.size() - 28),
              std::string("\x01\x00\x00\x00" "\x00\x00\x00\x00" "\x0a\x00\x00\x00" "\x02\x00\x00\x00"
                          "\x02\x00" "\x04\x03\x02\x01" "\x03\x00" "\x07\x00\x00\x00",
                          28));
    TSite t;
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRSacrifice* loaded = nullptr;
    // The world is marked as loading only while the object is read, and the flag is reset before
    // the checks.
    GetWorld().State().loading = true;
    ASSERT_EQ(PersistCatch([&] { PersistObjPtr(loaded, s, "site"); }), nullptr);
    GetWorld().State().loading = false;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetConsumeCount(), 1);
    EXPECT_FALSE(loaded->IsEmpty());
    ASSERT_EQ(loaded->GetDruids().size(), 2u);
    EXPECT_EQ(loaded->GetDruids()[0].druid, 2);
    EXPECT_EQ(loaded->GetDruids()[0].time, 0x01020304);

    delete loaded;
    // A count larger than the bytes that follow is refused before anything is reserved.
    std::string forged = bytes;
    // The two entries take the last 12 bytes, so the count starts 16 from the end. The forged
    // value exceeds both the fixed limit and the 12 / 6 = 2 entries that could follow.
    StoreLE32(reinterpret_cast<uint8_t*>(&forged[forged.size() - 16]), 0x10000000u);
    CZRPersistStreamLoad bad;
    bad.AttachPort(std::make_unique<CZRMemPersistPort>(forged));
    CZRSacrifice* refused = nullptr;
    GetWorld().State().loading = true;
    ErrName err = PersistCatch([&] { PersistObjPtr(refused, bad, "site"); });
    EXPECT_EQ(err, ERR_INVALIDFORMAT) << static_cast<const char*>(err);
    GetWorld().State().loading = false;
    // Deleting null is allowed, so this works whether or not the refused load left an object
    // behind.
    delete refused;
}

}  // namespace sacrifice_test
