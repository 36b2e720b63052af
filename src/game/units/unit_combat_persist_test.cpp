// The saved forms of fighting: the unit's combat call, arrows and balls, and a fight saved in the
// middle of a stroke that ends as the unsaved one does.
#include "engine/core/le.h"
#include "game/movement/pathfinder.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/units/projectile.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_combat.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "script/script_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using unittest::World;

namespace unit_combat_persist_detail {

const std::vector<std::pair<std::string, std::string>> kShotFiles = {
    {"classes/Arrow.sc.xml", "<class id=\"Arrow\" cpp_class=\"CZRMapObj\" entity=\"walker\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>"},
    {"classes/Thrower.sc.xml",
     "<class id=\"Thrower\" cpp_class=\"CZRScriptObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties splash_radius=\"100\" maxattack=\"30\"/></class>"},
};

void Enemies() {
    TGameState& g = GetWorld().State();
    for (int p = 0; p < 2; ++p) {
        g.players[p].alliedMask = 1u << p;
        g.players[p].enemyMask = 1u << (1 - p);
    }
}

std::string Hex(const std::string& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string SaveOne(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "o");
}

template <class T> T* LoadOne(const std::string& bytes, ErrName* err = nullptr) {
    return zrtest::LoadObjectBytes<T>(bytes, "o", err, zrtest::KeepLoaded);
}

// ---- a fight saved mid-stroke ----

constexpr const char* kFightScript = "while (u.Attack(v)) Mark(u, 101);\nMark(u, 102);\n";

struct TFightEnd {
    uint32_t ended = 0, checksum = 0, sync = 0, seed = 0;
    int32_t targetHealth = 0, attacks = 0, experience = 0;
    std::vector<unittest::Marked> marks;
};

// The fight's saved objects: the bonus table, the path finder and the two fighters.
zrtest::TPersistBody FightObjects(CZRUnit*& u, CZRUnit*& v) {
    return [&u, &v](CZRPersistStream& s) {
        GetUnitBonuses()->Persist(s);
        PersistPathfinder(s);
        PersistObjPtr(u, s, "u");
        PersistObjPtr(v, s, "v");
    };
}

void SaveFight(World& w, CZRUnit* u, CZRUnit* v, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(w, FightObjects(u, v));
}

void LoadFight(World& w, const std::string& bytes, CZRUnit** u, CZRUnit** v) {
    ASSERT_EQ(zrtest::LoadRunningGame(w, bytes, FightObjects(*u, *v)), nullptr);
}

TFightEnd FinishFight(World& w, CZRUnit* u, uint16_t target) {
    TFightEnd r;
    unittest::g_Marks.clear();
    while (w.Now() < 60000 && r.ended == 0) {
        w.Run(w.Now() + 10);
        for (const auto& m : unittest::g_Marks)
            if (std::get<1>(m) == u->GetHandle() && std::get<2>(m) == 102) r.ended = std::get<0>(m);
    }
    w.Run(r.ended + 2000);  // the dead target's last animation and erase
    r.checksum = w.checksum;
    r.sync = GetWorld().State().syncChecksum;
    r.seed = GetWorld().State().syncRandom.GetSeed();
    CZRMapObj* t = ResolveObjRef({target, 0});
    r.targetHealth = t ? static_cast<CZRScriptObj*>(t)->health : -1;
    r.attacks = u->Attacks;
    r.experience = u->GetExperience();
    r.marks = unittest::g_Marks;
    return r;
}

}  // namespace unit_combat_persist_detail

using namespace unit_combat_persist_detail;

