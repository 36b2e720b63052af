// The replay file over arbitrary bytes: its head, its settings and its records as LoadReplay
// reads them (without a command registry, so a record holding a command is refused). Every
// failure must be an error name; a head that reads holds single-player settings naming a plain
// relative game folder, and records that read all carry their tag.
#include "game/world/world.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "session/cmd_pump.h"
#include "session/game_persist.h"
#include "session/game_settings.h"
#include "session/replay_file.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = RegisterPersistentClasses() == nullptr;
    if (!registered) std::abort();
    GetWorld().ResetState();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    CZRReplayList list;
    if (PersistCatch([&] { ReadReplayHead(load, list); })) return 0;
    const TZRGameSettings* settings = list.GetSettings();
    if (!ZrCast<TZRGameSingleSettings>(settings) || !IsSavedGameFolderName(settings->gamepath)) std::abort();
    if (PersistCatch([&] { PersistReplayRecords(load, list); })) return 0;
    for (size_t i = 0; i < list.Count(); ++i)
        if (list.At(i).hash != kReplayTickTag) std::abort();
    return 0;
}
