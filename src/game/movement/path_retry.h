// path_retry.h -- the retrying path: the path object a moving unit owns.
//
// It holds a destination (a point, an object, or the unit's place in its formation), finds
// paths to it through the game's path finder, walks its inner path (a cooperative path over a
// step path when it has an owner) and searches again when the destination moves, when the path
// ends short, when something is built across it (RecastAtNextStep) or when a hostile gate lies
// ahead. It places the unit's destination lock at the end of every new step path, so that other
// units aim elsewhere. An order whose search failed is not searched again while its caller only
// renews it (keep): the units' natives retry at a rate that falls as the failure lasts. An object
// order keeps the pass-grid cell its object stood in at the failed search, and searches again at
// a renewal once the object stands in another cell.
//
// A search fills the goal set with up to six rings from the range down to the minimum range
// (40 apart); when the goal set had no free point it tries once per destination a substitute
// point found outward from the target in a synchronised random direction. Gates take part
// through IZRPathGates (tile_pathfinder.h) and formations through IZRPathFormation; without
// them the gate survey finds nothing and no path follows a formation.
//
// Searches take turns, so that a burst of orders does not run many long searches in one tick:
// a search's node expansions hold the path finder's turn for their share of kTurnMs (a search
// that spends the tile finder's whole node budget holds it kTurnMs), counted from the later of
// the game time and the end of the turn before (GetWorld().State().pathSearchTurn, saved with
// the game). Every search counts; only a destination set with `waitTurn` waits for the turn: it
// keeps the new destination without searching, stands (WaitsForTurn, and a recast is asked, so
// that the next setting of the same destination searches), and its caller asks again after
// TurnWait(). The waiters of one moment are served in the order the game's threads run.
//
// Saved form (class id 13): section "ZRPathRetry" ("kind", "flags", the destination by kind; an
// object destination adds "fail_cellx"/"fail_celly", the cell of the failed search or -1, from
// saved-game version kSaveVersionFailedGoalCell), "gatescount" with "gate"/"dist" pairs, "path_media", "dstlock", "owner". The formation is not
// saved: the formation's own load links it back.
#pragma once

#include "game/movement/path.h"

#include <cstdint>
#include <utility>
#include <vector>

class CZRUnit;
class CZRMapObj;
class CZRSPath;

// What the retrying path needs of a formation (the formation object fills it in).
class IZRPathFormation {
public:
    virtual ~IZRPathFormation() = default;
    virtual TPoint GetSampleCentre() = 0;
    virtual int32_t GetRadius() = 0;
    virtual bool IsMoving() = 0;
    virtual TPoint GetDest() = 0;
    virtual void UpdateMinSpeed(bool force) = 0;
    virtual bool CreateNextSample() = 0;
    virtual int32_t GetSampleNumber() = 0;
    virtual uint32_t GetSampleEndTime() = 0;
    // The slowest member's step length and step time.
    virtual void GetSlowest(int32_t* stepLength, uint32_t* stepTime) = 0;
    virtual bool ShouldLock() = 0;
    virtual uint16_t GetBlockingGate() = 0;
    virtual void SetBlockingGate(uint16_t gate) = 0;
    virtual TPoint GetSampleDir() = 0;
    // Whether the formation has its own route (a retrying path of kind 0).
    virtual bool HasOwnRoute() = 0;
    virtual CZRUnit* GetHero() = 0;
    // The member's place in the current sample.
    virtual TPoint GetPlaceOf(CZRUnit* member) = 0;
};

class CZRPathRetry : public CZRPath {
    ZR_DECLARE_CLASS()
public:
    enum : uint32_t {
        kWantLock = 0x1,
        kRecastAsked = 0x2,
        kSearchFailed = 0x4,
        kSubstituteTried = 0x8,
        kRecastNextStep = 0x20,
        kToSubstitute = 0x40,
        kFormationArrived = 0x80,
        kGateSurveyOnly = 0x100,
        kWaitsTurn = 0x200,
    };
    enum : int32_t { kKindPoint = 0, kKindObject = 1, kKindFormation = 2, kKindNone = 3 };
    static constexpr int32_t kMaxPointRange = 999;
    static constexpr int32_t kMaxObjectRange = 920;
    static constexpr int32_t kFormationLoopRounds = 100;
    // The failed search's goal cell while none is known.
    static constexpr TPoint kNoFailedCell{-1, -1};
    // Game time that a search of the tile finder's whole node budget holds the searches' turn.
    static constexpr uint32_t kTurnMs = 150;

    CZRPathRetry() = default;
    explicit CZRPathRetry(CZRUnit* owner);
    ~CZRPathRetry() override;

    void Persist(CZRPersistStream& stream) override;
    bool NextStep(TPoint* point, uint32_t* time) override;
    void StepDone() override;
    bool GetEndPoint(TPoint* point) override;
    int32_t GetRemaining() override;
    void Recast() override;
    int32_t GetStepLength() override { return 0; }
    int32_t GetStatus() override { return m_Inner ? m_Inner->GetStatus() : kPathNotReached; }
    CZRSPath* GetStepPath() override { return m_Inner ? m_Inner->GetStepPath() : nullptr; }
    TPathTarget GetTarget() override;
    CZRDestLock* GetDestLock() override { return m_Lock; }
    void ForgetDestLock(CZRDestLock* lock) override {
        if (lock == m_Lock) m_Lock = nullptr;
    }
    void RecastAtNextStep() override { m_Flags |= kRecastNextStep; }

