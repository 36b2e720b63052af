// Two computers play the demo game in lockstep. The game state is the process's own, so each
// computer runs in a process of its own, forked from the test, and the two talk over a socket
// pair instead of UDP. One of them moves a unit by one map unit: both reports name the tick, the
// word that differs, and the unit is the one line in which their object lists differ.
#include "net/lockstep_game.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/building_links.h"
#include "game/objects/cmd.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "net/lockstep_pair_test_util.h"
#include "object/handle_table.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace lockstep_demo {

namespace fs = std::filesystem;

constexpr uint16_t kPort = 40446;

// The first unit on the map (the lowest handle).
CZRUnit* FirstUnit() {
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (auto* u = ZrCast<CZRUnit>(ResolveObjRef({static_cast<uint16_t>(h), 0}))) return u;
    return nullptr;
}

// A change of the first unit's state on one computer.
using TChange = void (*)(CZRUnit& unit);

// Plays computer `slot` to tick `ticks`; the other computer is at the far end of `fd`. When
// `change` is given, it changes the first unit just before the hashes of tick `changeAt` are
// taken (0: as the game starts, before the first tick). Answers 3 for a desynchronisation, 0 for
// a game played to its end, 1 otherwise.
int PlayChanging(int slot, int fd, const fs::path& root, uint32_t ticks, uint32_t changeAt, TChange change) {
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", root.string()) || StartGameProgram()) return 1;
    TZRLockstepRun run;
    lockstep_pair::SetUpPairRun(run, slot, fd, kPort, ticks);
    run.onStarted = [changeAt, change](CZRLockstepGame& game) {
        if (!change) return;
        if (changeAt == 0) {
            if (CZRUnit* u = FirstUnit()) change(*u);
            return;
        }
        game.beforeStateHashes = [changeAt, change](uint32_t tick) {
            if (tick != changeAt) return;
            if (CZRUnit* u = FirstUnit()) change(*u);
        };
    };
    TZRLockstepOutcome outcome;
    const ErrName err = RunLockstepGame(run, &outcome);
    StopGameProgram();
    FreeMounts();
    if (outcome.desync) return 3;
    return err ? 1 : 0;
}

// Plays computer `slot` to tick `ticks`; the other computer is at the far end of `fd`. When
// `moveAt` is not 0, the first unit moves one map unit east just before the hashes of that tick
// are taken. Answers 3 for a desynchronisation, 0 for a game played to its end, 1 otherwise.
int PlayComputer(int slot, int fd, const fs::path& root, uint32_t ticks, uint32_t moveAt) {
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", root.string()) || StartGameProgram()) return 1;
    TZRLockstepRun run;
    lockstep_pair::SetUpPairRun(run, slot, fd, kPort, ticks);
    run.onStarted = [moveAt](CZRLockstepGame& game) {
        // The moves of the unit's class count for the objects' checksum on both computers from
        // here on (the demo's classes leave it out).
        if (CZRUnit* u = FirstUnit(); u && u->GetScriptClass()) u->GetScriptClass()->m_desync_hash = 1;
        if (!moveAt) return;
        game.beforeStateHashes = [moveAt](uint32_t tick) {
            if (tick != moveAt) return;
            if (CZRUnit* u = FirstUnit()) u->SetPos({u->x + 1, u->y}, false, false);
        };
    };
    TZRLockstepOutcome outcome;
    const ErrName err = RunLockstepGame(run, &outcome);
    StopGameProgram();
    FreeMounts();
    if (outcome.desync) return 3;
    return err ? 1 : 0;
}

