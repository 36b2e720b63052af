/*
 * Enters the factories of five persistent classes in the class registry, each under the numeric id
 * and class name by which an object can be created again.
 */
#include "scenario/scenario_classes.h"

#include "game/map/sequence_manager.h"
#include "game/objects/item.h"
#include "game/objects/item_use.h"
#include "object/class_registry.h"
#include "scenario/ai_helper.h"

#include <new>

void RegisterScenarioClasses(CZRClassRegistry& registry) {
    // The nothrow form makes a factory return null when memory runs out instead of throwing. The
    // cast gives the lambdas one common return type.
    registry.Register(67, CZRAIHelper::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRAIHelper); });
    registry.Register(77, CZRItem::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRItem); });
    registry.Register(79, CZRSequenceManager::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSequenceManager); });
    registry.Register(80, CZRSequence::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSequence); });
    registry.Register(kItemUseScriptClassId, CZRItemUseScript::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRItemUseScript); });
}
