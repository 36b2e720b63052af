// settlement_base.h -- what the map knows of a settlement, and what it asks the layers above.
//
// The map owns the settlement table but settlements themselves belong to the buildings
// subsystem: CZRSettlement derives from CZRSettlementBase, which gives the map the few
// operations it calls (start the threads, list the building handles). The map makes new
// settlements, its feeder and its gate test through IZRMapServices, which the world holds; the
// null services make no settlement and no feeder and see no gates, so a map runs without the
// upper subsystems (tests, tools).
#pragma once

#include "object/threadable.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRMapObj;
class CZRScriptClass;

class CZRSettlementBase : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRSettlementBase() = default;
    CZRSettlementBase(CZRThreadManager* scheduler, bool hasHandle, bool synchronised)
        : CZRThreadable(scheduler, hasHandle, synchronised) {}

    // Starts the settlement's threads (called by the map right after creating it).
    virtual void Start() {}
    // The handles of the settlement's buildings, in joining order.
    virtual void GetBuildingHandles(std::vector<uint16_t>* out) const { out->clear(); }
};

// The initial values of a new settlement. Two forms: from a map record (type set,
// no class) and for a building's script class (class set, type -1). -1 numbers: the class's.
struct TSettlementInit {
    int32_t player = -1;
    int32_t type = -1;  // 1 town hall, 2 village, 0 and 3 outpost; -1 with a script class
    CZRScriptClass* scriptClass = nullptr;
    int32_t maxPopulation = -1;
    int32_t holderCapacity = -1;
    int32_t maxGold = -1;
    int32_t maxFood = -1;
    int32_t population = -1;
    int32_t gold = -1;
    int32_t food = -1;
    std::string name;
    std::string iconName;
};

class IZRMapServices {
public:
    virtual ~IZRMapServices() = default;
    // A new settlement with that index, or null.
    virtual CZRSettlementBase* CreateSettlement(int32_t index, const TSettlementInit& init) {
        (void)index;
        (void)init;
        return nullptr;
    }
    // The map's feeding chain, or null; the map owns it and persists it last.
    virtual CZRPersistent* CreateFeeder() { return nullptr; }
    // Whether the object is a gate.
    virtual bool IsGate(CZRMapObj* obj) {
        (void)obj;
        return false;
    }
    // The holder of the building's settlement (CZRBuilding::GetHolder), or null.
    virtual CObject* GetBuildingHolder(CZRMapObj* building) {
        (void)building;
        return nullptr;
    }
};
