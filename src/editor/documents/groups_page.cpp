/*
 * Shows groups of map objects as items in the explorers and edits one group per page. Each group
 * gets a session number, which ends its item path under "CurMap/groups"; names may repeat or
 * change, so items are found by that path in the open explorers. A page holds a plain pointer to
 * its group and checks it against the key table and the registry when it re-reads. A null group
 * stands for the "(New group)" entry, whose page makes a real group on its first write and moves
 * to the new item. InstallGroupsPage connects all this to the explorer's hooks.
 */
#include "editor/documents/groups_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/select_tool.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/cp1252.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "object/handle_table.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

const char kGroupsLayout[] = "EditorIni/AdvGrpProps.ini";
const char kGroupsSection[] = "Groups";
const char kGroupsBranchPath[] = "CurMap/groups";

namespace groups_page_detail {

constexpr size_t kGroupNameLimit = 127;
// The style bit that marks a control as disabled; GroupEnable sets or clears it.
constexpr uint32_t kGroupDisabledStyle = 0x200;

// Keys of the groups that have items: one number per group for the session.
std::unordered_map<const CZRGroupQuery*, uint32_t>& GroupKeys() {
    static std::unordered_map<const CZRGroupQuery*, uint32_t> keys;
    return keys;
}
// Raised before use, so the first group gets 1 and 0 stays free for the "(New group)" entry. It
// never goes down, so the number of a deleted group is not given out again.
uint32_t g_LastKey = 0;

// Without a language table the key itself is the text, so labels stay readable.
const char* GroupsTr(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, "") : key;
}

// Translated once and kept.
const std::string& NewGroupText() {
    static const std::string text = GroupsTr("(New group)");
    return text;
}
const std::string& UnnamedGroupText() {
    static const std::string text = GroupsTr("(Unnamed)");
    return text;
}

// Gives null when the handle no longer names a map object. Callers test for this, since a group or
// a list row can still hold the handle of an object that has gone.
CZRMapObj* GroupMemberObject(uint16_t handle) {
    return ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(handle)));
}

// One of the two style masks carries the disabled bit and the other is 0, depending on the state
// wanted. A null window is ignored, so a FindChild result can be passed directly.
void GroupEnable(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : kGroupDisabledStyle, enabled ? kGroupDisabledStyle : 0u, 1);
}

// Null while any other tool is current; callers use that to tell whether there is a selection to
// work on.
CZRDefaultToolWnd* GroupSelectionTool() { return ZrCast<CZRDefaultToolWnd>(GetCurrentTool()); }

// The item of a group for the explorers.
CUIAdvBrowseable* MakeGroupItemFor(CZRGroupQuery* group) { return new CUIAdvGroupBrowseable(group); }

// The item goes into every explorer's branch, which is sorted again.
void AddGroupItemsEverywhere(CZRGroupQuery* group, CBrowseable* except) {
    AddItemByPath(
        kGroupsBranchPath,
        [&](CUIAdvBrowseable* parent) -> CUIAdvBrowseable* { return parent == except ? nullptr : MakeGroupItemFor(group); },
        kPathAddLast);
    SortChildrenByPath(kGroupsBranchPath, false);
}

// Forgets the keys of groups that left the registry some other way (a map change, a script):
// a new group made at such a group's address gets a key of its own.
void PruneGroupKeys() {
    // Erasing invalidates the iterator, so the loop steps forward by hand when it keeps an entry
    // and takes erase's result when it drops one.
    for (auto it = GroupKeys().begin(); it != GroupKeys().end();) {
        if (GetGroupRegistry().ContainsQuery(it->first)) ++it;
        else it = GroupKeys().erase(it);
    }
}

CZRGroupQuery* NewRegisteredGroup(const std::string& name) {
    // Must come before the new group is registered. If the new group took the address of one that
    // had gone, the registry would then know that address, the old entry would pass for a live
    // one, and the group would inherit the old number and item path.
    PruneGroupKeys();
    CZRGroupQuery* group = CZRGroupQuery::Create();
    if (!group) return nullptr;
    group->Start();
    GetGroupRegistry().AddGroup(name, group);
    return group;
}

