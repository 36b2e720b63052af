/*
 * Gives the class registry, for each persistent class listed, its id, its name and a function that
 * creates a default-constructed object. An object made this way is empty until its state is
 * loaded.
 */
#include "game/objects/game_object_classes.h"

#include "game/objects/cmd.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "object/class_registry.h"

#include <new>

namespace {
// Yields null instead of throwing when memory runs out, so a caller must check the result.
template <class T> CZRPersistent* Make() { return new (std::nothrow) T; }
}  // namespace

void RegisterGameObjectClasses(CZRClassRegistry& r) {
    r.Register(17, CZRDecorObj::s_ClassName, Make<CZRDecorObj>);
    r.Register(18, CZRScriptObj::s_ClassName, Make<CZRScriptObj>);
    r.Register(31, CZRCmdItemPt::s_ClassName, Make<CZRCmdItemPt>);
    r.Register(32, CZRCmdVoid::s_ClassName, Make<CZRCmdVoid>);
    r.Register(33, CZRCmdPoint::s_ClassName, Make<CZRCmdPoint>);
    r.Register(34, CZRCmdObject::s_ClassName, Make<CZRCmdObject>);
    r.Register(35, CZRCmdItemObject::s_ClassName, Make<CZRCmdItemObject>);
    r.Register(42, CZRMapObj::s_ClassName, Make<CZRMapObj>);
    r.Register(87, CZRCmdObjListPoint::s_ClassName, Make<CZRCmdObjListPoint>);
}
