/*
 * Runs short scripts against live game objects and checks what the object, list, group and command
 * natives answer or change. Run takes a script's text and up to two objects, which the script sees
 * as a and b beside a list l, and gives back a string: whatever the script wrote, then "=" and the
 * returned value. Some checks skip the script and call the reference resolvers or read the C++
 * objects directly. Objects and world state keep their changes from one Run to the next within a
 * test, so many expectations depend on the ones before them. Tests that put pointers to locals
 * into shared state take them out again before they end.
 */
#include "game/objects/cmd.h"
#include "game/objects/cmd_dispatch.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_natives.h"
#include "game/objects/obj_script_test_util.h"
#include "game/world/world.h"

namespace objscript {

// No objects are passed to Run here, so a and b name nothing. Neutral does not mean zero
// throughout: a missing object counts as dead, Damage on it answers 1 as for a dead target, and
// player and DistTo give -1, which cannot be mistaken for a real player or distance.
TEST_F(ObjScriptTest, InvalidObjectsGiveNeutralResultsAndScriptsGoOn) {
    // Truth values are also summed, because true has to be exactly 1 in arithmetic: two IsDead
    // calls must give 2, both directly and after passing through bool variables.
    const Case cases[] = {
        {"a.health", "=0"},
        {"a.maxhealth + a.sight + a.range + a.min_range + a.minattack + a.maxattack", "=0"},
        {"a.defense_slash + a.defense_pierce + a.radius", "=0"},
        {"a.damage_type", "=3"},
        {"a.player", "=-1"},
        {"a.DistTo(Point(5, 5))", "=-1"},
        {"a.DistTo(b)", "=-1"},
        {"a.IsDead()", "=1"},
        {"a.IsDead() + a.IsDead()", "=2"},
        {"bool x; bool y; x = a.IsDead(); y = a.IsDead(); return x + y;", "=2"},
        {"a.IsDead() + 1", "=2"},
        {"a.IsAlive()", "=0"},
        {"a.IsValid()", "=0"},
        {"a.Damage(10)", "=1"},
        {"a.CmdCount()", "=0"},
        {"point p; p = a.pos; return p.x * 10 + p.y;", "=0"},
        {"point p; p = a.GetDir(); return p.x * 10 + p.y;", "=1"},
        {"a.IsEnemy(b) || a.CanSee(b) || a.CanAttack(b) || a.IsValidTarget(b)", "=0"},
        {"a.IsVisible() || a.GetDebug() || a.GetCmdEnable() || a.IsInState() || a.IsWaterUnit()", "=0"},
        {"a.item_count + a.max_items + a.GetAnim() + a.TimeToAnimFinish() + a.cmddelay", "=0"},
        {"StrLen(a.class) + StrLen(a.command) + StrLen(a.name)", "=0"},
        {"a.FindItem('sword').IsValid()", "=0"},
        {"a.AsUnit().IsValid() || a.AsTower().IsValid()", "=0"},
        // Setters and commands on nothing change nothing and the script goes on.
        {"a.SetSight(500); a.SetPlayer(3); a.Heal(5); a.SetPos(Point(1, 1)); a.Face(Point(1, 1)); "
         "a.Erase(); a.AddCommand(true, 'idle'); a.SetCommand('idle'); a.ClearCommands(); a.KillCommand(); "
         "a.AddToStoreBin(); a.RemoveItem('x'); a.SetDebug(true); a.pr(1); return 7;",
         "=7"},
        // Natives of subsystems still missing pop their arguments and answer neutrally too.
        {"a.IsInGroup('g') || a.PutItem(a.FindItem('x'), a.AsItemHolder()) || a.DropItem(a.FindItem('x'), Point(1,2))",
         "=0"},
        {"ObjList l2; l2 = _GetSelection(); return l2.count;", "=0"},
        {"Obj o; Obj p; return o == p && !(o != p);", "=1"},
        {"Obj o; if (o) return 1; return 2;", "=2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expect) << "script: " << c.text;
    // String arguments such as 'sword' and string results such as a.class must all have been
    // released by now, including those given to natives that had no object to work on.
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

TEST_F(ObjScriptTest, ValidObjectsAnswerTheirState) {
    CZRScriptObj* a = Spawn({100, 200}, 2, 80);
    CZRScriptObj* b = Spawn({400, 600}, 3, 50);
    a->range = 600;
    // Two answers are packed into one number so that a single Run checks both: 80 * 1000 + 50 =
    // 80050. The multiplier has to exceed the largest value of the lower part.
    EXPECT_EQ(Run("a.health * 1000 + b.health", a, b), "=80050");
    EXPECT_EQ(Run("a.player * 10 + b.player", a, b), "=23");
    EXPECT_EQ(Run("point p; p = a.pos; return p.x * 1000 + p.y;", a, b), "=100200");
    // The offsets are 300 and 400, so the straight-line distance is 500; the next check uses 3 and
    // 4 for 5.
    EXPECT_EQ(Run("a.DistTo(b)", a, b), "=500");
    EXPECT_EQ(Run("a.DistTo(Point(103, 204))", a, b), "=5");
    EXPECT_EQ(Run("a.IsValid() && a.IsAlive() && !a.IsDead() && a == a && a != b", a, b), "=1");
    EXPECT_EQ(Run("a.IsEnemy(b)", a, b), "=1");
    // Player numbers start at 1 but the array and the mask bits start at 0, so this makes player 2
    // treat player 3 as an ally. The alliance runs one way: a no longer sees an enemy in b, while
    // b still sees one in a, giving 0 * 10 + 1.
    GetWorld().State().players[1].alliedMask |= 1u << 2;
    EXPECT_EQ(Run("a.IsEnemy(b) * 10 + b.IsEnemy(a)", a, b), "=1");
    // A dead object that is not erased is still valid.
    a->health = 0;
    EXPECT_EQ(Run("a.IsValid() * 100 + a.IsDead() * 10 + a.IsAlive()", a, b), "=110");
    // Erased: the value still holds the handle but names nothing.
    uint16_t h = static_cast<uint16_t>(b->GetHandle());
    // The handle was copied beforehand because b must not be used from C++ after the erase. Within
    // the same script b already answers as an empty value, so both terms are 0.
    EXPECT_EQ(Run("b.Erase(); return b.IsValid() * 10 + b.health;", a, b), "=0");
    EXPECT_EQ(GetHandleObject(h), nullptr);
}

TEST_F(ObjScriptTest, ClassCastsFollowTheFlagsAndNeverReport) {
    CZRScriptObj* unit = Spawn({100, 100});
    unit->SetMapFlags(kMapObjUnit);
    CZRScriptObj* house = Spawn({300, 100});
    house->SetMapFlags(kMapObjBuilding);
    // A failed cast gives an empty value, and two empty values compare equal whatever classes they
    // were cast to. AsTower accepts a plain building while AsBarrack does not, so the building
    // casts are not interchangeable.
    const Case cases[] = {
        {"a.AsUnit().IsValid() * 10 + a.AsBuilding().IsValid()", "=10"},
        {"b.AsUnit().IsValid() * 10 + b.AsBuilding().IsValid()", "=1"},
        // Any building is a tower for the cast.
        {"b.AsTower().IsValid() * 10 + a.AsTower().IsValid()", "=10"},
        {"a.AsHero().IsValid() + a.AsDruid().IsValid() + a.AsShip().IsValid() + b.AsBarrack().IsValid()", "=0"},
        {"Unit u; Obj o; u = a.AsUnit(); o = u; return o == a;", "=1"},
        {"a.AsBuilding() == b.AsUnit()", "=1"},  // both empty
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text, unit, house), c.expect) << "script: " << c.text;
}

TEST_F(ObjScriptTest, ForgedValuesResolveToNothing) {
    CZRScriptObj* a = Spawn({100, 100});
    // A non-zero offset is refused, never added to the object's address.
    EXPECT_EQ(ResolveObjRef({static_cast<uint16_t>(a->GetHandle()), 0}), a);
    EXPECT_EQ(ResolveObjRef({static_cast<uint16_t>(a->GetHandle()), 8}), nullptr);
    EXPECT_EQ(ResolveObjRef({static_cast<uint16_t>(a->GetHandle()), -8}), nullptr);
    // A handle whose slot holds something that is not a map object (an item, a script frame).
    CZRItem* item = new CZRItem("sword");
    // An item takes a handle from the same table as map objects, so finding something in the slot
    // is not enough; its kind has to be checked too.
    EXPECT_EQ(ResolveObjRef({static_cast<uint16_t>(item->GetHandle()), 0}), nullptr);
    delete item;
    uint8_t frame[32] = {};
    uint16_t fh = RegisterScriptBlock(frame, sizeof frame);
    EXPECT_EQ(ResolveObjRef({fh, 0}), nullptr);
    // The block is unregistered while frame is still in scope, so the handle does not outlive the
    // stack memory it names.
    UnregisterScriptBlock(fh);
    // This is also the handle an empty Obj carries: it shows up as t=65535 in the dispatch test
    // below.
    EXPECT_EQ(ResolveObjRef({0xFFFF, 0}), nullptr);
}

namespace {
// The lookup callback is a plain function that gets only the owner and an offset, so the test's
// list has to reach it through a global.
ObjList* g_Embedded = nullptr;
ObjList* EmbeddedAt(CHandleObject*, int32_t offset) { return offset == 1 ? g_Embedded : nullptr; }
}  // namespace

// A value naming a list inside another object is resolved through that object's class on every
// use: never through a stale index, never once the owner is gone.
TEST_F(ObjScriptTest, EmbeddedListsAreFoundThroughTheirOwner) {
    CZRScriptObj* owner = Spawn({100, 100});
    ObjList embedded;
    // Marks the list as part of another object, so its lifetime is not governed by its reference
    // count. It is a local here, and deleting it on a release would free stack memory.
    embedded.SetOwned(true);
    embedded.Handles() = {1, 2, 3};
    g_Embedded = &embedded;
    ObjListValue v;
    v.handle = H(owner);
    v.offset = 1;
    v.list = 0x12345;  // a forged index is never followed for an owned reference
    EXPECT_EQ(ResolveObjListRef(v), nullptr);  // no class claims lists yet
    RegisterObjListOwner(CZRScriptObj::s_ClassName, EmbeddedAt);
    EXPECT_EQ(ResolveObjListRef(v), &embedded);
    v.offset = 2;
    // The owner is alive and its class is registered, but the callback knows only offset 1, so its
    // null answer becomes the result.
    EXPECT_EQ(ResolveObjListRef(v), nullptr);
    v.offset = 1;
    // Releasing references never deletes an owned list.
    embedded.AddRef();
    embedded.Release();
    // One release more than there were AddRef calls, to push the count past the point where a
    // counted list could be dropped.
    embedded.Release();
    EXPECT_EQ(ResolveObjListRef(v), &embedded);
    delete owner;
    // The fixture's record of spawned objects would otherwise still hold the owner just deleted by
    // hand.
    m_Spawned.clear();
    EXPECT_EQ(ResolveObjListRef(v), nullptr);
    // The registration belongs to the class name and not to this test's object, so it is replaced
    // by a lookup that finds nothing. The old one would go on handing out a pointer to a local
    // that is about to disappear.
    RegisterObjListOwner(CZRScriptObj::s_ClassName, [](CHandleObject*, int32_t) -> ObjList* { return nullptr; });
    g_Embedded = nullptr;
}

TEST_F(ObjScriptTest, SightAndDamageBounds) {
    CZRScriptObj* a = Spawn({100, 100}, 1, 100);
    // The cases run in order on one object. Values from 100 to 1024 are taken and others leave the
    // sight as it was: 99 keeps the initial 300, and -5 keeps the 1024 set earlier instead of
    // being raised to 100.
    const Case sight[] = {
        {"a.SetSight(99); return a.sight;", "=300"},  {"a.SetSight(100); return a.sight;", "=100"},
        {"a.SetSight(1024); return a.sight;", "=1024"}, {"a.SetSight(1025); return a.sight;", "=1024"},
        {"a.SetSight(-5); return a.sight;", "=1024"},
    };
    for (const Case& c : sight) EXPECT_EQ(Run(c.text, a), c.expect) << "script: " << c.text;

    // Damage answers whether the target is dead afterwards, and it is evaluated before a.health is
    // read, so the thousands show the answer and the rest the new health. Zero and negative
    // amounts do nothing; in particular, a negative amount does not heal.
    EXPECT_EQ(Run("a.Damage(-5) * 1000 + a.health", a), "=100");
    EXPECT_EQ(Run("a.Damage(0) * 1000 + a.health", a), "=100");
    EXPECT_EQ(Run("a.Damage(30) * 1000 + a.health", a), "=70");
    EXPECT_EQ(Run("a.Heal(-5); return a.health;", a), "=70");
    EXPECT_EQ(Run("a.Heal(10); return a.health;", a), "=80");
    // Health is 80 here, so a plain 32-bit addition would overflow; the limit has to be applied
    // without relying on that sum.
    EXPECT_EQ(Run("a.Heal(2147483647); return a.health;", a), "=100");  // never above the maximum
    a->SetMapFlags(kMapObjInvulnerable);
    EXPECT_EQ(Run("a.Damage(500) * 1000 + a.health", a), "=100");
    // Turning messenger status off clears the invulnerable flag set above, so damage counts again:
    // 100 - 40 = 60.
    EXPECT_EQ(Run("a.SetMessengerStatus(false); return a.Damage(40) * 1000 + a.health;", a), "=60");
    // Exactly the remaining 60 points, so health reaching 0 already counts as a kill.
    EXPECT_EQ(Run("a.Damage(60)", a), "=1");
    EXPECT_EQ(Run("a.IsDead() * 10 + a.Damage(1)", a), "=11");  // already dead: true
}

TEST_F(ObjScriptTest, PlayerNumbersAndVisibilityFlags) {
    CZRScriptObj* a = Spawn({100, 100}, 1);
    CZRScriptObj* b = Spawn({120, 100}, 2);
    // Players 1 to 16 are accepted, while 0 and 17 leave the owner unchanged. The last SetPlayer
    // leaves a with player 2, which the checks after the loop need.
    const Case cases[] = {
        {"a.SetPlayer(0); return a.player;", "=1"},  {"a.SetPlayer(17); return a.player;", "=1"},
        {"a.SetPlayer(16); return a.player;", "=16"}, {"a.SetPlayer(2); return a.player;", "=2"},
        {"a.CanSee(b)", "=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text, a, b), c.expect) << "script: " << c.text;
    b->SetMapFlags(kMapObjHidden);
    // a belongs to b's player now, which sees its own hidden objects.
    EXPECT_EQ(Run("return a.CanSee(b) * 10 + b.IsVisible();", a, b), "=10");
    EXPECT_EQ(Run("a.SetPlayer(1); return a.CanSee(b);", a, b), "=0");
    // Index 0 is player 1 and bit 1 is player 2, so player 1 now shares player 2's sight. That is
    // enough for a to see the hidden b without changing owner again.
    GetWorld().State().players[0].sightMask |= 1u << 1;
    EXPECT_EQ(Run("return a.CanSee(b);", a, b), "=1");
    EXPECT_EQ(Run("a.SetVisible(false); return a.IsVisible() * 10 + b.IsVisible();", a, b), "=0");
    // SetVisible on a list reaches each member, so this also undoes the hidden flag put on b from
    // C++ earlier.
    EXPECT_EQ(Run("l.Add(a); l.Add(b); l.SetVisible(true); return a.IsVisible() * 10 + b.IsVisible();", a, b), "=11");
    EXPECT_EQ(Run("a.SetBlind(true); a.SetMessengerStatus(true); return 0;", a, b), "=0");
    EXPECT_TRUE(a->dwFlags & kMapObjExploresNothing);
    EXPECT_TRUE(a->dwFlags & kMapObjInvulnerable);
    EXPECT_EQ(Run("a.SetBlind(false); a.SetMessengerStatus(false); return 0;", a, b), "=0");
    EXPECT_FALSE(a->dwFlags & (kMapObjExploresNothing | kMapObjInvulnerable));
}

TEST_F(ObjScriptTest, DebugStampsFollowTheGeneration) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    EXPECT_EQ(Run("a.GetDebug() * 10 + b.GetDebug()", a, b), "=0");
    EXPECT_EQ(Run("a.SetDebug(true); a.pr('hello'); b.pr(5); a.pr(7); a.pr(b); return a.GetDebug() * 10 + b.GetDebug();", a, b),
              "=10");
    // Four pr calls leave three lines, because b has no debug mark and its pr(5) prints nothing.
    // This is an ASSERT since the lines are indexed next.
    ASSERT_EQ(GetWorld().Console().Lines().size(), 3u);
    EXPECT_EQ(GetWorld().Console().Lines()[0], "hello");
    EXPECT_EQ(GetWorld().Console().Lines()[1], "7");
    EXPECT_EQ(GetWorld().Console().Lines()[2], "(h:" + std::to_string(b->GetHandle()) + ",o:0)");
    // ClearDebug takes the mark off without naming the object, and the next check shows that a can
    // be marked again afterwards.
    EXPECT_EQ(Run("ClearDebug(); return a.GetDebug();", a, b), "=0");
    EXPECT_EQ(Run("a.SetDebug(true); return a.GetDebug();", a, b), "=1");
}

namespace {
std::string g_Dispatched;
void RecordDefault(const std::vector<uint16_t>& objs, TPoint pt, uint16_t target, bool f1, bool f2, int32_t player) {
    g_Dispatched += "default n=" + std::to_string(objs.size()) + " pt=" + std::to_string(pt.x) + "," +
                    std::to_string(pt.y) + " t=" + std::to_string(target) + " f=" + std::to_string(f1) +
                    std::to_string(f2) + " p=" + std::to_string(player) + ";";
}
void RecordCmd(const std::vector<uint16_t>& objs, CCmdDesc* d, TPoint, ScriptRef, bool, bool, int32_t player) {
    // The centre is not an argument; it is read from the dispatch state while the command is being
    // handed over.
    TPoint c = DispatchCentre();
    g_Dispatched += d->GetName() + " n=" + std::to_string(objs.size()) + " c=" + std::to_string(c.x) + "," +
                    std::to_string(c.y) + " p=" + std::to_string(player) + ";";
}
}  // namespace

TEST_F(ObjScriptTest, DispatchNativesHandTheirObjectsToTheCommandPump) {
    CZRScriptObj* a = Spawn({100, 200}, 3);
    CZRScriptObj* b = Spawn({300, 400}, 3);
    CCmdRegistry reg;
    reg.AddCmd("move");
    // The world keeps a pointer to this local registry, so it has to be reset before the test
    // returns.
    GetWorld().SetCmdRegistry(&reg);
    TCmdDispatchers& dispatchers = GetWorld().Hooks().dispatchers;
    dispatchers.defaultCmd = RecordDefault;
    dispatchers.cmd = RecordCmd;
    g_Dispatched.clear();
    // Only 'move' is registered, so the 'fly' command reaches no dispatcher and leaves no trace in
    // the record.
    EXPECT_EQ(Run("Obj o; a.ExecDefaultCmd(Point(5, 6), o, true, false); a.ExecCmd('move', Point(1, 1), b, false); "
                  "a.ExecCmd('fly', Point(1, 1), b, false); l.Add(a); l.Add(b); l.ExecCmd('move', Point(0, 0), o, true); "
                  "l.ExecDefaultCmd(Point(7, 8), b, false, true); return 0;",
                  a, b),
              "=0");
    // A single object passes its own player, counted from 0 (player 3 gives 2), while a list
    // passes -1. The centre is the mean position: (100,200) and (300,400) give (200,300). An empty
    // target arrives as handle 65535.
    EXPECT_EQ(g_Dispatched, "default n=1 pt=5,6 t=65535 f=10 p=2;move n=1 c=100,200 p=2;move n=2 c=200,300 p=-1;"
                            "default n=2 pt=7,8 t=" + std::to_string(b->GetHandle()) + " f=01 p=-1;");
    // A dead object dispatches nothing.
    g_Dispatched.clear();
    a->health = 0;
    Run("Obj o; a.ExecDefaultCmd(Point(5, 6), o, true, false); a.ExecCmd('move', Point(1, 1), b, false); return 0;", a, b);
    EXPECT_EQ(g_Dispatched, "");
    dispatchers.defaultCmd = nullptr;
    dispatchers.cmd = nullptr;
    GetWorld().SetCmdRegistry(nullptr);
}

TEST_F(ObjScriptTest, GroupsAreMadeOnFirstUseAndHoldEachObjectOnce) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    // Groups persist between cases while l starts empty in each: the fifth case puts only a in l,
    // so b stays in 'g3'. Removing from a group that does not exist is harmless.
    const Case cases[] = {
        {"return a.IsInGroup('g1');", "=0"},
        {"a.AddToGroup('g1'); a.AddToGroup('g1'); b.AddToGroup('g2'); return a.IsInGroup('g1') * 10 + b.IsInGroup('g1');",
         "=10"},
        {"a.RemoveFromGroup('nosuch'); a.RemoveFromGroup('g1'); return a.IsInGroup('g1');", "=0"},
        {"l.Add(a); l.Add(b); l.AddToGroup('g3'); return a.IsInGroup('g3') * 10 + b.IsInGroup('g3');", "=11"},
        {"l.Add(a); l.RemoveFromGroup('g3'); l.RemoveFromGroup('nosuch'); return a.IsInGroup('g3') * 10 + b.IsInGroup('g3');",
         "=1"},
        {"b.RemoveFromAllGroups(); return b.IsInGroup('g2') || b.IsInGroup('g3');", "=0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text, a, b), c.expect) << "script: " << c.text;
    // The object was added twice and removed once, so an empty group proves the second add left no
    // duplicate. The group itself is still registered after losing its last member.
    EXPECT_EQ(GetGroupRegistry().FindGroup("g1")->Handles().size(), 0u);
    // Dead objects do not join through a list.
    a->health = 0;
    // Only b is alive and joins: 0 * 10 + 1.
    EXPECT_EQ(Run("l.Add(a); l.Add(b); l.AddToGroup('g4'); return a.IsInGroup('g4') * 10 + b.IsInGroup('g4');", a, b),
              "=1");
}

TEST_F(ObjScriptTest, CommandTextsComeFromTheCurrentText) {
    EXPECT_EQ(Run("return StrLen(cmdparam()) * 10 + StrLen(rollover());"), "=0");
    // The natives read these shared texts at the time of the call, so setting them here is enough
    // for the next script to see them.
    CmdParamText() = "west";
    CmdRolloverText() = "go";
    EXPECT_EQ(Run("Write(cmdparam()); Write(rollover()); return 0;"), "westgo=0");
    // The texts outlive the test, and the first check above relies on finding them empty.
    CmdParamText().clear();
    CmdRolloverText().clear();
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

TEST_F(ObjScriptTest, DestinationsAreClippedToTheMap) {
    CZRScriptObj* a = Spawn({100, 100});
    // Each coordinate is clipped on its own: -50 becomes 0 and 9000 becomes 8191, the last map
    // row, so the packed result is 0 * 10000 + 8191.
    EXPECT_EQ(Run("point p; p = a.ClipDestToMap(Point(-50, 9000)); return p.x * 10000 + p.y;", a), "=8191");
    EXPECT_EQ(Run("point p; p = a.ClipDestToMap(Point(300, 400)); return p.x * 10000 + p.y;", a), "=3000400");
    // Inside the drawable area: exactly there.
    EXPECT_EQ(Run("point p; a.SetPos(Point(2000, 3000)); p = a.pos; return p.x * 10000 + p.y;", a), "=20003000");
    EXPECT_EQ(Run("point p; a.SetPosSimple(Point(2100, 3100)); p = a.pos; return p.x * 10000 + p.y;", a), "=21003100");
    // Far outside: on the border of what the view can show, never off the map.
    Run("a.SetPos(Point(-5000, 20000)); return 0;", a);
    EXPECT_TRUE(a->IsOnMap());
    // Only the two sides that were overshot are checked, as bounds and not as exact values,
    // because the border SetPos stops at depends on the view.
    EXPECT_GE(a->GetPos().x, 0);
    EXPECT_LE(a->GetPos().y, 8191);
}

}  // namespace objscript
