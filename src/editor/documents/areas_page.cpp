/*
 * Links the areas of the current map to the explorer tree and to a property page that edits their
 * name and shape. Tree items and pages keep an area's handle, not a pointer, and look the area up
 * at each use, so they can outlive it. ReadDocument fills the controls from the area, OnEvent
 * marks the page as edited, and WriteDocument later carries the controls back. Filling runs with
 * notifications muted, or it would count as an edit. InstallAreasPage has to run before the
 * explorer can build the branch or the area tools can reach it.
 */
#include "editor/documents/areas_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/area_tools.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/map_object_edit.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/map/map.h"
#include "game/queries/map_area.h"
#include "object/handle_table.h"
#include "session/basic_game.h"

#include <algorithm>
#include <cstdio>

const char kAreaLayout[] = "EditorIni/AdvArea.ini";
const char kAreasBranchName[] = "Areas";
const char kAreasPath[] = "CurMap/Areas";

namespace areas_page_detail {

// Larger than the limit for the tree row, so a long name can be stored whole while its row shows
// only the beginning.
constexpr size_t kNameWriteLength = 1024;
constexpr size_t kNameShowLength = 255;
// Controls the page keeps hidden.
constexpr uint32_t kHiddenControls[] = {kIdAreaMaps, 8, 9, 0x5000, 0x5001};
// The same id as the 8 in the list above; the two must change together.
constexpr uint32_t kIdAreaHiddenText = 8;
constexpr char kRefused[] = "WHATAMESS";

CZRArea* AreaOf(uint32_t handle) {
    if (handle == kNoHandle) return nullptr;
    // The cast gives null when the handle now belongs to an object of another kind, so callers
    // have one null check for every way an area can be missing.
    return ZrCast<CZRArea>(static_cast<CObject*>(GetHandleObject(handle)));
}

void ShowControl(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}

// Notifications of the controls filled here are not the user's edits.
class CMutedNotifications {
public:
    // True means muted. The earlier state is restored rather than set to false, so a nested scope
    // does not unmute the one around it.
    CMutedNotifications() : m_Old(NotifySwitch()) { SetNotifySwitch(true); }
    ~CMutedNotifications() { SetNotifySwitch(m_Old); }
    CMutedNotifications(const CMutedNotifications&) = delete;
    CMutedNotifications& operator=(const CMutedNotifications&) = delete;

private:
    bool m_Old;
};

CUIAdvBrowseable* MakeAreaItem(CZRArea* area) {
    return RegisterTreeItem(new CUIAdvAreaBrowseable(area));
}

// The area's centre on the view.
TPoint CentreOnView(CZRArea* area) {
    TPoint c = area->GetCenter();
    if (CZRMap* map = GetCurrentMap()) {
        const TRect& b = map->GetBounds();
        // Keeps the target on the map when an area reaches past its edge: with a right bound of
        // 1000, a centre at 1200 becomes 1000. The bounds must be ordered, as std::clamp requires.
        c.x = std::clamp(c.x, b.left, b.right);
        c.y = std::clamp(c.y, b.top, b.bottom);
    }
    return MapToViewPoint(c.x, c.y);
}

} // namespace areas_page_detail

using namespace areas_page_detail;
using namespace page_controls;

std::string UnnamedAreaText() {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    // Without a language list or main table the English word is used, so the caller gets a text in
    // any case.
    return table ? table->Translate("Unnamed", "advarea") : "Unnamed";
}

std::string AreaItemText(CZRArea* area) {
    const std::string name = area ? area->GetName() : std::string();
    return name.empty() ? UnnamedAreaText() : name;
}

void SetAreaCircular(CZRArea* area, bool circular) {
    if (!area || area->IsCircular() == circular) return;
    if (circular) {
        const TRectArea& r = area->GetRect();
        const int64_t x = (int64_t{r.left} + r.right) / 2, y = (int64_t{r.top} + r.bottom) / 2;
        // Only the width decides the radius. Left 10, right 20, top 0, bottom 100 gives centre
        // (15, 50) and radius (20 - 10 + 1) / 2 = 5. The sums are 64-bit because two large
        // coordinates could overflow 32 bits.
        const int64_t radius = (int64_t{r.right} - r.left + 1) / 2;
        area->SetCircle(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(radius));
        return;
    }
    // Taken as a copy, since SetRect below replaces the shape it describes.
    const TCircleArea c = area->GetCircle();
    // The square of side 2 x radius whose centre is the circle's (CenterRectAt).
    const int32_t side = 2 * c.r;
    // Edges are inclusive, hence the - 1. Centre 15 and radius 5 give side 10, left 15 - 9 / 2 =
    // 11 and right 20, so turning the rectangle 10 to 20 into a circle and back does not restore
    // its left edge.
    const int32_t left = c.x - (side - 1) / 2, top = c.y - (side - 1) / 2;
    area->SetRect(TRect{left, top, left + side - 1, top + side - 1});
}

