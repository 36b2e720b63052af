// The object model's registration function: its own persistent classes with their factories.
#include "object/class_registry.h"
#include "object/persistent.h"

#include <new>

namespace {
CZRPersistent* MakeHandleObject() { return new (std::nothrow) CHandleObject; }
} // namespace

void RegisterObjectModelClasses(CZRClassRegistry& registry) {
    registry.Register(11, CHandleObject::s_ClassName, MakeHandleObject);
    // Id 66 carries CZRThreadable's name but recreates the exploration state; the map
    // subsystem registers it with that class.
}
