// session_test_util.h -- what the game-session tests share: the captured log, a private copy of
// the shipped content for each test, putting the process's game state back, and counting the
// handles a game left behind.
#pragma once

#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/headless_game.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace session_test_util {

// The log lines written since the last clear (install Capture as the debug output sink).
inline std::vector<std::string>& CapturedLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void Capture(const char* text) { CapturedLines().emplace_back(text); }
// How many captured lines contain part.
inline size_t CountLines(const char* part) {
    size_t n = 0;
    for (const std::string& l : CapturedLines()) n += l.find(part) != std::string::npos;
    return n;
}

// A copy of the shipped content in a temporary folder named after the running test, so that tests
// may change files and run side by side.
inline std::filesystem::path CopyContentForTest(const char* prefix) {
    namespace fs = std::filesystem;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path root = fs::temp_directory_path() / (prefix + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(root);
    fs::copy(fs::path(ZR_SOURCE_DIR) / "content", root, fs::copy_options::recursive);
    return root;
}

// Two runs of one game reported the same ticks: game time, the eight hashes and the objects'
// checksum, tick for tick.
inline void ExpectSameTicks(const std::vector<TZRTickReport>& a, const std::vector<TZRTickReport>& b, size_t atLeast) {
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), atLeast);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].gameTime, b[i].gameTime) << "tick " << a[i].tick;
        ASSERT_EQ(std::memcmp(&a[i].hashes, &b[i].hashes, sizeof(CZRGameHashes)), 0) << "tick " << a[i].tick;
        ASSERT_EQ(a[i].objects, b[i].objects) << "tick " << a[i].tick;
    }
}

// Puts the shell, the game, the world, the handles and the script engine back to where a fresh
// process starts (the shell first: it owns the game).
inline void ResetSessionProcess() {
    ResetShell();
    ResetBasicGame();
    ResetWorld();
    GetWorld().ResetState();
    ResetHandleTable();
    ResetScriptStrings();
    ResetScriptLibrary();
    ResetScriptEngine();
    GetWorld().Console().Clear();
}

// The handles still in use, as ReportHandleLeaks logs them (the captured log is cleared first).
inline size_t CountHandleLeaks() {
    CapturedLines().clear();
    ReportHandleLeaks();
    return CountLines("Handle leak");
}

}  // namespace session_test_util
