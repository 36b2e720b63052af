// warehouse.h -- CZRWarehouse, the store of gold and food of one settlement, and
// CZRSupplyLink, one store and one resource that a store supplies.
//
// Resource index 0 is gold, 1 food; each has a maximum and a current stock, 0 .. maximum.
// Adding beyond the maximum drops the excess; taking more than the stock takes the stock.
// A store builds loaded wagons from its own stock (land wagons of the script class "Trader",
// boats of "ShipS") that start inside its settlement's holder, and may name one supply target,
// another settlement's store it sends food to along the wagon's "unload" command.
//
// The supplied list (stores recorded as supplied by this one) and its position are saved,
// loaded and pruned, but nothing in the running game adds to them.
// Saved form: section "Warehouse" (class id 30).
#pragma once

#include "object/persistent.h"

#include <cstddef>
#include <cstdint>
#include <list>

class CZRScriptClass;
class CZRSettlement;
class CZRWagon;

enum : int32_t {
    kResourceGold = 0,
    kResourceFood = 1,
    kResourceNone = 2,
};

// A store and a resource (a persistent record without identity of its own).
class CZRSupplyLink : public CZRPersistent {
public:
    CZRSupplyLink() = default;
    CZRSupplyLink(uint16_t warehouse, int32_t resource) : warehouse_handle(warehouse), resource_type(resource) {}
    void Persist(CZRPersistStream& stream) override;

    uint16_t warehouse_handle = 0xFFFF;
    int32_t resource_type = kResourceNone;
};

class CZRWarehouse : public CHandleObject {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRWarehouse() = default;
    // The store of a settlement, with a synchronised handle; looks up the wagon classes.
    CZRWarehouse(uint16_t settlement, int32_t maxGold, int32_t maxFood, int32_t gold, int32_t food);
    ~CZRWarehouse() override;

    void Persist(CZRPersistStream& stream) override;
    // Nothing; the settlement calls it right after construction.
    virtual void OnCreated() {}

    // current[index] = min(maximum[index], current[index] + amount).
    void AddResource(int32_t amount, int32_t index);
    // Takes min(amount, current[index]) and answers it; a negative amount takes nothing.
    int32_t TakeResource(int32_t amount, int32_t index);
    int32_t GetResource(int32_t index) const;
    int32_t GetMaxResource(int32_t index) const;
    void SetResource(int32_t index, int32_t value);
    void SetMaxResource(int32_t index, int32_t value);

    // A loaded wagon of min(amount, the class's max_load, the stock) taken from the stock,
    // inside the settlement's holder; null when nothing can be loaded or there is no such class.
    CZRWagon* CreateWagon(int32_t amount, int32_t index, bool boat);
    // Sends a wagon with the whole stock of the link's resource (cut to one wagon's load) to
    // the link's store, when the stock reaches "MinResQtyToTransport".
    void SendWagon(const CZRSupplyLink& link, bool boat);
    // Drops every link to that store with that resource from the supplied list.
    void RemoveSupplied(const CZRWarehouse* warehouse, int32_t index);
    // Drops every supply relation of this store (the settlement changed hands).
    void ResetSupply(int32_t newOwner);

    uint16_t GetSettlementHandle() const { return settlement_handle; }
    CZRSettlement* GetSettlement() const;
    CZRSupplyLink& SupplyTarget() { return supply; }
    const std::list<CZRSupplyLink>& Supplied() const { return supplied; }
    // The position in the supplied list; its size when at the head.
    size_t GetNextSupplied() const { return nextSupplied; }
    // Appends a link (saved games and tests; the running game never adds one).
    void AddSupplied(const CZRSupplyLink& link) { supplied.push_back(link); }

    int32_t preserve = 0, suspend = 0;
    int32_t wagonbuildstart = 0, wagonbuildfinish = 0, Boatbuildstart = 0, Boatbuildfinish = 0;

private:
    uint16_t settlement_handle = 0xFFFF;
    int32_t maximum[2] = {0, 0};
    int32_t current[2] = {0, 0};
    CZRSupplyLink supply;
    std::list<CZRSupplyLink> supplied;
    size_t nextSupplied = 0;
};

// The store with that handle, or null.
CZRWarehouse* FindWarehouse(uint16_t handle);

// The wagon classes: the script classes "Trader" and "ShipS" of the current registry, looked up
// by every store's construction (null when absent). Kept by name lookup, never as pointers that
// could outlive a registry.
CZRScriptClass* GetTraderClass();
CZRScriptClass* GetBoatClass();

// "MinResQtyToTransport" of section "GamePlay", read on every call; when the key is missing no
// stock is ever enough (the largest int).
int32_t ReadMinResQtyToTransport();

class CScriptEngine;
// The settlement transport script module: Settlement::CreateMuleFood, CreateMuleGold,
// CreateBoatFood, CreateBoatGold, CreateShip, SendMule, SendBoat, StartSupplyFood, StopSupply,
// UnloadWagon, supplied.
uint32_t RegisterSettlementTransportFunctions(CScriptEngine& engine);
