// formation.h -- CZRFormObj, the formation in which a hero leads its army, and its shape.
//
// Every hero owns one formation. Its members are places: an offset from the hero in the shape's
// own frame (x across the march, y along it, negative y ahead) and a position on the map for the
// current sample. When the hero is sent somewhere in formation the formation gets a route of its
// own (a retrying path without owner) and cuts it into samples; at each sample the shape is
// turned to the marching direction around the sample's centre, places that fall on blocked
// ground or on each other are moved to free cells nearby (TZRFormUnitCollisionSystem), and each
// member walks to its place on a retrying path of the formation kind, paced so that all arrive
// together at the pace of the slowest member.
//
// The shape: RebuildShape spreads the places over four blocks by the weights of the formation
// type (formation_types.h), lays the central block out as square rings round the hero, the front
// line as a grid of the type's proportions ahead of it and the two wings beside the front line,
// each place moved by a synchronised random jitter of up to the shape chaos. Units join through
// a cache and are placed at the next rebuild. All arithmetic is integer: every peer of a game
// computes the same shape, rotation and assignment.
//
// Saved form: class id 38, section "formation" (members by handle, places, timing, route); the
// list of all formations is saved by PersistFormations. The hero's debug log hears every decision
// (written only while the hero's log is on).
#pragma once

#include "engine/core/geometry.h"
#include "game/movement/path_retry.h"
#include "game/units/unit_links.h"
#include "object/persistent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZRFormationClass;
class CZRScriptClass;
class CZRUnit;
class CZRFormObj;

// One place of the shape.
struct TFormPlace {
    CZRScriptClass* cls = nullptr;  // class of the unit it was made for
    TPoint orig{0, 0};              // offset in the shape's frame
    TPoint sample{-1, -1};          // position in the current sample; (-1, -1) unknown
    CZRUnit* unit = nullptr;        // the unit placed there, or null
};

// The link a member unit holds: it names the formation and the member's place.
class CZRFormMemberLink : public IZRFormationLink {
public:
    CZRFormMemberLink(CZRFormObj* formation, TFormPlace* place, CZRUnit* unit)
        : m_Formation(formation), m_Place(place), m_Unit(unit) {}
    ~CZRFormMemberLink() override;
    IZRPathFormation* GetFormation() override;
    CZRFormObj* GetFormObj() const { return m_Formation; }
    TFormPlace* GetPlace() const { return m_Place; }

private:
    CZRFormObj* m_Formation;
    TFormPlace* m_Place;
    CZRUnit* m_Unit;
};

// Layout of the four blocks (central block, front line, negative-x wing, positive-x wing).
struct TFormBlocks {
    std::vector<TFormPlace*> block[4];
};

// The state the layouts share: the jitter amplitude and the largest squared offset so far.
struct TFormLayoutState {
    int32_t chaos = 0;
    int64_t largestSq = 0;
};

// The layouts (file-independent so that tests and the benchmark reach them).
namespace formation_layout {
// Radius of a place of the class: formation_radius, or selection_radius when it is negative.
int32_t PlaceRadius(const CZRScriptClass* cls);
int32_t LargestRadius(const std::vector<TFormPlace*>& places);
void JitterPlace(TFormPlace* place, int64_t x, int64_t y, TFormLayoutState& st);
// Outputs the central half-width and half-height.
void CentralBlockLayout(const std::vector<TFormPlace*>& places, int32_t heroRadius, int32_t dist, bool front,
                        TFormLayoutState& st, int32_t* halfWidth, int32_t* halfHeight);
// Outputs the new half-width and the front extent.
void FrontLineLayout(const std::vector<TFormPlace*>& places, const CZRFormationClass& type, int32_t halfWidth,
                     int32_t halfHeight, int32_t dist, TFormLayoutState& st, int32_t* newHalfWidth, int32_t* front);
void WingLayout(const std::vector<TFormPlace*>& places, const CZRFormationClass& type, int32_t x0, int32_t y0,
                int32_t dist, int32_t side, TFormLayoutState& st);
// The front line's grid for n places: columns and rows.
void FrontLineGrid(int32_t width, int32_t height, int32_t n, int32_t* columns, int32_t* rows);
// trunc(n / sqrt(sq)) exactly (sq > 0).
int64_t DivBySqrt(int64_t n, uint64_t sq);
uint64_t ISqrt64(uint64_t v);
}  // namespace formation_layout