// Whether another group than `group` bears the name (an empty name is no name).
bool GroupNameTakenByOther(const std::string& name, const CZRGroupQuery* group) {
    if (name.empty()) return false;
    bool taken = false;
    GetGroupRegistry().ForEachEntry([&](const std::string& entry, CZRAQuery* query) {
        if (entry == name && query != group) taken = true;
    });
    return taken;
}

CUIAdvPropertyDlg* GroupHolderOf(CUIDialog* holder) { return ZrCast<CUIAdvPropertyDlg>(holder); }

// A group that a page or item still names and that was not deleted since.
bool GroupAlive(const CZRGroupQuery* group) {
    return group && GroupKeys().count(group) != 0 && GetGroupRegistry().ContainsQuery(group);
}

}  // namespace groups_page_detail

using namespace groups_page_detail;
using namespace page_controls;

// Hands out a number at the first request and repeats it afterwards: the first two groups get 1
// and 2, and asking again for the first gives 1. Null gives 0.
uint32_t GroupKey(const CZRGroupQuery* group) {
    if (!group) return 0;
    auto [it, added] = GroupKeys().emplace(group, 0);
    if (added) it->second = ++g_LastKey;
    return it->second;
}

// The third group gives "CurMap/groups/3", the null group "CurMap/groups/0". Asking creates a
// missing key, so a path needed after a deletion must be taken before it.
std::string GroupItemPath(const CZRGroupQuery* group) {
    return std::string(kGroupsBranchPath) + "/" + std::to_string(GroupKey(group));
}

std::string GroupDisplayName(const CZRGroupQuery* group) {
    if (!group) return NewGroupText();
    std::string name;
    GetGroupRegistry().FindNameOf(group, &name);
    return name.empty() ? UnnamedGroupText() : Cp1252ToUtf8(name);
}

std::string GroupMemberText(uint16_t handle) {
    CZRMapObj* obj = GroupMemberObject(handle);
    if (!obj) return {};
    std::string cls;
    // The class's display name is preferred, with its plain name as the substitute. An object
    // without a class keeps an empty name and shows its position alone.
    if (const CZRScriptClass* c = obj->GetScriptClass()) cls = c->m_display_name.empty() ? c->GetName() : c->m_display_name;
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    const std::string shown = Cp1252ToUtf8(cls);
    char buffer[512];
    if (table) {
        // The numbered parameters let a translation change their order. A class shown as "Oak" at
        // x 12, y 34 reads "Oak at (12, 34)" in the untranslated form.
        table->Translatef(buffer, sizeof buffer, "%s1 at (%d2, %d3)",
                          {TTextParam(shown.c_str()), TTextParam(obj->x), TTextParam(obj->y)});
    } else {
        std::snprintf(buffer, sizeof buffer, "%s at (%d, %d)", shown.c_str(), static_cast<int>(obj->x),
                      static_cast<int>(obj->y));
    }
    return buffer;
}

// The group leaves the key table and the name registries before Release, which may end its life;
// afterwards the pointer must not be used. Explorer items are not touched here, so the callers
// remove them.
void DeleteGroup(CZRGroupQuery* group) {
    if (!group) return;
    GroupKeys().erase(group);
    RemoveQueryFromNameRegistries(group);
    group->Release();
}

// ---- items and branch ----

const char CUIAdvGroupBrowseable::s_ClassName[] = "CUIAdvGroupBrowseable";
// Compares the address of the name and not its letters, so a caller has to pass the class's own
// s_ClassName.
void* CUIAdvGroupBrowseable::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvBrowseable::IsKindOf(className);
}

// The key, as text, becomes the item's own part of the path and must agree with GroupItemPath. A
// null group makes the "(New group)" entry with key "0".
CUIAdvGroupBrowseable::CUIAdvGroupBrowseable(CZRGroupQuery* group)
    : CUIAdvBrowseable(GroupDisplayName(group).c_str(), kGroupsLayout, std::to_string(GroupKey(group)).c_str(), true),
      m_Group(group) {}

CUIAdvPropertyPage* CUIAdvGroupBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvGroupPage(holder, this, m_Group);
}

void AddGroupsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    if (!browser) return;
    // Done before the items are made, because each item fixes its group's key in its path.
    PruneGroupKeys();
    auto* branch = RegisterTreeItem(new CUIAdvBranchBrowseable("Groups", "groups", &DeleteAllGroups));
    // The branch has to be in the browser before its children can be added under it.
    browser->AddItem(branch, parent, kAddFirstChild);
    for (CZRGroupQuery* group : GetAllGroups())
        browser->AddItem(RegisterTreeItem(MakeGroupItemFor(group)), branch, kAddLastChild);
    // The entry with no group is always present, even when the map has no groups, as it is the way
    // to make one from the explorer.
    browser->AddItem(RegisterTreeItem(MakeGroupItemFor(nullptr)), branch, kAddLastChild);
    browser->SortChildren(branch, false);
}

// A null name makes nothing, while an empty one makes an unnamed group. The items are added only
// once the group is registered, because their text is looked up in the registry.
CZRGroupQuery* CreateNamedGroupItem(const char* name) {
    if (!name) return nullptr;
    CZRGroupQuery* group = NewRegisteredGroup(name);
    if (group) AddGroupItemsEverywhere(group, nullptr);
    return group;
}

const char* ShowGroupItemInExplorer(CZRGroupQuery* group) {
    CUIAdvExplorerDlg* dialog = OpenAdvExplorerDlg(10, 10);
    CUITreeBrowser* browser = dialog ? dialog->GetBrowser() : nullptr;
    auto* item = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, GroupItemPath(group).c_str()));
    // A null group has a valid path, that of "(New group)", so finding an item is not enough: the
    // group is tested as well, or that entry would be selected.
    if (!group || !item) return ERR_NOTFOUND;
    browser->SelectItem(item->Node());
    browser->MakeVisible(item);
    dialog->SetPageAreaOnly(true);
    return nullptr;
}

// Works in two passes: first the groups themselves, then their items in each open explorer. The
// items still hold pointers to the deleted groups, so the second pass compares Group() with null
// and does not follow it.
void DeleteAllGroups(CUIAdvBrowseable* /*branch*/) {
    for (CZRGroupQuery* group : GetAllGroups()) DeleteGroup(group);
    for (CUIAdvExplorerDlg* dialog : OpenExplorers()) {
        CUITreeBrowser* browser = dialog->GetBrowser();
        auto* branch = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, kGroupsBranchPath));
        if (!branch) continue;
        // Collected first and removed afterwards, since removing an item while walking would break
        // the chain that NextItem follows. The "(New group)" entry has a null group and so stays.
        std::vector<CUITreeBrowseable*> groups;
        for (CUITreeBrowseable* c = branch->FirstChildItem(); c; c = c->NextItem())
            if (auto* item = ZrCast<CUIAdvGroupBrowseable>(c); item && item->Group()) groups.push_back(c);
        for (CUITreeBrowseable* c : groups) {
            // The selection moves to the branch first, so the browser is not left with a removed
            // item selected.
            if (browser->GetSelected() == c) browser->SelectItem(branch->Node());
            browser->RemoveItem(c);
        }
    }
    SetEditorModified(true);
}

// Other parts of the editor reach this code through these function pointers: the explorer to fill
// and empty its branch, the rest to create or show a group by call.
void InstallGroupsPage() {
    SetBranchBuilder(TExplorerBranch::Groups, &AddGroupsBranch);
    SetBranchDeleteAll(TExplorerBranch::Groups, &DeleteAllGroups);
    ExplorerNotifications().createNamedGroup = &CreateNamedGroupItem;
    ExplorerNotifications().showGroup = &ShowGroupItemInExplorer;
}

// ---- the page ----

const char CUIAdvGroupPage::s_ClassName[] = "CUIAdvGroupPage";
void* CUIAdvGroupPage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

CUIAdvGroupPage::CUIAdvGroupPage(CUIDialog* holder, CUIAdvBrowseable* item, CZRGroupQuery* group)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_Group(group) {}

CUIAdvGroupPage::~CUIAdvGroupPage() {
    // The rows point into m_Rows.
    if (auto* list = GetControlAs<CUISList>(kIdGroupMembers)) list->RemoveItems(0, list->ItemCount(), 0);
}

