// point_list.h -- a set of map points kept apart by a minimum distance.
//
// Map objects keep their enter and exit points here. A caller asks either for the point nearest
// to a position or for a random one that strongly prefers near points (weight about 1 / d^4).
// The random choice draws from the synchronised generator, so every computer of a network game
// must make the same choice: the weights are summed in doubles in point order and must stay so.
#pragma once

#include "engine/core/geometry.h"
#include "object/persistent.h"

#include <cstdint>
#include <vector>

class CZRPointList : public CZRPersistent {
public:
    explicit CZRPointList(int32_t minDistance = 0) : m_MinDistance(minDistance) {}

    // 1 when the point was added; 0 when a point already held lies within the minimum distance
    // (distance <= minimum; with minimum 0 only an exact duplicate is refused).
    int32_t AddPoint(int32_t x, int32_t y);
    // The nearest point, the earliest among equals; (0, 0) for an empty list.
    TPoint NearestPoint(int32_t x, int32_t y) const;
    // One draw of the synchronised generator, also for an empty list (which answers (0, 0)).
    TPoint PickWeightedRandom(TPoint reference) const;

    void Persist(CZRPersistStream& stream) override;

    const std::vector<TPoint>& Points() const { return m_Points; }
    int32_t GetMinDistance() const { return m_MinDistance; }
    void Clear() { m_Points.clear(); }

private:
    std::vector<TPoint> m_Points;
    int32_t m_MinDistance = 0;
};
