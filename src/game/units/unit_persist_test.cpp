// A unit saved and loaded with every field, and a walking unit saved mid-walk, loaded into a
// fresh world and going on with the same checksums as the unsaved run.
#include "game/units/unit.h"

#include "game/objects/cmd.h"
#include "game/objects/obj_script_types.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "game/objects/item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

using unittest::CTestPath;
using unittest::World;

namespace {

std::string Dump(CZRPersistent* o) {
    std::string out;
    CZRPersistStreamDump d(out);
    EXPECT_EQ(PersistCatch([&] { o->Persist(d); }), nullptr);
    return out;
}

std::string SaveObject(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "unit");
}

void DeleteLoose(const std::vector<CZRPersistent*>& loaded);

CZRUnit* LoadObject(const std::string& bytes, ErrName* err = nullptr) {
    return zrtest::LoadObjectBytes<CZRUnit>(bytes, "unit", err, DeleteLoose);
}

// What a failed load leaves: every object read so far. Objects that stand in the handle table
// go with the world; paths, commands and items go with the unit that holds them.
void DeleteLoose(const std::vector<CZRPersistent*>& loaded) {
    std::set<CZRPersistent*> owned;
    for (CZRPersistent* p : loaded) {
        auto* lu = ZrCast<CZRUnit>(PersistentAsObject(p));
        if (!lu) continue;
        if (lu->GetPath()) owned.insert(lu->GetPath());
        for (int32_t i = 0; i < lu->GetCmdCount(); ++i) owned.insert(lu->GetCommand(i));
        for (int32_t i = 0; i < lu->GetItemCount(); ++i) owned.insert(lu->GetItem(i));
        if (ResolveObjRef({static_cast<uint16_t>(lu->GetHandle()), 0}) == lu) owned.insert(p);
    }
    for (CZRPersistent* p : loaded)
        if (!owned.count(p)) delete p;
}

// A unit with every field of its own away from its start value.
CZRUnit* MakeBusyUnit(World& w) {
    // The unit first: its threads come first at each time, as they will in the loading world.
    CZRUnit* u = w.Spawn("Walker", {1040, 1000}, 0);
    unittest::CFakeHero* hero = w.SpawnHero({1000, 1000}, 0, 5);
    w.Run(100);
    EXPECT_EQ(u->AttachHero(hero), 1);
    u->Speed = 7;
    u->SetSpeedFactor(150);
    u->Energy = 33;
    u->User = 44;
    u->SetDamageMagic(99);
    u->AddDanger(4);
    u->FirstPathFail = 1234;
    u->SetExperience(ExperienceForLevel(12) + 1, true);
    u->SetFood(2);
    u->SetHolderHandle(unittest::kHolderHandle);
    u->Squad = 0x123;
    u->ShipToBoard = 55;
    u->SetUnitFlags(0x800000 | 0x10000, true);
    u->LastAttack = 777;
    u->Attacks = 3;
    u->Target = 66;
    u->ForceIdleAnim = 2;
    u->SetUserName("Gorm");
    u->SetIcon("gorm.bmp");
    u->SetPath(new CTestPath({{1080, 1000}, {1120, 1000}}));
    return u;
}

}  // namespace

