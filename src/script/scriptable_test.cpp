/*
 * Runs small compiled scripts on scriptables under a real scheduler and checks what they emit,
 * when, and which callbacks their objects receive. A World resets the process-wide tables,
 * installs a scheduler and holds the script library; test natives record into the shared list
 * g_Emitted while RunUntil moves game time on. The first tests each look at one rule of script
 * slots. The later ones compare a run of many objects with one that is saved halfway, loaded into
 * a fresh World and continued: both must give the same checksum and emitted list.
 */
#include "script/scriptable.h"

#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "script/code_block.h"
#include "script/code_store.h"
#include "script/script_compile.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace scriptable_test {

// (game time, object handle, slot, value) of every Emit call.
using Emitted = std::tuple<uint32_t, uint32_t, int32_t, int32_t>;
// Shared by all tests, so the fixture's SetUp and the run helpers clear it themselves.
std::vector<Emitted> g_Emitted;

// Object and slot come from the globals that ProcessScript sets around a slice, so the entry names
// the thread that really ran.
int Emit(CScriptStack& st, const ScriptOperand&) {
    int32_t v = st.PopI32();
    CZRScriptable* obj = GetRunningScriptable();
    CZRThreadManager* s = GetGameScheduler(0);
    g_Emitted.emplace_back(s ? s->GetTime() : 0, obj ? obj->GetHandle() : 0xFFFF, GetRunningScriptSlot(), v);
    return kNativeDone;
}

// A latent wait that finishes at once and suspends the thread.
int WaitSuspended(CScriptStack& st, const ScriptOperand&) {
    // The signature declares no parameters, but a latent call still has one byte on the stack for
    // the native to take.
    st.Drop(1);
    return kNativeSuspend;
}

// Stop or restart the running script's own slot from inside its slice.
int StopSelf(CScriptStack&, const ScriptOperand&) {
    // The slice is still running here, so OnThreadEnd only marks the record as ended;
    // ProcessScript frees it, with its interpreter, once Run has returned.
    GetRunningScriptable()->StopScript(static_cast<uint32_t>(GetRunningScriptSlot()), true, false);
    return kNativeDone;
}
int RestartSelf(CScriptStack&, const ScriptOperand&) {
    // StartThread finds the slot busy and ends the running thread without OnScriptEnd, then
    // schedules "one" 5 ms later. ProcessScript returns early for the ended record, so it does not
    // touch the new entry.
    GetRunningScriptable()->RunScript(static_cast<uint32_t>(GetRunningScriptSlot()), "one", 5, 0, nullptr, 0);
    return kNativeDone;
}

uint32_t RegisterTestNatives(CScriptEngine& e) {
    e.RegisterFunctionSig(Emit, "Emit", "void, int v");
    e.RegisterLatentFunctionSig(WaitSuspended, "WaitSuspended", 0, "void");
    e.RegisterFunctionSig(StopSelf, "StopSelf", "void");
    e.RegisterFunctionSig(RestartSelf, "RestartSelf", "void");
    return 0;
}

// A fresh engine: handle table, strings, script engine with the test natives, library and the
// synchronised scheduler with its checksum word.
struct World {
    // Handles go into every emitted entry, so two runs can only match when each starts from an
    // empty handle table.
    World() {
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        ResetScriptEngine();
        static const ScriptModuleCallback callbacks[] = {RegisterTestNatives};
        EXPECT_EQ(GetScriptEngine().Setup(callbacks, 1, nullptr), nullptr);
        ResetScriptLibrary();
        scheduler = std::make_unique<CZRThreadManager>(1000, 32);
        SetGameSchedulers(scheduler.get(), nullptr, nullptr);
        scheduler->SetChecksumWord(&checksum);
    }
    // Objects go first: their destructors end their threads through the scheduler, and their
    // records point at names and code in the library. The current store is cleared before it is
    // deleted, so that the global does not dangle.
    ~World() {
        objects.clear();
        SetCurrentCodeStore(nullptr);
        store.reset();
        scheduler.reset();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        ResetScriptLibrary();
        ResetScriptEngine();
        ResetScriptStrings();
        ResetScriptBlocks();
        ResetHandleTable();
    }
    // A failed ASSERT returns from Load only; the calling test carries on.
    void Load(const char* name, const char* text, const char* sig) {
        ASSERT_EQ(GetScriptLibrary().CompileAndStore(name, text, sig, false), nullptr) << GetLastCompileMessages();
    }

