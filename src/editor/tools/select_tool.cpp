/*
 * The map editor's selection tool: mouse and keys pick, frame, drag, copy, turn and delete map
 * objects. A left press picks an object or starts a frame, drag steps move the selection through a
 * drag preview or rebuild a pending list, and the release merges that list or checks the drop and
 * stamps footprints again. Objects are kept as 16-bit handles and looked up at each use, so one
 * that has gone meanwhile is skipped. A drag preview deletes whatever it still lists when it goes,
 * so the tool takes its objects out of the preview first. Deleting a central building takes its
 * whole settlement.
 */
#include "editor/tools/select_tool.h"

#include "editor/tools/object_feedback.h"

#include "editor/documents/adv_pages.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/buildings/building.h"
#include "game/buildings/inn.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/settlement.h"
#include "game/buildings/teleport.h"
#include "game/buildings/town_hall.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "ingame/action_table.h"
#include "object/handle_table.h"
#include "view/map_view.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

ZR_IMPLEMENT_CLASS(CZRDefaultToolWnd, CZRToolWnd, "CZRDefaultToolWnd")

namespace select_tool_detail {

// The handle that stands for no object; HandleOf gives it for null and ObjOf turns it back into
// null.
constexpr uint16_t kNoObject = 0xFFFF;
// The question texts are also the keys for the translation table, so a changed spelling looks up
// another entry.
const char kQuestionCave[] = "Do you realy want to delete both sides of this cave?";
const char kQuestionTownHall[] = "Do you realy want to delete this townhall and the whole settlement?";

// Null means the built-in preview, as a null g_Question means the real message box.
TDragPreviewMaker g_PreviewMaker = nullptr;
TDeleteQuestion g_Question = nullptr;

// Gives null for an empty handle, for one without an object and for an object that is no map
// object, so callers need one test for the three.
CZRMapObj* ObjOf(uint16_t handle) {
    if (handle == kNoObject) return nullptr;
    auto* h = static_cast<CHandleObject*>(GetHandleObject(handle));
    return h ? ZrCast<CZRMapObj>(h) : nullptr;
}

uint16_t HandleOf(const CZRMapObj* obj) { return obj ? static_cast<uint16_t>(obj->GetHandle()) : kNoObject; }

// A class flag: set when the class gives it a value other than 0.
bool ClassFlag(int32_t value) { return value != 0 && value != kUnsetInt; }
// An unset class value counts as 0, so it can be added to or taken from a population without a
// test.
int32_t ClassValue(int32_t value) { return value == kUnsetInt ? 0 : value; }
bool TextSet(const std::string& text) { return !text.empty() && text != kUnsetText; }

// Buildings and item holders are selected one at a time; SelectObject keeps them apart from the
// other objects.
bool IsSingleKind(CZRMapObj* obj) { return (obj->dwFlags & kMapObjBuilding) || ZrCast<CZRItemHolder>(obj); }

// Without a language table the key itself is shown, so keys are written as readable English.
const char* Translate(const char* key, const char* context) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, context) : key;
}

// A copy, so that a loop over it may change the list or delete objects on the way.
std::vector<uint16_t> HandlesOf(const ObjList& list) { return {list.Handles().begin(), list.Handles().end()}; }

// The questions' keys: Y answers Yes, N and Escape No.
int32_t QuestionKeys(uint32_t key, uint32_t character) {
    // The typed character goes before the key code, which is used when there is none. A result of
    // -1 means the key answers nothing.
    const uint32_t c = character ? character : key;
    if (c == 'Y' || c == 'y') return kEditorBoxYes;
    if (c == 'N' || c == 'n' || key == 27) return kEditorBoxNo;
    return -1;
}

// Nobody can answer without a desktop: the object is kept.
bool AskDeletion(const char* text) {
    LogMessage("Editor: %s", text);
    if (g_Question) return g_Question(text);
    const TZREditorUI& ui = GetEditorUI();
    if (!ui.windowSystem) return false;
    // Any result other than Yes, such as a closed box, keeps the object.
    return RunMessageDialog(ui.windowSystem, kYesNoLayout, text, kEditorBoxText, EditorDialogIdle, kUITypeTable,
                            QuestionKeys) == kEditorBoxYes;
}

// The terrain code under a map point, or -1 off the grid.
int32_t TerrainAt(CZRMap& map, TPoint p) {
    CZRTerrain* terrain = map.GetTerrain();
    // Negative coordinates are turned away before the casts to unsigned below.
    if (!terrain || p.x < 0 || p.y < 0) return -1;
    const ZRGridNibble& grid = terrain->GetTerrainGrid();
    if (static_cast<uint32_t>(p.x) >= grid.GetWidth() || static_cast<uint32_t>(p.y) >= grid.GetHeight()) return -1;
    return static_cast<int32_t>(grid.Get(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)));
}

