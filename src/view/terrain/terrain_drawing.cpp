/*
 * Composes the ground from terrain textures and transition masks, projects it over the height grid
 * with lighting, and keeps the result in a back bitmap the size of the view. DrawRect splits a
 * rectangle into strips inside 32-pixel grid cells; for each, DrawTileColumn fills the flat buffer
 * m_Column and DrawColumn then stretches it onto m_Back. SetViewRect redraws only what scrolling
 * exposes, AnimateStep only cells with animated types, and Draw merely copies m_Back to the
 * surface. DrawRect clips to m_View, so the view must be set before anything is drawn.
 */
#include "view/terrain/terrain_drawing.h"

#include "view/rate_markers.h"

#include "engine/core/log.h"
#include "game/map/terrain.h"
#include "game/map/terrain_type.h"
#include "game/world/ports/view_surface.h"
#include "view/terrain/terrain_texture.h"

#include <algorithm>
#include <cstring>

// Light tables.

namespace terrain_drawing_detail {

// Two look-ups light a 5-5-5 pixel: red by level * 32 + red, green and blue together by level *
// 1024 + the low ten bits. The results occupy separate bits and can be joined with an or.
struct TLightTables {
    uint16_t red[32 * 32];
    uint16_t greenBlue[32 * 1024];
    TLightTables() {
        // Level 16 leaves a channel alone and each level away from it changes it by a twentieth:
        // 20 becomes 30 at level 26, 4 at level 0, and 35 cut to 31 at level 31.
        auto lit = [](int32_t level, int32_t v) { return std::clamp(v + v * (level - 16) / 20, 0, 31); };
        for (int32_t l = 0; l < 32; ++l) {
            for (int32_t v = 0; v < 32; ++v) red[l * 32 + v] = static_cast<uint16_t>(lit(l, v) << 10);
            for (int32_t p = 0; p < 1024; ++p)
                greenBlue[l * 1024 + p] = static_cast<uint16_t>(lit(l, p >> 5) << 5 | lit(l, p & 31));
        }
    }
};

const TLightTables& Tables() {
    static const TLightTables s_Tables;
    return s_Tables;
}

// Ordered-dither thresholds in 16.16 light levels, by view column and row (mod 4): (k + 0.5) / 16
// of a level for the Bayer ranks k 0..15, half a level on average.
constexpr int32_t kLightDither[4][4] = {
    {1 << 11, 17 << 11, 5 << 11, 21 << 11},
    {25 << 11, 9 << 11, 29 << 11, 13 << 11},
    {7 << 11, 23 << 11, 3 << 11, 19 << 11},
    {31 << 11, 15 << 11, 27 << 11, 11 << 11},
};

// Flat row of map row y.
inline int32_t Flat(int32_t y) { return static_cast<int32_t>((int64_t{y} * 181) / 256); }

// A type whose texture can be sampled: a picture with whole frames.
bool HasPicture(const CZRTerrainType* t) {
    // CopyTexture and BlendTexture divide by frames and rowsPerFrame, so DrawTiles asks here
    // before calling either. Four frames of 64 rows need a picture at least 256 rows high.
    return t && t->texture && t->frames > 0 && t->rowsPerFrame > 0 && t->texture->width >= 4 &&
           t->frames * t->rowsPerFrame <= t->texture->height;
}

// One mask row: every channel (S a + D (31 - a) + 16 + ((S a + D (31 - a) + 16) >> 5)) >> 5 in
// 16-bit lanes (at most 1007), eight pixels at a time so that the compiler vectorises the fixed
// count; opacity 0 gives D exactly, so pixels without opacity come out as they were.
inline void BlendPixels(const uint16_t* __restrict src, const uint8_t* __restrict mask, uint16_t* __restrict dest,
                        int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        // Opacity must lie in 0..31 or 31 - a wraps around; the row markers are therefore handled
        // before blending.
        const uint16_t a = mask[k], na = static_cast<uint16_t>(31 - a), sp = src[k], dp = dest[k];
        // White 31 over black 0 at opacity 15 gives 465 + 16 = 481, then 481 + 15 = 496, and 496
        // >> 5 = 15. The added fraction makes the shifts act as a division by 31 instead of 32.
        uint16_t cr = static_cast<uint16_t>((sp >> 10 & 31) * a + (dp >> 10 & 31) * na + 16);
        uint16_t cg = static_cast<uint16_t>((sp >> 5 & 31) * a + (dp >> 5 & 31) * na + 16);
        uint16_t cb = static_cast<uint16_t>((sp & 31) * a + (dp & 31) * na + 16);
        cr = static_cast<uint16_t>((cr + (cr >> 5)) >> 5);
        cg = static_cast<uint16_t>((cg + (cg >> 5)) >> 5);
        cb = static_cast<uint16_t>((cb + (cb >> 5)) >> 5);
        dest[k] = static_cast<uint16_t>(cr << 10 | cg << 5 | cb);
    }
}

