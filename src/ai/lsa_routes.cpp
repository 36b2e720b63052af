// lsa_routes.cpp -- see lsa_routes.h.
#include "ai/lsa_routes.h"

#include "ai/ai_hooks.h"
#include "ai/ai_world.h"
#include "ai/global_ai_game.h"
#include "ai/squads.h"

#include <algorithm>
#include <deque>

namespace lsa_routes_detail {

// Answers ship questions about areas and finds the chain of areas a transport must cross.
// FindLSARoute searches breadth-first from the source and enters a sea only when FindTransportShip
// finds a usable ship there; it then walks back from the destination along falling distances. A
// failed search leaves its mark in the shared area records by raising shipneed for one sea, which
// GetShipNeed reads. The search arrays live in AIWorld() and are wiped at the start of a search.
constexpr uint16_t kUnknown = 0xFFFF;
enum : uint16_t { kAvailNo = 0, kAvailYes = 1 };

bool ValidLSA(const CZRGlobalAI* ga, uint16_t lsa) { return ga && lsa < ga->GetLSAs().size(); }

int32_t SumShips(int32_t player, uint16_t lsa, int32_t relation) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ValidLSA(ga, lsa) || player < 0 || player >= 16) return 0;
    int32_t sum = 0;
    // Adds the counts of those among the 16 players that stand in the given relation to the
    // player; callers pass 2 for allies and 4 for enemies.
    for (int32_t q = 0; q < 16; ++q)
        if (PlayerRelation(player, q) == relation) sum += ga->GetLSAs()[lsa].shipcount[q];
    return sum;
}

// An advancing ship heads for no enemy when its squad's effective destination is no GAIKA or
// holds no squad of an enemy of the player.
bool AdvancesTowardsNoEnemy(uint16_t ship, int32_t player) {
    CZRGlobalAI* ga = GetGlobalAI();
    TZRSquad* sq = GetObjSquad(ship);
    if (!sq || !ga) return true;
    const uint16_t d = sq->EffectiveDest();
    if (d == 0 || d >= ga->GetGAIKACount()) return true;
    // The low four bits of a squad id give its player: id 0x123 belongs to player 3. Ids that no
    // longer lead to a squad are passed over.
    for (uint16_t id : ga->GetGAIKA(d).squads)
        if (GetSquadById(id) && PlayerRelation(player, id & 15) == 4) return false;
    return true;
}

}  // namespace lsa_routes_detail

using namespace lsa_routes_detail;

uint16_t GetGAIKALSA(uint16_t g) {
    CZRGlobalAI* ga = GetGlobalAI();
    // Index 0 is the empty GAIKA, so it answers 0 like an index out of range.
    return ga && g != 0 && g < ga->GetGAIKACount() ? ga->GetGAIKA(g).lsa : 0;
}

uint16_t GetLSAAtPoint(int32_t x, int32_t y) {
    CZRGlobalAI* ga = GetGlobalAI();
    return ga ? ga->GetLSAAt(x, y) : 0;
}

int32_t GetShipsOf(int32_t player, uint16_t lsa) {
    CZRGlobalAI* ga = GetGlobalAI();
    return ga ? ga->GetShipCount(player, lsa) : 0;
}

int32_t GetAllyShips(int32_t player, uint16_t lsa) { return SumShips(player, lsa, 2); }
int32_t GetEnemyShips(int32_t player, uint16_t lsa) { return SumShips(player, lsa, 4); }

int32_t GetShipNeed(int32_t player, uint16_t lsa) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ValidLSA(ga, lsa) || player < 0 || player >= 16) return 0;
    return ga->GetLSAs()[lsa].shipneed[player];
}