// Plays computer `slot` as PlayComputer does; when `leaves` is set its player asks to leave at tick
// `quitAt` (the quit request the leave dialog sends) and leaving ends its game. Answers 0 for the
// computer that left soon after `quitAt`, or for the other one when it played to the end and saw
// that player dropped soon after `quitAt` for its request (not for commands it could not read);
// 1 otherwise.
int PlayLeaving(int slot, int fd, const fs::path& root, uint32_t ticks, uint32_t quitAt, bool leaves) {
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    // The network's commands, the quit request among them, as the program has them.
    GetWorld().Ports().commands.Install(&NetCmdClasses());
    if (MountOSFolder("", root.string()) || StartGameProgram()) return 1;
    TZRLockstepRun run;
    lockstep_pair::SetUpPairRun(run, slot, fd, kPort, ticks);
    static uint32_t s_LastTick = 0, s_DroppedAt = 0;
    static bool s_Unreadable = false;
    s_LastTick = s_DroppedAt = 0;
    SetDebugOutputSink([](const char* text) {
        if (std::strstr(text, "Unreadable commands")) s_Unreadable = true;
    });
    run.onTick = [](uint32_t tick, uint32_t, uint32_t) { s_LastTick = tick; };
    run.onPlayerDropped = [](int32_t, uint32_t, uint32_t tick) { s_DroppedAt = tick; };
    run.onStarted = [quitAt, leaves](CZRLockstepGame& game) {
        game.hooks.quit = [] { GetShell().leaveRequest = true; };
        if (!leaves) return;
        game.beforeStateHashes = [&game, quitAt](uint32_t tick) {
            if (tick != quitAt) return;
            auto cmd = std::make_unique<CZRPlayerWantsToQuit>();
            const int32_t local = game.GetLocalPlayerIndex();
            if (CZRPlayer* player = game.GetPlayer(local)) cmd->BindToPlayer(player);
            cmd->playerNumber = local;
            cmd->address = std::make_unique<TZRSockAddr>(game.localAddress);
            game.SendCmd(cmd.release());
        };
    };
    TZRLockstepOutcome outcome;
    const ErrName err = RunLockstepGame(run, &outcome);
    StopGameProgram();
    GetWorld().Ports().commands.Remove(&NetCmdClasses());
    FreeMounts();
    if (err || outcome.desync) return 1;
    if (leaves) return s_LastTick > quitAt && s_LastTick < quitAt + 10 ? 0 : 1;
    return s_LastTick >= ticks && s_DroppedAt > quitAt && s_DroppedAt < quitAt + 10 && !s_Unreadable ? 0 : 1;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of the report's section `name` (up to the next "[" line).
std::vector<std::string> Section(const std::string& report, const std::string& name) {
    std::vector<std::string> out;
    std::istringstream in(report);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') inside = line == "[" + name + "]";
        else if (inside && !line.empty()) out.push_back(line);
    }
    return out;
}

class LockstepDemo : public ::testing::Test {
protected:
    void SetUp() override { root = session_test_util::CopyContentForTest("zr_lockstep_"); }
    void TearDown() override { fs::remove_all(root); }

    // Both computers played in forked processes; their exit codes. With `quit` the moving slot
    // leaves at moveAt instead (PlayLeaving).
    std::vector<int> PlayBoth(uint32_t ticks, uint32_t moveAt, int movingSlot, bool quit = false) {
        return lockstep_pair::PlayPair([&](int slot, int fd) {
            return quit ? PlayLeaving(slot, fd, root, ticks, moveAt, slot == movingSlot)
                        : PlayComputer(slot, fd, root, ticks, slot == movingSlot ? moveAt : 0);
        });
    }
    fs::path Report(int slot) const {
        return root / "logs" / (slot ? "computer-127.0.0.2" : "computer-127.0.0.1") / "desync.txt";
    }

    fs::path root;
};

