// shipyards.cpp -- shipyards along the coasts of a finished random map.
//
// The terrain cells (64 units) are labelled by region: water (code 13) and land, a lake or an
// island below MinLakeIslandArea cells taking a label of the other kind. Every pair of a land
// region and a water region that touch makes a shore. The longest shore left is served first: a
// shipyard class of the local people whose water and land marker points fall on water and land
// is stamped at one of its cells, and the cells around it leave every shore.
#include "engine/core/debug_trace.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/random_map_generator.h"
#include "randommap/rnd_map.h"

#include <algorithm>
#include <deque>
#include <map>

namespace shipyards_detail {

constexpr uint16_t kWater = 0;
constexpr uint16_t kLand = 1;
// Each range holds 0x4000 labels, so the value alone tells water, land or shore. The plain 0 and 1
// lie below all ranges and mark cells that have no region label.
constexpr uint16_t kWaterFirst = 0x4000, kWaterLast = 0x7FFF;
constexpr uint16_t kLandFirst = 0x8000, kLandLast = 0xBFFF;
constexpr uint16_t kShoreFirst = 0xC000;
constexpr int32_t kShoreLimit = 0x4000;  // shore labels 0xC000..0xFFFF
constexpr int32_t kEdgeMargin = 768;
constexpr int32_t kShipyardPlayer = 16;
constexpr int32_t kWaterPoint = 5, kLandPoint = 6;

// Draws from the game state's syncRandom, so an added, dropped or reordered call shifts the
// results of the draws after it. The trace logs the number of values in the range, then the value
// drawn.
int32_t Draw(int32_t lo, int32_t hi) {
    const int32_t v = GetWorld().State().syncRandom.Random(lo, hi);
    DebugTrace("Rnd(%d) = %d\n", (hi > lo ? hi - lo : lo - hi) + 1, v);
    return v;
}

// False for the plain kLand value and for shore marks: only a labelled land region counts.
bool IsLand(uint16_t v) { return v >= kLandFirst && v <= kLandLast; }

// The next label of a series, or 0 when its 16,384 values are used up.
struct TSeries {
    uint32_t next, last;
    uint16_t Take() { return next <= last ? static_cast<uint16_t>(next++) : 0; }
};

}  // namespace shipyards_detail

// Marks each cell as plain land or water, then scans row by row and floods each region with the
// next label of its kind. Labels therefore follow the order in which the scan meets the regions.
// The width serves for both sides, so the map is taken as square.
void CZRRandomMapGenerator::LabelRegions(int32_t minArea) {
    using namespace shipyards_detail;
    const int32_t X = static_cast<int32_t>(m_Map.GetWidth() / 64);
    m_LabelSide = X;
    m_Labels.assign(static_cast<size_t>(X) * static_cast<size_t>(X), kLand);
    const ZRGridNibble& types = m_Map.GetTerrain()->GetTerrainGrid();
    for (int32_t y = 0; y < X; ++y)
        for (int32_t x = 0; x < X; ++x)
            if (types.Get(static_cast<uint32_t>(x * 64), static_cast<uint32_t>(y * 64)) == kRmTerrainWater)
                m_Labels[static_cast<size_t>(y) * static_cast<size_t>(X) + static_cast<size_t>(x)] = kWater;

    TSeries land{kLandFirst, kLandLast}, water{kWaterFirst, kWaterLast};
    std::vector<uint32_t> queue;
    // Fills the 4-connected cells of value `from` around `start` with `to`; their count.
    auto fill = [&](size_t start, uint16_t from, uint16_t to) {
        queue.clear();
        queue.push_back(static_cast<uint32_t>(start));
        // Cells are relabelled when queued, not when visited, so none enters the queue twice.
        m_Labels[start] = to;
        int32_t count = 0;
        for (size_t head = 0; head < queue.size(); ++head) {
            const uint32_t c = queue[head];
            ++count;
            const int32_t cx = static_cast<int32_t>(c % static_cast<uint32_t>(X)), cy = static_cast<int32_t>(c / static_cast<uint32_t>(X));
            const int32_t nx[4] = {cx, cx - 1, cx + 1, cx};
            const int32_t ny[4] = {cy - 1, cy, cy, cy + 1};
            for (int32_t k = 0; k < 4; ++k) {
                // Without the column test, a step left from column 0 would land on the last cell
                // of the row above.
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= X || ny[k] >= X) continue;
                const size_t n = static_cast<size_t>(ny[k]) * static_cast<size_t>(X) + static_cast<size_t>(nx[k]);
                if (m_Labels[n] != from) continue;
                m_Labels[n] = to;
                queue.push_back(static_cast<uint32_t>(n));
            }
        }
        return count;
    };
    for (size_t i = 0; i < m_Labels.size(); ++i) {
        const uint16_t v = m_Labels[i];
        if (v != kLand && v != kWater) continue;
        TSeries& own = v == kLand ? land : water;
        TSeries& other = v == kLand ? water : land;
        const uint16_t label = own.Take();
        // A used-up series leaves the rest unlabelled rather than wrapping into another range.
        if (!label) continue;
        // The second flood can start from the label just given, since no other region carries it.
        // With a minimum of 20, a one-cell island in a sea labelled 0x4000 takes 0x8000, then
        // 0x4001: it stays a region of its own, but both sides are now water and make no shore. If
        // the other series is used up, the region keeps its first label.
        if (fill(i, v, label) < minArea) {
            const uint16_t swapped = other.Take();
            if (swapped) fill(i, label, swapped);
        }
    }
}

