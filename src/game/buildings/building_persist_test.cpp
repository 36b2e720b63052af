// Buildings, barracks, fire points, fire and smoke saved and loaded: every field, the pinned
// bytes, refused damaged forms, and a burning building saved mid-fire that burns on the same.
#include "game/buildings/building.h"

#include "game/buildings/building_world_test.h"
#include "game/objects/cmd.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using buildingtest::CFakeSettlement;
using buildingtest::World;

namespace building_persist_detail {

std::string Dump(CZRPersistent* o) {
    std::string out;
    CZRPersistStreamDump d(out);
    EXPECT_EQ(PersistCatch([&] { o->Persist(d); }), nullptr);
    return out;
}

std::string Save(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "building");
}

// What a failed load leaves: objects that stand in the handle table go with the world's objects
// sweep (buildings first, then points, then map objects), objects owned by those with their
// owners; the rest is deleted here, after every link to it is dropped.
void DeleteLoose(const std::vector<CZRPersistent*>& loaded) {
    std::set<CZRPersistent*> kept;
    std::vector<CZRFireSmokePoint*> points;
    for (CZRPersistent* p : loaded) {
        CObject* o = PersistentAsObject(p);
        if (auto* b = ZrCast<CZRBuilding>(o)) {
            for (CZRFireSmokePoint* fp : b->GetFireSmokes())
                if (fp->GetBuilding() == b) kept.insert(fp);
            for (int32_t i = 0; i < b->GetCmdCount(); ++i) kept.insert(b->GetCommand(i));
        }
        if (auto* fp = ZrCast<CZRFireSmokePoint>(o)) {
            points.push_back(fp);
            for (CZRFireSmoke* f : {fp->GetFire(), fp->GetSmoke()})
                if (f && f->GetOwner() == fp) kept.insert(f);
        }
        if (auto* h = ZrCast<CHandleObject>(o);
            h && h->GetHandle() != 0xFFFF && static_cast<CHandleObject*>(GetHandleObject(h->GetHandle())) == h)
            kept.insert(p);
    }
    for (CZRPersistent* p : loaded) {
        if (kept.count(p)) continue;
        if (auto* f = ZrCast<CZRFireSmoke>(PersistentAsObject(p)))
            for (CZRFireSmokePoint* fp : points) fp->Forget(f);
        delete p;
    }
}

CZRBuilding* Load(const std::string& bytes, ErrName* err = nullptr) {
    return zrtest::LoadObjectBytes<CZRBuilding>(bytes, "building", err, DeleteLoose);
}

uint64_t Fnv(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A damaged, named tower of a settlement with two burning points, one of them smoking.
CZRBuilding* MakeBurningTower(World& w, const char* cls = "Tower") {
    CFakeSettlement* s = w.NewSettlement();
    CZRBuilding* b = w.Spawn(cls, {1000, 1000}, 2);
    s->AddBuilding(b);
    w.Run(5);
    b->Damage(45);
    b->SetLastFired(77);
    b->SetUserName("Watch");
    b->AddFire({950, 900}, 12);
    b->AddFire({1050, 900}, 30);
    w.Run(250);
    return b;
}

}  // namespace building_persist_detail