// A width of 30 makes three calls with the fixed count of eight and one with the remaining six.
inline void BlendRow(const uint16_t* src, const uint8_t* mask, uint16_t* dest, int32_t width) {
    int32_t k = 0;
    for (; k + 8 <= width; k += 8) BlendPixels(src + k, mask + k, dest + k, 8);
    BlendPixels(src + k, mask + k, dest + k, width - k);
}

}  // namespace terrain_drawing_detail

using namespace terrain_drawing_detail;

// Touching the tables builds them; the constructor does so, which keeps the work out of the first
// drawing.
void BuildLightTables() { (void)Tables(); }
const uint16_t* GetLightRedTable() { return Tables().red; }
const uint16_t* GetLightGreenBlueTable() { return Tables().greenBlue; }

// The object.

CZRTerrainDrawing::CZRTerrainDrawing(CZRTerrain& terrain, CZRTerrainType* types, int32_t count, CZRThreadManager* realTime)
    : CZRThreadable(realTime, false, false), m_Terrain(terrain), m_Types(types), m_TypeCount(std::clamp(count, 0, 16)) {
    // A game reads its terrain types without their pictures: the first drawing of them loads them.
    if (ErrName err = LoadTerrainTextures(types, m_TypeCount)) LogMessage("Terrain textures: %s\n", err);
    AllocThreadSlots();
    BuildLightTables();
    // Read once: the clamps and loops below rely on the terrain grid keeping this size while the
    // object lives.
    m_MapWidth = static_cast<int32_t>(terrain.GetTerrainGrid().GetWidth());
    m_MapHeight = static_cast<int32_t>(terrain.GetTerrainGrid().GetHeight());
}

CZRTerrainDrawing::~CZRTerrainDrawing() = default;

// One call is enough, as AnimateStep schedules its own successor. Without a scheduler nothing runs
// by itself.
void CZRTerrainDrawing::Start() {
    if (GetScheduler()) Schedule(kAnimationThread, 0);
}

void CZRTerrainDrawing::OnThread(ThreadEntry* entry) {
    if (entry->id != kAnimationThread) {
        LogMessage("Invalid thread ID: %d", static_cast<int>(entry->id));
        return;
    }
    AnimateStep();
}

// Grid reads. Points are clamped into the map: the grids are never read outside their cells.