// Returns the first ship in list order that belongs to the player and is idle, advances towards no
// enemy, or is already boarding for this same request. It also prunes the area's ship list on the
// way, so a query changes shared state; entries behind the ship returned are not examined.
uint16_t FindTransportShip(uint16_t lsa, const std::string& text, int32_t key, int32_t object, int32_t player) {
    CZRGlobalAI* ga = GetGlobalAI();
    IZRSquadWorld* w = GetSquadWorld();
    std::vector<uint16_t>* ships = ga ? ga->GetShips(lsa) : nullptr;
    if (!ships || !w) return 0xFFFF;
    for (size_t i = 0; i < ships->size();) {
        const uint16_t h = (*ships)[i];
        const TZRSquadUnit u = w->Unit(h);
        if (!u.exists || u.dead) {
            // The index stays put after an erase, since the next ship has moved into this place.
            ships->erase(ships->begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        if (u.owner != player) continue;
        const std::string cmd = w->CurrentCommand(h);
        bool usable = false;
        if (cmd == "advance") {
            usable = AdvancesTowardsNoEnemy(h, player);
        } else if (cmd == "idle") {
            usable = true;
        } else if (cmd == "boardunit") {
            std::string sig;
            TPoint pair{-1, -1};
            // A boarding ship is shared only when the text and both numbers match the caller's;
            // one loading for another purpose is left alone.
            usable = w->ShipTransport(h, &sig, &pair) && sig == text && pair.x == key && pair.y == object;
        }
        if (usable) return h;
    }
    return 0xFFFF;
}

int32_t FindLSARoute(uint16_t src, uint16_t dst, int32_t player, const std::string& text, int32_t key, int32_t object,
                     std::vector<uint16_t>* route) {
    // 1.
    if (route) route->clear();
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ValidLSA(ga, src) || !ValidLSA(ga, dst) || player < 0 || player >= 16) return 0;
    std::vector<TZRLSA>& lsas = ga->GetLSAs();
    // 2.
    if (src == dst) {
        if (route) route->push_back(src);
        return 1;
    }
    // 3.
    if (lsas[src].type != lsas[dst].type) return 0;
    // 4. The working arrays are kept with the game's computer players.
    std::vector<uint16_t>& dist = AIWorld().routeDist;
    std::vector<uint16_t>& avail = AIWorld().routeAvail;
    // The arrays outlive the call, so they are sized again when the number of areas has changed.
    if (dist.size() != lsas.size()) {
        dist.assign(lsas.size(), kUnknown);
        avail.assign(lsas.size(), kUnknown);
    }
    std::fill(dist.begin(), dist.end(), kUnknown);
    // Ships move and change orders between calls, so availability found by an earlier search must
    // not carry over.
    std::fill(avail.begin(), avail.end(), kUnknown);
    dist[src] = 0;
    std::deque<uint16_t> queue{src};
    int32_t candidate = -1;
    uint32_t candidateDist = kUnknown;
    // 5.
    while (!queue.empty()) {
        const uint16_t t = queue.front();
        queue.pop_front();
        for (uint16_t e : lsas[t].adj) {
            if (e >= lsas.size()) continue;
            const uint32_t next = uint32_t{dist[t]} + 1;
            if (lsas[e].type == TZRLSA::kWater) {
                if (next < dist[e]) {
                    // Asked at most once per sea in a search, because the look-up walks a ship
                    // list. A sea without a usable ship keeps distance 0xFFFF and is not queued,
                    // so the search cannot pass through it.
                    if (avail[e] == kUnknown)
                        avail[e] = FindTransportShip(e, text, key, object, player) != 0xFFFF ? kAvailYes : kAvailNo;
                    if (avail[e] == kAvailYes) {
                        dist[e] = static_cast<uint16_t>(next);
                        queue.push_back(e);
                    }
                }
                // Remembers a sea where the player has no ship, in case the search fails. Seas
                // that could not be entered tie at 0xFFFF, so the first one met stays unless one
                // with a real distance turns up.
                if (lsas[e].shipcount[player] == 0 && (candidate < 0 || dist[e] < candidateDist)) {
                    candidate = e;
                    candidateDist = dist[e];
                }
            } else if (lsas[e].type == TZRLSA::kLand) {
                if (next < dist[e] && lsas[t].type != TZRLSA::kLand) {
                    dist[e] = static_cast<uint16_t>(next);
                    queue.push_back(e);
                }
            }
        }
    }
    // 7.
    if (dist[dst] == kUnknown) {
        // One failed search raises the need of one sea by one; with no candidate, nothing is
        // recorded.
        if (candidate >= 0) ++lsas[static_cast<size_t>(candidate)].shipneed[player];
        return 0;
    }
    // 6. Back from dst along falling distances; the scan position runs on through each next
    // area's list and starts again from the front when a list runs out.
    int32_t count = 1;
    // The walk runs from the destination to the source, so areas go in at the front and the
    // finished list reads from src to dst.
    if (route) route->insert(route->begin(), dst);
    uint16_t b = dst;
    size_t pos = 0;
    bool progressed = true;
    for (;;) {
        const std::vector<uint16_t>& adj = lsas[b].adj;
        if (pos >= adj.size()) {
            // A whole scan from the front found nothing: the distances are broken; give up.
            if (!progressed) return 0;
            progressed = false;
            pos = 0;
            continue;
        }
        const uint16_t n = adj[pos++];
        // A step back must lower the distance by exactly one. From an island at distance 2 it goes
        // to the sea at 1, then to the source at 0, and the count returned is 3, both ends
        // included.
        if (n >= lsas.size() || dist[n] == kUnknown || uint32_t{dist[b]} != uint32_t{dist[n]} + 1) continue;
        ++count;
        if (route) route->insert(route->begin(), n);
        if (n == src) return count;
        b = n;
        progressed = true;
    }
}

// Gathers the distinct squad ids of the units that still exist, in the order first met. Units with
// squad field 0 add nothing, and without a squad world the list comes back empty.
void AICollectUnitSquads(const std::vector<uint16_t>& handles, std::vector<uint32_t>* out) {
    out->clear();
    IZRSquadWorld* w = GetSquadWorld();
    if (!w) return;
    for (uint16_t h : handles) {
        if (!w->Unit(h).exists) continue;
        const uint16_t id = w->GetSquadField(h);
        if (id == 0) continue;
        if (std::find(out->begin(), out->end(), uint32_t{id}) == out->end()) out->push_back(id);
    }
}
