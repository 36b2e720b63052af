// A hero and its formation saved in the middle of a march and loaded into a fresh world go on
// exactly as the unsaved run; the saved forms of both are pinned byte for byte.
#include "game/units/hero.h"

#include "game/movement/formation.h"
#include "game/movement/formation_types.h"
#include "game/objects/obj_list.h"
#include "game/objects/sc_registry.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_world_test.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace hero_persist_test {

using unittest::World;

// Together these give a captain with room for 20 units and soldiers whose march script keeps going
// while they have a path. When the path ends, the script leaves mark 7, which shows afterwards
// that a march script ran to its end. The army limit of 20 also turns up in the pinned hero bytes
// as 14000000.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"classes/Captain.sc.xml",
     "<class id=\"Captain\" parent=\"Walker\" cpp_class=\"CZRHero\"><properties radius=\"12\" max_army=\"20\""
     " heroarmyexpgain=\"10\"/></class>"},
    {"classes/Soldier.sc.xml",
     "<class id=\"Soldier\" parent=\"Walker\" cpp_class=\"CZRUnit\"><method sig=\"form_move\" zs=\"s/form_move.zs\"/>"
     "<properties formation_radius=\"16\"/></class>"},
    {"s/form_move.zs",
     "// void, Obj this\nUnit u; u = this.AsUnit();\nu.FormAcceptMove();\nwhile (u.HasPath) u.FormKeepMoving(1000);\nMark(u, 7);\n"},
};

// The only type is also the default, so a hero's formation gets it without asking, and its name is
// part of the pinned formation bytes.
const char kTypes[] =
    "<Formations><Default Name=\"Line\"/><FormationClass Name=\"Line\" Width=\"2\" Height=\"1\">"
    "<Class Name=\"Soldier\" FrontLine=\"2\" CentralBlock=\"1\"/></FormationClass></Formations>";

// Member order matters: the world is built from the class files before the formation types are
// read against the class registry.
struct TWorld {
    World w;
    CZRFCRegistry types;
    TWorld() : w(kFiles), types(GetSCRegistry()) {
        SetExpFromArmyDivider(10);
        // The size leaves out the terminating zero, so the parser gets only the XML text.
        EXPECT_EQ(types.LoadBuffer(kTypes, sizeof kTypes - 1), nullptr);
        SetFormationRegistry(&types);
        w.UseTileFinder();
    }
    ~TWorld() {
        // Objects go first, while the formation types are still installed. The global pointer is
        // then cleared before the registry it points to is destroyed with this struct, and the
        // divider is reset so that no later test inherits 10.
        w.ClearObjects();
        SetFormationRegistry(nullptr);
        ResetExpFromArmyDivider();
    }
};

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    // Unsigned on purpose: a signed char of 0xff would reach the format as -1 and print as more
    // than two digits.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string Dump(CZRPersistent* o) {
    std::string out;
    CZRPersistStreamDump d(out);
    EXPECT_EQ(PersistCatch([&] { o->Persist(d); }), nullptr);
    return out;
}

// Both are points in world time, not durations, so the saved and the loaded run stop at the same
// moment.
constexpr uint32_t kSaveTime = 3000;
constexpr uint32_t kEndTime = 40000;

// Holds copied values rather than pointers, because the results of the first run are compared
// after its world is gone.
struct TRun {
    uint32_t checksum = 0, sync = 0;
    std::vector<TPoint> pos;
    std::vector<unittest::Marked> marks;
    std::string formation;
};

// The march's saved objects: the bonus table, the units and the formations.
zrtest::TPersistBody MarchObjects(std::vector<CZRUnit*>& objects) {
    // One body serves both saving and loading, so the two orders cannot drift apart. The vector is
    // captured by reference and must outlive the body; on loading, the same loop writes the
    // restored pointers into it.
    return [&objects](CZRPersistStream& s) {
        GetUnitBonuses()->Persist(s);
        for (CZRUnit*& u : objects) PersistObjPtr(u, s, "unit");
        PersistFormations(s);
    };
}

void Save(TWorld& t, std::vector<CZRUnit*> objects, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(t.w, MarchObjects(objects));
}

