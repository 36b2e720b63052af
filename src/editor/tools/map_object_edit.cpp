#include "editor/tools/map_object_edit.h"

#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"

void DeleteMapObject(CZRMapObj* obj) {
    if (!obj) return;
    const int32_t x = obj->x, y = obj->y;
    Entity* e = obj->GetEntity();
    obj->RemoveFromMap();
    // Off the map first, so the rebuild of its footprint does not stamp it again.
    if (CZRMap* map = GetCurrentMap()) ClearFootprintPassBits(*map, e, x, y);
    obj->KillAllThreads();
    delete obj;
}