uint32_t CZRTerrainDrawing::TypeAt(int32_t x, int32_t y) const {
    const ZRGridNibble& g = m_Terrain.GetTerrainGrid();
    if (!g.HasCells() || m_MapWidth <= 0 || m_MapHeight <= 0) return 0;
    x = std::clamp(x, 0, m_MapWidth - 1);
    y = std::clamp(y, 0, m_MapHeight - 1);
    return g.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

int32_t CZRTerrainDrawing::GridHeight(int32_t x, int32_t y) const {
    const ZRGridHeight& g = m_Terrain.GetHeightGrid();
    if (!g.HasCells() || g.GetWidth() == 0) return 0;
    // Coordinates are map pixels and grid points lie 32 apart, so the last valid point is the last
    // column times 32. Points beyond it repeat the edge height.
    x = std::clamp(x, 0, static_cast<int32_t>(g.GetLastColumn()) * 32);
    y = std::clamp(y, 0, static_cast<int32_t>(g.GetLastRow()) * 32);
    return static_cast<int32_t>(g.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}

int32_t CZRTerrainDrawing::GridLight(int32_t x, int32_t y) const {
    const ZRGridHeight& g = m_Terrain.GetLightGrid();
    // Level 16 is neutral in the light tables, so a map without a light grid shows its textures
    // unchanged.
    if (!g.HasCells() || g.GetWidth() == 0) return 16;
    x = std::clamp(x, 0, static_cast<int32_t>(g.GetLastColumn()) * 32);
    y = std::clamp(y, 0, static_cast<int32_t>(g.GetLastRow()) * 32);
    // 31 is the last level the light tables have.
    return std::min(static_cast<int32_t>(g.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y))), 31);
}

const CZRTerrainType* CZRTerrainDrawing::Type(uint32_t index) const {
    return static_cast<int32_t>(index) < m_TypeCount ? &m_Types[index] : nullptr;
}


const TZRTransitionMask* CZRTerrainDrawing::Mask(int32_t set, uint32_t number) const {
    // A null answer is normal: DrawTiles then leaves that layer out.
    if (set < 0 || set >= kMaskSets || number >= kMasksPerSet) return nullptr;
    return m_Masks[static_cast<size_t>(set)][number].get();
}

bool CZRTerrainDrawing::IsAnimatedAt(int32_t x, int32_t y) const {
    const CZRTerrainType* t = Type(TypeAt(x, y));
    return t && t->frames > 1;
}

// Composition.

namespace {
// A view moved past the map's left or top edge asks for negative columns and rows: textures
// repeat there as everywhere else.
int32_t Wrap(int32_t v, int32_t n) {
    // The remainder takes the sign of v in C++: -1 % 64 is -1, which becomes column 63.
    const int32_t r = v % n;
    return r < 0 ? r + n : r;
}
}  // namespace

void CZRTerrainDrawing::CopyTexture(const CZRTerrainType& type, uint16_t* dest, int32_t pitch, int32_t x,
                                    int32_t flatRow, int32_t width, int32_t rows) const {
    const TZRTerrainTexture& t = *type.texture;
    // Frames are stacked downwards in the picture: frame 2 of a type with 64 rows per frame starts
    // at row 128. Rows wrap inside the frame, so a neighbouring frame never shows through.
    const int32_t rpf = type.rowsPerFrame, first = (type.frame % type.frames) * rpf;
    const int32_t column = Wrap(x, t.width);
    for (int32_t r = 0; r < rows; ++r) t.CopyRow(first + Wrap(flatRow + r, rpf), column, width, dest + r * pitch);
}

void CZRTerrainDrawing::BlendTexture(const CZRTerrainType& type, const TZRTransitionMask& mask, uint16_t* dest,
                                     int32_t pitch, int32_t x, int32_t flatRow, int32_t maskRow, int32_t width,
                                     int32_t rows) const {
    const TZRTerrainTexture& t = *type.texture;
    const int32_t rpf = type.rowsPerFrame, first = (type.frame % type.frames) * rpf;
    const int32_t column = Wrap(x, t.width), maskColumn = x & 63;
    // Holds one row of a tile, so the width must not exceed 64. DrawTileColumn also ends a strip
    // at the tile's edge, which keeps maskColumn + width within the mask row.
    uint16_t src[64];
    for (int32_t r = 0; r < rows; ++r) {
        // A 64-row tile covers 45 or 46 flat rows depending on where it starts; the clamp repeats
        // the mask's last row if the mask is shorter.
        const uint8_t* m = mask.Row(std::clamp(maskRow + r, 0, mask.height - 1)) + maskColumn;
        uint16_t* d = dest + r * pitch;
        // The marker is read at the strip's own first column, not at column 0, so a marked row has
        // to carry it wherever a strip may begin.
        if (m[0] == kMaskRowClear) continue;
        const int32_t textureRow = first + Wrap(flatRow + r, rpf);
        if (m[0] == kMaskRowSolid) {
            t.CopyRow(textureRow, column, width, d);
            continue;
        }
        t.CopyRow(textureRow, column, width, src);
        BlendRow(src, m, d, width);
    }
}