// Reads back the handle that ReadDocument stored in the row's user value. Only the first selected
// row counts, and no selection gives kNoHandle. The const_cast is there for the lookup, which is
// not const; nothing is changed.
uint16_t CUIAdvGroupPage::ChosenMember() const {
    auto* list = const_cast<CUIAdvGroupPage*>(this)->GetControlAs<CUISList>(kIdGroupMembers);
    const TListItem* item = list ? list->Item(list->GetFirstSelected()) : nullptr;
    return item ? static_cast<uint16_t>(item->user1) : static_cast<uint16_t>(kNoHandle);
}

// The three member buttons need a chosen row, deleting needs a group, and selecting needs a group
// with handles. The add button is left alone, since adding works without a group and makes one.
void CUIAdvGroupPage::UpdateButtons() {
    const bool chosen = ChosenMember() != kNoHandle;
    GroupEnable(FindChild(kIdGroupDelete), m_Group != nullptr);
    for (uint32_t id : {kIdGroupShowMember, kIdGroupMemberProperties, kIdGroupRemoveMember}) GroupEnable(FindChild(id), chosen);
    GroupEnable(FindChild(kIdGroupSelectMembers), m_Group && !m_Group->Handles().empty());
}

// The switch is on while the page writes its own field, then returns to its former value and not
// simply to off, so a caller that had already turned it on keeps it.
void CUIAdvGroupPage::SetMessage(const char* text) {
    const bool old = NotifySwitch();
    SetNotifySwitch(true);
    WriteText(this, kIdGroupMessage, text ? text : "");
    SetNotifySwitch(old);
}

// Rebuilds the name, the member list, the buttons and the count from the registry and the group.
// It runs on opening, after the page's own changes and when another page announces the groups.
void CUIAdvGroupPage::ReadDocument() {
    if (m_Group && !GroupAlive(m_Group)) {
        // Deleted from another page: this page's item is on its way out too.
        m_Group = nullptr;
        // A null group alone would look like the "(New group)" entry, and the next WriteDocument
        // would make a fresh group. This flag tells the two cases apart.
        m_Deleted = true;
    }
    const bool old = NotifySwitch();
    SetNotifySwitch(true);
    if (m_Group) {
        std::string name;
        GetGroupRegistry().FindNameOf(m_Group, &name);
        WriteText(this, kIdGroupName, Cp1252ToUtf8(name));
    }
    m_Count = 0;
    m_Rows.clear();
    std::vector<uint16_t> handles;
    if (m_Group)
        for (uint16_t h : m_Group->Handles())
            if (GroupMemberObject(h)) {
                // The handles and m_Rows grow together, so index i means the same member in both.
                // Handles whose object has gone are skipped: three handles with one gone give two
                // rows and "Objects in group: 2".
                handles.push_back(h);
                m_Rows.push_back(GroupMemberText(h));
                ++m_Count;
            }
    if (auto* list = GetControlAs<CUISList>(kIdGroupMembers)) {
        list->RemoveItems(0, list->ItemCount(), 0);
        // The list is filled after m_Rows is complete, because its rows point at these strings and
        // a later push_back could move them.
        for (size_t i = 0; i < m_Rows.size(); ++i)
            list->AddItem(m_Rows[i].c_str(), nullptr, handles[i], 0, static_cast<uint32_t>(i), 0);
        list->SetItemCount(list->ItemCount(), 1);
    }
    UpdateButtons();
    char count[128];
    if (CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr)
        table->Translatef(count, sizeof count, "Objects in group: %d1", {TTextParam(m_Count)});
    else
        std::snprintf(count, sizeof count, "Objects in group: %d", static_cast<int>(m_Count));
    WriteText(this, kIdGroupCount, count);
    SetNotifySwitch(old);
    CUIAdvPropertyPage::ReadDocument();
}

