// obj_props_dlg.h -- the object properties dialog: the properties of one unit, wagon or building,
// or of several map objects at once, in a floating frame of its own.
//
// The dialog is a page about map objects (CUIAdvObjectPage) laid out from
// "EditorIni/AdvObjProps.ini"; its section follows the objects: one building, one wagon, one
// unit, or several objects. A section may carry up to seven pages, each present when the section
// has its tab button (0x30001 + n - 1); the fillers and edits of a page do nothing without it, so
// one class serves every layout. Control ids carry their page in the top byte.
//
// Every edit is written into the objects at once and announced with the objects' handles (or
// "Groups", "Settlements") so that other pages re-read; announcements of other pages refresh the
// pages they concern. The inventory is the one exception: it is written when the dialog closes,
// and then only the slots whose box the user changed. Items the boxes do not show (slots past
// the fourth, types the chooser does not list) stay where they are.
//
// Frames cascade 20 pixels apart from (10, 80) and start again after eight steps. Opening the
// properties of a set of objects that an open dialog already shows, in any order, brings that
// dialog to the front instead.
//
// List and combo entries never carry pointers in their data words: each dialog keeps what a row
// stands for (a handle, an item's handle, a group) in its own tables.
//
// Game thread only.
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRBuilding;
class CZRGroupQuery;
class CZRScriptObj;
class CZRSettlement;
class CZRUnit;
class CZRWagon;

extern const char kObjPropsLayout[];  // "EditorIni/AdvObjProps.ini"
// The section of a single-object or several-objects layout, "AdvObjPropsParent" for the frame.
extern const char kObjPropsFrameSection[];
extern const char kObjPropsBuildingSection[];
extern const char kObjPropsWagonSection[];
extern const char kObjPropsUnitSection[];
extern const char kObjPropsMultipleSection[];
// The parameter section every layout of the file shares.
extern const char kObjPropsParams[];  // "AdvObjProps Params"

// Controls of the dialog.
enum : uint32_t {
    kIdOpTab = 0x30001,  // + page - 1
    // Page 1: general.
    kIdOpObjects = 0x1000002,
    kIdOpPlayer = 0x1000004,
    kIdOpName = 0x1000007,
    kIdOpHealth = 0x100000A,
    kIdOpOpenChosen = 0x100000C,
    kIdOpSelectAll = 0x100000D,
    kIdOpDisplayName = 0x1000033,
    kIdOpInn = 0x1000036,
    kIdOpSelectListed = 0x1000037,
    // Page 2: groups.
    kIdOpGroupName = 0x2000001,
    kIdOpGroupAdd = 0x2000002,
    kIdOpGroups = 0x2000004,
    kIdOpGroupRemove = 0x2000005,
    // Page 3: settlement.
    kIdOpSettlementName = 0x3000003,
    kIdOpSettlementPlayer = 0x3000005,
    kIdOpGold = 0x3000008,
    kIdOpFood = 0x300000B,
    kIdOpPopulationFirst = 0x300000C,
    kIdOpPopulation = 0x3000011,
    kIdOpMaxPopulation = 0x3000014,
    // Page 4: unit.
    kIdOpUnitHealth = 0x4000003,
    kIdOpTemplate = 0x4000006,
    kIdOpInvulnerable = 0x4000008,
    kIdOpParty = 0x400000A,
    kIdOpLevel = 0x400000B,
    kIdOpWagonAmount = 0x400001B,
    kIdOpUnitFlag40000 = 0x400001F,
    kIdOpUnitFlag20000 = 0x4000021,
    kIdOpCargoGold = 0x4020021,
    kIdOpCargoFood = 0x4020022,
    // Page 5: class.
    kIdOpIcon = 0x5000003,
    kIdOpClass = 0x500000C,
    // Page 6: inventory, boxes 0x6000001 to 0x6000004.
    kIdOpInventory = 0x6000001,
    // Page 7: carried items.
    kIdOpItems = 0x7000002,
    kIdOpItemRemove = 0x7000003,
    kIdOpItemOpen = 0x7000004,  // no control: a double click in the list
};

constexpr int32_t kObjPropsPages = 7;
constexpr int32_t kInventoryBoxes = 4;
// Edit limits.
constexpr int32_t kObjPropsPopulationMax = 10000;
constexpr int32_t kObjPropsLevelMax = 1000;
constexpr int32_t kObjPropsWagonAmountMax = 10000;
// The maximum population that marks a settlement without population (shown without the
// population controls), beside 0.
constexpr int32_t kNoPopulationMark = -15000000;

// The text-editing-ended notification of a text box (it lost the keyboard focus), and the same
// passed on from a child.
constexpr uint32_t kTextEditEnded = 0x2BABDE7;
constexpr uint32_t kTextEditEndedFromChild = 0x2BB3DE7;

// Three-state box values.
enum : int32_t { kBoxClear = 0, kBoxSet = 1, kBoxMixed = 2 };

// True when both lists hold the same handles the same number of times, in any order.
bool SameHandleSet(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b);
bool SameHandleSet(const std::vector<uint16_t>& a, const std::deque<uint16_t>& b);
// When the text is not empty and begins or ends with a blank (codes 1 to 32), takes every
// leading and trailing blank away and answers true; otherwise leaves it and answers false.
bool TrimBlanks(std::string* text);

