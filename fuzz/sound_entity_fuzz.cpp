// Sound entity files over arbitrary bytes: a file that parses gives an entity of at most 50
// sounds and one silent rest, whose frequencies reach 100 unless the file's alone exceed it, and
// whose picks stay inside its entries.
#include "sound/sound_manager.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<CZRSoundEntity> e;
    if (CZRSoundEntity::ReadBuffer("fuzz", reinterpret_cast<const char*>(data), size, &e)) {
        if (e) std::abort();
        return 0;
    }
    if (!e || e->files.empty() || e->files.size() > CZRSoundEntity::kMaxFiles + 1) std::abort();
    uint32_t sum = 0;
    for (const TSoundFileEntry& f : e->files) {
        if (f.file.size() > CZRSoundEntity::kMaxText) std::abort();
        sum += f.frequency;
    }
    if (sum < 100 || e->description.size() > CZRSoundEntity::kMaxText) std::abort();
    std::minstd_rand random(static_cast<uint32_t>(size) + 1);
    for (int i = 0; i < 16; ++i) {
        const TSoundFileEntry* pick = e->PickSoundFile(random);
        if (pick && (pick < e->files.data() || pick >= e->files.data() + e->files.size() || pick->file.empty()))
            std::abort();
    }
    return 0;
}