void CZRTerrainDrawing::DrawTiles(uint16_t* dest, int32_t pitch, int32_t x, int32_t y, int32_t width, int32_t rows) {
    if (rows <= 0 || width <= 0) return;
    const int32_t tx = x & ~63, ty = y & ~63;
    // At the right and bottom edges of the map the missing corner takes the type of the tile's own
    // column or row.
    const int32_t rx = tx + 64 < m_MapWidth ? tx + 64 : tx, by = ty + 64 < m_MapHeight ? ty + 64 : ty;
    const uint32_t tl = TypeAt(tx, ty), tr = TypeAt(rx, ty), br = TypeAt(rx, by), bl = TypeAt(tx, by);
    // The mask row is the band's row among the tile's own flat rows: counted from the tile's top
    // (rather than from (y mod 64) x 181 / 256, which is one row off for some tiles when a band
    // starts inside the tile), so a band drawn alone matches the same rows of a whole tile.
    const int32_t flatRow = Flat(y), maskRow = flatRow - Flat(ty), parity = (y / 64) & 1;
    // The lowest type among the corners covers the whole tile, and higher ones are laid over it in
    // ascending order, so a higher number wins where masks overlap.
    const uint32_t base = std::min(std::min(tl, tr), std::min(br, bl));

    const CZRTerrainType* b = Type(base);
    if (HasPicture(b)) CopyTexture(*b, dest, pitch, x, flatRow, width, rows);
    else
        for (int32_t r = 0; r < rows; ++r) std::fill_n(dest + r * pitch, width, uint16_t{0});

    for (uint32_t j = base + 1; j < 16; ++j) {
        // One bit per corner that has type j. With types 2, 2 on top and 1, 1 below, base is 1 and
        // type 2 gets 8 + 4 = 12, hence mask 3. All four bits cannot be set, because the base type
        // is below j.
        const uint32_t bits = (tl == j) << 3 | (tr == j) << 2 | (br == j) << 1 | (bl == j);
        if (!bits) continue;
        const CZRTerrainType* t = Type(j);
        if (!t) continue;
        if (const TZRTransitionMask* m = Mask(t->transition + parity, 15 - bits); m && HasPicture(t))
            BlendTexture(*t, *m, dest, pitch, x, flatRow, maskRow, width, rows);
        // A type can bring a second texture along its border, drawn over its own with the same
        // corner pattern; a negative number means it has none.
        if (t->transitionTerrain < 0) continue;
        const CZRTerrainType* over = Type(static_cast<uint32_t>(t->transitionTerrain));
        if (!HasPicture(over)) continue;
        // Sets come in pairs, one for even and one for odd tile rows. Animated step s uses the
        // pair at kFirstAnimatedSet + 2 * s, and parity picks the member.
        const int32_t set = t->animateTransition
                                ? static_cast<int32_t>(m_Terrain.GetFrame() % kAnimationSteps) * 2 + kFirstAnimatedSet
                                : over->transition;
        if (const TZRTransitionMask* m = Mask(set + parity, 15 - bits))
            BlendTexture(*over, *m, dest, pitch, x, flatRow, maskRow, width, rows);
    }
}