TEST_F(LockstepDemo, AUnitMovedOnOneComputerIsFoundInBothReports) {
    // Late enough for a full history of words before it.
    constexpr uint32_t kMoveAt = CZRNetTransport::kHistoryLength;
    EXPECT_EQ(PlayBoth(kMoveAt + 4, kMoveAt, 1), (std::vector<int>{3, 3}));
    const std::string reports[2] = {ReadAll(Report(0)), ReadAll(Report(1))};
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const std::string& r = reports[slot];
        EXPECT_EQ(r.rfind("[DESYNC]\nTick=" + std::to_string(kMoveAt) + "\n", 0), 0u) << r.substr(0, 200);
        EXPECT_NE(r.find("\nDiffering=slots exploration\n"), std::string::npos) << r.substr(0, 200);
        EXPECT_EQ(Section(r, "HASHHISTORY").size(), CZRNetTransport::kHistoryLength);
        EXPECT_EQ(Section(r, "PEERHASHES").size(), 1u);
    }
    // The words of the tick: only "slots" and "exploration" differ (the unit's move and what it
    // marks from its new place; the combined hash with them).
    const std::vector<std::string> words[2] = {Section(reports[0], "HASHES"), Section(reports[1], "HASHES")};
    ASSERT_EQ(words[0].size(), 9u);
    ASSERT_EQ(words[1].size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(words[0][i] == words[1][i], i != 0 && i != 3 && i != 8) << words[0][i] << " / " << words[1][i];
    // The object lists differ in the moved unit's line alone.
    const std::vector<std::string> objects[2] = {Section(reports[0], "OBJECTS"), Section(reports[1], "OBJECTS")};
    ASSERT_EQ(objects[0].size(), objects[1].size());
    ASSERT_GT(objects[0].size(), 10u);
    std::vector<std::pair<std::string, std::string>> differing;
    for (size_t i = 0; i < objects[0].size(); ++i)
        if (objects[0][i] != objects[1][i]) differing.emplace_back(objects[0][i], objects[1][i]);
    ASSERT_EQ(differing.size(), 1u);
    int h0 = 0, h1 = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(differing[0].first.c_str(), "object %d %*s owner %*d pos %d %d", &h0, &x0, &y0), 3);
    ASSERT_EQ(std::sscanf(differing[0].second.c_str(), "object %d %*s owner %*d pos %d %d", &h1, &x1, &y1), 3);
    EXPECT_EQ(h0, h1);
    EXPECT_EQ(x1, x0 + 1);
    EXPECT_EQ(y1, y0);
}

// The word after `name` in an object line ("command idle" gives "idle"); empty when absent.
std::string WordOf(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + " ");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// The value after `name` in an object line ("health 120" gives 120); INT32_MIN when absent.
int32_t FieldOf(const std::string& line, const std::string& name) {
    const std::string word = WordOf(line, name);
    return word.empty() ? INT32_MIN : static_cast<int32_t>(std::strtol(word.c_str(), nullptr, 10));
}

// The settlement of the lowest synchronised handle.
IZRBuildingSettlement* FirstSettlement() {
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (GetHandleObject(h) && !ZrCast<CZRScriptObj>(ResolveObjRef({static_cast<uint16_t>(h), 0})))
            if (IZRBuildingSettlement* s = FindBuildingSettlement(static_cast<uint16_t>(h))) return s;
    return nullptr;
}

