// select_tool.h -- the editor's default map tool: selecting, moving, copying, turning and
// deleting map objects.
//
// Selection: a left click picks the object under the pointer, a left drag on empty ground draws
// a rectangle, a double click takes every object of the picked object's class that the view
// shows. Objects being taken by the click or rectangle in progress wait in the pending list and
// join the selection when the button is released. A building or an item holder is always
// selected alone ("single"): it replaces the previous one and never joins a selection of other
// objects, and other objects replace it. Shift keeps the selection and toggles objects in and
// out of it. Areas are never selected.
//
// A selected object carries the mark 0x10000 in its flags and in its object-grid cell's flags;
// the map view draws it. The mark is editor state only: the object list writer leaves it out
// of "map.obj.xml".
//
// Dragging: a left press on a selected object that imports no settlement template drags the
// selection (with Ctrl: copies of the objects whose class may be cloned). The dragged objects
// go through a drag preview, which snaps them to their class's "snapdistance" grid and decides
// whether the drop is accepted. A rejected drop is undone: moved objects go back to where they
// stood, copies are deleted. While objects are dragged they do not block their own footprints.
//
// Deletion asks before a cave (both sides go) and before a town hall (its whole settlement
// goes); a refused question keeps that object selected and deletes the rest. The questions run
// in a modal message box whose idle pass keeps the edit game's frame running (EditorDialogIdle).
//
// Every handle is looked up at each use: an object that is gone is skipped.
#pragma once

#include "editor/tools/tool_wnd.h"
#include "game/objects/obj_list.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZRMapObj;

// The selected mark of map objects.
constexpr uint32_t kSelectedMark = 0x10000u;

// The preview the selection tool drags objects through. Add, Remove and MoveTo work on the
// objects of the drag; AllPlaceable is the drop test and Message its last reason.
class IZRDragPreview {
public:
    virtual ~IZRDragPreview() = default;
    // Starts the preview's periodic refresh (nothing for a preview without one).
    virtual void Start() {}
    virtual void Add(CZRMapObj* obj) = 0;
    // Takes the object out of the preview (nothing when it is not in it); deletes it when asked.
    virtual void Remove(CZRMapObj* obj, bool deleteIt) = 0;
    // Places the object at the map point snapped to its class's grid.
    virtual void MoveTo(CZRMapObj* obj, TPoint p) = 0;
    // True when every object of the preview may stand where it is (true for none).
    virtual bool AllPlaceable() = 0;
    // The reason the last test gave (a key of the text table).
    virtual const char* Message() const = 0;
};

// The preview the tool makes: the installed maker's, else the stand-in below.
using TDragPreviewMaker = std::unique_ptr<IZRDragPreview> (*)();
void SetDragPreviewMaker(TDragPreviewMaker maker);
std::unique_ptr<IZRDragPreview> MakeDragPreview();

// The drag preview the edit mode installs: the placement feedback's rules, shading and refresh.
std::unique_ptr<IZRDragPreview> MakePlacementDragPreview();

// The stand-in drag preview: snapping, and a drop test of the ground only (on the map, inside
// its bounds, buildings off water, land units off deep water, ships on deep water). Holds its
// objects by handle.
class CZRSimpleDragPreview : public IZRDragPreview {
public:
    ~CZRSimpleDragPreview() override;
    void Add(CZRMapObj* obj) override;
    void Remove(CZRMapObj* obj, bool deleteIt) override;
    void MoveTo(CZRMapObj* obj, TPoint p) override;
    bool AllPlaceable() override;
    const char* Message() const override { return m_Message; }

    // The test of one object; sets the message.
    virtual bool IsPlaceable(CZRMapObj* obj);
    bool Holds(const CZRMapObj* obj) const;

private:
    std::vector<uint16_t> m_Handles;
    const char* m_Message = "Left click to place";
};

// The snap step of a class's "snapdistance" (below 1, or unset, counts as 1) and a point snapped
// to it.
int32_t SnapDistanceOf(const CZRMapObj* obj);
TPoint SnapToGrid(TPoint p, int32_t step);

// What the selection tool opens in other parts of the editor; unset links do nothing.
struct TSelectToolLinks {
    // The object properties dialog for the objects (may be none).
    void (*showObjectProperties)(const std::vector<uint16_t>& handles) = nullptr;
    // An explorer showing the item holder.
    void (*showItemHolder)(CZRMapObj* holder) = nullptr;
    // The item holder's explorer item goes (the holder is being deleted).
    void (*removeItemHolderItem)(CZRMapObj* holder) = nullptr;
};
TSelectToolLinks& SelectToolLinks();