// ---- the item ----

CUIAdvAreaBrowseable::CUIAdvAreaBrowseable(CZRArea* area)
    : CUIAdvBrowseable(AreaItemText(area).c_str(), kAreaLayout, nullptr, true),
      m_Handle(area ? area->GetHandle() : kNoHandle) {
    // Named by handle because the path operations find items that way; the visible text may be
    // shared by several areas.
    SetNameFromHandle(m_Handle);
}

void CUIAdvAreaBrowseable::OnSelect() {
    // Creating the page is what makes the editing tool take up the area, so a page left open is
    // closed to force a new one.
    if (GetPage()) HidePanel();
    CUIAdvBrowseable::OnSelect();
}

CUIAdvPropertyPage* CUIAdvAreaBrowseable::CreatePage(CUIDialog* holder) {
    CZRArea* area = AreaOf(m_Handle);
    return area ? new CUIAdvAreaPage(holder, this, area) : nullptr;
}

// ---- the branch ----

void BuildAreasBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    if (!browser || !parent) return;
    // The empty layout means that selecting the branch itself opens no page.
    auto* branch = RegisterTreeItem(new CUIAdvBrowseable("Area properties", "", kAreasBranchName));
    browser->AddItem(branch, parent, kAddFirstChild);
    // Refreshes the list before the loop, so that the branch shows the map's present areas.
    RebuildAreaList();
    const std::string unnamed = UnnamedAreaText();
    for (CZRArea* area : AreaList()) {
        // The text is stored in the area itself, not merely shown in the tree.
        if (area->GetName().empty()) area->SetName(unnamed);
        browser->AddItem(MakeAreaItem(area), branch, kAddFirstChild);
    }
    browser->SortChildren(branch, false);
}

void AddAreaItemToExplorers(CZRArea* area) {
    if (!area) return;
    // With the name cleared, the new item takes the translated unnamed text.
    area->SetName("");
    // The path operation registers what the factory makes.
    AddItemByPath(
        kAreasPath, [area](CUIAdvBrowseable*) -> CUIAdvBrowseable* { return new CUIAdvAreaBrowseable(area); },
        kPathAddLast);
    SortChildrenByPath(kAreasPath, false);
}

void RemoveAreaItemFromExplorers(CZRArea* area) {
    // The handle is read from the area, so this has to be called before the area is deleted.
    if (area) RemoveItemByHandle(kAreasPath, area->GetHandle(), true);
}

void OpenAreaItemInExplorer(CZRArea* area) {
    if (area) ShowItemInExplorer(MakeHandlePath(kAreasPath, area->GetHandle()).c_str());
}

void InstallAreasPage() {
    SetBranchBuilder(TExplorerBranch::Areas, &BuildAreasBranch);
    TExplorerNotifications& n = ExplorerNotifications();
    // From here on the area tools reach the explorer through these pointers; a later assignment to
    // the same slot would replace them.
    n.addArea = &AddAreaItemToExplorers;
    n.removeArea = &RemoveAreaItemFromExplorers;
    n.openArea = &OpenAreaItemInExplorer;
}

// ---- the page ----

const char CUIAdvAreaPage::s_ClassName[] = "CUIAdvAreaPage";
void* CUIAdvAreaPage::IsKindOf(const char* className) {
    // Compares addresses, not characters: only s_ClassName itself matches, and an equal string
    // stored elsewhere does not.
    if (className == s_ClassName) return this;
    return CUIAdvObjectPage::IsKindOf(className);
}

CUIAdvAreaPage::CUIAdvAreaPage(CUIDialog* holder, CUIAdvBrowseable* item, CZRArea* area)
    : CUIAdvObjectPage(holder, item, area ? area->GetHandle() : kNoHandle),
      m_Handle(area ? area->GetHandle() : kNoHandle) {
    if (!area) return;
    // Selecting an item therefore also changes the current map tool. Without a tool the page still
    // opens.
    if (CZREditAreaToolWnd* tool = ActivateEditAreaTool()) tool->SelectArea(area);
}

