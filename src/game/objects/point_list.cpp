#include "game/objects/point_list.h"

#include "game/world/world.h"
#include "object/persist_stream.h"

namespace point_list_detail {

// Squared distance in 64 bits: map coordinates can lie far enough apart that dx * dx + dy * dy
// no longer fits 32 bits, which would make a far point look near.
int64_t DistSq(const TPoint& p, int32_t x, int32_t y) {
    const int64_t dx = static_cast<int64_t>(p.x) - x;
    const int64_t dy = static_cast<int64_t>(p.y) - y;
    return dx * dx + dy * dy;
}

}  // namespace point_list_detail

int32_t CZRPointList::AddPoint(int32_t x, int32_t y) {
    // The integer square root of d^2 is <= m exactly when d^2 < (m + 1)^2.
    const int64_t limit = static_cast<int64_t>(m_MinDistance) + 1;
    const int64_t limitSq = m_MinDistance < 0 ? 0 : limit * limit;
    for (const TPoint& p : m_Points)
        if (point_list_detail::DistSq(p, x, y) < limitSq) return 0;
    m_Points.push_back(TPoint{x, y});
    return 1;
}

TPoint CZRPointList::NearestPoint(int32_t x, int32_t y) const {
    TPoint best{0, 0};
    int64_t bestSq = -1;
    for (const TPoint& p : m_Points) {
        const int64_t d = point_list_detail::DistSq(p, x, y);
        if (bestSq < 0 || d < bestSq) {
            bestSq = d;
            best = p;
        }
    }
    return best;
}

TPoint CZRPointList::PickWeightedRandom(TPoint r) const {
    // The total and the running sum use slightly different terms (the running sum adds 1e-7 to
    // d^2 before squaring); both stay exactly so, since every computer must agree.
    double total = 0.0;
    for (const TPoint& p : m_Points) {
        const double f = static_cast<double>(point_list_detail::DistSq(p, r.x, r.y));
        total += 1.0 / (f * f + 1e-7);
    }
    const int32_t k = GetWorld().State().syncRandom.Random(0, 10000);
    if (m_Points.empty()) return TPoint{0, 0};
    const double threshold = k * 0.0001 * total;
    double running = 0.0;
    for (const TPoint& p : m_Points) {
        const double g = static_cast<double>(point_list_detail::DistSq(p, r.x, r.y)) + 1e-7;
        running += 1.0 / (g * g + 1e-7);
        if (running > threshold) return p;
    }
    return m_Points.back();
}

void CZRPointList::Persist(CZRPersistStream& s) {
    {
        CZRPersistSection list(s, "point_list");
        uint32_t count = static_cast<uint32_t>(m_Points.size());
        {
            CZRPersistSection props(s, "properties");
            s.PersistDword(count, "count");
        }
        if (s.IsLoading) {
            // Each point takes 8 bytes of the stream: a count that the stream cannot hold is
            // refused before anything is allocated.
            const CZRPersistPort* port = s.GetPort();
            if (port && count > port->Remaining() / 8) throw CZRPersistException(ERR_READFAIL);
            m_Points.clear();
        }
        for (uint32_t i = 0; i < count; ++i) {
            CZRPersistSection obj(s, "object");
            TPoint p = s.IsLoading ? TPoint{0, 0} : m_Points[i];
            s.PersistPoint(p, "point");
            if (s.IsLoading) m_Points.push_back(p);
        }
    }
    s.PersistInt(m_MinDistance, "mindist");
}
