/*
 * Shows the standard and custom item types as a tree branch and edits one of them on a property
 * page. A page holds a kind, a number and a cached index instead of a record pointer, and Record
 * turns these into the record when it is needed. A user's change passes from OnEvent to OnEdit,
 * which first makes sure a custom record exists to take it, then marks the key modified;
 * WriteDocument moves the fields into that record. Steps that change a type's key keep the old key
 * first, switch kind and number, refresh the index, then update the matching items by path.
 */
#include "editor/documents/item_types_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/page_controls.h"
#include "engine/core/cp1252.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_text.h"
#include "game/objects/script_class_services.h"
#include "game/world/world.h"
#include "ingame/action_table.h"
#include "game/objects/item_type.h"
#include "script/code_block.h"
#include "script/script_compile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const char kItemTypesLayout[] = "EditorIni/AdvItems.ini";
// Serves both as the branch's key and as the first part of every type item's path, so
// BranchItemPath and the lookups by path depend on it.
const char kItemTypesBranchName[] = "items";
// This and the next section travel the same way as type keys and are told apart in
// OnSectionChanged by text, so neither may equal something ItemTypeKey can produce.
const char kSortItemTypesSection[] = "SortItemTypes";
const char kReindexItemsSection[] = "reind_items";

namespace item_types_page_detail {

// The result of the action table lookup that makes OnKey show the script tab and compile.
constexpr int32_t kCompileAction = 25;
// Texts are taken up to this many characters.
constexpr size_t kMaxItemText = 65535;

// Without a language list or main table the key itself is returned, so labels stay readable. The
// result is never to be freed by the caller, as it may be the argument.
const char* ItemTr(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, nullptr) : key;
}

// ModifyStyle takes the bits to set first and the bits to clear second. A null window is skipped,
// so FindChild results can be passed unchecked.
void ItemShow(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
// The arguments are the other way round from ItemShow because the style bit means disabled:
// enabling clears it.
void ItemEnable(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

// A field's whole text in the records' encoding, at most kMaxItemText characters.
std::string FieldText(CUITextW* field) {
    if (!field) return {};
    // UTF-8 needs at most three bytes for a UTF-16 unit, and four more leave room for the
    // terminator: a length of 10 gives 34 bytes.
    std::vector<char> buffer(static_cast<size_t>(field->Length()) * 3 + 4, '\0');
    // A nonzero result counts as a failure and gives an empty text.
    if (field->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()))) return {};
    std::string out;
    Utf8ToCp1252(buffer.data(), std::strlen(buffer.data()), out);
    // Cut after the conversion, when one character is one byte, so the cut cannot split a
    // character.
    if (out.size() > kMaxItemText) out.resize(kMaxItemText);
    return out;
}

// The inverse of FieldText: records hold CP1252, controls take UTF-8. Skipping either conversion
// would garble characters outside ASCII.
void SetFieldText(CUITextW* field, const std::string& text) {
    if (field) field->SetText(Cp1252ToUtf8(text).c_str(), 1);
}

