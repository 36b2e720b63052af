#include "session/game_context.h"

#include "game/objects/sc_registry.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "script/code_store.h"
#include "script/environment.h"
#include "script/script_library.h"
#include "script/script_value.h"
#include "script/scriptable.h"
#include "session/basic_game.h"
#include "session/game_time.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

IZRUnitHolder* NoHolder(uint16_t) { return nullptr; }

// What one game has installed in the lower layers, set and read back while its context is current.
struct TInstalled {
    int object = 0;
    uint32_t handle = kNoHandle;
    uint8_t frame[8] = {};
    uint16_t frameHandle = kNullScriptHandle;
    CZRThreadManager sync{8, 4};
    CZRThreadManager ui{8, 4};
    uint32_t scriptWord = 0;
    CCompiledCodeStore store;
    CZRBasicGame* game = nullptr;
    CScriptLibrary* library = nullptr;

    void Install(int32_t environmentValue, uint32_t stopTick, uint32_t checksum) {
        handle = AllocSyncHandle(&object);
        frameHandle = RegisterScriptBlock(frame, sizeof frame);
        SetGameSchedulers(&sync, &ui, nullptr);
        SetScriptStateHashWord(&scriptWord);
        SetCurrentCodeStore(&store);
        CreateEnvironment()->WriteInt("/value", environmentValue);
        SetBasicGame(std::make_unique<CZRBasicGame>());
        game = GetCurrentGame();
        library = &GetScriptLibrary();
        GameStopTick() = stopTick;
        GetWorld().State().syncChecksum = checksum;
    }
    void Expect(int32_t environmentValue, uint32_t stopTick, uint32_t checksum) const {
        EXPECT_EQ(GetHandleObject(handle), &object);
        EXPECT_EQ(ResolveScriptRef(ScriptRef{frameHandle, 0}, sizeof frame), frame);
        EXPECT_EQ(GetGameScheduler(0), &sync);
        EXPECT_EQ(GetGameScheduler(1), &ui);
        EXPECT_EQ(GetScriptStateHashWord(), &scriptWord);
        EXPECT_EQ(GetCurrentCodeStore(), &store);
        ASSERT_NE(GetEnvironment(), nullptr);
        EXPECT_EQ(GetEnvironment()->ReadInt("/value"), environmentValue);
        EXPECT_EQ(GetCurrentGame(), game);
        EXPECT_EQ(&GetScriptLibrary(), library);
        EXPECT_EQ(GameStopTick(), stopTick);
        EXPECT_EQ(GetWorld().State().syncChecksum, checksum);
    }
    // Takes out of the current context what Install put in.
    void Remove() {
        SetBasicGame(nullptr);
        DeleteEnvironment();
        ResetScriptLibrary();
        SetCurrentCodeStore(nullptr);
        SetScriptStateHashWord(nullptr);
        SetGameSchedulers(nullptr, nullptr, nullptr);
        FreeHandle(handle);
        UnregisterScriptBlock(frameHandle);
        GameStopTick() = 0;
        GetWorld().ResetState();
    }
};

// A process's game and a second game's context, switched back and forth: each sees only its own
// world, handles and script blocks, schedulers, script hooks, library and environment, game and stop tick, and finds them again
// after the other ran.
TEST(GameContextTest, EachContextKeepsItsOwnInstancesAcrossSwitches) {
    ASSERT_EQ(&CurrentGameContext(), &GetProcessGameContext());
    GetWorld().Hooks().unitHolder = NoHolder;
    CreateSCRegistry();
    TInstalled process, second;
    process.Install(1, 5, 11);

    auto context = std::make_unique<CZRGameContext>();
    // Made, not current yet.
    EXPECT_EQ(&GetWorld(), &GetProcessWorld());
    process.Expect(1, 5, 11);

    EXPECT_EQ(MakeGameContextCurrent(context.get()), &GetProcessGameContext());
    EXPECT_EQ(&CurrentGameContext(), context.get());
    // A world of its own with the process world's wiring, and everything else empty.
    EXPECT_NE(&GetWorld(), &GetProcessWorld());
    EXPECT_EQ(GetWorld().Hooks().unitHolder, &NoHolder);
    EXPECT_NE(GetSCRegistry(), nullptr);
    EXPECT_EQ(GetHandleObject(process.handle), nullptr);
    EXPECT_FALSE(IsScriptBlockHandle(process.frameHandle));
    EXPECT_EQ(GetGameScheduler(0), nullptr);
    EXPECT_EQ(GetScriptStateHashWord(), nullptr);
    EXPECT_EQ(GetCurrentCodeStore(), nullptr);
    EXPECT_EQ(GetEnvironment(), nullptr);
    EXPECT_EQ(GetCurrentGame(), nullptr);
    EXPECT_EQ(GameStopTick(), 0u);
    EXPECT_EQ(GetWorld().State().syncChecksum, 0u);
    CZRSCRegistry* secondClasses = GetSCRegistry();
    second.Install(2, 7, 13);
    EXPECT_NE(second.library, process.library);
    // Its own handle counters: the first handle it gives is the one the process's table gave first.
    EXPECT_EQ(second.handle, process.handle);
    EXPECT_EQ(second.frameHandle, process.frameHandle);

    {
        CZRGameContextScope scope(nullptr);
        EXPECT_EQ(&GetWorld(), &GetProcessWorld());
        EXPECT_NE(GetSCRegistry(), secondClasses);
        process.Expect(1, 5, 11);
    }
    EXPECT_EQ(&CurrentGameContext(), context.get());
    second.Expect(2, 7, 13);
    EXPECT_EQ(GetSCRegistry(), secondClasses);
    SetCurrentCodeStore(nullptr);  // the store is the test's: the context deletes only its game

    // A context deleted while current ends its game and leaves the process's current.
    context.reset();
    EXPECT_EQ(&CurrentGameContext(), &GetProcessGameContext());
    process.Expect(1, 5, 11);

    process.Remove();
    DeleteSCRegistry();
    GetWorld().Hooks().unitHolder = nullptr;
}

}  // namespace
