// map_area_query.h -- the queries of living objects of given script classes in a rectangle or
// a circle of the map.
//
// One class per shape, alike in everything else: CZRMapAreaQuery<TRectArea> and
// CZRMapAreaQuery<TCircleArea>. A query keeps a copy of its area and its class text: one or more
// script class names separated by commas, kept exactly as given (a space after a comma is part
// of the next name). It refreshes at most once per kMapAreaRefreshInterval ms of game time:
// the grid walk over the area collects, in grid order and once each, every script object that
// is not dead, is no template (0x8000000) and whose class is or descends from one of the named
// classes (names that are no class are skipped).
//
// Contains and IsEmpty on an out-of-date list test the game state directly with the same rules
// as the refresh (position in the area, class, life, template flag), so a script gets the same
// answer whether or not the list happens to be due; neither test refreshes the list.
//
// Equal requests share one query: FindOrCreate answers the first query of the kind's instance
// list with an equal area (rectangle: its four borders; circle: centre and radius) and the same
// class text byte for byte, else a new started one. Neither adds a reference.
#pragma once

#include "game/queries/area_shapes.h"
#include "game/queries/query.h"

#include <string>
#include <vector>

constexpr uint32_t kMapAreaRefreshInterval = 1000;

// The class-name string of each shape's query (its identity: compared by address).
template <class Shape> struct TMapAreaQueryName;
template <> struct TMapAreaQueryName<TRectArea> {
    static const char s_Name[];
};
template <> struct TMapAreaQueryName<TCircleArea> {
    static const char s_Name[];
};

template <class Shape> class CZRMapAreaQuery : public CZRComplexQuery {
public:
    static constexpr const char* s_ClassName = TMapAreaQueryName<Shape>::s_Name;
    const char* GetClassName() const override { return s_ClassName; }
    void* IsKindOf(const char* className) override;

    // What the class registry's factory makes before Persist fills it (in no instance list).
    CZRMapAreaQuery() = default;
    // Leaves the instance list.
    ~CZRMapAreaQuery() override;

    // XML-only section "CZRMapAreaQuery" holding the complex query part, then "class" and the
    // area (section "RectArea" or "CircleArea"). The list is not saved.
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;
    bool ContainsDirect(uint16_t handle) override;
    bool IsEmptyDirect() override;

    const Shape& GetArea() const { return m_Area; }
    const std::string& GetClassText() const { return m_Class; }

    static CZRMapAreaQuery* FindOrCreate(const Shape& area, const std::string& classText);
    // Deletes every query of the kind whatever its references.
    static void DeleteAll();
    // The kind's live queries in creation (or load) order.
    static const std::vector<CZRMapAreaQuery*>& Instances() { return InstanceList(); }
    // Section "CZRMapAreaQueries" { XML "properties" { "count" }, count times XML "object" {
    // object reference "ma-query" } }. Loading empties the instance list without deleting
    // anything, refuses a count larger than the bytes left could hold, and refuses (with the
    // format error) a reference that is null or of another class: a list of this kind must only
    // ever hold queries of this kind. A query already in the list is not added twice.
    static void PersistInstances(CZRPersistStream& stream);

private:
    CZRMapAreaQuery(const Shape& area, const std::string& classText);
    static std::vector<CZRMapAreaQuery*>& InstanceList();
    // Walks the area; collect: append every match to the list, else stop at the first and
    // answer whether there was one.
    bool Walk(bool collect);

    Shape m_Area{};
    std::string m_Class;
};

using CZRRectAreaQuery = CZRMapAreaQuery<TRectArea>;
using CZRCircleAreaQuery = CZRMapAreaQuery<TCircleArea>;

extern template class CZRMapAreaQuery<TRectArea>;
extern template class CZRMapAreaQuery<TCircleArea>;

class CZRClassRegistry;
// The persistent classes of the queries: the map-area queries.
void RegisterQueryClasses(CZRClassRegistry& registry);