// A decimal number as the page reads it (no number is 0), held to 32 bits.
int32_t ParseItemNumber(const std::string& text) {
    // Parsed wider than the result so that the clamp meets the real value before the cast:
    // "3000000000" becomes 2147483647 instead of wrapping to a negative number. Parsing stops at
    // the first character that is no digit, so "12x" reads as 12.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The numeric fields, their record fields and ranges.
struct TNumberField {
    uint32_t id;
    int32_t TItemBonus::*bonus; // null: the use count
    // Handed to the control by OpenPanel; ParseItemNumber knows nothing of them and holds a value
    // just to 32 bits.
    int32_t minimum, maximum;
};
// One row serves OpenPanel (range), ReadDocument (record to field) and WriteDocument (field to
// record), so a numeric field added here is handled in all three.
const TNumberField kNumberFields[] = {
    {kIdItemHealth, &TItemBonus::health, -100, 100},
    {kIdItemMaxAttack, &TItemBonus::maxattack, -100, 100},
    {kIdItemAttack, &TItemBonus::attack, -100, 100},
    {kIdItemDefenseSlash, &TItemBonus::defense_slash, -100, 100},
    {kIdItemDefensePierce, &TItemBonus::defense_pierce, -100, 100},
    {kIdItemLevel, &TItemBonus::level, 0, 10},
    {kIdItemExperience, &TItemBonus::experience, 0, 1000},
    {kIdItemUseCount, nullptr, 0, 100},
};

// Returns a reference so that the same lookup serves reading and writing. The use count lies
// outside TItemBonus, where no member pointer of that type can reach it, hence the null case.
int32_t& NumberOf(CZRItemType& t, const TNumberField& f) {
    return f.bonus ? t.bonus.*f.bonus : t.usecount;
}

// The position in this array is the stored scripttarget value: none 0, location 1, object 2.
// ReadDocument relies on that order and ChosenTarget computes the same numbers, so the entries
// must not be reordered.
const uint32_t kTargetIds[] = {kIdItemTargetNone, kIdItemTargetLocation, kIdItemTargetObject};

// Notifications of the controls filled here are not the user's edits.
class CMutedItemNotifications {
public:
    // Remembers the former state instead of assuming it was off, so a guard that ends inside
    // another one leaves notifications muted for the outer one.
    CMutedItemNotifications() : m_Old(NotifySwitch()) { SetNotifySwitch(true); }
    ~CMutedItemNotifications() { SetNotifySwitch(m_Old); }

private:
    bool m_Old;
};

// The last line of the compiler's messages ("source(line, column): text").
std::string LastItemCompileMessage() {
    const std::string& all = GetLastCompileMessages();
    size_t end = all.size();
    while (end > 0 && (all[end - 1] == '\n' || all[end - 1] == '\r')) --end;
    // The test for 0 keeps end - 1 from wrapping around on an empty text. For "a\nb\n" the loop
    // leaves end at 3, the search finds the break at 1, and the result is the one character from
    // 2, "b".
    const size_t start = end == 0 ? std::string::npos : all.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return all.substr(from, end - from);
}

// The 1-based "(line, column)" of a message's position prefix; false when it has none.
bool ItemMessagePosition(const std::string& message, int32_t* line, int32_t* column) {
    const size_t colon = message.find(':');
    if (colon == std::string::npos) return false;
    // Searching backwards from the colon takes the nearest parenthesis, so one earlier in the
    // source name does no harm.
    const size_t open = message.rfind('(', colon);
    if (open == std::string::npos) return false;
    char* end = nullptr;
    const long l = std::strtol(message.c_str() + open + 1, &end, 10);
    if (!end || *end != ',') return false;
    // strtol skips the blank after the comma, so "(2, 17)" gives 2 and 17. The outputs are written
    // after both numbers and the closing parenthesis have been checked; on failure the caller's
    // values stay untouched.
    const long c = std::strtol(end + 1, &end, 10);
    if (!end || *end != ')') return false;
    *line = static_cast<int32_t>(l);
    *column = static_cast<int32_t>(c);
    return true;
}

// A copy of every field of the record that the items file holds, the image object shared.
void CopyItemType(CZRItemType& to, const CZRItemType& from) {
    // The number and isNew are left out on purpose: the number is the one AddType gave the copy
    // and must stay unique in its registry, and Customize sets isNew itself.
    to.id = from.id;
    to.image = from.image;
    to.sound = from.sound;
    // Both records will point at one bitmap, so the copy takes its own reference before it stores
    // the pointer. With no hook to take one, the pointer is not shared.
    if (from.bitmap)
        if (auto addRef = GetWorld().Hooks().classView.addRefBitmap) {
            addRef(from.bitmap);
            to.bitmap = from.bitmap;
        }
    to.description = from.description;
    to.level = from.level;
    to.bonus = from.bonus;
    to.usecount = from.usecount;
    to.usescript = from.usescript;
    to.scripttarget = from.scripttarget;
    to.important = from.important;
    // The page has no control for this value, so a customized type would lose it if it were not
    // copied here.
    to.cursed = from.cursed;
    to.compiled = from.compiled;
    to.translation = from.translation;
}

// Gives paths such as "items/citemtype4", by which the same type is found in different explorers.
std::string BranchItemPath(const std::string& key) {
    return std::string(kItemTypesBranchName) + "/" + key;
}

// Null when the holder is another kind of dialog; the callers then do without a browser and
// without the remembered tab.
CUIAdvPropertyDlg* ItemHolderOf(CUIDialog* holder) {
    return ZrCast<CUIAdvPropertyDlg>(holder);
}

// Points the item at another record; a page of another explorer open on it follows and reads
// the record (the acting page goes on with what it shows).
bool RetargetItem(CUIAdvBrowseable* item, const std::string& text, int32_t number, int32_t kind,
                  const CUIAdvItemTypePage* actor) {
    if (auto* typeItem = ZrCast<CUIAdvItemTypeBrowseable>(item)) {
        typeItem->Retarget(text, number, kind);
        auto* page = ZrCast<CUIAdvItemTypePage>(typeItem->GetPage());
        // The acting page has switched its own kind and number already. Following would clear its
        // pending edit and refill its fields from the record, throwing away what the user has just
        // typed.
        if (page && page != actor) page->Follow(number, kind);
    }
    return true;
}

} // namespace item_types_page_detail

