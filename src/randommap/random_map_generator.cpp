/*
 * Builds the contents of a random map in fixed stages that hand on one shared relief grid.
 * Template and noise are multiplied into the relief, settlements and the script work on it, and it
 * is then written out as heights, cut by mountain ridges and turned into terrain codes. Terrain
 * cells start as unassigned and the later fills take just those, so whatever an earlier stage has
 * set stays. Random values come from the world's synchronised generator, which makes the number
 * and order of draws part of the result. The first error ends the run, with the map left as far as
 * it got.
 */
#include "randommap/random_map_generator.h"

#include "engine/core/debug_trace.h"
#include "engine/core/hash_ini.h"
#include "engine/core/isqrt.h"
#include "engine/core/random.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/map/terrain.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/map_template.h"
#include "randommap/random_map_script.h"
#include "randommap/rnd_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace random_map_generator_detail {

// The relief's weight in the land-use mix: the single-precision value one unit in the last place
// below the one nearest to 0.2; the noise's weight is the one nearest to 0.8.
constexpr float kMixRelief = 0x1.999998p-3f;
constexpr float kMixNoise = 0x1.99999ap-1f;
// Factor applied to the template before it is smoothed and multiplied with the noise.
constexpr float kTemplateScale = 0.75f;
constexpr float kPersistence = 0.75f;
constexpr float kReliefStep = 0.2f;
// Greatest rise from one height row to the next below it.
constexpr int32_t kMaxRowClimb = 21;
constexpr int32_t kRidgeClearance = 2304;  // no ridge end this near a town or village
constexpr int32_t kRidgeStep = 150;
// A cone of height 255 loses 20 per cell, so 11 cells out it still stands at 35; beyond this reach
// it is cut off.
constexpr int32_t kConeReach = 384;
// In cells on each side of the line, so a path is 9 cells wide.
constexpr int32_t kPathHalfWidth = 4;
// The terrain grid stores four bits for each cell.
constexpr int32_t kMaxCode = 15;
constexpr int32_t kMaxBorderRadius = 16;

// Both ends are included, so Draw(0, 99) has 100 outcomes, and the trace line shows that count.
// The trace allows two runs to be compared draw by draw.
int32_t Draw(int32_t lo, int32_t hi) {
    const int32_t v = GetWorld().State().syncRandom.Random(lo, hi);
    DebugTrace("Rnd(%d) = %d\n", std::abs(hi - lo) + 1, v);
    return v;
}

int32_t SquaredDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int64_t dx = ax - bx, dy = ay - by;
    const int64_t d = dx * dx + dy * dy;
    // Differences of 32768 on both axes give 2147483648, one more than 32 bits hold with a sign,
    // so the result is capped instead of turning negative.
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

uint32_t Distance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return ISqrt(static_cast<uint32_t>(SquaredDistance(ax, ay, bx, by)));
}

// Raises the height cells around (x, y) to a cone of height h falling 20 per 32 units of
// Manhattan distance.
void RaiseCone(ZRGridHeight& heights, int32_t side, int32_t x, int32_t y, int32_t h) {
    const int32_t x0 = std::max(x - kConeReach, 0), x1 = std::min(x + kConeReach, side);
    const int32_t y0 = std::max(y - kConeReach, 0), y1 = std::min(y + kConeReach, side);
    // Starts at the first height cell at or after the edge: 100 becomes (100 + 31) / 32 * 32 =
    // 128.
    for (int32_t cy = (y0 + 31) / 32 * 32; cy < y1; cy += 32)
        for (int32_t cx = (x0 + 31) / 32 * 32; cx < x1; cx += 32) {
            // The two distances are added before the division, so the level falls in whole steps:
            // 64 across and 40 down make 104, three steps, 60 lower.
            const int32_t level = h - 20 * ((std::abs(x - cx) + std::abs(y - cy)) / 32);
            const uint32_t ux = static_cast<uint32_t>(cx), uy = static_cast<uint32_t>(cy);
            // Ground is raised and not lowered, so overlapping cones merge to the higher one. The
            // comparison also keeps out negative levels far from the centre, which the cast would
            // turn into huge heights.
            if (static_cast<int32_t>(heights.Get(ux, uy)) < level) heights.Set(ux, uy, static_cast<uint32_t>(level));
        }
}

