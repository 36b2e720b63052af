// zrdev path: the path finders on octile grid benchmark files, and a generator of such files.
//
// bench: the grid becomes a game map, one cell to one 16-unit tile, placed inside the border
// that the game blocks around every map (TBenchWorld), so that no cell of the grid is lost to
// it; the tiles around the grid are blocked. Every query is asked as a unit of the smallest
// radius would ask it (from the start tile's centre to the goal tile's centre, no unit object,
// radius 12). The tile and textbook searches run on the grid as loaded; the smart finder's data
// is then built at once as the game builds it (which blocks the tiles no area reached) and its
// searches follow.
//
// A path's octile length sums, over its pieces, max(|dx|, |dy|) + (sqrt 2 - 1) min(|dx|, |dy|)
// in tiles; the textbook search moves on 4 neighbours, so its length is its step count. The
// ratio to the file's optimal length is below 1.0 only when a path cut a blocked corner.
#include "commands.h"
#include "game/world/world.h"
#include "messages.h"
#include "os_path.h"

#include "../../bench/path_bench_maps.h"

#include "game/map/footprints.h"
#include "game/movement/path.h"
#include "game/movement/path_bench_io.h"
#include "game/movement/path_goals.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <queue>
#include <string>
#include <vector>

namespace cmd_path_detail {

using path_bench_io::TOctileMap;
using path_bench_io::TParseError;
using path_bench_io::TScenQuery;

constexpr const char* kUsage =
    "usage: zrdev path bench [--finder tile|smart|reference|octile] MAP.map SCEN.map.scen\n"
    "       zrdev path gen maze|rooms|arena W H SEED OUT.map   (writes OUT.map and OUT.map.scen)\n"
    "       zrdev path areas [--root DIR] MAPDIR OUT.bmp  (the smart finder's areas of a map folder)\n";
constexpr uint32_t kMaxFileBytes = 64u << 20;
constexpr int32_t kUnitRadius = 12;  // the smallest radius of the shipped unit classes
constexpr double kSqrt2 = 1.4142135623730951;

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

ErrName ReadAll(const char* path, std::string* out) {
    ErrName err = nullptr;
    auto f = OpenOSPath(path, FILE_READ | FILE_SHARE_READ, &err);
    if (!f) return err;
    const uint64_t size = f->GetSize();
    if (size > kMaxFileBytes) return ERR_INVALIDFORMAT;
    out->resize(static_cast<size_t>(size));
    return out->empty() ? nullptr : f->Read(out->data(), static_cast<uint32_t>(out->size()));
}

int ParseFailure(const char* command, const char* file, const TParseError& e) {
    std::string subject = file;
    if (e.line > 0) subject += ":" + std::to_string(e.line);
    return ReportFailure(command, subject, ERR_INVALIDFORMAT, e.message.c_str());
}

double Octile(double dx, double dy) {
    dx = std::fabs(dx);
    dy = std::fabs(dy);
    return std::max(dx, dy) + (kSqrt2 - 1.0) * std::min(dx, dy);
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A game world holding one map made from the grid. The game blocks a fixed border of its own
// around every map (two tiles left and right, more at the top and at the bottom, under the
// screen's panels): the map is the smallest square (sides in steps of 32 tiles, 2048 at most)
// whose free inside holds the grid, which sits near the inside's top-left corner.
class TBenchWorld {
public:
    explicit TBenchWorld(const TOctileMap& grid) : m_Scheduler(1000, 32) {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        ResetPathGoals();
        SetGameSchedulers(&m_Scheduler, nullptr, nullptr);
        for (int32_t s = (std::max(grid.width, grid.height) + 31) / 32 * 32; s <= 2048; s += 32) {
            GetWorld().SetMap(std::make_unique<CZRMap>(static_cast<uint32_t>(s * 16), static_cast<uint32_t>(s * 16)));
            CZRMap& map = *GetCurrentMap();
            SetMapBorderPassBits(map);
            if (FindInside(map, s, grid)) {
                side = s;
                break;
            }
        }
        if (!side) return;
        blocked.assign(static_cast<size_t>(side) * side, 1);
        for (int32_t y = 0; y < grid.height; ++y)
            for (int32_t x = 0; x < grid.width; ++x)
                blocked[static_cast<size_t>(y + top) * side + x + left] = grid.Blocked(x, y) ? 1 : 0;
        ZRGridPass& pass = GetCurrentMap()->GetPassGrid();
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x)
                pass.Set(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16, blocked[static_cast<size_t>(y) * side + x]);
    }
    ~TBenchWorld() {
        ResetPathGoals();
        ResetWorld();
        SetGameSchedulers(nullptr, nullptr, nullptr);
        GetWorld().ResetState();
        ResetHandleTable();
    }
    TBenchWorld(const TBenchWorld&) = delete;
    TBenchWorld& operator=(const TBenchWorld&) = delete;

    // The grid cell's tile centre in map units.
    TPoint Centre(int32_t gx, int32_t gy) const { return TPoint{(gx + left) * 16 + 8, (gy + top) * 16 + 8}; }

    CZRThreadManager m_Scheduler;
    int32_t side = 0;  // 0: no map of at most 2048 tiles holds the grid
    int32_t left = 0, top = 0;
    std::vector<uint8_t> blocked;  // side x side, as loaded (the smart build changes the map's, not these)

private:
    // The inside of the border: the free run of the middle column and then of its middle row;
    // the grid must fit there, clear of the smart finder's two outer tiles, on free tiles only.
    // The smart finder seeds its areas only on tiles whose x and y are 3 modulo 4, so a region
    // without such a free tile gets no area and is closed: of the 16 ways the grid can lie
    // against that lattice, the first that puts the most free cells on it is taken (a maze
    // whose corridors run on odd cells would otherwise lose every corridor).
    bool FindInside(CZRMap& map, int32_t s, const TOctileMap& grid) {
        const ZRGridPass& pass = map.GetPassGrid();
        auto freeTile = [&](int32_t x, int32_t y) { return pass.Get(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16) == 0; };
        int32_t y0 = 2;
        while (y0 < s - 2 && !freeTile(s / 2, y0)) ++y0;
        int32_t x0 = 2;
        while (x0 < s - 2 && !freeTile(x0, y0)) ++x0;
        int64_t onLattice[4][4] = {};
        for (int32_t y = 0; y < grid.height; ++y)
            for (int32_t x = 0; x < grid.width; ++x) onLattice[y & 3][x & 3] += !grid.Blocked(x, y);
        int32_t bx = 0, by = 0;
        for (int32_t b = 0; b < 4; ++b)
            for (int32_t a = 0; a < 4; ++a)
                if (onLattice[b][a] > onLattice[by][bx]) {
                    bx = a;
                    by = b;
                }
        // Cell (bx, by) goes to a tile that is 3 modulo 4.
        x0 += (3 - bx - x0) & 3;
        y0 += (3 - by - y0) & 3;
        if (x0 + grid.width > s - 2 || y0 + grid.height > s - 2) return false;
        for (int32_t y = y0; y < y0 + grid.height; ++y)
            for (int32_t x = x0; x < x0 + grid.width; ++x)
                if (!freeTile(x, y)) return false;
        left = x0;
        top = y0;
        return true;
    }
};

// Octile moves without corner cutting: a diagonal step needs both cells beside it free.
template <class F> void ForOctileMoves(const TOctileMap& m, int32_t x, int32_t y, F&& visit) {
    static const int32_t kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1}, kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    for (int k = 0; k < 8; ++k) {
        const int32_t nx = x + kDx[k], ny = y + kDy[k];
        if (m.Blocked(nx, ny)) continue;
        if (k >= 4 && (m.Blocked(nx, y) || m.Blocked(x, ny))) continue;
        visit(nx, ny, k >= 4 ? kSqrt2 : 1.0);
    }
}

