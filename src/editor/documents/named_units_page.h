// named_units_page.h -- the current map's "Named units" branch: every unit that bears a name in
// the named-objects registry, sorted by name; choosing one shows the unit's object properties in
// the explorer's page area. Naming a unit through RenameNamedUnit (explorer_notify.h) keeps the
// branch in step in every explorer.
//
// A unit item is named by the unit's handle ("CurMap/NamedUnits/<handle>"). Its page is the
// object properties dialog for that one unit, made by the maker registered below; without a
// maker the page area stays empty and only the view moves to the unit.
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <string>
#include <vector>

class CUIPanelDlg;
class CZRUnit;

extern const char kNamedUnitsBranchPath[];  // "CurMap/NamedUnits"

// The map name of a map folder in the game's map table (exact comparison), or an empty text.
std::string MapNameOfFolder(const std::string& folder);
// The folder of the first map (in folder order) that bears the name, or an empty text.
std::string MapFolderOfName(const std::string& name);

// Makes, loads and opens the page of a named unit's item inside the holder (the explorer).
using TNamedUnitPageMaker = CUIPanelDlg* (*)(CUIDialog* holder, const std::vector<uint16_t>& handles);
void SetNamedUnitPageMaker(TNamedUnitPageMaker maker);

// The item text of a unit name: the name, or the translated "Unnamed" for an empty one.
std::string NamedUnitText(const std::string& name);

class CUIAdvNamedUnitBrowseable : public CUIAdvBrowseable {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvNamedUnitBrowseable(const char* text, uint32_t handle);
    // Shows the unit's page (ShowNamedUnitPage) and centres the view on the unit.
    void OnSelect() override;
};

// A new unit item for the handle (the caller registers it), or null unless the handle names a
// unit.
CUIAdvBrowseable* MakeNamedUnitItem(uint32_t handle);
// The branch below the current map item (its first child).
void AddNamedUnitsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
// Names the unit and keeps its item in every explorer; an empty name leaves the item as
// "Unnamed" until the tree is filled again.
void RenameNamedUnitItem(CZRUnit* unit, const char* name);
// Registers the branch builder and the explorers' unit naming.
void InstallNamedUnitsPage();
