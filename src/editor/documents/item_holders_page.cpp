/*
 * Shows the map's item holders as items of an explorer branch and edits one holder through its
 * page. A branch item is keyed by the holder's handle; the page parses that handle back and looks
 * the object up anew whenever it needs it, so a deleted holder reads as null. SetBoxes selects a
 * row per slot and records it in m_Shown, and WriteDocument compares the boxes with that record to
 * find the edited slots, so both must number the rows alike. InstallItemHoldersPage hands the
 * branch builder and the add, remove and show functions to the explorer and the selection tool as
 * pointers.
 */
#include "editor/documents/item_holders_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_object_edit.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/select_tool.h"
#include "engine/core/cp1252.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/item_holder.h"
#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "object/handle_table.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"
#include "game/objects/item_type.h"
#include "scenario/ui/item_combo.h"

#include <cstdio>
#include <cstring>
#include <vector>

const char kItemHolderLayout[] = "EditorIni/AdvItemHolder.ini";
const char kItemHoldersBranch[] = "CurMap/IHolder";
const char kItemsLocatorSection[] = "ItemsLocator";

namespace item_holders_page_detail {

constexpr size_t kMaxHolderName = 256;
constexpr char kHolderContext[] = "advitemholder";

// Without a language list or a main table the key itself is the text, so the labels still read in
// English.
const char* HolderTr(const char* key, const char* context) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, context) : key;
}

// Reads the field as UTF-8 and converts it to the code page in which holders store their names. A
// missing field or a failed read gives an empty string.
std::string HolderNameField(CUITextW* field) {
    if (!field) return {};
    // Three bytes per counted character plus four spare: a length of 10 gives a buffer of 34
    // bytes, filled with zeros so that strlen finds an end.
    std::vector<char> buffer(static_cast<size_t>(field->Length()) * 3 + 4, '\0');
    if (field->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()))) return {};
    std::string out;
    Utf8ToCp1252(buffer.data(), std::strlen(buffer.data()), out);
    // The cut comes after the conversion, where a character is one byte, so it cannot split one.
    if (out.size() > kMaxHolderName) out.resize(kMaxHolderName);
    return out;
}

// Holds the notification switch on for a scope. The destructor puts back the value it found rather
// than false, so an inner scope does not end the muting of an outer one.
class CMutedHolderNotifications {
public:
    CMutedHolderNotifications() : m_Old(NotifySwitch()) { SetNotifySwitch(true); }
    ~CMutedHolderNotifications() { SetNotifySwitch(m_Old); }

private:
    bool m_Old;
};

// The entry of an item whose type the box does not list: the item stays, under this text.
std::string UnknownTypeText(const CZRItem* item) {
    return item->GetTypeName() + " (" + HolderTr("unknown type", nullptr) + ")";
}

// Takes the item at the index out and deletes it, keeping the order of the others.
void RemoveItemInOrder(CZRScriptObj* obj, int32_t index) {
    // Holds the items behind the index, last one first. With A B C D and index 1 it takes D, then
    // C; B is deleted, and the reverse walk adds C, then D, which leaves A C D.
    std::vector<CZRItem*> after;
    while (obj->GetItemCount() > index + 1) {
        const int32_t last = obj->GetItemCount() - 1;
        after.push_back(obj->GetItem(last));
        // The qualified call runs the base class's version and skips an override of the holder's
        // class. The item is taken out alive here, as it goes back in below.
        obj->CZRScriptObj::RemoveItemAt(last, false);
    }
    obj->RemoveItemAt(index, true);
    for (auto i = after.rbegin(); i != after.rend(); ++i)
        if (!obj->AddItem(*i)) delete *i;
}

// Gives null when the handle's object is not a map object.
CZRMapObj* MapObjectOf(uint32_t handle) {
    return ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(handle)));
}

void AddHolderItem(CZRMapObj* holder) {
    if (!holder) return;
    // A factory is passed instead of an item because explorers have separate trees and a
    // browseable sits in one of them.
    AddItemByPath(
        kItemHoldersBranch,
        [holder](CUIAdvBrowseable*) -> CUIAdvBrowseable* { return new CUIAdvItemHolderBrowseable(holder); },
        kPathAddLast);
}

// Reads the handle from the object, so it has to be called while the holder still exists.
void RemoveHolderItem(CZRMapObj* holder) {
    if (holder) RemoveItemByHandle(kItemHoldersBranch, holder->GetHandle(), false);
}

void ShowHolderItem(CZRMapObj* holder) {
    if (holder) ShowItemInExplorer(MakeHandlePath(kItemHoldersBranch, holder->GetHandle()).c_str());
}

} // namespace item_holders_page_detail

