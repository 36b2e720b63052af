// Destination locks: flags, radius, debug text and saved form.
#include "game/movement/dest_lock.h"

#include "engine/files/mem_file.h"
#include "game/movement/movement_world_test.h"
#include "game/objects/sc_registry.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using movetest::World;

TEST(DestLock, CarriesTheLockBitAndTheOwnersRadius) {
    World w;
    CZRUnit* owner = w.Spawn("Enemy", {100, 100});
    // Declared after the World, so the lock is destroyed while the world still stands.
    std::unique_ptr<CZRDestLock> lock(CZRDestLock::CreateFor(owner, {500, 600}));
    EXPECT_EQ(lock->GetScriptClass(), GetSCRegistry()->FindClass("DestLock"));
    EXPECT_TRUE(lock->dwFlags & kMapObjDestLock);
    EXPECT_FALSE(lock->dwFlags & 0x80000000u);
    // Placing the lock must also put its bit on the cell it stands on.
    EXPECT_TRUE(lock->Cell->flags & kMapObjDestLock);
    EXPECT_EQ(lock->GetRadius(), 20);  // the owner's class radius
    lock->SetRadius(7);
    EXPECT_EQ(lock->GetRadius(), 7);
    EXPECT_EQ(MovementRadius(lock.get()), 7);
    // Cuts the tie, so the lock's destructor finds no owner and makes no call into the unit's
    // path.
    lock->DetachOwner();
}

TEST(DestLock, DebugTextShowsTheOwnersHandleOr0) {
    World w;
    CZRUnit* owner = w.Spawn("Walker", {100, 100});
    // A lock from Create has no owner, so its line below must print 0.
    std::unique_ptr<CZRDestLock> free(CZRDestLock::Create(nullptr, {300, 300}, 40));
    std::unique_ptr<CZRDestLock> owned(CZRDestLock::CreateFor(owner, {500, 600}));
    CGrowableMemFile a, b;
    free->DebugPrint(&a);
    owned->DebugPrint(&b);
    EXPECT_NE(a.Bytes().find("x = 300, y = 300\n"), std::string::npos) << a.Bytes();
    EXPECT_NE(a.Bytes().find("Owner unit = 0\n"), std::string::npos) << a.Bytes();
    EXPECT_NE(b.Bytes().find("Owner unit = " + std::to_string(owner->GetHandle()) + "\n"), std::string::npos) << b.Bytes();
    owned->DetachOwner();
}

// Checks only the two ends of the saved bytes, so a change in the map-object part between them
// does not break this test.
TEST(DestLock, SavedFormEndsWithOwnerAndRadius) {
    World w;
    std::unique_ptr<CZRDestLock> lock(CZRDestLock::Create(nullptr, {300, 300}, 40));
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { s.PersistObject(lock.get(), "lock", 0); }), nullptr);
    const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // 0x0C 0x00 is the class number 12 from RegisterMovementClasses, low byte first. At the other
    // end the owner takes two bytes, 0xFFFF for none, and the radius four: 0x28 is 40.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x0C\x00", 2));
    // ... the map-object part, then a null owner reference and the radius 40.
    EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\xFF\xFF\x28\x00\x00\x00", 6));
}
