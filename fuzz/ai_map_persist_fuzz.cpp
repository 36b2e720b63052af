// The computer players' map analysis as a saved game holds it (GAIKAs, LSAs, the slot grid,
// MAIKAs, the settlements' GAIKAs and the script squad lists) read from arbitrary bytes for a
// 2048 x 1536-unit map with three settlements; whatever loads is then looked up everywhere and
// saved again.
#include "ai/global_ai.h"
#include "object/persist_stream_bin.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CZRGlobalAI ai;
    ai.SetMapCheck(2048, 1536, 3);
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    if (PersistCatch([&] { ai.Persist(s); }) != nullptr) return 0;
    for (int32_t y = -64; y < 1536 + 64; y += 96)
        for (int32_t x = -64; x < 2048 + 64; x += 96) {
            const uint16_t g = ai.GetGAIKAAt(x, y);
            (void)ai.GetGAIKA(g).adj.size();
            (void)ai.GetLSAAt(x, y);
            (void)ai.FindGAIKANear(x, y, (x & 128) != 0, static_cast<uint16_t>(y & 3));
        }
    for (int32_t n = -1; n <= 3; ++n) (void)ai.GetGAIKA(ai.GetSettlementGAIKA(n));
    CZRPersistStreamSave out;
    out.AttachPort(std::make_unique<CZRMemPersistPort>());
    (void)PersistCatch([&] { ai.Persist(out); });
    return 0;
}