// The optimal octile length from a to b by A* with the octile distance as estimate (consistent,
// so the first time b is taken its length is the shortest); -1 when b is not reached. The route
// (the cells from a to b) is made as a caller that moves along it needs it, so that the time
// compares with the game's finders, which give routes.
class TOctileSearch {
public:
    explicit TOctileSearch(const TOctileMap& m) : m_Map(m), m_G(m.blocked.size()), m_Parent(m.blocked.size()), m_Stamp(m.blocked.size(), 0) {}
    double Length(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        ++m_Cur;
        m_Route.clear();
        using E = std::pair<double, int32_t>;
        std::priority_queue<E, std::vector<E>, std::greater<E>> open;
        const int32_t w = m_Map.width;
        auto h = [&](int32_t x, int32_t y) { return Octile(x - bx, y - by); };
        const int32_t s = ay * w + ax;
        m_Stamp[static_cast<size_t>(s)] = m_Cur;
        m_G[static_cast<size_t>(s)] = 0;
        open.emplace(h(ax, ay), s);
        m_Expansions = 0;
        while (!open.empty()) {
            const auto [f, i] = open.top();
            open.pop();
            const int32_t x = i % w, y = i / w;
            const double g = m_G[static_cast<size_t>(i)];
            if (f > g + h(x, y) + 1e-9) continue;  // a stale entry
            ++m_Expansions;
            if (x == bx && y == by) {
                for (int32_t at = i;; at = m_Parent[static_cast<size_t>(at)]) {
                    m_Route.push_back(TPoint{at % w, at / w});
                    if (at == s) break;
                }
                std::reverse(m_Route.begin(), m_Route.end());
                return g;
            }
            ForOctileMoves(m_Map, x, y, [&](int32_t nx, int32_t ny, double cost) {
                const size_t j = static_cast<size_t>(ny) * w + nx;
                const double ng = g + cost;
                if (m_Stamp[j] == m_Cur && m_G[j] <= ng + 1e-12) return;
                m_Stamp[j] = m_Cur;
                m_G[j] = ng;
                m_Parent[j] = i;
                open.emplace(ng + h(nx, ny), static_cast<int32_t>(j));
            });
        }
        return -1;
    }
    int64_t LastExpansions() const { return m_Expansions; }
    // The cells of the last route found, from a to b (empty when b was not reached).
    const std::vector<TPoint>& Route() const { return m_Route; }

private:
    int64_t m_Expansions = 0;
    const TOctileMap& m_Map;
    std::vector<double> m_G;
    std::vector<int32_t> m_Parent;
    std::vector<uint32_t> m_Stamp;
    std::vector<TPoint> m_Route;
    uint32_t m_Cur = 0;
};