    // waitTurn: the search waits while the searches' turn is held (see above).
    bool SetDest(bool keep, int32_t x, int32_t y, int32_t range, int32_t minRange, IZRPathFormation* formation, bool lock,
                 bool waitTurn = false);
    bool SetDestObject(bool keep, CZRMapObj* object, int32_t range, int32_t minRange, IZRPathFormation* formation,
                       bool lock, bool waitTurn = false);
    void SetFormationDest(IZRPathFormation* formation);
    // A formation's own route (kind 0, no owner) or a loaded member's path: the formation.
    void SetFormation(IZRPathFormation* formation) { m_Formation = formation; }
    TPoint GetDest();
    bool IsDestReached();
    bool RecastPathfind(TPoint start, bool waitTurn = false);
    // Whether the last setting of the destination waits for the searches' turn.
    bool WaitsForTurn() const { return (m_Flags & kWaitsTurn) != 0; }
    // Game time until the searches' turn is free (0: free now).
    static uint32_t TurnWait();
    // The turn a search of `expansions` node expansions holds from `now`: the end it leaves.
    static uint32_t TurnEndAfter(uint32_t turnEnd, uint32_t now, int32_t expansions);

    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    int32_t GetKind() const { return m_Kind; }
    int32_t GetRange() const { return m_Range; }
    int32_t GetMinRange() const { return m_MinRange; }
    // The pass-grid cell (16 units) the object destination stood in when the last search for it
    // failed; kNoFailedCell while that is unknown (no failure, another kind, an older save).
    TPoint GetFailedGoalCell() const { return m_FailedCell; }
    CZRPath* GetInner() const { return m_Inner; }
    CZRUnit* GetOwner() const { return m_Owner; }
    const std::vector<std::pair<CZRMapObj*, int32_t>>& GetGates() const { return m_Gates; }

    // The step time of a formation member (EndlessLoop's pacing): dt the time left to the
    // sample's end, rest the way left, L the member's step length, S the inner step length, Ls and
    // Ts the slowest member's step length and time.
    static uint32_t PaceStep(int32_t dt, int32_t rest, int32_t L, int32_t S, int32_t Ls, uint32_t Ts);
    // The ring radii a search adds: range, range - 40, ... while >= min range, at most six.
    static std::vector<int32_t> RingRadii(int32_t range, int32_t minRange);

private:
    bool IsFormationRoute() const { return m_Formation && m_Kind != kKindFormation; }
    // A caller that only renews the order whose last search failed (keep) does not search again:
    // the answer stays the failed search's until the order changes, a recast is asked, or a
    // caller that does not keep (a retry the caller decides) searches. An object order also
    // searches once its object left the cell it stood in at the failure.
    bool KeepsFailedOrder(bool keep) const;
    bool ObjectStaysWhereSearchFailed(CZRMapObj* object) const;
    // What a failed search answers: whether the unit steps off a place it must not stand on.
    bool AnswerFailedSearch();
    int32_t OwnRadius();
    TPoint OwnPos();
    CZRUnit* Mover();
    CZRUnit* GetLockUnit();
    CZRMapObj* DestObject() const;
    // The first gate entry not above the inner path's remaining length, or -1.
    int32_t NextGate();
    bool DestMovedAway();
    bool Search(TPoint target, int32_t range, int32_t minRange, TPoint start, int32_t radius, CZRUnit* unit,
                CZRSPath** path, std::vector<std::pair<CZRMapObj*, int32_t>>* gates);
    void FillGoals(TPoint target, int32_t range, int32_t minRange, CZRUnit* unit);
    bool FindFreePointOutward(CZRUnit* unit, TPoint target, TPoint* out);
    void CollectGates(CZRSPath* path, std::vector<std::pair<CZRMapObj*, int32_t>>* gates);
    int32_t CheckGate(int32_t entry);
    bool IsHostile(CZRMapObj* gate);
    void SetInnerPath(CZRSPath* path);
    void DropInner();
    bool EndlessLoop(TPoint* point, uint32_t* time);
    bool FollowHeroThroughGate();

    CZRPath* m_Inner = nullptr;
    IZRPathFormation* m_Formation = nullptr;
    int32_t m_X = 0, m_Y = 0, m_Range = 0, m_MinRange = 0;
    uint16_t m_DestHandle = 0xFFFF;
    int32_t m_SampleNum = 0;
    uint32_t m_SampleEnd = 0;
    uint32_t m_Flags = kWantLock;
    CZRDestLock* m_Lock = nullptr;
    int32_t m_Kind = kKindNone;
    TPoint m_FailedCell = kNoFailedCell;
    // Node expansions of the searches of the current RecastPathfind (not saved: read at once).
    int32_t m_SearchWork = 0;
    std::vector<std::pair<CZRMapObj*, int32_t>> m_Gates;
    CZRUnit* m_Owner = nullptr;
};
