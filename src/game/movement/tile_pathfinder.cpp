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
IZRPathGates* g_Gates = nullptr;
}  // namespace tile_pathfinder_detail

void SetPathGates(IZRPathGates* gates) { tile_pathfinder_detail::g_Gates = gates; }
IZRPathGates* GetPathGates() { return tile_pathfinder_detail::g_Gates; }

CZRTilePathfinder::CZRTilePathfinder() {
    if (CZRMap* map = GetCurrentMap()) {
        const TRect& b = map->GetBounds();
        const int64_t side = (static_cast<int64_t>(b.right) - b.left + 1) / 16;
        m_Side = side > 0 ? static_cast<int32_t>(side) : 0;
    }
    // A side that is not a multiple of 8 gets one more (partly unused) block per row.
    m_Stride = (m_Side + 7) / 8;
    m_Blocks.assign(static_cast<size_t>(m_Stride) * static_cast<size_t>(m_Stride), nullptr);
}

CZRTilePathfinder::~CZRTilePathfinder() { FreeBlocks(); }

void CZRTilePathfinder::FreeBlocks() {
    for (TBlock*& b : m_Blocks) {
        delete b;
        b = nullptr;
    }
}

size_t CZRTilePathfinder::GetAllocatedBlocks() const {
    size_t n = 0;
    for (const TBlock* b : m_Blocks) n += b != nullptr;
    return n;
}

void CZRTilePathfinder::Persist(CZRPersistStream& stream) {
    stream.PersistInt(m_SafeLinearize, "SafeLinearize");
    if (stream.IsLoading) m_SearchCount = 0;
}

void CZRTilePathfinder::OpenGate(CZRMapObj* gate) {
    if (IZRPathGates* g = GetPathGates()) g->SetPassable(gate);
}

void CZRTilePathfinder::CloseGate(CZRMapObj* gate) {
    if (IZRPathGates* g = GetPathGates()) g->ClearPassable(gate);
}

CZRTilePathfinder::TNode* CZRTilePathfinder::NodeAt(int32_t tx, int32_t ty) {
    const size_t idx = static_cast<size_t>(ty / 8) * static_cast<size_t>(m_Stride) + static_cast<size_t>(tx / 8);
    TBlock*& b = m_Blocks[idx];
    if (!b) {
        b = new (std::nothrow) TBlock;
        if (!b) return nullptr;
        b->search = m_SearchCount - 1;
    }
    // Every node starts a search unopened and unreached. A block's nodes are reset when the
    // search first touches it: nodes no search touches are never read.
    if (b->search != m_SearchCount) {
        b->search = m_SearchCount;
        for (TNode& n : b->nodes) n = TNode{0, 0, 0, 0xFFFFFFFFu, nullptr};
    }
    return &b->nodes[(tx % 8) + 8 * (ty % 8)];
}

uint32_t CZRTilePathfinder::Estimate(int32_t tx, int32_t ty) const {
    const double dx = static_cast<double>(tx) - m_TargetTile.x, dy = static_cast<double>(ty) - m_TargetTile.y;
    // sqrt is correctly rounded in IEEE arithmetic: the same bits on every computer.
    const double e = std::sqrt(dx * dx + dy * dy) * static_cast<double>(kStepCost);
    return e >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(e);
}

void CZRTilePathfinder::Push(TNode* n) {
    m_Heap.push_back(n);
    size_t i = m_Heap.size() - 1;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!(Key(m_Heap[parent]) > Key(n))) break;
        m_Heap[i] = m_Heap[parent];
        i = parent;
    }
    m_Heap[i] = n;
}

CZRTilePathfinder::TNode* CZRTilePathfinder::Pop() {
    if (m_Heap.empty()) return nullptr;
    TNode* top = m_Heap[0];
    TNode* last = m_Heap.back();
    m_Heap.pop_back();
    const size_t n = m_Heap.size();
    if (n == 0) return top;
    // The hole goes down to a leaf, taking the smaller child (the right one on equal keys).
    size_t hole = 0;
    for (;;) {
        const size_t l = 2 * hole + 1, r = l + 1;
        if (l >= n) break;
        const size_t c = (r < n && Key(m_Heap[r]) <= Key(m_Heap[l])) ? r : l;
        m_Heap[hole] = m_Heap[c];
        hole = c;
    }
    // The former last entry fills the leaf and moves up into place.
    while (hole > 0) {
        const size_t parent = (hole - 1) / 2;
        if (!(Key(m_Heap[parent]) > Key(last))) break;
        m_Heap[hole] = m_Heap[parent];
        hole = parent;
    }
    m_Heap[hole] = last;
    return top;
}

