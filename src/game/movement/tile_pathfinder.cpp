#include "game/movement/tile_pathfinder.h"

#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_lines.h"
#include "game/movement/step_path.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

ZR_IMPLEMENT_CLASS(CZRTilePathfinder, CZRPathfinder, "CZRTilePathfinder")

namespace tile_pathfinder_detail {
// The neighbours of a tile in search order, and the tile-word offsets of the steps (y << 16 | x).
constexpr int32_t kStepX[4] = {0, -1, 0, 1};
constexpr int32_t kStepY[4] = {1, 0, -1, 0};
constexpr uint32_t kStepTile[4] = {0x10000u, 0xFFFFFFFFu, 0xFFFF0000u, 1u};
// Tile words hold 16 bits a coordinate, and no tile word may equal the "no tile" mark. (No pass
// grid is wider than 2048 tiles; larger bounds would only make the block table absurd.)
constexpr int64_t kMaxSide = 32768;
// Pushes per search: the start and at most four per expansion.
constexpr size_t kMaxEntries = 1 + 4 * static_cast<size_t>(CZRTilePathfinder::kBudget);
}  // namespace tile_pathfinder_detail

CZRTilePathfinder::CZRTilePathfinder() {
    if (CZRMap* map = GetCurrentMap()) {
        const TRect& b = map->GetBounds();
        const int64_t side = (static_cast<int64_t>(b.right) - b.left + 1) / 16;
        m_Side = static_cast<int32_t>(std::clamp<int64_t>(side, 0, tile_pathfinder_detail::kMaxSide));
    }
    // A side that is not a multiple of 8 gets one more (partly unused) block per row.
    m_Stride = (m_Side + 7) / 8;
    m_Blocks.assign(static_cast<size_t>(m_Stride) * static_cast<size_t>(m_Stride), nullptr);
}

CZRTilePathfinder::~CZRTilePathfinder() { FreeBlocks(); }

void CZRTilePathfinder::FreeBlocks() {
    for (uint32_t slot : m_Used) {
        delete m_Blocks[slot];
        m_Blocks[slot] = nullptr;
    }
    m_Used.clear();
    for (TBlock* b : m_Spare) delete b;
    m_Spare.clear();
}

void CZRTilePathfinder::ReleaseBlocks() {
    const size_t used = m_Used.size();
    for (uint32_t slot : m_Used) {
        m_Spare.push_back(m_Blocks[slot]);
        m_Blocks[slot] = nullptr;
    }
    m_Used.clear();
    // The 16 searches to come will likely need about what the last 16 did: keep that much.
    while (m_Spare.size() > used) {
        delete m_Spare.back();
        m_Spare.pop_back();
    }
}

size_t CZRTilePathfinder::GetAllocatedBlocks() const { return m_Used.size(); }

void CZRTilePathfinder::Persist(CZRPersistStream& stream) {
    stream.PersistInt(m_SafeLinearize, "SafeLinearize");
    if (stream.IsLoading) m_SearchCount = 0;
}

void CZRTilePathfinder::OpenGate(CZRMapObj* gate) {
    if (IZRPathGates* g = GetWorld().Hooks().pathGates) g->SetPassable(gate);
}

void CZRTilePathfinder::CloseGate(CZRMapObj* gate) {
    if (IZRPathGates* g = GetWorld().Hooks().pathGates) g->ClearPassable(gate);
}

CZRTilePathfinder::TBlock* CZRTilePathfinder::TakeBlock(TBlock*& slot) {
    if (!slot) {
        if (!m_Spare.empty()) {
            slot = m_Spare.back();
            m_Spare.pop_back();
        } else {
            slot = new (std::nothrow) TBlock;
            if (!slot) return nullptr;
        }
        m_Used.push_back(static_cast<uint32_t>(&slot - m_Blocks.data()));
    }
    // Every node starts a search unopened and unreached; parents are written whenever a node is
    // reached, so they need no reset.
    slot->search = m_SearchCount;
    for (TNode& n : slot->nodes) n = TNode{0, 0xFFFFFFFFu};
    return slot;
}