using namespace item_types_page_detail;
using namespace page_controls;

std::string ItemKindLabel(int32_t kind) {
    const char* label = kind == kItemKindCustomized ? "Customized"
                        : kind == kItemKindCustom   ? "Custom"
                                                    : "Standard";
    return std::string(" (") + ItemTr(label) + ")";
}

// Customized and custom types share the prefix because they share one registry and its numbers, so
// the number alone tells them apart. The longest key, "citemtype4294967295", has 19 characters and
// fits the buffer.
std::string ItemTypeKey(int32_t kind, uint32_t number) {
    char key[32];
    std::snprintf(key, sizeof key, "%citemtype%u", kind == kItemKindStandard ? 's' : 'c', number);
    return key;
}

std::string ItemTypeItemText(const std::string& id, int32_t kind) {
    return (id.empty() ? std::string(ItemTr("Unnamed")) : Cp1252ToUtf8(id)) + ItemKindLabel(kind);
}

// An index or number has meaning only together with the registry chosen here: standard 1 and
// custom 1 are different types.
CZRItemRegistry& ItemRegistryOfKind(int32_t kind) {
    return kind == kItemKindStandard ? GetStandardItemRegistry() : GetCustomItemRegistry();
}

TZRItemScriptCheck CheckItemScript(const std::string& script, int32_t target) {
    TZRItemScriptCheck check;
    uint32_t size = 0;
    // The compiled block merely proves that the script compiles for this target's signature, so it
    // is freed at once and no record receives it.
    if (uint8_t* block = CompileScript(script.c_str(), GetItemScriptSignature(target), &size)) {
        FreeCodeBlock(block);
        check.message = ItemTr("Compiled successfully");
        return check;
    }
    check.passed = false;
    std::string message = LastItemCompileMessage();
    int32_t line = 0, column = 0;
    if (ItemMessagePosition(message, &line, &column)) {
        check.line = line > 0 ? line - 1 : 0;
        check.column = column > 0 ? column - 1 : 0;
    }
    // The text after the position prefix ("...: "), or nothing without one.
    const size_t colon = message.find(':');
    // Two characters are skipped for the colon and the blank. The minimum keeps substr from
    // throwing when the message ends at the colon: "a(1, 2):" has 8 characters, colon + 2 is 9,
    // and the start is held to 8, giving an empty text.
    message =
        colon == std::string::npos ? std::string() : message.substr(std::min(message.size(), colon + 2));
    check.message = message.empty() ? std::string() : std::string(ItemTr(message.c_str()));
    return check;
}

// ---- the items ----

const char CUIAdvItemTypeBrowseable::s_ClassName[] = "CUIAdvItemTypeBrowseable";
// Compares addresses, not characters: a caller has to pass this class's own s_ClassName, and a
// string with equal text does not match.
void* CUIAdvItemTypeBrowseable::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvBrowseable::IsKindOf(className);
}

