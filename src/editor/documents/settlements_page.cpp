/*
 * Shows the current map's settlements as a filtered list with columns and lets gold, food and
 * population be edited for the selected one or for all listed ones. FillList builds one text per
 * shown settlement and keeps the map index of each row beside it; every other method gets from a
 * row to its settlement through that table. Edits go into the settlement or its warehouse at once,
 * after which the list is rebuilt and the "Settlements" section is marked as changed. Whatever the
 * page itself puts into its controls is wrapped in CMutedNotifications, because OnEvent would
 * otherwise take it for user input.
 */
#include "editor/documents/settlements_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/editor_bar.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/text_encoding.h"
#include "engine/graphics/wrapped_text.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/buildings/town_hall.h"
#include "game/map/map.h"
#include "game/units/warehouse.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

const char kResourcesLayout[] = "EditorIni/AdvResources.ini";
// Edits are reported under this section, and OnSectionChanged rereads on the same name.
const char kSettlementsSection[] = "Settlements";

namespace settlements_page_detail {

// How much of a value field is read (the fields take 32 characters).
constexpr size_t kValueLength = 64;
// What a button or field writes.
enum : int32_t { kFieldGold = 0, kFieldFood = 1, kFieldPopulation = 2 };

// Controls shown only for settlements with a population of interest (not for outposts).
constexpr uint32_t kPopulationControls[] = {10, 11, kIdSettlementPopulation, kIdSettlementsPopulationAll,
                                            0xA01, 0xA02, 0xC01, 0xC02};

// Returns the key itself while no language list or main table is loaded, so callers always get a
// text to show.
const char* SettlementsTr(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, nullptr) : key;
}

// Sets or clears only the visible bit. A null window is ignored, so callers can pass the result of
// FindChild directly.
void ShowControl(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}

// Accepts the -1 that SelectedSettlement returns when nothing is selected, so callers only have to
// test the result for null.
CZRSettlement* MapSettlementAt(int32_t index) {
    CZRMap* map = GetCurrentMap();
    if (!map || index < 0 || index >= map->GetSettlementCount()) return nullptr;
    return ZrCast<CZRSettlement>(map->GetSettlement(index));
}

// A decimal value as atol reads it (a text that is no number is 0), held to 32 bits.
int32_t ParseSettlementValue(const std::string& text) {
    // Reading into 64 bits first makes the limits work: "3000000000" becomes 2147483647 instead of
    // wrapping to a negative number. "12abc" gives 12 and an empty text 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Population belongs to the settlement, while gold and food are resources 0 and 1 of its
// warehouse. Without a warehouse a gold or food value is dropped.
void WriteSettlementField(CZRSettlement* s, int32_t field, int32_t value) {
    if (!s) return;
    if (field == kFieldPopulation) {
        s->population = value;
        return;
    }
    if (CZRWarehouse* store = s->GetWarehouse()) store->SetResource(field == kFieldGold ? 0 : 1, value);
}

// A row: the background of its state, then each tab-separated part at its column's left edge.
void DrawSettlementRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    const TListItem* item = list->Item(index);
    if (!item || !item->text || !dc) return;
    const int combination = list->Combination(index);
    const uint32_t back = list->BackPixel(combination);
    // The state's colour may be kNoPixel, meaning no fill; what is already behind the row then
    // stays.
    if (back != kNoPixel) dc->FillRect(rect, back);
    CGlyphFont* font = list->Font();
    if (!font) return;
    CWindow* page = list->Parent();
    const std::string text = item->text;
    size_t start = 0;
    // Empty parts still count as a column. "Fort", "100", "50", an empty part and "7" go to
    // columns 0, 1, 2 and 4. The last part ends at the text's size, which sets start to size + 1
    // and ends the loop.
    for (uint32_t k = 0; start <= text.size(); ++k) {
        size_t end = text.find('\t', start);
        if (end == std::string::npos) end = text.size();
        CWindow* column = page ? page->FindChild(kIdSettlementsColumn + k) : nullptr;
        if (column && end > start) {
            const std::string part = text.substr(start, end - start);
            // One more element than the text needs leaves room for the terminating zero, which the
            // -1 length below relies on.
            std::vector<char16_t> wide(static_cast<size_t>(Utf8Length(part.c_str())) + 1, 0);
            Utf8ToWide(wide.data(), static_cast<int32_t>(wide.size()), part.c_str(), -1);
            TRect16 area = rect;
            // The column's offset from the list is added to the row's own left edge. With the list
            // at 10 and the column at 110, the part starts 100 to the right of the row's start.
            // The right edge stays that of the row, so a long part can run into the next column.
            area.left = static_cast<int16_t>(rect.left + column->Rect().left - list->Rect().left);
            if (area.left <= area.right) {
                TSize16 size;
                DrawTextWrapped(area, &size, font, wide.data(), -1, dc, list->TextPixel(combination), kNoPixel,
                                false, false, false, false);
            }
        }
        start = end + 1;
    }
}