// Members are destroyed before the base class, so rows left in the list would point at freed
// strings while the base destructor runs.
CUIAdvAreaPage::~CUIAdvAreaPage() {
    // The combo's rows point into m_MapRows.
    if (auto* combo = GetControlAs<CUIComboBox>(kIdAreaMaps))
        if (CUISList* list = combo->List()) list->RemoveItems(0, list->ItemCount(), 0);
}

CZRArea* CUIAdvAreaPage::Area() const {
    return AreaOf(m_Handle);
}

ErrName CUIAdvAreaPage::OpenPanel() {
    if (auto* combo = GetControlAs<CUIComboBox>(kIdAreaMaps)) {
        // Otherwise the selection set below could arrive in OnEvent as a choice by the user and
        // mark the page as edited.
        CMutedNotifications muted;
        m_MapRows.clear();
        if (CZRBasicGame* game = GetCurrentGame())
            for (const auto& [key, display] : game->mapTable)
                m_MapRows.push_back(display.empty() ? key : display);
        if (CUISList* list = combo->List()) {
            list->RemoveItems(0, list->ItemCount(), 0);
            // Added only once the vector is complete: a later push_back could move the strings and
            // leave the list with dangling pointers.
            for (size_t i = 0; i < m_MapRows.size(); ++i)
                list->AddItem(m_MapRows[i].c_str(), nullptr, static_cast<uint32_t>(i), 0,
                              static_cast<uint32_t>(i), 0);
        }
        // The first row is chosen whatever the area's own next map is. This does no harm to the
        // area, since WriteDocument does not read the combo.
        combo->SetSelection(0, 0);
    }
    return CUIAdvObjectPage::OpenPanel();
}

void CUIAdvAreaPage::ReadDocument() {
    CZRArea* area = Area();
    {
        CMutedNotifications muted;
        // Done on every refresh and even when the area is gone, in which case the other controls
        // keep their contents.
        for (uint32_t id : kHiddenControls) ShowControl(FindChild(id), false);
        if (area) {
            WriteText(this, kIdAreaName, area->GetName());
            const TPoint c = area->GetCenter();
            char centre[48];
            // Two 32-bit numbers need at most 11 characters each, so with comma and terminator 24
            // of the 48 bytes suffice.
            std::snprintf(centre, sizeof centre, "%d,%d", static_cast<int>(c.x), static_cast<int>(c.y));
            WriteText(this, kIdAreaCentre, centre);
            SetToggle(this, kIdAreaCircular, area->IsCircular());
            SetToggle(this, kIdAreaRectangular, !area->IsCircular());
        }
    }
    CUIAdvObjectPage::ReadDocument();
}

void CUIAdvAreaPage::WriteDocument() {
    // Reset at each attempt, so LastWriteError speaks of the latest write only.
    m_WriteError = nullptr;
    CZRArea* area = Area();
    if (!area) {
        // With the area gone there is nothing to store, but the base still completes the write so
        // that the page does not stay dirty.
        CUIAdvObjectPage::WriteDocument();
        return;
    }
    const std::string name = ReadText(this, kIdAreaName, kNameWriteLength);
    area->SetName(name);
    // A refusal shows only by reading the name back. Returning here skips the base call, which
    // keeps the edit pending, and also leaves a changed shape unapplied until the name is
    // accepted.
    if (area->GetName() != name) {
        // The page stays dirty with the refused name in its field.
        m_WriteError = kRefused;
        return;
    }
    // The next map and the target area are not the page's to change: they stay as they are.
    const bool circular = Toggled(this, kIdAreaCircular);
    if (circular != area->IsCircular()) {
        CZREditAreaToolWnd* tool = CurrentEditAreaTool();
        if (tool) {
            // The old outline and the 16 by 16 squares around the tool's handles must be
            // invalidated before the shape changes, because their positions are lost afterwards.
            InvalidateArea(area, true);
            for (const TAreaHandle& h : tool->Handles())
                InvalidateMapViewRect(TRect{h.x - 8, h.y - 8, h.x + 8, h.y + 8});
        }
        SetAreaCircular(area, circular);
        // Selected again so that the tool works with the new shape instead of the handles it had
        // for the old one.
        if (tool && tool->Selected() == area) tool->SelectArea(area);
        InvalidateArea(area, true);
        SetEditorModified(true);
    }
    CUIAdvObjectPage::WriteDocument();
}

