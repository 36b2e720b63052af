/*
 * Checks that a map object's position, grid cell, flags, facing, animation and saved form stay in
 * step. Each test builds a World first, which supplies the class registry, the map and the game
 * clock, and its own objects are gone before that World is. Expected hashes are recomputed with a
 * local fold, so a changed order of folding fails just as a changed value does. The World's entity
 * is static, so tests set it up just before the step that reads it.
 */
#include "game/objects/map_obj.h"

#include "engine/core/det_math.h"
#include "engine/files/mem_file.h"
#include "game/movement/dest_lock.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_obj_world_test.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/ports/sound.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using objtest::World;

namespace {

// Rotates left by one bit and then xors the value in, so order counts: from zero, folding 1 then 2
// gives 0, while 2 then 1 gives 5.
uint32_t Fold(uint32_t c, uint32_t v) { return ((c << 1) | (c >> 31)) ^ v; }

CZRMapObj* MakeObj(const char* cls = "Base") {
    return new CZRMapObj(GetSCRegistry()->FindClass(cls), 1);
}

// The element only borrows the attribute array, so the vector must outlive it; callers keep theirs
// in a named local for that reason.
TXMLElement Element(const std::vector<TXMLAttribute>& attrs) {
    TXMLElement e{};
    e.name = "obj";
    e.text = "";
    e.attributeCount = static_cast<uint32_t>(attrs.size());
    e.attributes = attrs.data();
    return e;
}

int CountLocks(CZRMap& map, int32_t radius) {
    int n = 0;
    // 9000 is already off this map, so a radius of 100000 reaches its whole grid. Returning false
    // keeps the enumeration going, and the cast gives null for objects that are not locks, which
    // then add nothing.
    map.GetObjGrid().EnumInCircle(4096, 4096, 100000, 0xFFFFFFFFu, [&](CZRGridObj* g) {
        auto* lock = ZrCast<CZRDestLock>(CZRMapObj::FromGrid(g));
        n += lock && lock->GetRadius() == radius;
        return false;
    });
    return n;
}

}  // namespace

TEST(CZRMapObj, MovesOfSynchronisedClassesFoldIntoTheChecksum) {
    World w;
    CZRMapObj* o = MakeObj();
    EXPECT_EQ(o->GetPos(), kOffMapPoint);
    EXPECT_EQ(o->Cell, nullptr);
    uint32_t& c = GetWorld().State().syncChecksum;
    c = 0x1234;
    o->SetPos(TPoint{300, 700}, true, true);
    // x, y and the handle go in, in that order. The first step turns 0x1234 into 0x2468 and xors
    // 300 (0x12C), giving 0x2544.
    uint32_t expect = Fold(Fold(Fold(0x1234, 300), 700), o->GetHandle());
    EXPECT_EQ(c, expect);
    EXPECT_EQ(o->Cell, w.map->GetObjGrid().CellAt(300, 700));

    o->SetPos(TPoint{300, 700}, true, true);  // no move: nothing folded
    EXPECT_EQ(c, expect);

    o->SetPos(kOffMapPoint, true, true);  // off the map: unlinked, and the checksum sees it
    EXPECT_EQ(o->Cell, nullptr);
    EXPECT_EQ(c, Fold(Fold(Fold(expect, 0xFFFFFFFFu), 0xFFFFFFFFu), o->GetHandle()));

    // A point outside the map is the off-map point: never a cell outside the grid.
    o->SetPos(TPoint{500, 500}, true, true);
    o->SetPos(TPoint{9000, 20}, true, true);
    EXPECT_EQ(o->GetPos(), kOffMapPoint);
    EXPECT_EQ(o->Cell, nullptr);
    delete o;

    // A class that does not count leaves the checksum alone.
    CZRMapObj plain(nullptr, 1);
    c = 7;
    plain.SetPos(TPoint{10, 10}, true, true);
    EXPECT_EQ(c, 7u);
    plain.RemoveFromMap();
    EXPECT_EQ(plain.GetPos(), (TPoint{10, 10}));  // removal keeps the position
}