    // The scheduler keeps this member's address, so a World must stay where it was built.
    uint32_t checksum = 0;
    std::unique_ptr<CZRThreadManager> scheduler;
    std::unique_ptr<CCompiledCodeStore> store;
    std::vector<std::unique_ptr<CZRScriptable>> objects;
};

// Counts the callbacks a test wants to see.
class CTestScriptable : public CZRScriptable {
public:
    using CZRScriptable::CZRScriptable;
    // The unusual answer 7 lets a test see that StopScript passes it on.
    int OnScriptEnd(uint32_t slot, bool failed) override {
        ends.emplace_back(slot, failed);
        return 7;
    }
    // Not reached for a slice whose thread was stopped or restarted from inside, because
    // ProcessScript returns before this call.
    int AfterScriptStep(uint32_t, uint32_t executed) override {
        steps.push_back(executed);
        return endAfterStep;
    }
    std::vector<std::pair<uint32_t, bool>> ends;
    std::vector<uint32_t> steps;
    int endAfterStep = 0;
};

// Test objects are locals while the world is a fixture member, so the objects are destroyed while
// their scheduler still exists.
class ScriptableTest : public ::testing::Test {
protected:
    void SetUp() override { g_Emitted.clear(); }
    std::unique_ptr<CTestScriptable> Make(uint32_t slots) {
        auto obj = std::make_unique<CTestScriptable>(world.scheduler.get(), false, true, true);
        // Needed before any start: with the initial 0 slots, StartThread answers ERR_BADPARAMS for
        // each slot.
        obj->SetMaxScripts(slots);
        return obj;
    }
    World world;
};

TEST_F(ScriptableTest, SlotsAreThreadIdsFromTheBase) {
    world.Load("one", "Emit(1); return;", "void");
    auto obj = Make(4);
    EXPECT_EQ(obj->GetMaxThreads(), 4u);
    ASSERT_EQ(obj->RunScript(3, "one", 10, 0, nullptr, 0), nullptr);
    // The base is written out as a number, so changing kScriptThreadIdBase fails here.
    EXPECT_NE(obj->FindThread(0x4BA74BD + 3), nullptr);
    EXPECT_TRUE(obj->IsScriptRunning(3));
    EXPECT_EQ(obj->RunScript(0, "none", 0, 0, nullptr, 0), ERR_NOTFOUND);
    // Four slots are numbered 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(obj->RunScript(4, "one", 0, 0, nullptr, 0), ERR_BADPARAMS);
    // A script whose arguments do not fit is refused and leaves the slot free.
    world.Load("takes", "Emit(a);", "void, int a");
    // The interpreter reports the missing argument before StartThread schedules anything, which is
    // why the slot stays empty.
    EXPECT_EQ(obj->RunScript(1, "takes", 0, 0, nullptr, 0), ERR_BADPARAMS);
    EXPECT_EQ(obj->GetScriptThread(1), nullptr);

    uint32_t slot = 99;
    ASSERT_EQ(obj->RunScript(0, "one", 10, 0, nullptr, 0), nullptr);
    // Slots 0 and 3 are busy, so the search from 0 gives 1. Once 1 is taken it gives 2, and the
    // range 3 to 3 holds only a busy slot.
    EXPECT_TRUE(obj->FindFreeScriptSlot(&slot, 0, -1));
    EXPECT_EQ(slot, 1u);
    ASSERT_EQ(obj->RunScript(1, "one", 10, 0, nullptr, 0), nullptr);
    EXPECT_TRUE(obj->FindFreeScriptSlot(&slot, 0, -1));
    EXPECT_EQ(slot, 2u);
    EXPECT_FALSE(obj->FindFreeScriptSlot(&slot, 3, 3));
}

