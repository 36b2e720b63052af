/*
 * Rebuilds a combo box's rows from the chooser's names, then selects a row by turning the type's
 * chooser position into a row number.
 */
#include "scenario/ui/item_combo.h"

#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"

#include <string>
#include <vector>

void FillItemCombo(CUIComboBox* combo, const CZRItem* item) {
    CUISList* list = combo ? combo->List() : nullptr;
    if (!list) return;
    combo->DropDown(false);
    list->RemoveItems(0, list->ItemCount(), 0);
    list->SetFreeItem(FreeItemText);
    const std::vector<std::string> names = GetItemChooserList();
    for (const std::string& name : names)
        list->AddItem(StrDuplicate(name.c_str()), nullptr, 0, 0, list->ItemCount(), 1);
    list->SetItemCount(list->ItemCount(), 1);
    // Positions count from 1 and rows from 0: position 3 selects row 2, while 0 or less falls back
    // to row 0.
    const int32_t position = item ? GetItemComboIndex(item->GetType()) : 0;
    combo->SetSelection(position > 0 ? position - 1 : 0, 0);
}
