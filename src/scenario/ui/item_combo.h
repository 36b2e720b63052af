// item_combo.h -- the editor's item chooser: a combo box of "<None>" and the item types.
//
// The list is the one GetItemChooserList gives (scenario/item_type.h): "<None>" first, then the
// standard types that no custom type replaces, then the custom types. A combo row r stands for the
// chooser position r + 1, so GetItemComboName(selection + 1) answers the chosen type's id (empty
// for "<None>").
#pragma once

class CUIComboBox;
class CZRItem;

// Fills the combo box's list anew and selects the item's type; "<None>" for no item, and for an
// item whose type the list does not hold (a type that is gone). No change notification is sent.
void FillItemCombo(CUIComboBox* combo, const CZRItem* item);