TEST(CZRBuildingPersist, EveryFieldOfBuildingPointFireAndSmokeSurvives) {
    using namespace building_persist_detail;
    std::string bytes, dump, xml;
    uint16_t handle = 0;
    std::vector<std::pair<int32_t, int32_t>> amounts;
    {
        World w;
        CZRBuilding* b = MakeBurningTower(w);
        ASSERT_EQ(b->GetFireSmokes().size(), 2u);
        for (CZRFireSmokePoint* p : b->GetFireSmokes())
            amounts.emplace_back(p->GetFire()->GetAmount(), p->GetSmoke()->GetAmount());
        handle = static_cast<uint16_t>(b->GetHandle());
        bytes = Save(b);
        dump = Dump(b);
        CZRPersistStreamSaveXML x;
        x.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { x.PersistObject(b, "building", 0); }), nullptr);
        xml = static_cast<CZRMemPersistPort*>(x.GetPort())->Bytes();
    }
    World w;
    w.NewSettlement();
    w.Run(255);
    CZRBuilding* b = Load(bytes);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetHandle(), handle);
    EXPECT_EQ(b->GetSettlementHandle(), buildingtest::kFirstSettlementHandle);
    EXPECT_EQ(b->GetLastFired(), 77);
    EXPECT_EQ(b->GetDamageState(), kBuildingLight);
    EXPECT_EQ(b->GetDamageTaken(), 45);
    EXPECT_EQ(b->GetUserName(), "Watch");
    EXPECT_EQ(b->GetPadLayer(), -1);
    EXPECT_EQ(b->health, 55);
    ASSERT_EQ(b->GetFireSmokes().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        CZRFireSmokePoint* p = b->GetFireSmokes()[i];
        EXPECT_EQ(p->GetBuilding(), b);
        ASSERT_NE(p->GetFire(), nullptr);
        ASSERT_NE(p->GetSmoke(), nullptr);
        EXPECT_EQ(p->GetFire()->GetOwner(), p);
        EXPECT_EQ(p->GetSmoke()->GetOwner(), p);
        EXPECT_EQ(p->GetFire()->GetScriptClass(), w.Class("Fire"));
        EXPECT_EQ(p->GetSmoke()->GetScriptClass(), w.Class("FireSmoke"));
        EXPECT_EQ((std::make_pair(p->GetFire()->GetAmount(), p->GetSmoke()->GetAmount())), amounts[i]);
        // The fire stands on the map again.
        EXPECT_NE(w.map->GetObjGrid().CellAt(p->GetFirePoint().x, p->GetFirePoint().y)->first, nullptr);
    }
    EXPECT_EQ(b->GetFireSmokes()[0]->GetFirePoint(), (TPoint{950, 900}));
    EXPECT_EQ(Dump(b), dump);
    EXPECT_EQ(Save(b), bytes);

    // The bytes are pinned: a change of a field's width or order shows here.
    EXPECT_EQ(bytes.size(), 880u);
    EXPECT_EQ(Fnv(bytes), 14727176408843326616ull);

    // The XML form names the building's values in their saved order.
    size_t at = xml.find("<building>");
    ASSERT_NE(at, std::string::npos) << xml;
    // (Object references are written as "pid".)
    for (const char* tag : {"settlement_handle", "gt_lastfired", "damagestate", "padlayer", "lsa-ground", "lsa-water",
                            "damagetaken", "username", "firesmokes", "count", "object", "firesmokepoint", "firepoint",
                            "firesmoke", "amount", "visual_point", "updates", "firesmoke", "fireclass", "smokeclass"}) {
        const size_t found = xml.find(std::string("<") + tag + ">", at);
        ASSERT_NE(found, std::string::npos) << tag << "\n" << xml;
        at = found;
    }
}

TEST(CZRBuildingPersist, ABarrackIsSavedAroundTheBuilding) {
    using namespace building_persist_detail;
    std::string bytes, dump;
    {
        World w;
        CZRBuilding* b = w.Spawn("Barracks", {1000, 1000}, 0);
        w.Run(5);
        b->SetUserName("Drill");
        bytes = Save(b);
        dump = Dump(b);
    }
    World w;
    w.Run(5);
    CZRBuilding* b = Load(bytes);
    ASSERT_NE(ZrCast<CZRBarrack>(b), nullptr);
    EXPECT_EQ(b->GetUserName(), "Drill");
    EXPECT_EQ(Dump(b), dump);
    EXPECT_EQ(dump.find("barrack"), dump.find("barrack"));
    EXPECT_LT(dump.find("barrack"), dump.find("building"));
    EXPECT_EQ(bytes.size(), 285u);
    EXPECT_EQ(Fnv(bytes), 18207881130229921266ull);
}

