#include "game/movement/smart_pathfinder_init.h"

#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/movement/path_goals.h"
#include "game/movement/persist_owned.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/script_engine.h"
#include "script/script_library.h"

#include <algorithm>
#include <new>

namespace smart_init_detail {

// The smart finder being built in slices, kept by the world until the build ends.
std::unique_ptr<SPFDelayed>& Pending() { return GetWorld().Part<SPFDelayed>(); }

constexpr uint32_t kNoArea = 0xFFFFFFFFu;
constexpr int32_t kScriptSlot = 10;
constexpr const char* kScriptName = "data/pathfinderinit.zs";
// Saved candidate pairs above this are refused (every area pair two links apart fits well below).
constexpr uint32_t kMaxCandidates = 1u << 22;
// Saved open tiles above this are refused.
constexpr uint32_t kMaxOpenTiles = 1u << 24;

int32_t MapSide() {
    CZRMap* map = GetCurrentMap();
    if (!map) return 0;
    const TRect& b = map->GetBounds();
    const int64_t side = (static_cast<int64_t>(b.right) - b.left + 1) / 16;
    return side > 0 && side <= 2048 ? static_cast<int32_t>(side) : 0;
}

// The 4 x 4 cell (starting at tile 2) of a tile coordinate.
inline int32_t CellOf(int32_t v) { return (v - 2) >> 2; }

}  // namespace smart_init_detail

// Area finding.

CZRSmartPathfinderInit::CZRSmartPathfinderInit() {
    grid.size = smart_init_detail::MapSide();
    grid.data.assign(static_cast<size_t>(grid.size) * static_cast<size_t>(grid.size), smart_init_detail::kNoArea);
}

bool CZRSmartPathfinderInit::Blocked(int32_t tx, int32_t ty) const { return SmartTileBlocked(tx, ty, grid.size); }

bool CZRSmartPathfinderInit::NextSeed(TPoint* seed) {
    // Only tiles still at distance 48 stay candidates.
    size_t kept = 0;
    for (const TPoint& t : openTiles)
        if ((grid.At(t.x, t.y) >> 16) == static_cast<uint32_t>(kMaxDistance)) openTiles[kept++] = t;
    openTiles.resize(kept);
    if (!openTiles.empty()) {
        *seed = openTiles.front();
        return true;
    }
    const int32_t s = grid.size;
    if (scanY < s) {
        for (int32_t y = scanY; y < s; y += 4) {
            for (int32_t x = (y == scanY ? scanX : 3); x < s; x += 4) {
                if (Blocked(x, y) || (grid.At(x, y) >> 16) != 0xFFFF) continue;
                scanX = x;
                scanY = y;
                *seed = TPoint{x, y};
                return true;
            }
        }
        // The coarse scan is over: the fine scan (rows S .. 2S - 1 of the scan position) follows.
        scanX = 2;
        scanY = s + 2;
    }
    // Free tiles that no area reached (a region without a coarse scan tile, or one left beyond
    // the distance limit between areas) seed areas of their own, so that the build closes no
    // passable tile inside 2 .. S - 3.
    for (int32_t y = scanY - s; y <= s - 3; ++y) {
        for (int32_t x = (y == scanY - s ? scanX : 2); x <= s - 3; ++x) {
            if (Blocked(x, y) || (grid.At(x, y) >> 16) != 0xFFFF) continue;
            scanX = x;
            scanY = s + y;
            *seed = TPoint{x, y};
            return true;
        }
    }
    scanX = 2;
    scanY = 2 * s;
    return false;
}