int32_t CZRTilePathfinder::TileSearch(int32_t x, int32_t y, CZRMapObj* unit, std::vector<TPoint>* tiles, TPoint* end) {
    CZRPathGoals& goals = GetPathGoals();
    goals.Finish();
    ++m_SearchCount;
    // Every 16th search frees all node memory; the others reuse the blocks, reset on first touch.
    if (m_SearchCount % 16 == 0) FreeBlocks();
    if (unit) SetGoalSearchUnit(unit);
    const TPoint target = goals.GetNearest();
    m_TargetTile = TPoint{target.x >> 4, target.y >> 4};
    int32_t status = kPathNotReached;
    m_Heap.clear();
    int32_t budget = kBudget;
    m_LastExpansions = 0;
    tiles->clear();
    *end = TPoint{x, y};

    const int32_t sx = x >> 4, sy = y >> 4;
    auto inside = [this](int32_t tx, int32_t ty) { return tx >= 0 && ty >= 0 && tx < m_Side && ty < m_Side; };
    // Tiles off the map or off the pass grid are blocked.
    CZRMap* map = GetCurrentMap();
    m_Pass = map && map->GetPassGrid().HasCells() ? &map->GetPassGrid() : nullptr;
    if (m_Pass) {
        const TRect& b = map->GetBounds();
        m_LastTx = static_cast<int32_t>(std::min<int64_t>((static_cast<int64_t>(b.right) - 8) >> 4, (static_cast<int64_t>(m_Pass->GetWidth()) - 9) >> 4));
        m_LastTy = static_cast<int32_t>(std::min<int64_t>((static_cast<int64_t>(b.bottom) - 8) >> 4, (static_cast<int64_t>(m_Pass->GetHeight()) - 9) >> 4));
        if (b.left > 8 || b.top > 8) m_Pass = nullptr;  // maps whose bounds start elsewhere take the general test
    }
    auto blocked = [this](int32_t tx, int32_t ty) {
        if (!m_Pass) return IsTileBlocked(tx, ty);
        if (tx > m_LastTx || ty > m_LastTy) return true;
        return m_Pass->Get(static_cast<uint32_t>(tx) * 16 + 8, static_cast<uint32_t>(ty) * 16 + 8) != 0;
    };
    TNode* start = inside(sx, sy) ? NodeAt(sx, sy) : nullptr;
    if (!start) {
        tiles->push_back(TPoint{sx, sy});
        return status;
    }
    start->tx = sx;
    start->ty = sy;
    start->g = 0;
    start->h = Estimate(sx, sy);
    start->parent = nullptr;
    Push(start);
    TNode* best = start;
    uint32_t bestH = start->h;
    TNode* goal = nullptr;
    static const int32_t kDx[4] = {0, -1, 0, 1};
    static const int32_t kDy[4] = {1, 0, -1, 0};
    for (;;) {
        TNode* n = Pop();
        if (!n || budget == 0) break;
        --budget;
        ++m_LastExpansions;
        if (const TPoint* gp = goals.GetCellPoint(n->tx, n->ty)) {
            *end = *gp;
            status = kPathReached;
            goal = n;
            break;
        }
        for (int k = 0; k < 4; ++k) {
            const int32_t ux = n->tx + kDx[k], uy = n->ty + kDy[k];
            if (!inside(ux, uy) || blocked(ux, uy)) continue;
            TNode* u = NodeAt(ux, uy);
            if (!u) continue;
            const uint32_t newg = n->g + kStepCost;
            if (u->g < newg) continue;
            if (u->g == newg && !((ux ^ uy) & 1)) continue;
            const bool open = u->h != 0 && u->h != 0xFFFFFFFFu;
            u->tx = ux;
            u->ty = uy;
            u->g = newg;
            u->parent = n;
            if (!open) {
                u->h = Estimate(ux, uy);
                Push(u);
            }
        }
        if (n->h < bestH) {
            best = n;
            bestH = n->h;
        }
        n->h = 0xFFFFFFFFu;
    }
    TNode* first = goal ? goal : best;
    if (!goal) {
        if (!unit) {
            *end = TPoint{first->tx * 16 + 8, first->ty * 16 + 8};
        } else {
            const int32_t r = MovementRadius(unit);
            TNode* fit = nullptr;
            for (TNode* p = first; p; p = p->parent)
                if (IsPlaceFree(unit, p->tx * 16 + 8, p->ty * 16 + 8, r)) {
                    fit = p;
                    break;
                }
            if (fit) {
                first = fit;
                *end = TPoint{fit->tx * 16 + 8, fit->ty * 16 + 8};
            } else {
                first = start;
                *end = TPoint{x, y};
            }
        }
    }
    // From the first output node back to the start, skipping the corner of every L-shaped
    // step whose ends are diagonal neighbours.
    for (TNode* nd = first; nd;) {
        tiles->push_back(TPoint{nd->tx, nd->ty});
        TNode* p = nd->parent;
        if (p && p->parent && std::abs(nd->tx - p->parent->tx) == 1 && std::abs(nd->ty - p->parent->ty) == 1) nd = p->parent;
        else nd = p;
    }
    std::reverse(tiles->begin(), tiles->end());
    return status;
}

bool CZRTilePathfinder::FindPath(int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path) {
    path->Points().clear();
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

// The game's path finder.

void CreatePathfinder() {
    if (GetPathfinderClosing()) return;
    // Every "NewPF" value gives the tile finder: this build has no smart finder.
    GetWorld().SetPathfinder(new (std::nothrow) CZRTilePathfinder);
}