void CZRTerrainDrawing::DrawTileColumn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t width = std::min(x1 - x0 + 1, 64 - (x0 & 63));
    const int32_t s0 = Flat(y0);
    // Flat rises by at most one per map row, so this also has room for the last band, which ends
    // at Flat(y1 + 1). The buffer only grows and is reused by later strips.
    const size_t need = static_cast<size_t>(Flat(y1) - s0 + 1) * kColumnPitch;
    if (m_Column.size() < need) m_Column.resize(need);
    for (int32_t y = y0; y <= y1;) {
        // Bands stop at tile borders, and each row count is a difference of Flat values, so bands
        // meet without gap or overlap: map rows 0..63 give flat rows 0..44 and rows 64..127 give
        // 45..89.
        const int32_t next = std::min((y & ~63) + 64, y1 + 1);
        DrawTiles(m_Column.data() + static_cast<size_t>(Flat(y) - s0) * kColumnPitch, kColumnPitch, x0, y, width,
                  Flat(next) - Flat(y));
        y = next;
    }
    // Hooks run before projection, so what they draw follows slopes and light like the ground
    // itself.
    if (MapOverlayListExists()) {
        TZRTerrainOverlay target{m_Column.data(), kColumnPitch, width, Flat(y1) - s0 + 1};
        CallMapOverlayHooks(target, TRect{x0, y0, x1, y1});
    }
}

// Projection.

