/*
 * Shows a picture of the map at one pixel per tile and compares two path finders on it: one the
 * window builds for itself and the game's. A left press sets the start and the release sets the
 * end; Measure then runs a finder between them, draws the route into the shared picture and
 * returns its length. The statistics feed the same Measure with random pairs. The window's finder
 * belongs to one map, so OnItsMap guards the searches. The picture is not owned by the window and
 * outlives it until it is reloaded or reset.
 */
#include "app/path_test_window.h"

#include "app/game_presentation.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/memory_dc.h"
#include "game/map/map.h"
#include "game/movement/path_goals.h"
#include "game/movement/path_lines.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/step_path.h"
#include "game/world/world.h"
#include "script/module_natives.h"
#include "script/game/script_modules.h"
#include "session/presentation.h"
#include "view/map_view.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <vector>

namespace path_test_detail {

constexpr TRect16 kWindowRect{256, 0, 1280, 1024};
constexpr uint32_t kStatsSeed = 12345;
constexpr int32_t kShortPairs = 950;
constexpr int32_t kLongPairs = 900;
constexpr int32_t kShortReach = 500;
// A map with (almost) no free tiles must not hold the statistics in a loop for ever.
constexpr int32_t kMaxDraws = 1000000;

// Set by TogglePathTestWindow and cleared by the window's destructor, so it does not dangle,
// whoever deletes the window.
CZRPathTestWindow* g_Window = nullptr;
std::unique_ptr<CBitmap> g_Areas;

// Pixel 3 gives 16 * 3 + 8 = 56, the middle of the tile that covers map units 48 to 63.
TPoint TileCentre(int32_t px, int32_t py) { return TPoint{16 * px + 8, 16 * py + 8}; }

// The picture pixel of a map point.
int32_t PicturePos(int32_t v) { return static_cast<int16_t>(v) / 16; }

void DrawPointList(const std::vector<TPoint>& points, uint32_t colour) {
    // A line needs two points, so an empty or one-point route leaves the picture as it is.
    if (!g_Areas || !g_Areas->PixelsHandle() || points.size() < 2) return;
    CMemoryDC dc(g_Areas.get());
    TColor c;
    c.blue = colour & 0xFF;
    c.green = (colour >> 8) & 0xFF;
    c.red = (colour >> 16) & 0xFF;
    uint32_t pixel = 0;
    // The value to write depends on the picture's pixel format, so the colour is converted through
    // its own dc, once for all segments.
    dc.ColorToPixel(&c, &pixel);
    for (size_t i = 0; i + 1 < points.size(); ++i)
        dc.Line(PicturePos(points[i].x), PicturePos(points[i].y), PicturePos(points[i + 1].x),
                PicturePos(points[i + 1].y), pixel, kSolidLine);
}

CDesktop* GameDesktop() {
    // Under another kind of presentation the cast gives null, and the caller gets no desktop.
    auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
    return p ? p->GetDesktop() : nullptr;
}

void RedrawMapView() {
    auto* p = dynamic_cast<CZRGamePresentation*>(&GetPresentation());
    if (CZRView* view = p ? p->GetView() : nullptr) view->RedrawAll();
}

// Takes map units, not tiles: 56 >> 4 is tile 3.
bool TileFree(int32_t x, int32_t y) { return !IsTileBlocked(x >> 4, y >> 4); }

// A start on a free tile: y first, then x.
bool DrawStart(CRand15& rnd, int32_t w, TPoint* out) {
    for (int32_t i = 0; i < kMaxDraws; ++i) {
        // The order of the two draws is part of the repeatable sequence; exchanging them would
        // change the printed figures.
        const int32_t y = static_cast<int32_t>(rnd.Next() % static_cast<uint32_t>(w));
        const int32_t x = static_cast<int32_t>(rnd.Next() % static_cast<uint32_t>(w));
        if (TileFree(x, y)) {
            *out = TPoint{x, y};
            return true;
        }
    }
    return false;
}

// A line on the game console and in the log.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
    // Longer text is cut to 255 characters and stays terminated.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text is passed through "%s" so that a percent sign in it is not read as a
    // format again.
    GetWorld().Console().Print("%s", line);
    LogMessage("%s", line);
}

// Multiplies before dividing to keep the whole-number percentage: 210 against 200 gives 21000 /
// 200 = 105. A zero reference gives 0 instead of a division by zero.
int64_t Percent(int64_t a, int64_t b) { return b == 0 ? 0 : a * 100 / b; }

int PfdN(CScriptStack&, const ScriptOperand&) {
    TogglePathTestWindow();
    return kNativeDone;
}

int TestPfN(CScriptStack&, const ScriptOperand&) {
    RunPathTestStatistics();
    return kNativeDone;
}

// Registration order, frozen.
const TModuleNative kPathTestNatives[] = {
    SigNative(PfdN, "pfd", "void"),
    SigNative(TestPfN, "testpf", "void"),
};

}  // namespace path_test_detail

using namespace path_test_detail;