// The collision system of one placement: a grid of path distances from the centre cell over
// the square of the clipping radius, in 16-unit cells of the pass grid.
class TZRFormUnitCollisionSystem {
public:
    static constexpr int32_t kNone = 0x7FFFFFFF;
    static constexpr int32_t kBlocked = INT32_MIN;
    static constexpr int32_t kStraight = 65536;
    static constexpr int32_t kDiagonal = 92681;

    // log: where the debug lines go (may be null).
    explicit TZRFormUnitCollisionSystem(IZRArmyLeader* log = nullptr) : m_Log(log) {}
    // Moves the places (their `sample` positions) out of blocked cells and off each other.
    void ComputeCollidedRect(TPoint centre, int32_t radius, int32_t heroRadius, const std::vector<TFormPlace*>& places);

    // Exposed for tests: the pieces of ComputeCollidedRect.
    void BuildGrid(TPoint centre, int32_t radius);
    void FloodDistances();
    void FindNearestLock(const std::vector<TFormPlace*>& places);
    TPoint NearestFreeCell(TPoint wanted, TPoint fallback);
    int32_t Value(int32_t cx, int32_t cy) const;
    TRect GetRect() const { return m_Rect; }

private:
    bool BestCellIn(const TRect& box, TPoint wanted, int64_t* bestScore, TPoint* best) const;
    int32_t& Cell(int32_t cx, int32_t cy) { return m_Grid[static_cast<size_t>(cy - m_Rect.top) * m_W + (cx - m_Rect.left)]; }
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    IZRArmyLeader* m_Log;
    TPoint m_CentreCell{0, 0};
    int32_t m_RadiusCells = 0;
    TRect m_Rect{0, 0, -1, -1};
    size_t m_W = 0;
    std::vector<int32_t> m_Grid;
};

class CZRFormObj : public CZRPersistent, public IZRPathFormation {
    ZR_DECLARE_CLASS()
public:
    CZRFormObj();
    CZRFormObj(CZRUnit* hero, const std::string& typeName, int32_t shapeDist, int32_t shapeChaos);
    ~CZRFormObj() override;
    CZRFormObj(const CZRFormObj&) = delete;
    CZRFormObj& operator=(const CZRFormObj&) = delete;

    void Persist(CZRPersistStream& stream) override;

    // IZRPathFormation.
    TPoint GetSampleCentre() override;
    int32_t GetRadius() override;
    bool IsMoving() override;
    TPoint GetDest() override;
    void UpdateMinSpeed(bool force) override;
    bool CreateNextSample() override;
    int32_t GetSampleNumber() override { return m_SampleNum; }
    uint32_t GetSampleEndTime() override { return static_cast<uint32_t>(m_SampleEndTime); }
    void GetSlowest(int32_t* stepLength, uint32_t* stepTime) override;
    bool ShouldLock() override { return m_ShouldLock != 0; }
    uint16_t GetBlockingGate() override { return m_BlockingGate; }
    void SetBlockingGate(uint16_t gate) override { m_BlockingGate = gate; }
    TPoint GetSampleDir() override { return m_SampleDir; }
    bool HasOwnRoute() override { return m_Route != nullptr; }
    CZRUnit* GetHero() override { return m_Hero; }
    TPoint GetPlaceOf(CZRUnit* member) override;