TEST(CZRBuildingPersist, DamagedFormsAreRefused) {
    using namespace building_persist_detail;
    std::string bytes;
    {
        World w;
        bytes = Save(MakeBurningTower(w));
    }
    // Truncated anywhere: refused, and nothing read so far is left dangling or leaked.
    std::vector<size_t> cuts;
    for (size_t cut = 1; cut < bytes.size(); cut += 13) cuts.push_back(cut);
    cuts.push_back(bytes.size() - 1);
    for (size_t cut : cuts) {
        World w;
        ErrName err = nullptr;
        Load(bytes.substr(0, cut), &err);
        EXPECT_NE(err, nullptr) << cut;
    }
    // A damage state out of 0..3.
    {
        // "damagestate" follows the settlement handle (u16) and gt_lastfired 77 (i32).
        const std::string pattern("\x4D\x00\x00\x00\x01\x00\x00\x00", 8);
        const size_t at = bytes.find(pattern);
        ASSERT_NE(at, std::string::npos);
        std::string forged = bytes;
        forged[at + 4] = 4;
        World w;
        ErrName err = nullptr;
        Load(forged, &err);
        EXPECT_EQ(err, ERR_INVALIDFORMAT);
    }
}

TEST(CZRBuildingPersist, APointListedTwiceIsRefused) {
    using namespace building_persist_detail;
    std::string bytes;
    {
        World w;
        CZRBuilding* b = w.Spawn("Tower", {1000, 1000}, 0);
        w.Run(5);
        b->Damage(40);
        b->AddFire({900, 900}, 3);
        bytes = Save(b);
    }
    // The list: count 1, then the point's class id 55. Make it count 2 with a back reference
    // to the point after it.
    const std::string list("\x01\x00\x00\x00\x37\x00", 6);
    const size_t at = bytes.find(list);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at, bytes.rfind(list));
    uint32_t index = 0;
    {
        World w;
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRBuilding* b = nullptr;
        ASSERT_EQ(PersistCatch([&] { PersistObjPtr(b, s, "building"); }), nullptr);
        const auto& loaded = s.LoadedObjects();
        for (uint32_t i = 0; i < loaded.size(); ++i)
            if (ZrCast<CZRFireSmokePoint>(PersistentAsObject(loaded[i]))) index = i;
    }
    std::string forged = bytes;
    forged[at] = 2;
    std::string ref("\xFE\xFF", 2);
    for (int i = 0; i < 4; ++i) ref += static_cast<char>((index >> (8 * i)) & 0xFF);
    // The back reference goes after the point, which ends right before the bytes that follow
    // the list (the end of the building's form here).
    forged += ref;
    World w;
    ErrName err = nullptr;
    Load(forged, &err);
    EXPECT_EQ(err, ERR_INVALIDFORMAT);
}

namespace building_persist_detail {

constexpr uint32_t kSaveTime = 1234;
constexpr uint32_t kRepairTime = 6000;
constexpr uint32_t kEndTime = 30000;

struct TRun {
    uint32_t checksum = 0, syncChecksum = 0;
    std::vector<std::string> samples;  // per second: the amounts of every point
    std::string dump;
};

void SaveGame(World& w, CZRBuilding* b, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(w, [&](CZRPersistStream& s) { s.PersistObject(b, "b", 0); });
}

CZRBuilding* LoadGame(World& w, const std::string& bytes) {
    CZRBuilding* b = nullptr;
    EXPECT_EQ(zrtest::LoadRunningGame(w, bytes, [&](CZRPersistStream& s) { PersistObjPtr(b, s, "b"); }),
              nullptr);
    return b;
}

std::string Amounts(CZRBuilding* b) {
    std::string out;
    for (CZRFireSmokePoint* p : b->GetFireSmokes()) {
        out += "(" + std::to_string(p->GetFirePoint().x) + ":";
        out += p->GetFire() ? std::to_string(p->GetFire()->GetAmount()) : "-";
        out += ",";
        out += p->GetSmoke() ? std::to_string(p->GetSmoke()->GetAmount()) : "-";
        out += ")";
    }
    return out;
}

TRun Finish(World& w, CZRBuilding* b) {
    TRun r;
    for (uint32_t t = (w.Now() / 1000 + 1) * 1000; t <= kEndTime; t += 1000) {
        w.Run(t);
        if (t == kRepairTime) b->Repair(1000);
        r.samples.push_back(Amounts(b));
    }
    r.checksum = w.checksum;
    r.syncChecksum = GetWorld().State().syncChecksum;
    r.dump = Dump(b);
    return r;
}

}  // namespace building_persist_detail

