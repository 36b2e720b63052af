// wagon.h -- CZRWagon, a unit that carries one load of one resource between stores: land
// wagons of the script class "Trader", boats of "ShipS".
//
// A wagon holds an amount and a resource (0 gold, 1 food). Its object flags carry the
// carries-food bit exactly while it holds food; the bit is ORed into its grid cell and the
// cell is recomputed when it goes. An emptied wagon dies at once, except in edit mode (the
// editor keeps empty wagons) and except a wagon already dead. Wagons do not eat.
//
// A wagon loads at a friendly town hall (one whose player the wagon's player supports): the
// one of the settlement whose holder it is in, else the first in its sight. The load commands
// "loadgold1", "loadgold2", "loadfood1" and "loadfood2" are enabled while such a town hall is
// found and the wagon is empty or holds that resource; thread 71 rebuilds the command bar of a
// selected wagon every second so they follow its distance from town halls.
// Saved form: section "Wagon" (class id 29).
#pragma once

#include "game/units/unit.h"

#include <cstdint>

class CZRBuilding;

constexpr uint32_t kThreadWagonCommandBar = 71;
constexpr uint32_t kWagonCommandBarMs = 1000;

class CZRWagon : public CZRUnit {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRWagon();
    CZRWagon(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 5; }
    void StartScripts() override;
    CZRMapObj* Clone() override;
    void CopyTo(CZRMapObj* other) override;
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;
    bool IsCmdEnabled(uint32_t id) override;

    int32_t GetAmount() const { return Amount; }
    int32_t GetType() const { return Type; }
    // The amount; the carries-food bit follows, and 0 makes the wagon die (see the header).
    void SetAmount(int32_t amount);
    // The resource; the carries-food bit follows.
    void SetType(int32_t type);
    // The town hall the wagon can load at, or null.
    CZRBuilding* FindTownHall();
    void OnCommandBarThread(ThreadEntry* entry);
    // Loads up to `amount` of the resource at the town hall found (Wagon::LoadFood, LoadGold).
    void LoadAtTownHall(int32_t amount, int32_t resource);
    // The wagon's capacity: its class's max_load.
    int32_t GetMaxLoad() const;

private:
    void UpdateFoodFlag();
    void DieIfEmpty();

    int32_t Amount = 0;
    int32_t Type = 0;
};

// Whether the object is a town hall (an object of the built-in class "CZRTownHall").
bool IsTownHallObject(const CZRMapObj* object);
// Whether player a's relation toward player b has the support bit.
bool PlayerSupports(int32_t a, int32_t b);

// The wagon with that handle, or null.
CZRWagon* FindWagon(uint16_t handle);

class CScriptEngine;
// The wagons' script module: Wagon::amount, restype, SetFood, SetGold, LoadFood, LoadGold.
uint32_t RegisterWagonScriptFunctions(CScriptEngine& engine);
