/*
 * Builds fortifications on the map one piece at a time, from script classes that share a wall-set
 * name, and adds those sets to the editor's tool tree. Pointer moves choose a piece and put real
 * map objects in place as previews. A left release keeps them by taking them off the preview list
 * undeleted, then advances the wall end; a right release ends the wall. OnMove must run before
 * each click, because it supplies the tower that the click needs. The wall's settlement is held as
 * a handle, and gate mode is one flag shared by all tools.
 */
#include "editor/tools/wall_tool.h"

#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/map_tool_makers.h"
#include "engine/core/isqrt.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "session/presentation.h"
#include "view/map_view.h"

#include <algorithm>
#include <cstring>
#include <deque>

ZR_IMPLEMENT_CLASS(CZRWallPlaceTool, CZRToolWnd, "CZRWallPlaceTool")

const char kPlaceDefenceLayout[] = "EditorIni/PlaceDefence.ini";
// WriteStatus looks for the token %d1 after translation, so a translated text must keep it for the
// player number to appear.
const char kWallStatusPlayer[] = "Player %d1";
const char kWallStatusCantPlace[] = "Can't place";
const char kWallStatusNoTowers[] = "This wall set has no towers";
const char kWallStatusNoPieces[] = "This wall set has no pieces of this kind";

namespace wall_tool_detail {

// The constructor clears this, so a new tool starts with wall segments; after that OnKey follows
// Ctrl.
bool g_GateMode = false;
// Starting values for the searches below. IntDistance stays near 65535 at most, so the first
// candidate measured beats either of them.
constexpr int64_t kFar = 2000000000;
constexpr int64_t kAutoFar = 200000000;

const char* Tr(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    // With no table loaded the key itself is shown, which works because the keys are readable
    // English.
    return table ? table->Translate(key, "editor") : key;
}

const char* TrGame(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key) : key;
}

int64_t Squared(TPoint a, TPoint b) {
    // Widened before subtracting: a difference of 50000 squares to 2500000000, which would
    // overflow 32 bits.
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

int32_t IntDistance(TPoint a, TPoint b) {
    const int64_t sq = Squared(a, b);
    // The root takes 32 bits, so larger squares are capped: (0,0) to (3,4) gives 5, but points
    // more than about 65535 units apart all measure the same.
    return static_cast<int32_t>(ISqrt(sq > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(sq)));
}

TPoint Add(TPoint a, TPoint b) {
    return TPoint{a.x + b.x, a.y + b.y};
}
TPoint Sub(TPoint a, TPoint b) {
    return TPoint{a.x - b.x, a.y - b.y};
}

// The first entity point of the kind, or (0, 0).
TPoint FirstPoint(CZRScriptClass* cls, int32_t kind) {
    Entity* e = cls ? cls->GetEntity() : nullptr;
    if (!e) return TPoint{0, 0};
    for (const TEntityPoint& p : e->points)
        if (p.type == kind) return TPoint{p.x, p.y};
    return TPoint{0, 0};
}

bool ClassSet(const std::string& value) {
    // Only compares with the marker text for an unset value. Emptiness is a separate matter, which
    // ClassLabel and WallSetNames test themselves.
    return value != kUnsetText;
}

std::string ClassLabel(CZRScriptClass* cls) {
    const std::string& shown =
        ClassSet(cls->m_display_name) && !cls->m_display_name.empty() ? cls->m_display_name : cls->GetName();
    return TrGame(shown.c_str());
}

// The view draws an object that came or moved only where its rows are redrawn: the tool marks
// the view around every piece it makes, moves, places or takes away. The box holds the tallest
// piece (a tower with its roof and flag) and the widest (a stretch of wall).
void InvalidateAround(const CZRMapObj* obj) {
    if (!obj || !obj->IsOnMap()) return;
    const TPoint v = MapToViewPoint(obj->x, obj->y);
    // Most of the box lies above the point: view point (500, 400) marks 400 to 600 across and 220
    // to 460 down.
    InvalidateMapViewRect(TRect{v.x - 100, v.y - 180, v.x + 100, v.y + 60});
}

// Takes a preview object out and deletes it, its place redrawn.
void DropPreview(CZRObjectFeedback& preview, CZRMapObj*& obj) {
    if (!obj) return;
    // Must come before the removal, since InvalidateAround ignores an object that is no longer on
    // the map.
    InvalidateAround(obj);
    obj->RefreshVisible();
    // True deletes the object; the calls elsewhere that pass false leave it standing on the map.
    // The caller's pointer is then cleared through the reference, so a second call does nothing.
    preview.Remove(obj, true);
    obj = nullptr;
}

// Carries the class name through the single user pointer that the map's enumeration hands to
// InheritsFromBase.
struct TTestBase {
    const char* name;
};
int InheritsFromBase(CZRMapObj* obj, void* user) {
    const CZRScriptClass* c = obj ? obj->GetScriptClass() : nullptr;
    return c && c->IsHeirOf(static_cast<TTestBase*>(user)->name) ? 1 : 0;
}

// Until a class tree lists the wall sets under its strongholds, they get a branch of their own.
void FillWallSetBranch(CUITreeBrowser* browser, CBrowseable* root) {
    if (!browser || !root) return;
    auto* walls = RegisterTreeItem(new CUIPanelBrowseable("Walls", nullptr, true));
    browser->AddItem(walls, root, kAddLastChild);
    AddWallSetItems(browser, walls, "");
}

CZRToolWnd* MakeWallTool(CWindow* view, int32_t kind) {
    const std::vector<std::string> sets = WallSetNames();
    // The kind is an index into a list rebuilt on each call, so it only means the same set while
    // the registry yields the same names. An index out of range makes no tool.
    if (kind < 0 || static_cast<size_t>(kind) >= sets.size()) return nullptr;
    return new CZRWallPlaceTool(view, sets[static_cast<size_t>(kind)]);
}

} // namespace wall_tool_detail