inline CZRTilePathfinder::TBlock* CZRTilePathfinder::TouchBlock(int32_t tx, int32_t ty) {
    TBlock*& slot = m_Blocks[static_cast<size_t>(ty >> 3) * static_cast<size_t>(m_Stride) + static_cast<size_t>(tx >> 3)];
    if (slot && slot->search == m_SearchCount) return slot;
    return TakeBlock(slot);
}

uint32_t CZRTilePathfinder::ParentOf(uint32_t tile) const {
    const uint8_t k = BlockOf(tile)->parent[NodeIndex(tile)];
    return k == kNoParent ? kNoTile : tile - tile_pathfinder_detail::kStepTile[k];
}

uint32_t CZRTilePathfinder::Estimate(int32_t tx, int32_t ty) const {
    const double dx = static_cast<double>(tx) - m_TargetTile.x, dy = static_cast<double>(ty) - m_TargetTile.y;
    // sqrt is correctly rounded in IEEE arithmetic: the same bits on every computer.
    const double e = std::sqrt(dx * dx + dy * dy) * static_cast<double>(kStepCost);
    return e >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(e);
}

inline void CZRTilePathfinder::Push(TEntry e) {
    TEntry* heap = m_Heap.data();
    size_t i = m_HeapSize++;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!(heap[parent].key > e.key)) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = e;
}