CZRPathTestWindow::CZRPathTestWindow(CWindow* parent) : CWindow(parent, nullptr, WS_VISIBLE | WS_TRANSPARENT) {
    SetRect(kWindowRect, 1, 1);
    // Remembered only to be compared in OnItsMap, never to be read through.
    m_Map = GetCurrentMap();
    m_Finder = std::make_unique<CZRSmartPathfinder>(true);
}

bool CZRPathTestWindow::OnItsMap() const {
    const CZRMap* map = GetCurrentMap();
    // The address alone does not settle it, since a new map may be placed where a deleted one was;
    // the finder's side in tiles has to match as well. A finder without data passes on the
    // address.
    if (!map || map != m_Map) return false;
    const CZRSmartPathData* data = m_Finder ? m_Finder->GetData() : nullptr;
    return !data || data->Side() == static_cast<int32_t>(map->GetWidth() >> 4);
}

CZRPathTestWindow::~CZRPathTestWindow() {
    // A window constructed directly by a caller is not entered in g_Window and must not clear
    // another window's entry.
    if (g_Window == this) {
        g_Window = nullptr;
    }
}

void CZRPathTestWindow::Draw(CDC* dc, const TRect16&) {
    if (!dc || !g_Areas || !g_Areas->PixelsHandle()) return;
    dc->Blit(g_Areas.get(), Rect().left, Rect().top, std::min<int32_t>(g_Areas->Width(), 32000),
             std::min<int32_t>(g_Areas->Height(), 32000), 0, 0, kNoPixel, nullptr);
}

ErrName CZRPathTestWindow::GetOpaqueRects(TRect16* out, uint32_t* count) {
    *count = 0;
    if (!g_Areas || !g_Areas->PixelsHandle()) return nullptr;
    // Rectangles include their last pixel, hence the - 1: a picture 256 wide at left 256 covers
    // 256 to 511.
    const TRect16 picture{Rect().left, Rect().top, static_cast<int16_t>(Rect().left + g_Areas->Width() - 1),
                          static_cast<int16_t>(Rect().top + g_Areas->Height() - 1)};
    const TRect16 r = IntersectRect16(picture, Rect());
    if (r.left > r.right || r.top > r.bottom) return nullptr;
    out[0] = r;
    *count = 1;
    return nullptr;
}

void CZRPathTestWindow::OnMouse(uint32_t code, TPoint16 point) {
    const int32_t px = point.x - Rect().left, py = point.y - Rect().top;
    switch (code) {
    case EV_LBUTTONDOWN:
        m_Start = TileCentre(px, py);
        break;
    case EV_LBUTTONUP: {
        m_End = TileCentre(px, py);
        // The area points are fetched after the test finder's search and drawn over its route, so
        // a second run draws the route again on top of them. The game's route comes last and
        // covers both where they meet.
        const int32_t l1 = Measure(m_Finder.get(), kTestRouteColour);
        DrawPointList(GetSmartPathAreaPoints(), kAreaPointsColour);
        Measure(m_Finder.get(), kTestRouteColour);
        const int32_t l2 = Measure(g_pPathfinder(), kGameRouteColour);
        Invalidate(nullptr, 1);
        Report("Pathlen: %d/%d (+%d)", l1, l2, static_cast<int32_t>(int64_t{l1} - l2));
        break;
    }
    case EV_RBUTTONDOWN: {
        // Reading the picture anew wipes the routes drawn into it so far.
        ReloadAreasPicture();
        Invalidate(nullptr, 1);
        const TPoint c = TileCentre(px, py);
        CZRSmartPathData* data = m_Finder && OnItsMap() ? m_Finder->GetData() : nullptr;
        Report("Area: (%d)", data ? static_cast<int32_t>(data->AreaOfPoint(c.x, c.y)) : -1);
        break;
    }
    default:
        break;
    }
}

int32_t CZRPathTestWindow::Measure(CZRPathfinder* finder, uint32_t colour) {
    // A finder built for another map must not search this one.
    if (!finder || !OnItsMap()) return kNoRouteLength;
    CZRSPath path;
    // The goals are one shared object and FindPath is given only the start, so they have to be set
    // anew before each search.
    GetPathGoals().Begin(m_End.x, m_End.y, 0, nullptr);
    GetPathGoals().AddPoint(m_End.x, m_End.y);
    finder->FindPath(m_Start.x, m_Start.y, 0, 0, nullptr, &path);
    // Drawn before the end is checked, so a route that stops short can still be seen.
    if (colour != 0) DrawPointList(path.Points(), colour);
    const std::vector<TPoint>& pts = path.Points();
    if (pts.empty() || pts.back().x != m_End.x || pts.back().y != m_End.y) return kNoRouteLength;
    // The length carries 16 fraction bits: 64 map units are held as 4194304, and the shift gives
    // 64 back.
    return static_cast<int32_t>(path.GetLengthLeft() >> 16);
}

uint32_t RegisterPathTestScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterPathTestScriptFunctions", kPathTestNatives);
    return 0;
}

void FillPathTestScriptModuleSlot() { FillScriptModuleSlot(kPathTestModuleIndex, RegisterPathTestScriptFunctions); }