TPoint ClampToBounds(TPoint p, const TRect& b) {
    // std::clamp needs its lower limit not above its upper one; the inner max ensures that for an
    // inverted rectangle, which then yields left or top. With left 0 and right 100, x = 130
    // becomes 100; with right -1 it becomes 0.
    return TPoint{std::clamp(p.x, b.left, std::max(b.left, b.right)), std::clamp(p.y, b.top, std::max(b.top, b.bottom))};
}

// The rectangle between two corners, left <= right and top <= bottom.
TRect Normalised(TPoint a, TPoint b) {
    // A frame pulled from (50, 40) to (20, 90) becomes left 20, top 40, right 50, bottom 90.
    return TRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace select_tool_detail

using namespace select_tool_detail;

// ---- the drag preview ----

void SetDragPreviewMaker(TDragPreviewMaker maker) { g_PreviewMaker = maker; }

namespace {

// The placement feedback as the drag's preview: what it still lists when it goes belongs to it,
// as with the stand-in.
class CZRPlacementDragPreview : public IZRDragPreview {
public:
    void Start() override { m_Feedback.Start(); }
    void Add(CZRMapObj* obj) override { m_Feedback.Add(obj); }
    void Remove(CZRMapObj* obj, bool deleteIt) override { m_Feedback.Remove(obj, deleteIt); }
    void MoveTo(CZRMapObj* obj, TPoint p) override { m_Feedback.MoveTo(obj, p); }
    bool AllPlaceable() override { return m_Feedback.AllPlaceable(); }
    // The fallback text makes the result non-null, as UpdateStatus passes it straight to the
    // translation.
    const char* Message() const override {
        const char* m = m_Feedback.GetMessage();
        return m ? m : kFeedbackPlace;
    }

private:
    CZRObjectFeedback m_Feedback;
};

}  // namespace

std::unique_ptr<IZRDragPreview> MakePlacementDragPreview() { return std::make_unique<CZRPlacementDragPreview>(); }

// A maker that returns null falls through to the simple preview, so the tool can use its preview
// without a test. The tool calls this in its constructor: a maker set later affects the next tool.
std::unique_ptr<IZRDragPreview> MakeDragPreview() {
    if (g_PreviewMaker)
        if (std::unique_ptr<IZRDragPreview> p = g_PreviewMaker()) return p;
    return std::make_unique<CZRSimpleDragPreview>();
}

// No object, no class or a distance below 1 gives 1, which SnapToGrid takes as no snapping.
int32_t SnapDistanceOf(const CZRMapObj* obj) {
    const CZRScriptClass* cls = obj ? obj->GetScriptClass() : nullptr;
    const int32_t s = cls ? cls->m_snapdistance : 1;
    return s < 1 ? 1 : s;
}

TPoint SnapToGrid(TPoint p, int32_t step) {
    if (step <= 1) return p;
    // Integer division drops the remainder towards zero: with step 8, 21 becomes 16 and -5 becomes
    // 0.
    return TPoint{step * (p.x / step), step * (p.y / step)};
}

CZRSimpleDragPreview::~CZRSimpleDragPreview() {
    // What is still listed belongs to the preview.
    const std::vector<uint16_t> handles = m_Handles;
    // Emptied before the deletions, so the loop walks a copy and the preview no longer lists an
    // object that is being deleted.
    m_Handles.clear();
    for (uint16_t h : handles)
        if (CZRMapObj* o = ObjOf(h)) DeleteMapObject(o);
}

bool CZRSimpleDragPreview::Holds(const CZRMapObj* obj) const {
    return obj && std::find(m_Handles.begin(), m_Handles.end(), HandleOf(obj)) != m_Handles.end();
}

// Refuses duplicates, so the single erase in Remove is enough to let an object go.
void CZRSimpleDragPreview::Add(CZRMapObj* obj) {
    if (!obj || Holds(obj)) return;
    m_Handles.push_back(HandleOf(obj));
}

// An object that is not listed is left alone, even with `deleteIt` set.
void CZRSimpleDragPreview::Remove(CZRMapObj* obj, bool deleteIt) {
    if (!Holds(obj)) return;
    m_Handles.erase(std::find(m_Handles.begin(), m_Handles.end(), HandleOf(obj)));
    if (deleteIt) DeleteMapObject(obj);
}

void CZRSimpleDragPreview::MoveTo(CZRMapObj* obj, TPoint p) {
    if (!obj) return;
    obj->SetPos(SnapToGrid(p, SnapDistanceOf(obj)), true, true);
}

// Stops at the first object that does not fit, so the message stays the one for that object. An
// empty list counts as placeable, and so does a handle whose object has gone.
bool CZRSimpleDragPreview::AllPlaceable() {
    for (uint16_t h : m_Handles)
        if (CZRMapObj* o = ObjOf(h); o && !IsPlaceable(o)) return false;
    return true;
}

bool CZRSimpleDragPreview::IsPlaceable(CZRMapObj* obj) {
    m_Message = "Left click to place";
    CZRMap* map = GetCurrentMap();
    if (!obj || !map || !obj->IsOnMap()) return false;
    const TRect& b = map->GetBounds();
    // The bounds are inclusive on all four sides, in line with ClampToBounds, so an object pushed
    // to the edge is still on the map.
    if (obj->x < b.left || obj->x > b.right || obj->y < b.top || obj->y > b.bottom) {
        m_Message = "Object is out of map";
        return false;
    }
    const CZRScriptClass* cls = obj->GetScriptClass();
    if (!cls) return true;
    // Off the grid this is -1, which is neither water code: a land object passes the terrain rules
    // there and a water unit is refused.
    const int32_t t = TerrainAt(*map, obj->GetPos());
    const bool water = t == static_cast<int32_t>(kTerrainShallowWater) || t == static_cast<int32_t>(kTerrainDeepWater);
    // A shipyard is exempt both from the deep-water rule for water units and from the ban on
    // buildings in water.
    const bool shipyard = cls->IsHeirOf("BaseShipyard");
    if (!ClassFlag(cls->m_water_unit) || shipyard) {
        // A building by its class tree or by its kind (a class library may have no "Building").
        const bool building = cls->IsHeirOf("Building") || (obj->dwFlags & kMapObjBuilding);
        if (building && water && !shipyard) {
            m_Message = "Buildings cannot be placed on water";
            return false;
        }
        // Walkers may stand in shallow water, only deep water stops them; an eagle is an animal
        // but is left out of this rule.
        const bool walker = cls->IsHeirOf("Unit") || (cls->IsHeirOf("Animal") && !cls->IsHeirOf("Eagle"));
        if (walker && t == static_cast<int32_t>(kTerrainDeepWater)) {
            m_Message = "Units cannot be placed on deep water";
            return false;
        }
    } else if (t != static_cast<int32_t>(kTerrainDeepWater)) {
        // Shallow water is not enough for a water unit; any code but deep water ends here.
        m_Message = "Object must be placed on deep water";
        return false;
    }
    return true;
}

// ---- links and questions ----

TSelectToolLinks& SelectToolLinks() {
    static TSelectToolLinks links;
    return links;
}

void SetDeleteQuestionHook(TDeleteQuestion hook) { g_Question = hook; }

// Runs between two passes of the question box's loop, so the edited game goes on playing while the
// box is open. Without an idle function of the program, the sleep of 10 ms holds the loop to about
// 100 passes a second.
void EditorDialogIdle() {
    if (CZREditGame* game = GetEditGame())
        if (game->Play()) LogMessage("\nAn error occured during play");
    // Then the program's own pass between two pumps (a scripted input steps there); the box's
    // loop has no frame clock of its own.
    if (const TZREditorUI& ui = GetEditorUI(); ui.idle) ui.idle();
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- the tool ----

CZRDefaultToolWnd::CZRDefaultToolWnd(CWindow* viewWindow) : CZRToolWnd(viewWindow), m_Preview(MakeDragPreview()) {
    m_Selection.SetOwned(true);
    m_Pending.SetOwned(true);
    // Read at once, because Shift may already be down when the tool is chosen; OnKey refreshes it
    // afterwards.
    m_Shift = IsKeyHeld(kVirtualKeyShift);
    m_Preview->Start();
    SetEditorStatusText("");
    SetEditorBrushSizeText("");
}

// Ends an unfinished drag first: copies are deleted, moved objects return to their origins. Only
// then are the marks cleared and the objects taken out of the preview.
CZRDefaultToolWnd::~CZRDefaultToolWnd() {
    if (m_Dragging) {
        if (m_Copying) {
            // The copies were never dropped: they go without a question.
            for (uint16_t h : HandlesOf(m_Selection))
                if (CZRMapObj* o = ObjOf(h)) {
                    // Out of the preview before the deletion, so its list keeps no handle of a
                    // deleted object.
                    m_Preview->Remove(o, false);
                    if (IsCentralBuilding(o)) DeleteSettlementOf(h);
                    else DeleteOne(o);
                }
            m_Selection.Handles().clear();
        } else {
            PutBack();
            // BeginDrag cleared the pass bits of these objects; they are stamped again at the
            // places PutBack restored.
            for (uint16_t h : HandlesOf(m_Selection))
                if (CZRMapObj* o = ObjOf(h)) StampObjectFootprint(o);
        }
        m_Dragging = false;
    }
    UnmarkObjects(m_Pending);
    m_Pending.Handles().clear();
    for (uint16_t h : HandlesOf(m_Selection))
        if (CZRMapObj* o = ObjOf(h)) {
            // Without this the reset below would delete the selected objects from the map together
            // with the preview.
            m_Preview->Remove(o, false);
            UnmarkObject(o);
        }
    m_Selection.Handles().clear();
    m_Preview.reset();
}

// Without a desktop or window system a key counts as released.
bool CZRDefaultToolWnd::IsKeyHeld(uint32_t virtualKey) const {
    CDesktop* desktop = Desktop();
    CWindowSystem* ws = desktop ? desktop->WindowSystem() : nullptr;
    return ws && ws->IsKeyDown(virtualKey);
}

CZRView* CZRDefaultToolWnd::MapView() const {
    if (CZRView* v = View()) return v;
    return GetMapView();
}

CZRMapObj* CZRDefaultToolWnd::PickObject(TPoint viewPoint) const {
    CZRView* view = MapView();
    return view ? view->GetObjectAt(viewPoint) : nullptr;
}

CZRMapObj* CZRDefaultToolWnd::DraggedObject() const { return ObjOf(m_Dragged); }

void CZRDefaultToolWnd::MarkObject(CZRMapObj* obj) {
    if (!obj) return;
    obj->SetMapFlags(kSelectedMark);
    obj->RefreshVisible();
}

void CZRDefaultToolWnd::UnmarkObject(CZRMapObj* obj) {
    if (!obj) return;
    obj->ClearObjFlags(kSelectedMark);
    obj->RefreshVisible();
}

void CZRDefaultToolWnd::MarkObjects(const ObjList& list) {
    for (uint16_t h : HandlesOf(list)) MarkObject(ObjOf(h));
}

void CZRDefaultToolWnd::UnmarkObjects(const ObjList& list) {
    for (uint16_t h : HandlesOf(list)) UnmarkObject(ObjOf(h));
}

// Sorts a picked object into the pending or the selected list by m_Single, m_Selecting and
// m_Shift. Presses and frames fill the pending list, which RefreshSelection merges later; a Shift
// click on an existing selection of ordinary objects edits that selection directly. The result is
// 0 on every path and tells the caller nothing.
int CZRDefaultToolWnd::SelectObject(CZRMapObj* obj) {
    if (!obj) return 0;
    const uint16_t h = HandleOf(obj);
    const bool single = IsSingleKind(obj);
    if (ZrCast<CZRArea>(obj)) return 0;
    auto& pending = m_Pending.Handles();
    // The first object decides whether this is a selection of one building or holder or a group of
    // ordinary objects.
    if (m_Selection.Handles().empty() && pending.empty()) {
        pending.push_back(h);
        m_Single = single;
        MarkObject(obj);
        return 0;
    }
    if (single) {
        // A building or holder never joins a selection of other objects.
        if (!m_Single) return 0;
        if (m_Shift && !pending.empty() && pending.front() == h) {
            pending.clear();
            return 0;
        }
        // Old marks are cleared before the new one is set: the object may be in one of these
        // lists, and the other order would wipe its mark.
        UnmarkObjects(m_Pending);
        pending.clear();
        UnmarkObjects(m_Selection);
        m_Selection.Handles().clear();
        pending.push_back(h);
        MarkObject(obj);
        return 0;
    }
    if (m_Single) {
        // The selection list keeps the building until the button is released.
        UnmarkObjects(m_Pending);
        pending.clear();
        m_Single = false;
        pending.push_back(h);
        MarkObject(obj);
        return 0;
    }
    // A frame gathers into the pending list even with Shift held, so its result can be rebuilt on
    // each mouse move without touching the selection.
    if (m_Selecting || !m_Shift) {
        if (m_Pending.Contains(h)) {
            if (m_Shift) {
                m_Pending.RemoveFirst(h);
                UnmarkObject(obj);
            }
        } else {
            pending.push_back(h);
            MarkObject(obj);
        }
        return 0;
    }
    // Shift and a simple click toggle the object in the selection.
    if (m_Selection.RemoveFirst(h)) {
        UnmarkObject(obj);
    } else {
        m_Selection.Handles().push_back(h);
        MarkObject(obj);
    }
    return 0;
}

// Adds without duplicates and leaves the pending list as it is, so calling it on the press and
// again on the release does no harm.
void CZRDefaultToolWnd::RefreshSelection() {
    for (uint16_t h : m_Pending.Handles()) m_Selection.AddUnique(h);
}

void CZRDefaultToolWnd::CenterViewOnSelection() {
    // 64-bit sums, so that many large coordinates do not overflow. Objects at (100, 200) and (300,
    // 400) centre the view on map point (200, 300).
    int64_t sx = 0, sy = 0, n = 0;
    for (uint16_t h : m_Selection.Handles())
        if (CZRMapObj* o = ObjOf(h)) {
            sx += o->x;
            sy += o->y;
            ++n;
        }
    // Handles without an object are not counted; with none left the division below would be by
    // zero.
    if (n == 0) return;
    const TPoint v = MapToViewPoint(static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n));
    if (CZRView* view = MapView()) view->CenterAt(v.x, v.y);
}

void CZRDefaultToolWnd::SetFrameRect(const TRect& rect) {
    CZRView* view = MapView();
    if (!view) return;
    // The old outline is invalidated before the rectangle is replaced, otherwise the previous
    // frame would stay on the screen.
    view->InvalidateOutline(view->GetFrameRect());
    view->SetFrameRect(rect);
    view->InvalidateOutline(rect);
}

void CZRDefaultToolWnd::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    // Refreshed before the return below, so Shift is followed even while a button is held.
    m_Shift = IsKeyHeld(kVirtualKeyShift);
    // Keys are ignored during a mouse action; a deletion now would take objects out of a running
    // drag.
    if (m_LeftHeld || m_RightHeld) return;
    CWindowSystem* keys = Desktop() ? Desktop()->WindowSystem() : nullptr;
    const int32_t action =
        GetActionTable().LookupKey(static_cast<int32_t>(code), static_cast<int32_t>(key), static_cast<int32_t>(character), keys);
    if (action == ACT_DELOBJECTS) {
        DeleteSelection();
        return;
    }
    if (action == ACT_OBJPROPS) {
        ShowProperties();
        return;
    }
    CZRToolWnd::OnKey(code, key, character);
}