// The section for the objects (script objects that exist, in order): null for none, for one
// object that is neither building, wagon nor unit.
const char* ObjPropsSectionFor(const std::vector<uint16_t>& handles);

class CObjPropsDlg;

// The frame that holds one dialog; it joins the frame list when ShowObjPropsDlg makes it and
// leaves it when it goes. A press on it or on a child brings it to the front.
class CObjPropsParentDlg : public CUIAdvPropertyDlg {
public:
    explicit CObjPropsParentDlg(CWindow* parent);
    ~CObjPropsParentDlg() override;
    CObjPropsDlg* Dialog() const;
};

class CObjPropsDlg : public CUIAdvObjectPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // Edits are written at once (no auto-apply period).
    CObjPropsDlg(CUIDialog* holder, CUIAdvBrowseable* item, const std::vector<uint16_t>& handles);
    // Closes as Retire does when it has not yet.
    ~CObjPropsDlg() override;

    intptr_t OnEvent(TEvent* event) override;
    // The closing work (pending text edits, then the changed inventory slots), then the base's.
    void Retire() override;
    ErrName Validate() override { return nullptr; }
    void OnSectionChanged(const std::string& section) override;
    // Every page filled with the notifications held back.
    void ReadDocument() override;
    void WriteDocument() override { CUIAdvPropertyPage::WriteDocument(); }

    bool HasPage(int32_t page) const;
    // The fillers of pages 1 to 7, each with the notifications held back by its caller.
    void FillPage(int32_t page);

    // Trims the two name boxes; a trimmed text is written back and applied.
    void CommitTextEdits();
    void SetObjectName(const std::string& text);
    void SetDisplayName(const std::string& text);
    // index 0 gold, 1 food; held between 0 and the warehouse's maximum of that resource.
    void SetSettlementStock(int32_t index, int32_t value);

    // What the rows stand for: the objects of the general list, the groups of the groups list and
    // of the group box, the items of the items list (handles).
    const std::vector<uint16_t>& ObjectRows() const { return m_ObjectRows; }
    const std::vector<CZRGroupQuery*>& GroupRows() const { return m_GroupRows; }
    const std::vector<CZRGroupQuery*>& GroupChoices() const { return m_GroupChoices; }
    const std::vector<uint32_t>& ItemRows() const { return m_ItemRows; }

    CZRScriptObj* FirstObject() const;
    CZRUnit* FirstUnit() const;
    CZRWagon* FirstWagon() const;
    CZRBuilding* FirstBuilding() const;
    // The first object's settlement when the first object is a building of one.
    CZRSettlement* FirstSettlement() const;
    // The dialog's objects that exist, in order.
    std::vector<CZRScriptObj*> Objects() const;

private:
    void FillGeneral();
    void FillGroups();
    void FillSettlement();
    void FillUnit();
    void FillClass();
    void FillInventory();
    void FillItems();
    void FillPages(const std::vector<int32_t>& pages);

    intptr_t OnClick(uint32_t id, TEvent* event);
    intptr_t OnChoice(uint32_t id, uint32_t code);
    intptr_t OnText(uint32_t id);
    void Finish();

    void SetFlagOnAll(uint32_t flag, bool on);
    void SetUnitFlagOnAll(uint32_t flag, bool on);
    void ChangeGroup(bool add);
    void SelectObjects(const std::vector<CZRScriptObj*>& objects, bool centreOnBox);
    void UpdateInnButton(bool enabled);
    // The inn record's path of the first object when it is an inn's town hall, made when missing
    // and `create` is set; empty otherwise.
    std::string InnPathOfFirst(bool create) const;
    void RebuildInventory();

    std::vector<uint16_t> m_ObjectRows;
    std::vector<CZRGroupQuery*> m_GroupRows;
    std::vector<CZRGroupQuery*> m_GroupChoices;
    std::vector<uint32_t> m_ItemRows;
    // Each inventory box's selection as it was filled (-1: not filled).
    int32_t m_InventoryShown[kInventoryBoxes] = {-1, -1, -1, -1};
    bool m_Closed = false;
};

// Opens the dialog for the objects (those that exist and are script objects, in order) in a new
// frame (frame null) or the given one, at the page (1 the first). Null, also when nothing opens
// or an open dialog of the same set is brought forward instead; else the error name of a failed
// load or open of the dialog (the dialog is deleted, a new frame stays).
ErrName ShowObjPropsDlg(const std::vector<uint16_t>& handles, CObjPropsParentDlg* frame, int32_t page);

// The open frames in creation order.
const std::vector<CObjPropsParentDlg*>& ObjPropsFrames();
void ShowAllObjPropsWindows();
void HideAllObjPropsWindows();
// Deletes every frame with its dialog.
void DeleteAllObjPropsWindows();
// The cascade back to its start (a new edit session, tests).
void ResetObjPropsCascade();
int32_t ObjPropsCascadeOffset();

// A named unit's page in an explorer's page area: the unit layout, every page filled; null when
// the layout cannot be loaded.
CUIPanelDlg* MakeNamedUnitPropsPage(CUIDialog* holder, const std::vector<uint16_t>& handles);
// Opens the dialog from the explorers' notification, the selection tool and the named units'
// explorer items.
void InstallObjPropsDlg();
