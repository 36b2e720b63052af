/*
 * Tests player lookup at its bounds, and the shipped command descriptions against the shipped
 * classes. The second test builds its environment by hand: mounts, then the script engine and
 * class compiler, then the command registry, the class registry and the resolve step that joins
 * the two. Debug output is diverted into g_Lines, so an error that is only printed can still fail
 * the test.
 */
#include "session/basic_game.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// The sink lambda captures nothing, so what it receives needs a place with static storage.
std::vector<std::string> g_Lines;

// Compares by name over the commands the class reports, inherited ones included, as the Worker
// check for "idle" relies on. The class must not be null.
bool Offers(CZRScriptClass* cls, const char* command) {
    for (CCmdDesc* d : cls->GetSourceCmds())
        if (d->GetName() == command) return true;
    return false;
}
}  // namespace

// Game start on the shipped content: the command descriptions first (the class files name them
// in their default commands), then the classes, then Resolve without errors.
// The game hands out the world's player records.
TEST(CZRBasicGame, HandsOutTheWorldsPlayerRecords) {
    GetWorld().ResetState();
    // Fifteen is the last of the sixteen indices; comparing addresses shows that the game returns
    // the world's own record and not a copy.
    EXPECT_EQ(GetBasicGame().GetPlayer(15), &GetWorld().State().players[15]);
    EXPECT_EQ(GetBasicGame().GetPlayer(16), nullptr);
    ResetBasicGame();
}

TEST(CZRBasicGame, TheShippedCommandsResolveAgainstTheShippedClasses) {
    g_Lines.clear();
    DebugOutputSink old = SetDebugOutputSink([](const char* t) { g_Lines.emplace_back(t); });
    GetWorld().ResetState();
    ResetBasicGame();
    ResetHandleTable();
    ResetScriptStrings();
    ResetScriptEngine();
    ResetScriptLibrary();
    InitMounts(kDefaultMountCapacity);
    ASSERT_EQ(MountOSFolder("", std::string(ZR_SOURCE_DIR) + "/content"), nullptr);
    ASSERT_EQ(SetupScriptEngine(nullptr), nullptr);
    InstallLibraryClassCompiler();

    CZRBasicGame& game = GetBasicGame();
    // The failing load comes first, while the world still has no registry, so the null check shows
    // that a failure installs none.
    EXPECT_NE(game.CreateCmdRegistry("data/no-such-commands.xml"), nullptr);
    EXPECT_EQ(GetWorld().GetCmdRegistry(), nullptr);
    ASSERT_EQ(game.CreateCmdRegistry("data/commands.xml"), nullptr);
    ASSERT_EQ(GetWorld().GetCmdRegistry(), game.GetCmdRegistryOwned());
    CZRSCRegistry* classes = CreateSCRegistry();
    ASSERT_EQ(classes->LoadAll("data/classes"), nullptr);
    EXPECT_EQ(game.ResolveCmdRegistry(*classes), 0);
    EXPECT_TRUE(std::none_of(g_Lines.begin(), g_Lines.end(), [](const std::string& l) {
        return l.find("Errors while resolving CmdMaps") != std::string::npos;
    }));
    EXPECT_TRUE(Offers(classes->FindClass("Worker"), "work"));
    EXPECT_TRUE(Offers(classes->FindClass("Worker"), "idle"));  // from Unit
    EXPECT_TRUE(Offers(classes->FindClass("Archer"), "attack"));  // from Military, two levels up
    EXPECT_FALSE(Offers(classes->FindClass("House"), "attack"));
    // Every method a description names is a method of some class that offers it.
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    // For each description at least one class must both offer it and list the method it names; a
    // class with an empty method map cannot satisfy this.
    for (int32_t i = 0; i < reg->GetDescCount(); ++i) {
        CCmdDesc* d = reg->GetDesc(i);
        bool found = false;
        for (const auto& [name, cls] : classes->GetClassMap())
            if (Offers(cls, d->GetName().c_str()) && !cls->GetMethods().empty())
                for (const auto& [key, path] : cls->GetMethods())
                    if (key.name == d->GetMethod()) found = true;
        EXPECT_TRUE(found) << d->GetName();
    }

    ResetBasicGame();
    EXPECT_EQ(GetWorld().GetCmdRegistry(), nullptr);  // the registry ends with its game
    DeleteSCRegistry();
    UninstallLibraryClassCompiler();
    ResetScriptLibrary();
    GetScriptEngine().Shutdown();
    ResetScriptEngine();
    ResetScriptStrings();
    ResetHandleTable();
    FreeMounts();
    GetWorld().ResetState();
    // The old sink returns last, so output printed during the teardown still lands in g_Lines.
    SetDebugOutputSink(old);
}