// The key is built from the parameters because the base class is constructed before m_Number and
// m_Kind have values.
CUIAdvItemTypeBrowseable::CUIAdvItemTypeBrowseable(const char* text, int32_t number, int32_t kind)
    : CUIAdvBrowseable(text, kItemTypesLayout, ItemTypeKey(kind, static_cast<uint32_t>(number)).c_str(),
                       true),
      m_Number(number), m_Kind(kind) {}

CUIAdvItemTypeBrowseable* CUIAdvItemTypeBrowseable::MakeNewEntry() {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    // Looked up with the tree's context, which ItemTr does not pass.
    const char* text = table ? table->Translate("New item type", kTreeTextContext) : "New item type";
    return new CUIAdvItemTypeBrowseable(text, 0, kItemKindCustom);
}

// The page gets its own copy of number and kind. Later changes to the item do not reach it by
// themselves; RetargetItem passes them on through Follow.
CUIAdvPropertyPage* CUIAdvItemTypeBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvItemTypePage(holder, this, m_Number, m_Kind);
}

// Changes the name and with it the path the item is found by, so callers must build the old path
// beforehand. An open page is not told here.
void CUIAdvItemTypeBrowseable::Retarget(const std::string& text, int32_t number, int32_t kind) {
    m_Number = number;
    m_Kind = kind;
    SetText(text.c_str());
    SetName(ItemTypeKey(kind, static_cast<uint32_t>(number)).c_str());
}

// ---- the branch ----

void AddItemTypesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    if (!browser) return;
    auto* branch = RegisterTreeItem(new CUIAdvBrowseable("Item types", "", kItemTypesBranchName));
    // The branch goes into the browser before its children, since they are added with it as their
    // parent.
    browser->AddItem(branch, parent, kAddFirstChild);
    const CZRItemRegistry& standard = GetStandardItemRegistry();
    const CZRItemRegistry& custom = GetCustomItemRegistry();
    auto add = [&](const CZRItemType* t, int32_t kind) {
        browser->AddItem(RegisterTreeItem(new CUIAdvItemTypeBrowseable(ItemTypeItemText(t->id, kind).c_str(),
                                                                       t->number, kind)),
                         branch, kAddLastChild);
    };
    for (int32_t i = 0; i < standard.GetTypeCount(); ++i) {
        const CZRItemType* t = standard.GetType(i);
        const CZRItemType* replacing = custom.FindTypeByName(t->id.c_str());
        // A custom record of the same id hides the standard type only when it is a copy of it. One
        // marked isNew is a type of its own that happens to share the id, so both are listed.
        if (!replacing || replacing->isNew) add(t, kItemKindStandard);
    }
    for (int32_t i = 0; i < custom.GetTypeCount(); ++i) {
        const CZRItemType* t = custom.GetType(i);
        add(t, t->isNew ? kItemKindCustom : kItemKindCustomized);
    }
    browser->AddItem(RegisterTreeItem(CUIAdvItemTypeBrowseable::MakeNewEntry()), branch, kAddLastChild);
    // Sorted once all items are in. The "New item type" entry still ends up last, which CreateType
    // relies on when it inserts before the last child of other explorers' branches.
    browser->SortChildren(branch, true);
}

void InstallItemTypesPage() {
    SetBranchBuilder(TExplorerBranch::ItemTypes, &AddItemTypesBranch);
}

// ---- the page ----

const char CUIAdvItemTypePage::s_ClassName[] = "CUIAdvItemTypePage";
void* CUIAdvItemTypePage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

CUIAdvItemTypePage::CUIAdvItemTypePage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t number,
                                       int32_t kind)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_Number(number), m_Kind(kind) {}

// Has to run after each change of m_Kind or m_Number, because the cached index belongs to the
// registry that the kind selects.
void CUIAdvItemTypePage::FindIndex() {
    m_Index = IsNewEntry() ? -1 : ItemRegistryOfKind(m_Kind).FindTypeByNumber(m_Number);
}

CZRItemType* CUIAdvItemTypePage::Record() {
    if (IsNewEntry()) return nullptr;
    CZRItemRegistry& registry = ItemRegistryOfKind(m_Kind);
    CZRItemType* t = registry.GetType(m_Index);
    // The index is just a hint, since removing a type can move others. If number 3 moves down
    // after number 2 is removed, the old index gives null or a record with another number, and the
    // search by number finds it again.
    if (!t || t->number != m_Number) {
        FindIndex();
        t = registry.GetType(m_Index);
    }
    return t;
}