// On the "(New group)" entry this makes the group, adds its item to the explorers and hands the
// page over to that item. For an existing or deleted group it goes straight to the base class.
void CUIAdvGroupPage::WriteDocument() {
    CUIAdvBrowseable* item = AdvItem();
    if (!m_Group && item && !m_Deleted) {
        m_Group = NewRegisteredGroup("");
        if (m_Group) {
            AddGroupItemsEverywhere(m_Group, nullptr);
            CUIAdvPropertyDlg* holder = GroupHolderOf(m_Holder);
            CUITreeBrowser* browser = holder ? holder->GetBrowser() : nullptr;
            // The item can be found only after AddGroupItemsEverywhere has put it in this page's
            // browser. Without such a browser the group is still made and the page stays with its
            // old item.
            auto* moved = ZrCast<CUIAdvBrowseable>(FindBrowseableByPath(browser, GroupItemPath(m_Group).c_str()));
            if (moved) {
                // The page now belongs to the new item; the entry makes a page of its own when
                // it is chosen again.
                item->SetPanel(nullptr);
                // The old item has let go of the page just above, so two items never hold the same
                // page.
                moved->SetPanel(this);
                m_Item = moved;
                browser->SelectQuietly(moved);
                browser->MakeVisible(moved);
            }
            UpdateButtons();
            SetEditorModified(true);
        }
    }
    CUIAdvPropertyPage::WriteDocument();
}

// Renaming on the "(New group)" entry first makes the group through WriteDocument. The second test
// covers a page whose group was deleted and a group that could not be made.
void CUIAdvGroupPage::RenameGroup() {
    if (!m_Group) WriteDocument();
    if (!m_Group) return;
    const std::string utf8 = ReadText(this, kIdGroupName, kGroupNameLimit);
    std::string name;
    // The field gives UTF-8 while the registry compares and keeps code page 1252, so the
    // conversion comes before the check for a duplicate.
    Utf8ToCp1252(utf8.data(), utf8.size(), name);
    if (GroupNameTakenByOther(name, m_Group)) {
        // The group and its items keep the old name.
        SetMessage(GroupsTr("NAMEEXISTS"));
        return;
    }
    // Removes a complaint left by an earlier refused name.
    SetMessage("");
    if (GetGroupRegistry().ContainsQuery(m_Group)) GetGroupRegistry().RenameGroup(name, m_Group);
    else GetGroupRegistry().AddGroup(name, m_Group);
    // The path is built from the key, so it still finds the items after the name has changed.
    // Their text is new, so the branch is sorted again.
    RenameItemByPath(GroupItemPath(m_Group).c_str(), GroupDisplayName(m_Group).c_str());
    SortChildrenByPath(kGroupsBranchPath, false);
    SetModified(kGroupsSection);
}

void CUIAdvGroupPage::DeleteOwnGroup() {
    if (!m_Group) return;
    // Taken before the deletion: afterwards GroupItemPath would give the old address a new key,
    // and the path would match no item.
    const std::string path = GroupItemPath(m_Group);
    DeleteGroup(m_Group);
    m_Group = nullptr;
    // The page goes with its item: it writes and makes nothing more.
    m_Deleted = true;
    m_Dirty = false;
    m_Pending.clear();
    RemoveItemByPath(path.c_str(), false);
    // Announced directly, because the pending list that would have carried the section was emptied
    // above.
    BroadcastSectionChanged(this, kGroupsSection);
}

void CUIAdvGroupPage::AddSelection() {
    // Only the selection tool has a selection to add: with any other tool nothing changes.
    CZRDefaultToolWnd* tool = GroupSelectionTool();
    // Tested before WriteDocument, so that pressing the button with another tool does not leave a
    // new, empty group behind.
    if (!tool) return;
    if (!m_Group) WriteDocument();
    if (!m_Group) return;
    // A copy, so the loop does not depend on the tool's own set staying as it is while objects are
    // added.
    std::vector<uint16_t> handles(tool->Selection().Handles().begin(), tool->Selection().Handles().end());
    for (uint16_t h : handles)
        if (CZRMapObj* obj = GroupMemberObject(h)) m_Group->AddObj(obj);
    ReadDocument();
    SetModified(kGroupsSection);
}

