// The saved-game file's head over arbitrary bytes: magic, version, type, the settings, the season
// and the language choice, everything LoadGame reads before it touches the running game. Every
// failure must be an error name; a head that reads must write back (sealed: its check word set)
// as a version 118 head that reads to the same values and writes the same bytes again.
#include "game/world/world.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/persist_stream_bin.h"
#include "session/game_settings.h"
#include "session/saved_game_file.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace saved_game_fuzz {

struct TReadHead {
    TSavedGameHead head;
    int32_t languageIndex = 0, languageFound = 0;
};

ErrName Read(const std::string& bytes, TReadHead* out) {
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] {
        ReadSavedGameHead(load, &out->head);
        load.PersistInt(out->languageIndex, "Language_index");
        load.PersistInt(out->languageFound, "Language_found");
    });
}

std::string Write(TReadHead& in) {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    if (PersistCatch([&] {
            WriteSavedGameHead(save, in.head.type, *in.head.settings, in.head.settings->gamedata.season);
            save.PersistInt(in.languageIndex, "Language_index");
            save.PersistInt(in.languageFound, "Language_found");
        }))
        std::abort();
    std::string bytes = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    SealSavedGame(bytes);
    return bytes;
}

}  // namespace saved_game_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace saved_game_fuzz;
    static const bool registered = RegisterPersistentClasses() == nullptr;
    if (!registered) std::abort();
    GetWorld().ResetState();
    TReadHead first;
    if (!Read(std::string(reinterpret_cast<const char*>(data), size), &first)) {
        const uint32_t version = first.head.version;
        if (version < kOldestSavedGameVersion || version > kSavedGameVersion) std::abort();
        if (GetWorld().State().loadedVersion != version || !first.head.settings) std::abort();
        // What was read writes back as a version 118 head that reads to the same values.
        const std::string bytes = Write(first);
        TReadHead second;
        if (Read(bytes, &second) || second.head.type != first.head.type || Write(second) != bytes) std::abort();
    }
    GetWorld().ResetState();
    return 0;
}
