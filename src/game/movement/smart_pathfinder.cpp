/*
 * Finds routes on a graph of map areas joined by links, then turns the area route into tiles and
 * smoothed waypoints. FindPath first settles the start and goal areas, tries short and direct
 * routes, and then runs an A* search over the areas. The route found is expanded through area
 * centres and link points, mended where tiles were blocked after the build, and completed by a
 * plain tile search when it falls short. Gates mark links as closed, and each such change makes
 * the flattened graph and the component table be rebuilt on their next use. The search buffers are
 * members reused between calls, so one search must end before the next begins on the same finder.
 */
#include "game/movement/smart_pathfinder.h"

#include "engine/core/debug_trace.h"
#include "engine/core/isqrt.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_lines.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/movement/step_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

ZR_IMPLEMENT_CLASS(CZRSmartPathfinder, CZRPathfinder, "CZRSmartPathfinder")

namespace smart_pathfinder_detail {

// The map's side in tiles (the width; the height is not consulted).
int32_t MapSide() {
    CZRMap* map = GetCurrentMap();
    if (!map) return 0;
    // The bounds are inclusive, hence the + 1: left 0 and right 1023 give 1024 / 16 = 64 tiles. A
    // missing map, an empty one or a side above 2048 gives 0, which the grid sizing and Verify
    // treat as having no usable side.
    const TRect& b = map->GetBounds();
    const int64_t side = (static_cast<int64_t>(b.right) - b.left + 1) / 16;
    return side > 0 && side <= 2048 ? static_cast<int32_t>(side) : 0;
}

// Rounds v up to a multiple of granule: 70 with granule 16 gives 85 / 16 * 16 = 80, and 64 stays
// 64.
uint32_t RoundUp(int32_t v, uint32_t granule) { return (static_cast<uint32_t>(v) + granule - 1) / granule * granule; }

TPoint Centre(TPoint tile) { return TPoint{tile.x * 16 + 8, tile.y * 16 + 8}; }

// Writes the low byte first whatever the computer's own byte order, so saved blocks read the same
// everywhere; LoadLE16 is the inverse.
void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A count read back: refused above the limit.
void CheckCount(uint32_t count, uint32_t limit) {
    // A count equal to the limit still passes. The loaders call this before their loops, so a
    // damaged count cannot make them read or allocate without bound.
    if (count > limit) throw CZRPersistException(ERR_INVALIDFORMAT);
}

}  // namespace smart_pathfinder_detail

using smart_pathfinder_detail::Centre;

const std::vector<TPoint>& GetSmartPathAreaPoints() {
    // Gives the function something to refer to when the game has no finder or one of another
    // class.
    static const std::vector<TPoint> kNone;
    auto* finder = ZrCast<CZRSmartPathfinder>(g_pPathfinder());
    return finder ? finder->GetAreaPoints() : kNone;
}

// Anything that cannot be looked up counts as blocked: a tile off the map, a missing map or a pass
// grid without cells. The pass grid has 16 cells to a tile side, and the cell at the tile's first
// corner answers for the whole tile.
bool SmartTileBlocked(int32_t tx, int32_t ty, int32_t side) {
    if (tx < 0 || ty < 0 || tx >= side || ty >= side) return true;
    CZRMap* map = GetCurrentMap();
    if (!map) return true;
    const ZRGridPass& pass = map->GetPassGrid();
    if (!pass.HasCells() || static_cast<uint32_t>(tx) >= pass.GetWidth() / 16 || static_cast<uint32_t>(ty) >= pass.GetHeight() / 16)
        return true;
    return pass.Get(static_cast<uint32_t>(tx) * 16, static_cast<uint32_t>(ty) * 16) != 0;
}

// Links to close.

void CZRLinksToClose::Persist(CZRPersistStream& stream) {
    CZRPersistSection sec(stream, "linkstoclose");
    uint32_t count = static_cast<uint32_t>(links.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (stream.IsLoading) {
        // The count is checked before the old list is dropped and the loop starts. Whether each
        // index names an existing link is checked later by CZRSmartPathData::Verify, once the
        // links are known.
        smart_pathfinder_detail::CheckCount(count, CZRSmartPathData::kMaxLinks);
        links.clear();
        for (uint32_t i = 0; i < count; ++i) {
            CZRPersistXMLSection obj(stream, "object");
            uint32_t v = 0;
            stream.PersistDword(v, "linkidx");
            links.push_back(v);
        }
        return;
    }
    for (uint32_t& v : links) {
        CZRPersistXMLSection obj(stream, "object");
        stream.PersistDword(v, "linkidx");
    }
}

// The data.

CZRSmartPathData::CZRSmartPathData() : m_Side(smart_pathfinder_detail::MapSide()), m_TileFinder(new CZRTilePathfinder) {}

CZRSmartPathData::~CZRSmartPathData() = default;

void CZRSmartPathData::SizeGrids() {
    using smart_pathfinder_detail::RoundUp;
    // The direction rows hold 16 tiles a word: a side that is not a multiple of that gets a
    // partly unused tail. The cells are those whose first tile lies within 2 .. S - 3.
    if (m_Side > 0) {
        m_Direction.Resize(RoundUp(m_Side, 16), RoundUp(m_Side, 16));
        SizeCells();
    }
}

void CZRSmartPathData::SizeCells() {
    // A cell covers 4 by 4 tiles and the first one starts at tile 2. With S = 64 there are 59 / 4
    // + 1 = 15 cells to a row, the last starting at tile 2 + 14 * 4 = 58 and ending at 61, which
    // is S - 3. A side below 5 has no cells.
    m_CellsPerRow = m_Side >= 5 ? static_cast<size_t>((m_Side - 5) / 4 + 1) : 0;
    m_Cells.assign(m_CellsPerRow * m_CellsPerRow, kNoCellArea);
}

// Looks up the cell first: a code below kComplexBase is the answer for all 16 tiles, and a higher
// one selects a complex cell with an area for each tile. Tile (7, 4) lies in cell (1, 0) at offset
// (1, 2), so its entry is 1 * 4 + 2 = 6; the x offset is the one multiplied. 0xFFFF stands for no
// area, also for the two outermost tiles on each side.
uint32_t CZRSmartPathData::AreaOfTile(int32_t tx, int32_t ty) const {
    if (tx < 2 || ty < 2 || tx > m_Side - 3 || ty > m_Side - 3 || m_Cells.empty()) return 0xFFFF;
    const uint32_t v = CellCode((tx - 2) >> 2, (ty - 2) >> 2);
    if (v < kComplexBase) return v;
    const uint32_t k = v - kComplexBase;
    if (k >= m_Complex.size()) return 0xFFFF;
    return m_Complex[k].area[((tx - 2) & 3) * 4 + ((ty - 2) & 3)];
}

uint32_t CZRSmartPathData::AreaOfPoint(int32_t x, int32_t y) const {
    // Negative coordinates are refused before the shift to tiles. An index past the area list also
    // becomes 0xFFFF, so a caller that has tested for 0xFFFF may index the areas directly.
    if (x < 0 || y < 0) return 0xFFFF;
    const uint32_t a = AreaOfTile(x >> 4, y >> 4);
    return a < m_Areas.size() ? a : 0xFFFF;
}

uint32_t CZRSmartPathData::MemoryUsed() const {
    const uint64_t s = static_cast<uint64_t>(m_Side);
    // An estimate from fixed sizes per item, not a measurement of the containers. The last term is
    // the direction grid at two bits a tile, and the sum is capped so that it still fits the
    // signed number the trace prints.
    const uint64_t bytes = (s / 4) * (s / 4) * 2 + 8ull * m_LinkPoints + 40ull * m_Areas.size() + 24ull * m_Links.size() +
                           32ull * m_Complex.size() + s * s * 2 / 8;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0x7FFFFFFF));
}

bool CZRSmartPathData::FitsNarrow() const {
    // Chooses the saved form. The narrow form writes area and link indices as 16-bit words and
    // puts complex cells above 0x8000, so data beyond these limits would lose bits in it and has
    // to take the wide form.
    return m_Areas.size() < kNarrowAreas && m_Complex.size() < kNarrowComplexCells && m_Links.size() <= kNarrowLinks;
}