// A drag's message goes before the frame's text, and that before the object under the pointer.
void CZRDefaultToolWnd::UpdateStatus() {
    std::string text;
    if (m_Dragging) {
        text = Translate(m_Preview->Message(), "");
    } else if (m_Selecting) {
        text = Translate("Selecting object(s)", "editor");
    } else {
        CZRMapObj* o = PickObject(GetCurrentPos());
        const CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
        if (!cls) {
            text = Translate("Object: [ None ]", "editor");
        } else {
            text = Translate("Object: [ %s1 ]", "editor");
            // Only the first placeholder is replaced; a translation without it is shown as it
            // stands.
            if (const size_t at = text.find("%s1"); at != std::string::npos) text.replace(at, 3, cls->m_display_name);
        }
    }
    if (text.size() > 999) text.resize(999);
    SetEditorStatusText(text);
}

void CZRDefaultToolWnd::OnMove(int32_t, int32_t) { UpdateStatus(); }

// Starts a drag of the whole selection with `obj` as the reference. With Ctrl held at the press,
// clones are dragged and the originals stay; otherwise the objects themselves move and their old
// places are kept for PutBack.
void CZRDefaultToolWnd::BeginDrag(CZRMapObj* obj, TPoint p) {
    CZRMap* map = GetCurrentMap();
    m_Dragged = HandleOf(obj);
    m_Dragging = true;
    const TPoint v = MapToViewPoint(obj->x, obj->y);
    // Keeps the object from jumping to the pointer: drawn at (200, 150) and pressed at (210, 155),
    // the offset is (10, 5), and a pointer at (260, 155) then puts it at (250, 150).
    m_ClickOffset = TPoint{p.x - v.x, p.y - v.y};
    m_DragStart = p;
    m_Origins.clear();
    if (IsKeyHeld(kVirtualKeyCtrl)) {
        m_Copying = true;
        UnmarkObjects(m_Pending);
        m_Pending.Handles().clear();
        for (uint16_t h : HandlesOf(m_Selection)) {
            CZRMapObj* source = ObjOf(h);
            const CZRScriptClass* cls = source ? source->GetScriptClass() : nullptr;
            // An object that cannot be cloned stays in place and drops out of the selection, which
            // is replaced by the copies below.
            if (!cls || !ClassFlag(cls->m_can_be_cloned)) continue;
            CZRMapObj* copy = source->Clone();
            if (!copy) continue;
            m_Pending.Handles().push_back(HandleOf(copy));
            // The pointer now leads the copy of the pressed object, not the original.
            if (source == obj) m_Dragged = HandleOf(copy);
            if (ZrCast<CZRScriptObj>(copy)) {
                // The copy joins the groups of its source. They are collected first, so no group
                // changes during the walk, and one registered under several names is taken once.
                std::vector<CZRGroupQuery*> groups;
                GetGroupRegistry().ForEachEntry([&](const std::string&, CZRAQuery* q) {
                    auto* g = ZrCast<CZRGroupQuery>(q);
                    if (g && g->ContainsObj(source) && std::find(groups.begin(), groups.end(), g) == groups.end())
                        groups.push_back(g);
                });
                for (CZRGroupQuery* g : groups) g->AddObj(copy);
            }
            if (auto* b = (copy->dwFlags & kMapObjBuilding) ? ZrCast<CZRBuilding>(copy) : nullptr) {
                if (CZRSettlement* s = FindSettlement(b->GetSettlementHandle())) {
                    // The copy stands in its settlement's list like every building of it, so the
                    // settlement's deletion takes it too.
                    s->AddBuilding(b);
                    // DeleteOne takes the same bonus off again: with a bonus of 10 a limit of 40
                    // rises to 50 here and returns to 40 when the copy is deleted.
                    s->maxpop += ClassValue(cls->m_house_pop_bonus);
                }
            }
        }
        // The copies replace the originals in the selection by way of the pending list; their
        // marks are set on release.
        UnmarkObjects(m_Selection);
        m_Selection.Handles().clear();
        RefreshSelection();
        UnmarkObjects(m_Pending);
        m_Pending.Handles().clear();
    } else {
        m_Copying = false;
        for (uint16_t h : HandlesOf(m_Selection)) {
            CZRMapObj* o = ObjOf(h);
            if (!o) continue;
            // Lifted so that it does not block its own destination.
            const TPoint old = o->GetPos();
            m_Origins.emplace_back(h, old);
            o->SetPos(kOffMapPoint, true, true);
            // The object goes back to its old point right after this, but its pass bits stay
            // cleared until StampObjectFootprint runs at the end of the drag.
            if (map) ClearFootprintPassBits(*map, o->GetEntity(), old.x, old.y);
            o->SetPos(old, true, true);
        }
    }
    for (uint16_t h : HandlesOf(m_Selection))
        if (CZRMapObj* o = ObjOf(h)) {
            o->SetDir(o->GetDir().x, o->GetDir().y);
            m_Preview->Add(o);
        }
}

