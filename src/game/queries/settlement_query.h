// settlement_query.h -- the queries that watch a settlement by its name.
//
// Neither kind keeps a pointer to its settlement or its class: both look the settlement up by
// name (the first of the map's settlement table whose name has the same bytes) and the script
// class by name at every refresh, so a query finds nothing while no settlement or class of that
// name exists and finds it again as soon as one does. Both answer Contains and IsEmpty through a
// refresh (no direct tests).
//
// CZRUnitsInSettlementQuery (at most every 2000 ms) lists the units of a class:
// - in (0): the units inside the settlement's holder, in the holder's order; they are not tested
//   for death (the purge thread drops the dead ones);
// - around (1): the living script objects of the class, no templates (0x8000000), standing in
//   the sight circle of any of the settlement's buildings (the building's position as centre and
//   its sight as radius, the border included);
// - guarding (2): both.
// Around and guarding lists are ascending by handle without duplicates. A settlement that is not
// found is reported as a script error ("Settlement %s not found") and gives an empty list.
//
// CZRBuildingsInSettlementQuery (at most every 1000 ms) lists the settlement's buildings whose
// script class is or descends from the class, in the settlement's order. A settlement that is not
// found writes "Settlement %s not found" to the log and gives an empty list.
#pragma once

#include "game/queries/query.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kUnitsInSettlementRefreshInterval = 2000;
constexpr uint32_t kBuildingsInSettlementRefreshInterval = 1000;

enum : int32_t { kUnitsInSettlement = 0, kUnitsAroundSettlement = 1, kUnitsGuardingSettlement = 2 };

class CZRUnitsInSettlementQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    // What the class registry's factory makes before Persist fills it (in no instance list).
    CZRUnitsInSettlementQuery() = default;
    ~CZRUnitsInSettlementQuery() override;

    // XML-only section "CZRUnitsInSettlementQuery": the complex query part, "class",
    // "settlement_name", "which_units". Loading refuses a which_units outside 0..2
    // (ERR_BADPARAMS), as it refuses an unknown set operation.
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;

    int32_t GetWhichUnits() const { return m_WhichUnits; }
    const std::string& GetSettlementName() const { return m_SettlementName; }
    const std::string& GetClassText() const { return m_Class; }

    // The shared query of (settlement name, class name, which units), or a new started one.
    // Null for which_units outside 0..2 (no such query exists).
    static CZRUnitsInSettlementQuery* FindOrCreate(const std::string& settlementName, const std::string& className,
                                                   int32_t whichUnits);
    static void DeleteAll();
    static const std::vector<CZRUnitsInSettlementQuery*>& Instances() { return InstanceList(); }
    // Section "UnitsInSettlementQueries", tag "uis-query" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRUnitsInSettlementQuery(const std::string& settlementName, const std::string& className, int32_t whichUnits);
    static std::vector<CZRUnitsInSettlementQuery*>& InstanceList();

    int32_t m_WhichUnits = kUnitsInSettlement;
    std::string m_SettlementName;
    std::string m_Class;
};

class CZRBuildingsInSettlementQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    CZRBuildingsInSettlementQuery() = default;
    ~CZRBuildingsInSettlementQuery() override;

    // XML-only section "CZRBuildingsInSettlementQuery": the complex query part, "class",
    // "settlement_name".
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;

    const std::string& GetSettlementName() const { return m_SettlementName; }
    const std::string& GetClassText() const { return m_Class; }

    static CZRBuildingsInSettlementQuery* FindOrCreate(const std::string& settlementName, const std::string& className);
    static void DeleteAll();
    static const std::vector<CZRBuildingsInSettlementQuery*>& Instances() { return InstanceList(); }
    // Section "BuildingInSettlementQueries", tag "bis-query" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRBuildingsInSettlementQuery(const std::string& settlementName, const std::string& className);
    static std::vector<CZRBuildingsInSettlementQuery*>& InstanceList();

    std::string m_SettlementName;
    std::string m_Class;
};
