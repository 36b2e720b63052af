// The exploration's saved form (section "Exploration": thread entries, "dwsize", the slot grid,
// the fine grids of partly explored slots, the changed grid and the tidying cursor) read from
// arbitrary bytes into the exploration of a 2048-unit map; whatever loads is then used as a game
// would use it: looked up, drawn into a fog, tidied, marked and saved again.
#include "game/map/exploration.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/thread_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetHandleTable();
    GetWorld().ResetState();
    CZRThreadManager scheduler(64, 8);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    {
        CZRExploration e(2048);
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
        if (PersistCatch([&] { e.Persist(s); }) == nullptr) {
            std::vector<uint16_t> cells(70 * 70, 0x3E00);
            const TFogCells fog{cells.data(), 70, 70, TPoint{-32, -32}};
            for (int32_t p = -1; p <= 8; ++p) {
                (void)e.IsExplored(TPoint{1000, 1000}, p);
                (void)e.IsExplored(TPoint{2047, 2047}, p);
                e.ApplyToFog(fog, -32, -32, 1072, 1072, p);
            }
            for (int i = 0; i < 40; ++i) e.OnUpdate();
            e.MarkCircle(1024, 1024, 300, 0xFF);
            e.ExploreCircle(100, 1900, 500, 0x0F);
            CZRPersistStreamSave out;
            out.AttachPort(std::make_unique<CZRMemPersistPort>());
            (void)PersistCatch([&] { e.Persist(out); });
        }
        e.KillAllThreads();
    }
    scheduler.Clear();
    SetGameSchedulers(nullptr, nullptr, nullptr);
    return 0;
}