// The "slots" word sees every move the checksum sees, and every change of the map cell an object
// stands in (its handle and the cell, 0xFFFF off the map), whatever its class. Without a game's
// hashes nothing is folded there.
TEST(CZRMapObj, MovesAndCellChangesFoldIntoTheSlotsWord) {
    World w;
    CZRGameHashes h;
    GetWorld().SetHashes(&h);
    CZRMapObj* o = MakeObj();
    const uint32_t handle = o->GetHandle();
    o->SetPos(TPoint{300, 700}, true, true);  // column 1, row 2
    // A move of a counting class folds position and handle first and the new cell after them. The
    // cell word holds the handle's low 16 bits on top and 2 * 128 + 1 = 257 below.
    uint32_t expect = Fold(Fold(Fold(Fold(0, 300), 700), handle), handle << 16 | (2 * 128 + 1));
    EXPECT_EQ(h.slots, expect);
    o->SetPos(TPoint{310, 700}, true, true);  // the same cell: the move alone
    expect = Fold(Fold(Fold(expect, 310), 700), handle);
    EXPECT_EQ(h.slots, expect);
    o->RemoveFromMap();  // the cell is left, then the removal folds as a move
    // Here the order is reversed: leaving the cell folds first. The move part still carries 310
    // and 700, because removal does not reset the position.
    expect = Fold(Fold(Fold(Fold(expect, handle << 16 | 0xFFFF), 310), 700), handle);
    EXPECT_EQ(h.slots, expect);

    CZRMapObj plain(nullptr, 1);
    plain.SetPos(TPoint{10, 10}, true, true);
    expect = Fold(expect, plain.GetHandle() << 16);
    EXPECT_EQ(h.slots, expect);
    plain.SetPos(TPoint{20, 10}, true, true);  // a class that does not count, in the same cell
    EXPECT_EQ(h.slots, expect);

    // The hashes are detached while h is still alive, since h is destroyed before the world that
    // points to it. The next move changes cell and would otherwise fold.
    GetWorld().SetHashes(nullptr);
    plain.SetPos(TPoint{600, 10}, true, true);
    EXPECT_EQ(h.slots, expect);
    delete o;
}

TEST(CZRMapObj, FlagChangesKeepTheCellsOr) {
    World w;
    std::unique_ptr<CZRMapObj> a(MakeObj()), b(MakeObj());
    a->SetPos(TPoint{10, 10}, true, true);
    b->SetPos(TPoint{20, 20}, true, true);
    TObjCell* cell = a->Cell;
    ASSERT_EQ(cell, b->Cell);
    a->SetMapFlags(kMapObjUnit | 0x4);
    b->SetMapFlags(kMapObjBuilding);
    EXPECT_EQ(cell->flags, kMapObjConstructed | kMapObjUnit | kMapObjBuilding | 0x4);
    a->ClearObjFlags(kMapObjUnit | 0x4);
    // Clearing has to rebuild the word from the objects in the cell, since another one may still
    // hold a bit that a drops; b's building bit stays.
    EXPECT_EQ(cell->flags, kMapObjConstructed | kMapObjBuilding);
    EXPECT_EQ(CZRMapObj::AsBuildingObj(b.get()), b.get());
    EXPECT_EQ(CZRMapObj::AsUnitObj(b.get()), nullptr);
    EXPECT_EQ(CZRMapObj::AsUnitObj(nullptr), nullptr);
    b->SetPos(TPoint{300, 20}, true, true);  // into the next cell
    EXPECT_EQ(cell->flags, kMapObjConstructed);
    EXPECT_EQ(b->Cell->flags, kMapObjConstructed | kMapObjBuilding);
}

TEST(CZRMapObj, MapFileAttributes) {
    World w;
    std::unique_ptr<CZRMapObj> a(MakeObj()), b(MakeObj());
    // flags stands between x and y and an unknown name comes last, so the reader must not depend
    // on attribute order and must pass over extra names.
    std::vector<TXMLAttribute> attrs = {{"x", "100"}, {"flags", "0x00410000"}, {"y", "200"}, {"dir.x", "0"},
                                        {"dir.y", "0"}, {"other", "1"}};
    TXMLElement e = Element(attrs);
    a->ReadMapProps(&e);
    // 4259840 is 0x410000 in decimal, so both number forms must read alike.
    std::vector<TXMLAttribute> attrs2 = {{"x", "100"}, {"y", "200"}, {"flags", "4259840"}};
    TXMLElement e2 = Element(attrs2);
    b->ReadMapProps(&e2);
    EXPECT_EQ(a->dwFlags, 0x410000u);
    EXPECT_EQ(b->dwFlags, a->dwFlags);
    EXPECT_EQ(a->GetPos(), (TPoint{100, 200}));
    EXPECT_EQ(a->GetDir(), (TPoint{0, 1}));

    CGrowableMemFile out;
    ASSERT_EQ(a->WriteMapProps(&out), nullptr);
    // The selected bit, 0x10000, is left out on writing, so 0x00410000 is saved as 0x00400000. The
    // direction read as (0, 0) is written as the (0, 1) that replaced it.
    EXPECT_EQ(out.Bytes(),
              "\r\n\tx=\"100\"\r\n\ty=\"200\"\r\n\tflags=\"0x00400000\"\r\n\tdir.x=\"0\"\r\n\tdir.y=\"1\"");

    // Outside the editor a template loses its unit and hero bits.
    std::unique_ptr<CZRMapObj> t(MakeObj());
    // 0x09400000 joins the template, hero and unit bits; after reading, 0x08000000 alone is left,
    // and the cell must not show the unit bit either.
    std::vector<TXMLAttribute> attrs3 = {{"x", "3000"}, {"y", "3000"}, {"flags", "0x09400000"}};
    TXMLElement e3 = Element(attrs3);
    t->ReadMapProps(&e3);
    EXPECT_EQ(t->dwFlags, 0x08000000u);
    EXPECT_EQ(t->Cell->flags & kMapObjUnit, 0u);
}

