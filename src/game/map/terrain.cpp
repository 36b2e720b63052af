/*
 * Sizes the four terrain grids from one inclusive map rectangle, answers heights and passes the
 * state through a persist stream. A height query clamps the point into the height grid, reads the
 * cell under it and its right, lower and diagonal neighbours, and blends them in whole numbers.
 */
#include "game/map/terrain.h"

#include "object/persist_stream.h"

namespace {
// Both ends count, so 0 to 255 gives 256; an inverted range gives 0. The 64-bit difference keeps
// extreme bounds from overflowing.
uint32_t Side(int32_t lo, int32_t hi) { return hi >= lo ? static_cast<uint32_t>(static_cast<int64_t>(hi) - lo + 1) : 0; }

void PersistRect(CZRPersistStream& stream, TRect& r, const char* name) {
    CZRPersistSection section(stream, name);
    stream.PersistInt(r.left, "left");
    stream.PersistInt(r.top, "top");
    stream.PersistInt(r.right, "right");
    stream.PersistInt(r.bottom, "bottom");
}
}  // namespace

CZRTerrain::CZRTerrain(int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CZRThreadable(nullptr, false, false),
      m_Height(Side(left, right), Side(top, bottom)),
      m_Light(Side(left, right), Side(top, bottom)),
      m_Terrain(Side(left, right), Side(top, bottom)),
      m_Transitions(Side(left, right), Side(top, bottom)),
      m_MapRect{left, top, right, bottom} {}

CZRTerrain::~CZRTerrain() = default;

int32_t CZRTerrain::GetHeightAt(int32_t x, int32_t y) const {
    const ZRGridHeight& g = m_Height;
    // An empty grid has no edge to clamp to: a width of 0 would make maxX -1.
    if (!g.HasCells() || g.GetWidth() == 0 || g.GetHeight() == 0) return 0;
    const int32_t maxX = static_cast<int32_t>(g.GetWidth()) - 1, maxY = static_cast<int32_t>(g.GetHeight()) - 1;
    x = x < 0 ? 0 : (x > maxX ? maxX : x);
    y = y < 0 ? 0 : (y > maxY ? maxY : y);
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const int32_t a = static_cast<int32_t>(g.Get(ux, uy));
    // On a cell's corner both fractions are 0 and the blend would answer a anyway, so the other
    // reads are skipped.
    if (x % 32 == 0 && y % 32 == 0) return a;
    const uint32_t col = ux >> 5, row = uy >> 5;
    // The last column and row have no further neighbour; the cell then stands in for it and the
    // height stays flat up to the edge.
    const uint32_t rx = col < g.GetLastColumn() ? ux + 32 : ux;
    const uint32_t ry = row < g.GetLastRow() ? uy + 32 : uy;
    const int32_t b = static_cast<int32_t>(g.Get(rx, uy));
    const int32_t c = static_cast<int32_t>(g.Get(ux, ry));
    const int32_t d = static_cast<int32_t>(g.Get(rx, ry));
    const int32_t fx = x % 32, fy = y % 32;
    // Division drops the fraction towards zero: a 10, b 20, fx 8 gives 10 + 80 / 32 = 12, while a
    // 20, b 10 gives 20 - 2 = 18.
    const int32_t top = a + (b - a) * fx / 32;
    const int32_t bottom = c + (d - c) * fx / 32;
    return top + (bottom - top) * fy / 32;
}

void CZRTerrain::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "terain");
    PersistRect(stream, m_ViewRect, "rcview");
    PersistRect(stream, m_MapRect, "rcmap");
    stream.PersistDword(m_Frame, "frame");
    stream.PersistEmbedded(m_Height, "height");
    stream.PersistEmbedded(m_Light, "light");
    stream.PersistEmbedded(m_Transitions, "transitions");
    stream.PersistEmbedded(m_Terrain, "terrain");
}