TEST_F(ScriptableTest, AScriptThatEndsInItsFirstSliceEndsItsThreadThere) {
    world.Load("one", "Emit(1); return;", "void");
    world.Load("kill", "Emit(2); KillScript(); Emit(3);", "void");
    auto obj = Make(2);
    ASSERT_EQ(obj->RunScript(0, "one", 5, 0, nullptr, 0), nullptr);
    ASSERT_EQ(obj->RunScript(1, "kill", 5, 0, nullptr, 0), nullptr);
    world.scheduler->RunUntil(5);
    EXPECT_EQ(obj->GetThreadCount(), 0u);
    ASSERT_EQ(obj->ends.size(), 2u);
    EXPECT_EQ(obj->ends[0], std::make_pair(0u, false));
    // KillScript leaves the aborted status, which arrives as failed = true; Emit(3) after it does
    // not run.
    EXPECT_EQ(obj->ends[1], std::make_pair(1u, true));
    ASSERT_EQ(g_Emitted.size(), 2u);
    EXPECT_EQ(std::get<0>(g_Emitted[0]), 5u);
    EXPECT_EQ(std::get<2>(g_Emitted[1]), 1);
    EXPECT_EQ(GetRunningScriptable(), nullptr);
    EXPECT_EQ(GetRunningScriptSlot(), -1);
}

TEST_F(ScriptableTest, SleepWaitsInGameTimeAndSlicesAreBudgeted) {
    world.Load("sleeper", "Emit(1); Sleep(100); Emit(2); Sleep(50); Emit(3);", "void");
    world.Load("spin", "int i; while (i < 40000) i += 1; Emit(i);", "void");
    auto obj = Make(2);
    // The waits of 100 and 50 ms take the place of the 20 ms call interval, hence the emits at 0,
    // 100 and 150.
    ASSERT_EQ(obj->RunScript(0, "sleeper", 0, 20, nullptr, 0), nullptr);
    ASSERT_EQ(obj->RunScript(1, "spin", 0, 20, nullptr, 0), nullptr);
    world.scheduler->RunUntil(1000);
    std::vector<std::pair<uint32_t, int32_t>> seen;
    for (auto& e : g_Emitted) seen.emplace_back(std::get<0>(e), std::get<3>(e));
    // The spinning slot needs several 15000-instruction slices, 20 ms apart.
    std::vector<std::pair<uint32_t, int32_t>> expect{{0, 1}, {100, 2}, {150, 3}, {520, 40000}};
    // 520 is 26 intervals of 20 ms, so the loop ends in its 27th slice: 26 full slices are 390000
    // instructions, roughly ten for each of the 40000 rounds.
    EXPECT_EQ(seen, expect);
    ASSERT_GT(obj->steps.size(), 2u);
    // Both slots append to steps. Slot 0 was queued first, so index 1 is the spinning slot's first
    // slice, which used its whole budget.
    EXPECT_EQ(obj->steps[1], kScriptSliceBudget);
}

TEST_F(ScriptableTest, SuspendingLatentWaitAndResume) {
    world.Load("wait", "Emit(1); WaitSuspended(); Emit(2);", "void");
    auto obj = Make(1);
    ASSERT_EQ(obj->RunScript(0, "wait", 0, 0, nullptr, 0), nullptr);
    world.scheduler->RunUntil(100);
    // A suspended thread keeps its entry and record but does not count as running.
    EXPECT_FALSE(obj->IsScriptRunning(0));
    EXPECT_NE(obj->GetScriptThread(0), nullptr);
    EXPECT_EQ(g_Emitted.size(), 1u);
    obj->ResumeScript(0);
    world.scheduler->RunUntil(200);
    EXPECT_EQ(g_Emitted.size(), 2u);
    EXPECT_EQ(obj->GetScriptThread(0), nullptr);
}

TEST_F(ScriptableTest, AfterScriptStepCanEndTheThreadWithoutNotice) {
    world.Load("forever", "while (1) Sleep(10);", "void");
    auto obj = Make(1);
    // ProcessScript returns straight after a non-zero answer, without posting the entry again, so
    // the thread ends after one step and OnScriptEnd is not called.
    obj->endAfterStep = 1;
    ASSERT_EQ(obj->RunScript(0, "forever", 0, 0, nullptr, 0), nullptr);
    world.scheduler->RunUntil(50);
    EXPECT_EQ(obj->GetThreadCount(), 0u);
    EXPECT_TRUE(obj->ends.empty());
    EXPECT_EQ(obj->steps.size(), 1u);
}