// Sets a row of cones along the line from the first end towards the second, each with eight
// smaller ones scattered around it. One step costs 18 draws, and a ridge shorter than kRidgeStep
// draws nothing at all.
void DrawRidge(ZRGridHeight& heights, int32_t side, const TRmRidge& r, int32_t h1, int32_t h2) {
    const int32_t dx = r.x2 - r.x1, dy = r.y2 - r.y1;
    const int32_t len = static_cast<int32_t>(Distance(r.x1, r.y1, r.x2, r.y2));
    // A ridge of no length has no direction to step in.
    if (len == 0) return;
    // Multiplying first keeps the whole-number steps useful: for dx = 3000, dy = 4000 and a length
    // of 5000 they are 90 and 120, which together are 150 units.
    const int32_t sx = dx * kRidgeStep / len, sy = dy * kRidgeStep / len, sh = (h2 - h1) * kRidgeStep / len;
    int32_t x = r.x1, y = r.y1, h = h1;
    for (int32_t step = 0; step < len / kRidgeStep; ++step) {
        // The first draw shifts y and the second x. Swapping them would give a different map for
        // the same seed.
        int32_t a = Draw(-80, 80);
        int32_t b = Draw(-80, 80);
        RaiseCone(heights, side, x + b, y + a, h);
        for (int32_t k = 0; k < 8; ++k) {
            a = Draw(-350, 350);
            b = Draw(-350, 350);
            const int32_t d = static_cast<int32_t>(ISqrt(static_cast<uint32_t>(a * a + b * b)));
            // Side cones get lower with distance from the ridge line: offsets 210 and 280 are 350
            // away, so a height of 255 drops by 255 * 350 / 700 = 127 to 128.
            RaiseCone(heights, side, x + b, y + a, h - h * d / 700);
        }
        x += sx;
        y += sy;
        h += sh;
    }
}

}  // namespace random_map_generator_detail

// The built-in stages, in the field order of TRandomMapStages. Callers may pass a table of their
// own to replace single stages. The object is static, so a reference to it stays valid after the
// call.
const TRandomMapStages& GetRandomMapStages() {
    using namespace random_map_generator_detail;
    static const TRandomMapStages s_Stages{
        GenerateTemplateRelief,
        [](CZRRandomMapGenerator& gen) { return gen.PlaceRacePoints(); },
        [](CZRRandomMapGenerator& gen, CFractalNoise& relief, float water, int32_t index, TPoint at, int32_t player) {
            return gen.GetSettlementTemplates().ImportMapObjects(relief, water, index, at.x, at.y, player, nullptr, nullptr,
                                                                 nullptr);
        },
        [](CZRRandomMapGenerator& gen, CFractalNoise& relief) { return gen.BuildInfluenceMap(relief); },
        RunRandomMapScript,
        [](CZRRandomMapGenerator& gen) { return gen.PlaceShipyards(); },
    };
    return s_Stages;
}

// Times one step into the time line.
class CZRRandomMapGenerator::CStageClock {
public:
    CStageClock(CZRRandomMapGenerator& gen, const char* name)
        : m_Gen(gen), m_Name(name), m_Start(std::chrono::steady_clock::now()) {}
    // Recording in the destructor means that a stage left early by an error return is listed too.
    ~CStageClock() {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_Start);
        m_Gen.m_Timeline.push_back(TRmStageTime{m_Name, static_cast<uint64_t>(us.count())});
    }
    // A copy would enter the same stage twice.
    CStageClock(const CStageClock&) = delete;
    CStageClock& operator=(const CStageClock&) = delete;

private:
    CZRRandomMapGenerator& m_Gen;
    // Held as a bare pointer, so the name must outlive the clock; the callers pass string
    // literals.
    const char* m_Name;
    std::chrono::steady_clock::time_point m_Start;
};

CZRRandomMapGenerator::CZRRandomMapGenerator(CZRMap& map, const CZRRandomMapSettings& settings,
                                             const TRandomMapStages& stages)
    : m_Map(map), m_Settings(settings), m_Stages(stages), m_Templates(std::make_unique<RndMap>()) {
    // Paired with the release in the destructor, so the workspace is held for the generator's
    // whole life.
    AcquireEditWorkspace();
    m_MapSide = static_cast<int32_t>(std::max(map.GetWidth(), map.GetHeight()));
    for (int32_t i = 0; i < CZRRandomMapSettings::kSwitchCount; ++i)
        if (!settings.switches[i]) m_Symbols.insert(RandomMapSwitchName(i) + 3);  // without "no_"
    ZRGridNibble& types = map.GetTerrain()->GetTerrainGrid();
    // One terrain cell covers 64 units, twice the side of a height cell. The whole grid has to
    // carry this mark, because the fills in the terrain stage pass over any other code.
    for (uint32_t y = 0; y < map.GetHeight(); y += 64)
        for (uint32_t x = 0; x < map.GetWidth(); x += 64) types.Set(x, y, kRmTerrainUnassigned);
}