void CZRSmartPathfinderInit::Grow(TPoint seed, uint32_t a) {
    using smart_init_detail::CellOf;
    const int32_t s = grid.size;
    std::vector<std::pair<TPoint, uint32_t>>& queue = m_Queue;
    queue.clear();
    grid.At(seed.x, seed.y) = a;
    queue.emplace_back(seed, 0);
    // Whether a neighbour of u holds the cell value one step closer to u's own centre.
    auto hasStep = [&](TPoint u, uint32_t cell) {
        const uint32_t want = (((cell >> 16) - 1) << 16) | (cell & 0xFFFF);
        static constexpr int32_t kNx[4] = {0, 0, 1, -1}, kNy[4] = {1, -1, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const int32_t x = u.x + kNx[k], y = u.y + kNy[k];
            if (x >= 0 && y >= 0 && x < s && y < s && grid.At(x, y) == want) return true;
        }
        return false;
    };
    static constexpr int32_t kDx[4] = {0, 0, 1, -1}, kDy[4] = {1, -1, 0, 0};
    for (size_t head = 0; head < queue.size(); ++head) {
        const TPoint t = queue[head].first;
        const uint32_t n = queue[head].second + 1;
        for (int k = 0; k < 4; ++k) {
            const TPoint u{t.x + kDx[k], t.y + kDy[k]};
            if (Blocked(u.x, u.y)) continue;
            uint32_t& cu = grid.At(u.x, u.y);
            const uint32_t au = cu & 0xFFFF, du = cu >> 16;
            const bool crosses = CellOf(u.x) != CellOf(t.x) || CellOf(u.y) != CellOf(t.y);
            bool claim = false;
            if (!crosses && au != a) claim = true;  // an area fills the cells it enters
            else if (n <= static_cast<uint32_t>(kMaxDistance) && n < du) claim = true;  // reached sooner
            else if (au != a && au != 0xFFFF && !hasStep(u, cu)) claim = true;  // cut off from its centre
            else if (n > static_cast<uint32_t>(kMaxDistance)) openTiles.push_back(u);
            if (!claim) continue;
            cu = (n << 16) | a;
            queue.emplace_back(u, n);
        }
    }
}

bool CZRSmartPathfinderInit::FindAreasQuant() {
    if (m_Failed) return false;
    TPoint seed{0, 0};
    if (NextSeed(&seed)) {
        if (static_cast<uint32_t>(areas) >= CZRSmartPathData::kMaxAreas) {
            // The area index would reach the code of no area: no smart finder for this map.
            m_Failed = true;
            return false;
        }
        Grow(seed, static_cast<uint32_t>(areas));
        centres.push_back(seed);
        ++areas;
        return true;
    }
    // Pockets that no area reached are closed.
    CZRMap* map = GetCurrentMap();
    if (!map || !map->GetPassGrid().HasCells()) return false;
    ZRGridPass& pass = map->GetPassGrid();
    const int32_t w = std::min<int32_t>(grid.size, static_cast<int32_t>(pass.GetWidth() / 16));
    const int32_t h = std::min<int32_t>(grid.size, static_cast<int32_t>(pass.GetHeight() / 16));
    // One bit a tile, 32 tiles to a word: the bits of a word's tiles without area are gathered
    // and set at once.
    const size_t wpr = pass.GetWordsPerRow();
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* tiles = grid.data.data() + static_cast<size_t>(y) * static_cast<size_t>(grid.size);
        uint32_t* words = pass.GetData() + static_cast<size_t>(y) * wpr;
        for (int32_t x0 = 0; x0 < w; x0 += 32) {
            uint32_t mask = 0;
            const int32_t n = std::min(32, w - x0);
            for (int32_t k = 0; k < n; ++k) mask |= static_cast<uint32_t>((tiles[x0 + k] & 0xFFFF) == 0xFFFF) << k;
            words[static_cast<size_t>(x0) / 32] |= mask;
        }
    }
    return false;
}