void CZRDefaultToolWnd::OnLeftDown(int32_t x, int32_t y) {
    const TPoint p{x, y};
    if (CZRMapObj* obj = PickObject(p)) {
        // An anchor of (-1, -1) means no frame, so OnLeftDrag does not start one from a press on
        // an object.
        m_Anchor = TPoint{-1, -1};
        // A press on an object that is already selected keeps the selection, so a whole group can
        // be dragged by any member.
        if (!m_Shift && !(obj->dwFlags & kSelectedMark)) {
            UnmarkObjects(m_Selection);
            m_Selection.Handles().clear();
        }
        SelectObject(obj);
        RefreshSelection();
        const CZRScriptClass* cls = obj->GetScriptClass();
        // The mark is tested again because a Shift click may just have deselected the object. One
        // whose class names a settlement to import can be selected but not dragged.
        if ((obj->dwFlags & kSelectedMark) && !(cls && TextSet(cls->m_importsettlement))) BeginDrag(obj, p);
    } else {
        if (!m_Shift) {
            UnmarkObjects(m_Selection);
            m_Selection.Handles().clear();
        }
        m_Anchor = p;
        SetFrameRect(TRect{x, y, x, y});
    }
    UpdateStatus();
}

void CZRDefaultToolWnd::MoveSelectionTo(TPoint viewPoint) {
    CZRMap* map = GetCurrentMap();
    CZRMapObj* dragged = DraggedObject();
    if (!map || !dragged) return;
    const TPoint v = ClampToMap(TPoint{viewPoint.x - m_ClickOffset.x, viewPoint.y - m_ClickOffset.y});
    const TPoint t = CZRView::ScreenToMap(v.x, v.y);
    // Taken once before the loop, as the dragged object is in the selection and moves too. From
    // (100, 100) to (130, 90) the step is (30, -10), so another object at (40, 50) goes to (70,
    // 40). Each target is clamped by itself, so distances can shrink at the map's edge.
    const TPoint d{t.x - dragged->x, t.y - dragged->y};
    for (uint16_t h : HandlesOf(m_Selection))
        if (CZRMapObj* o = ObjOf(h))
            m_Preview->MoveTo(o, ClampToBounds(TPoint{o->x + d.x, o->y + d.y}, map->GetBounds()));
    SetEditorModified(true);
}