using namespace item_holders_page_detail;
using namespace page_controls;

void ForEachMapObject(uint32_t mask, const std::function<bool(CZRMapObj*)>& visit) {
    CZRMap* map = GetCurrentMap();
    if (!map || !visit) return;
    const TRect bounds = map->GetBounds();
    map->WalkSlots(TRectWalkShape{bounds}, mask, [&](CZRGridObj* g) {
        CZRMapObj* o = CZRMapObj::FromGrid(g);
        // The walk's callback answers the other way round from the visitor: false goes on, true
        // stops. An object outside the bounds is passed over without ending the walk.
        if (!PointInRect(TPoint{o->x, o->y}, bounds)) return false;
        return !visit(o);
    });
}

std::string ItemHolderItemText(CZRMapObj* holder) {
    auto* so = ZrCast<CZRScriptObj>(holder);
    const std::string name = so ? so->GetName() : std::string();
    return name.empty() ? std::string(HolderTr("Unnamed", kTreeTextContext)) : Cp1252ToUtf8(name);
}

// ---- the items ----

CUIAdvItemHolderBrowseable::CUIAdvItemHolderBrowseable(CZRMapObj* holder)
    : CUIAdvBrowseable(ItemHolderItemText(holder).c_str(), kItemHolderLayout, nullptr, true) {
    // The handle becomes the item's key; CreatePage and the path functions find the holder again
    // through it, so renaming a holder leaves its path as it was.
    SetNameFromHandle(holder ? holder->GetHandle() : kNoHandle);
}

CUIAdvPropertyPage* CUIAdvItemHolderBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvItemHolderPage(holder, this, ParseHandleName(GetName()));
}

// ---- the branch ----

void AddItemHoldersBranch(CUITreeBrowser* browser, CUIAdvBrowseable* mapItem) {
    if (!browser) return;
    auto* branch =
        RegisterTreeItem(new CUIAdvBranchBrowseable("Item holders", "IHolder", &DeleteAllItemHolders));
    // The branch goes into the tree before the holders, which need it as their parent. Adding each
    // holder as first child turns the scan order round: scanned A, B, C, listed C, B, A.
    browser->AddItem(branch, mapItem, kAddFirstChild);
    ForEachMapObject(0xFFFFFFFFu, [&](CZRMapObj* o) {
        if (ZrCast<CZRItemHolder>(o) && !IsInCurrentPreview(o))
            browser->AddItem(RegisterTreeItem(new CUIAdvItemHolderBrowseable(o)), branch, kAddFirstChild);
        return true;
    });
}

CBrowseable* FindItemHoldersBranch(CUITreeBrowser* browser) {
    auto* root = browser ? ZrCast<CUITreeBrowseable>(browser->GetRoot()) : nullptr;
    CUITreeBrowseable* map = root ? browser->FindChildByKey(root, "CurMap") : nullptr;
    return map ? browser->FindChildByKey(map, "IHolder") : nullptr;
}

void DeleteAllItemHolders(CUIAdvBrowseable*) {
    // Handles are gathered first because deleting during the walk would change the object lists
    // being walked. Each object is then looked up again right before its deletion, so no pointer
    // is kept across the earlier ones.
    std::vector<uint32_t> handles;
    ForEachMapObject(0xFFFFFFFFu, [&](CZRMapObj* o) {
        if (ZrCast<CZRItemHolder>(o)) handles.push_back(o->GetHandle());
        return true;
    });
    for (uint32_t h : handles) DeleteMapObject(MapObjectOf(h));
    BroadcastSectionChanged(nullptr, kItemsLocatorSection);
    RemoveChildrenByPath(kItemHoldersBranch, false);
    SetEditorModified(true);
}

// The leading :: is needed: without it the name would find this member again and the call would
// recurse. An answer other than Yes changes nothing.
void IZREditorHooks::DeleteAllItemHolders(CUIAdvBrowseable* branch) {
    // The key path asks first; the branch's page is its own confirmation.
    if (AskYesNo("Do you really want to delete all item holders of the map?") == kAnswerYes)
        ::DeleteAllItemHolders(branch);
}

void InstallItemHoldersPage() {
    SetBranchBuilder(TExplorerBranch::ItemHolders, &AddItemHoldersBranch);
    TExplorerNotifications& n = ExplorerNotifications();
    n.addItemHolder = &AddHolderItem;
    n.removeItemHolder = &RemoveHolderItem;
    n.showItemHolder = &ShowHolderItem;
    SelectToolLinks().showItemHolder = &ExplorerShowItemHolder;
    SelectToolLinks().removeItemHolderItem = &RemoveItemHolderBrowseable;
}