CZRRandomMapGenerator::~CZRRandomMapGenerator() { ReleaseEditWorkspace(); }

// Takes ownership and drops the relief held before.
void CZRRandomMapGenerator::SetRelief(std::unique_ptr<CFractalNoise> relief) { m_Relief = std::move(relief); }

ErrName CZRRandomMapGenerator::Generate() {
    using namespace random_map_generator_detail;
    const int32_t S = GetGridSide();
    const int32_t logS = IntLog2(static_cast<uint32_t>(S));
    ErrName err = nullptr;
    m_WaterLevel = kInitialWaterLevel;
    // A size that Create refuses is reported here; the later grids are created with the same S.
    std::unique_ptr<CFractalNoise> t = CFractalNoise::Create(S, &err);
    if (err) return err;

    {
        CStageClock clock(*this, "template");
        if ((err = m_Stages.templateRelief(*this, m_Settings.templateName.c_str(), *t))) return err;
        for (int32_t i = 0; i < S * S; ++i) t->Data()[i] *= kTemplateScale;
    }
    {
        CStageClock clock(*this, "relief");
        t->BoxMean(*t, 3);
        t->BoxMean(*t, 3);
        m_Relief = CFractalNoise::Create(S);
        // With S = 256 the logarithm is 8, so the relief noise starts at 2 and the land-use noise
        // further down at 4.
        if ((err = m_Relief->SetOctaves(logS - 6, 3, kPersistence))) return err;
        m_Relief->Generate(static_cast<uint32_t>(Draw(0, 65534)));
        m_Relief->Normalise();
        // The noise is cut into steps before the template is multiplied in, so the template's own
        // smooth slopes are not stepped as well.
        m_Relief->Quantise(kReliefStep);
        m_Relief->Multiply(*t);
        m_Relief->Normalise();
    }
    {
        CStageClock clock(*this, "race points");
        if ((err = m_Stages.placeRacePoints(*this))) return err;
    }
    {
        CStageClock clock(*this, "settlements");
        for (int32_t i = 0; i < kRaceEntries; ++i) {
            const TRmRaceEntry& e = m_Races[i];
            if (e.player < 0) continue;
            // The path is raised before either settlement is imported, because the import reads
            // the relief and the water level. Ground between town and village thus reaches at
            // least the water level.
            RaisePath(*m_Relief, TPoint{e.townX, e.townY}, TPoint{e.villageX, e.villageY}, m_WaterLevel, kPathHalfWidth);
            // The village goes in before the town. Import counts players from 1, whereas the race
            // entry counts from 0.
            if ((err = m_Stages.importSettlement(*this, *m_Relief, m_WaterLevel, e.villageTemplate,
                                                 TPoint{e.villageX, e.villageY}, e.player + 1)))
                return err;
            if ((err = m_Stages.importSettlement(*this, *m_Relief, m_WaterLevel, e.townTemplate, TPoint{e.townX, e.townY},
                                                 e.player + 1)))
                return err;
        }
    }
    {
        CStageClock clock(*this, "influence");
        if ((err = m_Stages.buildInfluence(*this, *m_Relief))) return err;
    }
    {
        CStageClock clock(*this, "script");
        if ((err = m_Stages.runScript(*this, kScriptFile))) return err;
    }
    {
        CStageClock clock(*this, "heights");
        // Smoothed after the script has had the relief, so any change it makes is softened before
        // heights are written.
        m_Relief->BoxMean(*m_Relief, 2);
        WriteHeights(*m_Relief);
        CZRTerrain* terrain = m_Map.GetTerrain();
        const TRect& b = m_Map.GetBounds();
        ComputeLightGrid(terrain->GetHeightGrid(), terrain->GetLightGrid(), b.left, b.top, b.right, b.bottom);
    }
    {
        CStageClock clock(*this, "mountains");
        ApplyMountains();
    }
    {
        CStageClock clock(*this, "terrain");
        std::unique_ptr<CFractalNoise> e = CFractalNoise::Create(S);
        if ((err = e->SetOctaves(logS - 4, 4, kPersistence))) return err;
        e->Generate(static_cast<uint32_t>(Draw(0, 65534)));
        e->Normalise();
        float* ev = e->Data();
        const float* nv = m_Relief->Data();
        // Roughly one fifth relief and four fifths noise: relief 1.0 and noise 0.5 give about 0.6.
        // The second Normalise spreads the mix over the full range again, as the land fill expects
        // 0 to 1.
        for (int32_t i = 0; i < S * S; ++i) ev[i] = kMixRelief * nv[i] + kMixNoise * ev[i];
        e->Normalise();
        // Has to follow the mix, which reads the same buffer through nv; the water test below uses
        // the smoother values.
        m_Relief->BoxMean(*m_Relief, 3);
        // Water comes first, since the land fill takes every cell still unassigned in its range
        // and would leave none for it.
        AssignTerrainBands(*m_Relief, static_cast<int32_t>(kRmTerrainWater), 1, 0.0f, 0.05f, true);
        AssignLandTerrain(*e, 0.0f, 1.0f);
        MarkCodeBorder(static_cast<int32_t>(kRmTerrainInnerRing), static_cast<int32_t>(kRmTerrainWater), 1);
        // The inner ring has replaced the water next to the shore and no longer counts as water,
        // so this pass measures from there. Going out from the shore, the first water cell becomes
        // inner ring, the second and third outer ring, and the fourth stays water.
        MarkCodeBorder(static_cast<int32_t>(kRmTerrainOuterRing), static_cast<int32_t>(kRmTerrainWater), 2);
    }
    if (!m_Settings.switches[4]) {  // no_shipyards
        CStageClock clock(*this, "shipyards");
        if ((err = m_Stages.placeShipyards(*this))) return err;
    }
    return nullptr;
}