void CUIAdvItemTypePage::Follow(int32_t number, int32_t kind) {
    m_Number = number;
    m_Kind = kind;
    FindIndex();
    // What it shows was the other record's; nothing of it is written there.
    m_Dirty = false;
    m_Pending.clear();
    UpdateControls();
    ReadDocument();
}

// Touches styles and no texts, so Customize can call it while the user's typing is still
// unwritten.
void CUIAdvItemTypePage::UpdateControls() {
    ItemShow(FindChild(kIdItemRevert), m_Kind == kItemKindCustomized);
    ItemEnable(FindChild(kIdItemDelete), m_Kind == kItemKindCustom && m_Number != 0);
    ItemEnable(FindChild(kIdItemCompile), !IsNewEntry());
    // The id of a standard type and of its customized copy is what ties the two: it is shown,
    // not edited.
    if (auto* id = GetControlAs<CUITextW>(kIdItemId)) {
        if (m_Kind == kItemKindCustom)
            id->ModifyStyle(TS_EDIT, 0, 1);
        else
            id->ModifyStyle(0, TS_EDIT, 1);
    }
    ItemShow(FindChild(kIdItemCustomFrame), m_Kind == kItemKindCustom);
    ItemShow(FindChild(kIdItemStandardFrame), m_Kind != kItemKindCustom);
    ItemShow(FindChild(kIdItemStandardNote), m_Kind != kItemKindCustom);
}

int32_t CUIAdvItemTypePage::ChosenTarget() {
    // The buttons exclude each other, so the sum is 0, 1 or 2, the same values as the positions in
    // kTargetIds: Object alone gives 0 + 2 * 1 = 2.
    return (Toggled(this, kIdItemTargetLocation) ? 1 : 0) + 2 * (Toggled(this, kIdItemTargetObject) ? 1 : 0);
}

void CUIAdvItemTypePage::ShowSignature() {
    CMutedItemNotifications muted;
    const CZRItemType* t = Record();
    WriteText(this, kIdItemSignature,
              IsNewEntry() ? std::string() : GetItemScriptSignature(t ? ChosenTarget() : 0));
}

void CUIAdvItemTypePage::ShowCursorPosition() {
    auto* script = GetControlAs<CUITextW>(kIdItemUseScript);
    if (!script) return;
    int32_t x = 0, line = 0, column = 0, right = 0;
    script->GetCharPos(script->Cursor(), &x, &line, &column, &right);
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d", static_cast<int>(line + 1), static_cast<int>(column + 1));
    // OnEvent comes here for many kinds of events, so the field is written just when the position
    // differs from what it shows.
    if (ReadText(this, kIdItemCursor, 31) != text) {
        CMutedItemNotifications muted;
        WriteText(this, kIdItemCursor, text);
    }
}

ErrName CUIAdvItemTypePage::OpenPanel() {
    FindIndex();
    // Ranges are set before the base class opens the panel, so they are in force for whatever that
    // puts into the fields.
    for (const TNumberField& f : kNumberFields)
        if (auto* field = GetControlAs<CUITextW>(f.id)) field->SetNumberRange(f.minimum, f.maximum);
    const ErrName err = CUIAdvPropertyPage::OpenPanel();
    UpdateControls();
    ShowSignature();
    RefreshControls();
    CUIAdvPropertyDlg* holder = ItemHolderOf(m_Holder);
    const int32_t page = holder ? holder->m_ItemTypePage : 1;
    // A remembered tab outside 1 to 3 falls back to the first. The base class's error is returned
    // after the rest of the panel has been set up all the same.
    ShowPage(static_cast<uint32_t>(page >= 1 && page <= 3 ? page : 1));
    return err;
}

void CUIAdvItemTypePage::Retire() {
    // A second call must not overwrite the tab remembered by the first.
    if (!m_Retired)
        if (CUIAdvPropertyDlg* holder = ItemHolderOf(m_Holder))
            holder->m_ItemTypePage = static_cast<int32_t>(Page());
    CUIAdvPropertyPage::Retire();
}

