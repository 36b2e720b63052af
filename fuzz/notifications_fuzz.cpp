// The reader of "data/zrNotifications.xml" over arbitrary documents, then notices of every type it
// kept raised at points near, far and outside the map and without a place, over a while: a load
// either fails and leaves no type or keeps types with ids; nothing hangs, overflows or keeps a
// notification without its type, and markers never outnumber the notifications.
#include "engine/core/log.h"
#include "ingame/notifications.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
uint32_t g_Now = 0;
uint32_t Now() { return g_Now; }
bool NoObject(uint16_t, TPoint*) { return false; }
bool MapRect(TRect* r) {
    *r = TRect{0, 0, 4095, 4095};
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SetDebugOutputSink([](const char*) {}), true);
    (void)ready;
    CZRNotificationRegistry reg;
    reg.SetWorld({Now, NoObject, MapRect});
    if (!reg.LoadText(std::string(reinterpret_cast<const char*>(data), size))) {
        if (reg.TypeCount() != 0) std::abort();
        return 0;
    }
    const TPoint places[] = {{100, 100}, {100, 400}, {-1, -1}, {5000, 100}, {INT32_MIN, INT32_MAX}, {INT32_MAX, -1}};
    size_t active = 0;
    for (const char* id : {"", "unit attacked", "a", "gold lack"}) {
        g_Now = 0;
        for (int round = 0; round < 4; ++round) {
            for (const TPoint& p : places) reg.Raise(id, "", p.x, p.y, 0xFFFF);
            reg.Raise(id, "text", 0, 0, 7);
            g_Now += 1500;
        }
        if (const auto* list = reg.Active(id))
            for (const auto& note : *list) {
                if (!note->type) std::abort();
                ++active;
            }
    }
    if (GetNotificationMarkers().size() > active) std::abort();
    return 0;
}
