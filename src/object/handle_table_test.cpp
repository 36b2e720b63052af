/*
 * Tests the handle table directly through its functions, and indirectly through objects that take,
 * swap or lose handles while they are loaded. The fixture starts each test with an empty table and
 * counters at their start, which the exact handle numbers expected below depend on. Log lines are
 * captured, so that the leak report can be checked. The last test compares the occupied-slot walk
 * with a plain scan after each kind of write.
 */
#include "object/handle_table.h"

#include "object/object_errors.h"
#include "object/object_log.h"
#include "object/persist_fixture_test.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// At namespace scope because the log sink is a plain function, which cannot reach the fixture's
// members.
std::vector<std::string> g_LeakLines;
void CaptureLine(const char* line) { g_LeakLines.push_back(line); }

class HandleTable : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        g_LeakLines.clear();
        old = SetObjectLogSink(CaptureLine);
    }
    // The arena is emptied before the table is reset, so loaded objects that free their handles on
    // destruction do so in the table they were loaded into.
    void TearDown() override {
        SetObjectLogSink(old);
        ResetTestArena();
        DestroyPersistentClasses();
        ResetHandleTable();
    }
    ObjectLogSink old = nullptr;
    // Only the addresses matter: the table stores pointers and never reads what they point at.
    int dummy[4] = {};
};

} // namespace

// The counters start at 0 and 50000 and a probe steps on before it looks, so handles 0 and 50000
// come only after a wrap.
TEST_F(HandleTable, FirstHandlesAfterResetAre1And50001) {
    ReportHandleLeaks();
    EXPECT_EQ(AllocSyncHandle(&dummy[0]), 1u);
    EXPECT_EQ(AllocAsyncHandle(&dummy[1]), 50001u);
    EXPECT_EQ(GetHandleObject(1), &dummy[0]);
    EXPECT_EQ(GetHandleObject(50001), &dummy[1]);
}

TEST_F(HandleTable, SyncRangeWrapsToZeroAndFailsWhenFull) {
    // Takes 1 to 49999, which leaves slot 0 as the only free one in the range.
    for (uint32_t h = 1; h < kSyncHandleLimit; ++h) ASSERT_EQ(AllocSyncHandle(&dummy[0]), h);
    EXPECT_EQ(AllocSyncHandle(&dummy[1]), 0u);  // wrapped past 49999
    // The probe starts at 1, goes once round and gives up when it is back at slot 0, the last
    // handle given, so the counter stays 0.
    EXPECT_EQ(AllocSyncHandle(&dummy[2]), kNoHandle);
    EXPECT_EQ(GetLastSyncHandle(), 0u);
    // A freed handle is found however far from the last one it lies, and the local range is untouched.
    FreeHandle(777);
    // The counter is 0, so the probe passes 776 taken slots before it reaches this one.
    EXPECT_EQ(AllocSyncHandle(&dummy[2]), 777u);
    EXPECT_EQ(GetHandleObject(kSyncHandleLimit), nullptr);
}

TEST_F(HandleTable, AsyncRangeWrapsFrom65534To50000AndNeverGivesFFFF) {
    std::vector<uint32_t> got;
    for (;;) {
        uint32_t h = AllocAsyncHandle(&dummy[0]);
        ASSERT_NE(h, kNoHandle);
        got.push_back(h);
        if (h == 65534) break;
    }
    // The first handle is 50001, so the run up to 65534 is 15534 handles long; 50000 has not been
    // given yet.
    EXPECT_EQ(got.size(), 65534u - 50000u);
    for (uint32_t h : got) FreeHandle(h);
    // The step after 65534 would be 65535, which is kNoHandle, so the probe goes on at the sync
    // limit instead.
    EXPECT_EQ(AllocAsyncHandle(&dummy[1]), 50000u);
    EXPECT_EQ(GetHandleObject(kNoHandle), nullptr);
    // Fill the whole local range: 15535 handles, then failure.
    int n = 1;
    while (AllocAsyncHandle(&dummy[1]) != kNoHandle) ++n;
    // The count starts at 1 for handle 50000 taken above, and 50001 to 65534 add 15534. The call
    // that fails is not counted.
    EXPECT_EQ(n, 15535);
    EXPECT_EQ(GetHandleObject(kNoHandle), nullptr);
}

