// player_queries.h -- the queries of living objects of a script class selected by their owner.
//
// CZRClassPlayerAreaQuery lists one player's objects of a class on the whole map (at most every
// 1000 ms): the walk over the map's rectangle with the player's bit as mask collects, in grid
// order, every script object that is not dead, is no template (0x8000000) and whose class is
// or descends from the class. It keeps the refreshing Contains and IsEmpty. With a map area the
// walk covers the area's rectangle or circle instead of the whole map; the area is kept by its
// handle, so an area that is gone makes the list empty.
//
// CZRPlayerFlagsQuery lists the objects of a class on the whole map whose owner stands in a
// relation to a player (at most every 4000 ms): friendly (1: the 16-bit complement of the
// player's "enemyflags"), enemy (2: "enemyflags") or controllable (3: "controlflags"), the mask
// read from the player's record at every use. Any other relation lists nothing. The class name
// "Object" accepts every class. Invulnerable objects (0x4000000) are left out of friendly and
// controllable queries and kept in enemy ones.
//
// Both kinds look the class up by name whenever they use it, so a name that is not registered
// matches nothing. Player numbers are 0..15: FindOrCreate answers null for any other, and
// loading refuses any other (ERR_INVALIDFORMAT), so that no number outside the player table
// ever indexes it. The player-flags Contains and IsEmpty on an out-of-date list test the game
// state with exactly the rules of the refresh (relation, class, life, template, invulnerability).
#pragma once

#include "game/queries/query.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRScriptObj;

constexpr uint32_t kClassPlayerAreaRefreshInterval = 1000;
constexpr uint32_t kPlayerFlagsRefreshInterval = 4000;

enum : int32_t { kRelationFriendly = 1, kRelationEnemy = 2, kRelationControllable = 3 };

class CZRClassPlayerAreaQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    CZRClassPlayerAreaQuery() = default;
    ~CZRClassPlayerAreaQuery() override;

    // XML-only section "CZRClassPlayerAreaQuery": the complex query part, "Class", "PlayerID",
    // then the area as an object reference "Area" (null without one; a loaded object that is no
    // map area leaves the query without area).
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;

    int32_t GetPlayer() const { return m_Player; }
    const std::string& GetClassText() const { return m_Class; }
    uint16_t GetAreaHandle() const { return m_Area; }

    // The shared query of (player, class name, area), or a new started one. area: a map area
    // (CZRArea) or null for the whole map.
    static CZRClassPlayerAreaQuery* FindOrCreate(int32_t player, const std::string& className,
                                                 CZRScriptObj* area = nullptr);
    static void DeleteAll();
    static const std::vector<CZRClassPlayerAreaQuery*>& Instances() { return InstanceList(); }
    // Section "CZRClassPlayerAreaQuery", tag "cpa-query" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRClassPlayerAreaQuery(int32_t player, const std::string& className, uint16_t area);
    static std::vector<CZRClassPlayerAreaQuery*>& InstanceList();

    int32_t m_Player = 0;
    std::string m_Class;
    uint16_t m_Area = 0xFFFF;
};

class CZRPlayerFlagsQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    CZRPlayerFlagsQuery() = default;
    ~CZRPlayerFlagsQuery() override;

    // XML-only section "CZRPlayerFlagsQuery": the complex query part, "class", "player",
    // "flags" (the relation kind).
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;
    bool ContainsDirect(uint16_t handle) override;
    bool IsEmptyDirect() override;

    int32_t GetPlayer() const { return m_Player; }
    int32_t GetRelation() const { return m_Relation; }
    const std::string& GetClassText() const { return m_Class; }
    // The owner bits of the relation (0 for an unknown relation).
    uint32_t RelationMask() const;

    static CZRPlayerFlagsQuery* FindOrCreate(int32_t player, int32_t relation, const std::string& className);
    static void DeleteAll();
    static const std::vector<CZRPlayerFlagsQuery*>& Instances() { return InstanceList(); }
    // Section "playerflagqueries", tag "pflagsquery" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRPlayerFlagsQuery(int32_t player, int32_t relation, const std::string& className);
    static std::vector<CZRPlayerFlagsQuery*>& InstanceList();
    // The whole-map walk; collect: append every match, else stop at the first.
    bool Walk(bool collect);

    int32_t m_Player = 0;
    int32_t m_Relation = 0;
    std::string m_Class;
};
