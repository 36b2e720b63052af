// settlement.h -- CZRSettlement, the economic and political unit of the map: a group of
// buildings with one owner, one population, one store of gold and food (CZRWarehouse) and one
// holder of the units garrisoned inside (CZRHolder), both owned by the settlement.
//
// Settlements are no map objects: the map keeps them in its table by settlement id and creates
// them through its services (settlement_services.h). Buildings name their settlement by handle;
// every building in the list names this settlement back.
//
// Seven game-time threads on the synchronised scheduler, all started together by Start (none in
// edit mode), each with its own period from section "GamePlay" of "data/zrConst.ini":
//   3 production: gold (the loan is repaid first) and food, from population x percentage
//   4 repair: the holder's repair amount poured into the buildings in list order, starting at
//     the repair cursor (the building after the one that used up the previous pass)
//   5 growth: + "PopulationGrowthRate" up to the maximum, only from "MinPopulation" up
//   7 decrease: above the maximum, "PopulationDecreasePercent" of the excess, at least 1
//   8 icon: once, the map icon control (or the zoom map's marker)
//   9 loyalty: the defenders in range and the garrison add to the accumulated change
//  10 loyalty change: the accumulated change, capped at 10 x "LoyaltyChangeCap", is applied
// Players 14 and 15 are independent: their settlements neither grow nor produce. Every period is
// at least 1 ms, so a missing or zero interval cannot stall the scheduler.
//
// Loyalty is kept in tenths (0..1000). The towers of one settlement share one firing clock.
// Saved form: section "Settlement" (class id 27) with the holder and the store written in full.
#pragma once

#include "game/buildings/building_links.h"
#include "game/map/settlement_base.h"
#include "game/objects/obj_list.h"
#include "game/units/unit_links.h"

#include <cstdint>
#include <memory>
#include <string>

class CWindow;
class CZRBuilding;
class CZRHolder;
class CZRMapObj;
class CZRScriptClass;
class CZRSettlement;
class CZRSettlementIcon;
class CZRUnit;
class CZRWarehouse;
struct TSharedBitmap;

// The settlement threads.
enum : uint32_t {
    kThreadProduction = 3,
    kThreadRepair = 4,
    kThreadGrowth = 5,
    kThreadDecrease = 7,
    kThreadIcon = 8,
    kThreadLoyalty = 9,
    kThreadLoyaltyChange = 10,
};

constexpr int32_t kMaxLoyalty = 1000;
// A capture query within this many ms of the last one is refused.
constexpr int32_t kCaptureQueryInterval = 500;
// The unit flag whose bearers never count as defenders (templates).
constexpr uint32_t kDefenderExcludedFlag = 0x8000000u;

// The GamePlay values of settlements, with the values they hold before the first read.
struct TSettlementConstants {
    int32_t PopulationDecreasePercent = 10;
    int32_t PopulationDecreaseInterval = 2000;
    int32_t PopulationGrowthRate = 1;
    int32_t PopulationGrowthInterval = 20000;
    int32_t MinPopulation = 10;
    int32_t RepairInterval = 0;
    int32_t ProductionGoldBase = 0;
    int32_t ProductionFoodBase = 0;
    int32_t ProductionInterval = 0;
    int32_t BaseFireRate = 0;
    int32_t LoanInterestPercent = 0;
    int32_t LoyaltyInterval = 0;
    int32_t LoyaltyCapInterval = 0;
    int32_t LoyaltyChangeCap = 0;
    int32_t LoyaltyIncreasePerUnit = 0;
};

const TSettlementConstants& GetSettlementConstants();
// Replaces the values (tests); a later read still overwrites the keys the file gives.
void SetSettlementConstants(const TSettlementConstants& constants);
// Back to the values before the first read (the world's reset between games).
void ResetSettlementConstants();

// What settlements record in a player's statistics.
struct TSettlementStatsRecord {
    int32_t gold_townhall = 0;
    int32_t gold_captured = 0;
    int32_t gold_outpost = 0;
};

