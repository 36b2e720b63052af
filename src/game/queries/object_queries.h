// object_queries.h -- queries that mirror one object or a hero's army, so that scripts can use
// them wherever a query is expected.
//
// CZRObjQuery holds one object's handle. Its refresh (at most every 1000 ms) lists that handle
// while the object lives; once the object is found missing or dead the query drops the handle
// (0xFFFF) and stays empty for good, even when a new object later receives the same handle.
//
// CZRAttachedUnitsQuery lists the units attached to a hero whose script class is or descends
// from the class name (at most every 1000 ms), in the army's order. A missing or dead hero
// gives an empty list; ForgetHero, called for every object that leaves the game, drops the
// hero's handle so that the query stays empty for good.
//
// Both kinds' Contains and IsEmpty on an out-of-date list test the game state with exactly the
// rules of the refresh.
#pragma once

#include "game/queries/query.h"

#include <cstdint>
#include <string>
#include <vector>

class CHandleObject;

constexpr uint32_t kObjQueryRefreshInterval = 1000;
constexpr uint32_t kAttachedUnitsRefreshInterval = 1000;

class CZRObjQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    CZRObjQuery() = default;
    ~CZRObjQuery() override;

    // XML-only section "CZRObjQuery": the complex query part, then "object_handle".
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;
    bool ContainsDirect(uint16_t handle) override;
    bool IsEmptyDirect() override;

    uint16_t GetObject() const { return m_Object; }

    static CZRObjQuery* FindOrCreate(uint16_t handle);
    static void DeleteAll();
    static const std::vector<CZRObjQuery*>& Instances() { return InstanceList(); }
    // Section "ObjQueries", tag "obj-query" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    explicit CZRObjQuery(uint16_t handle);
    static std::vector<CZRObjQuery*>& InstanceList();

    uint16_t m_Object = 0xFFFF;
};

class CZRAttachedUnitsQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    CZRAttachedUnitsQuery() = default;
    ~CZRAttachedUnitsQuery() override;

    // XML-only section "CZRAttachedUnitsQuery": the complex query part, "class", "hero".
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;
    bool ContainsDirect(uint16_t handle) override;
    bool IsEmptyDirect() override;

    uint16_t GetHero() const { return m_Hero; }
    const std::string& GetClassText() const { return m_Class; }

    // Null unless hero is a hero.
    static CZRAttachedUnitsQuery* FindOrCreate(CHandleObject* hero, const std::string& className);
    static void ForgetHero(const CHandleObject* obj);
    static void DeleteAll();
    static const std::vector<CZRAttachedUnitsQuery*>& Instances() { return InstanceList(); }
    // Section "AttachedUnitsQueries", tag "au-query" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRAttachedUnitsQuery(uint16_t hero, const std::string& className);
    static std::vector<CZRAttachedUnitsQuery*>& InstanceList();
    // Walks the army; collect: append every match, else stop at the first. only: one handle.
    bool Walk(bool collect, uint16_t only);

    uint16_t m_Hero = 0xFFFF;
    std::string m_Class;
};