TEST_F(HandleTable, FreedHandleIsTheLastToBeReused) {
    uint32_t a = AllocSyncHandle(&dummy[0]);
    uint32_t b = AllocSyncHandle(&dummy[1]);
    FreeHandle(a);
    // Handles 1 and 2 were given, and 1 is free again, but the probe goes on from 2 and gives 3.
    EXPECT_EQ(AllocSyncHandle(&dummy[2]), b + 1);
}

TEST_F(HandleTable, SetHandleObjectRefusesAnyOccupiedSlot) {
    EXPECT_EQ(SetHandleObject(&dummy[0], 7), nullptr);
    EXPECT_EQ(SetHandleObject(&dummy[0], 7), ERR_HANDLENOTFREE);
    EXPECT_EQ(SetHandleObject(&dummy[1], 7), ERR_HANDLENOTFREE);
    EXPECT_EQ(GetHandleObject(7), &dummy[0]);
}

TEST_F(HandleTable, HandlesAreMaskedTo16Bits) {
    // Slot 0xFFFF exists and can be set by hand, although allocation never gives it. The lookup
    // below finds it because 0x1FFFF & 0xFFFF is 0xFFFF.
    SetHandleObject(&dummy[0], 0xFFFF);
    EXPECT_EQ(GetHandleObject(0x1FFFF), &dummy[0]);
    SetHandleObject(&dummy[1], 0x10005);
    EXPECT_EQ(GetHandleObject(5), &dummy[1]);
}

TEST_F(HandleTable, ReportHandleLeaksLogsEmptiesAndResets) {
    AllocSyncHandle(&dummy[0]);
    AllocAsyncHandle(&dummy[1]);
    ReportHandleLeaks();
    ASSERT_EQ(g_LeakLines.size(), 2u);
    // The report walks the slots upwards, so the synchronised handle comes first. Only the start
    // of the line is compared, since the address differs from run to run.
    EXPECT_EQ(g_LeakLines[0].rfind("Handle leak: handle 1, pointer 0x", 0), 0u);
    EXPECT_EQ(g_LeakLines[1].rfind("Handle leak: handle 50001, pointer 0x", 0), 0u);
    EXPECT_EQ(GetHandleObject(1), nullptr);
    EXPECT_EQ(GetLastSyncHandle(), 0u);
    EXPECT_EQ(GetLastAsyncHandle(), kSyncHandleLimit);
}

TEST_F(HandleTable, SwapHandleMovesSlotsAndFields) {
    struct Case {
        int handleA, handleB;
    };
    // -1 stands for an object without a handle. The cases cover a handle on one side only, on
    // both, and on neither.
    for (Case c : {Case{5, -1}, Case{-1, 5}, Case{5, 9}, Case{-1, -1}}) {
        ResetHandleTable();
        CHandleObject a, b;
        // Give the objects their handles the way a load does.
        auto give = [](CHandleObject& o, int h) {
            // Without a load the object keeps kNoHandle from its construction.
            if (h < 0) return;
            CZRPersistStreamSave s;
            s.AttachPort(std::make_unique<CZRMemPersistPort>());
            uint16_t w = static_cast<uint16_t>(h);
            s.PersistWord(w, nullptr);
            CZRPersistStreamLoad l;
            l.AttachPort(std::make_unique<CZRMemPersistPort>(static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes()));
            ASSERT_EQ(PersistCatch([&] { o.Persist(l); }), nullptr);
        };
        give(a, c.handleA);
        give(b, c.handleB);
        a.SwapHandle(b);
        EXPECT_EQ(a.GetHandle(), c.handleB < 0 ? kNoHandle : uint32_t(c.handleB));
        EXPECT_EQ(b.GetHandle(), c.handleA < 0 ? kNoHandle : uint32_t(c.handleA));
        // The slot has to follow the swap as well as the object's own field: the slot that was a's
        // must now lead to b.
        if (c.handleA >= 0) {
            EXPECT_EQ(GetHandleObject(c.handleA), static_cast<CHandleObject*>(&b));
        }
        if (c.handleB >= 0) {
            EXPECT_EQ(GetHandleObject(c.handleB), static_cast<CHandleObject*>(&a));
        }
    }
}