using namespace wall_tool_detail;

// ---- wall sets ----

TWallPiece MakeWallPiece(CZRScriptClass* cls) {
    TWallPiece piece;
    piece.cls = cls;
    Entity* e = cls ? cls->GetEntity() : nullptr;
    if (!e) return piece;
    int ends = 0;
    for (const TEntityPoint& p : e->points) {
        // The count guards the array: a third end point fails both tests and is ignored. The order
        // of the points in the entity decides which end is 0 and which is 1, and the tool relies
        // on those indices.
        if (p.type == kWallEndPoint && ends < 2)
            piece.ends[ends++] = TPoint{p.x, p.y};
        else if (p.type == kWallMarkerPoint)
            piece.marker = TPoint{p.x, p.y};
    }
    return piece;
}

std::vector<TWallSetClass> WallSetClasses() {
    std::vector<TWallSetClass> out;
    CZRSCRegistry* registry = GetSCRegistry();
    if (!registry) return out;
    for (const auto& [key, cls] : registry->GetClassMap()) {
        // The map may list a class under a key other than its own name; taking only the entry
        // whose key matches keeps each class from appearing twice.
        if (!cls || key != cls->GetName() || !ClassSet(cls->m_wall_set)) continue;
        out.push_back(TWallSetClass{cls->m_wall_set, cls});
    }
    // Stable, so classes of one set keep the registry's order. That order carries through to the
    // tower list in the panel and decides ties between pieces.
    std::stable_sort(out.begin(), out.end(),
                     [](const TWallSetClass& a, const TWallSetClass& b) { return a.set < b.set; });
    return out;
}

std::vector<std::string> WallSetNames() {
    std::vector<std::string> names;
    // The records are sorted by set, so equal names are neighbours and comparing with the last one
    // is enough: A, A, B gives A, B.
    for (const TWallSetClass& r : WallSetClasses())
        if (!r.set.empty() && (names.empty() || names.back() != r.set)) names.push_back(r.set);
    return names;
}