std::vector<CZRUnit*> Load(TWorld& t, const std::string& bytes, size_t count) {
    // The number of units is not in the stream. The loop visits the slots that exist, so the count
    // must equal the number saved.
    std::vector<CZRUnit*> objects(count, nullptr);
    EXPECT_EQ(zrtest::LoadRunningGame(t.w, bytes, MarchObjects(objects)), nullptr);
    return objects;
}

TRun Finish(TWorld& t, const std::vector<CZRUnit*>& objects) {
    TRun r;
    // The marks are global and shared by both runs. Clearing them here limits each list to what
    // happened after the save point.
    unittest::g_Marks.clear();
    t.w.Run(kEndTime);
    r.checksum = t.w.checksum;
    r.sync = GetWorld().State().syncChecksum;
    for (CZRUnit* u : objects) r.pos.push_back(u->GetPos());
    r.marks = unittest::g_Marks;
    // The hero must be the first object, an order that both the spawning code and the stream keep.
    // With no formation the dump stays empty.
    auto* hero = ZrCast<CZRHero>(objects[0]);
    if (hero && hero->GetFormation()) r.formation = Dump(hero->GetFormation());
    return r;
}

TEST(HeroPersist, AMarchSavedMidwayGoesOnTheSameAfterLoading) {
    std::string bytes;
    TRun straight, loaded;
    // The hero and six soldiers.
    constexpr size_t kCount = 7;
    {
        TWorld t;
        auto* hero = ZrCast<CZRHero>(t.w.Spawn("Captain", {1000, 1000}, 0));
        ASSERT_NE(hero, nullptr);
        std::vector<CZRUnit*> objects{hero};
        for (int i = 0; i < 6; ++i) {
            CZRUnit* u = t.w.Spawn("Soldier", {900 + 40 * i, 1150}, 0);
            ASSERT_EQ(u->AttachHero(hero), 1);
            objects.push_back(u);
        }
        t.w.Run(50);
        hero->AddArmyExperience(15);
        ASSERT_EQ(t.w.RunUnitScript(hero, "t/march", "Hero h; h = u.AsHero(); h.FormSetupAndMoveTo(Point(2200, 1300), 0, 0, true);"),
                  nullptr);
        t.w.Run(kSaveTime);
        // Guards the test's meaning: a save taken before the start or after the arrival would
        // compare two runs that hardly march.
        ASSERT_NE(hero->GetFormation()->GetRoute(), nullptr);  // mid-march
        ASSERT_GE(hero->GetFormation()->GetSampleNumber(), 2);
        Save(t, objects, &bytes);
        straight = Finish(t, objects);
        EXPECT_FALSE(hero->GetFormation()->IsMoving());  // it arrived
    }
    {
        // Nothing is spawned here; the units come from the stream alone. The first world is
        // already destroyed, so the two never share the global registries.
        TWorld t;
        std::vector<CZRUnit*> objects = Load(t, bytes, kCount);
        auto* hero = ZrCast<CZRHero>(objects[0]);
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(hero->GetFormation(), nullptr);
        // Checks the restored links before time moves on, so a broken load shows here and not only
        // as a differing checksum.
        EXPECT_EQ(GetFormations().size(), 1u);
        EXPECT_EQ(hero->GetFormation()->GetMembers().size(), 6u);
        EXPECT_NE(hero->GetFormation()->GetRoute(), nullptr);
        EXPECT_EQ(hero->GetArmy()->Handles().size(), 6u);
        loaded = Finish(t, objects);
    }
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.sync, straight.sync);
    EXPECT_EQ(loaded.pos, straight.pos);
    EXPECT_EQ(loaded.marks, straight.marks);
    EXPECT_EQ(loaded.formation, straight.formation);
    // Without this, two empty mark lists would count as equal.
    EXPECT_FALSE(straight.marks.empty());
}