// Restores positions only; the callers stamp the footprints afterwards. The origins are cleared,
// so a second call does nothing.
void CZRDefaultToolWnd::PutBack() {
    for (const auto& [h, p] : m_Origins)
        if (CZRMapObj* o = ObjOf(h)) o->SetPos(p, true, true);
    m_Origins.clear();
}

void CZRDefaultToolWnd::OnLeftDrag(int32_t x, int32_t y) {
    // Makes SelectObject gather into the pending list for the rest of this mouse action.
    m_Selecting = true;
    UpdateStatus();
    if (m_Dragging) {
        MoveSelectionTo(TPoint{x, y});
        return;
    }
    if (m_Anchor.x == -1 && m_Anchor.y == -1) return;
    const TRect r = Normalised(m_Anchor, TPoint{x, y});
    SetFrameRect(r);
    SelectInRect(r);
}

void CZRDefaultToolWnd::SelectInMapRect(const TRect& mapRect, const CZRScriptClass* filter) {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    // The walk must not see the objects change under it: collect first.
    std::vector<uint16_t> found;
    map->WalkSlots(TRectWalkShape{mapRect}, 0xFFFFFFFFu, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        const CZRScriptClass* cls = o->GetScriptClass();
        if (o->dwFlags != 0 && cls && (!filter || cls->InheritsFrom(filter))) found.push_back(HandleOf(o));
        // False lets the walk go on to the next object.
        return false;
    });
    for (uint16_t h : found) SelectObject(ObjOf(h));
}

