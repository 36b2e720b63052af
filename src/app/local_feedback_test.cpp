// The demo played with the program's in-game interface (notifications with their sounds, console
// lines and markers; the local selection's exclamation marks) and without any of it: the same
// hashes tick for tick. Nothing this computer alone shows reaches the game's state.
#include "app/game_ports.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/objects/script_obj.h"
#include "game/units/feedback.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/selection.h"
#include "game/world/world.h"
#include "ingame/ingame_interface.h"
#include "ingame/user_input.h"
#include "object/handle_table.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace local_feedback_test {

struct TConsole : IZRConsole {
    std::vector<std::string> lines;
    void Print(const char* line) override { lines.emplace_back(line); }
    std::string LastLine() override { return lines.empty() ? std::string() : lines.back(); }
};

// Every unit of the local player waits to talk to every unit of player 2.
bool EveryoneWaits(uint16_t waiting, std::vector<uint16_t>* partners) {
    CZRMapObj* w = LookupLiveObject(waiting);
    auto* ws = w ? ZrCast<CZRScriptObj>(w) : nullptr;
    if (!ws || ws->GetPlayer() != 0) return false;
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
        if (auto* o = ZrCast<CZRScriptObj>(LookupLiveObject(static_cast<uint16_t>(h)));
            o && o->GetPlayer() == 1 && (o->dwFlags & kMapObjUnit))
            partners->push_back(static_cast<uint16_t>(h));
    return true;
}

TEST(LocalFeedback, NotificationsAndExclamationMarksLeaveTheGameAlone) {
    namespace fs = std::filesystem;
    const fs::path root = session_test_util::CopyContentForTest("zr_local_feedback_");
    session_test_util::ResetSessionProcess();
    InitMounts(kDefaultMountCapacity);
    ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    ASSERT_EQ(StartGameProgram(), nullptr);
    constexpr uint32_t kTicks = 600;
    size_t marksSeen = 0;
    auto play = [&](bool local) {
        std::vector<TZRTickReport> reports;
        TConsole console;
        // Both play with the program's ports (the computer players among them); the plain run
        // without the in-game interface.
        InstallProgramPorts();
        if (local) {
            GetWorld().Ports().console.Install(&console);
            SetFeedbackWaitPartners(EveryoneWaits);
        } else {
            RemoveInGameInterface();
        }
        TZRHeadlessRun run;
        run.ticks = kTicks;
        run.onTick = [&](const TZRTickReport& t) {
            reports.push_back(t);
            if (!local) return;
            // The local player selects its units, which wait for player 2's.
            if (t.tick == 2)
                for (uint32_t h = 0; h < kSyncHandleLimit; ++h)
                    if (auto* o = ZrCast<CZRScriptObj>(LookupLiveObject(static_cast<uint16_t>(h)));
                        o && o->GetPlayer() == 0 && (o->dwFlags & kMapObjUnit))
                        GetUserInput().AddToSelection(o);
            marksSeen = std::max(marksSeen, GetExclamationMarks().size());
        };
        EXPECT_EQ(RunHeadlessGame(run), nullptr);
        if (!local) InstallInGameInterface();
        RemoveProgramPorts();
        if (local) {
            SetFeedbackWaitPartners(nullptr);
            GetWorld().Ports().console.Remove(&console);
            bool notified = false;
            for (const std::string& l : console.lines) notified |= l == "Your units are under attack!";
            EXPECT_TRUE(notified);
        }
        return reports;
    };
    const std::vector<TZRTickReport> plain = play(false);
    const std::vector<TZRTickReport> local = play(true);
    EXPECT_GT(marksSeen, 0u);
    session_test_util::ExpectSameTicks(plain, local, kTicks);
    StopGameProgram();
    session_test_util::ResetSessionProcess();
    FreeMounts();
    fs::remove_all(root);
}

}  // namespace local_feedback_test
