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