TEST(UnitCombatPersist, TheCombatCallIsSavedInItsOwnFields) {
    World w;
    CZRUnit* u = w.Spawn("Walker", {100, 100}, 0);
    const uint32_t token = u->BeginCombatCall(CZRUnit::kCombatCallAttack);
    EXPECT_EQ(token, 0x7A000001u);
    u->SetIdleTimeLeft(250);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { u->PersistCombat(s); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // call, kind 1, state 0, result -1 (pending), sequence 1, idle time 250.
    EXPECT_EQ(Hex(bytes), "0100007a0100000000000000ffffffff01000000fa000000");

    // Values no call can have are refused.
    for (size_t at : {4u, 8u, 12u}) {
        std::string bad = bytes;
        bad[at] = 7;
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bad));
        EXPECT_EQ(PersistCatch([&] { u->PersistCombat(l); }), ERR_INVALIDFORMAT) << at;
    }
    std::string badToken = bytes;
    badToken[3] = 0x11;
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(badToken));
    EXPECT_EQ(PersistCatch([&] { u->PersistCombat(l); }), ERR_INVALIDFORMAT);
}

TEST(UnitCombatPersist, AnArrowKeepsItsSettledFlight) {
    std::string bytes;
    uint16_t handle = 0;
    {
        World w(kShotFiles);
        Enemies();
        CZRUnit* archer = w.Spawn("Footman", {1000, 1000}, 0);
        CZRUnit* v = w.Spawn("Footman", {1200, 1000}, 1);
        archer->maxattack = archer->minattack = 40;
        auto* arrow = new CZRArrowShot(w.Class("Arrow"), archer, v, 1005, 1000, 1195, 1003);
        handle = static_cast<uint16_t>(arrow->GetHandle());
        bytes = SaveOne(arrow);
        // The arrow's own fields close its saved form: target, archer, draw_it, damage, train,
        // player, source, destination, target height.
        const std::string tail = bytes.substr(bytes.size() - 40);
        std::string expected;
        auto add16 = [&](uint16_t v16) { uint8_t b[2]; StoreLE16(b, v16); expected.append(reinterpret_cast<char*>(b), 2); };
        auto add32 = [&](int32_t v32) { uint8_t b[4]; StoreLE32(b, static_cast<uint32_t>(v32)); expected.append(reinterpret_cast<char*>(b), 4); };
        add16(static_cast<uint16_t>(v->GetHandle()));
        add16(static_cast<uint16_t>(archer->GetHandle()));
        for (int32_t x : {1, arrow->GetDamage(), 0, 0, 1005, 1000, 1195, 1003, -1}) add32(x);
        EXPECT_EQ(Hex(tail), Hex(expected));
        EXPECT_GT(arrow->GetDamage(), 0);
        delete arrow;
    }
    World w(kShotFiles);
    auto* arrow = LoadOne<CZRArrowShot>(bytes);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->GetHandle(), handle);
    EXPECT_EQ(arrow->GetSource(), (TPoint{1005, 1000}));
    EXPECT_EQ(arrow->GetDest(), (TPoint{1195, 1003}));
    EXPECT_EQ(SaveOne(arrow), bytes);
    delete arrow;

    // A shooter index that names no statistics record is refused.
    std::string bad = bytes;
    StoreLE32(reinterpret_cast<uint8_t*>(&bad[bad.size() - 24]), 99);
    ErrName err = nullptr;
    EXPECT_EQ(LoadOne<CZRArrowShot>(bad, &err), nullptr);
    EXPECT_EQ(err, ERR_INVALIDFORMAT);
}