TEST(CZRMapObj, DirectionsAndEntityDirections) {
    World w;
    std::unique_ptr<CZRMapObj> o(MakeObj());
    o->SetDir(0, 0);
    EXPECT_EQ(o->GetDir(), (TPoint{0, 1}));
    World::s_BaseEntity.directions = 1;
    o->SetDir(5, -3);
    EXPECT_EQ(o->DirectionIndex(), 0);  // one direction: always 0
    World::s_BaseEntity.directions = 8;
    o->SetDir(0, 1);
    const int32_t down = o->DirectionIndex();
    o->SetDir(0, -1);
    EXPECT_EQ((o->DirectionIndex() + 4) % 8, down);  // opposite vectors, opposite indices
    o->SetPos(TPoint{100, 100}, true, true);
    // Facing its own position gives a zero vector. The facing was (0, -1) before, so the result
    // shows a reset to (0, 1), not a kept direction.
    o->FacePoint(TPoint{100, 100});
    EXPECT_EQ(o->GetDir(), (TPoint{0, 1}));
}

TEST(CZRMapObj, DestinationLocksAroundEntityPoints) {
    World w;
    World::s_BaseEntity.points[0] = TEntityPoint{0, 0, 11};
    World::s_BaseEntity.points[1] = TEntityPoint{30, 0, 10};
    World::s_BaseEntity.points[2] = TEntityPoint{-30, 0, 9};
    World::s_BaseEntity.points[3] = TEntityPoint{0, 0, 4};  // not a lock point
    std::unique_ptr<CZRMapObj> o(MakeObj());
    std::vector<TXMLAttribute> attrs = {{"x", "4096"}, {"y", "4096"}};
    TXMLElement e = Element(attrs);
    o->ReadMapProps(&e);  // outside the editor: locks are made
    // The type 11 point at the centre yields six locks of radius 40, and one of the other two lock
    // points yields the seventh; the remaining one yields the lock of radius 20.
    EXPECT_EQ(CountLocks(*w.map, 40), 6 + 1);
    EXPECT_EQ(CountLocks(*w.map, 20), 1);
    EXPECT_EQ(CountLocks(*w.map, 80), 0);
    // The six locks of a radius-80 point sit at steps of 1.0466666666666666 radians, 40 away.
    std::vector<TPoint> ring;
    w.map->GetObjGrid().EnumInCircle(4096, 4096, 45, 0xFFFFFFFFu, [&](CZRGridObj* g) {
        const int32_t dx = g->x - 4096, dy = g->y - 4096;
        if (ZrCast<CZRDestLock>(CZRMapObj::FromGrid(g)) && dx * dx + dy * dy >= 35 * 35) ring.push_back(TPoint{g->x, g->y});
        return false;
    });
    ASSERT_EQ(ring.size(), 6u);
    const TPoint c{4096, 4096};
    bool found5 = false;
    // Six steps add up to 6.28, slightly less than a full turn. At the fifth step the offsets are
    // about 19.9 and -34.7; the casts cut toward zero, giving (4115, 4062).
    const TPoint want5{c.x + static_cast<int32_t>(DetCos(5 * 1.0466666666666666) * 40),
                       c.y + static_cast<int32_t>(DetSin(5 * 1.0466666666666666) * 40)};
    for (const TPoint& p : ring) found5 |= p == want5;
    EXPECT_TRUE(found5);
    // The entity is static, so points left behind could give later tests unexpected locks.
    for (auto& p : World::s_BaseEntity.points) p = TEntityPoint{};
}