// Lifts every cell within w cells of the line to at least the given value and leaves higher ones
// alone. A negative coordinate marks a missing point, and then nothing is done.
void CZRRandomMapGenerator::RaisePath(CFractalNoise& grid, TPoint from, TPoint to, float value, int32_t w) {
    if (from.x < 0 || from.y < 0 || to.x < 0 || to.y < 0) return;
    const int32_t n = grid.GetSize();
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    // Stepping along the longer axis moves the other one by at most one unit each time, so the
    // line has no gaps.
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const int32_t len = alongX ? dx : dy;
    const int32_t dir = len < 0 ? -1 : 1;
    const float slope = len == 0 ? 0.0f : static_cast<float>(alongX ? dy : dx) / static_cast<float>(len);
    int32_t lastCx = -1, lastCy = -1;
    // The end point itself is left out, so two equal points raise nothing. Running k down for a
    // negative length keeps the sign of the slope right.
    for (int32_t k = 0; k != len; k += dir) {
        // From (2000, 2000) to (3000, 2500) the slope is 0.5, so k = 400 gives (2400, 2200), which
        // is cell (75, 68).
        const int32_t other = static_cast<int32_t>(slope * static_cast<float>(k));
        const int32_t x = alongX ? from.x + k : from.x + other;
        const int32_t y = alongX ? from.y + other : from.y + k;
        const int32_t cx = x / 32, cy = y / 32;
        // Steps inside one cell raise the same square again.
        if (cx == lastCx && cy == lastCy) continue;
        lastCx = cx;
        lastCy = cy;
        for (int32_t yy = std::max(cy - w, 0); yy <= std::min(cy + w, n - 1); ++yy)
            for (int32_t xx = std::max(cx - w, 0); xx <= std::min(cx + w, n - 1); ++xx) {
                float* v = grid.At(xx, yy);
                if (*v < value) *v = value;
            }
    }
}

void CZRRandomMapGenerator::WriteHeights(const CFractalNoise& grid) {
    using namespace random_map_generator_detail;
    ZRGridHeight& heights = m_Map.GetTerrain()->GetHeightGrid();
    // The smaller of the two sides is used, so neither grid is read or written past its end.
    const int32_t cells = std::min(static_cast<int32_t>(heights.GetWidth() / 32), grid.GetSize());
    for (int32_t r = 0; r < cells; ++r)
        for (int32_t c = 0; c < cells; ++c) {
            int32_t h = static_cast<int32_t>(255.0f * *grid.At(c, r));
            if (h < 0) h = 0;
            if (h > 255) h = 255;
            if (r > 0) {
                const int32_t above = static_cast<int32_t>(heights.Get(static_cast<uint32_t>(c * 32), static_cast<uint32_t>((r - 1) * 32)));
                // The row above is already limited when it is read, so rows must run from top to
                // bottom. With 40 above, a wanted 100 becomes 61, and the next row can reach 82.
                // Falls and differences along a row are not limited.
                h = std::min(h, above + kMaxRowClimb);
            }
            heights.Set(static_cast<uint32_t>(c * 32), static_cast<uint32_t>(r * 32), static_cast<uint32_t>(h));
        }
}