// Answers of the deletion questions.
using TDeleteQuestion = bool (*)(const char* text);
// Tests answer the deletion questions themselves (null: the message box).
void SetDeleteQuestionHook(TDeleteQuestion hook);

class CZRDefaultToolWnd : public CZRToolWnd {
    ZR_DECLARE_CLASS()
public:
    explicit CZRDefaultToolWnd(CWindow* viewWindow);
    // A drag in progress is put back; the selection is unmarked and emptied.
    ~CZRDefaultToolWnd() override;

    void OnKey(uint32_t code, uint32_t key, uint32_t character) override;
    void Draw(CDC*) override {}
    using CZRToolWnd::Draw;
    void UpdateStatus() override;
    void ReadSettings(CWindow*) override {}
    void ShowSettings(CWindow*) override {}
    void OnMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnLeftDrag(int32_t x, int32_t y) override;
    void OnLeftUp(int32_t x, int32_t y) override;
    void OnRightDown(int32_t x, int32_t y) override;
    void OnRightDrag(int32_t, int32_t) override {}
    void OnRightUp(int32_t, int32_t) override {}
    void OnLeftDouble(int32_t x, int32_t y) override;
    void OnRightDouble(int32_t, int32_t) override {}

    // Adds one object to the selection in progress by the selection rules; answers 0.
    int SelectObject(CZRMapObj* obj);
    // The pending objects the selection does not hold yet join it, in pending order.
    void RefreshSelection();
    void CenterViewOnSelection();
    static void MarkObjects(const ObjList& list);
    static void UnmarkObjects(const ObjList& list);
    static void MarkObject(CZRMapObj* obj);
    static void UnmarkObject(CZRMapObj* obj);
    // Deletes the selected objects; the objects whose question was refused stay selected.
    void DeleteSelection();
    // The properties of the selection: an item holder first in it is shown in an explorer,
    // anything else (also an empty selection) opens the object properties dialog.
    void ShowProperties();

    const ObjList& Selection() const { return m_Selection; }
    const ObjList& Pending() const { return m_Pending; }
    bool IsSingle() const { return m_Single; }
    bool IsShift() const { return m_Shift; }
    bool IsSelecting() const { return m_Selecting; }
    bool IsDragging() const { return m_Dragging; }
    bool IsCopying() const { return m_Copying; }
    CZRMapObj* DraggedObject() const;
    IZRDragPreview* Preview() const { return m_Preview.get(); }
    TPoint RectAnchor() const { return m_Anchor; }

protected:
    // The object under a view point (the map view's pick).
    virtual CZRMapObj* PickObject(TPoint viewPoint) const;
    virtual bool IsKeyHeld(uint32_t virtualKey) const;
    // The view whose rectangles the tool uses: its own window's, else the game's.
    CZRView* MapView() const;

private:
    void MoveSelectionTo(TPoint viewPoint);
    void SelectInRect(const TRect& viewRect);
    // Every object of the map rectangle whose class inherits from `filter` (any scripted class
    // without one), in grid walk order.
    void SelectInMapRect(const TRect& mapRect, const class CZRScriptClass* filter);
    void BeginDrag(CZRMapObj* obj, TPoint p);
    // The moved objects back exactly where the drag found them.
    void PutBack();
    void SetFrameRect(const TRect& rect);
    static bool IsCentralBuilding(CZRMapObj* obj);
    // One object that is no central building: it leaves its settlement (whose "maxpop" loses the
    // class's "house_pop_bonus", never below 0) and the explorer, then goes.
    void DeleteOne(CZRMapObj* obj);
    // The central building's whole settlement (every building of it, then the settlement), or
    // the building alone without one.
    void DeleteSettlementOf(uint16_t handle);
    void TurnSelection(TPoint viewPoint);

    TPoint m_ClickOffset{0, 0};
    TPoint m_Anchor{-1, -1};
    TPoint m_DragStart{0, 0};
    ObjList m_Selection;
    ObjList m_Pending;
    bool m_Single = false;
    bool m_Shift = false;
    bool m_Selecting = false;
    bool m_Dragging = false;
    bool m_Copying = false;
    uint16_t m_Dragged = 0xFFFF;
    std::unique_ptr<IZRDragPreview> m_Preview;
    // Where each moved object stood when the drag began (handle, position).
    std::vector<std::pair<uint16_t, TPoint>> m_Origins;
};

// The edit game's frame, run by the modal message boxes of the editor on each pass of their
// loop so the map and its schedulers go on while a question waits; then the editor UI's idle
// pass (the program's, which steps a scripted input), or a short rest without one.
void EditorDialogIdle();

// Makes the selection tool the map tools dialog's selection maker.
void RegisterSelectionToolMaker();