void CZRSmartPathData::PersistNarrowCells(CZRPersistStream& stream) {
    using smart_pathfinder_detail::RoundUp;
    // A 16-bit grid of 4-tile cells over the rounded-up side: 0x8000 + k for complex cell k; the
    // cells beyond tile S - 3 stay zero.
    ZRGridSPF16 grid;
    if (!stream.IsLoading) {
        grid.Resize(RoundUp(m_Side, 8), RoundUp(m_Side, 8));
        for (size_t cy = 0; cy < m_CellsPerRow; ++cy)
            for (size_t cx = 0; cx < m_CellsPerRow; ++cx) {
                const uint32_t v = m_Cells[cy * m_CellsPerRow + cx];
                // The cell's place in the grid leaves out the two-tile border: cell 3 covers tiles
                // 14 to 17 but is stored at 12. Complex cell 5 becomes 0x8005 and is turned back
                // into kComplexBase + 5 on loading.
                grid.Set(static_cast<uint32_t>(cx) * 4, static_cast<uint32_t>(cy) * 4, v >= kComplexBase ? 0x8000 + (v - kComplexBase) : v);
            }
        grid.Persist(stream);
        return;
    }
    grid.Persist(stream);
    // The grid read brings its own size, which must match this map's side before its cells are
    // read by position.
    if (!grid.HasCells() || grid.GetWidth() != RoundUp(m_Side, 8) || grid.GetHeight() != RoundUp(m_Side, 8))
        throw CZRPersistException(ERR_INVALIDFORMAT);
    SizeCells();
    for (size_t cy = 0; cy < m_CellsPerRow; ++cy)
        for (size_t cx = 0; cx < m_CellsPerRow; ++cx) {
            const uint32_t v = grid.Get(static_cast<uint32_t>(cx) * 4, static_cast<uint32_t>(cy) * 4);
            // 0xFFFF is kept as it stands, although it lies in the range of the complex cells.
            m_Cells[cy * m_CellsPerRow + cx] = v >= 0x8000 && v != 0xFFFF ? kComplexBase + (v - 0x8000) : v;
        }
}