TEST(CZRUnitPersist, EveryFieldSurvivesSaveAndLoad) {
    std::string bytes, dump, xml;
    uint16_t handle = 0;
    {
        World w;
        CZRUnit* u = MakeBusyUnit(w);
        handle = static_cast<uint16_t>(u->GetHandle());
        bytes = SaveObject(u);
        dump = Dump(u);
        CZRPersistStreamSaveXML x;
        x.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { x.PersistObject(u, "unit", 0); }), nullptr);
        xml = static_cast<CZRMemPersistPort*>(x.GetPort())->Bytes();
        u->SetHolderHandle(0xFFFF);
    }
    World w;
    w.Run(100);
    CZRUnit* u = LoadObject(bytes);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->GetHandle(), handle);
    EXPECT_EQ(u->Speed, 7);
    EXPECT_EQ(u->GetSpeedFactor(), 150);
    EXPECT_EQ(u->Energy, 33);
    EXPECT_EQ(u->User, 44);
    EXPECT_NE(u->GetHeroHandle(), 0xFFFF);
    EXPECT_EQ(u->GetDamageMagic(), 99);
    EXPECT_EQ(u->GetDanger(), 4);
    EXPECT_EQ(u->GetRepairRate(), 7);
    EXPECT_EQ(u->FirstPathFail, 1234);
    EXPECT_EQ(u->GetExperience(), ExperienceForLevel(12) + 1);
    EXPECT_EQ(u->GetLevel(), 12);
    EXPECT_EQ(u->GetFood(), 2);
    EXPECT_EQ(u->GetHolderHandle(), unittest::kHolderHandle);
    EXPECT_EQ(u->Squad, 0x123);
    EXPECT_EQ(u->ShipToBoard, 55);
    EXPECT_EQ(u->GetWalkAnim(), 0);
    EXPECT_EQ(u->GetUnitFlags(), 0x830002u);
    EXPECT_EQ(u->LastAttack, 777);
    EXPECT_EQ(u->Attacks, 3);
    EXPECT_EQ(u->Target, 66);
    EXPECT_EQ(u->ForceIdleAnim, 2);
    EXPECT_EQ(u->GetUserName(), "Gorm");
    EXPECT_EQ(u->GetIconName(), "gorm.bmp");
    ASSERT_NE(ZrCast<CTestPath>(u->GetPath()), nullptr);
    EXPECT_TRUE(u->dwFlags & kMapObjMoving);
    EXPECT_FALSE(u->IsInFormation());
    EXPECT_EQ(Dump(u), dump);
    EXPECT_EQ(SaveObject(u), bytes);  // saved again: the same bytes

    // The bytes themselves are pinned: a change of a field's width or order shows here even
    // where the round trip above, through the same code, would not.
    uint64_t fnv = 1469598103934665603ull;
    for (unsigned char c : bytes) fnv = (fnv ^ c) * 1099511628211ull;
    EXPECT_EQ(bytes.size(), 484u);
    EXPECT_EQ(fnv, 0x34c2b64411fdfb70ull);

    // The XML form names the unit's values in their saved order (the path is an object reference,
    // written as "pid").
    size_t at = xml.find("Unit");
    ASSERT_NE(at, std::string::npos);
    for (const char* tag : {"speed", "speedfactor", "energy", "user", "hero", "damage_magic", "danger",
                            "lastdangertime", "repair_rate", "firstpathfail", "experience", "level", "food",
                            "holder", "squad", "shiptoboard", "walkanim", "dwUnitFlags", "lastattack", "attacks",
                            "target", "force-idle-anim", "username", "combatcall", "combatkind", "combatstate",
                            "combatresult", "combatseq", "idleleft", "pid", "icons", "icon"}) {
        const size_t found = xml.find(std::string("<") + tag + ">", at);
        ASSERT_NE(found, std::string::npos) << tag << "\n" << xml;
        at = found;
    }
    u->SetHolderHandle(0xFFFF);
}

TEST(CZRUnitPersist, AZeroSpeedFactorIsReadAsOne) {
    std::string bytes;
    {
        World w;
        CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
        u->Speed = 12345;
        bytes = SaveObject(u);
        // The speed factor in the binary form: the value 100 right after the speed 12345.
        const std::string pattern("\x39\x30\x00\x00\x64\x00\x00\x00", 8);
        const size_t at = bytes.find(pattern);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(at, bytes.rfind(pattern));
        bytes[at + 4] = 0;
    }
    World w;
    CZRUnit* u = LoadObject(bytes);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->GetSpeedFactor(), 1);
}

TEST(CZRUnitPersist, ATruncatedUnitIsRefused) {
    std::string bytes;
    {
        World w;
        bytes = SaveObject(MakeBusyUnit(w));
    }
    for (size_t cut : {bytes.size() - 1, bytes.size() - 6, bytes.size() / 2}) {
        World w;
        ErrName err = nullptr;
        LoadObject(bytes.substr(0, cut), &err);
        EXPECT_NE(err, nullptr) << cut;
    }
}

// Two units of one saved game cannot own one path: a path that refers back to another unit's is
// refused, and nothing is freed twice.
TEST(CZRUnitPersist, APathSharedByTwoUnitsIsRefused) {
    std::string bytes;
    {
        World w;
        CZRUnit* a = w.Spawn("Walker", {100, 100}, 0);
        CZRUnit* b = w.Spawn("Walker", {200, 100}, 0);
        a->SetPath(new CTestPath({{1111, 100}}));
        b->SetPath(new CTestPath({{2222, 100}, {2223, 100}}));
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] {
                      s.PersistObject(a, "a", 0);
                      s.PersistObject(b, "b", 0);
                  }),
                  nullptr);
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // The index of a's path among the objects of the stream.
    uint32_t index = 0;
    {
        World w;
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRUnit* a = nullptr;
        ASSERT_EQ(PersistCatch([&] { PersistObjPtr(a, s, "a"); }), nullptr);
        const auto& loaded = s.LoadedObjects();
        const auto it = std::find(loaded.begin(), loaded.end(), static_cast<CZRPersistent*>(a->GetPath()));
        ASSERT_NE(it, loaded.end());
        index = static_cast<uint32_t>(it - loaded.begin());
    }
    // b's path: class id, then 2 points, the next and done counters; becomes a back reference.
    const std::string path("\x01\x80\x02\x00\x00\x00\xAE\x08\x00\x00", 10);
    const size_t at = bytes.find(path);
    ASSERT_NE(at, std::string::npos);
    std::string ref("\xFE\xFF", 2);
    for (int i = 0; i < 4; ++i) ref += static_cast<char>((index >> (8 * i)) & 0xFF);
    const std::string forged = bytes.substr(0, at) + ref + bytes.substr(at + 2 + 4 + 2 * 8 + 8);
    World w;
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(forged));
    CZRUnit* a = nullptr;
    CZRUnit* b = nullptr;
    EXPECT_EQ(PersistCatch([&] {
                  PersistObjPtr(a, s, "a");
                  PersistObjPtr(b, s, "b");
              }),
              ERR_INVALIDFORMAT);
    DeleteLoose(s.LoadedObjects());
}

