// step_path.h -- the two inner layers of a unit's path.
//
// CZRSPath (class id 15) holds the polyline a finder produced and cuts each segment into equal
// steps whose length is the nearer to the wanted step size (n or n + 1 steps of the segment;
// equal distance keeps n). Steps are 16.16 fixed point; the lengths ("step length", "length
// left") are kept in 64 bits, because a 32-bit 16.16 value ends at 32767 units and a map's
// diagonal is 46340. The saved form keeps the 32-bit fields: a value that does not fit is saved
// as 0x7FFFFFFF and recomputed from the points and counters on load, which gives the value the
// walk would have had.
//
// CZRPathCoop (class id 14) wraps a step path for a unit: before each step it looks for units
// standing on it (and for owner-less destination locks) and makes the unit wait 50, 75 and 100 ms
// for a walking blocker, then sidestep or push through; a standing blocker (or a draw of 1 from
// 1..7 of the game's synchronised generator) ends the waiting at once.
//
// Saved forms: "ZRSPath" (properties "stepsize", "success", "pathleft", "segment", "steps",
// "stepsdone", "steplen", "step", "pointcount", then a "point" section per point); the
// cooperative path: "retrytime", "path_media" (inner path), "owner".
#pragma once

#include "game/movement/path.h"

#include <cstdint>
#include <vector>

class CZRUnit;
class CZRMapObj;

class CZRSPath : public CZRPath {
    ZR_DECLARE_CLASS()
public:
    // Saved point counts above this are refused: a saved game must not make us allocate at will.
    static constexpr uint32_t kMaxSavedPoints = 1u << 20;
    static constexpr int32_t kNoStep = -999999;

    CZRSPath() = default;
    explicit CZRSPath(int32_t stepSize);

    void Persist(CZRPersistStream& stream) override;
    bool NextStep(TPoint* point, uint32_t* time) override;
    void StepDone() override;
    bool GetEndPoint(TPoint* point) override;
    int32_t GetRemaining() override { return static_cast<int32_t>(m_PathLeft >> 16); }
    void Recast() override {}
    int32_t GetStepLength() override { return static_cast<int32_t>(m_StepLen >> 16); }
    int32_t GetStatus() override { return m_Status; }
    CZRSPath* GetStepPath() override { return this; }

    // step length = step size << 16; length left = the sum of the segments' integer lengths.
    void InitLengths();
    void SetStatus(int32_t status) { m_Status = status; }
    std::vector<TPoint>& Points() { return m_Points; }
    const std::vector<TPoint>& Points() const { return m_Points; }
    int32_t GetStepSize() const { return m_StepSize; }
    int64_t GetLengthLeft() const { return m_PathLeft; }
    // The integer length of the segment that ends at point i (i >= 1).
    uint32_t SegmentLength(size_t i) const;

private:
    // The step count, step length and step vector of the segment ending at point `segment`.
    struct TCut {
        int32_t steps;
        int64_t len;
        int32_t sx, sy;
    };
    TCut Cut(size_t segment) const;
    int64_t RecomputeLeft() const;

    int32_t m_StepSize = 1;
    int32_t m_Segment = 0;
    int32_t m_Steps = 0;
    int32_t m_StepsDone = 0;
    int64_t m_StepLen = 0;
    TPoint m_Step{kNoStep, kNoStep};
    std::vector<TPoint> m_Points;
    int64_t m_PathLeft = 0;
    int32_t m_Status = kPathReached;
};

class CZRPathCoop : public CZRPath {
    ZR_DECLARE_CLASS()
public:
    static constexpr uint32_t kGiveUp = 666;

    CZRPathCoop() = default;
    // Takes ownership of the inner path.
    CZRPathCoop(CZRPath* inner, CZRUnit* owner) : m_Inner(inner), m_Owner(owner) {}
    ~CZRPathCoop() override;

    void Persist(CZRPersistStream& stream) override;
    bool NextStep(TPoint* point, uint32_t* time) override;
    void StepDone() override;
    bool GetEndPoint(TPoint* point) override { return m_Inner && m_Inner->GetEndPoint(point); }
    int32_t GetRemaining() override { return m_Inner ? m_Inner->GetRemaining() : 0; }
    void Recast() override {
        if (m_Inner) m_Inner->Recast();
    }
    int32_t GetStepLength() override { return m_Inner ? m_Inner->GetStepLength() : 0; }
    int32_t GetStatus() override { return m_Inner ? m_Inner->GetStatus() : kPathNotReached; }
    CZRSPath* GetStepPath() override { return m_Inner ? m_Inner->GetStepPath() : nullptr; }

    uint32_t GetRetryTime() const { return m_RetryTime; }
    CZRPath* GetInner() const { return m_Inner; }
    CZRUnit* GetOwner() const { return m_Owner; }

private:
    struct TNeighbour {
        TPoint pos;
        int32_t radius;
    };
    // Adds the object to the neighbour list when it counts; answers whether it occupies p
    // (*stands: the occupier stands).
    bool ConsiderNeighbour(CZRMapObj* obj, TPoint p, bool* stands);
    void Sidestep(TPoint* p);

    CZRPath* m_Inner = nullptr;
    CZRUnit* m_Owner = nullptr;
    uint32_t m_RetryTime = 0;
    std::vector<TNeighbour> m_Neighbours;  // of the last check only; not saved
};

// The path classes' registration (class ids 13, 14, 15).
class CZRClassRegistry;
void RegisterPathClasses(CZRClassRegistry& registry);