void CZRDefaultToolWnd::SelectInRect(const TRect& viewRect) {
    // The pending list is rebuilt on every move; the selection's marks stay.
    UnmarkObjects(m_Pending);
    m_Pending.Handles().clear();
    // An object can be both pending and selected; unmarking the pending list took its mark away,
    // so the selection's marks are set again.
    MarkObjects(m_Selection);
    // Every scripted object: those that inherit from "Object", or all of them in a class library
    // without that root class.
    CZRSCRegistry* reg = GetSCRegistry();
    SelectInMapRect(CZRView::ScreenRectToMap(viewRect), reg ? reg->FindClass("Object") : nullptr);
}

// Ends a press. After a drag that does not fit, copies are deleted and moved objects go back;
// after a frame or click, the pending objects join the selection. The drag state is reset last, as
// the steps before depend on it.
void CZRDefaultToolWnd::OnLeftUp(int32_t, int32_t) {
    if (m_Dragging) {
        if (!m_Preview->AllPlaceable()) {
            if (m_Copying) {
                for (uint16_t h : HandlesOf(m_Selection))
                    if (CZRMapObj* o = ObjOf(h)) m_Preview->Remove(o, false);
                DeleteSelection();
            } else {
                PutBack();
            }
        }
        // Needed after a good drop and after PutBack alike, since the pass bits were cleared when
        // the drag began.
        for (uint16_t h : HandlesOf(m_Selection))
            if (CZRMapObj* o = ObjOf(h)) StampObjectFootprint(o);
        m_Origins.clear();
    } else {
        // Merged before the pending list is cleared, or the framed objects would be lost.
        RefreshSelection();
        UnmarkObjects(m_Pending);
        m_Pending.Handles().clear();
        MarkObjects(m_Selection);
        // Right and bottom lie below left and top, which leaves the view without a frame.
        SetFrameRect(TRect{0, 0, -1, -1});
    }
    // After a plain move the pressed object is still pending. Clearing it removes its mark, and
    // marking the selection brings that back.
    UnmarkObjects(m_Pending);
    m_Pending.Handles().clear();
    MarkObjects(m_Selection);
    for (uint16_t h : HandlesOf(m_Selection))
        if (CZRMapObj* o = ObjOf(h)) m_Preview->Remove(o, false);
    m_Selecting = false;
    m_Dragging = false;
    m_Copying = false;
    m_Dragged = kNoObject;
    UpdateStatus();
}

