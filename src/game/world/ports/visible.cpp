#include "game/world/ports/visible.h"

ZR_IMPLEMENT_CLASS(CZRVisible, CObject, "CZRVisible")
