/*
 * Carries the multiplayer menus' shared state and turns a player's set-up data into its 24-byte
 * record and back. Writing puts six values out low byte first; reading checks size and ranges
 * before anything reaches the caller. The factory and the started game's key sit in two globals
 * without a lock, so calls must come from one thread.
 */
#include "menus/mp_session.h"

#include <utility>

namespace mp_session_detail {

TZRMPNetFactory g_NetFactory;
std::string g_StartedNetworkKey;

void PutDataI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetDataI32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}
bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace mp_session_detail

using namespace mp_session_detail;

void MPPlayerDataToBytes(const TZRMPPlayerData& d, uint8_t out[kMPPlayerDataSize]) {
    const int32_t values[6] = {d.ready, d.state, d.colour, d.race, d.team, d.bonus};
    for (int i = 0; i < 6; ++i) PutDataI32(out + 4 * i, values[i]);
}

bool MPPlayerDataFromBytes(const uint8_t* data, size_t size, int32_t bonusRows, TZRMPPlayerData* out) {
    if (!data || size != kMPPlayerDataSize) return false;
    TZRMPPlayerData d;
    d.ready = GetDataI32(data) ? 1 : 0;
    d.state = GetDataI32(data + 4);
    d.colour = GetDataI32(data + 8);
    d.race = GetDataI32(data + 12);
    d.team = GetDataI32(data + 16);
    d.bonus = GetDataI32(data + 20);
    // Bonus 0 is tested on its own because with bonusRows 0 the range would be 0..-1 and refuse
    // it.
    if (!InRange(d.state, 0, 4) || !InRange(d.colour, 0, 11) || !InRange(d.race, 0, 2) || !InRange(d.team, 0, 4) ||
        !(d.bonus == 0 || InRange(d.bonus, 0, bonusRows - 1)))
        return false;
    *out = d;
    return true;
}

void SetMPNetFactory(TZRMPNetFactory factory) { g_NetFactory = std::move(factory); }
const TZRMPNetFactory& GetMPNetFactory() { return g_NetFactory; }

void SetStartedNetworkKey(std::string key) { g_StartedNetworkKey = std::move(key); }
// Leaves an empty key behind, so a second take returns empty.
std::string TakeStartedNetworkKey() { return std::exchange(g_StartedNetworkKey, {}); }
