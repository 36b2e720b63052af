// feeder.h -- CZRFeeder, the feeding chain of a map.
//
// Every unit of a class that eats is kept in one chain. The chain is worked through at a fixed
// game-time pace: each tick (every Q ms) handles a share of the units, so that within one food
// period every unit eats one unit of food (from its settlement's store when it sits in a
// garrison, else its own food, else a food wagon in the same holder), and within one health
// period every unit gains health when it has food and starves down to a bound when it has none.
// A unit whose own food runs out starts its food search (the unit's thread 31).
//
// The chain is a list of unit pointers with two positions: where the food pass and where the
// health pass stand (end(): the pass is through). A unit without food is inserted behind the
// health pass, one with food behind the food pass, so each is first visited when that pass starts
// over. The intervals come from section "GamePlay" of "data/zrConst.ini", read when a feeder is
// built and kept for the process; the three intervals are at least 1 ms (a zero interval would
// stall the game's time advance). Saved inside the map's saved form.
#pragma once

#include "object/persistent.h"

#include <cstdint>
#include <list>
#include <vector>

class CZRUnit;

struct TFeederSettings {
    int32_t quantIvl = 500;           // "FeedinQuantIvl": Q, the tick interval
    int32_t dropFoodByOneIvl = 30000; // "DropFoodByOneIvl": one food period
    int32_t healthDropIvl = 5000;     // "HealthDropIvl": one health period
    int32_t healthDecrease = 1;       // "HealthDecrease": HD
    int32_t healthDropBoundPercent = 50;  // "HealthDropBoundPercent": HB, 0..100
    int32_t foodSearchFreq = 5000;    // "FoodSearchFreq"
    int32_t foodSearchFreqVar = 2000; // "FoodSearchFreqVar"
};

// The settings read from the file (missing keys keep the values above), clamped: intervals at
// least 1, HB into 0..100, the search delays at least 0.
TFeederSettings LoadFeederSettings(const char* path);

class CZRFeeder : public CZRPersistent {
public:
    // Reads the settings from "data/zrConst.ini".
    CZRFeeder();
    explicit CZRFeeder(const TFeederSettings& settings);
    ~CZRFeeder() override = default;

    // Joins a unit of an eating class that is not in the chain yet.
    void AddUnit(CZRUnit* unit);
    // Takes the unit out (a pass standing on it moves on) and ends its food search.
    void RemoveUnit(CZRUnit* unit);
    // One quantum: next_tick += Q, then a share of the food and the health passes.
    void Tick();
    void Persist(CZRPersistStream& stream) override;

    int32_t GetChainSize() const { return m_ChainSize; }
    int32_t GetCurrQuant() const { return m_CurrQuant; }
    int32_t GetNextTick() const { return m_NextTick; }
    const TFeederSettings& GetSettings() const { return m_Settings; }
    bool Contains(const CZRUnit* unit) const;
    // The units in chain order, and where the two passes stand (the chain size when through).
    std::vector<CZRUnit*> GetUnits() const { return {m_Chain.begin(), m_Chain.end()}; }
    int32_t GetFeedIndex() const;
    int32_t GetHealIndex() const;
    // NF and NH: ticks per food and per health period.
    int32_t FoodTicks() const;
    int32_t HealthTicks() const;

private:
    using Chain = std::list<CZRUnit*>;
    void EatOne(CZRUnit* unit);
    void HealOne(CZRUnit* unit);
    static int32_t Share(const Chain& chain, Chain::iterator& it, int32_t m, int32_t ticks, int32_t size);

    TFeederSettings m_Settings;
    Chain m_Chain;
    Chain::iterator m_FeedIt;
    Chain::iterator m_HealIt;
    int32_t m_ChainSize = 0;
    int32_t m_CurrQuant = 0;
    int32_t m_NextTick = 0;
};

// The delay of a unit's food search from the process-wide settings: FSF + random(0, FSFV) from
// the synchronised generator; schedules the unit's thread 31.
void ScheduleUnitFoodSearch(CZRUnit* unit);
// The process-wide settings (those of the last feeder built; the defaults before).
const TFeederSettings& GetFeederSettings();
