// settlements_page.h -- the current map's "Settlements" item and its page: every settlement of the
// map with its stored gold and food and its population, filtered by kind, edited one settlement at
// a time or all listed settlements at once.
//
// A settlement's kind follows from its production: gold production makes a stronghold, food
// production alone a village, neither an outpost. Gold and food are the two resources of the
// settlement's warehouse; a settlement without a warehouse is not listed. Every change is written
// into the map at once and announced as the section "Settlements"; the page also re-reads when a
// map object changes (a handle section).
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <string>
#include <vector>

class CDC;
class CUISList;
class CZRSettlement;

extern const char kResourcesLayout[];     // "EditorIni/AdvResources.ini"
extern const char kSettlementsSection[];  // "Settlements"

enum : int32_t { kSettlementsAll = 0, kSettlementsStrongholds = 1, kSettlementsVillages = 2, kSettlementsOutposts = 3 };

// Controls of the settlements page.
enum : uint32_t {
    kIdSettlementsAll = 1,
    kIdSettlementsStrongholds = 2,
    kIdSettlementsVillages = 3,
    kIdSettlementsOutposts = 4,
    kIdSettlementsList = 5,
    kIdSettlementGold = 6,
    kIdSettlementsGoldAll = 7,
    kIdSettlementFood = 8,
    kIdSettlementsFoodAll = 9,
    kIdSettlementPopulation = 12,
    kIdSettlementsPopulationAll = 13,
    // Column k of a row is drawn at the left edge of control kIdSettlementsColumn + k.
    kIdSettlementsColumn = 0x50B,
};

// The column lists' rows: each tab-separated part of a row's text is drawn at the left edge of
// the page's control kIdSettlementsColumn + k (k from 0); a row is one line of the list's font.
void DrawColumnListRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
void MeasureColumnListRow(CUISList* list, int32_t index, int32_t* width, int32_t* height);

// 1 stronghold, 2 village, 3 outpost (from the production values).
int32_t SettlementKind(const CZRSettlement& settlement);
// "Invalid settlement", "Stronghold", "Village", "Outpost" for 0..3 (other values: the first).
const char* SettlementKindLabel(int32_t kind);
// The list row of a settlement: name, gold and food, and the population for all but outposts,
// separated by tabs. An unnamed settlement shows its kind and index.
std::string SettlementRowText(const CZRSettlement& settlement, int32_t index);

class CUIAdvSettlementsPage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvSettlementsPage(CUIDialog* holder, CUIAdvBrowseable* item);
    ~CUIAdvSettlementsPage() override;

    // Fails with "BADPARAMS" without the list.
    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    // Changes are written when they are made: this only clears the dirty flag.
    void WriteDocument() override;

    int32_t Filter() const { return m_Filter; }
    void SetFilter(int32_t filter);
    // The settlement index of the selected row, or -1.
    int32_t SelectedSettlement() const;
    // The settlement indexes of the rows, in row order.
    const std::vector<int32_t>& RowSettlements() const { return m_RowIndex; }
    const std::vector<std::string>& RowTexts() const { return m_Rows; }

private:
    CUISList* List() const;
    void ShowFilter();
    void FillList();
    void ShowDetails();
    // Writes the value of the text beside the button into every listed settlement.
    void SetForAll(uint32_t textId, int32_t field);
    // Writes the three texts into the selected settlement.
    void TakeTexts();

    int32_t m_Filter = kSettlementsAll;
    std::vector<std::string> m_Rows;  // the list keeps pointers to these
    std::vector<int32_t> m_RowIndex;
};

class CUIAdvSettlementsBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvSettlementsBrowseable();
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
};

// Registers the "Settlements" item as the first child of `parent`.
void BuildSettlementsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
void InstallSettlementsPage();