ErrName CZRRandomMapGenerator::PlaceShipyards() {
    using namespace shipyards_detail;
    int32_t minArea = 0, same = 0, diff = 0;
    // All three constants are read first, so a failure returns before any label, list or draw is
    // touched.
    if (ErrName err = ReadConstant("MinLakeIslandArea", &minArea)) return err;
    if (ErrName err = ReadConstant("SYMinDistSameBound", &same)) return err;
    if (ErrName err = ReadConstant("SYMinDistDiffBound", &diff)) return err;

    m_ShipyardClasses[0].clear();
    m_ShipyardClasses[1].clear();
    // Entries whose key differs from the class's own name are skipped, so a class is not added
    // again under another key.
    if (CZRSCRegistry* reg = GetSCRegistry())
        for (const auto& [name, cls] : reg->GetClassMap())
            if (cls && cls->GetName() == name) AddShipyardClass(name, cls);

    LabelRegions(minArea);
    const int32_t X = m_LabelSide;
    auto label = [&](int32_t x, int32_t y) -> uint16_t& {
        return m_Labels[static_cast<size_t>(y) * static_cast<size_t>(X) + static_cast<size_t>(x)];
    };
    // Sorted by land label, then water label, which fixes the order of the shore marks, the
    // shuffles and the choice between equal shores.
    std::map<std::pair<uint16_t, uint16_t>, std::vector<TPoint>> shores;
    auto pairOf = [](uint16_t a, uint16_t b, std::pair<uint16_t, uint16_t>* out) {
        // The key is always (land, water), whichever side the cell lies on, so both directions of
        // a border fall into one shore.
        if (a == b || IsLand(a) == IsLand(b)) return false;
        *out = IsLand(a) ? std::make_pair(a, b) : std::make_pair(b, a);
        return true;
    };
    // Looking right and down is enough to see each border once. The cell kept is the left or upper
    // one, of either kind: for water in rows 60 to 65 the upper shore is land row 59, the lower
    // one water row 65.
    for (int32_t y = 0; y + 1 < X; ++y)
        for (int32_t x = 0; x + 1 < X; ++x) {
            std::pair<uint16_t, uint16_t> key;
            if (pairOf(label(x, y), label(x + 1, y), &key) || pairOf(label(x, y), label(x, y + 1), &key))
                shores[key].push_back(TPoint{x, y});
        }
    m_Shores.clear();
    int32_t position = 0;
    // Marking waits until all shores are collected, because a mark replaces the region label that
    // the pairing above compares.
    for (auto& [key, cells] : shores) {
        // Shores past the last label stay unmarked.
        if (position < kShoreLimit)
            for (const TPoint& c : cells) label(c.x, c.y) = static_cast<uint16_t>(kShoreFirst + position);
        ++position;
        m_Shores.push_back(TShore{key.first, key.second, cells});
    }
    std::vector<std::vector<TPoint>> lists;
    for (auto& [key, cells] : shores) {
        // Shuffles each shore, so taking cells from the back tries them in random order. m_Shores
        // was filled before this and keeps the scan order.
        for (size_t i = 1; i < cells.size(); ++i) std::swap(cells[i], cells[static_cast<size_t>(Draw(0, static_cast<int32_t>(i)))]);
        lists.push_back(std::move(cells));
    }
    m_Templates->PrepareHeightEdit();

    m_ShipyardsPlaced.clear();
    for (;;) {
        size_t longest = lists.size();
        // The strict comparison leaves equal lengths to the earlier list, the one with the smaller
        // land label.
        for (size_t s = 0; s < lists.size(); ++s)
            if (!lists[s].empty() && (longest == lists.size() || lists[s].size() > lists[longest].size())) longest = s;
        if (longest == lists.size()) break;
        std::vector<TPoint>& list = lists[longest];
        CZRScriptClass* cls = nullptr;
        TPoint cell{};
        while (!list.empty() && !cls) {
            cell = list.back();
            // The cell goes whether or not a class fits, so every pass shortens a list and the
            // outer loop must end.
            list.pop_back();
            cls = FindShipyardClass(cell.x, cell.y);
        }
        if (list.empty()) continue;
        DebugTrace("placing shipyard %s at %d, %d\n", cls->GetName().c_str(), cell.x, cell.y);
        m_Templates->PlaceSettlement(-1, cls->m_importsettlement.c_str(), cell.x * 64, cell.y * 64, kShipyardPlayer, true, false);
        m_ShipyardsPlaced.push_back(TShipyardPlaced{cls->GetName(), cell.x, cell.y});
        // The clearance on the same shore varies: with same = 40, d is drawn from 0 to 20 and the
        // clearance is 30 to 50 cells. Other shores use the fixed diff.
        const int32_t d = Draw(0, 2 * same / 4);
        const int32_t sameClear = 3 * same / 4 + d;
        for (size_t s = 0; s < lists.size(); ++s) {
            const int64_t clear = s == longest ? sameClear : diff;
            std::vector<TPoint>& l = lists[s];
            l.erase(std::remove_if(l.begin(), l.end(),
                                   [&](const TPoint& c) {
                                       const int64_t dx = c.x - cell.x, dy = c.y - cell.y;
                                       return static_cast<int64_t>(ISqrt(static_cast<uint32_t>(dx * dx + dy * dy))) < clear;
                                   }),
                    l.end());
        }
    }
    // m_LabelSide keeps its value, so LabelRegions must run again before FindShipyardClass or
    // ShipyardFits is called.
    m_Labels.clear();
    m_Labels.shrink_to_fit();
    return nullptr;
}