void CZRSmartPathfinderInit::Persist(CZRPersistStream& stream) {
    const bool loading = stream.IsLoading;
    auto bad = [] { throw CZRPersistException(ERR_INVALIDFORMAT); };
    auto points = [&](std::vector<TPoint>& v, const char* name, const char* tag, uint32_t limit) {
        CZRPersistSection sec(stream, name);
        uint32_t count = static_cast<uint32_t>(v.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (loading) {
            if (count > limit) bad();
            v.clear();
        }
        for (uint32_t i = 0; i < count; ++i) {
            CZRPersistXMLSection obj(stream, "object");
            TPoint p{0, 0};
            if (!loading) p = v[i];
            stream.PersistPoint(p, tag);
            if (loading) v.push_back(p);
        }
    };
    CZRPersistSection sec(stream, "smartpathfinderinit");
    points(openTiles, "opentiles", "tile", smart_init_detail::kMaxOpenTiles);
    stream.PersistInt(scanX, "x");
    stream.PersistInt(scanY, "y");
    stream.PersistInt(areas, "areas");
    {
        CZRPersistSection g(stream, "smartpathgrid");
        int32_t size = grid.size;
        stream.PersistInt(size, "size");
        // The grid is square with the map's side: anything else cannot belong to this map.
        if (loading && size != smart_init_detail::MapSide()) bad();
        const size_t cells = static_cast<size_t>(size) * static_cast<size_t>(size);
        std::vector<uint8_t> bytes(cells * 4);
        if (!loading)
            for (size_t i = 0; i < cells; ++i)
                for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(grid.data[i] >> (8 * b));
        stream.PersistMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "data");
        if (loading) {
            grid.size = size;
            grid.data.resize(cells);
            for (size_t i = 0; i < cells; ++i)
                grid.data[i] = static_cast<uint32_t>(bytes[i * 4]) | (static_cast<uint32_t>(bytes[i * 4 + 1]) << 8) |
                               (static_cast<uint32_t>(bytes[i * 4 + 2]) << 16) | (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
        }
    }
    points(centres, "areacenters", "center", CZRSmartPathData::kMaxAreas);
    if (!loading) return;
    // Everything the later slices index with is checked here.
    const int32_t s = grid.size;
    if (areas < 0 || static_cast<uint32_t>(areas) > CZRSmartPathData::kMaxAreas || centres.size() != static_cast<size_t>(areas) ||
        scanX < 0 || scanY < 0)
        bad();
    auto onGrid = [s](const TPoint& p) { return p.x >= 0 && p.y >= 0 && p.x < s && p.y < s; };
    for (const TPoint& p : openTiles)
        if (!onGrid(p)) bad();
    for (const TPoint& p : centres)
        if (!onGrid(p)) bad();
    for (uint32_t c : grid.data)
        if ((c & 0xFFFF) != 0xFFFF && (c & 0xFFFF) >= static_cast<uint32_t>(areas)) bad();
    if (static_cast<uint32_t>(areas) == CZRSmartPathData::kMaxAreas) m_Failed = true;
}

// The data's build stages.

CZRSmartPathData::CZRSmartPathData(CZRSmartPathfinderInit& init, bool buildAll) : m_Side(init.grid.size) {
    SizeGrids();
    m_TileFinder.reset(new CZRTilePathfinder);
    m_TileFinder->SetSafeLinearize(1);
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(init.areas, 0)), init.centres.size());
    m_Areas.resize(n);
    for (size_t i = 0; i < n; ++i) {
        m_Areas[i].cx = init.centres[i].x * 16 + 8;
        m_Areas[i].cy = init.centres[i].y * 16 + 8;
        m_Areas[i].index = static_cast<uint32_t>(i);
    }
    if (!buildAll) return;
    InitDirectionData(init);
    InitPointToAreaData(init);
    for (int32_t ly = 2; ly <= m_Side - 3 && !m_Failed; ++ly) ConnectRow(init, ly, 2, m_Side - 3);
    std::vector<std::pair<int32_t, int32_t>> candidates;
    CollectShortcuts(&candidates);
    for (const auto& c : candidates) {
        if (m_Failed) break;
        Connect(c.first, c.second);
    }
}

