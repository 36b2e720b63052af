// areas_page.h -- the current map's "Area properties" branch and the area page.
//
// The branch lists one item per area of the map, sorted by text; an area without a name shows
// (and is given) the name "Unnamed" of the "advarea" table. Selecting an item makes the map
// tools' area editing tool edit that area and opens its page: the name, the centre, the shape
// (circular or rectangular), centring the view on the area and deleting it.
//
// The page edits only the name and the shape: an adventure area's next map and target area are
// left as they are by every apply, so the links between the adventure's maps survive the page.
// The area tools keep the branch up to date through the explorer notifications AddAreaItem,
// RemoveAreaItem and OpenAreaExplorerItem, which this page's installation answers.
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRArea;

extern const char kAreaLayout[];      // "EditorIni/AdvArea.ini"
extern const char kAreasBranchName[]; // "Areas"
extern const char kAreasPath[];       // "CurMap/Areas"

// Controls of the area page.
enum : uint32_t {
    kIdAreaName = 1,
    kIdAreaCentre = 3,
    kIdAreaCentreView = 4,
    kIdAreaDelete = 5,
    kIdAreaMaps = 263,
    kIdAreaCircular = 0x21001,
    kIdAreaRectangular = 0x21002,
};

// "Unnamed" translated with the "advarea" table.
std::string UnnamedAreaText();
// The area's name, or the unnamed text.
std::string AreaItemText(CZRArea* area);

// Turns a rectangle into the circle around its middle with radius (right - left + 1) / 2, or a
// circle into the square of side 2 x radius around its centre; nothing when already so.
void SetAreaCircular(CZRArea* area, bool circular);

class CUIAdvAreaBrowseable : public CUIAdvBrowseable {
public:
    explicit CUIAdvAreaBrowseable(CZRArea* area);
    // A page the item still holds goes first; then a new page for the area opens.
    void OnSelect() override;
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    uint32_t AreaHandle() const { return m_Handle; }

private:
    uint32_t m_Handle;
};

class CUIAdvAreaPage : public CUIAdvObjectPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // Makes the area editing tool current and has it edit the area.
    CUIAdvAreaPage(CUIDialog* holder, CUIAdvBrowseable* item, CZRArea* area);
    ~CUIAdvAreaPage() override;

    ErrName OpenPanel() override;
    void ReadDocument() override;
    void WriteDocument() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnObjectChanged(uint32_t handle) override;

    // The area (looked up by handle: null once it is gone).
    CZRArea* Area() const;
    // The error of the last write (null, or "WHATAMESS" when the name was refused).
    ErrName LastWriteError() const { return m_WriteError; }

private:
    void CentreView();
    void DeleteArea();

    uint32_t m_Handle;
    ErrName m_WriteError = nullptr;
    std::vector<std::string> m_MapRows; // the combo's list keeps pointers to these
};

// Inserts the branch as the parent's first child with one item per area (areas without a name
// get the unnamed text), sorted by text.
void BuildAreasBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
// The explorer side of the area tools (installed as the explorer notifications).
void AddAreaItemToExplorers(CZRArea* area);
void RemoveAreaItemFromExplorers(CZRArea* area);
void OpenAreaItemInExplorer(CZRArea* area);
// Registers the branch builder and the notifications.
void InstallAreasPage();
