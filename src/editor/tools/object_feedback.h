// object_feedback.h -- the editor's placement preview.
//
// A preview holds the map objects a tool is about to place or is dragging. They are real objects
// of the edited map (drawn, picked and tested like any other); what makes them previews is only
// their membership in the preview's list. For each of them the preview answers whether it may
// stand where it is (IsPlaceable, with one short message saying why not), shades its drawable by
// that answer, and re-shades the whole list every 200 time units once started, so the shading
// follows changes of the map under a still object.
//
// A tool that accepts a placement takes the object out of the list without deleting it; one that
// rejects it takes it out and deletes it. Whatever is still listed when the preview goes is
// deleted with it.
//
// The editor's object-placing tools derive from their window base first and from this second,
// and may add rules of their own before or after IsPlaceable's.
#pragma once

#include "engine/core/geometry.h"
#include "object/threadable.h"

#include <cstdint>
#include <list>

class CZRBuilding;
class CZRMapObj;
class CZRScriptClass;
class CZRSettlement;

// The messages of IsPlaceable: keys of the text table, translated by the tools.
extern const char kFeedbackPlace[];              // "Left click to place"
extern const char kFeedbackNoEntity[];           // "Object has no entity"
extern const char kFeedbackOutOfMap[];           // "Object is out of map"
extern const char kFeedbackBuildingOnWater[];    // "Buildings cannot be placed on water"
extern const char kFeedbackUnitOnDeepWater[];    // "Units cannot be placed on deep water"
extern const char kFeedbackMustBeOnDeepWater[];  // "Object must be placed on deep water"
extern const char kFeedbackUnitImpassable[];     // "Object is on impassable"
extern const char kFeedbackBuildingImpassable[];  // "Building is on impassable"
extern const char kFeedbackPointsImpassable[];   // "Building points are on impassable"
extern const char kFeedbackTooNear[];            // "Building is too near to existing settlement"
extern const char kFeedbackTooFar[];             // "Building is too far away from any existing settlement"

// What the settlement search found around one building: candidate A, the nearest building within
// reach that has no settlement or is its settlement's central building (what a new central
// building must keep away from), and candidate B, the nearest building within reach whose
// settlement has a central building that is not a single building (what any other building joins).
// Of equally near buildings the first visited stays.
struct TSettlementCandidates {
    CZRBuilding* a = nullptr;
    int32_t distA = 0;
    CZRBuilding* b = nullptr;
    int32_t distB = 0;
};

class CZRObjectFeedback : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    static constexpr uint32_t kRefreshThread = 1;
    static constexpr uint32_t kRefreshPeriod = 200;
    // Shading operations: placeable lightens, not placeable tints red, both by this value.
    static constexpr int32_t kShadeLighten = 1;
    static constexpr int32_t kShadeRed = 2;
    static constexpr int32_t kShadePlayer = 0;
    static constexpr int32_t kShadeValue = 8;

    // Without a handle, on the game's first scheduler (the edit game's runs on real time); the
    // preview's list becomes the current preview list.
    CZRObjectFeedback();
    explicit CZRObjectFeedback(CZRThreadManager* scheduler);
    // Deletes the objects still listed and clears the current preview list.
    ~CZRObjectFeedback() override;
    CZRObjectFeedback(const CZRObjectFeedback&) = delete;
    CZRObjectFeedback& operator=(const CZRObjectFeedback&) = delete;

    // Thread 1 refreshes; another id is logged and ignored.
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    void OnThreadEnd(ThreadEntry*) override {}

    // Re-shades every listed object in list order and runs again 200 time units later.
    virtual void Refresh(ThreadEntry* entry);
    // Whether the object may stand where it is; sets the message. A building that will join a
    // settlement of another player is given that player (see GetPlayerToGive).
    virtual bool IsPlaceable(CZRMapObj* obj);

    // Schedules the first refresh 200 time units from now. The owning tool calls it when it is
    // created or activated.
    void Start();
    // Shades the object and appends it.
    void Add(CZRMapObj* obj);
    // A new object of the class for the player at the point, listed and shaded; null when it
    // cannot be made.
    CZRMapObj* CreateAt(TPoint p, CZRScriptClass* cls, int32_t player);
    // Takes a listed object out, back to its plain player shading, and deletes it when asked. An
    // object that is not listed is left alone (and never deleted).
    void Remove(CZRMapObj* obj, bool deleteObject);
    // Whether every listed object is placeable (an empty list is); the message is that of the
    // first one that is not.
    bool AllPlaceable();
    // Places the object at the point snapped to its class's "snapdistance" grid and re-shades it.
    void MoveTo(CZRMapObj* obj, TPoint p);
    // Gives every listed script object the player.
    void SetPlayerOfAll(int32_t player);

    bool Contains(const CZRMapObj* obj) const;
    const std::list<CZRMapObj*>& GetObjects() const { return m_Objects; }
    // The reason the last test gave (null before the first test).
    const char* GetMessage() const { return m_Message; }
    // The player of the settlement the last accepted building joins, and that settlement: -1 and
    // null until a test found one; later tests that find none keep them. The settlement is kept
    // by handle, so one deleted since reads as null.
    int32_t GetPlayerToGive() const { return m_PlayerToGive; }
    CZRSettlement* GetSettlementFound() const;

protected:
    // The settlement search around a building (reach 500, 700 for towers, between the classes'
    // radii) over the object grid.
    virtual TSettlementCandidates FindSettlementCandidates(CZRMapObj* obj);
    // Sets the object's drawable shading by IsPlaceable; nothing without a drawable.
    void Shade(CZRMapObj* obj);

    const char* m_Message = nullptr;
    std::list<CZRMapObj*> m_Objects;
    int32_t m_PlayerToGive = -1;
    uint16_t m_SettlementFound = 0xFFFF;

private:
    void Init();
};

// Whether the object is listed by the preview made last (false when there is none).
bool IsInCurrentPreview(const CZRMapObj* obj);

// Makes an object of the class through the class registry, gives a script object the player and
// places it at the point; null when the class makes no object.
CZRMapObj* PlaceNewObject(TPoint p, CZRScriptClass* cls, int32_t player);

// The settlement search's reach around an object: 700 for towers, else 500.
int32_t SettlementSearchReach(const CZRMapObj* obj);
// The circle the search walks: the object's position, radius its class radius + reach + 512.
TCircleArea SettlementSearchCircle(const CZRMapObj* obj);
// Weighs one building found near `obj` (itself and buildings beyond reach are passed over).
void OfferSettlementCandidate(CZRMapObj* obj, CZRMapObj* building, int32_t reach, TSettlementCandidates* found);
// Candidate B of the settlement search around the object alone, or null.
CZRBuilding* FindNearestSettlementBuilding(CZRMapObj* obj);