TEST(HeroPersist, SavedFormsArePinned) {
    TWorld t;
    auto* hero = ZrCast<CZRHero>(t.w.Spawn("Captain", {1000, 1000}, 0));
    CZRUnit* a = t.w.Spawn("Soldier", {900, 1100}, 0);
    CZRUnit* b = t.w.Spawn("Soldier", {1100, 1100}, 0);
    ASSERT_EQ(a->AttachHero(hero), 1);
    ASSERT_EQ(b->AttachHero(hero), 1);
    hero->AddArmyExperience(3);
    hero->NoteArmyMemberAttacked(static_cast<uint16_t>(a->GetHandle()), 777);
    CZRFormObj* f = hero->GetFormation();
    // Builds the shape before saving, so that the pinned form contains members with real places.
    f->PlaceSample({1000, 1000}, {0, -50});
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    std::string heroBytes;
    ASSERT_EQ(PersistCatch([&] {
                  // Both objects go through one stream, which is why the formation can name the
                  // hero by back reference. The bytes are copied between the two calls to mark
                  // where the hero ends.
                  s.PersistObject(hero, "hero", 0);
                  heroBytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
                  s.PersistObject(f, "formation", 0);
              }),
              nullptr);
    const std::string all = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // The hero's own section is 34 bytes long: six 4-byte values, three 2-byte handles and one
    // more 4-byte value. A shorter string would make the subtraction below wrap round.
    ASSERT_GT(heroBytes.size(), 34u);
    // The handles are written into the expected bytes, so a change in spawn order must fail here
    // first.
    ASSERT_EQ(a->GetHandle(), 2u);
    ASSERT_EQ(b->GetHandle(), 3u);
    // The hero's own section: maxarmy 20, bonus 15, 3 gained, attacked at 777 by unit 2, then the
    // army list (count, handles 2 and 3, owned, no reference).
    EXPECT_EQ(Hex(heroBytes.substr(heroBytes.size() - 34)),
              "14000000" "0f000000" "03000000" "09030000" "0200" "02000000" "0200" "0300" "01000000" "00000000");
    // The formation after the hero: class id 38, the hero by back reference, no slowest member
    // and no route, the type's name, an empty cache; two members (the central block's place 44
    // ahead and the front line's 76 ahead, placed round (1000, 1000) facing up) with their
    // handles; the hero's place; the flags, counts, spacing, radius 76, the direction the hero
    // faced (0, 1), the centre, no sample yet (times -1), no slowest step, should lock; no gate.
    EXPECT_EQ(Hex(all.substr(heroBytes.size())),
              "2600" "feff00000000" "ffff" "ffff" "04000000" "4c696e65" "00000000"
              "02000000"
              "00000000" "d4ffffff" "e8030000" "bc030000" "0200"
              "00000000" "b4ffffff" "e8030000" "9c030000" "0300"
              "00000000" "00000000" "e8030000" "e8030000"
              "00000000" "00000000" "02000000" "00000000" "00000000" "00000000" "4c000000" "00000000" "01000000"
              "e8030000" "e8030000" "00000000" "ffffffff" "ffffffff" "00000000" "00000000" "01000000"
              "ffff");
}

TEST(HeroPersist, AnOlderSaveHasNoBlockingGateAndMissingMembersAreDropped) {
    std::string bytes;
    {
        TWorld t;
        auto* hero = ZrCast<CZRHero>(t.w.Spawn("Captain", {1000, 1000}, 0));
        CZRUnit* a = t.w.Spawn("Soldier", {900, 1100}, 0);
        ASSERT_EQ(a->AttachHero(hero), 1);
        CZRFormObj* f = hero->GetFormation();
        f->PlaceSample({1000, 1000}, {0, -50});
        // Any value other than 0xFFFF would do: it tells a gate that was read from one that was
        // left at none.
        f->SetBlockingGate(77);
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { s.PersistObject(f, "formation", 0); }), nullptr);
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // Both passes load the same saved bytes; only the version and the last two bytes differ.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older);
        TWorld t;
        // Build 115 wrote no gate: its stream ends two bytes earlier.
        GetWorld().State().loadedVersion = older ? 115 : kSaveVersionCurrent;
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(older ? bytes.substr(0, bytes.size() - 2) : bytes));
        CZRFormObj* f = nullptr;
        ASSERT_EQ(PersistCatch([&] { PersistObjPtr(f, s, "formation"); }), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetBlockingGate(), older ? 0xFFFF : 77);
        // The member's unit was not in this stream: its place is not restored.
        EXPECT_TRUE(f->GetMembers().empty());
        // Only the formation was passed to the stream, yet its hero came along through the
        // reference, and the link must hold in both directions.
        auto* hero = ZrCast<CZRHero>(f->GetHero());
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->GetFormation(), f);
        EXPECT_TRUE(hero->IsInFormation());
        EXPECT_NE(f->GetType(), nullptr);
        GetWorld().State().loadedVersion = kSaveVersionCurrent;
    }
}

}  // namespace hero_persist_test