void CZRSmartPathData::InitDirectionData(const CZRSmartPathfinderInit& init) {
    const SmartPathGrid& g = init.grid;
    if (g.size != m_Side || !m_Direction.HasCells() || m_Side < 5) return;
    // Row by row, 16 tiles of 2 bits to a word. A tile's direction is the first match in the
    // order x - 1, x + 1, y - 1 of a neighbour with the same area one step less, else 3 (y + 1),
    // chosen without branches. Words wholly inside tiles 2 .. S - 3 are built from their 16 tiles
    // and stored; the two end words of a row keep the bits of the tiles outside.
    const uint32_t wpr = m_Direction.GetWordsPerRow();
    const size_t side = static_cast<size_t>(m_Side);
    const int32_t last = m_Side - 3;
    auto dirOf = [](const uint32_t* up, const uint32_t* row, int32_t x) {
        const uint32_t w = row[x] - 0x10000;  // same area, one step less
        uint32_t dir = up[x] == w ? 2u : 3u;
        dir = row[x + 1] == w ? 1u : dir;
        return row[x - 1] == w ? 0u : dir;
    };
    for (int32_t y = 2; y <= last; ++y) {
        const uint32_t* up = g.data.data() + (static_cast<size_t>(y) - 1) * side;
        const uint32_t* row = up + side;
        uint32_t* words = m_Direction.GetData() + static_cast<size_t>(y) * wpr;
        for (int32_t wi = 0; 16 * wi <= last; ++wi) {
            const int32_t x0 = 16 * wi, x1 = x0 + 15;
            if (x0 >= 2 && x1 <= last) {
                uint32_t word = 0;
                for (int32_t k = 0; k < 16; ++k) word |= dirOf(up, row, x0 + k) << (2 * k);
                words[wi] = word;
                continue;
            }
            uint32_t word = words[wi];
            for (int32_t x = std::max(x0, 2); x <= std::min(x1, last); ++x) {
                const uint32_t shift = static_cast<uint32_t>(x - x0) * 2;
                word = (word & ~(3u << shift)) | (dirOf(up, row, x) << shift);
            }
            words[wi] = word;
        }
    }
}

void CZRSmartPathData::InitPointToAreaData(const CZRSmartPathfinderInit& init) {
    const SmartPathGrid& g = init.grid;
    if (g.size != m_Side || m_Cells.empty()) return;
    // Every cell inside tiles 2 .. S - 3 starts without area. The tiles are visited row by row;
    // the cells of the current cell row are kept aside and written back when the row of cells is
    // done. A cell becomes complex (and takes the next index) the moment the scan meets a second
    // area in it.
    std::vector<uint32_t> cells;
    const int32_t last = m_Side - 3;
    for (int32_t cy = 0; 2 + 4 * cy <= last; ++cy) {
        const int32_t ncx = (last - 2) / 4 + 1;
        cells.assign(static_cast<size_t>(ncx), 0xFFFF);
        for (int32_t y = 2 + 4 * cy; y <= std::min(5 + 4 * cy, last); ++y) {
            const uint32_t* row = g.data.data() + static_cast<size_t>(y) * static_cast<size_t>(m_Side);
            for (int32_t x = 2; x <= last; ++x) {
                uint32_t& e = cells[static_cast<size_t>((x - 2) >> 2)];
                // The cell's four tiles of this row at once, when they hold one area a besides
                // tiles without area (0xFFFF, the largest value, so a is their minimum) and
                // cannot make the cell complex: an empty cell takes a, a cell that holds a or is
                // complex already stays. Otherwise tile by tile.
                if (((x - 2) & 3) == 0 && x + 3 <= last) {
                    const uint32_t t0 = row[x] & 0xFFFF, t1 = row[x + 1] & 0xFFFF, t2 = row[x + 2] & 0xFFFF, t3 = row[x + 3] & 0xFFFF;
                    const uint32_t a = std::min(std::min(t0, t1), std::min(t2, t3));
                    const bool one = (t0 == a || t0 == 0xFFFF) & (t1 == a || t1 == 0xFFFF) & (t2 == a || t2 == 0xFFFF) & (t3 == a || t3 == 0xFFFF);
                    if (one && (e == 0xFFFF || e == a || a == 0xFFFF || e >= kComplexBase)) {
                        if (e == 0xFFFF) e = a;
                        x += 3;
                        continue;
                    }
                }
                const uint32_t area = row[x] & 0xFFFF;
                if (e == 0xFFFF) {
                    e = area;
                } else if (area != 0xFFFF && area != e && e < kComplexBase) {
                    // Tiles of two areas in one cell: the cell keeps every tile's area.
                    if (m_Complex.size() >= kMaxComplexCells) {
                        m_Failed = true;
                        return;
                    }
                    SPFComplexCell c;
                    const int32_t x0 = x - ((x - 2) & 3), y0 = y - ((y - 2) & 3);
                    for (int32_t dx = 0; dx < 4; ++dx)
                        for (int32_t dy = 0; dy < 4; ++dy) {
                            const int32_t tx = x0 + dx, ty = y0 + dy;
                            c.area[dx * 4 + dy] = tx < m_Side && ty < m_Side ? static_cast<uint16_t>(g.At(tx, ty) & 0xFFFF)
                                                                             : static_cast<uint16_t>(0xFFFF);
                        }
                    e = kComplexBase + static_cast<uint32_t>(m_Complex.size());
                    m_Complex.push_back(c);
                }
            }
        }
        for (int32_t cx = 0; cx < ncx; ++cx) SetCellCode(cx, cy, cells[static_cast<size_t>(cx)]);
    }
}