void CZRRandomMapGenerator::AddShipyardClass(const std::string& name, CZRScriptClass* cls) {
    // Only heirs of BaseShipyard are listed, and the first letter of the name picks the list.
    // Names with another first letter are left out.
    if (!cls || !cls->IsHeirOf("BaseShipyard") || name.empty()) return;
    if (name[0] == 'R') {
        DebugTrace("Roman shipyard: %s\n", name.c_str());
        m_ShipyardClasses[0].push_back(cls);
    } else if (name[0] == 'G') {
        DebugTrace("Gaul shipyard: %s\n", name.c_str());
        m_ShipyardClasses[1].push_back(cls);
    }
}

CZRScriptClass* CZRRandomMapGenerator::FindShipyardClass(int32_t cx, int32_t cy) {
    using namespace shipyards_detail;
    const int32_t x = cx * 64, y = cy * 64;
    const TRect& b = m_Map.GetBounds();
    // The margin of 768 units is 12 cells: with a left bound of 0, cell 11 (704) is refused and
    // cell 12 (768) passes.
    if (x < b.left + kEdgeMargin || y < b.top + kEdgeMargin || x > b.right - kEdgeMargin || y > b.bottom - kEdgeMargin)
        return nullptr;
    const int32_t people = GetRaceAtPoint(x, y);  // 0 Gaul, 1 Rome
    // The local people's classes are tried first and the other people's only if none of them fits.
    // Within a list the first fit wins.
    const std::vector<CZRScriptClass*>& own = m_ShipyardClasses[people == 1 ? 0 : 1];
    const std::vector<CZRScriptClass*>& other = m_ShipyardClasses[people == 1 ? 1 : 0];
    for (const auto* list : {&own, &other})
        for (CZRScriptClass* cls : *list)
            if (ShipyardFits(cls, x, y)) return cls;
    return nullptr;
}

bool CZRRandomMapGenerator::ShipyardFits(CZRScriptClass* cls, int32_t x, int32_t y) {
    using namespace shipyards_detail;
    DebugTrace("[[%s]] @ %d, %d\n", cls->GetName().c_str(), x, y);
    const Entity* entity = cls->GetEntity();
    // Without an entity there is nothing to stand on the coast.
    if (!entity) return false;
    // Marker points are offsets in map units from the given point. Other point types are ignored,
    // so an entity without markers fits anywhere.
    for (const TEntityPoint& p : entity->points) {
        if (p.type != kWaterPoint && p.type != kLandPoint) continue;
        const int32_t px = x + p.x, py = y + p.y;
        // Negative values are tested before dividing, since -10 / 64 gives 0 and would pass as the
        // first cell.
        if (px < 0 || py < 0 || px / 64 >= m_LabelSide || py / 64 >= m_LabelSide) return false;
        const uint16_t v = m_Labels[static_cast<size_t>(py / 64) * static_cast<size_t>(m_LabelSide) + static_cast<size_t>(px / 64)];
        // Cells marked as shore lie outside both ranges, so a marker on one fails. Labels decide,
        // not terrain: a lake below the minimum area accepts a land marker.
        if (p.type == kWaterPoint ? !(v >= kWaterFirst && v <= kWaterLast) : !IsLand(v)) return false;
    }
    return true;
}