void CZRTerrainDrawing::DrawColumn(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t clipTop, int32_t clipBottom) {
    // The strip x0..x1 must lie in a single 32-pixel cell and inside the view's columns: the
    // cell's corners are looked up for x0 alone, and only rows are clipped below.
    DrawTileColumn(x0, y0, x1, y1);
    clipTop = std::max(clipTop, m_View.top);
    clipBottom = std::min(clipBottom, m_View.bottom);
    const int32_t s0 = Flat(y0);
    const int32_t gx = x0 & ~31;
    // Works on whole quads of 32 map rows, so y0 has to be a multiple of 32, as DrawRect passes
    // it; a shorter rest at the end is not drawn.
    for (int32_t y = y0; y + 31 <= y1; y += 32) {
        const int32_t gy = y & ~31;
        const int32_t hTL = GridHeight(gx, gy), hTR = GridHeight(gx + 32, gy);
        const int32_t hBL = GridHeight(gx, gy + 32), hBR = GridHeight(gx + 32, gy + 32);
        const int32_t lTL = GridLight(gx, gy), lTR = GridLight(gx + 32, gy);
        const int32_t lBL = GridLight(gx, gy + 32), lBR = GridLight(gx + 32, gy + 32);
        const int32_t flatTop = static_cast<int32_t>((int64_t{y} * 181) >> 8);
        const int32_t flatBottom = static_cast<int32_t>((int64_t{y + 32} * 181) >> 8);
        // 22 or 23 source rows, depending on how the two ends round.
        const int32_t n = flatBottom - flatTop;
        const uint16_t* src = m_Column.data() + static_cast<size_t>(Flat(y) - s0) * kColumnPitch;
        if (hTL == hTR && hTL == hBL && hTL == hBR && lTL == 16 && lTR == 16 && lBL == 16 && lBR == 16) {
            // Flat and neutrally lit: the rows as they are.
            const int32_t top = flatTop - hTL;
            const int32_t from = std::max(top, clipTop), to = std::min(top + n - 1, clipBottom);
            for (int32_t sy = from; sy <= to; ++sy)
                std::memcpy(&m_Back[static_cast<size_t>(sy - m_View.top) * m_BackWidth + (x0 - m_View.left)],
                            src + (sy - top) * kColumnPitch, static_cast<size_t>(x1 - x0 + 1) * 2);
            continue;
        }
        const uint16_t* red = GetLightRedTable();
        const uint16_t* gb = GetLightGreenBlueTable();
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t f = x - gx;
            // f / 32 of the way from left to right in 1/256 steps: heights 0 and 64 at f = 16 give
            // 64 * 8 * 16 >> 8 = 32.
            const int32_t hTop = (hTL * 256 + (hTR - hTL) * 8 * f) >> 8;
            const int32_t hBottom = (hBL * 256 + (hBR - hBL) * 8 * f) >> 8;
            const int32_t top = flatTop - hTop, bottom = flatBottom - hBottom;
            // Ground that falls away from the viewer collapses to nothing and is hidden. Skipping
            // it also keeps span above zero for the divisions below.
            if (bottom <= top) continue;
            const int32_t lTop = lTL * 256 + (lTR - lTL) * 8 * f, lBottom = lBL * 256 + (lBR - lBL) * 8 * f;
            const int32_t span = bottom - top;
            const int32_t from = std::max(top, clipTop), to = std::min(bottom - 1, clipBottom);
            if (from > to) continue;
            // Source row and light in 16.16 fixed point along the screen rows. The light level a
            // pixel gets follows the fraction between two levels through an ordered dither on the
            // view's own pixel grid: truncating to the level below made a grid point one level
            // darker than its neighbours darken nearly the whole of the four quads around it, so
            // slopes (diagonal shores above all) showed staircases of square patches.
            const int64_t rowStep = (int64_t{n} << 16) / span;
            const int64_t lightStep = (int64_t{lBottom - lTop} << 8) / span;
            // Clipped rows at the top are stepped over, so the texture does not shift with the
            // clip edge.
            int64_t row = rowStep * (from - top);
            int64_t light = (int64_t{lTop} << 8) + lightStep * (from - top);
            const int32_t* dither = kLightDither[x & 3];
            const uint16_t* s = src + (x - x0);
            uint16_t* d = &m_Back[static_cast<size_t>(from - m_View.top) * m_BackWidth + (x - m_View.left)];
            for (int32_t sy = from; sy <= to; ++sy, row += rowStep, light += lightStep, d += m_BackWidth) {
                const uint16_t p = s[(row >> 16) * kColumnPitch];
                // For light 16.5 the eight thresholds below half a level leave 16 and the other
                // eight reach 17. A threshold is always less than one level, so whole levels come
                // out unchanged.
                const uint32_t l = static_cast<uint32_t>(std::min<int64_t>((light + dither[sy & 3]) >> 16, 31));
                *d = static_cast<uint16_t>(red[l * 32 + (p >> 10 & 31)] | gb[l * 1024 + (p & 0x3FF)]);
            }
        }
    }
}