TEST(CZRMapObj, PersistRoundTripRelinksAndFindsItsClass) {
    World w;
    std::string bytes;
    std::unique_ptr<CZRMapObj> o(MakeObj());
    o->SetPos(TPoint{1234, 567}, true, true);
    o->SetMapFlags(kMapObjBuilding);
    o->SetDir(3, 4);
    o->StartAnim(0, kOffMapPoint, kOffMapPoint, 50, 0);
    const uint32_t handle = o->GetHandle();
    uint32_t timing[4];
    o->GetAnimTiming(timing);
    {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ASSERT_EQ(PersistCatch([&] { s.PersistObject(o.get(), "o", 0); }), nullptr);
        bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // The original has to go first: the loaded object is to come back under the same handle and be
    // linked into the same cell.
    o.reset();
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRMapObj* loaded = nullptr;
    ASSERT_EQ(PersistCatch([&] { PersistObjPtr(loaded, s, "o"); }), nullptr);
    std::unique_ptr<CZRMapObj> l(loaded);
    EXPECT_EQ(l->GetHandle(), handle);
    EXPECT_EQ(l->GetPos(), (TPoint{1234, 567}));
    EXPECT_EQ(l->Cell, w.map->GetObjGrid().CellAt(1234, 567));
    EXPECT_NE(l->Cell->flags & kMapObjBuilding, 0u);
    EXPECT_EQ(l->GetScriptClass(), GetSCRegistry()->FindClass("Base"));
    EXPECT_EQ(l->GetDir(), (TPoint{3, 4}));
    uint32_t timing2[4];
    l->GetAnimTiming(timing2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(timing2[i], timing[i]) << i;
    EXPECT_FALSE(l->IsAnimIdle());  // the animation thread came back with the object
}

TEST(CZRMapObj, ThreadDispatch) {
    World w;
    std::unique_ptr<CZRMapObj> m(MakeObj());
    m->StartScripts();
    // The one thread above the script slots is the animation thread; the script object further
    // down has one more, hence its 2.
    EXPECT_EQ(m->GetMaxThreads(), m->GetMaxScripts() + 1);
    ThreadEntry e{};
    e.id = kThreadInvalid;
    e.owner = m.get();
    m->OnThread(&e);
    ASSERT_FALSE(objtest::g_LogLines.empty());
    EXPECT_EQ(objtest::g_LogLines.back(), "Invalid thread ID: 305419896");
    objtest::g_LogLines.clear();
    e.id = 5000000;  // neither its own nor reserved: to the script threads, which ignore it
    m->OnThread(&e);
    e.id = kThreadCapture;  // a plain map object has no capture scan
    m->OnThread(&e);
    EXPECT_TRUE(objtest::g_LogLines.empty());

    CZRScriptObj* s = w.Spawn("Base", TPoint{100, 100}, 0);
    EXPECT_EQ(s->GetMaxThreads(), s->GetMaxScripts() + 2);
    e.id = kThreadInvalid;
    e.owner = s;
    s->OnThread(&e);
    EXPECT_EQ(objtest::g_LogLines.size(), 1u);
}

namespace {

struct TSoundCall {
    std::string name;
    int32_t priority, channel, x, y;
    uint32_t flags;
    int32_t volume;
};

class CFakeSound : public IZRSound {
public:
    bool CreateSound(const char* name, int32_t priority, int32_t channelType, int32_t x, int32_t y, uint32_t flags,
                     int32_t volume) override {
        calls.push_back(TSoundCall{name, priority, channelType, x, y, flags, volume});
        return true;
    }
    std::vector<TSoundCall> calls;
};

}  // namespace

TEST(CZRMapObj, TheActionMomentPlaysTheAnimationsSoundNearTheView) {
    World w;
    CFakeSound sound;
    TZRPortScope<IZRSound> installed(GetWorld().Ports().sound, &sound);
    // Widened by 1024, this rectangle reaches x 2047 and y 1791.
    CTestMapView view(TRect{0, 0, 1023, 767});
    std::unique_ptr<CZRMapObj> near(MakeObj()), far(MakeObj());
    near->SetPos(TPoint{500, 500}, true, true);
    far->SetPos(TPoint{6000, 6000}, true, true);  // beyond the view widened by 1024
    near->StartAnim(0, kOffMapPoint, kOffMapPoint, 1, 0);
    far->StartAnim(0, kOffMapPoint, kOffMapPoint, 1, 0);
    w.Run(w.Now() + 400);
    ASSERT_EQ(sound.calls.size(), 1u);
    const TSoundCall& c = sound.calls[0];
    EXPECT_EQ(c.name, "step");
    EXPECT_EQ(c.priority, 4000);
    EXPECT_EQ(c.channel, 4);
    EXPECT_EQ(c.x, 500);
    EXPECT_EQ(c.y, 500);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.volume, 100);
    EXPECT_TRUE(near->IsAnimIdle());
    // GetAnim answers -1 while an animation plays, so 0 means the object has settled into the
    // still state of animation 0.
    EXPECT_EQ(near->GetAnim(), 0);
}