TEST_F(ScriptableTest, StartingInABusySlotEndsTheOldThread) {
    world.Load("forever", "while (1) Sleep(10);", "void");
    world.Load("one", "Emit(1);", "void");
    auto obj = Make(1);
    ASSERT_EQ(obj->RunScript(0, "forever", 0, 0, nullptr, 0), nullptr);
    world.scheduler->RunUntil(15);
    ScriptThread* old = obj->GetScriptThread(0);
    ASSERT_EQ(obj->RunScript(0, "one", 0, 0, nullptr, 0), nullptr);
    // The addresses must differ, since StartThread allocates the new record before ending the old
    // thread frees the old one.
    EXPECT_NE(obj->GetScriptThread(0), old);
    world.scheduler->RunUntil(30);
    EXPECT_EQ(g_Emitted.size(), 1u);
    EXPECT_EQ(obj->GetThreadCount(), 0u);
    // Stopping an empty slot with notification still tells OnScriptEnd.
    EXPECT_EQ(obj->StopScript(0, true, true), 7);
    // Without notify the answer is 0 and OnScriptEnd is not asked.
    EXPECT_EQ(obj->StopScript(0, false, true), 0);
}

TEST_F(ScriptableTest, AScriptMayStopOrRestartItsOwnSlot) {
    world.Load("one", "Emit(1);", "void");
    world.Load("stopper", "Emit(2); StopSelf(); Emit(3); Sleep(10); Emit(4);", "void");
    world.Load("restarter", "Emit(5); RestartSelf(); Emit(6); Sleep(10); Emit(7);", "void");
    auto obj = Make(2);
    ASSERT_EQ(obj->RunScript(0, "stopper", 0, 0, nullptr, 0), nullptr);
    ASSERT_EQ(obj->RunScript(1, "restarter", 0, 0, nullptr, 0), nullptr);
    world.scheduler->RunUntil(100);
    std::vector<int32_t> values;
    for (auto& e : g_Emitted) values.push_back(std::get<3>(e));
    // The slice runs on to its wait; the thread is gone (or replaced) when the slice returns.
    EXPECT_EQ(values, (std::vector<int32_t>{2, 3, 5, 6, 1}));
    EXPECT_EQ(obj->GetThreadCount(), 0u);
    // Slot 0's entry comes from StopSelf's own notification. Slot 1's comes from "one" finishing
    // normally; the restart itself adds none.
    ASSERT_EQ(obj->ends.size(), 2u);
    EXPECT_EQ(obj->ends[0], std::make_pair(0u, false));
    EXPECT_EQ(obj->ends[1], std::make_pair(1u, false));
}

TEST_F(ScriptableTest, BareCodeBlocksRunAndAreFreedWithTheThread) {
    uint32_t size = 0;
    uint8_t* block = CompileScript("Emit(9);", "void", &size);
    ASSERT_NE(block, nullptr);
    auto obj = Make(1);
    // A successful start hands the block to the interpreter, which frees it with the thread; the
    // test must not free it too.
    ASSERT_EQ(obj->RunCode(0, block, true, 0, 0, nullptr, 0), nullptr);
    world.scheduler->RunUntil(1);
    EXPECT_EQ(g_Emitted.size(), 1u);
}

// ---- saving and loading ----

const char kWalker[] =
    "// void, int seed\n"
    "int x = 0; int n = 0; str s = 'w';\n"
    "x = seed;\n"
    "while (1) {\n"
    "  x = (x * 1103 + 12345) % 65536;\n"
    "  if (x < 0) x = -x;\n"
    "  s = s + x % 10;\n"
    "  if (StrLen(s) > 12) s = StrMid(s, 6, 6);\n"
    "  Emit(x * 100 + StrLen(s));\n"
    "  n += 1;\n"
    "  if (n % 5 == 0) { [ int k; for (k = 0; k < 2000; k += 1) x += k % 3; ] }\n"
    "  Sleep((x % 5 + 1) * 80);\n"
    "}\n";
// The wait is three times 80, so the counter stays on its own residue.
const char kCounter[] = "int i; for (i = 0; ; i += 1) { Emit(-i); Sleep(240); }";

