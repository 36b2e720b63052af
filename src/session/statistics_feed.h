// statistics_feed.h -- how the counting of units, buildings and settlements reaches the game's
// statistics records.
//
// The game logic counts into small records of its own kind (TUnitStatsRecord,
// TBuildingStatsRecord, TSettlementStatsRecord), which it asks its services for by player. The
// feed keeps one set of them beside each of the seventeen statistics records and hands out the
// set of the record that CZRGameStats::GetRecordFor names for the player: the player's own while
// it plays, the common one once it has left, so that counts of a player who left go nowhere.
//
// The records receive what was counted through Fold, which the game runs before anything reads
// or saves its statistics (CZRBasicGame::Stats, the save, the end of a game): each counter adds
// to its record what it counted since the last Seed or Fold, so whatever else writes a record
// (the start values, the power score, the playing time) is kept, and folding twice adds nothing.
// Seed starts the counting again from the records' values: a new game's start, the end of a
// load (the loaded objects count themselves as they are made; that is no step of the game).
// Every computer counts the same events in the same order, so the records agree everywhere.
//
// What each counter takes:
//   units      level_max (+ level_max_unit), units_prod, units_lost, units_max, priests,
//              damage_inflicted, damage_taken, units_killed, kill_healths, die_healths,
//              health_sacr, and the food the units ate
//   buildings  gold and food spent on commands, and gold spent per produced class (unitCounts)
//   settlements gold from town halls, from outposts, and won or lost by capture
// `food` is the units' food plus the buildings' (a seeded record keeps its whole value on the
// buildings' side).
#pragma once

#include "game/buildings/building_links.h"
#include "game/buildings/settlement.h"
#include "game/units/unit_links.h"

#include <cstdint>

class CZRGameStats;
class CZRPlayerStats;

class CZRStatsFeed {
public:
    static constexpr int32_t kSets = 17;  // the common record's, then one per player index

    struct TSet {
        TUnitStatsRecord unit;
        TBuildingStatsRecord building;
        TSettlementStatsRecord settlement;
    };

    // The set of record `index` of CZRGameStats' order (0 the common record, 1 + player).
    TSet& At(int32_t index) { return m_Sets[index >= 0 && index < kSets ? index : 0]; }

    // Every set starts again from its record; every record takes what its set counted since.
    void Seed(CZRGameStats& stats);
    void Fold(CZRGameStats& stats);

    // A set that stands where the record stands.
    static void SeedSet(const CZRPlayerStats& record, TSet* set);
    // Adds to `record` what `set` counted since it stood at `base`; the highest level replaces
    // the record's when it is higher.
    static void FoldSet(const TSet& set, const TSet& base, CZRPlayerStats* record);

private:
    TSet m_Sets[kSets];
    TSet m_Bases[kSets];  // where each set stood at the last seed or fold
};

class CZRBasicGame;

// The game time that passed in a frame goes into the playing time of every player still in the
// game, on every computer alike (not only the local player's, which would leave the records of
// the computers apart).
void AddPlayingTime(CZRBasicGame& game, uint32_t passed);

// The services of buildings and settlements that answer with the current game's counting sets;
// with the units' services (CZRGameUnitServices::SetStatsRecords) they are installed by
// InstallStatisticsFeed while a game is set up and taken out again by RemoveStatisticsFeed.
// Without a current game every look-up answers null.
void InstallStatisticsFeed();
void RemoveStatisticsFeed();