struct TOutcome {
    bool solved = false;
    double length = 0;  // octile length in tiles
    int64_t expansions = 0;
    bool budgetHit = false;
};

// One query through a game path finder; the length is the octile length of the path's points.
TOutcome AskFinder(const TBenchWorld& world, CZRPathfinder& finder, const TScenQuery& q, CZRSPath* path) {
    const TPoint from = world.Centre(q.sx, q.sy), to = world.Centre(q.gx, q.gy);
    CZRPathGoals& goals = GetPathGoals();
    goals.Begin(to.x, to.y, 0, nullptr);
    goals.AddPoint(to.x, to.y);
    finder.FindPath(from.x, from.y, kUnitRadius, kUnitRadius, nullptr, path);
    TOutcome r;
    const std::vector<TPoint>& pts = path->Points();
    r.solved = path->GetStatus() == kPathReached && !pts.empty() && pts.front() == from && pts.back() == to;
    for (size_t i = 1; i < pts.size(); ++i) r.length += Octile((pts[i].x - pts[i - 1].x) / 16.0, (pts[i].y - pts[i - 1].y) / 16.0);
    return r;
}

struct TReport {
    const char* name;
    std::vector<TOutcome> outcomes;
    double seconds = 0;
    std::string note;
};

void Print(const TReport& r, const std::vector<TScenQuery>& queries) {
    int64_t solved = 0, expansions = 0, hits = 0, cuts = 0;
    std::vector<double> ratios;
    double lowest = 0;
    for (size_t i = 0; i < r.outcomes.size(); ++i) {
        const TOutcome& o = r.outcomes[i];
        expansions += o.expansions;
        hits += o.budgetHit;
        if (!o.solved) continue;
        ++solved;
        const double opt = queries[i].optimal;
        double ratio = 0;
        if (opt > 0) ratio = o.length / opt;
        else if (o.length == 0) ratio = 1.0;
        else continue;  // a zero optimal length with a non-empty path: no ratio to give
        // The files give optimal lengths to about eight digits.
        if (ratio < 1.0 - 1e-6) {
            if (!cuts || ratio < lowest) lowest = ratio;
            ++cuts;
        }
        ratios.push_back(ratio);
    }
    const double n = static_cast<double>(r.outcomes.size());
    std::printf("finder: %s\n", r.name);
    if (!r.note.empty()) std::printf("  note: %s\n", r.note.c_str());
    std::printf("  queries: %zu\n  solved: %lld\n  unsolved: %lld\n", r.outcomes.size(), static_cast<long long>(solved),
                static_cast<long long>(r.outcomes.size() - static_cast<size_t>(solved)));
    std::printf("  searches/s: %.0f\n  expansions/s: %.0f\n", r.seconds > 0 ? n / r.seconds : 0.0,
                r.seconds > 0 ? static_cast<double>(expansions) / r.seconds : 0.0);
    std::printf("  budget hits: %lld\n", static_cast<long long>(hits));
    if (ratios.empty()) {
        std::printf("  length/optimal: none solved\n");
    } else {
        std::sort(ratios.begin(), ratios.end());
        double sum = 0;
        for (double v : ratios) sum += v;
        const size_t p95 = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(ratios.size()))) - 1;
        std::printf("  length/optimal: mean %.4f, p95 %.4f, worst %.4f\n", sum / static_cast<double>(ratios.size()), ratios[p95],
                    ratios.back());
    }
    if (cuts) std::printf("  cut corners (length below optimal): %lld, lowest ratio %.4f\n", static_cast<long long>(cuts), lowest);
    else std::printf("  cut corners (length below optimal): 0\n");
}

