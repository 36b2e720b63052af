// terrain_brush.h -- the editor's terrain paint brush.
//
// The brush paints terrain indices into the map's terrain grid (64-unit cells): one terrain, a
// terrain drawn at random per cell from every terrain of one type (the game's unsynchronised
// generator, never the synchronised one), or water with its shore. Water keeps a ring of shore
// (12) wherever land lies within four cells of it, deep water (13) inside; painting land next to
// water turns the water that now touches land into shore. New water flattens the ground under
// it to height 0 and clears its decorations. After each step the brush recomputes the pass bits
// of the changed area, deletes what can no longer stand there and redraws.
//
// Each step pushes an undo snapshot; a stroke is undone as a whole. The snapshots reach as far
// as a step can change anything: the shore repair four cells past the brush and the ground the
// flattening moved.
//
// The right button picks the terrain under the pointer; the map tools tree follows (its item
// is selected while the settings panel stays open), when the tree exists.
#pragma once

#include "editor/tools/tool_wnd.h"

#include <cstdint>
#include <vector>

class CZRTerrainType;

// Terrain kinds of the terrain table's "type".
enum : int32_t {
    kTerrainKindInvalid = 0,
    kTerrainKindGrass = 1,
    kTerrainKindGround = 2,
    kTerrainKindSand = 3,
    kTerrainKindWater = 4,
    kTerrainKindRocks = 5,
    kTerrainKindRoads = 6,
};
// The shore and water indices the water brush paints.
constexpr int32_t kTerrainShore = 12;
constexpr int32_t kTerrainWater = 13;

// The terrain table the brush reads: the current game's, or the one set here (tests); null puts
// the game's back.
void SetTerrainBrushTable(const CZRTerrainType* table, int32_t count);
const CZRTerrainType* GetTerrainBrushTable(int32_t* count);
// The name of a terrain kind ("Grass" ... "Roads", "Invalid"), untranslated.
const char* TerrainKindName(int32_t kind);

class CZRTerrainBrush : public CZRSizedBrush {
public:
    // One terrain: that terrain. Several: every terrain of the first one's kind, at random;
    // the water kind paints water with its shore instead.
    CZRTerrainBrush(CWindow* viewWindow, const std::vector<int32_t>& terrains);

    // 0, 1, 2, 3 and 5 for the sizes 0..4.
    int32_t GetSize() const override { return m_Size + (m_Size > 3 ? 1 : 0); }
    int32_t GetCellSize() const override { return 64; }

    void ReadSettings(CWindow* panel) override;
    void ShowSettings(CWindow* panel) override;
    void UpdateStatus() override;
    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnLeftDrag(int32_t x, int32_t y) override;
    void OnLeftUp(int32_t x, int32_t y) override;
    void OnRightDown(int32_t x, int32_t y) override;
    void OnRightDrag(int32_t x, int32_t y) override;
    void OnRightUp(int32_t x, int32_t y) override;

    // Paints the brush area around the map point (see the file note).
    void PutTerrainPixel(int32_t x, int32_t y);

    int32_t GetTerrain() const { return m_Terrain; }
    int32_t GetKind() const { return m_Kind; }
    const std::vector<int32_t>& GetList() const { return m_List; }
    // False without a map or work area: the brush then paints nothing.
    bool CanPaint() const;

private:
    // The terrain index under a view point, or -1 off the map.
    int32_t TerrainAt(int32_t x, int32_t y, TPoint* mapPoint) const;
    // The list becomes every terrain of the brush's kind, in table order.
    void RebuildList();
    // A single-terrain brush whose terrain is water (flattens the ground under it).
    bool PaintsWater() const;
    // Selects the tree item of the terrain (or of its kind) keeping the open panel.
    void SelectTreeItem(int32_t terrain, bool kindItem);
    void PushUndo(int32_t x, int32_t y, bool newStroke);
    // The work area's shared marks buffer, or null without a work area.
    uint8_t* Marks() const;

    int32_t m_Terrain = -1;
    int32_t m_Kind = 0;
    int32_t m_LastX = 0;
    int32_t m_LastY = 0;
    std::vector<int32_t> m_List;
};
