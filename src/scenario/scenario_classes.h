// scenario_classes.h -- the persistent classes of the scenario content and of the items and
// sequences it runs, and where they are registered.
//
// RegisterScenarioClasses enters them in the class registry at start-up, as the last subsystem's
// part of RegisterSimulationClasses (script/game/simulation_classes.h):
//
//   id  class                 file
//   67  CZRAIHelper           scenario/ai_helper.h
//   77  CZRItem               game/objects/item.h
//   79  CZRSequenceManager    game/map/sequence_manager.h
//   80  CZRSequence           game/map/sequence_manager.h
//   88  CZRItemUseScript      game/objects/item_use.h
//
// The ids are frozen in object/class_ids.h; saved games depend on them.
#pragma once

class CZRClassRegistry;

void RegisterScenarioClasses(CZRClassRegistry& registry);