namespace {

constexpr uint32_t kSaveTime = 700;
constexpr uint32_t kEndTime = 5000;

struct TRun {
    uint32_t checksum = 0;
    uint32_t syncChecksum = 0;
    TPoint pos;
    int32_t danger = 0;
    uint16_t damageMagic = 0;
    std::string dump;
    std::vector<unittest::Marked> marks;
};

// The saved objects: the bonus table and the two units.
zrtest::TPersistBody GameObjects(CZRUnit*& u, CZRUnit*& v) {
    return [&u, &v](CZRPersistStream& s) {
        GetUnitBonuses()->Persist(s);
        PersistObjPtr(u, s, "u");
        PersistObjPtr(v, s, "v");
    };
}

void SaveGame(World& w, CZRUnit* u, CZRUnit* v, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(w, GameObjects(u, v));
}

CZRUnit* LoadGame(World& w, const std::string& bytes) {
    CZRUnit *u = nullptr, *v = nullptr;
    EXPECT_EQ(zrtest::LoadRunningGame(w, bytes, GameObjects(u, v)), nullptr);
    return u;
}

TRun Finish(World& w, CZRUnit* u) {
    TRun r;
    unittest::g_Marks.clear();
    w.Run(kEndTime);
    r.checksum = w.checksum;
    r.syncChecksum = GetWorld().State().syncChecksum;
    r.pos = u->GetPos();
    r.danger = u->GetDanger();
    r.damageMagic = u->GetDamageMagic();
    r.dump = Dump(u);
    r.marks = unittest::g_Marks;
    return r;
}

}  // namespace

TEST(CZRUnitPersist, AWalkSavedMidwayGoesOnTheSameAfterLoading) {
    TRun straight, loaded;
    std::string bytes;
    {
        World w;
        CZRUnit* u = w.Spawn("Walker", {1000, 1000}, 0);
        CZRUnit* v = w.Spawn("Footman", {2000, 1000}, 1);
        w.Run(50);
        GetUnitBonuses()->AddBonus(static_cast<uint16_t>(u->GetHandle()), TZRUnitBonuses(1, 2, 3, 4, 5));
        u->RecalcStats();
        u->AddDanger(6);
        u->SetDamageMagic(static_cast<uint16_t>(v->GetHandle()));
        u->SetSpeedFactor(125);
        std::vector<TPoint> points;
        for (int i = 1; i <= 10; ++i) points.push_back({1000 + 40 * i, 1000 + (i % 3 == 0 ? 0 : 10 * i)});
        points.insert(points.begin() + 4, points[3]);  // one wait in place
        u->SetPath(new CTestPath(points));
        u->SetAction(kActionWalk);
        w.Run(400);
        u->StartDamageMagic();  // ends at 900, after the save
        w.Run(kSaveTime);
        ASSERT_NE(u->GetPath(), nullptr);
        SaveGame(w, u, v, &bytes);
        straight = Finish(w, u);
        EXPECT_EQ(u->GetPath(), nullptr);  // it arrived
    }
    {
        World w;
        CZRUnit* u = LoadGame(w, bytes);
        ASSERT_NE(u, nullptr);
        ASSERT_NE(u->GetPath(), nullptr);
        EXPECT_NE(u->GetDamageMagic(), 0xFFFF);
        loaded = Finish(w, u);
    }
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.syncChecksum, straight.syncChecksum);
    EXPECT_EQ(loaded.pos, straight.pos);
    EXPECT_EQ(straight.pos, (TPoint{1400, 1100}));
    EXPECT_EQ(loaded.danger, straight.danger);
    EXPECT_EQ(loaded.damageMagic, 0xFFFF);
    EXPECT_EQ(straight.damageMagic, 0xFFFF);
    EXPECT_EQ(loaded.dump, straight.dump);
    EXPECT_EQ(loaded.marks, straight.marks);
    EXPECT_FALSE(straight.marks.empty());
}