template <class F> TReport RunQueries(const char* name, const std::vector<TScenQuery>& queries, F&& ask) {
    TReport r{name, {}, 0, {}};
    r.outcomes.resize(queries.size());
    const double t0 = CpuSeconds();
    for (size_t i = 0; i < queries.size(); ++i) r.outcomes[i] = ask(queries[i]);
    r.seconds = CpuSeconds() - t0;
    return r;
}

int Bench(int argc, char** argv) {
    const char* finder = nullptr;
    const char* mapFile = nullptr;
    const char* scenFile = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--finder") && i + 1 < argc) finder = argv[++i];
        else if (!mapFile) mapFile = argv[i];
        else if (!scenFile) scenFile = argv[i];
        else return Usage();
    }
    if (!mapFile || !scenFile) return Usage();
    if (finder && std::strcmp(finder, "tile") && std::strcmp(finder, "smart") && std::strcmp(finder, "reference") && std::strcmp(finder, "octile"))
        return Usage();
    auto wants = [finder](const char* name) { return !finder || !std::strcmp(finder, name); };

    std::string mapText, scenText;
    if (ErrName err = ReadAll(mapFile, &mapText))
        return ReportFailure("path bench", mapFile, err, err == ERR_INVALIDFORMAT ? "larger than 64 MiB" : nullptr);
    if (ErrName err = ReadAll(scenFile, &scenText))
        return ReportFailure("path bench", scenFile, err, err == ERR_INVALIDFORMAT ? "larger than 64 MiB" : nullptr);
    TOctileMap grid;
    TParseError perr;
    if (!path_bench_io::ParseOctileMap(mapText, &grid, &perr)) return ParseFailure("path bench", mapFile, perr);
    std::vector<TScenQuery> queries;
    if (!path_bench_io::ParseScenario(scenText, &queries, &perr)) return ParseFailure("path bench", scenFile, perr);
    for (const TScenQuery& q : queries)
        if (q.width != grid.width || q.height != grid.height) {
            const std::string msg = "the query names a " + std::to_string(q.width) + " x " + std::to_string(q.height) + " map, the map is " +
                                    std::to_string(grid.width) + " x " + std::to_string(grid.height);
            return ReportFailure("path bench", std::string(scenFile) + ":" + std::to_string(q.line), ERR_INVALIDFORMAT, msg.c_str());
        }

    TBenchWorld world(grid);
    if (!world.side)
        return ReportFailure("path bench", mapFile, ERR_INVALIDFORMAT, "too large: no game map of at most 2048 tiles a side holds it inside its border");
    std::printf("map: %s, %d x %d cells, %zu queries; game map %d x %d tiles, grid at tile (%d, %d)\n", mapFile, grid.width, grid.height,
                queries.size(), world.side, world.side, world.left, world.top);
    CZRSPath path;
    if (wants("tile")) {
        CZRTilePathfinder tiles;
        Print(RunQueries("tile", queries,
                         [&](const TScenQuery& q) {
                             TOutcome o = AskFinder(world, tiles, q, &path);
                             o.expansions = tiles.GetLastExpansions();
                             o.budgetHit = !o.solved && o.expansions >= CZRTilePathfinder::kBudget;
                             return o;
                         }),
              queries);
    }
    if (wants("reference")) {
        path_bench_maps::TTextbook textbook(world.blocked, world.side, world.side);
        Print(RunQueries("reference", queries,
                         [&](const TScenQuery& q) {
                             int32_t ex = 0;
                             bool hit = false;
                             const int32_t steps = textbook.Search(TPoint{q.sx + world.left, q.sy + world.top}, TPoint{q.gx + world.left, q.gy + world.top}, &ex, &hit);
                             TOutcome o;
                             o.solved = steps >= 0;
                             o.length = steps;
                             o.expansions = ex;
                             o.budgetHit = hit;
                             return o;
                         }),
              queries);
    }
    if (wants("octile")) {
        // A complete octile A* on the grid as loaded (no budget, no corner cutting): what every
        // query can be solved with, and the time it takes.
        TOctileSearch octile(grid);
        Print(RunQueries("octile", queries,
                         [&](const TScenQuery& q) {
                             TOutcome o;
                             o.length = octile.Length(q.sx, q.sy, q.gx, q.gy);
                             o.solved = o.length >= 0;
                             o.expansions = octile.LastExpansions();
                             return o;
                         }),
              queries);
    }
    if (wants("smart")) {
        const double t0 = CpuSeconds();
        auto* smart = new CZRSmartPathfinder(true);
        const double buildMs = (CpuSeconds() - t0) * 1000.0;
        GetWorld().SetPathfinder(smart);
        std::string note;
        char buf[200];
        if (smart->HasData()) {
            // The build closes the free tiles that no area reached.
            int64_t closed = 0;
            const ZRGridPass& pass = GetCurrentMap()->GetPassGrid();
            for (int32_t y = 0; y < grid.height; ++y)
                for (int32_t x = 0; x < grid.width; ++x) {
                    const TPoint c = world.Centre(x, y);
                    closed += !grid.Blocked(x, y) && pass.Get(static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y));
                }
            std::snprintf(buf, sizeof buf, "data built in %.1f ms: %zu areas, %zu links, %zu complex cells; %lld free cells closed", buildMs,
                          smart->GetData()->Areas().size(), smart->GetData()->Links().size(), smart->GetData()->ComplexCells().size(),
                          static_cast<long long>(closed));
        } else {
            std::snprintf(buf, sizeof buf, "no data: the map needs more areas than the codes hold; the tile finder searches");
        }
        note = buf;
        TReport r = RunQueries("smart", queries, [&](const TScenQuery& q) {
            TOutcome o = AskFinder(world, *smart, q, &path);
            o.expansions = smart->GetLastExpansions();
            o.budgetHit = smart->GetLastBudgetHit();
            return o;
        });
        r.note = note;
        Print(r, queries);
    }
    return 0;
}