// ---- the page ----

const char CUIAdvItemHolderPage::s_ClassName[] = "CUIAdvItemHolderPage";
// Compares addresses, not text, so callers must pass s_ClassName itself; an equal string stored
// elsewhere does not match.
void* CUIAdvItemHolderPage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvObjectPage::IsKindOf(className);
}

CUIAdvItemHolderPage::CUIAdvItemHolderPage(CUIDialog* holder, CUIAdvBrowseable* item, uint32_t handle)
    : CUIAdvObjectPage(holder, item, handle), m_Handle(handle) {
    // No list row is -1, so a slot cannot pass for unchanged with a real row before SetBoxes has
    // recorded one.
    m_Shown.fill(-1);
}

CZRItemHolder* CUIAdvItemHolderPage::Holder() const {
    return ZrCast<CZRItemHolder>(static_cast<CHandleObject*>(GetHandleObject(m_Handle)));
}

ErrName CUIAdvItemHolderPage::OpenPanel() {
    if (CZRItemHolder* h = Holder()) {
        CMutedHolderNotifications muted;
        const CZRScriptClass* cls = h->GetScriptClass();
        std::string shown = cls ? cls->m_display_name : std::string();
        // A class without a usable display name is shown by its class name.
        if (cls && (shown.empty() || shown == "**Invalid**")) shown = cls->GetName();
        WriteText(this, kIdHolderClass, shown);
        // Two 32-bit numbers take at most 11 characters each; with the comma and the closing zero
        // that is 24 of the 48 bytes.
        char position[48];
        std::snprintf(position, sizeof position, "%d,%d", static_cast<int>(h->x), static_cast<int>(h->y));
        WriteText(this, kIdHolderPosition, position);
    }
    SetBoxes(true);
    return CUIAdvObjectPage::OpenPanel();
}

// Works from the holder's items to the boxes. With the holder gone, each box falls back to its
// first row. Muting keeps these selections from coming back through OnEvent as user edits.
void CUIAdvItemHolderPage::SetBoxes(bool refill) {
    CZRItemHolder* h = Holder();
    CMutedHolderNotifications muted;
    const int32_t listed = static_cast<int32_t>(GetItemChooserList().size());
    for (int32_t i = 0; i < kHolderSlots; ++i) {
        auto* box = GetControlAs<CUIComboBox>(kIdHolderSlot1 + static_cast<uint32_t>(i));
        if (!box || !box->List()) continue;
        CUISList* list = box->List();
        // The list is made anew when asked, and whenever a slot's unknown entry must go or come.
        const bool hasUnknown = list->ItemCount() > static_cast<uint32_t>(listed);
        CZRItem* item = h && i < h->GetItemCount() ? h->GetItem(i) : nullptr;
        // The index counts from 1 and 0 means not listed, so a listed type sits at row position -
        // 1. With "<None>", potion, flare and salve, flare has position 3 and row 2. An empty slot
        // also gets 0, which is why the next line tests the item too.
        const int32_t position = item ? GetItemComboIndex(item->GetType()) : 0;
        const bool unknown = item && position == 0;
        if (refill || hasUnknown || unknown || list->ItemCount() != static_cast<uint32_t>(listed)) {
            FillItemCombo(box, nullptr);
            if (unknown) {
                // The text comes from a temporary string, so the list is given a copy. The entry
                // lands behind the listed ones, at row `listed`, which WriteDocument recognises as
                // not being a type to create.
                list->AddItem(StrDuplicate(UnknownTypeText(item).c_str()), nullptr, 0, 0, list->ItemCount(),
                              1);
                list->SetItemCount(list->ItemCount(), 1);
            }
        }
        const int32_t row = unknown ? listed : position > 0 ? position - 1 : 0;
        box->SetSelection(row, 1);
        m_Shown[static_cast<size_t>(i)] = row;
    }
    RefreshControls();
}

// Reads the position again as well, since the holder may have moved since the panel opened. The
// lists are kept where they still fit the item types.
void CUIAdvItemHolderPage::ReadDocument() {
    if (CZRItemHolder* h = Holder()) {
        CMutedHolderNotifications muted;
        WriteText(this, kIdHolderName, Cp1252ToUtf8(h->GetName()));
        char position[48];
        std::snprintf(position, sizeof position, "%d,%d", static_cast<int>(h->x), static_cast<int>(h->y));
        WriteText(this, kIdHolderPosition, position);
    }
    SetBoxes(false);
    CUIAdvObjectPage::ReadDocument();
}