TEST(UnitCombatPersist, ABallKeepsItsCurveAndItsCatapultsClass) {
    std::string bytes;
    {
        World w(kShotFiles);
        w.Run(50);
        auto* ball = new CZRCatapultShot(1000, 850, 150, 1095, 1000, w.Class("Thrower"));
        ball->StartScripts();
        w.Run(50 + 300);  // three steps flown (at 51, 151 and 251)
        EXPECT_FLOAT_EQ(ball->GetX(), 30.0f);
        bytes = SaveOne(ball);
        // The catapult's class name comes first, the curve and the points close the form.
        EXPECT_NE(bytes.find(std::string("\x07\x00\x00\x00Thrower", 11)), std::string::npos);
        const std::string tail = bytes.substr(bytes.size() - 39);
        std::string expected = "ffff";  // no shadow class: no shadow
        auto addf = [&](float f) { uint8_t b[4]; uint32_t bits; std::memcpy(&bits, &f, 4); StoreLE32(b, bits); expected += Hex(std::string(reinterpret_cast<char*>(b), 4)); };
        for (float f : {ball->GetA(), 2.0f, 150.0f, 95.0f, 30.0f}) addf(f);
        expected += "e8030000" "e8030000" "47040000" "e8030000" "00";
        EXPECT_EQ(Hex(tail), expected);
        delete ball;
    }
    World w(kShotFiles);
    auto* ball = LoadOne<CZRCatapultShot>(bytes);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->GetCatapultClass(), w.Class("Thrower"));
    EXPECT_FLOAT_EQ(ball->GetD(), 95.0f);
    EXPECT_EQ(ball->GetDest(), (TPoint{1095, 1000}));
    EXPECT_EQ(SaveOne(ball), bytes);
    delete ball;
    // A flown distance beyond the curve is refused.
    std::string bad = bytes;
    const float x = 500.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    StoreLE32(reinterpret_cast<uint8_t*>(&bad[bad.size() - 21]), bits);
    ErrName err = nullptr;
    EXPECT_EQ(LoadOne<CZRCatapultShot>(bad, &err), nullptr);
    EXPECT_EQ(err, ERR_INVALIDFORMAT);
}

TEST(UnitCombatPersist, AFightSavedMidStrokeEndsAsTheUnsavedOne) {
    World::s_WalkerEntity = Entity{};
    TFightEnd straight, loaded;
    std::string bytes;
    uint16_t target = 0;
    auto setUp = [](World&) {
        Enemies();
        // A long stroke whose blow falls in its middle, so the save finds a stroke under way.
        World::s_WalkerEntity.MakeAnim(4).duration = 400;
        World::s_WalkerEntity.MakeAnim(4).actionTime = 200;
    };
    {
        World w;
        setUp(w);
        CZRUnit* u = w.Spawn("Footman", {1000, 1000}, 0);
        CZRUnit* v = w.Spawn("Footman", {1040, 1000}, 1);
        target = static_cast<uint16_t>(v->GetHandle());
        w.Run(10);
        ASSERT_EQ(w.RunUnitScript(u, "t/fight", kFightScript, v), nullptr);
        w.Run(1310);  // the fourth stroke is under way, its blow not yet struck
        ASSERT_EQ(u->GetAction(), kActionAttack);
        ASSERT_NE(u->GetCombatCall(), 0u);
        ASSERT_EQ(u->GetCombatState(), 0);
        ASSERT_FALSE(u->IsScriptRunning(0));  // the script waits, suspended, in its call
        SaveFight(w, u, v, &bytes);
        straight = FinishFight(w, u, target);
    }
    {
        World w;
        setUp(w);
        ASSERT_EQ(GetScriptLibrary().CompileAndStore("t/fight", kFightScript, "void, Unit u, Unit v", true), nullptr);
        CZRUnit* u = nullptr;
        CZRUnit* v = nullptr;
        LoadFight(w, bytes, &u, &v);
        ASSERT_NE(u, nullptr);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(u->GetAction(), kActionAttack);
        loaded = FinishFight(w, u, target);
    }
    EXPECT_GT(straight.ended, 1310u);
    EXPECT_GT(straight.attacks, 4);
    EXPECT_EQ(straight.experience, 1);
    EXPECT_EQ(loaded.ended, straight.ended);
    EXPECT_EQ(loaded.attacks, straight.attacks);
    EXPECT_EQ(loaded.experience, straight.experience);
    EXPECT_EQ(loaded.targetHealth, straight.targetHealth);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.sync, straight.sync);
    EXPECT_EQ(loaded.seed, straight.seed);
    EXPECT_EQ(loaded.marks, straight.marks);
}