// The font decides the height so that a row fits one line of text; without a font the list's
// current height is kept.
void MeasureSettlementRow(CUISList* list, int32_t, int32_t* width, int32_t* height) {
    *width = list->ItemWidth();
    *height = list->Font() ? list->Font()->LineHeight() : list->ItemHeight();
}

// Notifications of the controls filled here are not the user's edits.
class CMutedNotifications {
public:
    // The old state is kept and put back, so blocks can nest: SetFilter mutes, FillList mutes
    // again inside it, and the inner end leaves notifications still muted.
    CMutedNotifications() : m_Old(NotifySwitch()) { SetNotifySwitch(true); }
    ~CMutedNotifications() { SetNotifySwitch(m_Old); }

private:
    bool m_Old;
};

}  // namespace settlements_page_detail

using namespace settlements_page_detail;
using namespace page_controls;

// Makes the row drawing available to other lists. Their parent must have the column controls under
// consecutive ids from kIdSettlementsColumn on, or the parts are not drawn.
void DrawColumnListRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    DrawSettlementRow(list, index, dc, rect);
}

void MeasureColumnListRow(CUISList* list, int32_t index, int32_t* width, int32_t* height) {
    MeasureSettlementRow(list, index, width, height);
}

// The order of the tests decides mixed cases: a settlement producing both gold and food counts as
// a stronghold. One producing neither is an outpost.
int32_t SettlementKind(const CZRSettlement& settlement) {
    if (settlement.goldproduction != 0) return kSettlementsStrongholds;
    if (settlement.foodproduction != 0) return kSettlementsVillages;
    return kSettlementsOutposts;
}

// Returns the untranslated key. A kind outside 0 to 3 falls back to the first label instead of
// reading past the array.
const char* SettlementKindLabel(int32_t kind) {
    static const char* const kLabels[] = {"Invalid settlement", "Stronghold", "Village", "Outpost"};
    return kLabels[kind >= 0 && kind < 4 ? kind : 0];
}

std::string SettlementRowText(const CZRSettlement& settlement, int32_t index) {
    const int32_t kind = SettlementKind(settlement);
    std::string name = settlement.name;
    // The number is the settlement's index on the map and not its row, so it stays the same under
    // every filter. An unnamed village at index 4 is shown as "Village 4".
    if (name.empty()) name = std::string(SettlementsTr(SettlementKindLabel(kind))) + " " + std::to_string(index);
    const CZRWarehouse* store = settlement.GetWarehouse();
    const int32_t gold = store ? store->GetResource(0) : 0;
    const int32_t food = store ? store->GetResource(1) : 0;
    std::string row = name + "\t" + std::to_string(gold) + "\t" + std::to_string(food);
    // Two tabs leave column 3 empty and put the population in column 4. Outposts get no such part
    // at all.
    if (kind != kSettlementsOutposts) row += "\t\t" + std::to_string(settlement.population);
    return row;
}

// ---- the item ----

CUIAdvSettlementsBrowseable::CUIAdvSettlementsBrowseable()
    : CUIAdvBrowseable("Settlements", kResourcesLayout, "resources") {}

CUIAdvPropertyPage* CUIAdvSettlementsBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvSettlementsPage(holder, this);
}

void BuildSettlementsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    if (!browser) return;
    browser->AddItem(RegisterTreeItem(new CUIAdvSettlementsBrowseable()), parent, kAddFirstChild);
}

void InstallSettlementsPage() { SetBranchBuilder(TExplorerBranch::Settlements, &BuildSettlementsBranch); }

// ---- the page ----

const char CUIAdvSettlementsPage::s_ClassName[] = "CUIAdvSettlementsPage";
// Compares addresses and not characters, so callers must pass a class's own s_ClassName.
void* CUIAdvSettlementsPage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

CUIAdvSettlementsPage::CUIAdvSettlementsPage(CUIDialog* holder, CUIAdvBrowseable* item)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs) {}

// m_Rows is destroyed before the base class destructor runs, so the list has to be emptied here or
// it would be left with pointers to freed text.
CUIAdvSettlementsPage::~CUIAdvSettlementsPage() {
    // The rows point into m_Rows.
    if (CUISList* list = List()) list->RemoveItems(0, list->ItemCount(), 0);
}