// What a settlement tells and asks the game above it; the null services answer when none are
// installed, so settlements run in tests and headless games.
class ISettlementServices {
public:
    virtual ~ISettlementServices() = default;
    virtual TSettlementStatsRecord* GetStatsRecord(int32_t) { return nullptr; }
    // The computer players hear that a settlement changed hands.
    virtual void OnOwnerChanged(CZRSettlement*, int32_t /*oldOwner*/, int32_t /*newOwner*/) {}
    // A "black" or "color" settlement gets a marker on the zoom map instead of an icon.
    virtual void AddZoomMapMarker(CZRSettlement*) {}
    // The window under which settlement icons are made; null: no icons (no map view).
    virtual CWindow* GetIconParent() { return nullptr; }
    // Where a map point shows on the screen, for the icon's place.
    virtual TPoint MapToScreen(TPoint p) { return p; }
    // The local player's first selected object (0xFFFF: none).
    virtual uint16_t GetFirstSelected() { return 0xFFFF; }
    // A click on an icon, passed to the zoom map as a click on the central building.
    virtual void ZoomMapClick(uint32_t, TPoint, uint16_t) {}
    // Whether the local player has explored the point.
    virtual bool IsExploredLocally(TPoint) { return true; }
};


class CZRSettlement : public CZRSettlementBase, public IZRBuildingSettlement, public IZRHolderSettlement {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object: empty strings and list,
    // holder, store and central building none.
    CZRSettlement();
    // From a map record: type 1 town hall, 2 village, 0 and 3 outpost.
    CZRSettlement(int32_t id, int32_t player, int32_t type, int32_t maxPop, int32_t holderCapacity, int32_t maxGold,
                  int32_t maxFood, int32_t population, int32_t gold, int32_t food, const char* iconName);
    // For a building of the class; every -1 number is the class's value.
    CZRSettlement(int32_t id, int32_t player, CZRScriptClass* cls, int32_t maxPop, int32_t holderCapacity,
                  int32_t maxGold, int32_t maxFood, int32_t population, int32_t food, int32_t gold);
    // Destroys the buildings (when deletebuildings is set), then the holder with its units, then
    // the store; closes the icon control.
    ~CZRSettlement() override;

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 8; }
    void Start() override;
    void GetBuildingHandles(std::vector<uint16_t>* out) const override;

    virtual void OnProductionThread(ThreadEntry* entry);
    virtual void OnRepairThread(ThreadEntry* entry);
    virtual void OnGrowthThread(ThreadEntry* entry);
    virtual void OnDecreaseThread(ThreadEntry* entry);
    virtual void OnIconThread(ThreadEntry* entry);
    virtual void OnLoyaltyThread(ThreadEntry* entry);
    virtual void OnLoyaltyChangeThread(ThreadEntry* entry);

    // Reads the GamePlay values (each construction and load).
    static void ReadConstants();

    // IZRBuildingSettlement.
    void AddBuilding(CZRBuilding* building) override;
    void RemoveBuilding(CZRBuilding* building) override;
    void DamageRandomUnit(int32_t amount) override { (void)DamageRandomUnitAnswer(amount); }
    int32_t GetPopulation() override { return population; }
    void SetPopulation(int32_t value) override { population = value; }
    void AddPopDied(int32_t count) override { popdied += count; }
    int32_t GetMinPopulation() override { return GetSettlementConstants().MinPopulation; }
    int32_t GetResource(int32_t index) override;
    void TakeResource(int32_t amount, int32_t index) override;
    void AddResource(int32_t amount, int32_t index) override;
    void SetPlayer(int32_t index) override;
    CObject* GetHolder() override;
    bool CanBeAttacked() override { return canbeattacked != 0; }

    // IZRHolderSettlement.
    uint16_t GetSettlementHandle() override { return static_cast<uint16_t>(m_Handle); }
    int32_t GetLastExited() override { return lastexited; }
    void SetLastExited(int32_t time) override { lastexited = time; }
    int32_t GetExitInterval() override { return exitinterval; }
    int32_t TakeFood(int32_t amount) override;
    int32_t GetStoredFood() override { return GetResource(1); }  // resource 1: food
    int32_t GetSettlementPlayer() override { return player; }
    bool GetExitPoint(bool waterUnit, int32_t x, int32_t y, TPoint* out) override;

    // The damage goes to one garrison unit drawn with the synchronised generator; answers that
    // unit's Damage result, or 0 with an empty garrison.
    int DamageRandomUnitAnswer(int32_t amount);
    // The first building of the list whose class identity answers the class name's address.
    CZRBuilding* FindBuildingOfKind(const char* className);
    // The central building's position; the off-map point without one.
    TPoint GetCenter() override;
    void OnUnitEntered(uint16_t unit);
    void OnUnitLeft(uint16_t unit);

    bool CanBeCapturedBy(CZRMapObj* unit);
    // ISqrt(garrison) x "BaseFireRate" / 100; 0: the towers do not fire.
    uint32_t GetFireRate();
    uint32_t GetTimeToNextShot();
    void SetLastFired(int32_t time) { lastfired = time; }
    bool HasLoan() const { return loan != 0; }

    CZRBuilding* GetCentralBuilding() const;
    CZRHolder* GetHolderObject() const;
    CZRWarehouse* GetWarehouse() const;
    uint16_t GetHolderHandle() const { return HolderHandle; }
    uint16_t GetWarehouseHandle() const { return WarehouseHandle; }
    int32_t GetPlayer() const { return player; }
    const std::deque<uint16_t>& GetBuildings() const { return BuildingList.Handles(); }
    // The list itself, which script values share (the settlement owns it).
    ObjList& GetBuildingList() { return BuildingList; }
    CZRSettlementIcon* GetIconControl() const { return IconControl; }
    TSharedBitmap* GetIconImage() const { return IconImage; }
    // The icon control tells its settlement that it is gone (its window tree may delete it).
    void ForgetIconControl(const CZRSettlementIcon* icon);

    // The fields (the script functions, buildings and units read and write them).
    int32_t id = 0;
    uint16_t centralbuilding = 0xFFFF;
    int32_t population = 0;
    int32_t firsttorepair = 0;
    int32_t maxpop = 0;
    int32_t lastfired = 0;
    int32_t lastcapturequery = 0;
    int32_t deletebuildings = 1;
    std::string name;
    int32_t loan = 0;
    std::string classoffirstbuilding;
    int32_t canbecaptured = 0;
    int32_t canbeattacked = 0;
    int32_t goldproduction = 0;
    int32_t foodproduction = 0;
    int32_t loyalty = 0;
    int32_t loyaltycap = 0;
    int32_t lastexited = 0;
    int32_t exitinterval = 0;
    int32_t popdied = 0;
    std::string iconname;
    int32_t player = 0;