// Gathers the objects of the same class, or of a class derived from it, in the visible part of the
// map. They stay pending until OnLeftUp merges them.
void CZRDefaultToolWnd::OnLeftDouble(int32_t x, int32_t y) {
    CZRMapObj* obj = PickObject(TPoint{x, y});
    if (!obj || !obj->GetScriptClass()) return;
    m_Selecting = true;
    CZRSCRegistry* reg = GetSCRegistry();
    const CZRScriptClass* filter = reg ? reg->FindClass(obj->GetScriptClass()->GetName().c_str()) : nullptr;
    CZRView* view = MapView();
    CZRMap* map = GetCurrentMap();
    if (view && map && filter) {
        TRect r = CZRView::ScreenRectToMap(view->GetVisibleRect());
        // The view can show more than the map; the search is cut to the map's bounds.
        RectClip(&r, map->GetBounds());
        SelectInMapRect(r, filter);
    }
    m_Selecting = false;
}

// Looks only at the first selected object for an item holder, as holders are selected alone. A
// holder never reaches the general properties, even when its own link is not set.
void CZRDefaultToolWnd::ShowProperties() {
    const auto& sel = m_Selection.Handles();
    if (!sel.empty())
        if (CZRMapObj* first = ObjOf(sel.front()); first && ZrCast<CZRItemHolder>(first)) {
            if (SelectToolLinks().showItemHolder) SelectToolLinks().showItemHolder(first);
            return;
        }
    if (SelectToolLinks().showObjectProperties) SelectToolLinks().showObjectProperties(HandlesOf(m_Selection));
}

void CZRDefaultToolWnd::TurnSelection(TPoint viewPoint) {
    const TPoint q = CZRView::ScreenToMap(viewPoint.x, viewPoint.y);
    for (uint16_t h : HandlesOf(m_Selection))
        if (CZRMapObj* o = ObjOf(h)) {
            // The difference points from the clicked point to the object, so with Shift it turns
            // away: an object at (100, 100) and a click at (130, 100) give the direction (-30, 0).
            if (m_Shift) o->SetDir(o->x - q.x, o->y - q.y);
            else o->FacePoint(q);
            SetEditorModified(true);
        }
}

void CZRDefaultToolWnd::OnRightDown(int32_t x, int32_t y) {
    CZRMapObj* obj = PickObject(TPoint{x, y});
    // A right click on a selected object shows properties; anywhere else, also on an unselected
    // object, it turns the selection.
    if (obj && (obj->dwFlags & kSelectedMark)) {
        ShowProperties();
        return;
    }
    TurnSelection(TPoint{x, y});
}

bool CZRDefaultToolWnd::IsCentralBuilding(CZRMapObj* obj) {
    const CZRScriptClass* cls = obj ? obj->GetScriptClass() : nullptr;
    return obj && (obj->dwFlags & kMapObjBuilding) && cls && ClassFlag(cls->m_is_central_building);
}