const TModuleNative* GetPathTestNatives(size_t* count) {
    *count = std::size(kPathTestNatives);
    return kPathTestNatives;
}

CZRPathTestWindow* GetPathTestWindow() { return g_Window; }
CBitmap* GetAreasPicture() { return g_Areas.get(); }

CBitmap* ReloadAreasPicture() {
    // The old picture is released first; when reading fails the result is null and nothing is
    // drawn until a later load succeeds.
    g_Areas.reset();
    const char* err = nullptr;
    g_Areas.reset(ReadBitmapPath(kAreasPicture, &err, false));
    return g_Areas.get();
}

void TogglePathTestWindow() {
    if (g_Window) {
        // Only the window goes. The picture stays, with the routes on it, and is shown again at
        // the next opening.
        delete g_Window;  // clears g_Window
        return;
    }
    if (!GetCurrentMap()) return;
    CDesktop* desktop = GameDesktop();
    // The picture comes with the window, so the first routes have something to be drawn on.
    if (!g_Areas) ReloadAreasPicture();
    g_Window = new CZRPathTestWindow(desktop);
    RedrawMapView();
}

void RunPathTestStatistics() {
    CZRPathTestWindow* w = g_Window;
    CZRMap* map = GetCurrentMap();
    if (!w || !map || !w->OnItsMap()) return;
    const TRect b = map->GetBounds();
    // The bounds include both edges, so 0 to 4095 makes a width of 4096. The one width limits the
    // draws of x and of y.
    const int32_t width = b.right - b.left + 1;
    if (width <= 0) return;
    CRand15 rnd;
    rnd.Seed(kStatsSeed);

    int64_t sumM = 0, sumL = 0, maxRatio = 0;
    for (int32_t i = 0; i < kShortPairs; ++i) {
        TPoint s;
        if (!DrawStart(rnd, width, &s)) break;
        TPoint e{0, 0};
        bool found = false;
        for (int32_t k = 0; k < kMaxDraws && !found; ++k) {
            // The end lies 0 to 499 units to the right of and below the start, each axis drawn by
            // itself.
            const int32_t dy = static_cast<int32_t>(rnd.Next() % kShortReach);
            const int32_t dx = static_cast<int32_t>(rnd.Next() % kShortReach);
            e = TPoint{s.x + dx, s.y + dy};
            // The bounds are tested first, so the tile lookup is reached only for points on the
            // map.
            found = e.x >= b.left && e.x <= b.right && e.y >= b.top && e.y <= b.bottom && TileFree(e.x, e.y);
        }
        if (!found) break;
        w->SetStart(s);
        w->SetEnd(e);
        const int64_t l = w->Measure(g_pPathfinder(), 0);
        const int64_t m = w->Measure(w->TestFinder(), 0);
        // The game's finder is the reference: 105 means that the test finder's route is 5 percent
        // longer. The maximum looks at each pair, the sums only at those whose reference length is
        // below the cut, which the 1000000000 of a missing route is not.
        maxRatio = std::max(maxRatio, Percent(m, l));
        if (l < kStatsCutLength) {
            sumM += m;
            sumL += l;
        }
    }
    Report("*** Short (<500) path stats ***");
    Report("Deviation (avg/max): %lld/%lld", static_cast<long long>(Percent(sumM, sumL)),
                  static_cast<long long>(maxRatio));

    // Seeding again keeps the long pairs independent of how many numbers the short block used up.
    rnd.Seed(kStatsSeed);
    int64_t sum = 0, maxLen = 0;
    for (int32_t i = 0; i < kLongPairs; ++i) {
        TPoint s;
        if (!DrawStart(rnd, width, &s)) break;
        TPoint e{0, 0};
        bool found = false;
        for (int32_t k = 0; k < kMaxDraws && !found; ++k) {
            const int32_t y = static_cast<int32_t>(rnd.Next() % static_cast<uint32_t>(width));
            const int32_t x = static_cast<int32_t>(rnd.Next() % static_cast<uint32_t>(width));
            e = TPoint{x, y};
            const uint64_t dx = static_cast<uint64_t>(std::abs(int64_t{x} - s.x));
            const uint64_t dy = static_cast<uint64_t>(std::abs(int64_t{y} - s.y));
            // The distance has to be strictly greater: 300 by 400 gives exactly 500 and is drawn
            // again.
            found = TileFree(x, y) && ISqrt64(dx * dx + dy * dy) > static_cast<uint64_t>(kShortReach);
        }
        if (!found) break;
        w->SetStart(s);
        w->SetEnd(e);
        const int64_t len = w->Measure(w->TestFinder(), 0);
        // There is no reference here, so both figures are lengths times 100: a route of 1234 units
        // counts as 123400.
        maxLen = std::max(maxLen, len * 100);
        sum += len;
    }
    Report("*** Long (>500) path stats ***");
    Report("Deviation (avg/max): %lld/%lld", static_cast<long long>(sum * 100 / kLongPairs),
                  static_cast<long long>(maxLen));
}

void ResetPathTest() {
    // The destructor clears g_Window, so a second call finds nothing to delete.
    if (g_Window) delete g_Window;
    g_Areas.reset();
}