    void SetShapeClass(const std::string& name);
    void AddUnit(CZRUnit* unit);
    void RemoveUnit(CZRUnit* unit);
    bool ChangeDest(int32_t x, int32_t y, int32_t range, int32_t minRange, bool lock);
    bool ChangeDestObject(CZRMapObj* object, int32_t range, int32_t minRange, bool lock);
    void PlaceSample(TPoint centre, TPoint dir);
    void UpdateMove();
    void UpdateReassign();
    void RebuildShape();
    void RotatePlaces(TPoint centre, TPoint dir);
    void AllUnitsRunScript(const char* name);
    void RecalcMinSpeed();
    void UpdateSampleTime();
    // Each unit takes the nearest free place of its class to (its position - ref + centre).
    void BestAssign(const std::vector<CZRUnit*>& units, TPoint ref, std::vector<TFormPlace*>& places, TPoint centre);
    void LogicalLockDistribution(TFormBlocks& blocks, std::vector<std::unique_ptr<TFormPlace>>& places);
    void SetLockOrigin(TFormBlocks& blocks, int32_t heroRadius);

    // A unit leaves the formation its link names (a hero never leaves its own).
    static void LeaveFormation(CZRUnit* unit);
    // The link's place was taken away by the unit's own end.
    void OnLinkGone(TFormPlace* place, CZRUnit* unit);

    const CZRFormationClass* GetType() const { return m_Type; }
    const std::vector<std::unique_ptr<TFormPlace>>& GetMembers() const { return m_Members; }
    const std::vector<CZRUnit*>& GetCache() const { return m_Cache; }
    CZRPathRetry* GetRoute() const { return m_Route; }
    CZRUnit* GetMinUnit() const { return m_MinUnit; }
    int32_t GetRawRadius() const { return m_Radius; }
    bool GetReassignFlag() const { return m_Reassign != 0; }
    bool GetRebuildFlag() const { return m_Rebuild != 0; }
    int32_t GetUnitsAlive() const { return m_UnitsAlive; }
    int32_t GetUnitsDied() const { return m_UnitsDied; }
    uint32_t GetSampleStartTime() const { return static_cast<uint32_t>(m_SampleStartTime); }
    // The member list's places (not the hero's).
    std::vector<TFormPlace*> PlaceList() const;

private:
    // The end of a change of destination: starts the march scripts, or stops them and drops the
    // route when no route was found; answers found.
    bool EndChangeDest(bool found);
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Attach(TFormPlace* place, CZRUnit* unit);
    void Detach(TFormPlace* place);
    void StopMarchScripts();
    // The member list after a rebuild of the cache: remembers the units that get "form_move".
    void Rebuild(bool giveCommands);
    int32_t HeroClassRadius() const;

    CZRUnit* m_Hero = nullptr;
    std::vector<std::unique_ptr<TFormPlace>> m_Members;
    TFormPlace m_HeroPlace;
    const CZRFormationClass* m_Type = nullptr;
    std::string m_TypeName;
    int32_t m_Reassign = 1;
    int32_t m_Rebuild = 0;
    int32_t m_UnitsAlive = 0;
    int32_t m_UnitsDied = 0;
    int32_t m_ShapeDist = 0;
    int32_t m_ShapeChaos = 0;
    int32_t m_Radius = 0;
    TPoint m_SampleDir{-1, -1};
    TPoint m_SampleCentre{-1, -1};
    int32_t m_SampleNum = 0;
    int32_t m_SampleStartTime = -1;
    int32_t m_SampleEndTime = -1;
    int32_t m_MinStep = 0;
    int32_t m_MinDuration = 0;
    CZRUnit* m_MinUnit = nullptr;
    std::vector<CZRUnit*> m_Cache;
    CZRPathRetry* m_Route = nullptr;
    int32_t m_ShouldLock = 1;
    uint16_t m_BlockingGate = 0xFFFF;
};

// All formations of the game, in the order they were made (or loaded).
const std::vector<CZRFormObj*>& GetFormations();
// Section "formations": the count and every formation by reference. Loading empties the list
// first and appends each loaded formation.
void PersistFormations(CZRPersistStream& stream);

// The movement subsystem's registration of class id 38.
class CZRClassRegistry;
void RegisterFormationClasses(CZRClassRegistry& registry);