CUISList* CUIAdvSettlementsPage::List() const {
    return const_cast<CUIAdvSettlementsPage*>(this)->GetControlAs<CUISList>(kIdSettlementsList);
}

// Every opening starts with the unfiltered list. The drawing functions and the row height are set
// before the base class opens the page; without the list control the page refuses to open.
ErrName CUIAdvSettlementsPage::OpenPanel() {
    m_Filter = kSettlementsAll;
    CUISList* list = List();
    if (!list) return ERR_BADPARAMS;
    list->SetRenderer(&DrawSettlementRow, &MeasureSettlementRow);
    if (list->Font()) list->SetItemSize(list->ItemWidth(), static_cast<int16_t>(list->Font()->LineHeight()));
    list->SetItemCount(list->ItemCount(), 0);
    return CUIAdvPropertyPage::OpenPanel();
}

// Translates the selected row into a map index, or -1. If the filter shows map settlements 2 and
// 5, selecting row 1 gives 5.
int32_t CUIAdvSettlementsPage::SelectedSettlement() const {
    CUISList* list = List();
    const int32_t row = list ? list->SelectedItem() : -1;
    return row >= 0 && static_cast<size_t>(row) < m_RowIndex.size() ? m_RowIndex[static_cast<size_t>(row)] : -1;
}

// An unknown filter value means all. The list is filled before the details are shown, since the
// details depend on which settlement is still selected afterwards.
void CUIAdvSettlementsPage::SetFilter(int32_t filter) {
    m_Filter = filter >= kSettlementsAll && filter <= kSettlementsOutposts ? filter : kSettlementsAll;
    CMutedNotifications muted;
    ShowFilter();
    FillList();
    ShowDetails();
    RefreshControls();
}

// Relies on the four filter buttons having consecutive ids in the order of the filter values;
// OnEvent turns an id back into a filter by the same offset.
void CUIAdvSettlementsPage::ShowFilter() {
    for (int32_t f = kSettlementsAll; f <= kSettlementsOutposts; ++f)
        SetToggle(this, kIdSettlementsAll + static_cast<uint32_t>(f), f == m_Filter);
}

void CUIAdvSettlementsPage::FillList() {
    CUISList* list = List();
    if (!list) return;
    CMutedNotifications muted;
    // Must be read before the rows go, because it needs both the list's selection and m_RowIndex.
    const int32_t selected = SelectedSettlement();
    // The items point into m_Rows, so they are removed before its strings are cleared.
    list->RemoveItems(0, list->ItemCount(), 0);
    m_Rows.clear();
    m_RowIndex.clear();
    CZRMap* map = GetCurrentMap();
    const int32_t count = map ? map->GetSettlementCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        CZRSettlement* s = MapSettlementAt(i);
        // A settlement without a warehouse has no gold or food to edit and is left out under every
        // filter.
        if (!s || !s->GetWarehouse()) continue;
        if (m_Filter != kSettlementsAll && SettlementKind(*s) != m_Filter) continue;
        m_Rows.push_back(SettlementRowText(*s, i));
        m_RowIndex.push_back(i);
    }
    // Items are added only after m_Rows is complete. Adding inside the loop above would hand out
    // pointers that become invalid when the vector grows and moves its strings.
    for (size_t r = 0; r < m_Rows.size(); ++r)
        list->AddItem(m_Rows[r].c_str(), nullptr, static_cast<uint32_t>(m_RowIndex[r]), 0, static_cast<uint32_t>(r), 0);
    list->SetItemCount(list->ItemCount(), 1);
    // The selection follows the settlement and not the row number. If settlement 5 was in row 3
    // and the new filter puts it in row 1, row 1 is selected; if it is filtered out, nothing is
    // selected again.
    for (size_t r = 0; r < m_RowIndex.size(); ++r)
        if (m_RowIndex[r] == selected) {
            list->SelectSingle(static_cast<int32_t>(r), 0, 1);
            list->EnsureVisible(static_cast<int32_t>(r), 0, 1);
        }
}

void CUIAdvSettlementsPage::ShowDetails() {
    CMutedNotifications muted;
    CZRSettlement* s = MapSettlementAt(SelectedSettlement());
    if (s) {
        const CZRWarehouse* store = s->GetWarehouse();
        WriteText(this, kIdSettlementGold, std::to_string(store ? store->GetResource(0) : 0));
        WriteText(this, kIdSettlementFood, std::to_string(store ? store->GetResource(1) : 0));
        WriteText(this, kIdSettlementPopulation, std::to_string(s->population));
    } else {
        WriteText(this, kIdSettlementGold, "");
        WriteText(this, kIdSettlementFood, "");
        WriteText(this, kIdSettlementPopulation, "");
    }
    // The filter alone hides the population controls even when nothing is selected. Under the
    // other filters they hide only while the selected settlement is an outpost.
    const bool population = m_Filter != kSettlementsOutposts && !(s && SettlementKind(*s) == kSettlementsOutposts);
    for (uint32_t id : kPopulationControls) ShowControl(FindChild(id), population);
}

