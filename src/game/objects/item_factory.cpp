/*
 * Makes an item from a type's name, giving null when nothing has that name.
 */
#include "game/objects/item_factory.h"

#include "game/objects/item.h"
#include "game/objects/item_type.h"

CZRItem* CreateItemByType(const char* typeName) {
    CZRItemType* type = typeName ? FindItemTypeByName(typeName) : nullptr;
    return type ? new CZRItem(type) : nullptr;
}
