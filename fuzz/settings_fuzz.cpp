// The settings file ("data/settings.xml") over arbitrary bytes: whatever settings come out must
// save, load back under their own class and save again to the same bytes.
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "session/game_settings.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace settings_fuzz {

// Aborts on a persist error instead of returning it, so both saves in a run count a failure as a
// finding. Both go through the same name and number, which keeps their bytes comparable.
std::string Save(TZRBasicGameSettings* s) {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    if (PersistCatch([&] { save.PersistObject(s, "settings", 0); })) std::abort();
    return static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
}

}  // namespace settings_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = RegisterPersistentClasses() == nullptr;
    if (!registered) std::abort();
    std::unique_ptr<TZRBasicGameSettings> s;
    // Starts outside the accepted range of -1 to 15: a parse that leaves it unset aborts below,
    // even when no settings come out.
    int32_t thisPlayer = -2;
    ParseSettingsText(reinterpret_cast<const char*>(data), size, &s, &thisPlayer);
    if (thisPlayer < -1 || thisPlayer > 15) std::abort();
    if (!s) return 0;
    // Each of the 16 slots must carry its own index: slot 3 with id 4 aborts.
    for (int32_t i = 0; i < 16; ++i) {
        const CZRPlayerData& p = s->playerdata[i];
        if (p.color < 0 || p.color > 0x7FFF || p.id != i) std::abort();
    }
    const std::string bytes = settings_fuzz::Save(s.get());
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRPersistent* p = nullptr;
    if (PersistCatch([&] { p = load.PersistObject(nullptr, "settings", 0); })) std::abort();
    // Owns the loaded object until return; back below only borrows it.
    std::unique_ptr<CZRPersistent> owned(p);
    auto* back = ZrCast<TZRBasicGameSettings>(PersistentAsObject(p));
    if (!back || back->GetClassName() != s->GetClassName()) std::abort();
    // Comparing bytes finds a saved field that came back changed, but not one that saving leaves
    // out.
    if (settings_fuzz::Save(back) != bytes) std::abort();
    return 0;
}