// Entries due at the same game time are delivered in the order they were queued, and a load
// queues them in the order the objects are read, not in the order they were posted. So that
// the comparison below does not depend on that, no two threads are ever due at the same time:
// object i runs its slots at times i and 40 + i modulo 80, and every wait and call interval is a
// multiple of 80.
constexpr uint32_t kResidues = 80;

// The emitted list covers only the second half of a run, the part that follows the save.
struct RunResult {
    uint32_t checksum;
    std::vector<Emitted> emitted;
};

void StartObjects(World& w, int count) {
    w.Load("walker", kWalker, "void, int seed");
    w.Load("counter", kCounter, "void");
    for (int i = 0; i < count; ++i) {
        auto obj = std::make_unique<CZRScriptable>(w.scheduler.get(), false, true, true);
        obj->SetMaxScripts(3);
        // With seed 3 the walker's first x is (3 * 1103 + 12345) % 65536 = 15654, so it waits (4 +
        // 1) * 80 = 400 ms.
        int32_t seed = 17 * i + 3;
        ScriptArg arg = ScriptArg::Value(&seed, 4);
        ASSERT_EQ(obj->RunScript(0, "walker", static_cast<uint32_t>(i), kResidues, &arg, 1), nullptr);
        // Slot 1 stays empty, so saving also has to cope with a gap between used slots.
        ASSERT_EQ(obj->RunScript(2, "counter", static_cast<uint32_t>(40 + i), kResidues, nullptr, 0), nullptr);
        w.objects.push_back(std::move(obj));
    }
}

std::string SaveObjects(World& w, bool withStore) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    std::unique_ptr<CCompiledCodeStore> store;
    if (withStore) {
        store = std::make_unique<CCompiledCodeStore>();
        // Must be current before the objects are saved: PersistThreadParams registers each
        // thread's code with it.
        SetCurrentCodeStore(store.get());
    }
    ErrName err = PersistCatch([&] {
        uint32_t count = static_cast<uint32_t>(w.objects.size());
        uint32_t time = w.scheduler->GetTime();
        s.PersistDword(count, "count");
        s.PersistDword(time, "time");
        s.PersistDword(w.checksum, "checksum");
        for (auto& obj : w.objects) obj->Persist(s);
        // Written last, when all threads have registered their code.
        if (store) store->Persist(s);
    });
    // The store is local to this function, so the global pointer must be cleared before it goes.
    SetCurrentCodeStore(nullptr);
    EXPECT_EQ(err, nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

ErrName LoadObjects(World& w, const std::string& bytes, bool withStore) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    if (withStore) {
        // Held by the World, which deletes it only after the objects.
        w.store = std::make_unique<CCompiledCodeStore>();
        SetCurrentCodeStore(w.store.get());
    }
    // Loading schedules the saved entries; those steps are not part of the game's checksum.
    w.scheduler->SetChecksumWord(nullptr);
    ErrName err = PersistCatch([&] {
        uint32_t count = 0, time = 0, checksum = 0;
        s.PersistDword(count, "count");
        s.PersistDword(time, "time");
        s.PersistDword(checksum, "checksum");
        // Stops a damaged count before objects are created for it.
        if (count > 1000) throw CZRPersistException(ERR_INVALIDFORMAT);
        // Brings the still empty scheduler to the saved time before the objects' entries are
        // added.
        w.scheduler->RunUntil(time);
        w.checksum = checksum;
        for (uint32_t i = 0; i < count; ++i) {
            // Starts with no slots; Persist reads MaxScripts before the threads.
            w.objects.push_back(std::make_unique<CZRScriptable>());
            w.objects.back()->Persist(s);
        }
        // With a store, loaded threads have only queued, empty interpreters until this point.
        if (w.store) w.store->Persist(s);
    });
    w.scheduler->SetChecksumWord(&w.checksum);
    return err;
}

// Object 39 uses residues 39 and 79; an object 40 would share residue 40 with slot 2 of object 0.
constexpr int kObjects = 40;  // at most 40: see kResidues
constexpr uint32_t kRunTime = 6000;