// A ball deletes its shadow, so it owns only a shadow object of its own: a saved ball naming
// itself, or a shadow that another ball holds, is refused; one naming another kind of object
// loads without a shadow and leaves that object alone when it goes.
TEST(UnitCombatPersist, ABallOwnsOnlyAShadowOfItsOwn) {
    auto files = kShotFiles;
    files.emplace_back("classes/Gule_shadow.sc.xml",
                       "<class id=\"Gule_shadow\" cpp_class=\"CZRMapObj\"><method sig=\"idle\" zs=\"s/idle.zs\"/></class>");
    World w(files);
    auto* a = new CZRCatapultShot(1000, 850, 150, 1095, 1000, w.Class("Thrower"));
    auto* b = new CZRCatapultShot(1200, 850, 150, 1295, 1000, w.Class("Thrower"));
    ASSERT_NE(a->OwnedShadow(), nullptr);
    ASSERT_NE(b->OwnedShadow(), nullptr);
    ASSERT_NE(b->OwnedShadow(), a->OwnedShadow());
    const uint16_t aHandle = static_cast<uint16_t>(a->GetHandle());
    const std::string one = SaveOne(a);
    std::string two;
    {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] {
                      PersistObjPtr(a, s, "o");
                      PersistObjPtr(b, s, "o");
                  }),
                  nullptr);
        two = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // The shadow handle stands before the 37 bytes of the curve and the points.
    const size_t atA = one.size() - 39, atB = two.size() - 39;
    ASSERT_EQ(LoadLE16(one.data() + atA), a->GetShadow());
    ASSERT_EQ(LoadLE16(two.data() + atB), b->GetShadow());
    // What the forged balls name, made while the saved balls still hold their handles.
    auto* arrow = new CZRMapObj(w.Class("Arrow"), 1);
    auto* shadow = new CZRMapObj(w.Class("Gule_shadow"), 1);
    auto* fresh = new CZRMapObj(w.Class("Gule_shadow"), 1);
    const uint16_t oldShadow = a->GetShadow();
    delete a;
    delete b;
    EXPECT_EQ(GetHandleObject(oldShadow), nullptr);  // each ball took its shadow along
    const uint16_t arrowHandle = static_cast<uint16_t>(arrow->GetHandle());
    const uint16_t shadowHandle = static_cast<uint16_t>(shadow->GetHandle());
    auto naming = [](std::string bytes, size_t at, uint16_t handle) {
        bytes[at] = static_cast<char>(handle & 0xFF);
        bytes[at + 1] = static_cast<char>(handle >> 8);
        return bytes;
    };
    ErrName err = nullptr;
    // (What a failed load made goes with it, so that the saved handles are free again.)
    EXPECT_EQ(zrtest::LoadObjectBytes<CZRCatapultShot>(naming(one, atA, aHandle), "o", &err), nullptr);
    EXPECT_EQ(err, ERR_INVALIDFORMAT);
    const std::string both = naming(naming(two, atA, shadowHandle), atB, shadowHandle);
    EXPECT_EQ(zrtest::LoadObjectGraph(both,
                                      [](CZRPersistStream& s) {
                                          CZRCatapultShot* x = nullptr;
                                          PersistObjPtr(x, s, "o");
                                          PersistObjPtr(x, s, "o");
                                      }),
              ERR_INVALIDFORMAT);
    // The first ball of that load held the shadow and took it along when the failed load went.
    EXPECT_EQ(GetHandleObject(shadowHandle), nullptr);

    CZRCatapultShot* odd = LoadOne<CZRCatapultShot>(naming(one, atA, arrowHandle));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->OwnedShadow(), nullptr);
    delete odd;
    EXPECT_EQ(GetHandleObject(arrowHandle), static_cast<CHandleObject*>(arrow));
    delete arrow;

    CZRCatapultShot* own = LoadOne<CZRCatapultShot>(naming(one, atA, static_cast<uint16_t>(fresh->GetHandle())));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->OwnedShadow(), fresh);
    delete own;
}