void CZRSmartPathData::Connect(int32_t p, int32_t q) {
    if (q == p || p < 0 || q < 0 || static_cast<uint32_t>(q) >= kMaxAreas) return;
    if (static_cast<size_t>(p) >= m_Areas.size() || static_cast<size_t>(q) >= m_Areas.size()) return;
    const int32_t lo = std::min(p, q), hi = std::max(p, q);
    SPFArea& a = m_Areas[static_cast<size_t>(lo)];
    SPFArea& b = m_Areas[static_cast<size_t>(hi)];
    for (const SPFAreaLink& l : a.links)
        if (l.area == static_cast<uint32_t>(hi)) return;
    if (m_Links.size() >= kMaxLinks) {
        // More links than the data is made for: no smart finder for this map.
        m_Failed = true;
        return;
    }
    const uint32_t index = static_cast<uint32_t>(m_Links.size());
    a.links.push_back(SPFAreaLink{static_cast<uint32_t>(hi), index});
    b.links.push_back(SPFAreaLink{static_cast<uint32_t>(lo), index});
    CZRPathGoals& goals = GetPathGoals();
    goals.Begin(b.cx, b.cy, 0, nullptr);
    goals.AddPoint(b.cx, b.cy);
    CZRSPath path;
    m_TileFinder->FindPath(a.cx, a.cy, 0, 0, nullptr, &path);
    const std::vector<TPoint>& pts = path.Points();
    SPFLink link;
    // A link whose search did not reach the other centre keeps its partial path.
    link.length = static_cast<uint16_t>(path.GetLengthLeft() >> 16);
    if (pts.size() > 2) link.path.assign(pts.begin() + 1, pts.end() - 1);
    m_LinkPoints += static_cast<uint32_t>(pts.size()) - 2;
    m_Links.push_back(std::move(link));
}

void CZRSmartPathData::ConnectRow(const CZRSmartPathfinderInit& init, int32_t ly, int32_t left, int32_t right) {
    const SmartPathGrid& g = init.grid;
    if (g.size != m_Side || ly < 1 || ly > m_Side - 2) return;
    left = std::max(left, 1);
    right = std::min(right, m_Side - 2);
    for (int32_t x = left; x <= right && !m_Failed; ++x) {
        const int32_t b = static_cast<int32_t>(g.At(x, ly) & 0xFFFF);
        if (b == 0xFFFF) continue;
        Connect(b, static_cast<int32_t>(g.At(x - 1, ly) & 0xFFFF));
        Connect(b, static_cast<int32_t>(g.At(x, ly - 1) & 0xFFFF));
        Connect(b, static_cast<int32_t>(g.At(x + 1, ly) & 0xFFFF));
        Connect(b, static_cast<int32_t>(g.At(x, ly + 1) & 0xFFFF));
    }
}

void CZRSmartPathData::CollectShortcuts(std::vector<std::pair<int32_t, int32_t>>* out) const {
    out->clear();
    for (size_t i = 0; i < m_Areas.size(); ++i) {
        const SPFArea& ai = m_Areas[i];
        for (const SPFAreaLink& l1 : ai.links) {
            const SPFArea& am = m_Areas[l1.area];
            for (const SPFAreaLink& l2 : am.links) {
                const SPFArea& ak = m_Areas[l2.area];
                const int64_t dx = static_cast<int64_t>(ai.cx) - ak.cx, dy = static_cast<int64_t>(ai.cy) - ak.cy;
                const uint32_t d = ISqrt(static_cast<uint32_t>(std::min<int64_t>(dx * dx + dy * dy, 0xFFFFFFFF)));
                // A detour of more than 1.3 times the straight distance earns a shortcut.
                const uint32_t via = static_cast<uint32_t>(m_Links[l1.link].length) + m_Links[l2.link].length;
                if (static_cast<double>(d) * 1.3 < static_cast<double>(via))
                    out->emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(l2.area));
            }
        }
    }
}

