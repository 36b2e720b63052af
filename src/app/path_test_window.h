// path_test_window.h -- the developers' path finder test window: a picture of the map's areas at
// one pixel per tile, on which two clicks pick a start and an end and the routes of a smart path
// finder of the window's own and of the game's path finder are drawn and measured. The script
// functions "pfd" (open or close the window) and "testpf" (statistics over many random pairs)
// run from the chat line's "/" statements; they fill the path finder test's place (41st) in the
// module list:
//   pfd     "void"
//   testpf  "void"
//
// The picture is "areas_ex.bmp" of the map folder ("CurrentMap/"), as `zrdev path areas` makes
// it. The statistics draw their pairs from the program's own 15-bit generator seeded with 12345,
// so two runs on one map print the same figures on every computer.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/window.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CBitmap;
class CScriptEngine;
class CZRPathfinder;
class CZRSmartPathfinder;
struct TModuleNative;

constexpr size_t kPathTestModuleIndex = 40;
// The length of a route that does not reach the end.
constexpr int32_t kNoRouteLength = 1000000000;
// Reference lengths from here on leave a pair out of the averages.
constexpr int32_t kStatsCutLength = 10000000;
constexpr char kAreasPicture[] = "CurrentMap/areas_ex.bmp";
// Route colours (blue | green << 8 | red << 16).
constexpr uint32_t kTestRouteColour = 0xFFFF00;
constexpr uint32_t kAreaPointsColour = 0xFF2F2F;
constexpr uint32_t kGameRouteColour = 0x20FF20;

class CZRPathTestWindow : public CWindow {
public:
    // On `parent` (null: a window of its own, for tools and tests) at (256, 0)-(1280, 1024); the
    // test finder is built for the current map at once.
    explicit CZRPathTestWindow(CWindow* parent);
    ~CZRPathTestWindow() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    // Only the picture covers what lies below: the window is transparent, the rest of it shows
    // the view through.
    ErrName GetOpaqueRects(TRect16* out, uint32_t* count) override;

    // The route from the start point to the end point by `finder`, drawn onto the areas picture in
    // `colour` (0: not drawn); its length in map units, kNoRouteLength when it misses the end.
    int32_t Measure(CZRPathfinder* finder, uint32_t colour);
    CZRSmartPathfinder* TestFinder() const { return m_Finder.get(); }
    void SetStart(TPoint p) { m_Start = p; }
    void SetEnd(TPoint p) { m_End = p; }

    // The map the test finder was built for is still the current one.
    bool OnItsMap() const;

private:
    TPoint m_Start{0, 0}, m_End{0, 0};
    std::unique_ptr<CZRSmartPathfinder> m_Finder;
    const void* m_Map = nullptr;
};

uint32_t RegisterPathTestScriptFunctions(CScriptEngine& engine);
void FillPathTestScriptModuleSlot();
const TModuleNative* GetPathTestNatives(size_t* count);

// "pfd": deletes the window when it exists, else opens it on the game's desktop (a window of its
// own without one) and redraws the map view.
void TogglePathTestWindow();
CZRPathTestWindow* GetPathTestWindow();
// "testpf": the statistics of 950 short and 900 long pairs on the console; nothing without the
// window or a map.
void RunPathTestStatistics();
// The areas picture, loaded anew from kAreasPicture (null when it cannot be read).
CBitmap* ReloadAreasPicture();
CBitmap* GetAreasPicture();
// Drops the window and the picture (program end, tests).
void ResetPathTest();
