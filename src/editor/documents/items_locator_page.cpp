/*
 * Builds the page that lists the items carried on the current map and acts on the chosen row.
 * ReadDocument walks the map's objects and turns each carried item into a text plus two handles in
 * m_Rows, then gives the list pointers to those texts. A button click comes in through OnEvent,
 * which needs a chosen row; the action turns the row's handles back into objects and stops if a
 * lookup fails. Because the list borrows its texts, its rows must go before m_Rows changes.
 */
#include "editor/documents/items_locator_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/item_holders_page.h"
#include "editor/documents/page_controls.h"
#include "editor/documents/settlements_page.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/select_tool.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/cp1252.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_list.h"
#include "game/buildings/item_holder.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "object/handle_table.h"
#include "game/objects/item.h"

#include <vector>

const char kItemsLocatorLayout[] = "EditorIni/AdvItemsLocator.ini";

namespace items_locator_page_detail {

constexpr char kObjPropsSection[] = "ObjProps";

// Turns a stored handle back into an object of type T. The cast gives null when the object is of
// another kind, so callers test one pointer for both cases.
template <class T> T* ObjectOf(uint16_t handle) {
    return ZrCast<T>(static_cast<CHandleObject*>(GetHandleObject(handle)));
}

// A carrier's column: its name when it has a named-object entry, else its class's own name.
std::string CarrierText(CZRScriptObj* carrier) {
    std::string name = carrier->GetName();
    if (!name.empty()) return Cp1252ToUtf8(name);
    const CZRScriptClass* cls = carrier->GetScriptClass();
    return cls ? cls->GetName() : std::string();
}

// Holds the notify switch at true for its own lifetime. The destructor puts back the value found
// at the start, not false, so a nested use or an early return leaves the outer state as it was.
class CMutedLocatorNotifications {
public:
    CMutedLocatorNotifications() : m_Old(NotifySwitch()) { SetNotifySwitch(true); }
    ~CMutedLocatorNotifications() { SetNotifySwitch(m_Old); }

private:
    bool m_Old;
};

} // namespace items_locator_page_detail

using namespace items_locator_page_detail;
using namespace page_controls;

// ---- the item ----

CUIAdvItemsLocatorBrowseable::CUIAdvItemsLocatorBrowseable()
    : CUIAdvBrowseable("Items", kItemsLocatorLayout, kItemsLocatorSection, true) {}

CUIAdvPropertyPage* CUIAdvItemsLocatorBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvItemsLocatorPage(holder, this);
}

// The new item goes through RegisterTreeItem before it enters the tree. Without a browser nothing
// is created, so nothing is left without an owner.
void AddItemsLocatorItem(CUITreeBrowser* browser, CUIAdvBrowseable* mapItem) {
    if (!browser) return;
    browser->AddItem(RegisterTreeItem(new CUIAdvItemsLocatorBrowseable()), mapItem, kAddFirstChild);
}

void InstallItemsLocatorPage() {
    SetBranchBuilder(TExplorerBranch::ItemsLocator, &AddItemsLocatorItem);
}

// ---- the page ----

const char CUIAdvItemsLocatorPage::s_ClassName[] = "CUIAdvItemsLocatorPage";
// Compares the addresses of the class names, not their letters, so a caller must pass s_ClassName
// itself; an equal string stored elsewhere does not match.
void* CUIAdvItemsLocatorPage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

CUIAdvItemsLocatorPage::CUIAdvItemsLocatorPage(CUIDialog* holder, CUIAdvBrowseable* item)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs) {}

CUIAdvItemsLocatorPage::~CUIAdvItemsLocatorPage() {
    // The rows' texts live in m_Rows.
    if (CUISList* list = List()) list->RemoveItems(0, list->ItemCount(), 0);
}

CUISList* CUIAdvItemsLocatorPage::List() const {
    return const_cast<CUIAdvItemsLocatorPage*>(this)->GetControlAs<CUISList>(kIdLocatorList);
}

// A null ErrName means success. The base panel is opened first because the list is looked up among
// its controls.
ErrName CUIAdvItemsLocatorPage::OpenPanel() {
    const ErrName err = CUIAdvPropertyPage::OpenPanel();
    if (err) return err;
    CUISList* list = List();
    if (!list) return ERR_BADPARAMS;
    list->SetFreeItem(nullptr);
    list->SetRenderer(&DrawColumnListRow, &MeasureColumnListRow);
    // Row height follows the font's line height, while the width stays as the layout set it. A
    // list without a font keeps its old size.
    if (list->Font()) list->SetItemSize(list->ItemWidth(), static_cast<int16_t>(list->Font()->LineHeight()));
    list->SetItemCount(list->ItemCount(), 1);
    return nullptr;
}