inline CZRTilePathfinder::TEntry CZRTilePathfinder::Pop() {
    TEntry* heap = m_Heap.data();
    const TEntry top = heap[0];
    const size_t n = --m_HeapSize;
    if (n == 0) return top;
    const TEntry last = heap[n];
    // The hole goes down to a leaf, taking the smaller child (the right one on equal keys).
    size_t hole = 0, l = 1;
    while (l + 1 < n) {
        const size_t c = l + (heap[l + 1].key <= heap[l].key ? 1 : 0);
        heap[hole] = heap[c];
        hole = c;
        l = 2 * hole + 1;
    }
    if (l + 1 == n) {  // a lone left child at the bottom
        heap[hole] = heap[l];
        hole = l;
    }
    // The former last entry fills the leaf and moves up into place.
    while (hole > 0) {
        const size_t parent = (hole - 1) / 2;
        if (!(heap[parent].key > last.key)) break;
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = last;
    return top;
}

void CZRTilePathfinder::Rekey(uint32_t tile, uint32_t key, bool all) {
    // Rare: a cost that drops on an open node (a handful in a hundred thousand expansions) or the
    // target tile's entries; a scan is cheaper than keeping every node's heap position.
    TEntry* heap = m_Heap.data();
    for (size_t i = 0; i < m_HeapSize; ++i)
        if (heap[i].tile == tile) {
            heap[i].key = key;
            if (!all) return;
        }
}

int32_t CZRTilePathfinder::TileSearch(int32_t x, int32_t y, CZRMapObj* unit, std::vector<TPoint>* tiles, TPoint* end) {
    using namespace tile_pathfinder_detail;
    CZRPathGoals& goals = GetPathGoals();
    goals.Finish();
    ++m_SearchCount;
    // Every 16th search starts without node blocks; the others reuse them, reset on first touch.
    if (m_SearchCount % 16 == 0) ReleaseBlocks();
    if (unit) SetGoalSearchUnit(unit);
    const TPoint target = goals.GetNearest();
    m_TargetTile = TPoint{target.x >> 4, target.y >> 4};
    int32_t status = kPathNotReached;
    if (m_Heap.size() < kMaxEntries) m_Heap.resize(kMaxEntries);
    m_HeapSize = 0;
    int32_t budget = kBudget;
    m_LastExpansions = 0;
    tiles->clear();
    *end = TPoint{x, y};

    const int32_t sx = x >> 4, sy = y >> 4;
    if (sx < 0 || sy < 0 || sx >= m_Side || sy >= m_Side) {
        tiles->push_back(TPoint{sx, sy});
        return status;
    }
    // Tiles off the map or off the pass grid are blocked. On a map whose bounds start at the
    // origin the pass grid's cells are the tiles: one bit each, read straight from its rows.
    CZRMap* map = GetCurrentMap();
    const uint32_t* pass = nullptr;
    size_t passWords = 0;
    uint32_t lastX = 0, lastY = 0;  // the last tile column and row inside map and grid
    if (map && map->GetPassGrid().HasCells()) {
        const ZRGridPass& grid = map->GetPassGrid();
        const TRect& b = map->GetBounds();
        const int64_t lx = std::min<int64_t>({(static_cast<int64_t>(b.right) - 8) >> 4, (static_cast<int64_t>(grid.GetWidth()) - 9) >> 4, m_Side - 1});
        const int64_t ly = std::min<int64_t>({(static_cast<int64_t>(b.bottom) - 8) >> 4, (static_cast<int64_t>(grid.GetHeight()) - 9) >> 4, m_Side - 1});
        if (b.left <= 8 && b.top <= 8 && lx >= 0 && ly >= 0) {  // other maps take the general test
            pass = grid.GetData();
            passWords = grid.GetWordsPerRow();
            lastX = static_cast<uint32_t>(lx);
            lastY = static_cast<uint32_t>(ly);
        }
    }
    const TRect square = goals.GetSquare();  // GetCellPoint answers nothing outside it
    TBlock* sb = TouchBlock(sx, sy);
    if (!sb) {
        tiles->push_back(TPoint{sx, sy});
        return status;
    }
    const uint32_t startTile = static_cast<uint32_t>(sy) << 16 | static_cast<uint32_t>(sx);
    const bool targetInside = m_TargetTile.x >= 0 && m_TargetTile.y >= 0 && m_TargetTile.x < m_Side && m_TargetTile.y < m_Side;
    const uint32_t targetTile = targetInside ? static_cast<uint32_t>(m_TargetTile.y) << 16 | static_cast<uint32_t>(m_TargetTile.x) : kNoTile;
    int32_t targetEntries = 0;  // the heap entries of the target tile's node
    {
        TNode& s = sb->nodes[NodeIndex(startTile)];
        s.g = 0;
        s.h = Estimate(sx, sy);
        sb->parent[NodeIndex(startTile)] = kNoParent;
        Push(TEntry{s.h + s.g, startTile});
        targetEntries += startTile == targetTile;
    }
    uint32_t best = startTile;
    uint32_t bestH = sb->nodes[NodeIndex(startTile)].h;
    uint32_t goal = kNoTile;
    // The hot loop works on locals: stores through node references would otherwise make the
    // compiler reload every member after each one.
    TBlock** const table = m_Blocks.data();
    const size_t stride = static_cast<size_t>(m_Stride);
    const uint32_t stamp = m_SearchCount;
    const int32_t side = m_Side;
    // A tile x with 1 <= x - 1 + 1 <= innerX has both x neighbours on the grid; the same for y.
    const uint32_t innerX = lastX > 0 ? lastX - 1 : 0, innerY = lastY > 0 ? lastY - 1 : 0;
    while (m_HeapSize != 0 && budget != 0) {
        --budget;
        const TEntry top = Pop();
        const uint32_t nt = top.tile;
        const int32_t tx = static_cast<int32_t>(nt & 0xFFFFu), ty = static_cast<int32_t>(nt >> 16);
        TBlock* const nb = table[static_cast<size_t>(ty >> 3) * stride + static_cast<size_t>(tx >> 3)];
        TNode& n = nb->nodes[NodeIndex(nt)];
        targetEntries -= nt == targetTile;
        if (m_Trace) m_Trace->push_back(TPoint{tx, ty});
        if (tx >= square.left && tx <= square.right && ty >= square.top && ty <= square.bottom) {
            if (const TPoint* gp = goals.GetCellPoint(tx, ty)) {
                *end = *gp;
                status = kPathReached;
                goal = nt;
                break;
            }
        }
        const uint32_t newg = n.g + kStepCost;
        // Every neighbour's x XOR y has the opposite parity of n's: ties re-parent on odd ones.
        const uint32_t tieTakes = ((static_cast<uint32_t>(tx) ^ static_cast<uint32_t>(ty)) & 1u) ^ 1u;
        // Neighbour k of the search order, at table slot `slot` and node index ui, free or not
        // (bit 0). The tests are folded into as few branches as can be: the pass bits and costs
        // along a search front are too irregular for branch prediction.
        auto visit = [&](int k, int32_t ux, int32_t uy, uint32_t free, size_t slot, uint32_t ui) __attribute__((always_inline)) {
            TBlock* ub = table[slot];
            if (!ub || ub->search != stamp) {
                // A block this search has not touched yet: taken only for a free tile.
                if (!(free & 1u)) return;
                ub = TakeBlock(table[slot]);
                if (!ub) return;
            }
            const uint32_t ug = ub->nodes[ui].g;
            if (!(free & (static_cast<uint32_t>(ug > newg) | (static_cast<uint32_t>(ug == newg) & tieTakes)))) return;
            TNode& u = ub->nodes[ui];
            const uint32_t ut = nt + kStepTile[k];
            const bool open = u.h != 0 && u.h != 0xFFFFFFFFu;
            const bool lower = u.g != newg;
            u.g = newg;
            ub->parent[ui] = static_cast<uint8_t>(k);
            if (!open) {
                u.h = Estimate(ux, uy);
                // Only the target tile's node can be in the heap here (its estimate is 0).
                if (ut == targetTile && targetEntries != 0) Rekey(ut, u.h + u.g, true);
                Push(TEntry{u.h + u.g, ut});
                targetEntries += ut == targetTile;
            } else if (lower) {
                Rekey(ut, u.h + u.g, false);
            }
        };
        const uint32_t utx = static_cast<uint32_t>(tx), uty = static_cast<uint32_t>(ty);
        if (pass && utx - 1u < innerX && uty - 1u < innerY) {
            // All four neighbours lie on the grid: their pass bits come from three rows, their
            // blocks are n's own or the next one across the edge n touches.
            const uint32_t* row = pass + static_cast<size_t>(uty) * passWords;
            const size_t nslot = static_cast<size_t>(uty >> 3) * stride + (utx >> 3);
            const uint32_t ni = (utx & 7u) + 8u * (uty & 7u);
            visit(0, tx, ty + 1, ~(row[passWords + (utx >> 5)] >> (utx & 31)), nslot + ((uty & 7u) == 7u ? stride : 0), (ni + 8u) & 63u);
            visit(1, tx - 1, ty, ~(row[(utx - 1u) >> 5] >> ((utx - 1u) & 31)), nslot - ((utx & 7u) == 0u ? 1u : 0u), (ni & 56u) | ((ni - 1u) & 7u));
            visit(2, tx, ty - 1, ~((row - passWords)[utx >> 5] >> (utx & 31)), nslot - ((uty & 7u) == 0u ? stride : 0), (ni - 8u) & 63u);
            visit(3, tx + 1, ty, ~(row[(utx + 1u) >> 5] >> ((utx + 1u) & 31)), nslot + ((utx & 7u) == 7u ? 1u : 0u), (ni & 56u) | ((ni + 1u) & 7u));
        } else {
            for (int k = 0; k < 4; ++k) {
                const int32_t ux = tx + kStepX[k], uy = ty + kStepY[k];
                if (pass) {
                    if (static_cast<uint32_t>(ux) > lastX || static_cast<uint32_t>(uy) > lastY) continue;
                    if ((pass[static_cast<size_t>(uy) * passWords + (static_cast<uint32_t>(ux) >> 5)] >> (ux & 31)) & 1u) continue;
                } else if (ux < 0 || uy < 0 || ux >= side || uy >= side || IsTileBlocked(ux, uy)) {
                    continue;
                }
                visit(k, ux, uy, 1u, static_cast<size_t>(uy >> 3) * stride + static_cast<size_t>(ux >> 3),
                      (static_cast<uint32_t>(ux) & 7u) + 8u * (static_cast<uint32_t>(uy) & 7u));
            }
        }
        if (n.h < bestH) {
            best = nt;
            bestH = n.h;
        }
        n.h = 0xFFFFFFFFu;
        if (nt == targetTile && targetEntries != 0) Rekey(nt, n.h + n.g, true);
    }
    m_LastExpansions = kBudget - budget;
    uint32_t first = goal != kNoTile ? goal : best;
    auto centre = [](uint32_t t) { return TPoint{static_cast<int32_t>(t & 0xFFFFu) * 16 + 8, static_cast<int32_t>(t >> 16) * 16 + 8}; };
    if (goal == kNoTile) {
        if (!unit) {
            *end = centre(first);
        } else {
            const int32_t r = MovementRadius(unit);
            uint32_t fit = kNoTile;
            for (uint32_t p = first; p != kNoTile; p = ParentOf(p)) {
                const TPoint c = centre(p);
                if (IsPlaceFree(unit, c.x, c.y, r)) {
                    fit = p;
                    break;
                }
            }
            if (fit != kNoTile) {
                first = fit;
                *end = centre(fit);
            } else {
                first = startTile;
                *end = TPoint{x, y};
            }
        }
    }
    // From the first output node back to the start, skipping the corner of every L-shaped
    // step whose ends are diagonal neighbours.
    auto tileAt = [](uint32_t t) { return TPoint{static_cast<int32_t>(t & 0xFFFFu), static_cast<int32_t>(t >> 16)}; };
    for (uint32_t nd = first; nd != kNoTile;) {
        const TPoint a = tileAt(nd);
        tiles->push_back(a);
        const uint32_t p = ParentOf(nd);
        const uint32_t pp = p != kNoTile ? ParentOf(p) : kNoTile;
        if (pp != kNoTile && std::abs(a.x - tileAt(pp).x) == 1 && std::abs(a.y - tileAt(pp).y) == 1) nd = pp;
        else nd = p;
    }
    std::reverse(tiles->begin(), tiles->end());
    return status;
}

bool CZRTilePathfinder::FindPath(int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path) {
    path->Points().clear();
    m_LastExpansions = 0;  // a direct line answers without a search
    CZRPathGoals& goals = GetPathGoals();
    goals.Finish();
    if (TryDirectPath(x, y, r1, r2, unit, path)) return path->GetLengthLeft() != 0;
    // The start tile counts as passable during the search; its bit is put back afterwards.
    CZRMap* map = GetCurrentMap();
    ZRGridPass* pass = map ? &map->GetPassGrid() : nullptr;
    const bool startOnGrid = pass && pass->HasCells() && x >= 0 && y >= 0 && static_cast<uint32_t>(x) < pass->GetWidth() &&
                             static_cast<uint32_t>(y) < pass->GetHeight();
    const uint32_t startBit = startOnGrid ? pass->Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) : 0;
    if (startOnGrid) pass->Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
    std::vector<TPoint> tiles;
    TPoint end{x, y};
    int32_t status = TileSearch(x, y, unit, &tiles, &end);
    std::vector<TPoint>& pts = path->Points();
    pts.clear();
    LinearizePath(tiles, &pts, m_SafeLinearize != 0);
    pts.push_back(end);
    pts[0] = TPoint{x, y};
    if (goals.GetGoals().empty()) status = kPathNoFreeGoal;
    path->SetStatus(status);
    if (startOnGrid) pass->Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), startBit);
    path->InitLengths();
    return path->GetLengthLeft() != 0;
}

