// catapult_spots.cpp -- see catapult_spots.h.
#include "ai/catapult_spots.h"

#include "ai/ai_world.h"
#include "ai/kind_tests.h"
#include "engine/core/det_math.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building.h"
#include "game/buildings/gate.h"
#include "game/buildings/settlement.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The game's spots, kept with its computer players.
std::vector<std::vector<TZRCatapultSpot>>& Cache() { return AIWorld().catapultSpots; }

// Null both without a class registry and without the class; the callers take either as "no spots".
CZRScriptClass* CatapultClass() {
    CZRSCRegistry* reg = GetSCRegistry();
    return reg ? reg->FindClass("Catapult") : nullptr;
}

// The settlement's index in the current map's list, which is also its index in the cache; -1 for
// null, without a map or for a settlement not in the list.
int32_t SettlementNumber(const CZRSettlement* s) {
    CZRMap* map = GetCurrentMap();
    if (!map || !s) return -1;
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (map->GetSettlement(i) == s) return i;
    return -1;
}

// Fills the list from scratch. A candidate that fails IsCatapultSpot is dropped here, so a gate
// can end up with fewer than nine spots, or none.
void ComputeSpots(CZRSettlement* s, std::vector<TZRCatapultSpot>* out) {
    out->clear();
    CZRScriptClass* catapult = CatapultClass();
    CZRBuilding* central = s->GetCentralBuilding();
    if (!catapult || !central) return;
    const int64_t r = int64_t{catapult->m_range} - 128;
    const TPoint c = central->GetPos();
    const bool outpost = IsOutpostSettlement(s);
    auto add = [&](int64_t x, int64_t y, uint16_t building) {
        // The sums are made in 64 bits; one that leaves the 32-bit range is dropped before the
        // casts below could turn it into another place.
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
        if (IsCatapultSpot(static_cast<int32_t>(x), static_cast<int32_t>(y)))
            out->push_back(TZRCatapultSpot{static_cast<int32_t>(x), static_cast<int32_t>(y), building});
    };
    for (uint16_t h : s->GetBuildings()) {
        CZRBuilding* b = FindBuilding(h);
        if (!b) continue;
        if (outpost && b == central) {
            for (int i = 0; i < 8; ++i) {
                // About an eighth of a full turn per step, in radians.
                const double a = i * 0.785375;
                add(int64_t{b->x} + static_cast<int64_t>(static_cast<double>(r) * DetCos(a)),
                    int64_t{b->y} + static_cast<int64_t>(static_cast<double>(r) * DetSin(a)), h);
            }
            continue;
        }
        auto* gate = ZrCast<CZRGate>(static_cast<CZRMapObj*>(b));
        if (!gate) continue;
        const TPoint A = gate->GetPassPoint1(), B = gate->GetPassPoint2();
        // The line from A to B turned by a quarter. With A (0, 0) and B (0, 80) it is (-80, 0) and
        // L is 80.
        int64_t ox = int64_t{A.y} - B.y, oy = int64_t{B.x} - A.x;
        const int64_t L = static_cast<int64_t>(ISqrt64(static_cast<uint64_t>(ox * ox + oy * oy)));
        if (L == 0) continue;  // coinciding pass points: no outer side
        // Scales the offset to length r, multiplying before dividing so that whole numbers keep
        // their precision: for r = 872, 872 * -80 / 80 = -872.
        ox = r * ox / L;
        oy = r * oy / L;
        // A positive product means the offset points to the central building's side, so it is
        // reversed. With the centre at (-500, 40), -872 * -500 is positive and the offset becomes
        // (872, 0).
        if (ox * (int64_t{c.x} - A.x) + oy * (int64_t{c.y} - A.y) > 0) {
            ox = -ox;
            oy = -oy;
        }
        // Nine evenly spaced points from A (i = 0) to B (i = 8), each moved out by the offset: in
        // the example (872, 0), (872, 10) and so on to (872, 80).
        for (int64_t i = 0; i <= 8; ++i)
            add(A.x + (int64_t{B.x} - A.x) * i / 8 + ox, A.y + (int64_t{B.y} - A.y) * i / 8 + oy, h);
    }
}

}  // namespace

// Clearing first matters: resizing alone would keep the spots of the previous game in the entries
// that remain.
void AIResetCatapultSpots(int32_t settlementCount) {
    Cache().clear();
    Cache().resize(static_cast<size_t>(std::max(0, settlementCount)));
}

bool IsCatapultSpot(int32_t x, int32_t y) {
    CZRMap* map = GetCurrentMap();
    CZRScriptClass* catapult = CatapultClass();
    if (!map || !catapult) return false;
    const TRect& b = map->GetBounds();
    if (x < b.left || x > b.right || y < b.top || y > b.bottom) return false;
    return IsFootprintPlaceable(*map, catapult->GetEntity(), x, y) != 0;
}

// The reference points into the cache: a reset, or a call that makes the cache grow, can leave it
// dangling, so use it at once and don't store it.
const std::vector<TZRCatapultSpot>& GetCatapultSpots(CZRSettlement* settlement) {
    static const std::vector<TZRCatapultSpot> kNone;
    const int32_t n = SettlementNumber(settlement);
    if (n < 0) return kNone;
    if (static_cast<size_t>(n) >= Cache().size()) Cache().resize(static_cast<size_t>(n) + 1);
    std::vector<TZRCatapultSpot>& spots = Cache()[static_cast<size_t>(n)];
    if (spots.empty()) ComputeSpots(settlement, &spots);
    return spots;
}

TPoint FindCatapultSpot(CZRSettlement* settlement, int32_t x, int32_t y, uint16_t target) {
    TPoint best{-1, -1};
    uint64_t bestDist = 0;
    bool found = false;
    for (const TZRCatapultSpot& spot : GetCatapultSpots(settlement)) {
        if (target != 0xFFFF && spot.building != target) continue;
        CZRBuilding* b = FindBuilding(spot.building);
        if (!b || b->GetDamageState() == kBuildingBroken || !IsCatapultSpot(spot.x, spot.y)) continue;
        const uint64_t dx = static_cast<uint64_t>(std::llabs(int64_t{spot.x} - x));
        const uint64_t dy = static_cast<uint64_t>(std::llabs(int64_t{spot.y} - y));
        // Each square is below 2^64; their sum saturates.
        const uint64_t sx = dx * dx, sy = dy * dy;
        // Distances are compared as whole numbers: offsets (3, 0) and (3, 1) both give 3, and the
        // spot met first is kept.
        const uint64_t d = ISqrt64(sx > UINT64_MAX - sy ? UINT64_MAX : sx + sy);
        if (!found || d < bestDist) {
            found = true;
            bestDist = d;
            best = TPoint{spot.x, spot.y};
        }
    }
    return best;
}
