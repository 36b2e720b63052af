/*
 * Gathers the points where a path search may end and drops those that standing units or
 * destination locks cover. A search calls Begin or BeginRect, adds points with AddPoint or
 * AddRing, and then calls Finish, which removes the covered points and fills the goal list. The
 * points lie in a table of 16-unit cells relative to the search square, with counts that let
 * removal skip empty stretches. The goal set and the current search unit belong to the world;
 * IsGoalBlocker depends on that unit, so it must be set first.
 */
#include "game/movement/path_goals.h"

#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/world/world.h"

#include <algorithm>
#include <array>
#include <memory>

namespace path_goals_detail {

// cos and sin of i x 0.3925 radians in units of 2^-48, i = 0 .. 15: the engine's own DetCos and
// DetSin of those angles, rounded once when this table was written. A ring point is then
// x + d x cos truncated toward zero, computed exactly in 128-bit integers, so no computer and
// no compiler rounds it differently (path_goals_test checks it against the double products).
constexpr int kDirShift = 48;
constexpr std::array<std::array<int64_t, 2>, CZRPathGoals::kDirections> kDirs{{
    {281474976710656, 0},
    {260070408990073, 107664037087602},
    {199112096589229, 198953601390138},
    {107871103964114, 259984590781507},
    {224146042358, 281474887463902},
    {-107456901937414, 260156062278544},
    {-198794980027341, 199270465524105},
    {-259898607707267, 108078102435639},
    {-281474619723695, 448291942576},
    {-260241550592604, -107249698644899},
    {-199428708094340, -198636232601424},
    {-108285032370913, -259812459821877},
    {-672437558517, -281474173490205},
    {107042427341455, -260326873878042},
    {198477359213055, -199586824199585},
    {259726147179968, -108491893638714},
}};

// v + d x f / 2^48, truncated toward zero.
int64_t RingCoord(int32_t v, int32_t d, int64_t f) {
    // The offset is added before truncating: v 100, d 15 and direction 8 give 85.00002 and so 85,
    // where truncating the offset alone would give 86. It divides and does not shift because a
    // shift rounds negative sums down: with v 0 the result is -14, not -15.
    const __int128 sum = (static_cast<__int128>(v) << kDirShift) + static_cast<__int128>(d) * f;
    return static_cast<int64_t>(sum / (static_cast<__int128>(1) << kDirShift));
}

// The game's goal set and the unit of the search under way (set by Finish and IsPlaceFree, read
// by IsGoalBlocker), kept in the world.
struct TGoalSearch {
    std::unique_ptr<CZRPathGoals> goals;
    CZRMapObj* unit = nullptr;
};

TGoalSearch& Search() {
    // A reference to the world's own pointer, so the object made on first use stays with that
    // world.
    std::unique_ptr<TGoalSearch>& search = GetWorld().Part<TGoalSearch>();
    if (!search) search = std::make_unique<TGoalSearch>();
    return *search;
}

CZRMapObj*& SearchUnit() { return Search().unit; }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

uint32_t Dist2U32(int64_t dx, int64_t dy) {
    const int64_t d = dx * dx + dy * dy;
    // Capped, not wrapped: a distance of 65536 squares to 2^32, which a plain cast would turn into
    // 0.
    return d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

std::unique_ptr<CZRPathGoals>& Instance() { return Search().goals; }

}  // namespace path_goals_detail


CZRPathGoals::CZRPathGoals() {
    // An x of -1 marks an empty slot. No stored point can look like that, since AddPoint refuses
    // negative coordinates through IsPassBlocked.
    for (TPoint& p : m_Cells) p = TPoint{-1, -1};
    for (auto& row : m_Counts) std::fill(std::begin(row), std::end(row), uint8_t{0});
}

TPoint CZRPathGoals::RingPoint(int32_t x, int32_t y, int32_t d, int32_t i) {
    // The mask wraps the direction: 16 is direction 0 again and -1 is 15.
    const auto& f = path_goals_detail::kDirs[static_cast<size_t>(i) & 15];
    return TPoint{path_goals_detail::Clamp32(path_goals_detail::RingCoord(x, d, f[0])), path_goals_detail::Clamp32(path_goals_detail::RingCoord(y, d, f[1]))};
}

// The last column writes up to index kCells + 2, so a row of counts needs kCells + 3 bytes. A byte
// sums four cells, so 4 x kSlots must stay within 255.
void CZRPathGoals::CountAdd(int32_t rc, int32_t rr, int32_t delta) {
    // The count byte of column c covers cells c-3 .. c: a point in cell rc counts in rc .. rc+3.
    for (int32_t k = 0; k < 4; ++k) m_Counts[rr][rc + k] = static_cast<uint8_t>(m_Counts[rr][rc + k] + delta);
}

// Works in 64 bits so that x - r and x + r cannot overflow, and sorts the sides so that a negative
// r still gives a proper rectangle. Point (100, 50) with r 20 gives 80, 30, 120, 70.
void CZRPathGoals::Begin(int32_t x, int32_t y, int32_t r, CZRMapObj* unit) {
    const int64_t l = static_cast<int64_t>(x) - r, rt = static_cast<int64_t>(x) + r;
    const int64_t t = static_cast<int64_t>(y) - r, b = static_cast<int64_t>(y) + r;
    BeginRect(TRect{path_goals_detail::Clamp32(std::min(l, rt)), path_goals_detail::Clamp32(std::min(t, b)), path_goals_detail::Clamp32(std::max(l, rt)), path_goals_detail::Clamp32(std::max(t, b))},
              unit);
}

void CZRPathGoals::BeginRect(const TRect& rect, CZRMapObj* unit) {
    m_Centre = TPoint{static_cast<int32_t>((static_cast<int64_t>(rect.left) + rect.right) / 2),
                      static_cast<int32_t>((static_cast<int64_t>(rect.top) + rect.bottom) / 2)};
    // Empties only the slots used by the last search instead of the whole table. The indices are
    // relative to the table, so the old square is not needed.
    for (int32_t i = 0; i < m_ListedCount; ++i) {
        const uint32_t idx = m_Listed[i];
        TPoint& p = m_Cells[idx];
        // RemoveCovered already emptied this slot and lowered its counts; doing it again would
        // make them wrong.
        if (p.x == -1) continue;
        const uint32_t cell = idx / kSlots;
        CountAdd(static_cast<int32_t>(cell % kCells), static_cast<int32_t>(cell / kCells), -1);
        p = TPoint{-1, -1};
    }
    m_ListedCount = 0;
    m_Finished = false;
    m_Unit = unit;
    m_Added = 0;
    m_Goals.clear();
    // A square larger than the table is cut to the table: points beyond it are ignored.
    m_Square = TRect{rect.left >> 4, rect.top >> 4, rect.right >> 4, rect.bottom >> 4};
    // At most kCells columns, both ends included. Without the cut AddPoint would compute indices
    // past the table.
    m_Square.right = static_cast<int32_t>(std::min<int64_t>(m_Square.right, static_cast<int64_t>(m_Square.left) + kCells - 1));
    m_Square.bottom = static_cast<int32_t>(std::min<int64_t>(m_Square.bottom, static_cast<int64_t>(m_Square.top) + kCells - 1));
    m_Nearest = TPoint{-1, -1};
}

// Points that are blocked, outside the square or without room in the list or their cell are
// dropped silently. Equal points are not merged; each takes a slot of its own.
void CZRPathGoals::AddPoint(int32_t x, int32_t y) {
    if (IsPassBlocked(x, y)) return;
    const int32_t cx = x >> 4, cy = y >> 4;
    if (cx < m_Square.left || cx > m_Square.right || cy < m_Square.top || cy > m_Square.bottom) return;
    if (m_ListedCount >= kMaxListed) return;
    const int32_t rc = cx - m_Square.left, rr = cy - m_Square.top;
    int32_t s = 0;
    while (s < kSlots && Slot(rc, rr, s).x != -1) ++s;
    if (s == kSlots) return;
    Slot(rc, rr, s) = TPoint{x, y};
    // BeginRect undoes this formula: dividing by kSlots gives the cell, whose remainder and
    // quotient by kCells are column and row.
    m_Listed[m_ListedCount++] = static_cast<uint32_t>((rr * kCells + rc) * kSlots + s);
    ++m_Added;
    // Unsigned 32-bit squared distances; ties keep the earlier point.
    auto d2 = [this](TPoint p) {
        // Unsigned wrap-around is harmless for the square: a difference of -3 becomes 0xFFFFFFFD,
        // whose square is 9 again in 32 bits.
        const uint32_t dx = static_cast<uint32_t>(p.x) - static_cast<uint32_t>(m_Centre.x);
        const uint32_t dy = static_cast<uint32_t>(p.y) - static_cast<uint32_t>(m_Centre.y);
        return dx * dx + dy * dy;
    };
    if (m_Nearest == TPoint{-1, -1} || d2(TPoint{x, y}) < d2(m_Nearest)) m_Nearest = TPoint{x, y};
    CountAdd(rc, rr, 1);
}

void CZRPathGoals::AddRing(int32_t x, int32_t y, int32_t r) {
    // The ring lies one unit inside r: r 16 puts the points 15 from the centre. For r 0 the centre
    // alone is added; for r 1 the distance is 0, so every direction yields the centre.
    const int32_t d = r == 0 ? 0 : r - 1;
    const int32_t n = r == 0 ? 1 : kDirections;
    for (int32_t i = 0; i < n; ++i) {
        const TPoint p = RingPoint(x, y, d, i);
        AddPoint(p.x, p.y);
    }
}

// Removes the points whose distance from p is at most reach. With reach 36 a point exactly 36 away
// goes and one 37 away stays.
void CZRPathGoals::RemoveCovered(TPoint p, int32_t reach) {
    const int64_t reach2 = static_cast<int64_t>(reach) * reach;
    // The range is cut to the square and made relative to the table. If the disc misses the
    // square, the first index exceeds the last and the loops do nothing.
    const int32_t c0 = std::max(path_goals_detail::Clamp32((static_cast<int64_t>(p.x) - reach) >> 4), m_Square.left) - m_Square.left;
    const int32_t c1 = std::min(path_goals_detail::Clamp32((static_cast<int64_t>(p.x) + reach) >> 4), m_Square.right) - m_Square.left;
    const int32_t r0 = std::max(path_goals_detail::Clamp32((static_cast<int64_t>(p.y) - reach) >> 4), m_Square.top) - m_Square.top;
    const int32_t r1 = std::min(path_goals_detail::Clamp32((static_cast<int64_t>(p.y) + reach) >> 4), m_Square.bottom) - m_Square.top;
    for (int32_t rr = r0; rr <= r1; ++rr) {
        int32_t rc = c0;
        while (rc <= c1) {
            // A zero count byte at c + 3 means cells c .. c + 3 hold nothing.
            if (m_Counts[rr][rc + 3] == 0) {
                rc += 4;
                continue;
            }
            int32_t kept = 0, removed = 0;
            for (int32_t s = 0; s < kSlots; ++s) {
                const TPoint q = Slot(rc, rr, s);
                // Slots of a cell are filled without gaps, so the first empty one ends the cell.
                if (q.x == -1) break;
                const int64_t dx = static_cast<int64_t>(q.x) - p.x, dy = static_cast<int64_t>(q.y) - p.y;
                // Kept points move down over removed ones. As kept never exceeds s, no unread slot
                // is overwritten, and the lower slots are already in m_Listed, so the next
                // BeginRect still finds them.
                if (reach2 < dx * dx + dy * dy) Slot(rc, rr, kept++) = q;
                else ++removed;
            }
            for (int32_t s = kept; s < kept + removed; ++s) Slot(rc, rr, s) = TPoint{-1, -1};
            if (removed) CountAdd(rc, rr, -removed);
            rc += 1;
        }
    }
}

void CZRPathGoals::Finish() {
    // Later calls change nothing until BeginRect starts a new set.
    if (m_Finished) return;
    m_Finished = true;
    // No point was accepted, so the centre stands in. Otherwise AddPoint has settled m_Nearest
    // before the removal below, which does not update it.
    if (m_Nearest.x < 0) m_Nearest = m_Centre;
    if (m_Unit) {
        auto* so = ZrCast<CZRScriptObj>(m_Unit);
        if (so && so->GetDebugStamp() == GetWorld().State().debugGeneration) GetWorld().Console().Print("Recast!");
        const int64_t margin = GoalSearchMargin(m_Unit);
        // Objects outside the square can still cover points in it, so the search area is wider by
        // twice the margin. Cells 5 to 7 with margin 40 give 80 - 80 = 0 on the left and 127 + 80
        // = 207 on the right.
        const int64_t left = static_cast<int64_t>(m_Square.left) * 16 - 2 * margin;
        const int64_t top = static_cast<int64_t>(m_Square.top) * 16 - 2 * margin;
        const int64_t right = static_cast<int64_t>(m_Square.right) * 16 + 15 + 2 * margin;
        const int64_t bottom = static_cast<int64_t>(m_Square.bottom) * 16 + 15 + 2 * margin;
        // Must come before the loop: IsGoalBlocker compares with this unit, which would otherwise
        // count as an obstacle to itself.
        path_goals_detail::SearchUnit() = m_Unit;
        const int32_t unitRadius = MovementRadius(m_Unit);
        if (CZRMap* map = GetCurrentMap()) {
            CZRObjGrid& grid = map->GetObjGrid();
            const int64_t slot = CZRObjGrid::kCellSize;
            const int64_t c0 = std::max<int64_t>(left, 0) / slot, r0 = std::max<int64_t>(top, 0) / slot;
            const int64_t c1 = std::min<int64_t>(right / slot, grid.GetCols() - 1);
            const int64_t r1 = std::min<int64_t>(bottom / slot, grid.GetRows() - 1);
            // The tests of right and bottom are needed because division truncates toward zero: a
            // slightly negative edge would give index 0 and visit cells the area does not touch.
            for (int64_t row = r0; right >= 0 && bottom >= 0 && row <= r1; ++row)
                for (int64_t col = c0; col <= c1; ++col) {
                    TObjCell* cell = grid.GetCell(static_cast<int32_t>(col), static_cast<int32_t>(row));
                    if (!(cell->flags & (kMapObjUnit | kMapObjDestLock))) continue;
                    for (CZRGridObj* g = cell->first; g; g = g->NextInCell) {
                        // Grid cells can stick out of the area, so each object's own position is
                        // tested too.
                        if (g->x < left || g->x > right || g->y < top || g->y > bottom) continue;
                        CZRMapObj* o = CZRMapObj::FromGrid(g);
                        if (!IsGoalBlocker(o)) continue;
                        RemoveCovered(o->GetPos(), MovementRadius(o) + unitRadius);
                    }
                }
        }
    }
    // After Finish the count is at least 1, even when no point was accepted.
    if (m_Added == 0) m_Added = 1;
    m_Goals.clear();
    for (int32_t i = 0; i < m_ListedCount; ++i) {
        const TPoint p = m_Cells[m_Listed[i]];
        if (p.x != -1) m_Goals.push_back(p);
    }
}

// Takes map cells (coordinate >> 4), not table columns. Looking at the first slot is enough
// because cells have no gaps. The pointer leads into the table, so it holds only until the set
// changes.
const TPoint* CZRPathGoals::GetCellPoint(int32_t cx, int32_t cy) const {
    if (cx < m_Square.left || cx > m_Square.right || cy < m_Square.top || cy > m_Square.bottom) return nullptr;
    const TPoint& p = m_Cells[((cy - m_Square.top) * kCells + (cx - m_Square.left)) * kSlots];
    return p.x == -1 ? nullptr : &p;
}

CZRPathGoals& GetPathGoals() {
    auto& g = path_goals_detail::Instance();
    if (!g) g = std::make_unique<CZRPathGoals>();
    return *g;
}

void ResetPathGoals() {
    // Right and bottom lie before left and top, so the square is empty and AddPoint refuses
    // everything until the next Begin.
    GetPathGoals().BeginRect(TRect{0, 0, -1, -1}, nullptr);
    path_goals_detail::SearchUnit() = nullptr;
}

bool IsWaterUnit(const CZRMapObj* unit) {
    const CZRScriptClass* c = unit ? unit->GetScriptClass() : nullptr;
    // An unset value counts as not a water unit, as does a missing unit or class.
    return c && c->m_water_unit != kUnsetInt && c->m_water_unit != 0;
}

// Water units use the radius of class "ShipL"; other units, or a missing class or radius, get 40.
int32_t GoalSearchMargin(const CZRMapObj* unit) {
    if (!IsWaterUnit(unit)) return 40;
    CZRSCRegistry* reg = GetSCRegistry();
    const CZRScriptClass* ship = reg ? reg->FindClass("ShipL") : nullptr;
    if (!ship || ship->m_radius == kUnsetInt) return 40;
    return ship->m_radius;
}

bool IsPassBlocked(int32_t x, int32_t y) {
    CZRMap* map = GetCurrentMap();
    if (!map) return true;
    const TRect& b = map->GetBounds();
    // Both map edges are inclusive. Negative values are refused here, before the casts to unsigned
    // below.
    if (x < b.left || x > b.right || y < b.top || y > b.bottom || x < 0 || y < 0) return true;
    ZRGridPass& pass = map->GetPassGrid();
    if (!pass.HasCells() || static_cast<uint32_t>(x) >= pass.GetWidth() || static_cast<uint32_t>(y) >= pass.GetHeight())
        return true;
    return pass.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
}

// For callers that use IsGoalBlocker without going through Finish or IsPlaceFree, which set the
// unit themselves.
void SetGoalSearchUnit(CZRMapObj* unit) { path_goals_detail::SearchUnit() = unit; }

// Tells whether an object takes up goal space: a living unit that is not moving and is not the
// search unit, or a destination lock not placed by the search unit's own path. Without a search
// unit every lock blocks.
bool IsGoalBlocker(CZRMapObj* obj) {
    if (!obj) return false;
    CZRMapObj* u = path_goals_detail::SearchUnit();
    if (obj->dwFlags & kMapObjUnit) {
        auto* so = ZrCast<CZRScriptObj>(obj);
        if (so && so->GetHealth() > 0 && obj != u && !(obj->dwFlags & kMapObjMoving)) return true;
    }
    if (obj->dwFlags & kMapObjDestLock) {
        auto* unit = ZrCast<CZRUnit>(u);
        CZRPath* path = unit ? unit->GetPath() : nullptr;
        return !(path && path->GetDestLock() == obj);
    }
    return false;
}

bool IsPlaceFree(CZRMapObj* unit, int32_t x, int32_t y, int32_t r) {
    // The unit stays set after the return, so later IsGoalBlocker calls judge by it.
    path_goals_detail::SearchUnit() = unit;
    CZRMap* map = GetCurrentMap();
    // Without a map no object can be in the way, so the place is free, whereas IsPassBlocked
    // answers blocked in that case.
    if (!map) return true;
    // Widened by the margin because the blocker's own radius also counts: one centred outside r
    // can still overlap.
    const int32_t reach = path_goals_detail::Clamp32(static_cast<int64_t>(r) + GoalSearchMargin(unit));
    bool free = true;
    map->GetObjGrid().EnumInCircle(x, y, reach, kMapObjUnit | kMapObjDestLock, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        if (!IsGoalBlocker(o)) return false;
        const uint32_t d = ISqrt(path_goals_detail::Dist2U32(static_cast<int64_t>(o->x) - x, static_cast<int64_t>(o->y) - y));
        // Touching is allowed: with r 16 and a blocker of radius 20, a distance of 36 is free and
        // 35 is not.
        if (static_cast<int64_t>(d) < static_cast<int64_t>(r) + MovementRadius(o)) {
            free = false;
            return true;
        }
        return false;
    });
    return free;
}