// The pending build.

SPFDelayed::SPFDelayed() = default;

SPFDelayed::~SPFDelayed() {
    if (pf && pf != g_pPathfinder()) delete pf;
}

SPFDelayed* GetPendingPathfinderBuild() { return smart_init_detail::Pending().get(); }

void DiscardPendingPathfinderBuild() { smart_init_detail::Pending().reset(); }

void MakePendingPathfinderBuild() {
    if (smart_init_detail::Pending()) return;
    auto p = std::make_unique<SPFDelayed>();
    p->pf = new CZRSmartPathfinder(false);
    p->init = std::make_unique<CZRSmartPathfinderInit>();
    smart_init_detail::Pending() = std::move(p);
}

ErrName RunPathfinderInit() {
    if (smart_init_detail::Pending()) return nullptr;
    if (ErrName err = GetScriptLibrary().LoadFile(smart_init_detail::kScriptName, smart_init_detail::kScriptName, "void", true))
        return err;
    CZRMap* map = GetCurrentMap();
    if (!map) return ERR_NOTFOUND;
    MakePendingPathfinderBuild();
    if (ErrName err = map->RunScript(smart_init_detail::kScriptSlot, smart_init_detail::kScriptName, 0, 100, nullptr, 0)) {
        DiscardPendingPathfinderBuild();
        return err;
    }
    return nullptr;
}

namespace smart_init_detail {

// The pending build's data when its build is still going (no code limit reached).
CZRSmartPathData* LiveData(SPFDelayed* p) {
    if (!p || !p->pf || !p->init || p->init->Failed()) return nullptr;
    CZRSmartPathData* d = p->pf->GetData();
    return d && !d->Failed() ? d : nullptr;
}

}  // namespace smart_init_detail

void SPFDone() {
    SPFDelayed* p = smart_init_detail::Pending().get();
    if (!p) return;
    // A finder whose data is missing (the stages ran out of order) or stopped at a code limit is
    // not installed: the game keeps its finder.
    if (smart_init_detail::LiveData(p)) GetWorld().SetPathfinder(p->pf);
    DiscardPendingPathfinderBuild();
}

bool SPFFindAreasQuant() {
    SPFDelayed* p = smart_init_detail::Pending().get();
    return p && p->init && p->init->FindAreasQuant();
}

void SPFInitData() {
    SPFDelayed* p = smart_init_detail::Pending().get();
    if (!p || !p->init || p->init->Failed() || !p->pf) return;
    p->pf->SetData(std::make_unique<CZRSmartPathData>(*p->init, false));
}

void SPFInitDirectionData() {
    if (CZRSmartPathData* d = smart_init_detail::LiveData(smart_init_detail::Pending().get()))
        d->InitDirectionData(*smart_init_detail::Pending()->init);
}

void SPFInitPointToAreaData() {
    if (CZRSmartPathData* d = smart_init_detail::LiveData(smart_init_detail::Pending().get()))
        d->InitPointToAreaData(*smart_init_detail::Pending()->init);
}

void SPFInitConnectData() {
    SPFDelayed* p = smart_init_detail::Pending().get();
    if (!p || !p->init) return;
    const int32_t s = p->init->grid.size;
    p->left = 2;
    p->top = 2;
    p->right = s - 3;
    p->bottom = s - 3;
    p->ly = 2;
}

bool SPFCalcConnectHighResQuant() {
    SPFDelayed* p = smart_init_detail::Pending().get();
    CZRSmartPathData* d = smart_init_detail::LiveData(p);
    if (!d) return false;
    if (p->ly >= p->top && p->ly <= p->bottom) d->ConnectRow(*p->init, p->ly, p->left, p->right);
    if (p->ly < INT32_MAX) ++p->ly;
    return p->ly <= p->bottom && !d->Failed();
}

void SPFIncreaseConnect() {
    SPFDelayed* p = smart_init_detail::Pending().get();
    CZRSmartPathData* d = smart_init_detail::LiveData(p);
    if (!d) return;
    d->CollectShortcuts(&p->newLinks);
    p->dwIndex = 0;
}

