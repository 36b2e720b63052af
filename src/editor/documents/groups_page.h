// groups_page.h -- the current map's "Groups" branch and the group page.
//
// Groups are named sets of map objects (game/queries/group_query.h) in the groups registry. The
// branch shows every group and a "(New group)" entry, sorted by text so that the entry comes
// first. The page renames its group, lists the members, shows, opens and removes one, adds the
// objects selected on the map (only while the selection tool is current), selects the members on
// the map and deletes the group. The first edit on "(New group)" makes a group, gives it an item
// in every explorer and moves the page there.
//
// A group's item is named by a key of its own, a number given once per group and session: it
// is never shown or saved, and two groups never share one. A name that another group bears is
// refused: the group and its items keep the old name and the page says "NAMEEXISTS".
//
// Every change is announced as the section "Groups".
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRGroupQuery;

extern const char kGroupsLayout[];   // "EditorIni/AdvGrpProps.ini"
extern const char kGroupsSection[];  // "Groups"
extern const char kGroupsBranchPath[];  // "CurMap/groups"

// Controls of the group page.
enum : uint32_t {
    kIdGroupName = 1,
    kIdGroupDelete = 2,
    kIdGroupMembers = 3,
    kIdGroupShowMember = 4,
    kIdGroupMemberProperties = 5,
    kIdGroupRemoveMember = 6,
    kIdGroupAddSelection = 7,
    kIdGroupSelectMembers = 8,
    kIdGroupMessage = 9,
    kIdGroupCount = 769,
};

// The group's explorer key, given at the first call (null: 0, the "(New group)" entry).
uint32_t GroupKey(const CZRGroupQuery* group);
// "CurMap/groups/<key>".
std::string GroupItemPath(const CZRGroupQuery* group);
// The translated "(New group)" for null; the group's registered name, or the translated
// "(Unnamed)" when it has none.
std::string GroupDisplayName(const CZRGroupQuery* group);
// The text of a member row: "%s1 at (%d2, %d3)" with the class's display name and the position.
std::string GroupMemberText(uint16_t handle);
// Takes the group out of the registries and lets it go (its key is not given again).
void DeleteGroup(CZRGroupQuery* group);

class CUIAdvGroupBrowseable : public CUIAdvBrowseable {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    explicit CUIAdvGroupBrowseable(CZRGroupQuery* group);
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    CZRGroupQuery* Group() const { return m_Group; }

private:
    CZRGroupQuery* m_Group;
};

class CUIAdvGroupPage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvGroupPage(CUIDialog* holder, CUIAdvBrowseable* item, CZRGroupQuery* group);
    ~CUIAdvGroupPage() override;

    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    // On "(New group)": makes the group and moves the page to its new item.
    void WriteDocument() override;

    // The name typed into box 1.
    void RenameGroup();
    void DeleteOwnGroup();
    void AddSelection();
    void SelectMembers();
    void ShowMember();
    void RemoveMember();

    CZRGroupQuery* Group() const { return m_Group; }
    // The handle of the chosen member row, or 0xFFFF.
    uint16_t ChosenMember() const;
    int32_t MemberCount() const { return m_Count; }

private:
    void UpdateButtons();
    void SetMessage(const char* text);

    CZRGroupQuery* m_Group;
    int32_t m_Count = 0;
    bool m_Deleted = false;
    std::vector<std::string> m_Rows;  // the list keeps pointers to these
};

// The branch below the current map item (its first child).
void AddGroupsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
// A new started group registered under the name, with its item in every explorer.
CZRGroupQuery* CreateNamedGroupItem(const char* name);
// Opens an explorer at the group's item in page-only mode; "NOTFOUND" when it has none.
const char* ShowGroupItemInExplorer(CZRGroupQuery* group);
// The branch's delete-all handler: every group goes; the branches keep "(New group)".
void DeleteAllGroups(CUIAdvBrowseable* branch);
// Registers the branch builder, the delete-all key's handler and the explorers' group
// notifications.
void InstallGroupsPage();