void CUIAdvItemTypePage::ReadDocument() {
    if (CZRItemType* t = Record()) {
        // Lasts to the end of this block. Unmuted, filling the fields would come back as edits,
        // and merely opening a standard type would customize it.
        CMutedItemNotifications muted;
        SetFieldText(GetControlAs<CUITextW>(kIdItemId), t->id);
        SetFieldText(GetControlAs<CUITextW>(kIdItemImage), t->image);
        SetFieldText(GetControlAs<CUITextW>(kIdItemSound), t->sound);
        SetFieldText(GetControlAs<CUITextW>(kIdItemDescription), t->description);
        SetFieldText(GetControlAs<CUITextW>(kIdItemUseScript), t->usescript);
        for (const TNumberField& f : kNumberFields) WriteText(this, f.id, std::to_string(NumberOf(*t, f)));
        SetToggle(this, kIdItemImportant, t->important != 0);
        for (int32_t k = 0; k < 3; ++k) SetToggle(this, kTargetIds[k], t->scripttarget == k);
    }
    CUIAdvPropertyPage::ReadDocument();
}

void CUIAdvItemTypePage::WriteDocument() {
    ShowCursorPosition();
    CZRItemType* t = Record();
    // A standard record is never written: the first edit makes the customized copy.
    if (t && m_Kind != kItemKindStandard) {
        // Kept to notice a rename after the fields have been written over the record.
        const std::string oldId = t->id;
        t->id = FieldText(GetControlAs<CUITextW>(kIdItemId));
        t->image = FieldText(GetControlAs<CUITextW>(kIdItemImage));
        t->sound = FieldText(GetControlAs<CUITextW>(kIdItemSound));
        t->description = FieldText(GetControlAs<CUITextW>(kIdItemDescription));
        t->usescript = FieldText(GetControlAs<CUITextW>(kIdItemUseScript));
        for (const TNumberField& f : kNumberFields)
            NumberOf(*t, f) = ParseItemNumber(ReadText(this, f.id, 32));
        t->important = Toggled(this, kIdItemImportant) ? 1 : 0;
        t->scripttarget = ChosenTarget();
        // The id can be edited for this kind alone. The key is made of kind and number, so the
        // path still finds the item although the id has changed; its text and its place in the
        // order need the update.
        if (m_Kind == kItemKindCustom && t->id != oldId) {
            RenameItemByPath(BranchItemPath(Key()).c_str(), ItemTypeItemText(t->id, m_Kind).c_str());
            SortOwnBranch();
        }
    }
    CUIAdvPropertyPage::WriteDocument();
}

void CUIAdvItemTypePage::SortOwnBranch() {
    CUIAdvPropertyDlg* holder = ItemHolderOf(m_Holder);
    CUITreeBrowser* browser = holder ? holder->GetBrowser() : nullptr;
    // The root must never be taken for the branch, or the explorer's top level would be sorted.
    if (CBrowseable* branch = FindBrowseableByPath(browser, kItemTypesBranchName);
        branch && branch != browser->GetRoot())
        browser->SortChildren(branch, true);
}

void CUIAdvItemTypePage::Customize() {
    CZRItemType* standard = Record();
    if (!standard || m_Kind != kItemKindStandard) return;
    // Taken before kind and number change, as the items are still filed under it: "sitemtype1" may
    // become "citemtype4".
    const std::string oldKey = Key();
    CZRItemType* copy = GetCustomItemRegistry().AddType(standard->id);
    CopyItemType(*copy, *standard);
    // Marks the record as a replacement, so that a branch built later hides the standard type and
    // shows this one as customized.
    copy->isNew = 0;
    const int32_t number = copy->number;
    const std::string text = ItemTypeItemText(copy->id, kItemKindCustomized);
    m_Kind = kItemKindCustomized;
    m_Number = number;
    FindIndex();
    UpdateItemByPath(BranchItemPath(oldKey).c_str(), [&](CUIAdvBrowseable* item) {
        return RetargetItem(item, text, number, kItemKindCustomized, this);
    });
    UpdateControls();
}