// Generation.

struct TGenRng {
    uint64_t s;
    uint32_t Next(uint32_t n) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>((s >> 16) % n);
    }
};

// One-cell corridors on odd coordinates, opened by a depth-first walk from (1, 1).
void MakeMaze(TOctileMap& m, TGenRng& rng) {
    std::fill(m.blocked.begin(), m.blocked.end(), 1);
    const int32_t cw = (m.width - 1) / 2, ch = (m.height - 1) / 2;
    if (cw <= 0 || ch <= 0) return;
    auto open = [&](int32_t x, int32_t y) { m.blocked[static_cast<size_t>(y) * m.width + x] = 0; };
    std::vector<uint8_t> seen(static_cast<size_t>(cw) * ch, 0);
    std::vector<int32_t> stack{0};
    seen[0] = 1;
    open(1, 1);
    const int32_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (!stack.empty()) {
        const int32_t c = stack.back(), cx = c % cw, cy = c / cw;
        int32_t options[4], n = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t nx = cx + dx[k], ny = cy + dy[k];
            if (nx >= 0 && ny >= 0 && nx < cw && ny < ch && !seen[static_cast<size_t>(ny) * cw + nx]) options[n++] = k;
        }
        if (!n) {
            stack.pop_back();
            continue;
        }
        const int k = options[rng.Next(static_cast<uint32_t>(n))];
        const int32_t nx = cx + dx[k], ny = cy + dy[k];
        seen[static_cast<size_t>(ny) * cw + nx] = 1;
        open(2 * cx + 1 + dx[k], 2 * cy + 1 + dy[k]);
        open(2 * nx + 1, 2 * ny + 1);
        stack.push_back(ny * cw + nx);
    }
}