void CUIAdvGroupPage::SelectMembers() {
    if (!m_Group) return;
    SelectDefaultTool();
    CZRDefaultToolWnd* tool = GroupSelectionTool();
    if (!tool) return;
    // A fresh selection tool: the old one's pending objects and selection are unmarked with it.
    if (auto make = MapToolMakers().selection) {
        // The new tool takes over the old one's view window. After the swap the old pointer must
        // not be used, so the current tool is fetched again.
        SetCurrentTool(GetCurrentToolOwner(), make(tool->GetViewWindow()));
        tool = GroupSelectionTool();
        if (!tool) return;
    }
    const std::vector<uint16_t> handles(m_Group->Handles().begin(), m_Group->Handles().end());
    for (uint16_t h : handles)
        if (CZRMapObj* obj = GroupMemberObject(h)) tool->SelectObject(obj);
    // Refreshed once after the loop, when the selection is complete, and before the view is
    // centred on it.
    tool->RefreshSelection();
    tool->CenterViewOnSelection();
    NotifyAllPages("Selection");
}

// Adds the member to the current selection, without clearing it, and moves the view only when the
// object lies outside it.
void CUIAdvGroupPage::ShowMember() {
    CZRMapObj* obj = GroupMemberObject(ChosenMember());
    if (!obj) return;
    SelectDefaultTool();
    if (CZRDefaultToolWnd* tool = GroupSelectionTool()) {
        tool->SelectObject(obj);
        tool->RefreshSelection();
    }
    // The object's position is in map coordinates and the visible rectangle in view coordinates,
    // so the point is converted before they are compared.
    const TPoint v = MapToViewPoint(obj->x, obj->y);
    int32_t l = 0, t = 0, r = 0, b = 0;
    // The edges count as visible: with l = 0 and r = 800, a point at 800 does not move the view.
    // If the rectangle cannot be had, the view is centred.
    if (GetEditorHooks().ViewRect(&l, &t, &r, &b) && v.x >= l && v.x <= r && v.y >= t && v.y <= b) return;
    EditorCenterViewOnObject(obj);
}

void CUIAdvGroupPage::RemoveMember() {
    // Fetched before ReadDocument refills the list, which discards the row it comes from.
    const uint16_t handle = ChosenMember();
    if (!m_Group || !GroupMemberObject(handle)) return;
    m_Group->RemoveObj(handle);
    ReadDocument();
    SetModified(kGroupsSection);
}

// Keeps pages on the same group in step. A deleted page stays out of it, as it has no group left
// to show.
void CUIAdvGroupPage::OnSectionChanged(const std::string& section) {
    if (section == kGroupsSection && !m_Deleted) ReadDocument();
}

intptr_t CUIAdvGroupPage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    const uint32_t code = event->code;
    // A deleted page may still get events until it goes; its own buttons and name field must then
    // do nothing, so these events pass to the base class.
    if (m_Deleted && code != kPageTimerEvent) return CUIAdvPropertyPage::OnEvent(event);
    if (code == LN_SELCHANGED && id == kIdGroupMembers) {
        UpdateButtons();
        return 0;
    }
    if (code == LN_DBLCLICKED && id == kIdGroupMembers) {
        // The object is looked up again at the moment of use, since it may have gone after the
        // list was filled.
        if (GroupMemberObject(ChosenMember())) ShowObjectPropertiesOf({ChosenMember()}, 1);
        return 0;
    }
    if (code == TN_CHANGED && id == kIdGroupName) {
        // The name is applied at each change notice, without waiting for the page's timer, so a
        // clash is reported at once.
        RenameGroup();
        return 0;
    }
    if (code == BN_CLICK) {
        switch (id) {
            case kIdGroupDelete:
                DeleteOwnGroup();
                return 0;
            case kIdGroupShowMember:
                ShowMember();
                return 0;
            case kIdGroupMemberProperties:
                if (GroupMemberObject(ChosenMember())) ShowObjectPropertiesOf({ChosenMember()}, 1);
                return 0;
            case kIdGroupRemoveMember:
                RemoveMember();
                return 0;
            case kIdGroupAddSelection:
                AddSelection();
                return 0;
            case kIdGroupSelectMembers:
                SelectMembers();
                return 0;
            default:
                break;
        }
    }
    return CUIAdvPropertyPage::OnEvent(event);
}