void CUIAdvSettlementsPage::ReadDocument() {
    {
        // The muting ends with this block, so the base class call after it runs with the earlier
        // notification state.
        CMutedNotifications muted;
        ShowFilter();
        FillList();
        ShowDetails();
    }
    CUIAdvPropertyPage::ReadDocument();
}

// Nothing is added here because SetForAll and TakeTexts have already put the values into the map's
// objects.
void CUIAdvSettlementsPage::WriteDocument() { CUIAdvPropertyPage::WriteDocument(); }

// A section that names a handle also causes a full reread, without checking whether the object is
// a settlement.
void CUIAdvSettlementsPage::OnSectionChanged(const std::string& section) {
    if (section == kSettlementsSection || IsHandleName(section)) ReadDocument();
}

// Works on the rows the filter currently shows, so "all" means all strongholds while that filter
// is on. An empty field changes nothing, but a text that is no number sets 0.
void CUIAdvSettlementsPage::SetForAll(uint32_t textId, int32_t field) {
    const std::string text = ReadText(this, textId, kValueLength);
    if (text.empty()) return;
    const int32_t value = ParseSettlementValue(text);
    // The loop runs over a copy of the indices, so it does not depend on m_RowIndex staying
    // unchanged during the writes.
    for (int32_t index : std::vector<int32_t>(m_RowIndex)) WriteSettlementField(MapSettlementAt(index), field, value);
    FillList();
    RefreshControls();
    SetModified(kSettlementsSection);
}

// Any change in one field writes all three. An emptied field therefore counts as 0 while the user
// is still typing; the row then shows 0, but the field stays empty because ShowDetails is not
// called here.
void CUIAdvSettlementsPage::TakeTexts() {
    CZRSettlement* s = MapSettlementAt(SelectedSettlement());
    if (!s) return;
    {
        CMutedNotifications muted;
        WriteSettlementField(s, kFieldGold, ParseSettlementValue(ReadText(this, kIdSettlementGold, kValueLength)));
        WriteSettlementField(s, kFieldFood, ParseSettlementValue(ReadText(this, kIdSettlementFood, kValueLength)));
        WriteSettlementField(s, kFieldPopulation, ParseSettlementValue(ReadText(this, kIdSettlementPopulation, kValueLength)));
    }
    FillList();
    SetModified(kSettlementsSection);
}

intptr_t CUIAdvSettlementsPage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    const uint32_t code = event->code;
    if (code == BN_CLICK) {
        switch (id) {
            case kIdSettlementsAll:
            case kIdSettlementsStrongholds:
            case kIdSettlementsVillages:
            case kIdSettlementsOutposts:
                SetFilter(static_cast<int32_t>(id - kIdSettlementsAll));
                return 0;
            case kIdSettlementsGoldAll:
                SetForAll(kIdSettlementGold, kFieldGold);
                return 0;
            case kIdSettlementsFoodAll:
                SetForAll(kIdSettlementFood, kFieldFood);
                return 0;
            case kIdSettlementsPopulationAll:
                SetForAll(kIdSettlementPopulation, kFieldPopulation);
                return 0;
            default:
                break;
        }
    }
    // Centres the view on the town hall, if there is one. FillList selects its row again with
    // notifications muted, so typing a value does not come through here and move the view at each
    // key.
    if (code == LN_SELCHANGED && id == kIdSettlementsList) {
        ShowDetails();
        RefreshControls();
        if (CZRSettlement* s = MapSettlementAt(SelectedSettlement()))
            if (CZRBuilding* hall = s->FindBuildingOfKind(CZRTownHall::s_ClassName)) EditorCenterViewOnObject(hall);
        return 0;
    }
    // ShowDetails fills the fields with notifications muted. Otherwise writing the new gold value
    // would call TakeTexts at once and store the previous settlement's food and population in the
    // newly selected one.
    if (code == TN_CHANGED &&
        (id == kIdSettlementGold || id == kIdSettlementFood || id == kIdSettlementPopulation)) {
        TakeTexts();
        return 0;
    }
    return CUIAdvPropertyPage::OnEvent(event);
}