void AddWallSetItems(CUITreeBrowser* browser, CBrowseable* parent, const char* prefix) {
    auto* parentItem = ZrCast<CUITreeBrowseable>(parent);
    if (!browser || !parentItem) return;
    const std::string start = prefix ? prefix : "";
    const std::vector<std::string> sets = WallSetNames();
    for (size_t i = 0; i < sets.size(); ++i) {
        const std::string& set = sets[i];
        if (set.compare(0, start.size(), start) != 0) continue;
        // The kind is the index among all sets, not among those matching the prefix, so that
        // MakeWallTool finds the same set by it.
        auto* item = new CZRWallSetItem(set.c_str(), static_cast<int32_t>(i), set);
        bool exists = false;
        for (CUITreeBrowseable* c = parentItem->FirstChildItem(); c && !exists; c = c->NextItem()) {
            auto* other = dynamic_cast<CZRWallSetItem*>(c);
            // The text is compared as well, so an item of another type with the same caption also
            // counts as present.
            exists = (other && other->WallSet() == set) || std::strcmp(c->GetText(), item->GetText()) == 0;
        }
        if (exists) {
            // The item was built only to compare its caption and is not yet registered or in the
            // tree, so it is deleted here.
            delete item;
            continue;
        }
        RegisterTreeItem(item);
        browser->AddItem(item, parentItem, kAddLastChild);
    }
}

CZRWallSetItem::CZRWallSetItem(const char* text, int32_t kind, const std::string& set)
    : CZRWallToolItem(text, kPlaceDefenceLayout, kind), m_Set(set) {}

void CZRWallSetItem::OnSelect() {
    ShowPanel();
    // The tool is made from the stored set name rather than the index, so it does not depend on
    // the list of sets staying the same.
    if (CWindow* view = ViewWindow()) MakeCurrent(new CZRWallPlaceTool(view, m_Set));
}

CZRMapToolItem* CZRWallSetItem::MakeSibling(const char* name) const {
    return new CZRWallSetItem(name, Kind(), m_Set);
}

void RegisterWallToolMaker() {
    TMapToolMakers& makers = MapToolMakers();
    makers.wall = &MakeWallTool;
    // A class tree filler registered earlier is kept; the wall branch only fills an empty slot.
    if (!makers.fillClassTree) makers.fillClassTree = &FillWallSetBranch;
}

// ---- the preview ----

bool CZRWallPreview::IsPlaceable(CZRMapObj* obj) {
    const CZRScriptClass* cls = obj ? obj->GetScriptClass() : nullptr;
    const bool wallPiece = cls && cls->IsHeirOf("Wall");
    // The general test is left for a new tower before the wall has started. Snapped towers, heirs
    // of Wall and everything after the first click skip it, gates included, since those are
    // offered only once the wall has started.
    if (obj != m_Tool->m_Snapped && !wallPiece && !m_Tool->m_Started)
        return CZRObjectFeedback::IsPlaceable(obj);
    m_Message = kFeedbackPlace;
    CZRSettlement* s = m_Tool->Settlement();
    auto* so = ZrCast<CZRScriptObj>(obj);
    // The test also changes the object: a preview takes over the settlement's player here, before
    // it is placed.
    if (s && so && so->GetPlayer() != s->GetPlayer()) so->SetPlayer(s->GetPlayer());
    return true;
}

// ---- the tool ----

bool CZRWallPlaceTool::GateMode() {
    return g_GateMode;
}
void CZRWallPlaceTool::SetGateMode(bool on) {
    g_GateMode = on;
}

CZRWallPlaceTool::CZRWallPlaceTool(CWindow* viewWindow, const std::string& wallSet)
    : CZRToolWnd(viewWindow), m_Preview(this), m_Set(wallSet) {
    CWindowSystem* ws = Desktop() ? Desktop()->WindowSystem() : nullptr;
    // Shift may already be down when the tool is made, and OnKey would not have seen that press,
    // so the state is read from the keyboard.
    m_Reversed = ws && ws->IsKeyDown(kVirtualKeyShift);
    g_GateMode = false;
    // The lists are filled only here. m_Chosen and m_SegmentPiece point into m_Walls and m_Gates,
    // so adding to or reordering those vectors later would leave the pointers dangling or on the
    // wrong piece.
    for (const TWallSetClass& r : WallSetClasses()) {
        if (r.set != m_Set) continue;
        if (r.cls->IsHeirOf("Tower"))
            m_Towers.push_back(r.cls);
        else if (r.cls->IsHeirOf("Wall"))
            m_Walls.push_back(MakeWallPiece(r.cls));
        else if (r.cls->IsHeirOf("Gate"))
            m_Gates.push_back(MakeWallPiece(r.cls));
    }
}