void CZRRandomMapGenerator::ApplyMountains() {
    using namespace random_map_generator_detail;
    CZRTerrain* terrain = m_Map.GetTerrain();
    ZRGridHeight& heights = terrain->GetHeightGrid();
    const uint32_t w = m_Map.GetWidth(), hgt = m_Map.GetHeight();
    const uint32_t cols = w / 32;
    // Heights as they were before any ridge; comparing with them afterwards shows which cells the
    // ridges moved.
    std::vector<uint8_t> snapshot(static_cast<size_t>(cols) * (hgt / 32));
    for (uint32_t y = 0; y < hgt; y += 32)
        for (uint32_t x = 0; x < w; x += 32) snapshot[(y / 32) * cols + x / 32] = static_cast<uint8_t>(heights.Get(x, y));
    for (const TRmRidge& ridge : m_Ridges) {
        bool nearSettlement = false;
        for (const TRmRaceEntry& e : m_Races) {
            if (e.player < 0) continue;
            // The two ends of the ridge are measured against town and village, not the stretch
            // between them. A ridge with one end too near is dropped whole and makes no draws.
            for (const TPoint p : {TPoint{e.townX, e.townY}, TPoint{e.villageX, e.villageY}})
                if (Distance(ridge.x1, ridge.y1, p.x, p.y) < kRidgeClearance ||
                    Distance(ridge.x2, ridge.y2, p.x, p.y) < kRidgeClearance)
                    nearSettlement = true;
        }
        // Equal heights at both ends keep the crest level at 255 along its length.
        if (!nearSettlement) DrawRidge(heights, m_MapSide, ridge, 255, 255);
    }
    // A terrain cell is slope where its top-left or its lower-right height cell moved.
    auto before = [&](uint32_t x, uint32_t y) { return static_cast<uint32_t>(snapshot[(y / 32) * cols + x / 32]); };
    ZRGridNibble& types = terrain->GetTerrainGrid();
    for (uint32_t y = 0; y < hgt; y += 64)
        for (uint32_t x = 0; x < w; x += 64)
            if (heights.Get(x, y) != before(x, y) || heights.Get(x + 32, y + 32) != before(x + 32, y + 32))
                types.Set(x, y, kRmTerrainMountain);
    const TRect& b = m_Map.GetBounds();
    // The light grid was computed from the heights before the ridges and has to follow them.
    ComputeLightGrid(heights, terrain->GetLightGrid(), b.left, b.top, b.right, b.bottom);
}

namespace random_map_generator_detail {

// Calls visit(column, row, value) for every 32-unit cell of the grid, rows first, whose terrain
// cell is still unassigned and whose value lies in lo..hi; visit answers the code to give it, or
// kRmTerrainUnassigned to leave it.
template <class Visit>
void AssignUnassignedCells(CZRMap& map, const CFractalNoise& grid, float lo, float hi, Visit&& visit) {
    ZRGridNibble& types = map.GetTerrain()->GetTerrainGrid();
    const int32_t n = std::min(grid.GetSize(), static_cast<int32_t>(map.GetWidth() / 32));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const uint32_t x = static_cast<uint32_t>(j * 32), y = static_cast<uint32_t>(i * 32);
            // Four height cells share one terrain cell. The first that gets a code settles it, and
            // the remaining ones are skipped here, so visit is not called for them.
            if (types.Get(x, y) != kRmTerrainUnassigned) continue;
            const float v = *grid.At(j, i);
            // Written as a negated range test so that a value that is not a number is skipped too.
            if (!(lo <= v && v <= hi)) continue;
            const uint32_t code = visit(j, i, v);
            if (code != kRmTerrainUnassigned) types.Set(x, y, code);
        }
}

}  // namespace random_map_generator_detail