// Deletes one object that does not take a settlement with it. The settlement, the links and the
// open pages are dealt with first, as they still need the object; DeleteMapObject comes last.
void CZRDefaultToolWnd::DeleteOne(CZRMapObj* obj) {
    const CZRScriptClass* cls = obj->GetScriptClass();
    if (auto* b = (obj->dwFlags & kMapObjBuilding) ? ZrCast<CZRBuilding>(obj) : nullptr)
        if (CZRSettlement* s = FindSettlement(b->GetSettlementHandle())) {
            const int32_t bonus = cls ? ClassValue(cls->m_house_pop_bonus) : 0;
            // Held at 0, so a bonus larger than the current limit cannot make it negative.
            s->maxpop = std::max(0, s->maxpop - bonus);
            s->RemoveBuilding(b);
        }
    const bool holder = ZrCast<CZRItemHolder>(obj) != nullptr;
    if (holder && SelectToolLinks().removeItemHolderItem) SelectToolLinks().removeItemHolderItem(obj);
    auto* so = ZrCast<CZRScriptObj>(obj);
    if (so && ((obj->dwFlags & kMapObjUnit) || holder) && so->GetItemCount() > 0)
        for (CUIAdvPropertyPage* page : std::vector<CUIAdvPropertyPage*>(OpenPropertyPages())) page->SetModified("ItemsLocator");
    m_Preview->Remove(obj, false);
    DeleteMapObject(obj);
}

void CZRDefaultToolWnd::DeleteSettlementOf(uint16_t handle) {
    auto* b = ZrCast<CZRBuilding>(ObjOf(handle));
    // Also the way out for a building that already went with another settlement's deletion earlier
    // in the same pass.
    if (!b) return;
    CZRSettlement* s = FindSettlement(b->GetSettlementHandle());
    // Without a settlement only the building itself goes.
    if (!s) {
        m_Preview->Remove(b, false);
        DeleteMapObject(b);
        return;
    }
    // Walks a copy, because RemoveBuilding changes the settlement's own list.
    for (uint16_t h : std::vector<uint16_t>(s->GetBuildings().begin(), s->GetBuildings().end())) {
        CZRBuilding* member = FindBuilding(h);
        if (!member) continue;
        s->RemoveBuilding(member);
        m_Preview->Remove(member, false);
        DeleteMapObject(member);
    }
    // A central building its settlement does not list goes with it all the same.
    if (auto* still = ZrCast<CZRBuilding>(ObjOf(handle))) {
        s->RemoveBuilding(still);
        m_Preview->Remove(still, false);
        DeleteMapObject(still);
    }
    if (CZRMap* map = GetCurrentMap())
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
            if (map->GetSettlement(i) == s) {
                // The settlement goes after its buildings, and the walk stops here because `s`
                // must not be used any more.
                map->DeleteSettlement(i);
                break;
            }
}

// Works in two passes: ordinary objects are deleted at once, while central buildings are
// collected, with a question where one is due, and deleted with their settlements afterwards.
// Objects the user wants to keep remain selected.
void CZRDefaultToolWnd::DeleteSelection() {
    std::vector<uint16_t> central;
    std::deque<uint16_t> kept;
    auto addCentral = [&central](CZRMapObj* b) {
        // Two selected sides of one cave name each other; the search keeps each handle in the list
        // once.
        const uint16_t h = HandleOf(b);
        if (std::find(central.begin(), central.end(), h) == central.end()) central.push_back(h);
    };
    for (uint16_t h : HandlesOf(m_Selection)) {
        CZRMapObj* o = ObjOf(h);
        if (!o) continue;
        if (!IsCentralBuilding(o)) {
            DeleteOne(o);
            continue;
        }
        // Not null here: IsCentralBuilding is true only for an object with a class.
        const CZRScriptClass* cls = o->GetScriptClass();
        // A single building goes without a question. For an inn its record is deleted now, while
        // the building its path is taken from still exists.
        if (ClassFlag(cls->m_is_single_building)) {
            if (cls->IsHeirOf("Inn"))
                if (auto* hall = ZrCast<CZRTownHall>(o)) DeleteInnRecord(GetInnPathOfBuilding(hall));
            addCentral(o);
            continue;
        }
        auto* cave = ZrCast<CZRTeleport>(o);
        const char* question = cave ? Translate(kQuestionCave, "editor") : Translate(kQuestionTownHall, "");
        if (!AskDeletion(question)) {
            kept.push_back(h);
            continue;
        }
        addCentral(o);
        if (cave)
            if (CZRMapObj* other = ObjOf(cave->GetDestination()); other && (other->dwFlags & kMapObjBuilding))
                addCentral(other);
    }
    // Set before the settlements go, so the selection holds no handles of the buildings deleted
    // below.
    m_Selection.Handles() = kept;
    for (uint16_t h : central) DeleteSettlementOf(h);
    SetEditorModified(true);
    // Sent last, when the selection and the map are in their final state.
    NotifyAllPages("Selection");
}

// ---- registration ----

namespace select_tool_detail {

CZRToolWnd* MakeSelectionTool(CWindow* viewWindow) { return new CZRDefaultToolWnd(viewWindow); }

}  // namespace select_tool_detail

// Stores the function only; a tool is built when the maker is called, so this has to run before
// the selection tool is first asked for.
void RegisterSelectionToolMaker() { MapToolMakers().selection = &select_tool_detail::MakeSelectionTool; }
