// item_factory.h -- making items by type name.
#pragma once

class CZRItem;

// A new item of the type of that name (custom registry first, then standard) with its own
// synchronised handle, the type's uses and no owner; null when no type has that name.
CZRItem* CreateItemByType(const char* typeName);
