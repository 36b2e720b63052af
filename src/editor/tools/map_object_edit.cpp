#include "editor/tools/map_object_edit.h"

#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"

TRect StampObjectFootprint(CZRMapObj* obj) {
    const TRect none{0, 0, -1, -1};
    CZRMap* map = GetCurrentMap();
    Entity* e = obj ? obj->GetEntity() : nullptr;
    if (!map || !e || !e->footprint) return none;
    if (e->footprintBounds[0] == 1 && e->footprintBounds[1] == 1 && e->footprintBounds[2] == -1 && e->footprintBounds[3] == -1)
        ComputeFootprintBounds(e);
    const int32_t* b = e->footprintBounds;
    if (b[0] > b[2]) return none;
    SetFootprintPassBits(*map, e, obj->x, obj->y, map->GetBounds());
    return TRect{obj->x + b[0] - 1016, obj->y + 1032 - b[3], obj->x + b[2] - 1016, obj->y + 1032 - b[1]};
}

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