// Every field of an object's state that can change the game reaches the "slots" word at once:
// changed by one on one computer, from the start, in tick 1 or later, both reports name the tick
// of the change and the word, and the two object lists differ in that unit's field alone.
TEST_F(LockstepDemo, EveryObjectFieldReachesAHashWordInTheTickItChanged) {
    struct TCase {
        const char* field;  // as the object line names it
        uint32_t at;        // 0: at the start
        TChange change;
        int32_t delta;      // the field's change; 0: a changed word (a command's name), or a rise
    };
    const TChange health = [](CZRUnit& u) { u.health -= 1; };
    const TChange position = [](CZRUnit& u) { u.SetPos({u.x + 1, u.y}, false, false); };
    const TChange owner = [](CZRUnit& u) { u.SetPlayer(u.GetPlayer() + 1); };
    const TChange food = [](CZRUnit& u) { u.SetFood(u.GetFood() + 1); };
    const TChange experience = [](CZRUnit& u) { u.SetExperience(u.GetExperience() + 1, false); };
    // A walk in place of what the unit did; the same walk behind what it does.
    const TChange command = [](CZRUnit& u) {
        u.AddCommand(CZRCmd::Create(&u, "walk", 1, TCmdArgs{{u.x + 512, u.y}}), true);
    };
    const TChange queued = [](CZRUnit& u) {
        u.PushCommand(CZRCmd::Create(&u, "walk", 1, TCmdArgs{{u.x + 512, u.y}}), false);
    };
    const TChange level = [](CZRUnit& u) { u.SetExperience(u.GetExperience() + 100000, true); };
    // One gold more in the first settlement's store.
    const TChange store = [](CZRUnit&) {
        if (IZRBuildingSettlement* s = FirstSettlement()) s->GetResource(0) > 0 ? s->TakeResource(1, 0) : s->AddResource(1, 0);
    };
    const TCase cases[] = {
        {"health", 0, health, -1},  {"health", 1, health, -1},          {"health", 12, health, -1},
        {"pos", 0, position, 1},    {"pos", 12, position, 1},           {"owner", 12, owner, 1},
        {"food", 12, food, 1},      {"experience", 12, experience, 1},  {"command", 12, command, 0},
        {"queued", 12, queued, 1},  {"level", 12, level, 0},            {"gold", 12, store, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " at " + std::to_string(c.at));
        fs::remove_all(root / "logs");
        const uint32_t reported = c.at ? c.at : 1;
        EXPECT_EQ(lockstep_pair::PlayPair([&](int slot, int fd) {
                      return PlayChanging(slot, fd, root, reported + 4, c.at, slot == 1 ? c.change : nullptr);
                  }),
                  (std::vector<int>{3, 3}));
        const std::string reports[2] = {ReadAll(Report(0)), ReadAll(Report(1))};
        for (int slot = 0; slot < 2; ++slot) {
            const std::string& r = reports[slot];
            EXPECT_EQ(r.rfind("[DESYNC]\nTick=" + std::to_string(reported) + "\n", 0), 0u) << slot << ": " << r.substr(0, 200);
            EXPECT_NE(r.find("\nDiffering=slots"), std::string::npos) << slot << ": " << r.substr(0, 200);
        }
        const std::vector<std::string> objects[2] = {Section(reports[0], "OBJECTS"), Section(reports[1], "OBJECTS")};
        ASSERT_EQ(objects[0].size(), objects[1].size());
        std::vector<std::pair<std::string, std::string>> differing;
        for (size_t i = 0; i < objects[0].size(); ++i)
            if (objects[0][i] != objects[1][i]) differing.emplace_back(objects[0][i], objects[1][i]);
        // A new owner changes what the unit does next as well; the other fields change only the
        // unit's own line.
        if (c.change != owner) { EXPECT_EQ(differing.size(), 1u); }
        ASSERT_FALSE(differing.empty());
        const std::string& line = differing[0].first;
        const std::string& changed = differing[0].second;
        if (c.change == store) {
            // Taken or added, as the store allowed.
            EXPECT_EQ(std::abs(FieldOf(changed, c.field) - FieldOf(line, c.field)), 1) << line << " / " << changed;
            continue;
        }
        if (c.delta == 0) {
            ASSERT_FALSE(WordOf(line, c.field).empty()) << line;
            EXPECT_NE(WordOf(line, c.field), WordOf(changed, c.field)) << line << " / " << changed;
            if (c.change == level) {
                EXPECT_GT(FieldOf(changed, c.field), FieldOf(line, c.field)) << line << " / " << changed;
            }
            continue;
        }
        const int32_t before = FieldOf(line, c.field), after = FieldOf(changed, c.field);
        ASSERT_NE(before, INT32_MIN) << line;
        EXPECT_EQ(after - before, c.delta) << line << " / " << changed;
    }
}

TEST_F(LockstepDemo, APlayerWhoAsksToLeaveEndsItsGameAndTheOtherPlaysOn) {
    // The request names the leaving computer by the address the other one knows it by; the
    // other takes it and drops that player at once instead of refusing the tick's commands.
    EXPECT_EQ(PlayBoth(40, 10, 1, true), (std::vector<int>{0, 0}));
    EXPECT_FALSE(fs::exists(Report(0)));
}

// The settings file may give a computer player to a slot that a computer of the game plays (the
// demo's settings do, to its player 2): in a lockstep run every such slot is a person's.
TEST(LockstepRun, ThePeersSlotsArePlayedByPeopleNotTheComputer) {
    TZRGameSettings settings;
    for (int32_t i : {1, 2}) {
        settings.playerdata[i].control = kPlayerComputer;
        settings.playerdata[i].aiscript = "default";
    }
    const uint32_t addresses[8] = {0x7F000001u, 0x7F000002u};
    MakePeerSlotsHuman(settings, addresses);
    EXPECT_EQ(settings.playerdata[0].control, kPlayerHuman);
    EXPECT_EQ(settings.playerdata[1].control, kPlayerHuman);
    EXPECT_TRUE(settings.playerdata[1].aiscript.empty());
    // A slot no computer of the game plays keeps its computer player.
    EXPECT_EQ(settings.playerdata[2].control, kPlayerComputer);
    EXPECT_EQ(settings.playerdata[2].aiscript, "default");
}

}  // namespace lockstep_demo