TEST_F(HandleTable, LoadingIntoATakenSlotFailsAndLeavesTheTableIntact) {
    RegisterTestClasses();
    CTestAll original;
    // This fills the slot only; the object itself is not told of a handle.
    SetHandleObject(static_cast<CHandleObject*>(&original), 5);
    std::string bytes;
    CTestAll saved;
    ASSERT_EQ(SaveToBytes(&saved, &bytes), nullptr);
    // Patch the saved handle (after the u16 class id) to 5.
    bytes[2] = 5;
    bytes[3] = 0;
    CZRPersistent* root = nullptr;
    EXPECT_EQ(LoadFromBytes(bytes, &root), ERR_HANDLENOTFREE);
    // The object made by the failed load is still in the arena, which is how the test gets at it.
    ASSERT_EQ(TestArena().size(), 1u);
    auto* loaded = ZrCast<CTestAll>(TestArena()[0].get());
    // Had it kept 5, it would claim a slot that belongs to another object.
    EXPECT_EQ(loaded->GetHandle(), kNoHandle);
    ResetTestArena();  // the loaded object's destructor must not free slot 5
    EXPECT_EQ(GetHandleObject(5), static_cast<CHandleObject*>(&original));
    // The slot was filled by hand, so it is cleared by hand before the object it points at goes
    // out of scope.
    FreeHandle(5);
}

TEST_F(HandleTable, LoadingNoHandleFreesTheConstructorsHandle) {
    CHandleObject obj;
    std::string bytes = "\xFF\xFF";
    // Give it a handle first, as a threadable's constructor would.
    CZRPersistStreamLoad give;
    // The word 0x000C is handle 12. The length keeps the zero byte, which would otherwise end the
    // string.
    give.AttachPort(std::make_unique<CZRMemPersistPort>(std::string("\x0C\x00", 2)));
    ASSERT_EQ(PersistCatch([&] { obj.Persist(give); }), nullptr);
    ASSERT_EQ(obj.GetHandle(), 12u);
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { obj.Persist(l); }), nullptr);
    EXPECT_EQ(obj.GetHandle(), kNoHandle);
    EXPECT_EQ(GetHandleObject(12), nullptr);
}

TEST_F(HandleTable, HandleManagerCountersRoundTripAndAreChecked) {
    AllocSyncHandle(&dummy[0]);
    AllocSyncHandle(&dummy[0]);
    AllocAsyncHandle(&dummy[0]);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { PersistHandleManager(s); }), nullptr);
    std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // Two little-endian dwords: the sync counter 2, then the local counter 0x0000C351 = 50001.
    ASSERT_EQ(bytes, std::string("\x02\x00\x00\x00\x51\xC3\x00\x00", 8));
    // Puts the counters back to 0 and 50000, so the values checked below can only come from the
    // load.
    ResetHandleTable();
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { PersistHandleManager(l); }), nullptr);
    EXPECT_EQ(GetLastSyncHandle(), 2u);
    EXPECT_EQ(GetLastAsyncHandle(), 50001u);

    // Each input has one counter just outside its range and the other valid: first a sync counter
    // of 0xC350 = 50000, the limit itself, then a local counter of 0xFFFF, the no-handle value.
    for (std::string bad : {std::string("\x50\xC3\x00\x00\x51\xC3\x00\x00", 8), std::string("\x01\x00\x00\x00\xFF\xFF\x00\x00", 8)}) {
        CZRPersistStreamLoad b;
        b.AttachPort(std::make_unique<CZRMemPersistPort>(bad));
        EXPECT_EQ(PersistCatch([&] { PersistHandleManager(b); }), ERR_INVALIDFORMAT);
    }
}

