// objs_in_sight_query.h -- the living objects of some script classes within a range of a centre
// object, as far as the centre's owner can see them.
//
// The query keeps the centre's handle, the class names (one or more separated by commas, kept as
// given: a space after a comma is part of the next name, and pieces that are no class match
// nothing) and the range. Its refresh (at most every 1000 ms) walks the circle of that range
// around the centre with every flag bit as mask, passes over hidden objects (0x200000) of
// players whose hidden objects the centre's owner does not see (TVisibilityFilter), and lists in
// walk order every script object that is not dead, is not the centre, is no template
// (0x8000000) and whose class descends from one of the named classes. A missing or dead centre
// gives an empty list.
//
// Contains and IsEmpty on an out-of-date list test the game state with exactly these rules,
// so a script gets the same answer whether or not the list happens to be due.
//
// ForgetObject is called for every object that leaves the game: a query whose centre it was
// keeps no handle (0xFFFF) from then on, so a later object given the same handle is never taken
// for the old centre, and the query stays empty for good.
#pragma once

#include "game/queries/query.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRScriptObj;

constexpr uint32_t kObjsInSightRefreshInterval = 1000;
constexpr uint16_t kNoQueryObject = 0xFFFF;

class CZRObjsInSightQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    CZRObjsInSightQuery() = default;
    ~CZRObjsInSightQuery() override;

    // XML-only section "CZRObjsInSightQuery": the complex query part, "class", "range",
    // "object" (the centre's handle).
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;
    bool ContainsDirect(uint16_t handle) override;
    bool IsEmptyDirect() override;

    uint16_t GetObject() const { return m_Object; }
    const std::string& GetClassText() const { return m_Class; }
    int32_t GetRange() const { return m_Range; }

    // The shared or new query of (centre, class names, range); a range below 0 stands for the
    // centre's sight minus 100. Null without a centre.
    static CZRObjsInSightQuery* FindOrCreate(CZRScriptObj* centre, const std::string& classNames, int32_t range);
    static void ForgetObject(const CHandleObject* obj);
    static void DeleteAll();
    static const std::vector<CZRObjsInSightQuery*>& Instances() { return InstanceList(); }
    // Section "ObjsInSightQueries", tag "ois-query" (query_kind_list.h).
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRObjsInSightQuery(uint16_t object, const std::string& classNames, int32_t range);
    static std::vector<CZRObjsInSightQuery*>& InstanceList();
    // The live centre, or null.
    CZRScriptObj* Centre() const;
    // Walks the circle; collect: append every match, else stop at the first. onlyHandle: test
    // that one object alone (the direct Contains).
    bool Walk(bool collect, uint16_t onlyHandle);

    uint16_t m_Object = kNoQueryObject;
    std::string m_Class;
    int32_t m_Range = 0;
};

// The query the flying units and the script functions use (CZRObjsInSightQuery::FindOrCreate).
CZRObjsInSightQuery* GetObjsInSightQuery(CZRScriptObj* centre, const std::string& classNames, int32_t range);
