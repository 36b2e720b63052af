// game_object_classes.h -- the persistent classes of the game object base and where they are
// registered.
//
// RegisterGameObjectClasses enters them in the class registry at start-up, as the fourth
// subsystem's part of RegisterSimulationClasses (script/game/simulation_classes.h):
//
//   id  class                 file
//   17  CZRDecorObj           map_obj.h
//   18  CZRScriptObj          script_obj.h
//   31  CZRCmdItemPt          cmd.h
//   32  CZRCmdVoid            cmd.h
//   33  CZRCmdPoint           cmd.h
//   34  CZRCmdObject          cmd.h
//   35  CZRCmdItemObject      cmd.h
//   42  CZRMapObj             map_obj.h
//   87  CZRCmdObjListPoint    cmd.h
//
// The ids are frozen in object/class_ids.h; saved games depend on them.
#pragma once

class CZRClassRegistry;

void RegisterGameObjectClasses(CZRClassRegistry& registry);
