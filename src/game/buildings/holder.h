// holder.h -- CZRHolder, the units that are inside something rather than on the map: the
// garrison of a settlement or the passengers of a ship.
//
// A holder keeps the handles of its units in order of entry and counts them against its
// capacity; a forced entry may pass the capacity. It tells its settlement when a unit enters or
// leaves (the settlement tells its buildings) and computes the repair amount the settlement pours
// into its buildings: the integer square root of the units' repair rates plus, for a
// settlement's holder, population x "PopulationRepairBase" plus the central building class's
// repair rate.
//
// Units enter and leave through their own operations (unit_links.h: IZRUnitHolder is what a unit
// asks of its holder); the holder owns its units for saving and destruction: they are saved in
// full inside the holder, and a destroyed holder erases them.
//
// Every holder is listed, in order of creation, in the process-wide list of all holders (the
// global spells walk it). Saved form: section "Holder" (class id 22).
#pragma once

#include "game/objects/obj_list.h"
#include "game/units/unit_links.h"
#include "object/persistent.h"

#include <cstdint>
#include <vector>

class CZRMapObj;
class CZRUnit;

class CZRHolder : public CHandleObject, public IZRUnitHolder {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRHolder();
    // A holder of the settlement (0xFFFF for a ship's holder) with that capacity, its handle from
    // the synchronised range when `shared`, else the local one. Listed among all holders; the
    // creator calls ReadConstants next.
    CZRHolder(uint16_t settlement, int32_t capacity, bool shared);
    // Every unit inside forgets its holder and is erased; the holder leaves the list of all holders.
    ~CZRHolder() override;

    void Persist(CZRPersistStream& stream) override;
    // Reads "PopulationRepairBase" once per run; a negative value is logged and kept.
    virtual void ReadConstants();

    // IZRUnitHolder.
    void RemoveUnit(uint16_t unit) override;
    bool AddUnit(uint16_t unit, bool force) override;
    uint16_t GetShipHandle() override { return Ship; }
    IZRHolderSettlement* GetHolderSettlement() override;
    std::vector<uint16_t> GetUnitHandleList() override { return {List.Handles().begin(), List.Handles().end()}; }

    // The integer square root of the repair rates of the units, the settlement's population share
    // and its central building's rate; a negative sum gives 0.
    int32_t GetRepairAmount();

    void SetShip(uint16_t ship) { Ship = ship; }
    // The ship whose passengers these are, or null.
    CZRMapObj* GetShip() const;
    uint16_t GetSettlementHandle() const { return Settlement; }

    int32_t GetUnitCount() const { return Units; }
    int32_t GetMaxUnits() const { return MaxUnits; }
    void SetMaxUnits(int32_t capacity) { MaxUnits = capacity; }
    bool Contains(uint16_t unit) const { return List.Contains(unit); }
    // The unit handles in order of entry.
    const std::deque<uint16_t>& GetUnitHandles() const { return List.Handles(); }
    // The list itself, which script values share (the holder owns it).
    ObjList& GetUnitList() { return List; }
    // The unit at that position of the list, or null.
    CZRUnit* GetUnitAt(int32_t index) const;

    // Read by the settlement script functions; no operation changes them.
    int32_t MaxHealth = 0;
    int32_t Health = 0;

private:
    void Enlist();

    uint16_t Settlement = 0xFFFF;
    uint16_t Ship = 0xFFFF;
    int32_t MaxUnits = 0;
    int32_t Units = 0;
    ObjList List;
};

// The handles of all holders, in order of creation.
const std::vector<uint16_t>& GetAllHolders();
// The holder with that handle, or null.
CZRHolder* FindHolder(uint16_t handle);

// "PopulationRepairBase": -1 until read. The setter is for tests; the reset makes the next
// holder read the file again (the world's reset between games).
int32_t GetPopulationRepairBase();
void SetPopulationRepairBase(int32_t value);
void ResetHolderConstants();

// Puts the unit into the holder through the unit's own entry (CZRUnit::EnterHolder): out of its
// previous holder, into this one (refused when full unless forced), parked at the off-map point.
// Answers whether the holder took it.
bool PutUnitInHolder(CZRUnit* unit, uint16_t holder, bool force);

// Makes holders the answer of unit_links.h's holder lookup (FindUnitHolder).
void InstallHolderResolver();
