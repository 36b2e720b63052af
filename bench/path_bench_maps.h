// path_bench_maps.h -- the generated maps and the textbook grid A* that the path finders'
// benchmarks share.
//
// Maps of 512 x 512 and 2048 x 2048 tiles: 20 % random blocks, a maze (one-tile corridors
// carved by a depth-first walk), rooms and corridors, each with 1000 fixed pairs of free start
// and goal tiles. The textbook search is 4-neighbour A* with std::priority_queue and dense
// arrays for the whole map (reset by a search stamp, not cleared), 131072 a step, the straight
// distance as estimate and a budget of 8000 expansions.
#pragma once

#include "game/map/map.h"
#include "game/movement/path_goals.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <queue>
#include <vector>

namespace path_bench_maps {


struct TRng {
    uint32_t s;
    uint32_t Next(uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

struct TMapScene {
    TMapScene(int32_t tiles, int kind) : scheduler(1000, 32), side(tiles) {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        ResetPathGoals();
        SetGameSchedulers(&scheduler, nullptr, nullptr);
        GetWorld().SetMap(std::make_unique<CZRMap>(static_cast<uint32_t>(tiles * 16), static_cast<uint32_t>(tiles * 16)));
        blocked.assign(static_cast<size_t>(tiles) * tiles, 0);
        TRng rng{static_cast<uint32_t>(1234 + kind)};
        if (kind == 0) {
            for (auto& b : blocked) b = rng.Next(100) < 20;
        } else if (kind == 1) {
            // Cells on odd coordinates, walls between; a depth-first walk opens the walls.
            std::fill(blocked.begin(), blocked.end(), 1);
            const int32_t cells = (tiles - 1) / 2;
            std::vector<uint8_t> seen(static_cast<size_t>(cells) * cells, 0);
            std::vector<int32_t> stack{0};
            seen[0] = 1;
            Open(1, 1);
            while (!stack.empty()) {
                const int32_t c = stack.back(), cx = c % cells, cy = c / cells;
                int32_t options[4], n = 0;
                const int32_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const int32_t nx = cx + dx[k], ny = cy + dy[k];
                    if (nx >= 0 && ny >= 0 && nx < cells && ny < cells && !seen[ny * cells + nx]) options[n++] = k;
                }
                if (!n) {
                    stack.pop_back();
                    continue;
                }
                const int k = options[rng.Next(static_cast<uint32_t>(n))];
                const int32_t nx = cx + dx[k], ny = cy + dy[k];
                seen[ny * cells + nx] = 1;
                Open(2 * cx + 1 + dx[k], 2 * cy + 1 + dy[k]);
                Open(2 * nx + 1, 2 * ny + 1);
                stack.push_back(ny * cells + nx);
            }
        } else if (kind == 3) {
            // An open arena: one block of 2 to 9 tiles a side for every 400 tiles.
            for (int32_t b = 0; b < tiles * tiles / 400; ++b) {
                const int32_t w = 2 + static_cast<int32_t>(rng.Next(8)), h = 2 + static_cast<int32_t>(rng.Next(8));
                const int32_t x0 = static_cast<int32_t>(rng.Next(tiles)), y0 = static_cast<int32_t>(rng.Next(tiles));
                for (int32_t y = y0; y < std::min(y0 + h, tiles); ++y)
                    for (int32_t x = x0; x < std::min(x0 + w, tiles); ++x) blocked[static_cast<size_t>(y) * tiles + x] = 1;
            }
        } else {
            std::fill(blocked.begin(), blocked.end(), 1);
            int32_t px = tiles / 2, py = tiles / 2;
            const int rooms = tiles / 4;
            for (int r = 0; r < rooms; ++r) {
                const int32_t w = 4 + static_cast<int32_t>(rng.Next(12)), h = 4 + static_cast<int32_t>(rng.Next(12));
                const int32_t x = 1 + static_cast<int32_t>(rng.Next(static_cast<uint32_t>(tiles - w - 2)));
                const int32_t y = 1 + static_cast<int32_t>(rng.Next(static_cast<uint32_t>(tiles - h - 2)));
                for (int32_t j = y; j < y + h; ++j)
                    for (int32_t i = x; i < x + w; ++i) Open(i, j);
                const int32_t cx = x + w / 2, cy = y + h / 2;
                for (int32_t i = std::min(px, cx); i <= std::max(px, cx); ++i) Open(i, py);
                for (int32_t j = std::min(py, cy); j <= std::max(py, cy); ++j) Open(cx, j);
                px = cx;
                py = cy;
            }
        }
        ZRGridPass& pass = GetCurrentMap()->GetPassGrid();
        for (int32_t y = 0; y < tiles; ++y)
            for (int32_t x = 0; x < tiles; ++x)
                if (blocked[static_cast<size_t>(y) * tiles + x]) pass.Set(x * 16, y * 16, 1);
        while (pairs.size() < 1000) {
            const TPoint a{static_cast<int32_t>(rng.Next(tiles)), static_cast<int32_t>(rng.Next(tiles))};
            const TPoint b{static_cast<int32_t>(rng.Next(tiles)), static_cast<int32_t>(rng.Next(tiles))};
            if (!Blocked(a.x, a.y) && !Blocked(b.x, b.y)) pairs.emplace_back(a, b);
        }
    }
    ~TMapScene() {
        ResetPathGoals();
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    void Open(int32_t x, int32_t y) { blocked[static_cast<size_t>(y) * side + x] = 0; }
    bool Blocked(int32_t x, int32_t y) const {
        return x < 0 || y < 0 || x >= side || y >= side || blocked[static_cast<size_t>(y) * side + x];
    }

    CZRThreadManager scheduler;
    int32_t side;
    std::vector<uint8_t> blocked;
    std::vector<std::pair<TPoint, TPoint>> pairs;
};

// The textbook search: std::priority_queue of (f, g, index), dense arrays, a stamp per search.
// It reads a width x height grid of blocked flags (row by row, 1 = blocked; off the grid counts
// as blocked), so the generated scenes and the developer tool's loaded maps share it.
struct TTextbook {
    TTextbook(const std::vector<uint8_t>& blockedGrid, int32_t w, int32_t h)
        : blocked(blockedGrid), width(w), height(h), n(static_cast<size_t>(w) * h), g(n), stamp(n, 0), closed(n, 0) {}
    explicit TTextbook(const TMapScene& s) : TTextbook(s.blocked, s.side, s.side) {}
    bool Blocked(int32_t x, int32_t y) const {
        return x < 0 || y < 0 || x >= width || y >= height || blocked[static_cast<size_t>(y) * width + x];
    }
    // Answers steps (-1 unreached); expansions and budget hit through the out values.
    int32_t Search(TPoint a, TPoint b, int32_t* expansions, bool* budgetHit) {
        ++cur;
        using E = std::pair<uint64_t, uint32_t>;  // (f, index)
        std::priority_queue<E, std::vector<E>, std::greater<E>> open;
        auto h = [&](int32_t x, int32_t y) {
            const double dx = x - b.x, dy = y - b.y;
            return static_cast<uint32_t>(std::sqrt(dx * dx + dy * dy) * 131072.0);
        };
        const uint32_t s = static_cast<uint32_t>(a.y * width + a.x);
        stamp[s] = cur;
        g[s] = 0;
        closed[s] = 0;
        open.emplace(h(a.x, a.y), s);
        int32_t budget = 8000;
        *expansions = 0;
        *budgetHit = false;
        while (!open.empty()) {
            const auto [f, i] = open.top();
            open.pop();
            if (closed[i] == cur) continue;
            if (budget == 0) {
                *budgetHit = true;
                return -1;
            }
            --budget;
            ++*expansions;
            closed[i] = cur;
            const int32_t x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
            if (x == b.x && y == b.y) return static_cast<int32_t>(g[i] / 131072);
            const int32_t dx[4] = {0, -1, 0, 1}, dy[4] = {1, 0, -1, 0};
            for (int k = 0; k < 4; ++k) {
                const int32_t nx = x + dx[k], ny = y + dy[k];
                if (Blocked(nx, ny)) continue;
                const uint32_t j = static_cast<uint32_t>(ny * width + nx);
                const uint32_t ng = g[i] + 131072;
                if (stamp[j] == cur && g[j] <= ng) continue;
                stamp[j] = cur;
                g[j] = ng;
                open.emplace(static_cast<uint64_t>(ng) + h(nx, ny), j);
            }
        }
        return -1;
    }
    const std::vector<uint8_t>& blocked;
    int32_t width, height;
    size_t n;
    std::vector<uint32_t> g, stamp, closed;
    uint32_t cur = 0;
};

// A complete octile A* (8 neighbours, diagonal steps only between two free sides, costs 1 and
// sqrt 2, the octile distance as estimate; no budget): the reference for which pairs can be
// joined at all and for the time a complete search takes. Like any caller that moves along its
// answer, it gives the route: the tiles from a to b, in `route`.
struct TOctileAStar {
    TOctileAStar(const std::vector<uint8_t>& blockedGrid, int32_t w, int32_t h)
        : blocked(blockedGrid), width(w), height(h), g(static_cast<size_t>(w) * h), parent(static_cast<size_t>(w) * h),
          stamp(static_cast<size_t>(w) * h, 0) {}
    bool Blocked(int32_t x, int32_t y) const {
        return x < 0 || y < 0 || x >= width || y >= height || blocked[static_cast<size_t>(y) * width + x];
    }
    static double Octile(double dx, double dy) {
        dx = std::fabs(dx);
        dy = std::fabs(dy);
        return std::max(dx, dy) + (1.4142135623730951 - 1.0) * std::min(dx, dy);
    }
    // The octile length from a to b, -1 when b cannot be reached (route empty); *expansions the
    // nodes taken.
    double Search(TPoint a, TPoint b, int64_t* expansions) {
        ++cur;
        route.clear();
        using E = std::pair<double, uint32_t>;
        std::priority_queue<E, std::vector<E>, std::greater<E>> open;
        auto h = [&](int32_t x, int32_t y) { return Octile(x - b.x, y - b.y); };
        const uint32_t s = static_cast<uint32_t>(a.y * width + a.x);
        stamp[s] = cur;
        g[s] = 0;
        open.emplace(h(a.x, a.y), s);
        *expansions = 0;
        static const int32_t kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1}, kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
        while (!open.empty()) {
            const auto [f, i] = open.top();
            open.pop();
            const int32_t x = static_cast<int32_t>(i % static_cast<uint32_t>(width)), y = static_cast<int32_t>(i / static_cast<uint32_t>(width));
            const double gi = g[i];
            if (f > gi + h(x, y) + 1e-9) continue;  // a stale entry
            ++*expansions;
            if (x == b.x && y == b.y) {
                for (uint32_t at = i;; at = parent[at]) {
                    route.push_back(TPoint{static_cast<int32_t>(at % static_cast<uint32_t>(width)), static_cast<int32_t>(at / static_cast<uint32_t>(width))});
                    if (at == s) break;
                }
                std::reverse(route.begin(), route.end());
                return gi;
            }
            for (int k = 0; k < 8; ++k) {
                const int32_t nx = x + kDx[k], ny = y + kDy[k];
                if (Blocked(nx, ny)) continue;
                if (k >= 4 && (Blocked(nx, y) || Blocked(x, ny))) continue;
                const uint32_t j = static_cast<uint32_t>(ny * width + nx);
                const double ng = gi + (k >= 4 ? 1.4142135623730951 : 1.0);
                if (stamp[j] == cur && g[j] <= ng + 1e-12) continue;
                stamp[j] = cur;
                g[j] = ng;
                parent[j] = i;
                open.emplace(ng + h(nx, ny), j);
            }
        }
        return -1;
    }
    const std::vector<uint8_t>& blocked;
    int32_t width, height;
    std::vector<double> g;
    std::vector<uint32_t> parent;
    std::vector<uint32_t> stamp;
    std::vector<TPoint> route;
    uint32_t cur = 0;
};

inline const char* const kKinds[] = {"random20", "maze", "rooms", "arena"};

}  // namespace path_bench_maps
