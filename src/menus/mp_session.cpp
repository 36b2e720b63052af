#include "menus/mp_session.h"

#include <utility>

namespace mp_session_detail {

TZRMPNetFactory g_NetFactory;

void PutI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetI32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}
bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace mp_session_detail

using namespace mp_session_detail;

void MPPlayerDataToBytes(const TZRMPPlayerData& d, uint8_t out[kMPPlayerDataSize]) {
    const int32_t values[6] = {d.ready, d.state, d.colour, d.race, d.team, d.bonus};
    for (int i = 0; i < 6; ++i) PutI32(out + 4 * i, values[i]);
}

bool MPPlayerDataFromBytes(const uint8_t* data, size_t size, int32_t bonusRows, TZRMPPlayerData* out) {
    if (!data || size != kMPPlayerDataSize) return false;
    TZRMPPlayerData d;
    d.ready = GetI32(data) ? 1 : 0;
    d.state = GetI32(data + 4);
    d.colour = GetI32(data + 8);
    d.race = GetI32(data + 12);
    d.team = GetI32(data + 16);
    d.bonus = GetI32(data + 20);
    if (!In(d.state, 0, 4) || !In(d.colour, 0, 11) || !In(d.race, 0, 2) || !In(d.team, 0, 4) ||
        !(d.bonus == 0 || In(d.bonus, 0, bonusRows - 1)))
        return false;
    *out = d;
    return true;
}

void SetMPNetFactory(TZRMPNetFactory factory) { g_NetFactory = std::move(factory); }
const TZRMPNetFactory& GetMPNetFactory() { return g_NetFactory; }