void CUIAdvItemTypePage::CreateType() {
    if (!IsNewEntry()) return;
    // The id is whatever has been typed so far. It may be empty, when the edit was made in another
    // field, and the item then reads "Unnamed".
    CZRItemType* t = GetCustomItemRegistry().AddType(FieldText(GetControlAs<CUITextW>(kIdItemId)));
    t->isNew = 1;
    const int32_t number = t->number;
    const std::string text = ItemTypeItemText(t->id, kItemKindCustom);
    m_Kind = kItemKindCustom;
    m_Number = number;
    FindIndex();
    auto* own = ZrCast<CUIAdvItemTypeBrowseable>(AdvItem());
    // The entry the user is editing turns into the new type, which keeps the selection on it and
    // leaves this branch without a "New item type" entry until the next step.
    if (own) own->Retarget(text, number, kItemKindCustom);
    CUIAdvPropertyDlg* holder = ItemHolderOf(m_Holder);
    CUITreeBrowser* ownBrowser = holder ? holder->GetBrowser() : nullptr;
    CBrowseable* ownBranch = own ? own->GetParent() : nullptr;
    // The branch always ends with a "New item type" entry.
    if (ownBrowser && ownBranch)
        ownBrowser->AddItem(RegisterTreeItem(CUIAdvItemTypeBrowseable::MakeNewEntry()), ownBranch,
                            kAddLastChild);
    AddItemByPath(
        kItemTypesBranchName,
        [&](CUIAdvBrowseable* parent) -> CUIAdvBrowseable* {
            // This explorer's item was converted above, so adding one here would list the type
            // twice.
            if (parent == ownBranch) return nullptr;
            return new CUIAdvItemTypeBrowseable(text.c_str(), number, kItemKindCustom);
        },
        kPathAddBeforeLast);
    // Writes at once because the new record holds nothing but its id, while the edit that led here
    // may be in any field.
    WriteDocument();
    UpdateControls();
    ShowSignature();
    ShowCursorPosition();
}

void CUIAdvItemTypePage::OnEdit(uint32_t id) {
    if (id == kIdItemUseScript) {
        // The shown result belongs to the script before this edit. Muted, since clearing it is no
        // edit.
        CMutedItemNotifications muted;
        WriteText(this, kIdItemCompileResult, "");
    }
    if (IsNewEntry())
        CreateType();
    else if (m_Kind == kItemKindStandard)
        Customize();
    // Must follow CreateType and Customize, which change the key; before them the old key would be
    // announced.
    SetModified(Key());
    SortOwnBranch();
    // Pages that receive this section sort their own explorer's branch in turn.
    SetModified(kSortItemTypesSection);
}

void CUIAdvItemTypePage::Revert() {
    if (m_Kind != kItemKindCustomized) return;
    CZRItemType* custom = Record();
    if (!custom) return;
    // The shared id is the sole link from a copy to its standard type, which is why UpdateControls
    // keeps it from being edited.
    const CZRItemType* standard = GetStandardItemRegistry().FindTypeByName(custom->id.c_str());
    // Without a standard type of that id there is nothing to go back to: the copy stays.
    if (!standard) return;
    const std::string oldKey = Key();
    // Record has just checked or refreshed m_Index, so it points at the copy even if other types
    // were removed before.
    GetCustomItemRegistry().RemoveType(m_Index);
    const int32_t number = standard->number;
    const std::string text = ItemTypeItemText(standard->id, kItemKindStandard);
    // Edits still pending belonged to the copy.
    m_Dirty = false;
    m_Pending.clear();
    m_Kind = kItemKindStandard;
    m_Number = number;
    FindIndex();
    ReadDocument();
    UpdateItemByPath(BranchItemPath(oldKey).c_str(), [&](CUIAdvBrowseable* item) {
        return RetargetItem(item, text, number, kItemKindStandard, this);
    });
    // The removal may have moved other custom records, so open pages look up their index again.
    BroadcastSectionChanged(this, kReindexItemsSection);
    SortOwnBranch();
    ShowSignature();
    UpdateControls();
    ShowCursorPosition();
    RefreshControls();
}

