/*
 * Makes an item from a type name, or null when the name is null or unknown.
 */
#include "scenario/item_factory.h"

#include "scenario/item.h"
#include "scenario/item_type.h"

CZRItem* CreateItemByType(const char* typeName) {
    CZRItemType* type = typeName ? FindItemTypeByName(typeName) : nullptr;
    return type ? new CZRItem(type) : nullptr;
}