CZRWallPlaceTool::~CZRWallPlaceTool() {
    // The snapped tower is a map object of its own: it stays. The previews go with the preview.
    if (m_Snapped) {
        m_Preview.Remove(m_Snapped, false);
        InvalidateAround(m_Snapped);
    }
    m_Snapped = nullptr;
    // The preview list is destroyed after this body, so the areas are marked while the objects
    // still have positions.
    InvalidateAround(m_Segment);
    InvalidateAround(m_Tower);
}

CZRSettlement* CZRWallPlaceTool::Settlement() const {
    // The handle is looked up on each call instead of keeping a pointer; 0xFFFF means none, and
    // callers must expect null.
    return m_Settlement == 0xFFFF ? nullptr : FindSettlement(m_Settlement);
}

void CZRWallPlaceTool::Activate() {
    CZRToolWnd::Activate();
    m_Preview.Start();
    CWindow* panel = GetCurrentToolOwner();
    auto* combo = panel ? ZrCast<CUIComboBox>(panel->FindChild(kIdWallTowerCombo)) : nullptr;
    if (combo && combo->List()) {
        CUISList* list = combo->List();
        list->RemoveItems(0, list->ItemCount(), 0);
        list->SetFreeItem(&FreeItemText);
        // Auto takes row 0 and the towers follow in m_Towers order; ReadSettings relies on this
        // offset of one. The texts are duplicated because the label strings are temporaries, and
        // FreeItemText is set to release them.
        list->AddItem(StrDuplicate(Tr("Auto")), nullptr, 0, 0, list->ItemCount(), 0);
        for (CZRScriptClass* t : m_Towers)
            list->AddItem(StrDuplicate(ClassLabel(t).c_str()), nullptr, 0, 0, list->ItemCount(), 0);
        list->SetItemCount(list->ItemCount(), 1);
        combo->SetSelection(0, 1);
    }
    WriteStatus(panel);
}

void CZRWallPlaceTool::ReadSettings(CWindow* panel) {
    auto* combo = panel ? ZrCast<CUIComboBox>(panel->FindChild(kIdWallTowerCombo)) : nullptr;
    const int32_t i = combo ? combo->GetSelection() : -1;
    // Row 2 means m_Towers[1]. Row 0, no selection or no panel gives null, which stands for Auto.
    CZRScriptClass* chosen = i >= 1 && static_cast<size_t>(i - 1) < m_Towers.size()
                                 ? m_Towers[static_cast<size_t>(i - 1)]
                                 : nullptr;
    if (chosen == m_TowerClass) return;
    m_TowerClass = chosen;
    // Only a definite choice swaps the preview at once; a return to Auto waits for
    // PlaceTowerPreviewAt to choose a class. The position is read first because DropPreview
    // deletes the object.
    if (chosen && m_Tower && m_Tower->GetScriptClass() != chosen) {
        const TPoint at = m_Tower->GetPos();
        DropPreview(m_Preview, m_Tower);
        m_Tower = m_Preview.CreateAt(at, chosen, m_Player);
        InvalidateAround(m_Tower);
    }
}

void CZRWallPlaceTool::ShowSettings(CWindow* panel) {
    WriteStatus(panel);
}

void CZRWallPlaceTool::WriteStatus(CWindow* panel) {
    const std::vector<TWallPiece>& pieces = g_GateMode ? m_Gates : m_Walls;
    if (m_Towers.empty()) {
        m_Status = Tr(kWallStatusNoTowers);
    } else if (m_Started && pieces.empty()) {
        m_Status = Tr(kWallStatusNoPieces);
    } else if (m_Preview.AllPlaceable()) {
        // This is more than display: m_Player is the player new previews are created with. The
        // settlement's player overrides the one the preview suggests, where -1 means no
        // suggestion.
        if (m_Preview.GetPlayerToGive() != -1) m_Player = m_Preview.GetPlayerToGive();
        if (CZRSettlement* s = Settlement()) m_Player = s->GetPlayer();
        m_Status = Tr(kWallStatusPlayer);
        // Players count from 0 but are shown from 1, so m_Player 0 reads "Player 1".
        if (const size_t at = m_Status.find("%d1"); at != std::string::npos)
            m_Status.replace(at, 3, std::to_string(m_Player + 1));
    } else {
        m_Status = Tr(kWallStatusCantPlace);
    }
    if (auto* text = panel ? ZrCast<CUITextW>(panel->FindChild(kIdWallStatus)) : nullptr)
        text->SetText(m_Status.c_str(), 1);
}

