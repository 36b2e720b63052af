// item_types_page.h -- the explorer's "Item types" branch and the item type page.
//
// The branch lists the game's standard item types and the adventure's custom ones (the custom
// registry, written to "itemsCustom.xml"). A standard type is hidden while a customized copy of
// it exists; a custom type made as new is listed beside a standard type of the same id. The last
// entry, "New item type", makes a custom type on its first edit.
//
// Editing a standard type never changes the standard registry: the first edit copies the type
// into the custom registry (a customized type, the next custom number) and the page goes on with
// the copy; its explorer item is re-keyed in every explorer, so the selection stays on it. A
// customized type can be reverted to its standard type and a custom type deleted. The records of
// types taken out of a registry stay alive with it, because items made from them may point at
// them.
//
// Keys: "sitemtype<n>" for standard type n, "citemtype<n>" for custom type n ("citemtype0" is the
// "New item type" entry). Pages announce the type's key, "SortItemTypes" (the branch needs
// sorting) and "reind_items" (records moved: pages find theirs again by number).
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <string>

class CZRItemRegistry;
class CZRItemType;

extern const char kItemTypesLayout[];      // "EditorIni/AdvItems.ini"
extern const char kItemTypesBranchName[];  // "items"
extern const char kSortItemTypesSection[]; // "SortItemTypes"
extern const char kReindexItemsSection[];  // "reind_items"

// Kinds of a listed type.
enum : int32_t { kItemKindStandard = 0, kItemKindCustomized = 1, kItemKindCustom = 2 };

// Controls of the item type page (the top byte is the page).
enum : uint32_t {
    kIdItemId = 0x1000600,
    kIdItemCustomFrame = 0x1000501,
    kIdItemDescription = 0x1000602,
    kIdItemImage = 0x1000603,
    kIdItemImportant = 0x1000605,
    kIdItemRevert = 0x1000606,
    kIdItemDelete = 0x1000607,
    kIdItemStandardFrame = 0x1000800,
    kIdItemStandardNote = 0x1000F00, // says where the edits of a standard type go
    kIdItemSound = 0x1000402,
    kIdItemHealth = 0x2000614,
    kIdItemMaxAttack = 0x2000658,
    kIdItemAttack = 0x2000608,
    kIdItemDefenseSlash = 0x2000609,
    kIdItemDefensePierce = 0x200060B,
    kIdItemLevel = 0x200060E,
    kIdItemExperience = 0x2000611,
    kIdItemUseCount = 0x3000802,
    kIdItemUseScript = 0x3000805,
    kIdItemCompile = 0x300080A,
    kIdItemCompileResult = 0x300080C,
    kIdItemTargetNone = 0x302080E,
    kIdItemTargetLocation = 0x302080F,
    kIdItemTargetObject = 0x3020811,
    kIdItemCursor = 0x3000901,
    kIdItemSignature = 0x3000905,
};

// " (<label>)" with the kind's translated label: "Standard", "Customized", "Custom".
std::string ItemKindLabel(int32_t kind);
// "citemtype<n>" for kinds 1 and 2, "sitemtype<n>" for kind 0.
std::string ItemTypeKey(int32_t kind, uint32_t number);
// The id (the translated "Unnamed" when empty) and the kind's label.
std::string ItemTypeItemText(const std::string& id, int32_t kind);
// The registry of the kind: the custom one for kinds 1 and 2.
CZRItemRegistry& ItemRegistryOfKind(int32_t kind);

// The outcome of compiling a use script as the game does.
struct TZRItemScriptCheck {
    bool passed = true;
    std::string message; // translated; without the compiler's position prefix
    int32_t line = -1;   // 0-based where compilation stopped (-1: unknown)
    int32_t column = -1;
};
TZRItemScriptCheck CheckItemScript(const std::string& script, int32_t target);

// An item type's item: its number and kind; number 0 of kind 2 is the "New item type" entry.
class CUIAdvItemTypeBrowseable : public CUIAdvBrowseable {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvItemTypeBrowseable(const char* text, int32_t number, int32_t kind);
    // The "New item type" entry.
    static CUIAdvItemTypeBrowseable* MakeNewEntry();

    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    int32_t Number() const { return m_Number; }
    int32_t Kind() const { return m_Kind; }
    // Text, key and words at once (the item stands for another type record now).
    void Retarget(const std::string& text, int32_t number, int32_t kind);

private:
    int32_t m_Number;
    int32_t m_Kind;
};

class CUIAdvItemTypePage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvItemTypePage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t number, int32_t kind);

    ErrName OpenPanel() override;
    // Remembers the tab shown last in the explorer.
    void Retire() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;

    // Button actions.
    void Revert();
    void DeleteType();
    bool Compile();

    int32_t Number() const { return m_Number; }
    int32_t Kind() const { return m_Kind; }
    bool IsNewEntry() const { return m_Kind == kItemKindCustom && m_Number == 0; }
    std::string Key() const { return ItemTypeKey(m_Kind, static_cast<uint32_t>(m_Number)); }
    // The page's record, or null (the "New item type" entry, or a record gone).
    CZRItemType* Record();
    // Another page of the same type changed its kind and number.
    void Follow(int32_t number, int32_t kind);

private:
    void FindIndex();
    void OnEdit(uint32_t id);
    void Customize();
    void CreateType();
    void UpdateControls();
    void ShowSignature();
    void ShowCursorPosition();
    int32_t ChosenTarget();
    void SortOwnBranch();

    int32_t m_Number;
    int32_t m_Kind;
    int32_t m_Index = -1;
};

// Builds the branch as the first child of `parent`.
void AddItemTypesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
void InstallItemTypesPage();