// Square rooms of 15 x 15 cells behind one-cell walls; a random spanning tree of doors joins
// them all and every other wall gets a door with probability one half. Doors are 1 to 4 cells.
void MakeRooms(TOctileMap& m, TGenRng& rng) {
    constexpr int32_t kRoom = 16;  // room and one wall
    std::fill(m.blocked.begin(), m.blocked.end(), 0);
    for (int32_t y = 0; y < m.height; ++y)
        for (int32_t x = 0; x < m.width; ++x)
            if (x % kRoom == kRoom - 1 || y % kRoom == kRoom - 1) m.blocked[static_cast<size_t>(y) * m.width + x] = 1;
    const int32_t rw = (m.width + kRoom - 1) / kRoom, rh = (m.height + kRoom - 1) / kRoom;
    auto door = [&](int32_t rx, int32_t ry, bool east) {
        const int32_t w = 1 + static_cast<int32_t>(rng.Next(4));
        const int32_t at = static_cast<int32_t>(rng.Next(static_cast<uint32_t>(kRoom - 1 - w + 1)));
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = east ? rx * kRoom + kRoom - 1 : rx * kRoom + at + i;
            const int32_t y = east ? ry * kRoom + at + i : ry * kRoom + kRoom - 1;
            if (x < m.width && y < m.height) m.blocked[static_cast<size_t>(y) * m.width + x] = 0;
        }
    };
    // A depth-first walk over the rooms makes the spanning tree.
    std::vector<uint8_t> seen(static_cast<size_t>(rw) * rh, 0);
    std::vector<int32_t> stack{0};
    seen[0] = 1;
    const int32_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (!stack.empty()) {
        const int32_t c = stack.back(), cx = c % rw, cy = c / rw;
        int32_t options[4], n = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t nx = cx + dx[k], ny = cy + dy[k];
            if (nx >= 0 && ny >= 0 && nx < rw && ny < rh && !seen[static_cast<size_t>(ny) * rw + nx]) options[n++] = k;
        }
        if (!n) {
            stack.pop_back();
            continue;
        }
        const int k = options[rng.Next(static_cast<uint32_t>(n))];
        const int32_t nx = cx + dx[k], ny = cy + dy[k];
        seen[static_cast<size_t>(ny) * rw + nx] = 1;
        door(std::min(cx, nx), std::min(cy, ny), dy[k] == 0);
        stack.push_back(ny * rw + nx);
    }
    for (int32_t ry = 0; ry < rh; ++ry)
        for (int32_t rx = 0; rx < rw; ++rx) {
            if (rx + 1 < rw && rng.Next(2)) door(rx, ry, true);
            if (ry + 1 < rh && rng.Next(2)) door(rx, ry, false);
        }
}

// Open ground with scattered blocks: one block of 2 to 9 cells a side for every 400 cells,
// about 8 % of the ground.
void MakeArena(TOctileMap& m, TGenRng& rng) {
    std::fill(m.blocked.begin(), m.blocked.end(), 0);
    const int64_t blocks = static_cast<int64_t>(m.width) * m.height / 400;
    for (int64_t b = 0; b < blocks; ++b) {
        const int32_t w = 2 + static_cast<int32_t>(rng.Next(8)), h = 2 + static_cast<int32_t>(rng.Next(8));
        const int32_t x0 = static_cast<int32_t>(rng.Next(static_cast<uint32_t>(m.width))), y0 = static_cast<int32_t>(rng.Next(static_cast<uint32_t>(m.height)));
        for (int32_t y = y0; y < std::min(y0 + h, m.height); ++y)
            for (int32_t x = x0; x < std::min(x0 + w, m.width); ++x) m.blocked[static_cast<size_t>(y) * m.width + x] = 1;
    }
}