void CZRTerrainDrawing::DrawRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    // Widens to whole groups of four columns. The double remainder keeps this right left of zero:
    // -3 becomes -4, while a right edge of 5 becomes 7.
    l -= ((l % 4) + 4) % 4;
    r += 3 - ((r % 4) + 4) % 4;
    l = std::max(l, m_View.left);
    t = std::max(t, m_View.top);
    r = std::min(r, m_View.right);
    b = std::min(b, m_View.bottom);
    if (r < l || b < t || m_Back.empty()) return;
    // Colour 0 remains wherever no ground is drawn, such as beyond the map.
    for (int32_t y = t; y <= b; ++y)
        std::fill_n(&m_Back[static_cast<size_t>(y - m_View.top) * m_BackWidth + (l - m_View.left)], r - l + 1, uint16_t{0});
    if (m_MapWidth <= 0 || m_MapHeight <= 0) return;
    // 362 / 256 is about the square root of two and undoes Flat, giving the map row that would lie
    // at this screen row if the ground had no height.
    const int32_t topRow = std::max(static_cast<int32_t>((int64_t{t} * 362) >> 8) & ~31, 0);
    const int32_t bottomRow = static_cast<int32_t>((int64_t{b} * 362) >> 8) & ~31;
    const int32_t lastRowStart = (m_MapHeight - 1) & ~31;
    for (int32_t a = l; a <= r;) {
        const int32_t u = std::min((a & ~31) + 31, r);
        if (a >= m_MapWidth) break;
        const int32_t e = a & ~31;
        int32_t i = std::min(topRow, lastRowStart);
        while (i + 32 < lastRowStart) {
            // Skips quads whose bottom edge lies above the rectangle at both corners. For t = 100
            // the search starts at row 128; Flat(160) is 113, so that quad is skipped only if both
            // heights exceed 13.
            const int32_t w = Flat(i + 32) - t;
            if (!(w < GridHeight(e, i + 32) && w < GridHeight(e + 32, i + 32))) break;
            i += 32;
        }
        // Raised ground is drawn above its flat row, so quads below the rectangle can reach up
        // into it. The search begins 415 map rows further down, and the loop drops quads whose top
        // edge is still below b at both corners.
        int32_t o = std::min(bottomRow + 415, m_MapHeight - 1);
        while (o - 32 > i) {
            const int32_t row = ((o - 31) / 32) * 32;
            const int32_t A = Flat(o - 31) - b;
            if (!(A > GridHeight(e, row) && A > GridHeight(e + 32, row))) break;
            o -= 32;
        }
        if (o >= i) DrawColumn(a, i, std::min(u, m_MapWidth - 1), o, t, b);
        a = u + 1;
    }
}

// The view.

void CZRTerrainDrawing::SetViewRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    const TRect old = m_View;
    const TRect n{l, t, r, b};
    // Set before any drawing, because DrawRect clips to m_View and places pixels relative to it.
    m_View = n;
    const int32_t w = r - l + 1, h = b - t + 1;
    if (w <= 0 || h <= 0) {
        m_Back.clear();
        m_BackWidth = m_BackHeight = 0;
        return;
    }
    // A first or resized view has nothing to reuse and is drawn whole.
    if (m_Back.empty() || w != m_BackWidth || h != m_BackHeight) {
        m_BackWidth = w;
        m_BackHeight = h;
        m_Back.assign(static_cast<size_t>(w) * h, 0);
        DrawRect(l, t, r, b);
        return;
    }
    const TRect o{std::max(l, old.left), std::max(t, old.top), std::min(r, old.right), std::min(b, old.bottom)};
    if (o.right < o.left || o.bottom < o.top) {
        DrawRect(l, t, r, b);
        return;
    }
    // The shared part moves inside the back bitmap, rows in the order that does not overwrite
    // what is still to move.
    const int32_t cw = o.right - o.left + 1, ch = o.bottom - o.top + 1;
    const int32_t sx = o.left - old.left, sy = o.top - old.top, dx = o.left - l, dy = o.top - t;
    for (int32_t k = 0; k < ch; ++k) {
        // Moving the view down by 10 gives sy = 10 and dy = 0, so rows are copied from the top. In
        // the other direction they go from the bottom; memmove takes care of overlap within a row.
        const int32_t row = sy >= dy ? k : ch - 1 - k;
        std::memmove(&m_Back[static_cast<size_t>(dy + row) * w + dx], &m_Back[static_cast<size_t>(sy + row) * w + sx],
                     static_cast<size_t>(cw) * 2);
    }
    // The side strips cover only rows shared with the old view, while the strips above and below
    // take the full width and so include the corners. Strips that are empty are turned away by
    // DrawRect.
    DrawRect(l, std::max(t, old.top), std::min(old.left - 1, r), std::min(b, old.bottom));
    DrawRect(l, t, r, std::min(b, old.top - 1));
    DrawRect(std::max(l, old.right + 1), std::max(t, old.top), r, std::min(b, old.bottom));
    DrawRect(l, std::max(old.bottom + 1, t), r, b);
}

