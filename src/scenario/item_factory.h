// item_factory.h -- making items by type name.
// The item type table comes with the scenario content; until it exists every non-empty type
// name makes an item of that type.
#pragma once

class CZRItem;

// A new item of the type with its own handle, or null for an unknown (empty) type.
CZRItem* CreateItemByType(const char* typeName);
