// map_area.h -- named map areas: invisible script objects that stand for a rectangle or a
// circle of the map, and the adventure exits among them.
//
// CZRArea is made for a script class whose object class is "CZRArea". It is circular with
// radius -1 (an area that holds nothing) until its map properties or SetCircle / SetRect give
// it a shape; the object stands at the shape's centre. Areas are named objects: GetAreaByName
// finds one through the named-objects registry.
//
// An object counts as inside an area when it stands in the shape (borders included), or when it
// is a unit in a holder that is the central building of a settlement with a building standing in
// the shape. A hidden object counts only for players 1..16 that see it.
//
// CZRAdvArea (object class "CZRAdvArea") is an exit of an adventure map: while it is enabled and
// names the next map and the target there, its thread 50 checks every 1000 ms of game time
// whether the whole party stands in it, and then asks the session to change maps (its port's
// ChangeAdventureMap; only in an adventure). The check stops when the exit is disabled or a
// name is empty; enabling it starts the check again.
//
// Map properties ("map.obj.xml"): keys in any case and order, values unescaped decimal numbers:
// "type" (0 rectangle from "left", "top", "right", "bottom"; else circle "ptx", "pty", "r"); an
// element without "type" logs "Can't read Area params" and keeps the shape. Exits add "nextmap"
// and "targetarea". Saved form: section "Area" (the script object, "circular", then the circle
// or the rectangle); exits wrap it in "AdventureArea" with "NextMap", "TargetArea", "bEnabled".
//
// Game thread only.
#pragma once

#include "game/objects/script_obj.h"
#include "game/queries/area_shapes.h"
#include "game/queries/query.h"

#include <set>
#include <string>

class CObject;

constexpr uint32_t kAdvAreaCheckThread = 50;
constexpr uint32_t kAdvAreaCheckInterval = 1000;

class CZRArea : public CZRScriptObj {
    ZR_DECLARE_CLASS()
public:
    CZRArea();
    CZRArea(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void Persist(CZRPersistStream& stream) override;
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;

    // The object moves to the centre; the area becomes that circle.
    void SetCircle(int32_t x, int32_t y, int32_t radius);
    // The object moves to the rectangle's centre; the area becomes that rectangle.
    void SetRect(const TRect& rect);

    bool IsCircular() const { return m_Circular != 0; }
    const TCircleArea& GetCircle() const { return m_Circle; }
    const TRectArea& GetRect() const { return m_Rect; }
    // The circle's centre, or the rectangle's ((left + right) / 2, (top + bottom) / 2)
    // truncated toward zero.
    TPoint GetCenter() const;
    TRect GetBounds() const;
    // Whether the point lies in the shape, borders included.
    bool ContainsPoint(TPoint p) const;

    // Whether the object counts as inside for the player (see the header comment). settlements:
    // the central buildings of the settlements with a building in the area, when the caller has
    // them (CollectSettlements); else they are collected for this call.
    bool ContainsObj(CZRMapObj* obj, int32_t player, const std::set<CObject*>* settlements = nullptr);
    // The handles of the list whose objects exist and count as inside, in list order.
    TQueryList FilterObjects(const TQueryList& list, int32_t player);
    // The central buildings of every settlement with a building (0x800000) in the area. The set
    // is for membership tests only (its order is by address).
    void CollectSettlements(std::set<CObject*>* out);

protected:
    int32_t m_Circular = 1;
    TCircleArea m_Circle;
    TRectArea m_Rect;
};

class CZRAdvArea : public CZRArea {
    ZR_DECLARE_CLASS()
public:
    CZRAdvArea();
    CZRAdvArea(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void Persist(CZRPersistStream& stream) override;
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;
    void OnThread(ThreadEntry* entry) override;
    // One slot more than other script objects, for the check thread.
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 3; }
    // The script object's scripts, then (not in the editor) the check 1000 ms later.
    void StartScripts() override;

    // Thread 50: asks for the map change when the whole party stands in the exit, and checks
    // again 1000 ms later; stops when the exit is disabled or a name is empty.
    virtual void CheckParty(ThreadEntry* entry);

    // Off: the check stops. On (when it was off): the check starts 1000 ms later when both names
    // are set. Nothing when the exit is already in that state.
    void Enable();
    void Disable();
    bool IsEnabled() const { return m_Enabled != 0; }
    // Sets both names, ends a pending check and, when enabled with both names set, starts it
    // 1000 ms later (the exits that scripts place).
    void SetExit(const std::string& nextMap, const std::string& targetArea);
    const std::string& GetNextMap() const { return m_NextMap; }
    const std::string& GetTargetArea() const { return m_TargetArea; }

private:
    std::string m_NextMap;
    std::string m_TargetArea;
    int32_t m_Enabled = 1;
};

// The area named so in the named-objects registry (the first object of the name's query), or
// null with the log line "GetAreaByName: Cannot find area named %s". A named object that is no
// area is not taken for one.
CZRArea* GetAreaByName(const std::string& name);
// The same without the log line.
CZRArea* FindAreaByName(const std::string& name);

// A point of the area drawn from the synchronised generator: up to `tries` points of the area's
// bounds clipped to the map whose pass cell is free; the last point drawn when all were blocked;
// the centre when tries <= 0, when the clipped bounds are empty or the circle has a negative
// radius, and when the circle's rejected draws reach their bound (so the search always ends).
TPoint PickRandomPointInArea(CZRArea* area, int32_t tries);