CZRMapObj* CZRWallPlaceTool::FindNear(TPoint p, const char* baseClass, const CZRMapObj* except) const {
    CZRMap* map = GetCurrentMap();
    if (!map) return nullptr;
    std::deque<CZRMapObj*> found;
    TTestBase base{baseClass};
    // The result is the first match in the map's order, not the nearest. Previews are map objects
    // too, so a caller with a live tower preview must pass it as the exception or it would snap to
    // itself.
    map->EnumObjsInCircle(&found, p, kWallSnapDistance, 0xFFFFFFFFu, &InheritsFromBase, &base, 0);
    for (CZRMapObj* o : found)
        if (o != except) return o;
    return nullptr;
}

void CZRWallPlaceTool::PlaceTowerPreviewAt(TPoint t) {
    CZRMapObj* existing = FindNear(t, "Tower", m_Tower);
    // Only before the first tower: a wall whose first tower found no settlement joins none (the
    // preview keeps the settlement of an older test).
    if (m_Settlement == 0xFFFF && !m_Started) {
        if (CZRSettlement* s = m_Preview.GetSettlementFound())
            m_Settlement = static_cast<uint16_t>(s->GetHandle());
    }
    // Snapping replaces the tower preview with the existing tower, which joins the preview list
    // without being owned: it always leaves with false so that it is not deleted. Staying on the
    // same tower changes nothing.
    if (existing) {
        DropPreview(m_Preview, m_Tower);
        if (existing != m_Snapped) {
            if (m_Snapped) {
                m_Preview.Remove(m_Snapped, false);
                InvalidateAround(m_Snapped);
            }
            m_Preview.Add(existing);
            InvalidateAround(existing);
            m_Snapped = existing;
        }
        return;
    }
    if (m_Snapped) {
        m_Preview.Remove(m_Snapped, false);
        InvalidateAround(m_Snapped);
    }
    m_Snapped = nullptr;
    CZRScriptClass* cls = m_TowerClass;
    CZRSettlement* s = Settlement();
    if (!cls && s) {
        const TPoint centre = s->GetCenter();
        int64_t best = kAutoFar;
        for (CZRScriptClass* c : m_Towers) {
            // With the centre at (0, 0) and t at (100, 0), markers (10, 0) and (-10, 0) give 110
            // and 90, so the second class is taken. A tie keeps the earlier class.
            const int64_t d = IntDistance(Add(t, FirstPoint(c, kWallMarkerPoint)), centre);
            if (d < best) {
                best = d;
                cls = c;
            }
        }
    }
    if (!cls && !m_Towers.empty()) cls = m_Towers.front();
    if (!cls) return;
    if (m_Tower && m_Tower->GetScriptClass() == cls) {
        // Marked before and after the move, so that both the old and the new place are redrawn.
        InvalidateAround(m_Tower);
        m_Preview.MoveTo(m_Tower, t);
        InvalidateAround(m_Tower);
        return;
    }
    DropPreview(m_Preview, m_Tower);
    m_Tower = m_Preview.CreateAt(t, cls, m_Player);
    InvalidateAround(m_Tower);
}