void CUIAdvItemsLocatorPage::ReadDocument() {
    if (CUISList* list = List()) {
        CMutedLocatorNotifications muted;
        // The list is emptied before m_Rows, since its rows still point at the strings that
        // clear() destroys.
        list->RemoveItems(0, list->ItemCount(), 0);
        m_Rows.clear();
        ForEachMapObject(0xFFFFFFFFu, [&](CZRMapObj* o) {
            auto* carrier = ZrCast<CZRScriptObj>(o);
            // Other script objects are passed over even if they carry items; only units and item
            // holders count as carriers here.
            if (!carrier || !(ZrCast<CZRUnit>(o) || ZrCast<CZRItemHolder>(o))) return true;
            for (int32_t i = 0; i < carrier->GetItemCount(); ++i) {
                const CZRItem* item = carrier->GetItem(i);
                if (!item) continue;
                // One row for each item, so a unit carrying three items fills three rows with the
                // same carrier text. The tab separates the two columns.
                m_Rows.push_back({Cp1252ToUtf8(item->GetTypeName()) + "\t" + CarrierText(carrier),
                                  static_cast<uint16_t>(item->GetHandle()),
                                  static_cast<uint16_t>(carrier->GetHandle())});
            }
            return true;
        });
        // Added in a second pass because push_back may move the strings and leave earlier c_str()
        // pointers dangling. Once m_Rows is complete its texts stay put until the next read. List
        // row r is m_Rows[r], which ChosenRow relies on.
        for (size_t r = 0; r < m_Rows.size(); ++r)
            list->AddItem(m_Rows[r].text.c_str(), nullptr, static_cast<uint32_t>(r), 0,
                          static_cast<uint32_t>(r), 0);
        list->SetItemCount(list->ItemCount(), 1);
    }
    CUIAdvPropertyPage::ReadDocument();
}

void CUIAdvItemsLocatorPage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
}

// The result points into m_Rows and is good only until the next ReadDocument. No list, no
// selection or a row past the end gives null.
const CUIAdvItemsLocatorPage::TRow* CUIAdvItemsLocatorPage::ChosenRow() const {
    CUISList* list = List();
    const int32_t row = list ? list->SelectedItem() : -1;
    return row >= 0 && static_cast<size_t>(row) < m_Rows.size() ? &m_Rows[static_cast<size_t>(row)] : nullptr;
}

void CUIAdvItemsLocatorPage::SelectCarrier() {
    const TRow* row = ChosenRow();
    CZRMapObj* carrier = row ? ObjectOf<CZRMapObj>(row->carrier) : nullptr;
    if (!carrier) return;
    // The default tool is made current first, because the selection calls below belong to that
    // tool's window; if another tool is current, the cast fails and nothing is selected.
    SelectDefaultTool();
    if (auto* tool = ZrCast<CZRDefaultToolWnd>(GetCurrentTool())) {
        tool->SelectObject(carrier);
        tool->RefreshSelection();
        tool->CenterViewOnSelection();
    }
}

void CUIAdvItemsLocatorPage::RemoveItem() {
    const TRow* row = ChosenRow();
    if (!row) return;
    auto* carrier = ObjectOf<CZRScriptObj>(row->carrier);
    CZRItem* item = ObjectOf<CZRItem>(row->item);
    if (!carrier || !item) return;
    // The position is looked up now, by object, since the carrier's items may have shifted since
    // the list was filled. A negative index means it no longer carries this item.
    const int32_t index = carrier->FindItem(item);
    if (index < 0) return;
    carrier->RemoveItemAt(index, true);
    // A holder's section is named by the low 16 bits of its handle in decimal, so 0x0102 gives
    // "258". For a unit the shared object properties section is marked.
    if (ZrCast<CZRItemHolder>(carrier))
        SetModifiedF("%d", static_cast<int>(carrier->GetHandle() & 0xFFFF));
    else
        SetModified(kObjPropsSection);
    // Rebuilds m_Rows, so row must not be used after this.
    ReadDocument();
    SetModified(kItemsLocatorSection);
}

void CUIAdvItemsLocatorPage::ShowCarrier() {
    const TRow* row = ChosenRow();
    CZRMapObj* carrier = row ? ObjectOf<CZRMapObj>(row->carrier) : nullptr;
    if (!carrier) return;
    if (ZrCast<CZRItemHolder>(carrier))
        ExplorerShowItemHolder(carrier);
    else
        ShowObjectPropertiesOf({row->carrier}, 1);
}

void CUIAdvItemsLocatorPage::OnSectionChanged(const std::string& section) {
    // Changes to object properties count too, as they can alter what a unit carries.
    if (section == kItemsLocatorSection || section == kObjPropsSection) ReadDocument();
}

intptr_t CUIAdvItemsLocatorPage::OnEvent(TEvent* event) {
    // Clicks without a chosen row skip the actions, but every event still reaches the base class
    // below.
    if (event->code == BN_CLICK && ChosenRow()) {
        switch (EventSourceId(event)) {
            case kIdLocatorSelect:
                SelectCarrier();
                break;
            case kIdLocatorRemove:
                RemoveItem();
                break;
            case kIdLocatorShow:
                ShowCarrier();
                break;
            default:
                break;
        }
    }
    return CUIAdvPropertyPage::OnEvent(event);
}