// The occupied-slot walk must agree with a scan of every slot whatever wrote the slots: allocation
// in both ranges, set, free, swap (with an empty slot too), the leak report and the reset, with
// slots on both sides of 64-slot word edges and at the ends of the table.
TEST_F(HandleTable, NextUsedHandleFindsExactlyTheOccupiedSlots) {
    auto walk = [](uint32_t from, uint32_t limit) {
        std::vector<uint32_t> out;
        // With nothing left NextUsedHandle answers the limit, even one beyond the table, and that
        // ends the loop.
        for (uint32_t h = NextUsedHandle(from, limit); h < limit; h = NextUsedHandle(h + 1, limit)) out.push_back(h);
        return out;
    };
    auto scan = [](uint32_t from, uint32_t limit) {
        std::vector<uint32_t> out;
        // Handles are masked to 16 bits, so without the second condition 65536 would read slot 0
        // again.
        for (uint32_t h = from; h < limit && h < kHandleSlots; ++h)
            if (GetHandleObject(h)) out.push_back(h);
        return out;
    };
    auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        // {63, 129} starts on the last bit of one 64-slot word and ends one bit into the word
        // after next, {64, 64} is empty, and two limits lie beyond the table.
        for (auto [from, limit] : std::vector<std::pair<uint32_t, uint32_t>>{
                 {0, kSyncHandleLimit}, {0, kHandleSlots}, {63, 129}, {64, 64}, {kSyncHandleLimit, kHandleSlots + 5}, {65535, 70000}})
            EXPECT_EQ(walk(from, limit), scan(from, limit)) << from << ".." << limit;
    };
    agree("empty");
    EXPECT_EQ(NextUsedHandle(0, kHandleSlots), kHandleSlots);
    for (uint32_t h : {0u, 63u, 64u, 127u, 128u, 49999u, 50000u, 65535u}) ASSERT_EQ(SetHandleObject(&dummy[0], h), nullptr);
    agree("set");
    EXPECT_EQ(NextUsedHandle(1, 64), 63u);
    EXPECT_EQ(NextUsedHandle(65, 127), 127u);  // the limit is not part of the range
    EXPECT_EQ(NextUsedHandle(129, kSyncHandleLimit), 49999u);
    FreeHandle(63);
    FreeHandle(65535);
    agree("freed");
    // Slot 65 is empty, so the pointer moves there and 64 becomes empty; both occupied bits have
    // to change.
    SwapHandleObjects(64, 65);
    SwapHandleObjects(49999, 1000);
    agree("swapped");
    EXPECT_EQ(NextUsedHandle(1, 200), 65u);
    // SetHandleObject does not move the counters, so these probes still start at 1 and 50001, both
    // free.
    const uint32_t a = AllocSyncHandle(&dummy[1]), b = AllocAsyncHandle(&dummy[2]);
    ASSERT_NE(a, kNoHandle);
    ASSERT_NE(b, kNoHandle);
    agree("allocated");
    ReportHandleLeaks();
    agree("leaks reported");
    EXPECT_EQ(NextUsedHandle(0, kHandleSlots), kHandleSlots);
    // The report has just emptied the table, so one slot is filled to give the reset something to
    // clear.
    ASSERT_EQ(SetHandleObject(&dummy[3], 4242), nullptr);
    ResetHandleTable();
    agree("reset");
    EXPECT_EQ(NextUsedHandle(0, kHandleSlots), kHandleSlots);
}