bool SPFIncreaseConnectQuant() {
    SPFDelayed* p = smart_init_detail::Pending().get();
    CZRSmartPathData* d = smart_init_detail::LiveData(p);
    if (!d) return false;
    const int64_t count = static_cast<int64_t>(p->newLinks.size());
    const int64_t from = std::max<int64_t>(p->dwIndex, 0);
    const int64_t to = std::min<int64_t>(from + 10, count);
    for (int64_t i = from; i < to && !d->Failed(); ++i)
        d->Connect(p->newLinks[static_cast<size_t>(i)].first, p->newLinks[static_cast<size_t>(i)].second);
    p->dwIndex = static_cast<int32_t>(std::max(to, from));
    return p->dwIndex < count && !d->Failed();
}

void PersistPendingPathfinderBuild(CZRPersistStream& stream) {
    SPFDelayed* p = smart_init_detail::Pending().get();
    uint8_t delayed = p ? 1 : 0;
    stream.PersistByte(delayed, "delayed");
    if (!stream.IsLoading) {
        if (!p) return;
        CZRPersistSection sec(stream, "spfdelayed");
        PersistObjPtr(p->pf, stream, "pf");
        p->init->Persist(stream);
        stream.PersistInt(p->left, "left");
        stream.PersistInt(p->top, "top");
        stream.PersistInt(p->right, "right");
        stream.PersistInt(p->bottom, "bottom");
        stream.PersistInt(p->ly, "ly");
        uint32_t count = static_cast<uint32_t>(p->newLinks.size());
        stream.PersistDword(count, "linkssize");
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * 8);
        for (uint32_t i = 0; i < count; ++i)
            for (int b = 0; b < 4; ++b) {
                bytes[i * 8 + b] = static_cast<uint8_t>(static_cast<uint32_t>(p->newLinks[i].first) >> (8 * b));
                bytes[i * 8 + 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(p->newLinks[i].second) >> (8 * b));
            }
        stream.PersistMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "newlinks");
        stream.PersistInt(p->dwIndex, "dwidx");
        return;
    }
    DiscardPendingPathfinderBuild();
    if (delayed == 0) return;
    if (delayed != 1) throw CZRPersistException(ERR_INVALIDFORMAT);
    // The record becomes the pending build first; a load that fails half-way discards it.
    SPFDelayed* rec = (smart_init_detail::Pending() = std::make_unique<SPFDelayed>()).get();
    try {
        CZRPersistSection sec(stream, "spfdelayed");
        CZRSmartPathfinder* pf = nullptr;
        PersistOwnedPart(pf, stream, "pf");
        if (!pf || pf == g_pPathfinder()) throw CZRPersistException(ERR_INVALIDFORMAT);
        rec->pf = pf;
        rec->init = std::make_unique<CZRSmartPathfinderInit>();
        rec->init->Persist(stream);
        stream.PersistInt(rec->left, "left");
        stream.PersistInt(rec->top, "top");
        stream.PersistInt(rec->right, "right");
        stream.PersistInt(rec->bottom, "bottom");
        stream.PersistInt(rec->ly, "ly");
        uint32_t count = 0;
        stream.PersistDword(count, "linkssize");
        if (count > smart_init_detail::kMaxCandidates) throw CZRPersistException(ERR_INVALIDFORMAT);
        if (const CZRPersistPort* port = stream.GetPort())
            if (static_cast<uint64_t>(count) * 8 > port->Remaining()) throw CZRPersistException(ERR_READFAIL);
        rec->newLinks.resize(count, std::make_pair(0, 0));
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * 8);
        stream.PersistMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "newlinks");
        auto le32 = [&](size_t at) {
            return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
                                        (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24));
        };
        for (uint32_t i = 0; i < count; ++i) rec->newLinks[i] = std::make_pair(le32(i * 8), le32(i * 8 + 4));
        stream.PersistInt(rec->dwIndex, "dwidx");
        // The data made so far must belong to these areas, and the rectangle stay inside the map.
        const int32_t s = rec->init->grid.size;
        if (CZRSmartPathData* d = pf->GetData()) {
            if (d->Side() != s || d->Areas().size() != static_cast<size_t>(rec->init->areas)) throw CZRPersistException(ERR_INVALIDFORMAT);
            if (d->ComplexCells().size() >= CZRSmartPathData::kMaxComplexCells || d->Links().size() >= CZRSmartPathData::kMaxLinks)
                rec->init->SetFailed();
        }
        if (rec->right >= rec->left && (rec->left < 1 || rec->top < 1 || rec->right > s - 2 || rec->bottom > s - 2))
            throw CZRPersistException(ERR_INVALIDFORMAT);
        if (rec->dwIndex < 0) throw CZRPersistException(ERR_INVALIDFORMAT);
    } catch (...) {
        // Nobody keeps the finder read so far: it stays in the stream's table of loaded objects,
        // which the caller discards like every object no owner received.
        rec->pf = nullptr;
        DiscardPendingPathfinderBuild();
        throw;
    }
}