void CUIAdvItemHolderPage::WriteDocument() {
    CZRItemHolder* h = Holder();
    if (h) {
        const std::string name = HolderNameField(GetControlAs<CUITextW>(kIdHolderName));
        // Both sides are in the stored code page, so an untouched name compares equal and no
        // explorer item is renamed.
        if (name != h->GetName()) {
            h->SetName(name);
            const std::string text =
                name.empty() ? std::string(HolderTr("Unnamed", kHolderContext)) : Cp1252ToUtf8(name);
            RenameItemByHandle(kItemHoldersBranch, m_Handle, text.c_str());
        }
        // Only the slots whose box changed are rebuilt; the others keep their items.
        const int32_t listed = static_cast<int32_t>(GetItemChooserList().size());
        // The count is taken before anything is added, so it tells replaced slots from appended
        // ones. With potion and flare, clearing the second box and choosing salve in the third
        // flags index 1 and appends salve at index 2; the removal then leaves potion, salve.
        const int32_t count = h->GetItemCount();
        std::array<bool, kHolderSlots> remove{};
        for (int32_t i = 0; i < kHolderSlots; ++i) {
            auto* box = GetControlAs<CUIComboBox>(kIdHolderSlot1 + static_cast<uint32_t>(i));
            if (!box) continue;
            const int32_t row = box->GetSelection();
            // Skips a box that still shows its recorded row, one without a selection, and one on
            // the unknown type entry at row `listed`.
            if (row == m_Shown[static_cast<size_t>(i)] || row < 0 || row >= listed) continue;
            // Row + 1 undoes the shift made in SetBoxes. An empty name stands for "<None>" and
            // means removal, which matters for slots that held an item.
            const std::string type = GetItemComboName(row + 1);
            if (type.empty()) {
                if (i < count) remove[static_cast<size_t>(i)] = true;
                continue;
            }
            CZRItem* item = CreateItemByType(type.c_str());
            // When no item can be made the slot keeps what it has, and SetBoxes below puts the box
            // back to it.
            if (!item) continue;
            if (i < count)
                h->SetItemAt(i, item);
            else if (!h->AddItem(item))
                delete item;
        }
        // Runs from the highest slot down so that a removal does not shift a flagged slot still to
        // come: with 0 and 2 flagged in A B C, C goes first, then A.
        for (int32_t i = kHolderSlots - 1; i >= 0; --i)
            if (remove[static_cast<size_t>(i)] && i < h->GetItemCount()) RemoveItemInOrder(h, i);
        // Reads the holder again: a removal moves later items up a box, and m_Shown must hold the
        // new rows before the next comparison.
        SetBoxes(false);
    }
    CUIAdvObjectPage::WriteDocument();
}

void CUIAdvItemHolderPage::DeleteHolder() {
    CZRItemHolder* h = Holder();
    if (!h) return;
    // The page goes with its item: nothing is written any more.
    m_Dirty = false;
    m_Pending.clear();
    DeleteMapObject(h);
    BroadcastSectionChanged(this, kItemsLocatorSection);
    // Comes last because it takes away the item this page belongs to; OnEvent then returns without
    // calling the base class.
    RemoveItemByHandle(kItemHoldersBranch, m_Handle, false);
}

void CUIAdvItemHolderPage::OnObjectChanged(uint32_t handle) {
    if (handle == m_Handle) ReadDocument();
}

void CUIAdvItemHolderPage::OnSectionChanged(const std::string& section) {
    // Skips the first letter and ignores what follows, so "citemtype1" matches. The size test
    // keeps the start position inside the string, since compare throws when it lies past the end,
    // as it would for an empty one.
    if (section.size() > 1 && section.compare(1, 8, "itemtype") == 0) {
        // Box edits not applied yet are written first: the lists are about to change.
        Flush();
        SetBoxes(true);
        return;
    }
    CUIAdvObjectPage::OnSectionChanged(section);
}

intptr_t CUIAdvItemHolderPage::OnEvent(TEvent* event) {
    const uint32_t id = EventSourceId(event);
    const uint32_t code = event->code;
    if (code == TN_CHANGED || code == kPageComboSelected) {
        SetModifiedForAll();
        // The items locator lists what the holder carries.
        if (code == kPageComboSelected) SetModified(kItemsLocatorSection);
    } else if (code == BN_CLICK && id == kIdHolderCenter) {
        if (CZRItemHolder* h = Holder()) EditorCenterViewOnObject(h);
    } else if (code == BN_CLICK && id == kIdHolderDelete) {
        DeleteHolder();
        return 0;
    }
    return CUIAdvObjectPage::OnEvent(event);
}