// Splits lo..hi into equal bands and gives band k the code base + k. The range must not be empty,
// as the scale divides by its width.
void CZRRandomMapGenerator::AssignTerrainBands(const CFractalNoise& grid, int32_t base, int32_t bands, float lo, float hi,
                                               bool flatOnly) {
    using namespace random_map_generator_detail;
    const ZRGridHeight& heights = m_Map.GetTerrain()->GetHeightGrid();
    const int32_t n = std::min(grid.GetSize(), static_cast<int32_t>(heights.GetWidth() / 32));
    const float scale = static_cast<float>(bands) / (hi - lo);
    auto height = [&](int32_t c, int32_t r) { return heights.Get(static_cast<uint32_t>(c * 32), static_cast<uint32_t>(r * 32)); };
    AssignUnassignedCells(m_Map, grid, lo, hi, [&](int32_t j, int32_t i, float v) {
        if (flatOnly) {
            const uint32_t h = height(j, i);
            // A cell is flat when its four direct neighbours have its height; neighbours beyond
            // the map edge are not asked. A rejected cell stays unassigned, so another height cell
            // of the same terrain cell may still qualify.
            if ((j > 0 && height(j - 1, i) != h) || (j + 1 < n && height(j + 1, i) != h) ||
                (i > 0 && height(j, i - 1) != h) || (i + 1 < n && height(j, i + 1) != h))
                return kRmTerrainUnassigned;
        }
        // The top value would fall one band too far: with one band over 0 to 0.05 the scale is 20,
        // and 0.05 gives 1, which is clamped to 0.
        const int32_t band = std::clamp(static_cast<int32_t>((v - lo) * scale), 0, bands - 1);
        return static_cast<uint32_t>(base + band);
    });
}

void CZRRandomMapGenerator::AssignLandTerrain(const CFractalNoise& grid, float lo, float hi) {
    using namespace random_map_generator_detail;
    const float scale = 10.0f / (hi - lo);
    // A draw only for a cell that qualifies: one per terrain cell, at its first such height cell.
    AssignUnassignedCells(m_Map, grid, lo, hi, [&](int32_t, int32_t, float v) {
        // Ten equal classes, with the upper limit put into the last one.
        const int32_t f = std::clamp(static_cast<int32_t>((v - lo) * scale), 0, 9);
        const int32_t g = Draw(0, 99);
        // The value picks one of two code groups and the draw picks within it. A value of 0.65 on
        // the range 0 to 1 is class 6, so with a draw of 75 the cell gets code 1; in class 5 the
        // same draw would give 3.
        if (f >= 6) return g < 60 ? 0u : (g < 80 ? 1u : 2u);
        return g < 70 ? 5u : (g < 90 ? 3u : 4u);
    });
}

// Gives newCode to those cells of the given code that have a different code within radius,
// diagonals included. The map edge does not count as different, and a radius of 0 changes nothing.
ErrName CZRRandomMapGenerator::MarkCodeBorder(int32_t newCode, int32_t code, int32_t radius) {
    using namespace random_map_generator_detail;
    if (newCode < 0 || newCode > kMaxCode || code < 0 || code > kMaxCode || radius < 0 || radius > kMaxBorderRadius)
        return ERR_UNKNOWN;
    ZRGridNibble& types = m_Map.GetTerrain()->GetTerrainGrid();
    const int32_t n = static_cast<int32_t>(m_Map.GetWidth() / 64);
    auto at = [&](int32_t cx, int32_t cy) { return types.Get(static_cast<uint32_t>(cx * 64), static_cast<uint32_t>(cy * 64)); };
    // Cells are marked in a first pass and rewritten in a second. Writing at once would make each
    // new cell look foreign to the next, and the border would eat its way through the whole area.
    std::vector<uint8_t> marked(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
    for (int32_t cy = 0; cy < n; ++cy)
        for (int32_t cx = 0; cx < n; ++cx) {
            if (at(cx, cy) != static_cast<uint32_t>(code)) continue;
            bool foreign = false;
            for (int32_t y = std::max(cy - radius, 0); y <= std::min(cy + radius, n - 1) && !foreign; ++y)
                for (int32_t x = std::max(cx - radius, 0); x <= std::min(cx + radius, n - 1); ++x)
                    if (at(x, y) != static_cast<uint32_t>(code)) {
                        foreign = true;
                        break;
                    }
            marked[static_cast<size_t>(cy) * static_cast<size_t>(n) + static_cast<size_t>(cx)] = foreign;
        }
    for (int32_t cy = 0; cy < n; ++cy)
        for (int32_t cx = 0; cx < n; ++cx)
            if (marked[static_cast<size_t>(cy) * static_cast<size_t>(n) + static_cast<size_t>(cx)])
                types.Set(static_cast<uint32_t>(cx * 64), static_cast<uint32_t>(cy * 64), static_cast<uint32_t>(newCode));
    return nullptr;
}
