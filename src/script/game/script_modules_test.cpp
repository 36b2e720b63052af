#include "script/game/script_modules.h"

#include "engine/core/errors.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "script/script_engine.h"

#include <gtest/gtest.h>

namespace {
uint32_t UpperLayerModule(CScriptEngine&) { return 0; }
uint32_t OtherUpperLayerModule(CScriptEngine&) { return 0; }
}  // namespace

// A layer above the simulation fills the place its module has in the frozen list; the modules of
// the simulation and the other places stay where they are.
TEST(ScriptModuleSlots, ALayerAboveFillsOnlyAnEmptyPlaceOfItsOwn) {
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    ASSERT_EQ(count, kScriptModuleCount);
    const ScriptModuleCallback notBuilt = modules[2];
    const ScriptModuleCallback environment = modules[kEnvironmentModuleIndex];

    EXPECT_EQ(FillScriptModuleSlot(2, UpperLayerModule), nullptr);
    EXPECT_EQ(FillScriptModuleSlot(2, UpperLayerModule), nullptr);  // again: harmless
    modules = GetScriptModuleCallbacks(&count);
    EXPECT_EQ(modules[2], &UpperLayerModule);
    EXPECT_EQ(modules[15], notBuilt);

    struct Case {
        size_t index;
        ScriptModuleCallback callback;
        ErrName error;
    } refused[] = {
        {2, OtherUpperLayerModule, ERR_ALREADYEXISTS},                    // another layer's place
        {kEnvironmentModuleIndex, UpperLayerModule, ERR_ALREADYEXISTS},   // a module of the simulation
        {kScriptModuleCount, UpperLayerModule, ERR_BADPARAMS},            // beyond the list
        {15, nullptr, ERR_BADPARAMS},
    };
    for (const Case& c : refused) EXPECT_EQ(FillScriptModuleSlot(c.index, c.callback), c.error) << c.index;
    EXPECT_EQ(modules[2], &UpperLayerModule);
    EXPECT_EQ(modules[kEnvironmentModuleIndex], environment);
    EXPECT_EQ(modules[15], notBuilt);

    ResetScriptModuleSlots();
    EXPECT_EQ(GetScriptModuleCallbacks(&count)[2], notBuilt);
}

// The engine that the game sets up asks the world whether a network game runs: the lockstep
// transport stands in the network port from the game's start to its end.
TEST(ScriptModules, ANetworkGameIsOneWithTheNetworkPortInstalled) {
    SetScriptNetworkGameQuery(nullptr);
    ASSERT_EQ(SetupScriptEngine(nullptr), nullptr);
    EXPECT_FALSE(ScriptIsNetworkGame());
    {
        IZRNetwork transport;
        TZRPortScope<IZRNetwork> installed(GetWorld().Ports().network, &transport);
        EXPECT_TRUE(ScriptIsNetworkGame());
    }
    EXPECT_FALSE(ScriptIsNetworkGame());
    ResetScriptEngine();
    SetScriptNetworkGameQuery(nullptr);
}
