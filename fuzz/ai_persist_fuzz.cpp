// A computer player's saved form read from arbitrary bytes: the first byte chooses the order
// queue alone (even) or a whole computer player by reference (odd); whatever loads is saved
// again and deleted.
#include "ai/computer_player.h"
#include "ai/execution_ai.h"
#include "fuzz_loaded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzLoadScope scope;
    if (!scope.Ready()) return 0;
    RegisterComputerPlayerClass();
    auto s = FuzzLoadScope::Stream(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        CExecutionAI queue(nullptr);
        if (PersistCatch([&] { queue.Persist(*s); }) == nullptr) {
            queue.Step();
            CZRPersistStreamSave out;
            out.AttachPort(std::make_unique<CZRMemPersistPort>());
            (void)PersistCatch([&] { queue.Persist(out); });
        }
        return 0;
    }
    CZRPersistent* loaded = nullptr;
    if (PersistCatch([&] { loaded = s->PersistObject(nullptr, "AI", 0); }) == nullptr) {
        if (auto* ai = ZrCast<CZRAI>(PersistentAsObject(loaded))) {
            for (uint16_t g = 0; g < ai->GaikaCount(); ++g) (void)ai->GetGAIKAStrat(g);
            ai->SetLAIKAPriority(1, 3);
            CZRPersistStreamSave out;
            out.AttachPort(std::make_unique<CZRMemPersistPort>());
            (void)PersistCatch([&] { out.PersistObject(ai, "AI", 0); });
        }
    }
    FuzzDeleteLoaded(s->LoadedObjects());
    return 0;
}