RunResult RunStraight() {
    World w;
    g_Emitted.clear();
    StartObjects(w, kObjects);
    w.scheduler->RunUntil(kRunTime / 2);
    g_Emitted.clear();
    w.scheduler->RunUntil(kRunTime);
    return {w.checksum, g_Emitted};
}

RunResult RunSavedAndLoaded(bool withStore) {
    std::string bytes;
    {
        // This World must be gone before the next is built, as its destructor resets the global
        // tables the next one uses.
        World w;
        g_Emitted.clear();
        StartObjects(w, kObjects);
        w.scheduler->RunUntil(kRunTime / 2);
        bytes = SaveObjects(w, withStore);
    }
    World w;
    // Without a store, threads find their code here by name and its checksum must equal the saved
    // one.
    w.Load("walker", kWalker, "void, int seed");
    w.Load("counter", kCounter, "void");
    EXPECT_EQ(LoadObjects(w, bytes, withStore), nullptr);
    g_Emitted.clear();
    w.scheduler->RunUntil(kRunTime);
    return {w.checksum, g_Emitted};
}

TEST(ScriptableDeterminism, ObjectsRunTheSameAfterASaveAndLoad) {
    RunResult a = RunStraight();
    // Two plain runs must agree first, or a difference after loading would say nothing about
    // saving.
    RunResult b = RunStraight();
    EXPECT_EQ(a.checksum, b.checksum);
    EXPECT_EQ(a.emitted, b.emitted);
    // Guards against matching but nearly empty lists. The counters alone emit 12 times each in the
    // second half, 480 in all, so the walkers must have run too.
    ASSERT_GT(a.emitted.size(), 500u);

    RunResult c = RunSavedAndLoaded(false);
    // Prints only the first difference; lists of unequal length are caught by the comparison
    // below.
    for (size_t i = 0; i < c.emitted.size() && i < a.emitted.size(); ++i) {
        if (c.emitted[i] != a.emitted[i]) {
            auto& x = a.emitted[i];
            auto& y = c.emitted[i];
            ADD_FAILURE() << i << ": " << std::get<0>(x) << " " << std::get<1>(x) << " " << std::get<2>(x) << " "
                          << std::get<3>(x) << " vs " << std::get<0>(y) << " " << std::get<1>(y) << " " << std::get<2>(y)
                          << " " << std::get<3>(y);
            break;
        }
    }
    EXPECT_EQ(c.checksum, a.checksum);
    EXPECT_TRUE(c.emitted == a.emitted) << c.emitted.size() << " vs " << a.emitted.size();

    RunResult d = RunSavedAndLoaded(true);
    EXPECT_EQ(d.checksum, a.checksum);
    EXPECT_TRUE(d.emitted == a.emitted) << d.emitted.size() << " vs " << a.emitted.size();
}

TEST(ScriptableDeterminism, ChangedLibraryCodeRefusesTheSavedThread) {
    std::string bytes;
    {
        World w;
        StartObjects(w, 2);
        w.scheduler->RunUntil(100);
        bytes = SaveObjects(w, false);
    }
    World w;
    // Same name and signature but another body, so the checksum differs from the saved hash and
    // loading the thread throws.
    w.Load("walker", "// void, int seed\nwhile (1) Sleep(seed);", "void, int seed");
    w.Load("counter", kCounter, "void");
    EXPECT_EQ(LoadObjects(w, bytes, false), ERR_INVALIDFORMAT);
}

TEST(ScriptableDeterminism, BareCodeThreadsCannotBeSaved) {
    World w;
    uint32_t size = 0;
    uint8_t* block = CompileScript("while (1) Sleep(5);", "void", &size);
    ASSERT_NE(block, nullptr);
    auto obj = std::make_unique<CZRScriptable>(w.scheduler.get(), false, true, true);
    obj->SetMaxScripts(1);
    // No scriptId is given, so the record's ScriptID stays null and PersistThreadParams throws
    // before it writes anything for the thread.
    ASSERT_EQ(obj->RunCode(0, block, true, 0, 0, nullptr, 0), nullptr);
    w.objects.push_back(std::move(obj));
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { w.objects[0]->Persist(s); }), ERR_WHATAMESS);
}

}  // namespace scriptable_test