void CZRWallPlaceTool::OnMove(int32_t x, int32_t y) {
    // Kept as raw screen coordinates, before clamping, because OnKey and ShowPreviews replay the
    // move from them.
    m_Last = TPoint{x, y};
    TPoint p{x, y};
    if (CZRView* view = View()) {
        const TRect& v = view->GetVisibleRect();
        p = TPoint{std::clamp(p.x, v.left, v.right), std::clamp(p.y, v.top, v.bottom)};
    }
    CWindow* panel = GetCurrentToolOwner();
    // Runs before any preview is made because it also updates m_Player, which CreateAt receives
    // below.
    WriteStatus(panel);
    const TPoint q = CZRView::ScreenToMap(p.x, p.y);
    if (!m_Started) {
        PlaceTowerPreviewAt(q);
        ReadSettings(panel);
        return;
    }

    const std::vector<TWallPiece>& pieces = g_GateMode ? m_Gates : m_Walls;
    CZRMap* map = GetCurrentMap();
    const TRect bounds = map ? map->GetBounds() : TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    CZRSettlement* s = Settlement();
    const TPoint centre = s ? s->GetCenter() : TPoint{0, 0};
    int64_t bestD = kFar, bestM = kFar;
    for (const TWallPiece& r : pieces) {
        // Here e is the end joined to the wall, and the other end is the far one. With ends (-30,
        // 0) and (30, 0) and the wall end at (100, 100), e 1 reaches (40, 100) and e 0 reaches
        // (160, 100); a pointer at (150, 100) picks e 0.
        int32_t e = 1;
        TPoint far = Add(m_WallEnd, Sub(r.ends[0], r.ends[1]));
        const TPoint other = Add(m_WallEnd, Sub(r.ends[1], r.ends[0]));
        if (IntDistance(other, q) < IntDistance(far, q)) {
            e = 0;
            far = other;
        }
        if (!PointInRect(far, bounds)) continue;
        const int64_t d = IntDistance(far, q);
        // Breaks ties only: the marker nearest the settlement's centre wins. Negating reverses the
        // order, so of 400 and 900 the normal choice is 400, but with Shift -900 is smaller and
        // the farther one wins. Without a settlement all values are equal and the first piece
        // stays.
        int64_t m = s ? Squared(centre, Add(far, r.marker)) : kFar;
        if (m_Reversed) m = -m;
        if (d < bestD || (d == bestD && m < bestM)) {
            bestD = d;
            bestM = m;
            m_Chosen = &r;
            m_ChosenEnd = e;
        }
    }
    // When no piece fits this time the one chosen before stays chosen, even from the other list
    // (gate mode changed): the tool's pieces live as long as the tool. Nothing chosen yet (no
    // pieces, or no far end on the map at the first move): no previews.
    if (!m_Chosen) {
        DropPreview(m_Preview, m_Segment);
        DropPreview(m_Preview, m_Tower);
        WriteStatus(panel);
        return;
    }
    const TWallPiece& r = *m_Chosen;
    const int32_t e = m_ChosenEnd;
    if (m_Segment) {
        // The previews stay only while they show this very piece at this very end. A piece that
        // turns round (the other end at the wall end) lies elsewhere, and so does its far end:
        // kept previews would place the segment on one side while the wall end moves to the other.
        if (m_SegmentPiece == m_Chosen && m_SegmentEnd == e) return;
        DropPreview(m_Preview, m_Segment);
    }
    // The position that lays the joined end exactly on the wall end: 100 - (-30) = 130 in the
    // example above.
    const TPoint o = Sub(m_WallEnd, r.ends[e]);
    // Where a wall already stands no segment is made, but the tower preview still moves on, so the
    // wall can continue along existing stretches.
    if (!FindNear(o, "Wall", nullptr)) {
        m_Segment = m_Preview.CreateAt(o, r.cls, m_Player);
        InvalidateAround(m_Segment);
        m_SegmentPiece = m_Chosen;
        m_SegmentEnd = e;
    }
    PlaceTowerPreviewAt(Add(m_WallEnd, Sub(r.ends[1 - e], r.ends[e])));
    ReadSettings(panel);
}

void CZRWallPlaceTool::JoinWallSettlement(CZRMapObj* obj) {
    auto* b = ZrCast<CZRBuilding>(obj);
    CZRSettlement* s = Settlement();
    CZRMap* map = GetCurrentMap();
    if (!b || !s || !map) return;
    // JoinSettlement takes the index in the map's list, while the tool holds a handle, so the
    // index is searched for. A building that already belongs to the settlement is left as it is.
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i) {
        if (map->GetSettlement(i) != s) continue;
        if (b->GetSettlementHandle() != static_cast<uint16_t>(s->GetHandle())) b->JoinSettlement(i);
        return;
    }
}