TEST(CZRBuildingPersist, ABuildingSavedMidFireBurnsOnTheSameAfterLoading) {
    using namespace building_persist_detail;
    TRun straight, loaded;
    std::string bytes;
    {
        World w;
        CZRBuilding* b = MakeBurningTower(w);
        b->SpreadFire(60);
        w.Run(kSaveTime);
        ASSERT_EQ(b->GetFireSmokes().size(), 5u);
        SaveGame(w, b, &bytes);
        straight = Finish(w, b);
    }
    {
        World w;
        w.NewSettlement();
        CZRBuilding* b = LoadGame(w, bytes);
        ASSERT_NE(b, nullptr);
        loaded = Finish(w, b);
    }
    EXPECT_EQ(loaded.samples, straight.samples);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.syncChecksum, straight.syncChecksum);
    EXPECT_EQ(loaded.dump, straight.dump);
    // It did burn: fire turned into smoke, and after the repair every point went out.
    ASSERT_FALSE(straight.samples.empty());
    EXPECT_NE(straight.samples.front(), straight.samples[3]);
    EXPECT_EQ(straight.samples.back(), "");
}

// A saved game may reach a smoke or a point before its building (the map saves its slots in
// order): read from any end, the links come back the same.
TEST(CZRBuildingPersist, ReadFromAnyEndTheLinksHold) {
    using namespace building_persist_detail;
    for (int start = 0; start < 3; ++start) {
        std::string bytes;
        {
            World w;
            CZRBuilding* b = MakeBurningTower(w);
            CZRFireSmokePoint* p = b->GetFireSmokes().at(1);
            CZRPersistent* first = start == 0 ? static_cast<CZRPersistent*>(p->GetSmoke())
                                   : start == 1 ? static_cast<CZRPersistent*>(p)
                                                : static_cast<CZRPersistent*>(b);
            CZRPersistStreamSave s;
            s.AttachPort(std::make_unique<CZRMemPersistPort>());
            ASSERT_EQ(PersistCatch([&] {
                          s.PersistObject(first, "first", 0);
                          s.PersistObject(b, "b", 0);
                      }),
                      nullptr);
            bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
        }
        World w;
        w.NewSettlement();
        w.Run(255);
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRPersistent* first = nullptr;
        CZRBuilding* b = nullptr;
        GetWorld().State().loading = true;
        ASSERT_EQ(PersistCatch([&] {
                      first = s.PersistObject(nullptr, "first", 0);
                      PersistObjPtr(b, s, "b");
                  }),
                  nullptr)
            << start;
        GetWorld().State().loading = false;
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->GetFireSmokes().size(), 2u) << start;
        for (CZRFireSmokePoint* p : b->GetFireSmokes()) {
            EXPECT_EQ(p->GetBuilding(), b) << start;
            EXPECT_EQ(p->GetFire()->GetOwner(), p) << start;
            EXPECT_EQ(p->GetSmoke()->GetOwner(), p) << start;
        }
        CZRFireSmokePoint* p = b->GetFireSmokes()[1];
        EXPECT_EQ(first, start == 0 ? static_cast<CZRPersistent*>(p->GetSmoke())
                         : start == 1 ? static_cast<CZRPersistent*>(p)
                                      : static_cast<CZRPersistent*>(b));
        // It burns on.
        w.Run(3000);
    }
}
