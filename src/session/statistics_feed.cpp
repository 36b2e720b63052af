/*
 * Counts from the game logic reach the statistics records in two stages. While a game runs, the
 * installed services look up the current game and hand the logic a set to count into, chosen by
 * whether the player is still playing. Later a fold holds each set against a base copy taken at
 * the last seed or fold and adds the differences to the matching record, while the best level is
 * carried over by comparison. Seeding overwrites sets and bases, so counts not yet folded are
 * lost. Playing time bypasses the sets and goes straight into the records.
 */
#include "session/statistics_feed.h"

#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_services.h"
#include "session/player_stats.h"

#include <algorithm>
#include <climits>

namespace statistics_feed_detail {

uint32_t Counter(int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); }
// Caps at INT32_MAX, so 4000000000 becomes 2147483647. The base gets the same capped value, so a
// fold still adds just the difference.
int32_t Signed(uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); }

// The set a player's counts go to: its own record's while it plays, else the common one's.
CZRStatsFeed::TSet* SetFor(int32_t player) {
    CZRBasicGame* game = GetCurrentGame();
    if (!game || player < 0 || player >= CZRGameStats::kRecords - 1) return nullptr;
    const CZRPlayer* p = game->GetPlayer(player);
    // Set 0 is the common one, so player 2 in play gets set 3. An empty slot also counts into set
    // 0. The choice holds for this call only: a pointer kept after the player leaves would still
    // count into the old set.
    return &game->StatsFeed().At(p && p->status == kPlayerInGame ? player + 1 : 0);
}

TUnitStatsRecord* UnitRecord(int32_t player) {
    CZRStatsFeed::TSet* set = SetFor(player);
    return set ? &set->unit : nullptr;
}

class CBuildingFeed : public IBuildingServices {
public:
    TBuildingStatsRecord* GetStatsRecord(int32_t player) override {
        CZRStatsFeed::TSet* set = SetFor(player);
        return set ? &set->building : nullptr;
    }
};

class CSettlementFeed : public ISettlementServices {
public:
    TSettlementStatsRecord* GetStatsRecord(int32_t player) override {
        CZRStatsFeed::TSet* set = SetFor(player);
        return set ? &set->settlement : nullptr;
    }
};

// Neither object holds state; each request looks up the current game anew, so one pair serves
// every game.
CBuildingFeed g_Buildings;
CSettlementFeed g_Settlements;

}  // namespace statistics_feed_detail

void CZRStatsFeed::SeedSet(const CZRPlayerStats& r, TSet* set) {
    using namespace statistics_feed_detail;
    TUnitStatsRecord& u = set->unit;
    u = TUnitStatsRecord{};
    u.level_max = Signed(r.level_max);
    u.level_max_unit = r.level_max_unit;
    u.units_prod = Signed(r.units_prod);
    u.units_lost = Signed(r.units_lost);
    u.units_max = Signed(r.units_max);
    u.priests = Signed(r.priests);
    u.damage_inflicted = Signed(r.damage_inflicted);
    u.damage_taken = Signed(r.damage_taken);
    u.units_killed = Signed(r.units_killed);
    u.kill_healths = Signed(r.kill_healths);
    u.die_healths = Signed(r.die_healths);
    u.health_sacrificed = Signed(r.health_sacr);
    TBuildingStatsRecord& b = set->building;
    b = TBuildingStatsRecord{};
    b.gold = Signed(r.gold);
    b.food = Signed(r.food);
    for (const auto& [cls, n] : r.unitCounts) b.spending[cls] = Signed(n);
    TSettlementStatsRecord& s = set->settlement;
    s.gold_townhall = Signed(r.gold_townhall);
    s.gold_captured = r.gold_captured;
    s.gold_outpost = Signed(r.gold_outpost);
}