void CZRSmartPathData::PersistWideCells(CZRPersistStream& stream) {
    CZRPersistSection sec(stream, "cells");
    uint32_t count = static_cast<uint32_t>(m_Cells.size());
    stream.PersistDword(count, "count");
    if (stream.IsLoading) {
        SizeCells();
        // The number of cells follows from the map's side, so a different count means the data
        // belongs to a map of another size. The test comes before the byte buffer is sized by that
        // count.
        if (count != m_Cells.size()) throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    // Each code takes four bytes, lowest first, so 0x00010203 is stored as 03 02 01 00 and shifted
    // together again on loading.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    if (!stream.IsLoading)
        for (size_t i = 0; i < m_Cells.size(); ++i)
            for (int b = 0; b < 4; ++b) bytes[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(m_Cells[i] >> (8 * b));
    stream.PersistMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "codes");
    if (stream.IsLoading)
        for (size_t i = 0; i < m_Cells.size(); ++i)
            m_Cells[i] = static_cast<uint32_t>(bytes[i * 4]) | (static_cast<uint32_t>(bytes[i * 4 + 1]) << 8) |
                         (static_cast<uint32_t>(bytes[i * 4 + 2]) << 16) | (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
}

// One routine both writes and reads, so the order of the calls is the format and has to stay the
// same in both directions. The map's side is not stored: the constructor takes it from the current
// map, which must therefore be in place before loading. The value of wide must be the one the data
// was saved with.
void CZRSmartPathData::Persist(CZRPersistStream& stream, bool wide) {
    using smart_pathfinder_detail::CheckCount;
    const bool loading = stream.IsLoading;
    // An area or link index: a word in the narrow form, a double word in the wide one.
    auto index = [&](uint32_t& v, const char* name) {
        if (wide) {
            stream.PersistDword(v, name);
            return;
        }
        // When saving, v gets its own value back, because the narrow form is chosen only if the
        // indices fit a word; when loading, v receives the word read.
        uint16_t w = static_cast<uint16_t>(v);
        stream.PersistWord(w, name);
        v = w;
    };
    m_Direction.Persist(stream);
    if (wide) PersistWideCells(stream);
    else PersistNarrowCells(stream);
    stream.PersistDword(m_LinkPoints, "linkpoints");
    // The tile finder's state is read into a new object, so nothing of the previous one is left.
    if (loading) m_TileFinder.reset(new CZRTilePathfinder);
    m_TileFinder->Persist(stream);

    // Complex cells: 32-byte blocks of 16 little-endian area indices.
    {
        CZRPersistSection vec(stream, "vector");
        uint32_t count = static_cast<uint32_t>(m_Complex.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (loading) {
            CheckCount(count, kMaxComplexCells);
            m_Complex.clear();
        }
        for (uint32_t i = 0; i < count; ++i) {
            CZRPersistXMLSection obj(stream, "object");
            uint8_t block[32];
            // The block goes through a byte buffer in both directions, which keeps the stored
            // order independent of how the struct lies in memory.
            if (!loading)
                for (int k = 0; k < 16; ++k) smart_pathfinder_detail::StoreLE16(block + 2 * k, m_Complex[i].area[k]);
            stream.PersistMemory(block, 32, "complexarea");
            if (loading) {
                SPFComplexCell c;
                for (int k = 0; k < 16; ++k) c.area[k] = smart_pathfinder_detail::LoadLE16(block + 2 * k);
                m_Complex.push_back(c);
            }
        }
    }

    // Areas.
    {
        CZRPersistSection vec(stream, "vector");
        uint32_t count = static_cast<uint32_t>(m_Areas.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (loading) {
            CheckCount(count, kMaxAreas);
            m_Areas.clear();
        }
        for (uint32_t i = 0; i < count; ++i) {
            CZRPersistXMLSection obj(stream, "object");
            // The area is appended before the reference is taken. Nothing is added to m_Areas
            // while the reference is in use, so it holds for the rest of the round.
            if (loading) m_Areas.emplace_back();
            SPFArea& a = m_Areas[i];
            stream.PersistPoint(a.cx, a.cy, "center");
            {
                CZRPersistSection links(stream, "vector");
                uint32_t n = static_cast<uint32_t>(a.links.size());
                {
                    CZRPersistXMLSection props(stream, "properties");
                    stream.PersistDword(n, "count");
                }
                if (loading) {
                    CheckCount(n, kMaxAreas);
                    a.links.clear();
                }
                for (uint32_t k = 0; k < n; ++k) {
                    CZRPersistXMLSection lo(stream, "object");
                    SPFAreaLink l{0, 0};
                    // When saving, the link is copied and index works on the copy; when loading,
                    // the filled copy is appended below.
                    if (!loading) l = a.links[k];
                    index(l.area, "areaidx");
                    index(l.link, "linkdataidx");
                    if (loading) a.links.push_back(l);
                }
            }
            index(a.index, "idx");
        }
    }

    // Links.
    {
        CZRPersistSection vec(stream, "vector");
        uint32_t count = static_cast<uint32_t>(m_Links.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (loading) {
            CheckCount(count, kMaxLinks);
            m_Links.clear();
        }
        for (uint32_t i = 0; i < count; ++i) {
            CZRPersistXMLSection obj(stream, "object");
            if (loading) m_Links.emplace_back();
            SPFLink& l = m_Links[i];
            stream.PersistWord(l.length, "pathlength");
            // The closed mark is saved with the link, so gates that were closed when saving still
            // block their links after loading, without another CloseGate.
            stream.PersistByte(l.closed, "closed_for_reconstruction");
            CZRPersistSection pts(stream, "path");
            uint32_t n = static_cast<uint32_t>(l.path.size());
            {
                CZRPersistXMLSection props(stream, "properties");
                stream.PersistDword(n, "count");
            }
            if (loading) {
                CheckCount(n, kMaxLinkPoints);
                l.path.clear();
            }
            for (uint32_t k = 0; k < n; ++k) {
                CZRPersistXMLSection po(stream, "object");
                TPoint p{0, 0};
                if (!loading) p = l.path[k];
                stream.PersistPoint(p, "point");
                if (loading) l.path.push_back(p);
            }
        }
    }

    // Gate data, in ascending handle order.
    {
        CZRPersistSection sec(stream, "gatedata");
        uint32_t count = static_cast<uint32_t>(m_Gates.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (loading) {
            // Keys are 16-bit handles that may appear once each, so there can be no more than
            // 0x10000 entries.
            CheckCount(count, 0x10000);
            m_Gates.clear();
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t key = 0;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistWord(key, "gatedataitem");
                }
                auto list = std::make_unique<CZRLinksToClose>();
                {
                    CZRPersistXMLSection v(stream, "value");
                    stream.PersistEmbedded(*list, "gatedataitem");
                }
                // Keys were written in ascending order, each once.
                if (!m_Gates.empty() && m_Gates.rbegin()->first >= key) throw CZRPersistException(ERR_INVALIDFORMAT);
                m_Gates.emplace(key, std::move(list));
            }
        } else {
            for (auto& [key, list] : m_Gates) {
                // PersistWord takes a variable it could write to, while a map's key is constant,
                // so the key is copied first.
                uint16_t k16 = key;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistWord(k16, "gatedataitem");
                }
                CZRPersistXMLSection v(stream, "value");
                stream.PersistEmbedded(*list, "gatedataitem");
            }
        }
    }
    // Checked last because the parts refer to one another: cells to areas, areas to links, and
    // gates to links.
    if (loading) Verify();
}

// Throws on the first thing that does not fit. The searches use area and link indices without
// testing them again, so each index that was loaded has to be proved in range here.
void CZRSmartPathData::Verify() const {
    using smart_pathfinder_detail::RoundUp;
    auto bad = [] { throw CZRPersistException(ERR_INVALIDFORMAT); };
    // The side is 0 when there was no usable map at construction, and data cannot be loaded then.
    if (m_Side <= 0) bad();
    if (!m_Direction.HasCells() || m_Direction.GetWidth() != RoundUp(m_Side, 16) || m_Direction.GetHeight() != RoundUp(m_Side, 16))
        bad();
    if (m_Cells.size() != m_CellsPerRow * m_CellsPerRow) bad();
    const size_t areas = m_Areas.size(), links = m_Links.size();
    // Positions are in map units, 16 to a tile, so a side of 64 tiles allows coordinates from 0 to
    // 1023.
    const int32_t limit = m_Side * 16;
    auto onMap = [limit](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < limit && y < limit; };
    for (const SPFComplexCell& c : m_Complex)
        for (uint16_t a : c.area)
            if (a != 0xFFFF && a >= areas) bad();
    for (size_t i = 0; i < areas; ++i) {
        const SPFArea& a = m_Areas[i];
        // An area's stored index must equal its position in the list, and its centre must lie on
        // the map.
        if (a.index != i || !onMap(a.cx, a.cy)) bad();
        for (const SPFAreaLink& l : a.links) {
            // This test has to stay before the look at the neighbour's links, which indexes the
            // areas with l.area. An area linked to itself is refused as well.
            if (l.area >= areas || l.link >= links || l.area == i) bad();
            // Links are symmetric: the neighbour names this area through the same link.
            const auto& back = m_Areas[l.area].links;
            if (std::none_of(back.begin(), back.end(), [&](const SPFAreaLink& b) { return b.area == i && b.link == l.link; }))
                bad();
        }
    }
    for (const SPFLink& l : m_Links)
        for (const TPoint& p : l.path)
            if (!onMap(p.x, p.y)) bad();
    for (uint32_t v : m_Cells) {
        // A valid code is the mark for no area, the index of an existing area, or a complex cell
        // that was loaded; what falls between those ranges is refused.
        if (v == kNoCellArea || v < areas) continue;
        if (v < kComplexBase || v - kComplexBase >= m_Complex.size()) bad();
    }
    for (const auto& [key, list] : m_Gates)
        for (uint32_t l : list->links)
            if (l >= links) bad();
}

// The finder.

CZRSmartPathfinder::CZRSmartPathfinder(bool build) {
    // Done for a finder made without data too, before the build reads anything from the map.
    if (CZRMap* map = GetCurrentMap()) SetMapBorderPassBits(*map);
    if (!build) return;
    CZRSmartPathfinderInit init;
    // Runs the sliced build to its end in one go; each call does a portion and answers whether
    // more is left.
    while (init.FindAreasQuant()) {
    }
    // A failed build leaves m_Data null, which is a valid state: FindPath then hands its searches
    // to the tile finder. The data is stored in the member once it is complete, so a half-made
    // graph is never searched.
    if (init.Failed()) return;
    auto data = std::make_unique<CZRSmartPathData>(init, true);
    if (data->Failed()) return;
    m_Data = std::move(data);
    DebugTrace("Memory used by smart pathfinder data structure: %d\n", static_cast<int>(m_Data->MemoryUsed()));
}

CZRSmartPathfinder::~CZRSmartPathfinder() = default;

void CZRSmartPathfinder::Persist(CZRPersistStream& stream) {
    // 0 no data, 1 the narrow form, 2 the wide form.
    uint8_t has = m_Data ? (m_Data->FitsNarrow() ? 1 : 2) : 0;
    stream.PersistByte(has, "pdataisnull");
    if (!stream.IsLoading) {
        if (m_Data) m_Data->Persist(stream, has == 2);
        return;
    }
    // The components, the flattened graph and the landmarks were computed from the old data, so
    // they are marked outdated along with dropping it, even when the stream holds no data.
    m_Data.reset();
    m_ComponentsValid = false;
    m_GraphValid = m_LandmarksValid = false;
    if (has == 0) return;
    if (has != 1 && has != 2) throw CZRPersistException(ERR_INVALIDFORMAT);
    // Read into a separate object and moved in after its checks have passed. If reading throws,
    // the finder is left without data and not with a part of it.
    auto data = std::make_unique<CZRSmartPathData>();
    data->Persist(stream, has == 2);
    m_Data = std::move(data);
}

// The search.

namespace smart_pathfinder_detail {

uint32_t Distance(TPoint a, TPoint t) {
    const double dx = static_cast<double>(a.x) - t.x, dy = static_cast<double>(a.y) - t.y;
    // sqrt is correctly rounded: the same bits on every computer.
    const double d = std::sqrt(dx * dx + dy * dy);
    // The fraction is cut off, so an offset of (3, 5) with length 5.83 counts as 5 and the result
    // does not exceed the true distance. Very long distances are capped before the cast, which
    // would otherwise be out of range.
    return d >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(d);
}

// The smoothing looks ahead along the whole route from every waypoint, so its work grows with
// the square of a long route's length (a maze's routes run to thousands of tiles): a route
// longer than kLongRoute tiles, or one of more than kWindingRoute tiles that winds (more than
// three times as long as the larger distance between its ends, as in a maze), takes the
// cheaper smoothing.
constexpr size_t kLongRoute = 512;
constexpr size_t kWindingRoute = 64;

// A route of 200 tiles whose ends lie 40 by 60 tiles apart takes the cheaper smoothing, since 200
// > 3 * 60; with ends 70 tiles apart it would not, since 200 is below 210. A route of 64 tiles or
// fewer takes the full smoothing however it winds.
void SmoothRoute(const std::vector<TPoint>& tiles, std::vector<TPoint>* out) {
    const size_t n = tiles.size();
    bool cheap = n > kLongRoute;
    if (!cheap && n > kWindingRoute) {
        const int64_t dx = std::abs(static_cast<int64_t>(tiles.back().x) - tiles.front().x);
        const int64_t dy = std::abs(static_cast<int64_t>(tiles.back().y) - tiles.front().y);
        cheap = static_cast<int64_t>(n) > 3 * std::max(dx, dy);
    }
    if (cheap) LinearizeLongRoute(tiles, out);
    else LinearizePath(tiles, out, false);
}

}  // namespace smart_pathfinder_detail

// Has to run before a search touches a node. It lays the areas' link lists out in one array,
// builds the landmarks if needed, and opens a new stamp for the nodes.
void CZRSmartPathfinder::PrepareSearch() {
    const std::vector<SPFArea>& areas = m_Data->Areas();
    const std::vector<SPFLink>& links = m_Data->Links();
    // A build in slices adds links to data the finder already holds.
    if (m_GraphAreas != areas.size() || m_GraphLinks != links.size()) m_GraphValid = m_LandmarksValid = false;
    if (!m_GraphValid) {
        m_EdgeStart.assign(areas.size() + 1, 0);
        m_Edges.clear();
        m_Centres.resize(areas.size());
        for (size_t i = 0; i < areas.size(); ++i) {
            // The edges of area i are those from m_EdgeStart[i] up to m_EdgeStart[i + 1]. Areas
            // with 2, 0 and 3 links give the starts 0, 2, 2, 5, where the extra last entry spares
            // the loops a special case for the last area.
            m_EdgeStart[i] = static_cast<uint32_t>(m_Edges.size());
            m_Centres[i] = TPoint{areas[i].cx, areas[i].cy};
            for (const SPFAreaLink& e : areas[i].links) {
                const SPFLink& l = links[e.link];
                // The closed mark is a copy, so code that changes a link's mark must also reset
                // m_GraphValid, as the gate methods do.
                m_Edges.push_back(TSearchEdge{e.area, l.length, l.closed});
            }
        }
        m_EdgeStart[areas.size()] = static_cast<uint32_t>(m_Edges.size());
        m_GraphAreas = areas.size();
        m_GraphLinks = links.size();
        m_GraphValid = true;
    }
    // Gates do not outdate the landmarks. These are measured with every link open, and closing
    // links can only make routes longer, so the lower bounds drawn from them still hold.
    if (!m_LandmarksValid) BuildLandmarks();
    // A new stamp outdates all nodes at once without clearing them. When the counter wraps to 0,
    // or the number of areas has changed, the nodes are really cleared, or marks from an old
    // search could be taken for current ones.
    if (m_Nodes.size() != areas.size() || ++m_Stamp == 0) {
        m_Nodes.assign(areas.size(), TSearchNode{});
        m_Stamp = 1;
    }
}

// Stores for each area its distance to kLandmarks chosen areas, from which Estimate derives lower
// bounds. It works on the flattened edges, so PrepareSearch has to have filled them first.
void CZRSmartPathfinder::BuildLandmarks() {
    const size_t n = m_Centres.size();
    constexpr uint32_t kFar = 0xFFFFFFFFu;
    // The connected parts, every link open.
    m_LandmarkPart.assign(n, kFar);
    std::vector<uint32_t> firsts, stack;
    for (size_t i = 0; i < n; ++i) {
        if (m_LandmarkPart[i] != kFar) continue;
        const uint32_t part = static_cast<uint32_t>(firsts.size());
        // The part's number is its place in firsts, whose entry is the lowest area index of that
        // part.
        firsts.push_back(static_cast<uint32_t>(i));
        m_LandmarkPart[i] = part;
        stack.assign(1, static_cast<uint32_t>(i));
        while (!stack.empty()) {
            const uint32_t a = stack.back();
            stack.pop_back();
            for (uint32_t k = m_EdgeStart[a]; k < m_EdgeStart[a + 1]; ++k) {
                const uint32_t b = m_Edges[k].area;
                if (m_LandmarkPart[b] != kFar) continue;
                m_LandmarkPart[b] = part;
                stack.push_back(b);
            }
        }
    }
    // Dijkstra from one source in every part (the parts do not meet): the distance of every area
    // to its part's source.
    std::vector<uint32_t> dist(n);
    std::vector<uint64_t> heap;
    auto later = [](uint64_t a, uint64_t b) { return a > b; };
    auto distances = [&](const std::vector<uint32_t>& sources) {
        std::fill(dist.begin(), dist.end(), kFar);
        heap.clear();
        for (uint32_t a : sources) {
            dist[a] = 0;
            // An entry holds the distance in its upper 32 bits and the area in the lower ones. A
            // source has distance 0, so its entry is just its index.
            heap.push_back(a);
        }
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            const uint64_t top = heap.back();
            heap.pop_back();
            const uint32_t a = static_cast<uint32_t>(top & 0xFFFFFFFFu), d = static_cast<uint32_t>(top >> 32);
            // A shorter distance pushes a second entry and leaves the old one in the heap; the old
            // one is recognised here because its distance no longer matches.
            if (d != dist[a]) continue;
            for (uint32_t k = m_EdgeStart[a]; k < m_EdgeStart[a + 1]; ++k) {
                const uint32_t b = m_Edges[k].area, nd = d + m_Edges[k].length;
                if (nd >= dist[b]) continue;
                dist[b] = nd;
                heap.push_back(static_cast<uint64_t>(nd) << 32 | b);
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
    };
    // Landmarks far apart: the first is the area farthest from the part's first area, every
    // next one the area farthest from the landmarks chosen so far (the lowest index on ties).
    m_Landmarks.assign(n * kLandmarks, kFar);
    std::vector<uint32_t> nearest(n, kFar), sources = firsts, far(firsts.size());
    auto farthest = [&](const std::vector<uint32_t>& d) {
        // Starting from 0 with a strict comparison, a part made of a single area keeps that area
        // as its landmark.
        std::vector<uint32_t> most(firsts.size(), 0);
        far = firsts;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t part = m_LandmarkPart[i];
            if (d[i] != kFar && d[i] > most[part]) {
                most[part] = d[i];
                far[part] = static_cast<uint32_t>(i);
            }
        }
        sources = far;
    };
    // This first run only serves to find the outer areas. In a chain A, B, C with links of 10 the
    // distances from A are 0, 10, 20, so C becomes the first landmark; A is then farthest from C
    // and becomes the second.
    distances(sources);
    farthest(dist);
    for (uint32_t k = 0; k < kLandmarks; ++k) {
        distances(sources);
        for (size_t i = 0; i < n; ++i) {
            // The distances of one area lie side by side, so Estimate reads a single short row.
            // Slot k belongs to a different landmark in each part, and two rows can be compared
            // only if their areas share a part.
            m_Landmarks[i * kLandmarks + k] = dist[i];
            nearest[i] = std::min(nearest[i], dist[i]);
        }
        farthest(nearest);
    }
    m_LandmarksValid = true;
}

// Nodes are reset on first use in a search, so the cost follows the areas visited and not the size
// of the map. Reading m_Nodes directly is right only for an area already touched under the current
// stamp.
CZRSmartPathfinder::TSearchNode& CZRSmartPathfinder::Touch(uint32_t area) {
    TSearchNode& node = m_Nodes[area];
    if (node.stamp != m_Stamp) {
        node = TSearchNode{};
        node.stamp = m_Stamp;
    }
    return node;
}

// By the triangle inequality, two areas lie at least as far apart as their distances to a common
// landmark differ. With distances 900 and 300 the route is at least 600 long, which beats a direct
// distance of 450. A target of 0xFFFF leaves the direct distance alone.
uint32_t CZRSmartPathfinder::Estimate(uint32_t area, uint32_t direct, uint32_t target) const {
    uint32_t h = direct;
    if (target == 0xFFFF) return h;
    const uint32_t* a = &m_Landmarks[static_cast<size_t>(area) * kLandmarks];
    const uint32_t* b = &m_Landmarks[static_cast<size_t>(target) * kLandmarks];
    for (uint32_t k = 0; k < kLandmarks; ++k) h = std::max(h, a[k] > b[k] ? a[k] - b[k] : b[k] - a[k]);
    return h;
}

// A* from area a0 towards t. Returns the first goal area expanded, or -1 when the heap or the
// budget runs out; best is then the expanded area whose centre lies nearest to t in a straight
// line. The parents stay in the nodes for FindPath to follow back.
int32_t CZRSmartPathfinder::SearchAreas(int32_t a0, TPoint t, uint32_t target, int32_t* best) {
    // The landmarks bound routes within the target's part only.
    if (target != 0xFFFF && m_LandmarkPart[target] != m_LandmarkPart[static_cast<size_t>(a0)]) target = 0xFFFF;
    auto earlier = [](const THeapEntry& a, const THeapEntry& b) { return a.key > b.key; };
    auto push = [&](uint32_t area, const TSearchNode& node) {
        const uint64_t f = static_cast<uint64_t>(node.g) + node.h;
        // The upper half is the estimated total and the lower half the inverted g, so on equal
        // totals the area farther along comes first: with totals of 100, g = 70 is taken before g
        // = 40. The lower half also lets the loop recover g and spot outdated entries.
        const uint64_t key = std::min<uint64_t>(f, 0xFFFFFFFFu) << 32 | (0xFFFFFFFFu - node.g);
        m_Heap.push_back(THeapEntry{key, area});
        std::push_heap(m_Heap.begin(), m_Heap.end(), earlier);
    };
    m_Heap.clear();
    int32_t budget = kBudget;
    TSearchNode& s = Touch(static_cast<uint32_t>(a0));
    s.g = 0;
    s.direct = smart_pathfinder_detail::Distance(m_Centres[static_cast<size_t>(a0)], t);
    s.h = Estimate(static_cast<uint32_t>(a0), s.direct, target);
    s.parent = -1;
    s.state = 1;
    push(static_cast<uint32_t>(a0), s);
    *best = a0;
    uint32_t bestH = s.direct;
    while (!m_Heap.empty()) {
        std::pop_heap(m_Heap.begin(), m_Heap.end(), earlier);
        const THeapEntry top = m_Heap.back();
        m_Heap.pop_back();
        TSearchNode& na = m_Nodes[top.area];
        // An entry left behind when the area was reached by a shorter route.
        if (na.state != 1 || 0xFFFFFFFFu - static_cast<uint32_t>(top.key) != na.g) continue;
        // Tested after the outdated entries are skipped, so those use up none of the budget.
        if (budget == 0) {
            m_LastBudgetHit = true;
            break;
        }
        --budget;
        ++m_LastExpansions;
        // The goal is tested when an area is taken from the heap and not when it is first reached,
        // so a shorter route found in between can still replace the first one.
        if (na.goal) return static_cast<int32_t>(top.area);
        const uint32_t g = na.g;
        for (uint32_t k = m_EdgeStart[top.area], e = m_EdgeStart[top.area + 1]; k < e; ++k) {
            const TSearchEdge& edge = m_Edges[k];
            if (edge.closed) continue;
            const uint32_t newg = g + edge.length;
            TSearchNode& m = Touch(edge.area);
            // The estimate is computed at the first visit and kept for the search. An area already
            // expanded is not final: a shorter route sets it back to state 1 and queues it again.
            if (m.state == 0) {
                m.direct = smart_pathfinder_detail::Distance(m_Centres[edge.area], t);
                m.h = Estimate(edge.area, m.direct, target);
            } else if (m.g <= newg) {
                continue;
            }
            m.g = newg;
            m.parent = static_cast<int32_t>(top.area);
            m.state = 1;
            push(edge.area, m);
        }
        if (na.direct < bestH) {
            *best = static_cast<int32_t>(top.area);
            bestH = na.direct;
        }
        na.state = 2;
    }
    return -1;
}

// Appends p itself and then the centre of each tile on the way to the area's centre, following the
// direction stored for each tile. From (100, 40), which is tile (6, 2), a direction of 1 leads to
// tile (7, 2) and appends (120, 40).
void CZRSmartPathfinder::DirectionWalk(TPoint p, int32_t a, std::vector<TPoint>* out) const {
    out->push_back(p);
    const SPFArea& area = m_Data->Areas()[static_cast<size_t>(a)];
    const int32_t ctx = area.cx >> 4, cty = area.cy >> 4;
    int32_t tx = p.x >> 4, ty = p.y >> 4;
    const ZRGridSPF2& dir = m_Data->DirectionGrid();
    const int32_t side = m_Data->Side();
    // Every tile of an area has a neighbour one step closer to the centre in the same area; a
    // chain that growth broke ends the walk (the tile line joins the rest straight).
    for (int32_t steps = 0; (tx != ctx || ty != cty) && steps < 65536; ++steps) {
        if (tx < 2 || ty < 2 || tx > side - 3 || ty > side - 3) break;
        int32_t nx = tx, ny = ty;
        switch (dir.Get(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty))) {
            case 0: --nx; break;
            case 1: ++nx; break;
            case 2: --ny; break;
            default: ++ny; break;
        }
        // The tile is tested before it is appended, so the list never gets a tile outside area a
        // beyond the starting point.
        if (m_Data->AreaOfTile(nx, ny) != static_cast<uint32_t>(a)) break;
        tx = nx;
        ty = ny;
        out->push_back(Centre(TPoint{tx, ty}));
    }
}

bool CZRSmartPathfinder::Delegate(int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path) {
    // Without data a temporary tile finder does the work, so a search is possible before the areas
    // exist.
    if (m_Data) return CountedTileFindPath(*m_Data->TileFinder(), x, y, r1, r2, unit, path);
    CZRTilePathfinder fallback;
    return CountedTileFindPath(fallback, x, y, r1, r2, unit, path);
}

bool CZRSmartPathfinder::CountedTileFindPath(CZRTilePathfinder& tiles, int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit,
                                             CZRSPath* path) {
    const bool moved = tiles.FindPath(x, y, r1, r2, unit, path);
    // The path's status has to be read after the search has set it, as it decides whether a spent
    // budget counts.
    NoteTileSearch(tiles, path->GetStatus() == kPathReached);
    return moved;
}

void CZRSmartPathfinder::NoteTileSearch(const CZRTilePathfinder& tiles, bool reached) {
    m_LastExpansions += tiles.GetLastExpansions();
    // Spending the whole budget is noted only for a search that failed, since one that reached its
    // goal was not cut short.
    if (!reached && tiles.GetLastExpansions() >= CZRTilePathfinder::kBudget) m_LastBudgetHit = true;
}

bool CZRSmartPathfinder::FindPath(int32_t x, int32_t y, int32_t r1, int32_t r2, CZRMapObj* unit, CZRSPath* path) {
    m_LastExpansions = 0;
    m_LastBudgetHit = false;
    CZRMap* map = GetCurrentMap();
    // A finder without data (installed before its data was made) searches tiles.
    if (!m_Data || !map) return Delegate(x, y, r1, r2, unit, path);
    CZRSmartPathData& d = *m_Data;
    std::vector<SPFArea>& areas = d.Areas();
    const int32_t side = d.Side();
    CZRTilePathfinder* tiles = d.TileFinder();
    tiles->SetSafeLinearize(0);
    PrepareSearch();
    CZRPathGoals& goals = GetPathGoals();
    goals.Finish();
    // The goal points outlive the tile searches below, which begin goal sets of their own.
    m_Goals = goals.GetGoals();
    m_GoalTiles.clear();
    // Each goal tile becomes one number with y above x, so the point (50, 40) in tile (3, 2) gives
    // 0x00020003. Sorting them lets CompleteSearch test a tile by binary search with a key built
    // the same way.
    for (const TPoint& p : m_Goals)
        if (p.x >= 0 && p.y >= 0) m_GoalTiles.push_back(static_cast<uint32_t>(p.y >> 4) << 16 | static_cast<uint32_t>(p.x >> 4));
    std::sort(m_GoalTiles.begin(), m_GoalTiles.end());
    std::vector<TPoint>& pts = path->Points();
    pts.clear();
    const TRect& bounds = map->GetBounds();
    // Takes 64-bit values so that the offsets of the start repair cannot overflow, and tests the
    // range before narrowing them.
    auto passable = [side](int64_t px, int64_t py) {
        return px >= 0 && py >= 0 && px <= INT32_MAX && py <= INT32_MAX &&
               !SmartTileBlocked(static_cast<int32_t>(px >> 4), static_cast<int32_t>(py >> 4), side);
    };

    // Start repair: the first passable point of twelve around a blocked start.
    TPoint s{x, y};
    if (!passable(x, y)) {
        // Tried in this order: one tile away along the axes, two tiles away along the axes, then
        // the diagonals. A blocked start at (100, 100) first tries (100, 116), then (100, 84).
        static constexpr int32_t kRepair[12][2] = {{0, 16},  {0, -16},  {16, 0},  {-16, 0},  {0, 32},   {0, -32},
                                                   {32, 0},  {-32, 0},  {16, 16}, {-16, -16}, {16, -16}, {-16, 16}};
        bool moved = false;
        for (const auto& o : kRepair) {
            const int64_t px = static_cast<int64_t>(x) + o[0], py = static_cast<int64_t>(y) + o[1];
            if (px < bounds.left || px > bounds.right || py < bounds.top || py > bounds.bottom || !passable(px, py)) continue;
            s = TPoint{static_cast<int32_t>(px), static_cast<int32_t>(py)};
            moved = true;
            break;
        }
        if (!moved) {
            // Two equal points keep the path's form of start and end while its length is zero,
            // which is why the answer is false.
            pts.assign({TPoint{x, y}, TPoint{x, y}});
            path->SetStatus(kPathNotReached);
            path->InitLengths();
            return false;
        }
    }

    // Start and goal areas. A point without area (a tile freed after the build) is searched by
    // the tile finder.
    const uint32_t a0u = d.AreaOfPoint(s.x, s.y);
    // The tile finder gets the caller's own start and not the repaired one, here and below.
    if (a0u == 0xFFFF) return Delegate(x, y, r1, r2, unit, path);
    const int32_t a0 = static_cast<int32_t>(a0u);
    // The start area and its neighbours are marked so that the goal loop can tell a near goal by a
    // single look at the node. Closed links count as neighbours here too.
    Touch(a0u).start = 1;
    for (const SPFAreaLink& e : areas[static_cast<size_t>(a0)].links) Touch(e.area).start = 1;
    const std::vector<TPoint>& goalVector = goals.GetGoals();
    const bool goalsEmpty = goalVector.empty();
    bool near = false;
    m_GoalAreas.clear();
    for (const TPoint& p : goalVector) {
        const uint32_t ga = d.AreaOfPoint(p.x, p.y);
        // One goal point without an area is enough to hand the whole search to the tile finder,
        // because the area search could not see that goal.
        if (ga == 0xFFFF) return Delegate(x, y, r1, r2, unit, path);
        TSearchNode& a = Touch(ga);
        a.goal = 1;
        if (a.start) near = true;
        // m_GoalAreas runs parallel to the goal points, and the choice of the end point below
        // relies on both having the same order.
        m_GoalAreas.push_back(ga);
    }
    const TPoint target = goals.GetNearest();
    // With no free goal point the area around the target serves as the goal, so the search still
    // heads there; the outcome is nevertheless not counted as found.
    if (goalsEmpty && (target.x >> 4) >= 2 && (target.y >> 4) >= 2 && target.x <= bounds.right && target.y <= bounds.bottom &&
        passable(target.x, target.y)) {
        const uint32_t ta = d.AreaOfPoint(target.x, target.y);
        if (ta != 0xFFFF) Touch(ta).goal = 1;
    }

    // Whether a goal lies in the start's part of the area graph: only then can a search that
    // fell short be completed on tiles (a goal out of reach is not searched for over the map).
    auto reachable = [&] {
        const int32_t c = ComponentOf(static_cast<uint32_t>(a0));
        for (uint32_t ga : m_GoalAreas)
            if (ComponentOf(ga) == c) return true;
        return false;
    };

    // Short case: the goal lies in the start area or next to it.
    if (near && s == TPoint{x, y}) {
        const bool moved = CountedTileFindPath(*tiles, x, y, r1, r2, unit, path);
        // The tile result stands if it reached the goal, if there was no free goal, or if no goal
        // shares the start's component. Otherwise CompleteSearch tries again, and on success it
        // has refilled the path, so its length is read anew.
        if (path->GetStatus() == kPathReached || goalsEmpty || !reachable() || !CompleteSearch(s, x, y, target, path)) return moved;
        return path->GetLengthLeft() != 0;
    }
    if (TryDirectPath(x, y, r1, r2, unit, path)) return path->GetLengthLeft() != 0;

    int32_t best = a0;
    // The landmarks aim at the target's area when it is one of the goal areas.
    uint32_t targetArea = d.AreaOfPoint(target.x, target.y);
    if (targetArea != 0xFFFF && !Touch(targetArea).goal) targetArea = 0xFFFF;
    int32_t f = SearchAreas(a0, target, targetArea, &best);
    bool found = f >= 0 && !goalsEmpty;
    // Without a goal area the route leads to the area nearest the target, and the rest of the work
    // is the same for both cases.
    if (f < 0) f = best;

    // The area point list, from the goal end back to the start.
    std::vector<TPoint>& q = m_Q;
    // The list is built backwards, goal end first, because the parents lead from the goal to the
    // start; the tile line below reads it from its back.
    q.clear();
    TPoint end{x, y};
    const SPFArea& fa = areas[static_cast<size_t>(f)];
    if (found) {
        const int32_t parent = m_Nodes[static_cast<size_t>(f)].parent;
        // The goal point is chosen by its distance to where the route comes from: the previous
        // area's centre, or the start if the route has a single area. On equal distances the
        // earlier point stays.
        const TPoint r = parent >= 0 ? TPoint{areas[static_cast<size_t>(parent)].cx, areas[static_cast<size_t>(parent)].cy} : s;
        size_t chosen = 0;
        uint32_t bestD = 0xFFFFFFFFu;
        bool any = false;
        for (size_t i = 0; i < goalVector.size(); ++i) {
            if (m_GoalAreas[i] != static_cast<uint32_t>(f)) continue;
            const int64_t dx = static_cast<int64_t>(goalVector[i].x) - r.x, dy = static_cast<int64_t>(goalVector[i].y) - r.y;
            // The sum is capped at 32 bits before the root is taken, so far points are treated as
            // equally distant and do not wrap to small values.
            const uint32_t dd = ISqrt(static_cast<uint32_t>(std::min<int64_t>(dx * dx + dy * dy, 0xFFFFFFFF)));
            if (!any || dd < bestD) {
                any = true;
                bestD = dd;
                chosen = i;
            }
        }
        end = goalVector[chosen];
        DirectionWalk(end, f, &q);
    } else {
        bool hit = false;
        TPoint p{0, 0};
        // Looks for the end on the line from the target to the reached area's centre, on a
        // passable tile of that area, so the route ends on the side facing the target. Without
        // such a tile the area's centre is the end.
        ForEachLineTile(target.x >> 4, target.y >> 4, fa.cx >> 4, fa.cy >> 4, [&](int32_t tx, int32_t ty) {
            if (tx > 1 && ty > 1 && static_cast<int64_t>(tx) * 16 + 8 <= bounds.right &&
                static_cast<int64_t>(ty) * 16 + 8 <= bounds.bottom && !SmartTileBlocked(tx, ty, side) &&
                d.AreaOfTile(tx, ty) == static_cast<uint32_t>(f)) {
                hit = true;
                p = Centre(TPoint{tx, ty});
                return true;
            }
            return false;
        });
        if (hit) {
            DirectionWalk(p, f, &q);
            end = p;
        } else {
            end = TPoint{fa.cx, fa.cy};
        }
    }
    int32_t n = f;
    // The guard bounds the walk by the number of areas, so it ends even if the parents should form
    // a circle.
    for (size_t guard = 0; m_Nodes[static_cast<size_t>(n)].parent >= 0 && guard <= areas.size(); ++guard) {
        const SPFArea& na = areas[static_cast<size_t>(n)];
        const int32_t p = m_Nodes[static_cast<size_t>(n)].parent;
        q.push_back(TPoint{na.cx, na.cy});
        for (const SPFAreaLink& e : na.links) {
            if (e.area != static_cast<uint32_t>(p)) continue;
            const std::vector<TPoint>& lp = d.Links()[e.link].path;
            // A link's points run from the area with the lower index to the one with the higher.
            // Going from area 7 back to its parent 4 they have to be added in reverse, or the
            // route would jump to the far end of the link and back.
            if (n < p) q.insert(q.end(), lp.begin(), lp.end());
            else q.insert(q.end(), lp.rbegin(), lp.rend());
            break;
        }
        n = p;
    }
    q.push_back(TPoint{areas[static_cast<size_t>(n)].cx, areas[static_cast<size_t>(n)].cy});
    m_Walk.clear();
    DirectionWalk(s, a0, &m_Walk);
    // The walk runs from the start to the centre of its area, so it is appended reversed to fit
    // the backward list.
    q.insert(q.end(), m_Walk.rbegin(), m_Walk.rend());

    // SmartTileBlocked with the map's pass grid looked up once for the whole line: the bit of
    // tile (x, y) read straight from the grid's rows.
    const ZRGridPass& passGrid = map->GetPassGrid();
    // Without cells both limits are 0, so every tile counts as outside and the grid's data is not
    // read.
    const int32_t limX = passGrid.HasCells() ? static_cast<int32_t>(std::min<int64_t>(side, passGrid.GetWidth() / 16)) : 0;
    const int32_t limY = passGrid.HasCells() ? static_cast<int32_t>(std::min<int64_t>(side, passGrid.GetHeight() / 16)) : 0;
    const uint32_t* passBits = passGrid.GetData();
    const size_t passWords = passGrid.GetWordsPerRow();
    // A row is an array of 32-bit words, and tile 70 is bit 6 of word 2. It tests no range, so
    // callers have to check the limits first.
    auto passBit = [&](int32_t tx, int32_t ty) {
        return (passBits[static_cast<size_t>(ty) * passWords + (static_cast<uint32_t>(tx) >> 5)] >> (static_cast<uint32_t>(tx) & 31u)) & 1u;
    };
    auto blockedNow = [&](const TPoint& t) { return t.x < 0 || t.y < 0 || t.x >= limX || t.y >= limY || passBit(t.x, t.y) != 0; };

    // The tile line from the start through the area points; joints appear once. A piece from
    // one point to the next adds max(|dx|, |dy|) tiles (its first tile is the joint), so the
    // line is sized once and written in place. A piece along a row, a column or a diagonal
    // (the direction walks' steps, most of a corridor's link points) steps both coordinates by
    // -1, 0 or 1, as its line walk would; other pieces take the line walk.
    std::vector<TPoint>& line = m_Line;
    line.clear();
    uint32_t anyBlocked = 0;
    if (q.size() >= 2) {
        size_t count = 1;
        for (size_t k = q.size() - 1; k >= 1; --k) {
            const int64_t dx = std::llabs(static_cast<int64_t>(q[k - 1].x / 16) - q[k].x / 16);
            const int64_t dy = std::llabs(static_cast<int64_t>(q[k - 1].y / 16) - q[k].y / 16);
            count += static_cast<size_t>(std::max(dx, dy));
        }
        // The tiles are written through a bare pointer, so the count must equal the number of add
        // calls. A piece from tile (2, 2) to (5, 4) counts 3, its first tile having been written
        // by the piece before it.
        line.resize(count);
        TPoint* out = line.data();
        auto add = [&](int32_t tx, int32_t ty) {
            *out++ = TPoint{tx, ty};
            // A negative coordinate becomes a very large unsigned number, so one comparison covers
            // both ends of the range. A tile outside is treated as blocked.
            const uint32_t inside = (static_cast<uint32_t>(tx) < static_cast<uint32_t>(limX)) & (static_cast<uint32_t>(ty) < static_cast<uint32_t>(limY));
            anyBlocked |= (inside ? passBit(tx, ty) : 0u) | (inside ^ 1u);
        };
        int32_t ax = q.back().x / 16, ay = q.back().y / 16;
        add(ax, ay);
        for (size_t k = q.size() - 1; k >= 1; --k) {
            const int32_t bx = q[k - 1].x / 16, by = q[k - 1].y / 16;
            const int32_t dx = bx - ax, dy = by - ay;
            const int32_t adx = std::abs(dx), ady = std::abs(dy);
            // Two equal points give a piece of no steps, and the loop then adds nothing.
            if ((adx == 0) | (ady == 0) | (adx == ady)) {
                const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
                int32_t tx = ax, ty = ay;
                for (int32_t t = std::max(adx, ady); t > 0; --t) {
                    tx += sx;
                    ty += sy;
                    add(tx, ty);
                }
            } else {
                // The line walk reports its first tile too, which is the joint already written, so
                // it is skipped.
                bool first = true;
                ForEachLineTile(ax, ay, bx, by, [&](int32_t tx, int32_t ty) {
                    if (first) first = false;
                    else add(tx, ty);
                    return false;
                });
            }
            ax = bx;
            ay = by;
        }
    }

    // The area points are kept for the test window; the buffers change places instead of copying.
    m_AreaPoints.swap(q);

    // Runs of tiles blocked since the build are searched around on tiles; a run that no tile
    // search gets around breaks the route there.
    std::vector<TPoint>& m = m_Tiles;
    m.clear();
    bool broken = false;
    // Usually nothing is blocked. The swap moves the whole line over and leaves line with the
    // emptied buffer of m, so the loop below does not run.
    if (!anyBlocked) m.swap(line);
    for (size_t i = 0; i < line.size();) {
        if (!blockedNow(line[i])) {
            m.push_back(line[i]);
            ++i;
            continue;
        }
        // The detour starts from the last free tile before the run, or from the blocked tile
        // itself if the line begins with it.
        const TPoint prev = i > 0 ? line[i - 1] : line[i];
        size_t j = i;
        while (j < line.size() && blockedNow(line[j])) ++j;
        // The run reaches the end of the line, so there is no free tile behind it to aim for.
        if (j == line.size()) {
            broken = true;
            break;
        }
        const TPoint next = Centre(line[j]);
        // This replaces the caller's goal set. From here on the goals are known through
        // goalsEmpty, m_Goals and m_GoalTiles, and goalVector no longer describes them.
        goals.Begin(next.x, next.y, 0, nullptr);
        goals.AddPoint(next.x, next.y);
        TPoint searchEnd{0, 0};
        const TPoint from = Centre(prev);
        const bool repaired = tiles->TileSearch(from.x, from.y, nullptr, &m_Repair, &searchEnd) == kPathReached;
        NoteTileSearch(*tiles, repaired);
        if (!repaired) {
            broken = true;
            break;
        }
        // Both ends of the detour are left out: the first is the tile before the run, and the last
        // is line[j], which the next round adds. For tiles A B X X C, with X blocked, the detour
        // runs from B to C and just its inner tiles are added.
        for (size_t k = 1; k + 1 < m_Repair.size(); ++k) m.push_back(m_Repair[k]);
        i = j;
    }
    if (broken && found) {
        // The route does not get through: the goal is not reached along it.
        found = false;
        end = m.empty() ? TPoint{x, y} : Centre(m.back());
    }
    // m refers to m_Tiles, which CompleteSearch also uses for its result. When it fails it returns
    // before clearing them, and the code below depends on finding the partial route unharmed.
    if (!found && !goalsEmpty && reachable() && CompleteSearch(s, x, y, target, path)) return path->GetLengthLeft() != 0;

    // An unreached goal with a walker: the end moves back to a place where it fits.
    if (unit && !found) {
        const int32_t r = MovementRadius(unit);
        // Tiles are taken off the end until the walker fits. If a single tile remains, the end
        // becomes the start and the path has no length.
        while (m.size() > 1) {
            const TPoint c = Centre(m.back());
            if (IsPlaceFree(unit, c.x, c.y, r)) break;
            m.pop_back();
        }
        end = m.size() >= 2 ? Centre(m.back()) : TPoint{x, y};
    }

    // The waypoints are made in a kept buffer and copied once: a maze's route has thousands.
    std::vector<TPoint>& smooth = m_Smooth;
    smooth.clear();
    smooth.reserve(2 * m.size() + 2);
    smart_pathfinder_detail::SmoothRoute(m, &smooth);
    // The first waypoint is replaced by the exact start and the exact end is appended, because
    // smoothing works on tiles. A point has to exist for the replacement even when the route has
    // no tiles.
    if (smooth.empty()) smooth.push_back(TPoint{x, y});
    smooth[0] = TPoint{x, y};
    smooth.push_back(end);
    pts.assign(smooth.begin(), smooth.end());
    path->InitLengths();
    // The empty goal set is tested first, so that status wins whatever the search found.
    path->SetStatus(goalsEmpty ? kPathNoFreeGoal : found ? kPathReached : kPathNotReached);
    return path->GetLengthLeft() != 0;
}

// Numbers the parts of the area graph joined by open links, unlike m_LandmarkPart, which ignores
// the closed marks. The table is made on demand and kept until a gate changes or the number of
// areas differs. An unknown area gives -1.
int32_t CZRSmartPathfinder::ComponentOf(uint32_t area) {
    const std::vector<SPFArea>& areas = m_Data->Areas();
    if (!m_ComponentsValid || m_Components.size() != areas.size()) {
        m_Components.assign(areas.size(), -1);
        std::vector<uint32_t> stack;
        int32_t next = 0;
        for (size_t i = 0; i < areas.size(); ++i) {
            if (m_Components[i] >= 0) continue;
            m_Components[i] = next;
            stack.assign(1, static_cast<uint32_t>(i));
            while (!stack.empty()) {
                const uint32_t a = stack.back();
                stack.pop_back();
                for (const SPFAreaLink& e : areas[a].links) {
                    if (m_Data->Links()[e.link].closed || m_Components[e.area] >= 0) continue;
                    m_Components[e.area] = next;
                    stack.push_back(e.area);
                }
            }
            ++next;
        }
        m_ComponentsValid = true;
    }
    return area < m_Components.size() ? m_Components[area] : -1;
}

// A* over tiles in four directions, without a budget, so it settles whether any goal tile can be
// reached. On success it fills the whole path, starting at the caller's x, y although the search
// began at s; on failure the path is untouched.
bool CZRSmartPathfinder::CompleteSearch(TPoint s, int32_t x, int32_t y, TPoint t, CZRSPath* path) {
    CZRMap* map = GetCurrentMap();
    if (!map || m_GoalTiles.empty()) return false;
    const ZRGridPass& pass = map->GetPassGrid();
    // The smallest of the three sides is used, so that no tile index leads outside the pass grid.
    const int32_t side = std::min<int32_t>({m_Data->Side(), static_cast<int32_t>(pass.GetWidth() / 16), static_cast<int32_t>(pass.GetHeight() / 16)});
    const int32_t sx = s.x >> 4, sy = s.y >> 4;
    if (side <= 0 || sx < 0 || sy < 0 || sx >= side || sy >= side) return false;
    const size_t cells = static_cast<size_t>(side) * static_cast<size_t>(side);
    if (m_FullG.size() != cells) {
        m_FullG.assign(cells, 0);
        m_FullStamp.assign(cells, 0);
        m_FullParent.assign(cells, 0);
        m_FullSearch = 0;
    }
    // As with the area nodes, a new number outdates the previous search's entries. After a wrap
    // the stamps are cleared and counting restarts at 1, or old entries could match.
    if (++m_FullSearch == 0) {
        std::fill(m_FullStamp.begin(), m_FullStamp.end(), 0u);
        m_FullSearch = 1;
    }
    const uint32_t stamp = m_FullSearch;
    const int32_t tx = t.x >> 4, ty = t.y >> 4;
    auto estimate = [&](int32_t px, int32_t py) { return static_cast<uint32_t>(std::abs(px - tx) + std::abs(py - ty)); };
    auto blocked = [&](int32_t px, int32_t py) {
        return px < 0 || py < 0 || px >= side || py >= side || pass.Get(static_cast<uint32_t>(px) * 16, static_cast<uint32_t>(py) * 16) != 0;
    };
    // Entries: the key (g + h) above the tile index; ties go to the lower index.
    auto later = [](uint64_t a, uint64_t b) { return a > b; };
    static constexpr int32_t kDx[4] = {0, -1, 0, 1}, kDy[4] = {1, 0, -1, 0};
    static constexpr uint8_t kClosed = 0x80, kNone = 4;
    std::vector<uint64_t>& heap = m_FullHeap;
    heap.clear();
    const size_t start = static_cast<size_t>(sy) * static_cast<size_t>(side) + static_cast<size_t>(sx);
    m_FullStamp[start] = stamp;
    m_FullG[start] = 0;
    m_FullParent[start] = kNone;
    // The tile index is y * side + x, so tile (3, 2) on a side of 64 is 131. It fills the entry's
    // lower half, below the estimated total.
    heap.push_back(static_cast<uint64_t>(estimate(sx, sy)) << 32 | start);
    size_t goal = SIZE_MAX;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const uint64_t top = heap.back();
        heap.pop_back();
        const size_t i = static_cast<size_t>(top & 0xFFFFFFFFu);
        if (m_FullParent[i] & kClosed) continue;  // a stale entry
        // The top bit marks the tile as done while the lower bits keep the direction, so both
        // share a byte.
        m_FullParent[i] |= kClosed;
        ++m_LastExpansions;
        const int32_t px = static_cast<int32_t>(i % static_cast<size_t>(side)), py = static_cast<int32_t>(i / static_cast<size_t>(side));
        const uint32_t key = static_cast<uint32_t>(py) << 16 | static_cast<uint32_t>(px);
        if (std::binary_search(m_GoalTiles.begin(), m_GoalTiles.end(), key)) {
            goal = i;
            break;
        }
        const uint32_t g = m_FullG[i] + 1;
        for (int k = 0; k < 4; ++k) {
            const int32_t ux = px + kDx[k], uy = py + kDy[k];
            if (blocked(ux, uy)) continue;
            const size_t u = static_cast<size_t>(uy) * static_cast<size_t>(side) + static_cast<size_t>(ux);
            // The stamp is tested first, because the other two values may stem from an earlier
            // search. A closed tile needs no second visit: each step costs 1 and changes the
            // estimate by 1 at most, so its distance is already the shortest.
            if (m_FullStamp[u] == stamp && ((m_FullParent[u] & kClosed) || m_FullG[u] <= g)) continue;
            m_FullStamp[u] = stamp;
            m_FullG[u] = g;
            // Stores the step that led into this tile. Following the route back subtracts it: a
            // tile entered with k = 3, which is x + 1, came from the tile at x - 1.
            m_FullParent[u] = static_cast<uint8_t>(k);
            heap.push_back(static_cast<uint64_t>(g + estimate(ux, uy)) << 32 | u);
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    if (goal == SIZE_MAX) return false;
    // The tiles from the start to the goal tile.
    std::vector<TPoint>& tiles = m_Tiles;
    tiles.clear();
    for (size_t i = goal;;) {
        const int32_t px = static_cast<int32_t>(i % static_cast<size_t>(side)), py = static_cast<int32_t>(i / static_cast<size_t>(side));
        tiles.push_back(TPoint{px, py});
        const uint8_t k = m_FullParent[i] & 0x7F;
        if (k == kNone) break;
        i = static_cast<size_t>(py - kDy[k]) * static_cast<size_t>(side) + static_cast<size_t>(px - kDx[k]);
    }
    std::reverse(tiles.begin(), tiles.end());
    const TPoint goalTile = tiles.back();
    TPoint end = Centre(goalTile);
    // The path ends at the goal point itself and not at the tile's centre; if several lie in that
    // tile, the first is taken.
    for (const TPoint& p : m_Goals)
        if ((p.x >> 4) == goalTile.x && (p.y >> 4) == goalTile.y) {
            end = p;
            break;
        }
    std::vector<TPoint>& pts = path->Points();
    pts.clear();
    smart_pathfinder_detail::SmoothRoute(tiles, &pts);
    if (pts.empty()) pts.push_back(TPoint{x, y});
    pts[0] = TPoint{x, y};
    pts.push_back(end);
    path->InitLengths();
    path->SetStatus(kPathReached);
    return true;
}

// Gates.

void CZRSmartPathfinder::CloseGate(CZRMapObj* gate) {
    if (!m_Data || !gate) return;
    const uint16_t key = static_cast<uint16_t>(gate->GetHandle());
    auto& gates = m_Data->GateData();
    auto it = gates.find(key);
    // The search through all links is done at a gate's first closing, and the list is then kept
    // under the handle's low 16 bits. It is also what gets saved, so loading need not repeat the
    // search.
    if (it == gates.end()) {
        auto list = std::make_unique<CZRLinksToClose>();
        // The links whose polyline (centre, points, centre) crosses the gate's passage; touching
        // counts. Computed at the first close and kept.
        TPoint p1{0, 0}, p2{0, 0};
        IZRPathGates* g = GetWorld().Hooks().pathGates;
        if (g && g->GetPassage(gate, &p1, &p2)) {
            const std::vector<SPFArea>& areas = m_Data->Areas();
            for (size_t i = 0; i < areas.size(); ++i)
                for (const SPFAreaLink& e : areas[i].links) {
                    // Each link appears in both of its areas. Taking it from the lower index
                    // visits it once and also matches the order of its points, so the polyline
                    // runs from centre to centre without jumps.
                    if (i >= e.area) continue;
                    const SPFLink& l = m_Data->Links()[e.link];
                    TPoint prev{areas[i].cx, areas[i].cy};
                    bool cuts = false;
                    auto segment = [&](TPoint next) {
                        TPoint at{0, 0};
                        if (!cuts && SegmentsIntersect(prev, next, p1, p2, &at)) cuts = true;
                        prev = next;
                    };
                    for (const TPoint& p : l.path) segment(p);
                    segment(TPoint{areas[e.area].cx, areas[e.area].cy});
                    if (cuts && std::find(list->links.begin(), list->links.end(), e.link) == list->links.end())
                        list->links.push_back(e.link);
                }
        }
        it = gates.emplace(key, std::move(list)).first;
    }
    for (uint32_t l : it->second->links) m_Data->Links()[l].closed = 1;
    // Both tables depend on the closed marks: the components follow open links, and the flattened
    // edges hold copies of the marks.
    m_ComponentsValid = false;
    m_GraphValid = false;
}

void CZRSmartPathfinder::OpenGate(CZRMapObj* gate) {
    if (!m_Data || !gate) return;
    const uint16_t key = static_cast<uint16_t>(gate->GetHandle());
    auto& gates = m_Data->GateData();
    auto it = gates.find(key);
    if (it == gates.end()) it = gates.emplace(key, std::make_unique<CZRLinksToClose>()).first;
    // Clears the same links that CloseGate marked, as both use the list stored for the gate.
    for (uint32_t l : it->second->links) m_Data->Links()[l].closed = 0;
    m_ComponentsValid = false;
    m_GraphValid = false;
}

void RegisterSmartPathfinderClass(CZRClassRegistry& registry) {
    // The object is made without building its data, because loading fills it through Persist. If
    // there is no memory the result is null and no exception is thrown.
    registry.Register(69, CZRSmartPathfinder::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSmartPathfinder(false)); });
}