void CUIAdvAreaPage::OnObjectChanged(uint32_t handle) {
    // Reloads the fields from the area, which replaces a name typed here but not yet written.
    if (handle == m_Handle) ReadDocument();
}

void CUIAdvAreaPage::CentreView() {
    CZRArea* area = Area();
    if (!area) return;
    const TPoint v = CentreOnView(area);
    IZREditorHooks& hooks = GetEditorHooks();
    int32_t l = 0, t = 0, r = 0, b = 0;
    // Without a view rectangle there is no size to centre with, so the view stays where it is.
    if (!hooks.ViewRect(&l, &t, &r, &b)) return;
    const int32_t w = r - l, h = b - t;
    // The far edges are derived from the near ones to keep the exact size: with a width of 801 the
    // view runs from x - 400 to x + 401, where halving both sides would lose a unit.
    hooks.ScrollViewTo(v.x - w / 2, v.y - h / 2, v.x - w / 2 + w, v.y - h / 2 + h);
}

void CUIAdvAreaPage::DeleteArea() {
    CZRArea* area = Area();
    if (!area) return;
    // Copied to a local because the page may be closed before the handle is needed again.
    const uint32_t handle = m_Handle;
    CUIAdvBrowseable* item = AdvItem();
    // Deselecting the item applies and closes this page: nothing of it is used afterwards.
    if (item) {
        if (auto* browser = ZrCast<CUITreeBrowser>(item->GetBrowser())) {
            CUITreeBrowseable* parent = item->ParentItem();
            // Moving the selection to the parent closes the page in the normal way. An item
            // without a parent is deselected directly, and one that is not selected is left alone.
            if (browser->GetSelected() == item && parent)
                browser->SelectItem(parent->Node());
            else if (browser->GetSelected() == item)
                item->OnDeselect();
        }
    }
    // Looked up afresh, since applying and closing the page may have changed or removed the area.
    area = AreaOf(handle);
    if (!area) return;
    CZREditAreaToolWnd* tool = CurrentEditAreaTool();
    if (tool && tool->Selected() == area) {
        // The tool deletes its own selection, so the steps below are only for an area it does not
        // have selected.
        tool->DeleteSelectedArea();
        return;
    }
    // The order matters: the tool drops its reference, the outline is invalidated and the tree
    // item removed while the area still exists. The list is rebuilt only after the deletion, so
    // that it no longer contains the area.
    if (tool) tool->ForgetArea(area);
    InvalidateArea(area, true);
    RemoveAreaItem(area);
    DeleteMapObject(area);
    RebuildAreaList();
    SetEditorModified(true);
}

intptr_t CUIAdvAreaPage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    const uint32_t code = event->code;
    if (code == TN_CHANGED && id == kIdAreaName) {
        SetModifiedForHandle(m_Handle);
        // The tree row follows the typing without waiting for the apply. The unnamed text replaces
        // an empty name in the row only; WriteDocument stores the field as it stands.
        std::string name = ReadText(this, kIdAreaName, kNameShowLength);
        if (name.empty()) name = UnnamedAreaText();
        RenameItemByHandle(kAreasPath, m_Handle, name.c_str());
        // The new text may belong elsewhere in the sorted branch.
        SortChildrenByPath(kAreasPath, false);
        return 0;
    }
    if (code == BN_CLICK && (id == kIdAreaCircular || id == kIdAreaRectangular)) {
        // The two toggles are one choice.
        const bool on = Toggled(this, id);
        {
            CMutedNotifications muted;
            // The other toggle gets the opposite state, so switching circular off switches
            // rectangular on. Muting keeps this from coming back as a second click.
            SetToggle(this, id == kIdAreaCircular ? kIdAreaRectangular : kIdAreaCircular, !on);
        }
        SetModifiedForHandle(m_Handle);
        return 0;
    }
    if ((code == TN_CHANGED && id == kIdAreaHiddenText) ||
        (code == kPageComboSelected && id == kIdAreaMaps)) {
        SetModifiedForHandle(m_Handle);
        return 0;
    }
    if (code == BN_CLICK && id == kIdAreaCentreView) {
        CentreView();
        return 0;
    }
    if (code == BN_CLICK && id == kIdAreaDelete) {
        // The page may be closed by this call, so the handler returns without touching a member.
        DeleteArea();
        return 0;
    }
    return CUIAdvObjectPage::OnEvent(event);
}