int Gen(int argc, char** argv) {
    if (argc != 7) return Usage();
    const bool maze = !std::strcmp(argv[2], "maze"), arena = !std::strcmp(argv[2], "arena");
    if (!maze && !arena && std::strcmp(argv[2], "rooms")) return Usage();
    char* end = nullptr;
    const long w = std::strtol(argv[3], &end, 10);
    if (*end || w < 8 || w > path_bench_io::kMaxSide) return Usage();
    const long h = std::strtol(argv[4], &end, 10);
    if (*end || h < 8 || h > path_bench_io::kMaxSide) return Usage();
    const unsigned long long seed = std::strtoull(argv[5], &end, 10);
    if (*end) return Usage();
    const std::string out = argv[6];
    std::string base = out;
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);

    TOctileMap m;
    m.width = static_cast<int32_t>(w);
    m.height = static_cast<int32_t>(h);
    m.blocked.assign(static_cast<size_t>(w) * h, 0);
    TGenRng rng{seed * 2654435761ull + 0x9E3779B97F4A7C15ull};
    if (maze) MakeMaze(m, rng);
    else if (arena) MakeArena(m, rng);
    else MakeRooms(m, rng);

    // Queries: random free pairs that are joined, 1000 at most (tries are bounded), sorted by
    // length, bucket = length / 4 as the published lists do.
    std::vector<TScenQuery> queries;
    TOctileSearch search(m);
    std::vector<std::pair<int32_t, int32_t>> freeCells;
    for (int32_t y = 0; y < m.height; ++y)
        for (int32_t x = 0; x < m.width; ++x)
            if (!m.Blocked(x, y)) freeCells.emplace_back(x, y);
    for (int tries = 0; tries < 4000 && queries.size() < 1000 && freeCells.size() > 1; ++tries) {
        const auto a = freeCells[rng.Next(static_cast<uint32_t>(freeCells.size()))];
        const auto b = freeCells[rng.Next(static_cast<uint32_t>(freeCells.size()))];
        const double len = search.Length(a.first, a.second, b.first, b.second);
        if (len < 0) continue;
        TScenQuery q;
        q.sx = a.first;
        q.sy = a.second;
        q.gx = b.first;
        q.gy = b.second;
        q.optimal = len;
        queries.push_back(q);
    }
    std::stable_sort(queries.begin(), queries.end(), [](const TScenQuery& p, const TScenQuery& q) { return p.optimal < q.optimal; });

    std::string mapText = "type octile\nheight " + std::to_string(h) + "\nwidth " + std::to_string(w) + "\nmap\n";
    for (int32_t y = 0; y < m.height; ++y) {
        for (int32_t x = 0; x < m.width; ++x) mapText += m.Blocked(x, y) ? '@' : '.';
        mapText += '\n';
    }
    std::string scenText = "version 1\n";
    char line[512];
    for (const TScenQuery& q : queries) {
        std::snprintf(line, sizeof line, "%d\t%s\t%ld\t%ld\t%d\t%d\t%d\t%d\t%.8f\n", static_cast<int>(q.optimal / 4), base.c_str(), w, h, q.sx, q.sy,
                      q.gx, q.gy, q.optimal);
        scenText += line;
    }
    const std::string scenPath = out + ".scen";
    for (const auto& [path, text] : {std::pair<const std::string&, const std::string&>(out, mapText), {scenPath, scenText}}) {
        ErrName err = nullptr;
        auto f = OpenOSPath(path.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (!f) return ReportFailure("path gen", path, err);
        if ((err = f->Write(text.data(), static_cast<uint32_t>(text.size())))) return ReportFailure("path gen", path, err);
    }
    std::printf("wrote %s (%ld x %ld) and %s (%zu queries)\n", out.c_str(), w, h, scenPath.c_str(), queries.size());
    return 0;
}

}  // namespace cmd_path_detail

int CmdPath(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "bench")) return cmd_path_detail::Bench(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "gen")) return cmd_path_detail::Gen(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "areas")) return CmdPathAreas(argc, argv);
    return cmd_path_detail::Usage();
}
