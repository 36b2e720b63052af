// brush_test_support.h -- the brushes' tests: a map with the edit workspace and the undo stack,
// a view window for the tools to lie over, grid hashes and map-to-view points.
#pragma once

#include "editor/tools/editor_bar.h"
#include "editor/tools/map_undo.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/view_projection.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_test_support.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/world/world.h"
#include "ingame/action_table.h"
#include "object/handle_table.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace brush_test {

constexpr uint32_t kVkCtrl = 17;
constexpr uint32_t kVkShift = 16;

// Fixture giving each test a fresh 4096 x 4096 map, which is 128 x 128 height cells of 32 units
// and 64 x 64 terrain cells of 64. The tool state, current map, undo stack and action table are
// global, so SetUp and TearDown reset them around the test.
class BrushTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToolState();
        view = new window_test::RecordingWindow(env.desktop, TRect16{0, 0, 639, 479}, 0);
        MakeMap(4095, 4095);
        AcquireEditWorkspace();
        SetMapUndo(std::make_unique<CZRMapUndo>(kMapUndoBudget));
        SetEditorStatusText("");
    }
    // The tool state goes first, while the map and the undo stack still exist. The current map
    // pointer is cleared before map.reset(), so the global does not point at a deleted map.
    void TearDown() override {
        ResetToolState();
        SetMapUndo(nullptr);
        ReleaseEditWorkspace();
        ResetActionTable();
        SetCurrentMap(nullptr);
        map.reset();
        ResetHandleTable();
    }
    // right and bottom are inclusive, so 4095 gives a width of 4096. A test may call this again
    // for another size; the old map is unset and destroyed before the world is reset and the new
    // one installed.
    void MakeMap(int32_t right, int32_t bottom) {
        SetCurrentMap(nullptr);
        map.reset();
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        map = std::make_unique<CZRMap>(TRect{0, 0, right, bottom});
        SetCurrentMap(map.get());
    }
    // Makes the tool current (the tests' tools are deleted by the tool state).
    template <class T> T* Current(T* tool) {
        SetCurrentTool(nullptr, tool);
        return tool;
    }
    // Binds Ctrl+Z (key 90) to undo and Ctrl+Y (key 89) to redo. Call it before PressUndo or
    // PressRedo, since TearDown resets the action table.
    void LoadUndoKeys() {
        const std::string xml = "<table><shortcut ctrl=\"yes\" key=\"90\" action=\"undo\"/><shortcut ctrl=\"yes\" key=\"89\" action=\"redo\"/></table>";
        ASSERT_EQ(GetActionTable().LoadBuffer(xml.data(), xml.size()), nullptr);
    }
    // Ctrl is faked as held in the window system, and the tool gets the key release directly. The
    // held keys are cleared afterwards so that later input is not taken as Ctrl input.
    void PressUndo(CZRToolWnd* tool) {
        env.ws.keysDown = {kVkCtrl};
        tool->OnKey(EV_KEYUP, 90, 0);
        env.ws.keysDown.clear();
    }
    void PressRedo(CZRToolWnd* tool) {
        env.ws.keysDown = {kVkCtrl};
        tool->OnKey(EV_KEYUP, 89, 0);
        env.ws.keysDown.clear();
    }

    CZRTerrain& Terrain() { return *map->GetTerrain(); }
    int32_t HeightCell(int32_t cx, int32_t cy) {
        // The grid is addressed in map units, so the cell index is scaled: cell 3 is read at 96.
        // Indices must not be negative, as the cast to unsigned would wrap them.
        return static_cast<int32_t>(Terrain().GetHeightGrid().Get(static_cast<uint32_t>(cx) * 32, static_cast<uint32_t>(cy) * 32));
    }
    // Writes the height alone; light and pass bits stay as they were until Settle.
    void SetHeightCell(int32_t cx, int32_t cy, int32_t h) {
        Terrain().GetHeightGrid().Set(static_cast<uint32_t>(cx) * 32, static_cast<uint32_t>(cy) * 32, static_cast<uint32_t>(h));
    }
    void FillHeights(int32_t h) {
        for (int32_t cy = 0; cy < static_cast<int32_t>(map->GetHeight() / 32); ++cy)
            for (int32_t cx = 0; cx < static_cast<int32_t>(map->GetWidth() / 32); ++cx) SetHeightCell(cx, cy, h);
    }
    int32_t TerrainCell(int32_t tx, int32_t ty) {
        // A terrain cell is 64 units wide and so covers 2 x 2 height cells.
        return static_cast<int32_t>(Terrain().GetTerrainGrid().Get(static_cast<uint32_t>(tx) * 64, static_cast<uint32_t>(ty) * 64));
    }
    void SetTerrainCell(int32_t tx, int32_t ty, int32_t t) {
        Terrain().GetTerrainGrid().Set(static_cast<uint32_t>(tx) * 64, static_cast<uint32_t>(ty) * 64, static_cast<uint32_t>(t));
    }
    void FillTerrain(int32_t t) {
        for (int32_t ty = 0; ty < static_cast<int32_t>(map->GetHeight() / 64); ++ty)
            for (int32_t tx = 0; tx < static_cast<int32_t>(map->GetWidth() / 64); ++tx) SetTerrainCell(tx, ty, t);
    }
    // Light and pass bits as the map keeps them after loading: recomputed from the rest.
    void Settle() {
        // The grid functions take inclusive corners, hence the last coordinate, 4095 on the
        // default map. Call Settle after filling heights or terrain and before a reference
        // MapHash, which covers the light and pass grids too.
        const int32_t r = static_cast<int32_t>(map->GetWidth()) - 1, b = static_cast<int32_t>(map->GetHeight()) - 1;
        ComputeLightGrid(Terrain().GetHeightGrid(), Terrain().GetLightGrid(), 0, 0, r, b);
        ClearPassBitsInRect(*map, 0, 0, r, b);
    }
    // The view point over a map point with the ground as it is now.
    static TPoint View(int32_t x, int32_t y) { return MapToViewPoint(x, y); }

    // FNV-1a over the raw bytes of the grid, wrapping modulo 2^64. The running value comes in as
    // h, so several grids chain into one hash and their order matters.
    static uint64_t Hash(const ZRGridBase& g, uint64_t h) {
        const auto* p = reinterpret_cast<const uint8_t*>(g.GetData());
        for (uint32_t i = 0; i < g.GetCellBytes(); ++i) h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }
    // Every grid a brush stroke writes.
    uint64_t MapHash() {
        uint64_t h = 14695981039346656037ull;
        h = Hash(Terrain().GetTerrainGrid(), h);
        h = Hash(Terrain().GetHeightGrid(), h);
        h = Hash(Terrain().GetLightGrid(), h);
        h = Hash(map->GetDecorGrid(), h);
        return Hash(map->GetPassGrid(), h);
    }

    // Members are destroyed in reverse order, so env, and the desktop with it, outlives the map.
    window_test::DesktopEnv env;
    window_test::RecordingWindow* view = nullptr;
    std::unique_ptr<CZRMap> map;
};

}  // namespace brush_test
