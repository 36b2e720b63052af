// A whole saved game loaded as LoadGame loads it: the head, the mount of the game folder and map
// names it carries, the game's time, unit-bonus, player, formation-list and feeder sections, the
// map and every object. The demo content (copied once into the scratch folder) is the file
// layer's root and the program is started once. An input that begins as a saved game's stream
// ("gsrz") gets its check word set first, so that changes reach the readers behind the check;
// any other input is loaded as it is (a saved file in its compressed container, or junk). Every
// failure must be an error name and leave no game, map or handle behind; a game that loads is
// saved again, must load again from those bytes and then goes.
//
// Nothing of one input outlives it: each game set-up reads the standard items file and each game
// start the game's own into the item registries, which keep every record they read (items may
// point at them), so both registries go with the game; so do the console's lines (each start
// prints one, up to the 256 kept). An input whose allocations outnumber its frees makes libFuzzer
// run it a second time and scan the whole heap for leaks, which took more time than the load
// itself.
//
// With ZR_FUZZ_OUTCOMES naming a file, each input appends one line to it: the input's CRC-32 and
// size (as libFuzzer gave it), then its error name and failure note, or "loaded" with the CRC-32 and size of the bytes
// the loaded game saves. tools/fuzz_order_check runs a set of inputs forwards and backwards and
// compares the two: an input's outcome must not depend on the inputs before it.
#include "fuzz_files.h"
#include "engine/core/crc32.h"
#include "engine/core/failure_note.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_time.h"
#include "session/headless_game.h"
#include "script/script_value.h"
#include "session/saved_game_file.h"
#include "game/objects/item_type.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace saved_game_load_fuzz_detail {

uint32_t g_Now = 5000;
uint32_t FakeNow() { return g_Now; }

// The outcomes' file, when asked for (ZR_FUZZ_OUTCOMES).
FILE* g_Outcomes = nullptr;

void NoteOutcome(const uint8_t* input, size_t size, const char* what, const std::string& detail) {
    if (!g_Outcomes) return;
    std::string line = detail;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(g_Outcomes, "%08X %zu %s %s\n", Crc32(input, size), size, what, line.c_str());
    std::fflush(g_Outcomes);
}

void EndGame();
void ForgetGame();

// The program starts once, then loads the demo's saved game once and lets it go: what the first
// load of a run builds and keeps for the next (the script classes read at the first game set-up,
// the season's decorations, the demo's entities, the parsed constants) is there before the first
// input, so the first input no longer pays for it nor meets a program that the others never see.
bool Setup() {
    static const bool ready = [] {
        MountFuzzScratch();
        std::error_code ec;
        std::filesystem::copy(std::filesystem::path(ZR_SOURCE_DIR) / "content", FuzzScratchFolder(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing,
                              ec);
        if (ec || StartGameProgram()) return false;
        SetGameMsClock(FakeNow);
        const std::filesystem::path demo =
            std::filesystem::path(ZR_SOURCE_DIR) / "fuzz/corpus/saved_game_load_fuzz/demo_tick30_current_file";
        std::filesystem::copy_file(demo, FuzzScratchFolder() / "input.sav",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || LoadGame("input.sav")) return false;
        EndGame();
        ForgetGame();
        if (const char* outcomes = std::getenv("ZR_FUZZ_OUTCOMES")) g_Outcomes = std::fopen(outcomes, "a");
        return true;
    }();
    return ready;
}

void EndGame() {
    if (CZRBasicGame* game = GetCurrentGame()) {
        if (game->mapLoaded) game->End();
        game->DoneGame();
        SetBasicGame(nullptr);
    }
}

// What the world keeps of a game after it went.
void ForgetGame() {
    ResetItemRegistries();
    GetWorld().Console().Clear();
}

bool NothingLeft() {
    if (GetCurrentGame() || GetWorld().GetMap()) return false;
    for (uint32_t h = NextUsedHandle(0, kNoHandle); h < kNoHandle; h = NextUsedHandle(h + 1, kNoHandle))
        if (GetHandleObject(h) && !IsScriptBlockHandle(static_cast<uint16_t>(h))) return false;
    return true;
}

std::string SaveRunning() {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    if (PersistCatch([&] { SaveGameToStream(s); })) return {};
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

}  // namespace saved_game_load_fuzz_detail

// libFuzzer counts the coverage of each input's run alone: the set-up runs before the first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!saved_game_load_fuzz_detail::Setup()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace saved_game_load_fuzz_detail;
    if (!Setup()) std::abort();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.compare(0, 4, "gsrz") == 0) SealSavedGame(bytes);
    WriteFuzzFile("input.sav", bytes);
    const ErrName err = LoadGame("input.sav");
    if (err) {
        if (!NothingLeft()) std::abort();
        NoteOutcome(data, size, err, FailureNote());
        ForgetGame();
        return 0;
    }
    if (!GetCurrentGame()) std::abort();
    // What loaded saves, and those bytes load again.
    const std::string again = SaveRunning();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(again));
    if (again.empty() || PersistCatch([&] { LoadGameFromStream(load); })) std::abort();
    char saved[32];
    std::snprintf(saved, sizeof saved, "%08X %zu", Crc32(again.data(), again.size()), again.size());
    NoteOutcome(data, size, "loaded", saved);
    EndGame();
    if (!NothingLeft()) std::abort();
    ForgetGame();
    return 0;
}