private:
    void InitCommon(int32_t holderCapacity, int32_t maxGold, int32_t maxFood, int32_t gold, int32_t food);
    // Loads the icon image; answers whether it loaded.
    bool LoadIcon(const std::string& file);
    void ReleaseIcon();
    void CloseIconControl();
    bool HasMarkerIcon() const;
    // Reschedules the entry after the period, at least 1 ms.
    void Again(ThreadEntry* entry, int32_t period);
    uint32_t Now() const;

    ObjList BuildingList;
    uint16_t HolderHandle = 0xFFFF;
    uint16_t WarehouseHandle = 0xFFFF;
    TSharedBitmap* IconImage = nullptr;
    // The window tree owns the control; the settlement closes it when it goes.
    CZRSettlementIcon* IconControl = nullptr;
};

// The settlement with that handle, or null.
CZRSettlement* FindSettlement(uint16_t handle);

// Makes settlements the answer of building_links.h's settlement lookup, holders the answer of
// unit_links.h's holder lookup, and settlement ids answerable by handle (settlement_queries.h).
void InstallSettlementResolvers();
// The settlement subsystem's classes: 22 CZRHolder, 27 CZRSettlement, 29 CZRWagon, 30 CZRWarehouse.
class CZRClassRegistry;
void RegisterSettlementClasses(CZRClassRegistry& registry);
