// wall_tool.h -- the wall placement tool: a settlement's fortification from the towers, wall
// segments and gates of one wall set.
//
// A wall set is named by the "wall_set" value of the script classes: every class with the same
// value belongs to the set, and inheritance from "Tower", "Wall" or "Gate" tells its kind. A
// segment or gate connects at the two entity points of kind 7 (its ends, offsets in map units
// from its position) and carries one point of kind 8 (its marker) that orients it.
//
// The designer clicks a first tower next to a settlement, then moves the pointer: the tool
// attaches, at the wall's current end, the piece whose far end comes nearest to the pointer and
// previews it with a tower at that far end; each click places both and the wall grows until a
// right click ends it. Within 35 units of an existing tower the tool reuses that tower instead
// of building one. Ctrl offers gates instead of segments, Shift reverses the tie-break between
// equally near pieces, and the panel chooses the tower kind ("Auto": the kind whose marker lies
// nearest the settlement's central building). Only the first tower is tested against the map
// and the settlement rules; every piece joins the first tower's settlement and takes its player.
// A first tower that finds no settlement (Shift, or a reused tower) starts a wall that joins
// none. A set without towers, or without pieces of the kind asked for, places nothing and says
// so in the panel.
//
// Game thread only.
#pragma once

#include "editor/tools/map_tools_dlg.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/tool_wnd.h"

#include <cstdint>
#include <string>
#include <vector>

class CBrowseable;
class CUITreeBrowser;
class CZRMapObj;
class CZRScriptClass;
class CZRSettlement;

extern const char kPlaceDefenceLayout[]; // "EditorIni/PlaceDefence.ini"

// Panel controls.
enum : uint32_t {
    kIdWallTowerCombo = 0xa0004,
    kIdWallStatus = 45057,
};

// Entity point kinds of the wall pieces.
constexpr int32_t kWallEndPoint = 7;
constexpr int32_t kWallMarkerPoint = 8;
// Existing towers and walls within this distance are reused (towers) or left alone (walls).
constexpr int32_t kWallSnapDistance = 35;

// Status texts (keys of the text table, context "editor").
extern const char kWallStatusPlayer[];    // "Player %d1"
extern const char kWallStatusCantPlace[]; // "Can't place"
extern const char kWallStatusNoTowers[];  // "This wall set has no towers"
extern const char kWallStatusNoPieces[];  // "This wall set has no pieces of this kind"

// One wall segment or gate class: its two ends and marker (entity point offsets; (0, 0) where
// the entity has none) and the class.
struct TWallPiece {
    TPoint ends[2]{{0, 0}, {0, 0}};
    TPoint marker{0, 0};
    CZRScriptClass* cls = nullptr;
};
// The piece record of a class from its entity's points: the first two of kind 7, the last of
// kind 8.
TWallPiece MakeWallPiece(CZRScriptClass* cls);

// Every class of the registry once (in name order) whose "wall_set" is set, as (set, class),
// sorted by the set's text.
struct TWallSetClass {
    std::string set;
    CZRScriptClass* cls = nullptr;
};
std::vector<TWallSetClass> WallSetClasses();
// The distinct non-empty set names of WallSetClasses, in that order.
std::vector<std::string> WallSetNames();

// Adds one item per wall set whose name begins with the prefix (and has no item under the
// parent yet), each as the parent's last child with the panel "EditorIni/PlaceDefence.ini".
void AddWallSetItems(CUITreeBrowser* browser, CBrowseable* parent, const char* prefix);

// The tree item of a wall set: selecting it makes a wall placement tool for the set current.
class CZRWallSetItem : public CZRWallToolItem {
public:
    CZRWallSetItem(const char* text, int32_t kind, const std::string& set);
    void OnSelect() override;
    // The previews are objects of the map: they leave it while the map is saved or changed, and
    // come back at the last pointer position. With endWall the wall in progress ends too (its
    // settlement and end belong to the map that goes).
    void HidePreviews(bool endWall);
    void ShowPreviews();

    const std::string& WallSet() const { return m_Set; }

protected:
    CZRMapToolItem* MakeSibling(const char* name) const override;

private:
    std::string m_Set;
};

class CZRWallPlaceTool;

