// obj_place_tool.h -- the editor's object placement tool: places new objects of one script class
// on the edited map.
//
// The object to be placed follows the pointer as a preview object, shaded by whether it may stand
// there; a left click places it and puts the next one under the pointer. With a unit class a left
// drag lays out a block: a grid from the press point to the pointer, each step twice the class
// radius plus the panel's spacing (negative towards the left or top). Buildings get their
// settlement as they are placed: a central building founds one at the first free index, any
// other building joins the nearest settlement within reach (and takes its player), a class that
// imports a settlement template stamps the whole template instead of itself. A cave is placed in
// two clicks: the first side waits (also across a switch to another cave class) until the second
// is placed; then both are linked and each founds its own settlement.
//
// The settings panel (the map tools dialog's "EditorIni/PlaceObj.ini") holds the owning player
// (combo box 0x6000) and the block spacings (texts 26210 and 26211); the settings live for the
// whole process.
//
// The preview objects are real objects of the map: a map save while the tool is current is
// wrapped by HidePreviews and ShowPreviews so they are not written with it.
#pragma once

#include "editor/tools/object_feedback.h"
#include "editor/tools/tool_wnd.h"

#include <cstdint>
#include <vector>

class CBrowseable;
class CUITreeBrowser;
class CZRMapObj;
class CZRScriptClass;
class CZRTeleport;
class RndMap;

// Panel control ids.
enum : uint32_t {
    kIdPlacePlayers = 0x6000,
    kIdPlaceBlockFirst = 26208,
    kIdPlaceSpacingX = 26210,
    kIdPlaceSpacingY = 26211,
    kIdPlaceBlockLast = 26217,
};

// The status while the first side of a cave waits (translated with the context "editor").
extern const char kPlaceOtherCaveSide[]; // "Place the other side of the cave"

// The placement settings shared by every placement tool and its panel.
struct TObjPlaceSettings {
    int32_t player = 0; // 0..15, the selection of the panel's player list
    int32_t spacingX = 10;
    int32_t spacingY = 10;
};
TObjPlaceSettings& ObjPlaceSettings();
// Back to player 0 and spacings of 10.
void ResetObjPlaceSettings();

// The layout of a dragged block: the step between columns and rows and their counts. A step of
// 0 on either axis (a spacing of minus twice the radius) gives a single object.
struct TBlockLayout {
    int32_t stepX = 0, stepY = 0;
    int32_t columns = 1, rows = 1;
};
TBlockLayout ComputeBlockLayout(TPoint start, TPoint end, int32_t radius, int32_t spacingX, int32_t spacingY);

class CZRObjPlaceTool;

// The tool's preview: the general placement rules, plus the shipyard's distance from the map's
// edges (which even Shift does not lift), and the player of a joined settlement becoming the
// tool's current player.
class CZRObjPlaceFeedback : public CZRObjectFeedback {
public:
    explicit CZRObjPlaceFeedback(CZRObjPlaceTool* tool);
    bool IsPlaceable(CZRMapObj* obj) override;

    // How far inside the map's bounds a shipyard must stand on every side.
    static constexpr int32_t kShipyardEdgeMargin = 1024;

private:
    CZRObjPlaceTool* m_Tool;
};

class CZRObjPlaceTool : public CZRToolWnd {
    ZR_DECLARE_CLASS()
public:
    CZRObjPlaceTool(CWindow* viewWindow, CZRScriptClass* cls);
    // The cursor object and the block go; a waiting cave side that was not handed on is deleted.
    ~CZRObjPlaceTool() override;

    void Draw(CDC*) override {}
    using CZRToolWnd::Draw;
    void UpdateStatus() override;
    void Activate() override;
    void ReadSettings(CWindow* panel) override;
    void ShowSettings(CWindow* panel) override;
    void OnMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnLeftDrag(int32_t x, int32_t y) override;
    void OnLeftUp(int32_t x, int32_t y) override;
    void OnRightDown(int32_t x, int32_t y) override;
    void OnRightDrag(int32_t, int32_t) override {}
    void OnRightUp(int32_t, int32_t) override {}
    void OnLeftDouble(int32_t, int32_t) override {}
    void OnRightDouble(int32_t, int32_t) override {}
    // Another cave tool takes over a waiting cave side.
    void OnReplaced(CZRToolWnd* next) override;

    // Around a map save: the preview objects go (their positions kept) and come back as new
    // objects at the same points.
    void HidePreviews();
    void ShowPreviews();

    CZRScriptClass* GetClass() const { return m_Class; }
    CZRMapObj* GetCursorObject() const;
    const std::vector<CZRMapObj*>& GetBlock() const { return m_Block; }
    CZRTeleport* GetWaitingCave() const;
    bool HandedCaveOn() const { return m_CaveHandedOn; }
    CZRObjPlaceFeedback& Preview() { return m_Preview; }

    // The panel the settings are read from and written to: the current tool's owner when it is a
    // panel of the map tools dialog, else null.
    virtual CWindow* SettingsPanel() const;

protected:
    // The map point under a view point.
    virtual TPoint MapPointOf(TPoint viewPoint) const;
    // The settlement templates "importsettlement" names: the edit game's, or null.
    virtual RndMap* SettlementTemplates() const;

private:
    bool IsUnitClass() const;
    bool IsBuildingClass() const;
    void ClearBlock();
    // Founds a settlement at the first free index for the current player and the building's
    // class and lets the building join it; false when none could be made.
    bool FoundSettlement(CZRMapObj* building);
    void PlaceBuilding(CZRMapObj* obj);
    void PlaceCave(CZRTeleport* cave);
    // Stamps the class's settlement template at the object; false when there is no template to
    // stamp with.
    bool StampTemplate(CZRMapObj* obj);
    // Writes a reason (a static text; null: the preview's last message) into the status line.
    void ShowStatus(const char* reason = nullptr);
    // The placed class's name, for the log.
    const char* ClassName() const;

    CZRObjPlaceFeedback m_Preview;
    CZRScriptClass* m_Class;
    uint16_t m_Cursor = 0xFFFF;
    std::vector<CZRMapObj*> m_Block;
    std::vector<TPoint> m_SavedPoints;
    TPoint m_SavedCursor{-1, -1};
    TPoint m_BlockStart{0, 0};
    uint16_t m_WaitingCave = 0xFFFF;
    bool m_CaveHandedOn = false;
};

// The class branch of the map tools dialog's tree: every class with an "edittree_pos" stands at
// the path it names ("Buildings/Green/Town hall"), sorted by that path.
void FillClassTree(CUITreeBrowser* browser, CBrowseable* root);

// Makes the placement tool and the class branch the map tools dialog's makers.
void RegisterObjPlaceToolMakers();
