#include "scenario/item_factory.h"

#include "scenario/item.h"

CZRItem* CreateItemByType(const char* typeName) {
    if (!typeName || !*typeName) return nullptr;
    return new CZRItem(typeName);
}