// The tool's preview: only the first tower of a wall runs the general placement test; every
// other piece is accepted and takes the player of the wall's settlement.
class CZRWallPreview : public CZRObjectFeedback {
public:
    explicit CZRWallPreview(CZRWallPlaceTool* tool) : m_Tool(tool) {}
    bool IsPlaceable(CZRMapObj* obj) override;

private:
    CZRWallPlaceTool* m_Tool;
};

class CZRWallPlaceTool : public CZRToolWnd {
    ZR_DECLARE_CLASS()
public:
    CZRWallPlaceTool(CWindow* viewWindow, const std::string& wallSet);
    // The snapped tower (an existing object) leaves the preview; the previews still listed go
    // with it.
    ~CZRWallPlaceTool() override;

    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void Draw(CDC*) override {}
    using CZRToolWnd::Draw;
    void UpdateStatus() override {}
    void Activate() override;
    void ReadSettings(CWindow* panel) override;
    void ShowSettings(CWindow* panel) override;
    void OnMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t, int32_t) override {}
    void OnLeftDrag(int32_t, int32_t) override {}
    void OnLeftUp(int32_t x, int32_t y) override;
    void OnRightDown(int32_t, int32_t) override {}
    void OnRightDrag(int32_t, int32_t) override {}
    void OnRightUp(int32_t x, int32_t y) override;
    void OnLeftDouble(int32_t, int32_t) override {}
    void OnRightDouble(int32_t, int32_t) override {}

    // The previews are objects of the map: they leave it while the map is saved or changed, and
    // come back at the last pointer position. With endWall the wall in progress ends too (its
    // settlement and end belong to the map that goes).
    void HidePreviews(bool endWall);
    void ShowPreviews();

    const std::string& WallSet() const { return m_Set; }
    const std::vector<TWallPiece>& Walls() const { return m_Walls; }
    const std::vector<TWallPiece>& Gates() const { return m_Gates; }
    const std::vector<CZRScriptClass*>& Towers() const { return m_Towers; }
    CZRSettlement* Settlement() const;
    bool IsStarted() const { return m_Started; }
    TPoint WallEnd() const { return m_WallEnd; }
    CZRScriptClass* TowerClass() const { return m_TowerClass; }
    CZRMapObj* SegmentPreview() const { return m_Segment; }
    CZRMapObj* TowerPreview() const { return m_Tower; }
    CZRMapObj* SnappedTower() const { return m_Snapped; }
    const TWallPiece* ChosenPiece() const { return m_Chosen; }
    int32_t ChosenEnd() const { return m_ChosenEnd; }
    int32_t Player() const { return m_Player; }
    bool IsReversed() const { return m_Reversed; }
    CZRWallPreview& Preview() { return m_Preview; }
    // The status text last written (translated).
    const std::string& Status() const { return m_Status; }

    // Ctrl held: gates instead of wall segments (one flag for the process).
    static bool GateMode();
    static void SetGateMode(bool on);

private:
    friend class CZRWallPreview;
    void PlaceTowerPreviewAt(TPoint t);
    void WriteStatus(CWindow* panel);
    // The first object inheriting from the class within kWallSnapDistance of the point that is
    // not `except`, or null.
    CZRMapObj* FindNear(TPoint p, const char* baseClass, const CZRMapObj* except) const;
    void JoinWallSettlement(CZRMapObj* obj);

    CZRWallPreview m_Preview;
    std::string m_Set;
    std::vector<TWallPiece> m_Walls;
    std::vector<TWallPiece> m_Gates;
    std::vector<CZRScriptClass*> m_Towers;
    uint16_t m_Settlement = 0xFFFF;
    bool m_Started = false;
    TPoint m_WallEnd{0, 0};
    CZRScriptClass* m_TowerClass = nullptr;
    CZRMapObj* m_Segment = nullptr;
    const TWallPiece* m_SegmentPiece = nullptr;
    int32_t m_SegmentEnd = 0;
    CZRMapObj* m_Tower = nullptr;
    CZRMapObj* m_Snapped = nullptr;
    const TWallPiece* m_Chosen = nullptr;
    TPoint m_Last{0, 0};
    int32_t m_Player = 0;
    bool m_Reversed = false;
    int32_t m_ChosenEnd = 0;
    std::string m_Status;
};

// Makes the wall tool maker of the map tools dialog (a wall kind is the index of a set in
// WallSetNames). While no class tree is registered, the tree gets a "Walls" branch with every
// wall set instead.
void RegisterWallToolMaker();