void CZRWallPlaceTool::OnLeftUp(int32_t x, int32_t y) {
    if (!m_Tower && !m_Snapped) return;
    if (!m_Preview.AllPlaceable()) {
        WriteStatus(GetCurrentToolOwner());
        return;
    }
    // Used only to start a wall: a reused tower gives its own position, so the wall begins at the
    // tower and not at the pointer.
    const TPoint d = m_Snapped ? m_Snapped->GetPos() : CZRView::ScreenToMap(x, y);
    if (m_Started) {
        // A wall grows only by a piece chosen for it.
        if (!m_Chosen) return;
        const TWallPiece& r = *m_Chosen;
        // Advances by the chosen piece's span, from (100, 100) to (160, 100) in the OnMove
        // example, whether or not a segment was made.
        m_WallEnd = Add(m_WallEnd, Sub(r.ends[1 - m_ChosenEnd], r.ends[m_ChosenEnd]));
        if (m_Segment) {
            SetPlacedFootprintPass(m_Segment);
            JoinWallSettlement(m_Segment);
            // Taken off the list undeleted, the segment becomes an ordinary map object that the
            // tool no longer tracks.
            m_Preview.Remove(m_Segment, false);
            InvalidateAround(m_Segment);
            m_Segment = nullptr;
        }
    } else {
        // Decides the settlement afresh from the building nearest the tower, replacing any that
        // the preview noted while the pointer moved.
        CZRBuilding* near = FindNearestSettlementBuilding(m_Snapped ? m_Snapped : m_Tower);
        const uint16_t h = near ? near->GetSettlementHandle() : uint16_t{0xFFFF};
        m_Settlement = h != 0xFFFF && FindSettlement(h) ? h : uint16_t{0xFFFF};
        m_WallEnd = d;
        m_Started = true;
        m_Chosen = nullptr;
    }
    CZRMapObj* tower = m_Snapped ? m_Snapped : m_Tower;
    JoinWallSettlement(tower);
    // For a first tower the settlement was fixed only just above, so the player is matched again
    // here.
    if (CZRSettlement* s = Settlement())
        if (auto* so = ZrCast<CZRScriptObj>(tower); so && so->GetPlayer() != s->GetPlayer())
            so->SetPlayer(s->GetPlayer());
    m_Preview.Remove(tower, false);
    SetPlacedFootprintPass(tower);
    InvalidateAround(tower);
    // The tower now belongs to the map. With both pointers null, another click does nothing until
    // a move makes a new preview.
    m_Snapped = nullptr;
    m_Tower = nullptr;
    SetEditorModified(true);
    WriteStatus(GetCurrentToolOwner());
}

void CZRWallPlaceTool::OnRightUp(int32_t x, int32_t y) {
    m_Last = TPoint{x, y};
    m_Started = false;
    m_Settlement = 0xFFFF;
    m_Chosen = nullptr;
    if (m_Snapped) {
        m_Preview.Remove(m_Snapped, false);
        InvalidateAround(m_Snapped);
    }
    m_Snapped = nullptr;
    // With a segment showing, the click only ends the wall and the tool stays ready for another
    // first tower. Otherwise the editor returns to its default tool.
    if (m_Segment) {
        DropPreview(m_Preview, m_Segment);
        return;
    }
    SelectDefaultTool();
}

void CZRWallPlaceTool::HidePreviews(bool endWall) {
    if (m_Snapped) {
        m_Preview.Remove(m_Snapped, false);
        InvalidateAround(m_Snapped);
    }
    m_Snapped = nullptr;
    DropPreview(m_Preview, m_Segment);
    DropPreview(m_Preview, m_Tower);
    // Without endWall the wall end, settlement and chosen piece survive, and the cleared segment
    // pointer makes the next OnMove build the previews again.
    if (!endWall) return;
    m_Started = false;
    m_Settlement = 0xFFFF;
    m_Chosen = nullptr;
}

void CZRWallPlaceTool::ShowPreviews() {
    CZRToolHandlerScope scope(this);
    OnMove(m_Last.x, m_Last.y);
}

void CZRWallPlaceTool::OnKey(uint32_t code, uint32_t key, uint32_t character) {
    const bool down = code == EV_KEYDOWN, up = code == EV_KEYUP;
    if (key == kVirtualKeyShift || key == kVirtualKeyCtrl) {
        // Other event codes for these two keys stop here and do not reach the base class.
        if (!down && !up) return;
        CZRToolHandlerScope scope(this);
        if (key == kVirtualKeyShift)
            m_Reversed = down;
        else
            g_GateMode = down;
        // Replays the last move so the previews follow the key at once, without waiting for the
        // pointer.
        OnMove(m_Last.x, m_Last.y);
        return;
    }
    CZRToolWnd::OnKey(code, key, character);
}