void CZRTerrainDrawing::Draw(CZRViewSurface& surface) {
    const TRect& c = surface.GetClipRect();
    for (int32_t y = c.top; y <= c.bottom; ++y) {
        uint16_t* row = &surface.At(c.left, y);
        if (y < m_View.top || y > m_View.bottom || m_Back.empty()) {
            std::fill_n(row, c.right - c.left + 1, CZRView::kFlatColour);
            continue;
        }
        // Pixels beside the view are filled singly; on reaching the view, the whole remaining run
        // is copied at once.
        for (int32_t x = c.left; x <= c.right;) {
            if (x < m_View.left || x > m_View.right) {
                row[x - c.left] = CZRView::kFlatColour;
                ++x;
                continue;
            }
            const int32_t end = std::min(c.right, m_View.right);
            std::memcpy(row + (x - c.left), &m_Back[static_cast<size_t>(y - m_View.top) * m_BackWidth + (x - m_View.left)],
                        static_cast<size_t>(end - x + 1) * 2);
            x = end + 1;
        }
    }
}

// Animation.

void CZRTerrainDrawing::AnimateStep() {
    // Standing still skips the work but not the rescheduling at the end, so animation resumes when
    // the flag is cleared.
    if (!m_Still) {
        // This counter selects the animated transition masks, while each type's own frame, wrapped
        // at its own length, selects the texture rows.
        m_Terrain.SetFrame(m_Terrain.GetFrame() + 1);
        for (int32_t i = 0; i < m_TypeCount; ++i) {
            CZRTerrainType& t = m_Types[i];
            if (++t.frame >= t.frames) t.frame = 0;
        }
        if (!m_Back.empty()) {
            const int32_t rowFrom = static_cast<int32_t>((int64_t{m_View.top} * 362) >> 8) & ~31;
            // Exclusive end, the same reach below the view that DrawRect searches for raised
            // ground.
            const int32_t rowTo = (static_cast<int32_t>((int64_t{m_View.bottom} * 362) >> 8) & ~31) + 416;
            const int32_t colFrom = m_View.left & ~31, colTo = (m_View.right / 32 + 1) * 32;
            for (int32_t x = colFrom; x < colTo && x < m_MapWidth; x += 32) {
                auto animated = [&](int32_t y) {
                    // Tests the points that supply a tile's corner types, since a single animated
                    // corner is enough to change the mixture inside the tile.
                    return IsAnimatedAt(x, y) || IsAnimatedAt(x + 64, y) || IsAnimatedAt(x, y + 64) ||
                           IsAnimatedAt(x + 64, y + 64);
                };
                for (int32_t y = std::max(rowFrom, 0); y < rowTo && y < m_MapHeight; y += 32) {
                    if (!animated(y)) continue;
                    // Adjoining animated cells are gathered into one rectangle, so ground where
                    // their projections overlap is drawn once; y = end below continues after the
                    // run.
                    int32_t end = y;
                    while (end + 32 < rowTo && end + 32 < m_MapHeight && animated(end + 32)) end += 32;
                    const int32_t left = std::max(x, m_View.left), right = x + 31;
                    // The higher of the two top corners and the lower of the two bottom corners
                    // bound the run on a slope.
                    const int32_t top = std::min(Flat(y) - GridHeight(x, y), Flat(y) - GridHeight(x + 32, y));
                    const int32_t bottom = std::max(Flat(end + 32) - GridHeight(x, end + 32),
                                                    Flat(end + 32) - GridHeight(x + 32, end + 32));
                    const TRect r{left, top, right, bottom};
                    DrawRect(r.left, r.top, r.right, r.bottom);
                    // The back bitmap is already up to date here, so a repaint of the view copies
                    // the new picture.
                    if (CZRView* view = GetMapView()) view->InvalidateRect(r);
                    y = end;
                }
            }
        }
    }
    if (GetScheduler()) Schedule(kAnimationThread, kAnimationPeriod);
}
