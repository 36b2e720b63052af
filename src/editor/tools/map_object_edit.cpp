#include "editor/tools/map_object_edit.h"

#include "editor/documents/explorer.h"
#include "game/entity/entity.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/visible.h"

namespace {

constexpr char kNamedUnitsBranch[] = "CurMap/NamedUnits";
constexpr uint16_t kNoName = 0xFFFF;

}  // namespace

void DeleteMapObject(CZRMapObj* obj) {
    if (!obj) return;
    if (CZRVisible* v = obj->GetDrawable()) v->SetHidden(true);
    if (obj->dwFlags & kMapObjUnit)
        if (auto* so = ZrCast<CZRScriptObj>(obj); so && so->GetNameHandle() != kNoName)
            RemoveItemByHandle(kNamedUnitsBranch, obj->GetHandle(), false);
    const int32_t x = obj->x, y = obj->y;
    Entity* e = obj->GetEntity();
    obj->RemoveFromMap();
    // Off the map first, so the rebuild of its footprint does not stamp it again.
    if (CZRMap* map = GetCurrentMap(); map && !(TPoint{x, y} == kOffMapPoint)) ClearFootprintPassBits(*map, e, x, y);
    obj->KillAllThreads();
    delete obj;
}

TRect SetPlacedFootprintPass(CZRMapObj* obj) {
    const TRect none{0, 0, -1, -1};
    CZRMap* map = GetCurrentMap();
    Entity* e = obj ? obj->GetEntity() : nullptr;
    if (!map || !e || !e->footprint) return none;
    int32_t* b = e->footprintBounds;
    if (b[0] == kFootprintBoundsUnknown[0] && b[1] == kFootprintBoundsUnknown[1] && b[2] == kFootprintBoundsUnknown[2] &&
        b[3] == kFootprintBoundsUnknown[3])
        ComputeFootprintBounds(e);
    if (b[0] > b[2]) return none;
    // The footprint's rows run upwards from the object's base; its origin sits 1016 left of and
    // 1032 below the object.
    const TRect r{obj->x + b[0] - 1016, obj->y + 1032 - b[3], obj->x + b[2] - 1016, obj->y + 1032 - b[1]};
    SetFootprintPassBits(*map, e, obj->x, obj->y, r);
    return r;
}
