// building_links.h -- what a building asks of its settlement and of the game around it.
//
// A building names its settlement by handle and asks it through IZRBuildingSettlement, the few
// operations a building needs of a settlement: joining and leaving its building list, its store
// (resource 0 gold, 1 food), its population, its garrison and its owner. The settlements'
// subsystem installs the resolver that finds the settlement of a handle; until then no handle
// is a settlement and a building behaves as one that belongs to none.
//
// Everything else a building tells or asks the game (the players' statistics, the command bar,
// the sight fog) goes through one IBuildingServices object; the null services answer when the
// game has installed none, so buildings run in tests and headless games.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CObject;
class CZRBuilding;

class IZRBuildingSettlement {
public:
    virtual ~IZRBuildingSettlement() = default;
    // Appends the building's handle to the settlement's building list (a handle listed already
    // is not listed again), makes it the central building when its class says so, and sets the
    // building's settlement handle.
    virtual void AddBuilding(CZRBuilding* building) = 0;
    // Takes the building's handle out of the list and clears its settlement handle.
    virtual void RemoveBuilding(CZRBuilding* building) = 0;
    // Hits one unit of the garrison, drawn with the synchronised generator; nothing when the
    // garrison is empty.
    virtual void DamageRandomUnit(int32_t amount) = 0;
    virtual int32_t GetPopulation() = 0;
    virtual void SetPopulation(int32_t population) = 0;
    // Adds to the count of inhabitants lost.
    virtual void AddPopDied(int32_t count) = 0;
    // The population a settlement keeps whatever it pays ("MinPopulation").
    virtual int32_t GetMinPopulation() = 0;
    // The store: resource 0 gold, 1 food. AddResource caps at the store's maximum.
    virtual int32_t GetResource(int32_t index) = 0;
    virtual void TakeResource(int32_t amount, int32_t index) = 0;
    virtual void AddResource(int32_t amount, int32_t index) = 0;
    // Changes the owner of the whole settlement: its store and all its buildings.
    virtual void SetPlayer(int32_t index) = 0;
    // The garrison's holder, or null.
    virtual CObject* GetHolder() = 0;
    // The settlement's "can be attacked" switch.
    virtual bool CanBeAttacked() = 0;
};

// The settlement with that handle, or null: the world's resolver (GetWorld().Hooks()
// .buildingSettlement, which the settlements install; null: no handle is a settlement).
IZRBuildingSettlement* FindBuildingSettlement(uint16_t handle);

// What command costs add to a player's statistics.
struct TBuildingStatsRecord {
    int32_t gold = 0;
    int32_t food = 0;
    // Gold spent per produced class name.
    std::map<std::string, int32_t> spending;
};

class IBuildingServices {
public:
    virtual ~IBuildingServices() = default;
    // The statistics record of a player (null: none kept).
    virtual TBuildingStatsRecord* GetStatsRecord(int32_t) { return nullptr; }
    // The local player's command bar is rebuilt for the current selection.
    virtual void RebuildCommandList() {}
    // Whether the sight fog is shown (its visible flag), and the players whose objects give a
    // player sight (without a fog: the player alone).
    virtual bool IsSightFogOn() { return false; }
    virtual uint32_t GetViewMask(int32_t player);
};