void CZRStatsFeed::FoldSet(const TSet& set, const TSet& base, CZRPlayerStats* r) {
    using namespace statistics_feed_detail;
    // Counters wrap as the records' unsigned fields do; a count that went down comes off.
    auto add = [](uint32_t& field, int32_t now, int32_t was) {
        // The subtraction is done in 64 bits so it cannot overflow. From 10 down to 7 gives -3,
        // which as unsigned wraps and takes 3 off the field.
        field += static_cast<uint32_t>(static_cast<int64_t>(now) - was);
    };
    const TUnitStatsRecord& u = set.unit;
    const TUnitStatsRecord& ub = base.unit;
    // A peak, not a sum: it is compared with the record itself, and a tie keeps the unit already
    // named.
    if (Counter(u.level_max) > r->level_max) {
        r->level_max = Counter(u.level_max);
        r->level_max_unit = u.level_max_unit;
    }
    add(r->units_prod, u.units_prod, ub.units_prod);
    add(r->units_lost, u.units_lost, ub.units_lost);
    add(r->units_max, u.units_max, ub.units_max);
    add(r->priests, u.priests, ub.priests);
    add(r->damage_inflicted, u.damage_inflicted, ub.damage_inflicted);
    add(r->damage_taken, u.damage_taken, ub.damage_taken);
    add(r->units_killed, u.units_killed, ub.units_killed);
    add(r->kill_healths, u.kill_healths, ub.kill_healths);
    add(r->die_healths, u.die_healths, ub.die_healths);
    add(r->health_sacr, u.health_sacrificed, ub.health_sacrificed);
    // Food is added twice, from separate counters. Seeding leaves food_used at zero, so the
    // record's starting food is not counted double.
    add(r->food, u.food_used, ub.food_used);
    const TBuildingStatsRecord& b = set.building;
    const TBuildingStatsRecord& bb = base.building;
    add(r->gold, b.gold, bb.gold);
    add(r->food, b.food, bb.food);
    for (const auto& [cls, n] : b.spending) {
        // A class missing from the base was first bought since then, so its whole spending counts.
        // With 120 seeded and 120 refunded, delta is -120, the total 0, and the entry goes.
        const auto was = bb.spending.find(cls);
        const int64_t delta = static_cast<int64_t>(n) - (was == bb.spending.end() ? 0 : was->second);
        if (delta == 0) continue;
        const auto it = r->unitCounts.find(cls);
        const int64_t total = (it == r->unitCounts.end() ? 0 : static_cast<int64_t>(it->second)) + delta;
        // A class whose spending was all refunded leaves the counts.
        if (total <= 0) r->unitCounts.erase(cls);
        else r->unitCounts[cls] = static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX));
    }
    const TSettlementStatsRecord& s = set.settlement;
    const TSettlementStatsRecord& sb = base.settlement;
    add(r->gold_townhall, s.gold_townhall, sb.gold_townhall);
    add(r->gold_outpost, s.gold_outpost, sb.gold_outpost);
    // This record field is signed, so the sum runs in unsigned to wrap without signed overflow:
    // -250 and a change of -50 give -300.
    r->gold_captured = static_cast<int32_t>(static_cast<uint32_t>(r->gold_captured) +
                                            static_cast<uint32_t>(static_cast<int64_t>(s.gold_captured) - sb.gold_captured));
}

void CZRStatsFeed::Seed(CZRGameStats& stats) {
    for (int32_t i = 0; i < kSets; ++i) {
        SeedSet(i == 0 ? stats.Common() : stats.GetRecord(i - 1), &m_Sets[i]);
        m_Bases[i] = m_Sets[i];
    }
}

void CZRStatsFeed::Fold(CZRGameStats& stats) {
    for (int32_t i = 0; i < kSets; ++i) {
        FoldSet(m_Sets[i], m_Bases[i], i == 0 ? &stats.Common() : &stats.GetRecord(i - 1));
        // Moving the base up keeps the next fold from adding these counts again.
        m_Bases[i] = m_Sets[i];
    }
}

void AddPlayingTime(CZRBasicGame& game, uint32_t passed) {
    if (passed == 0) return;
    CZRGameStats& stats = game.Stats();
    // Duration has no counter in the sets, so no fold changes it. The common record gets no time.
    for (int32_t i = 0; i < CZRGameStats::kRecords - 1; ++i)
        if (const CZRPlayer* p = game.GetPlayer(i); p && p->status == kPlayerInGame) stats.GetRecord(i).duration += passed;
}

void InstallStatisticsFeed() {
    using namespace statistics_feed_detail;
    GetGameUnitServices().SetStatsRecords(&UnitRecord);
    GetWorld().Ports().buildingServices.Install(&g_Buildings);
    GetWorld().Ports().settlementServices.Install(&g_Settlements);
}

// Both this and the install reach the ports through GetWorld(), so the same world must be current
// for the two calls.
void RemoveStatisticsFeed() {
    using namespace statistics_feed_detail;
    GetGameUnitServices().SetStatsRecords(nullptr);
    GetWorld().Ports().buildingServices.Remove(&g_Buildings);
    GetWorld().Ports().settlementServices.Remove(&g_Settlements);
}