void CUIAdvItemTypePage::DeleteType() {
    if (m_Kind != kItemKindCustom || m_Number == 0) return;
    // Key and number are copied first, because the steps below outlast the item and the page's
    // link to it.
    const std::string key = Key();
    const int32_t number = m_Number;
    // The page goes with its item: it writes nothing more.
    m_Dirty = false;
    m_Pending.clear();
    RemoveItemByPath(BranchItemPath(key).c_str(), true);
    CZRItemRegistry& custom = GetCustomItemRegistry();
    // The items are gone from the explorers before the record is. The index is searched afresh by
    // number, not taken from the cache.
    custom.RemoveType(custom.FindTypeByNumber(number));
    m_Index = -1;
    BroadcastSectionChanged(this, kReindexItemsSection);
}

bool CUIAdvItemTypePage::Compile() {
    if (IsNewEntry()) return false;
    // Brings the typed script and target into the record first, as the check reads them from there
    // and not from the controls.
    WriteDocument();
    const CZRItemType* t = Record();
    if (!t) return false;
    const TZRItemScriptCheck check = CheckItemScript(t->usescript, t->scripttarget);
    {
        CMutedItemNotifications muted;
        WriteText(this, kIdItemCompileResult, check.message);
    }
    auto* script = GetControlAs<CUITextW>(kIdItemUseScript);
    if (!check.passed && script) {
        // An unknown line leaves the cursor where it is; the script field still gets the focus
        // below.
        if (check.line >= 0) script->GoToLine(check.line, check.column < 0 ? 0 : check.column, 1, 0);
        if (m_Desktop) m_Desktop->SetFocus(script);
        ShowCursorPosition();
    }
    return check.passed;
}

void CUIAdvItemTypePage::OnSectionChanged(const std::string& section) {
    // A page on the "New item type" entry skips the last case, as it has no record to read.
    if (section == kReindexItemsSection)
        FindIndex();
    else if (section == kSortItemTypesSection)
        SortOwnBranch();
    else if (!IsNewEntry() && section == Key())
        ReadDocument();
}

intptr_t CUIAdvItemTypePage::OnEvent(TEvent* event) {
    const uint32_t id = page_controls::EventSourceId(event);
    const uint32_t code = event->code;
    const bool isTarget = std::find(std::begin(kTargetIds), std::end(kTargetIds), id) != std::end(kTargetIds);
    // The three excluded fields are filled by the page itself; a change in them must not create or
    // customize a type.
    if ((code == TN_CHANGED || code == kPageComboSelected) && id != kIdItemCursor &&
        id != kIdItemCompileResult && id != kIdItemSignature) {
        OnEdit(id);
    } else if (code == BN_CLICK && (id == kIdItemImportant || isTarget)) {
        // The choice has to be visible before OnEdit runs, because CreateType writes the record
        // immediately and reads the target from these buttons.
        if (isTarget) SetRadioIndex(id, 0);
        OnEdit(id);
        if (isTarget) {
            ShowSignature();
            RefreshControls();
        }
    } else if (code == BN_CLICK && id == kIdItemRevert) {
        Revert();
        return 0;
    } else if (code == BN_CLICK && id == kIdItemDelete) {
        DeleteType();
        return 0;
    } else if (code == BN_CLICK && id == kIdItemCompile) {
        Compile();
    } else if (code != kPageTimerEvent) {
        // Any other event may have moved the cursor, so the display is refreshed. The timer is
        // left out because it is no user action.
        ShowCursorPosition();
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

void CUIAdvItemTypePage::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // A release counts both as the plain code and as the one shifted by EV_PARENT_OFFSET; the
    // lookup below uses EV_KEYUP for either.
    const bool release = code == EV_KEYUP || code == EV_KEYUP + EV_PARENT_OFFSET;
    CWindowSystem* keys = m_Desktop ? m_Desktop->WindowSystem() : nullptr;
    if (release && !IsNewEntry() &&
        GetActionTable().LookupKey(EV_KEYUP, static_cast<int32_t>(keyHigh), static_cast<int32_t>(keyLow),
                                   keys) == kCompileAction) {
        if (Page() != 3) ShowPage(3);
        Compile();
        // The key is used up here and does not reach the base class.
        return;
    }
    CUIAdvPropertyPage::OnKey(code, keyHigh, keyLow);
}
