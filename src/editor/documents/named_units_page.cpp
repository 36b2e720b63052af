/*
 * Fills the explorer's branch of named units and keeps it in step when a unit is renamed.
 * InstallNamedUnitsPage hooks the branch builder and the rename function into the explorer. The
 * unit's handle serves as the key of its item, and both selecting and renaming find their way back
 * through it. The file also translates between map folders and map names by way of the edit game's
 * table.
 */
#include "editor/documents/named_units_page.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/explorer_notify.h"
#include "editor/tools/edit_game.h"
#include "engine/core/cp1252.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/objects/map_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/unit.h"
#include "object/handle_table.h"

const char kNamedUnitsBranchPath[] = "CurMap/NamedUnits";

namespace named_units_page_detail {

TNamedUnitPageMaker g_NamedUnitPageMaker = nullptr;

// Gives null for a handle without a map object and for an object that lacks the unit flag. Whether
// the unit has a name is not checked.
CZRUnit* NamedUnitOf(uint32_t handle) {
    auto* obj = ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(handle)));
    if (!obj || !(obj->dwFlags & kMapObjUnit)) return nullptr;
    return ZrCast<CZRUnit>(obj);
}

}  // namespace named_units_page_detail

using namespace named_units_page_detail;

std::string MapNameOfFolder(const std::string& folder) {
    const CZREditGame* game = GetEditGame();
    if (!game) return {};
    auto it = game->mapTable.find(folder);
    return it == game->mapTable.end() ? std::string() : it->second;
}

std::string MapFolderOfName(const std::string& name) {
    const CZREditGame* game = GetEditGame();
    if (!game) return {};
    for (const auto& [folder, mapName] : game->mapTable)
        if (mapName == name) return folder;
    return {};
}

void SetNamedUnitPageMaker(TNamedUnitPageMaker maker) { g_NamedUnitPageMaker = maker; }

// Takes the name in code page 1252, as units keep it, and returns UTF-8 for the item; callers must
// not convert it first. Without a language table the English word is used.
std::string NamedUnitText(const std::string& name) {
    if (!name.empty()) return Cp1252ToUtf8(name);
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate("Unnamed") : "Unnamed";
}

const char CUIAdvNamedUnitBrowseable::s_ClassName[] = "CUIAdvNamedUnitBrowseable";
void* CUIAdvNamedUnitBrowseable::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvBrowseable::IsKindOf(className);
}

CUIAdvNamedUnitBrowseable::CUIAdvNamedUnitBrowseable(const char* text, uint32_t handle)
    : CUIAdvBrowseable(text, "", nullptr, true) {
    // The key comes from the handle and not from the text, so units that share a text keep
    // separate items.
    SetNameFromHandle(handle);
}

void CUIAdvNamedUnitBrowseable::OnSelect() {
    const uint32_t handle = ParseHandleName(GetName());
    // The page is made at the first selection and kept in m_Panel. If the maker gives null, the
    // next selection tries again.
    if (!m_Panel && g_NamedUnitPageMaker && handle != kNoHandle)
        if (CUIDialog* holder = HolderDialog()) m_Panel = g_NamedUnitPageMaker(holder, {static_cast<uint16_t>(handle)});
    // Centres the view; the empty INI path opens nothing itself.
    OpenObjectPage();
}

CUIAdvBrowseable* MakeNamedUnitItem(uint32_t handle) {
    CZRUnit* unit = NamedUnitOf(handle);
    if (!unit) return nullptr;
    return new CUIAdvNamedUnitBrowseable(NamedUnitText(unit->GetName()).c_str(), handle);
}

void AddNamedUnitsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    if (!browser) return;
    auto* branch = RegisterTreeItem(new CUIAdvBrowseable("Named units", "", "NamedUnits"));
    browser->AddItem(branch, parent, kAddFirstChild);
    GetNamedObjRegistry().ForEachEntry([&](const std::string& name, CZRAQuery* query) {
        const TQueryList& list = query ? query->GetList() : TQueryList{};
        // Only the first object under a name counts: the name gets an item if that object is a
        // unit, and is skipped otherwise.
        if (list.empty() || !NamedUnitOf(list.front())) return;
        browser->AddItem(RegisterTreeItem(new CUIAdvNamedUnitBrowseable(NamedUnitText(name).c_str(), list.front())),
                         branch, kAddLastChild);
    });
    browser->SortChildren(branch, false);
}

void RenameNamedUnitItem(CZRUnit* unit, const char* name) {
    if (!unit) return;
    const std::string text = name ? name : "";
    const uint32_t handle = unit->GetHandle();
    if (!unit->GetName().empty()) {
        RenameItemByHandle(kNamedUnitsBranchPath, handle, NamedUnitText(text).c_str());
        unit->SetName(text);
    } else {
        // An unnamed unit given no name changes nothing.
        if (text.empty()) return;
        // The name must be set before the item is made, because MakeNamedUnitItem reads the text
        // from the unit.
        unit->SetName(text);
        // The key is the handle as a signed decimal number, so 0xFFFFFFFF would read "-1".
        const std::string key = std::to_string(static_cast<int32_t>(handle));
        AddItemByPath(
            kNamedUnitsBranchPath,
            [&](CUIAdvBrowseable* branch) -> CUIAdvBrowseable* {
                // A unit that lost its name elsewhere still has its item: it is renamed instead.
                for (CUITreeBrowseable* c = branch ? branch->FirstChildItem() : nullptr; c; c = c->NextItem())
                    if (key == c->GetKey()) {
                        c->SetText(NamedUnitText(text).c_str());
                        // Null tells the caller that this branch needs no new item.
                        return nullptr;
                    }
                return MakeNamedUnitItem(handle);
            },
            kPathAddLast);
    }
    // A changed or added text can belong elsewhere in the order, so both cases sort again.
    SortChildrenByPath(kNamedUnitsBranchPath, false);
}

void InstallNamedUnitsPage() {
    SetBranchBuilder(TExplorerBranch::NamedUnits, &AddNamedUnitsBranch);
    ExplorerNotifications().renameNamedUnit = &RenameNamedUnitItem;
}
