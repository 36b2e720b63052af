#include "game/map/heights.h"

#include "engine/core/scope_trace.h"
#include "game/map/map.h"
#include "game/map/zr_grid.h"
#include "view/terrain/terrain.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

TEditWorkspace*& Workspace() {
    static TEditWorkspace* s_Workspace = nullptr;
    return s_Workspace;
}

void ClampToMap(const CZRMap& map, TRect* r) {
    const TRect& b = map.GetBounds();
    r->left = std::max(r->left, b.left);
    r->top = std::max(r->top, b.top);
    r->right = std::min(r->right, b.right);
    r->bottom = std::min(r->bottom, b.bottom);
}

int32_t CellsAcross(int32_t lo, int32_t hi) {
    const int64_t n = (static_cast<int64_t>(hi) - lo + 1) / 32;
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, kEditPlaneSide));
}

}  // namespace

void ComputeLightGrid(const ZRGridBase& height, ZRGridBase& light, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (!height.HasCells() || !light.HasCells()) return;
    const int64_t w = std::min(height.GetWidth(), light.GetWidth());
    const int64_t h = std::min(height.GetHeight(), light.GetHeight());
    const int64_t x0 = std::max<int64_t>(l, 0), y0 = std::max<int64_t>(t, 0);
    const int64_t x1 = std::min<int64_t>(r, w - 1), y1 = std::min<int64_t>(b, h - 1);
    for (int64_t y = y0; y <= y1; y += 32)
        for (int64_t x = x0; x <= x1; x += 32) {
            const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            int32_t value = 16;
            if (x + 32 < w && y + 32 < h) {
                const int32_t c = static_cast<int32_t>(height.GetCell(ux, uy));
                const int32_t right = static_cast<int32_t>(height.GetCell(ux + 32, uy));
                const int32_t below = static_cast<int32_t>(height.GetCell(ux, uy + 32));
                value = std::clamp(c - ((right + below) >> 1) + 16, 0, 21);
            }
            light.SetCell(ux, uy, static_cast<uint32_t>(value));
        }
}

TEditWorkspace* AcquireEditWorkspace() {
    TEditWorkspace*& ws = Workspace();
    if (!ws) {
        ws = new TEditWorkspace;
        const size_t n = static_cast<size_t>(kEditPlaneSide) * kEditPlaneSide;
        ws->height.assign(n, 0);
        ws->lock.assign(n, 0);
        ws->visit.assign(n, 0);
    }
    ++ws->useCount;
    return ws;
}

void ReleaseEditWorkspace() {
    TEditWorkspace*& ws = Workspace();
    if (!ws) return;
    if (--ws->useCount > 0) return;
    delete ws;
    ws = nullptr;
}

TEditWorkspace* GetEditWorkspace() { return Workspace(); }

void CopyHeightsToEditBuffer(CZRMap& map) {
    TEditWorkspace* ws = Workspace();
    const ZRGridHeight* grid = map.GetTerrain() ? &map.GetTerrain()->GetHeightGrid() : nullptr;
    if (!ws || !grid || !grid->HasCells()) return;
    const int32_t w = std::min<int32_t>(static_cast<int32_t>(grid->GetWidth() / 32), kEditPlaneSide);
    const int32_t h = std::min<int32_t>(static_cast<int32_t>(grid->GetHeight() / 32), kEditPlaneSide);
    for (int32_t cy = 0; cy < h; ++cy)
        for (int32_t cx = 0; cx < w; ++cx) {
            const size_t p = static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * cy;
            ws->height[p] = static_cast<uint8_t>(grid->GetCell(static_cast<uint32_t>(cx) * 32, static_cast<uint32_t>(cy) * 32));
            ws->lock[p] = 0;
        }
}

void AdjustHeights(CZRMap& map, TRect* rect) {
    CScopeEntry scope(" Adjust heights");
    TEditWorkspace* ws = Workspace();
    if (!ws) return;
    TRect r{rect->left - 160, rect->top - 160, rect->right + 160, rect->bottom + 160};
    ClampToMap(map, &r);
    *rect = r;
    ws->queue.clear();
    const int32_t w = CellsAcross(map.GetBounds().left, map.GetBounds().right);
    const int32_t h = CellsAcross(map.GetBounds().top, map.GetBounds().bottom);
    for (int32_t cx = std::max(r.left / 32, 0); cx <= r.right / 32 && cx < w; ++cx)
        for (int32_t cy = std::max(r.top / 32, 0); cy <= r.bottom / 32 && cy < h; ++cy)
            ws->queue.push_front(cx + kEditPlaneSide * cy);
    ProcessQueue(map, rect);
}

void ProcessQueue(CZRMap& map, TRect* rect) {
    CScopeEntry scope(" ProcessQueue");
    TEditWorkspace* ws = Workspace();
    if (!ws) return;
    const int32_t W = CellsAcross(map.GetBounds().left, map.GetBounds().right);
    const int32_t H = CellsAcross(map.GetBounds().top, map.GetBounds().bottom);
    uint8_t* height = ws->height.data();
    uint8_t* lock = ws->lock.data();
    auto fix = [&](int32_t q, int32_t c) {
        height[q] = static_cast<uint8_t>(height[q] < c ? c - kMaxHeightStep : c + kMaxHeightStep);
        lock[q] = kLockMoved;
    };
    while (!ws->queue.empty()) {
        const int32_t p = ws->queue.back();
        ws->queue.pop_back();
        const int32_t cx = p % kEditPlaneSide, cy = p / kEditPlaneSide;
        const int32_t c = height[p];
        bool pushed = false;
        // Up, down and left: a fixed neighbour moves only for a fixed cell, but is queued either way.
        const struct {
            bool exists;
            int32_t q;
            int side;
        } near[] = {{cy >= 1, p - kEditPlaneSide, 0}, {cy + 1 < H, p + kEditPlaneSide, 1}, {cx >= 1, p - 1, 2}};
        for (const auto& n : near) {
            if (!n.exists || std::abs(c - height[n.q]) <= kMaxHeightStep) continue;
            if (lock[n.q] != kLockFixed || lock[p] == kLockFixed) {
                fix(n.q, c);
                if (n.side == 0) rect->top = std::min(rect->top, (cy - 1) * 32);
                else if (n.side == 1) rect->bottom = std::max(rect->bottom, (cy + 1) * 32);
                else rect->left = std::min(rect->left, (cx - 1) * 32);
            }
            ws->queue.push_front(n.q);
            pushed = true;
        }
        // Right: a fixed neighbour is neither changed nor queued.
        if (cx + 1 < W && lock[p + 1] != kLockFixed && std::abs(c - height[p + 1]) > kMaxHeightStep) {
            fix(p + 1, c);
            rect->right = std::max(rect->right, (cx + 1) * 32);
            ws->queue.push_front(p + 1);
            pushed = true;
        }
        if (pushed) ws->queue.push_front(p);
        if (lock[p] == kLockFixed) {
            if (ws->visit[p] == kFixedCellVisitLimit) lock[p] = kLockMoved;
            ++ws->visit[p];
        }
    }
    for (int32_t cy = std::max(rect->top / 32, 0); cy <= rect->bottom / 32 && cy < kEditPlaneSide; ++cy)
        for (int32_t cx = std::max(rect->left / 32, 0); cx <= rect->right / 32 && cx < kEditPlaneSide; ++cx)
            ws->visit[static_cast<size_t>(cx) + static_cast<size_t>(kEditPlaneSide) * cy] = 0;
}
