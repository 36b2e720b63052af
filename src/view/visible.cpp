#include "view/visible.h"

#include "object/class_tree.h"

ZR_IMPLEMENT_CLASS2(CZRVisibleEntity, CZRVisible, CZRThreadable, "CZRVisibleEntity")
