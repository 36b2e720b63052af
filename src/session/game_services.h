// game_services.h -- the game's side of the services that units ask for (IUnitServices): the
// feeding chain of the map in play, the food search, the statistics records, the object the view
// follows and the neutral mark colour.
//
// InitGame installs the services and DoneGame takes them out again, so that between the two
// every unit made (by a map file, a script or a saved game) joins the map's feeding chain. Units
// made outside a game (tools, tests) keep the null services.
//
// Statistics: the units' counters go where the look-up given to SetStatsRecords says; the game
// gives its statistics feed's (statistics_feed.h), and without a look-up they go nowhere.
#pragma once

#include "game/units/unit_links.h"

#include <cstdint>

class CZRGameUnitServices : public IUnitServices {
public:
    using TStatsLookup = TUnitStatsRecord* (*)(int32_t player);

    TUnitStatsRecord* GetStatsRecord(int32_t player) override;
    uint16_t GetFollowedObject() override;
    int32_t GetNeutralMarkColor() override;
    // Joins or leaves the feeding chain of the current map (nothing without a map or feeder).
    void FeederAdd(CZRUnit* unit) override;
    void FeederRemove(CZRUnit* unit) override;
    // The unit's food-search thread after the feeding chain's delay.
    void ScheduleFoodSearch(CZRUnit* unit) override;
    // The bonuses of the item's type (none for a placeholder type).
    bool GetItemClassBonus(const CZRItem* item, TItemClassBonus* out) override;

    void SetStatsRecords(TStatsLookup lookup) { m_Stats = lookup; }

private:
    TStatsLookup m_Stats = nullptr;
};

// The game's services, installed as the units' services; RemoveGameUnitServices puts the null
// services back (only when the game's are the installed ones).
CZRGameUnitServices& GetGameUnitServices();
void InstallGameUnitServices();
void RemoveGameUnitServices();
bool AreGameUnitServicesInstalled();