// The script natives.

namespace smart_init_detail {

int NativeDone(CScriptStack&, const ScriptOperand&) {
    SPFDone();
    return kNativeDone;
}
int NativeFindAreas(CScriptStack& st, const ScriptOperand&) {
    st.PushU8(SPFFindAreasQuant() ? 1 : 0);
    return kNativeDone;
}
int NativeInitData(CScriptStack&, const ScriptOperand&) {
    SPFInitData();
    return kNativeDone;
}
int NativeDirection(CScriptStack&, const ScriptOperand&) {
    SPFInitDirectionData();
    return kNativeDone;
}
int NativePointToArea(CScriptStack&, const ScriptOperand&) {
    SPFInitPointToAreaData();
    return kNativeDone;
}
int NativeConnectData(CScriptStack&, const ScriptOperand&) {
    SPFInitConnectData();
    return kNativeDone;
}
int NativeConnectRow(CScriptStack& st, const ScriptOperand&) {
    st.PushU8(SPFCalcConnectHighResQuant() ? 1 : 0);
    return kNativeDone;
}
int NativeIncrease(CScriptStack&, const ScriptOperand&) {
    SPFIncreaseConnect();
    return kNativeDone;
}
int NativeIncreaseQuant(CScriptStack& st, const ScriptOperand&) {
    st.PushU8(SPFIncreaseConnectQuant() ? 1 : 0);
    return kNativeDone;
}

}  // namespace smart_init_detail

uint32_t RegisterSmartPathfinderFunctions(CScriptEngine& engine) {
    using namespace smart_init_detail;
    engine.RegisterFunctionSig(NativeDone, "SPFDone", "void");
    engine.RegisterFunctionSig(NativeFindAreas, "SPFFindAreas_Quant", "bool");
    engine.RegisterFunctionSig(NativeInitData, "SPFInitData", "void");
    engine.RegisterFunctionSig(NativeDirection, "SPFInitDirectionData", "void");
    engine.RegisterFunctionSig(NativePointToArea, "SPFInitPointToAreaData", "void");
    engine.RegisterFunctionSig(NativeConnectData, "SPFInitConnectData", "void");
    engine.RegisterFunctionSig(NativeConnectRow, "SPFCalcConnectHighRes_Quant", "bool");
    engine.RegisterFunctionSig(NativeIncrease, "SPFIncreaseConnect", "void");
    engine.RegisterFunctionSig(NativeIncreaseQuant, "SPFIncreaseConnect_Quant", "bool");
    return 0;
}

// The game's finder by setting.

void CreatePathfinderForSetting(int32_t newPF) {
    if (GetPathfinderClosing()) return;
    if (newPF == 2) {
        auto* smart = new (std::nothrow) CZRSmartPathfinder(true);
        if (smart && smart->HasData()) {
            GetWorld().SetPathfinder(smart);
            return;
        }
        // The map needs more areas than the codes hold.
        delete smart;
        GetWorld().SetPathfinder(new (std::nothrow) CZRTilePathfinder);
        return;
    }
    GetWorld().SetPathfinder(new (std::nothrow) CZRTilePathfinder);
    if (newPF != 0) RunPathfinderInit();
}

void CreatePathfinder() { CreatePathfinderForSetting(GetNewPFSetting()); }
