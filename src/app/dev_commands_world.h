// dev_commands_world.h -- the developer commands that reach into the running game: objects and
// the selection, players and diplomacy, the terrain, passability and decorations of the map, and
// the computer players' diagnostics. dev_commands.cpp registers them in its frozen table.
//
// They act on this computer alone. While a network game with peers runs, every one that would
// change the game state here alone is refused with a console line; ToggleFog travels as a
// command and runs on every computer at the same tick. Numbers that come from the console
// (player numbers, decoration cells) are checked and refused with a console line.
#pragma once

#include <cstdint>
#include <string>

class CScriptStack;
struct ScriptOperand;
class CZRMap;

namespace dev_world_commands {

// Objects and the selection.
int PlaceN(CScriptStack& st, const ScriptOperand&);
int SpawnN(CScriptStack& st, const ScriptOperand&);
int DebugSelectedN(CScriptStack& st, const ScriptOperand&);
int DumpStatsN(CScriptStack& st, const ScriptOperand&);
int SelUnitN(CScriptStack& st, const ScriptOperand&);
int SelBuildingN(CScriptStack& st, const ScriptOperand&);
int SelSettlementN(CScriptStack& st, const ScriptOperand&);
int SelSquadN(CScriptStack& st, const ScriptOperand&);
int UnitScriptsRunningN(CScriptStack& st, const ScriptOperand&);
int GetAnimStateN(CScriptStack& st, const ScriptOperand&);
int ChangeFormationN(CScriptStack& st, const ScriptOperand&);
int GetItemN(CScriptStack& st, const ScriptOperand&);
int DbgSelN(CScriptStack& st, const ScriptOperand&);

// Players.
int SetPlayerN(CScriptStack& st, const ScriptOperand&);
int CurPlayerN(CScriptStack& st, const ScriptOperand&);
int ToggleFogN(CScriptStack& st, const ScriptOperand&);
int ExploreAllN(CScriptStack& st, const ScriptOperand&);
int PlayersAllyN(CScriptStack& st, const ScriptOperand&);
int PlayersShareControlN(CScriptStack& st, const ScriptOperand&);
int PlayersShareViewN(CScriptStack& st, const ScriptOperand&);
int PlayersShareSupportN(CScriptStack& st, const ScriptOperand&);
int PlayersMakeEnemiesN(CScriptStack& st, const ScriptOperand&);
int ChangeSeasonN(CScriptStack& st, const ScriptOperand&);
int SetNextSeasonN(CScriptStack& st, const ScriptOperand&);

// Terrain, passability and decorations.
int MakePassableN(CScriptStack& st, const ScriptOperand&);
int RebuildPassN(CScriptStack& st, const ScriptOperand&);
int AddFDN(CScriptStack& st, const ScriptOperand&);
int RemFDN(CScriptStack& st, const ScriptOperand&);
int ToggleLDN(CScriptStack& st, const ScriptOperand&);
int GAIKAFDN(CScriptStack& st, const ScriptOperand&);
int FlatTerrainN(CScriptStack& st, const ScriptOperand&);
int BlurTerrainN(CScriptStack& st, const ScriptOperand&);
int ShowFlatTerrainN(CScriptStack& st, const ScriptOperand&);
int PreLitN(CScriptStack& st, const ScriptOperand&);
int RayOfLightN(CScriptStack& st, const ScriptOperand&);
int DeepWaterN(CScriptStack& st, const ScriptOperand&);
int InsDecorN(CScriptStack& st, const ScriptOperand&);
int DelDecorN(CScriptStack& st, const ScriptOperand&);
int RemoveDecorsN(CScriptStack& st, const ScriptOperand&);
int ClearDecorsN(CScriptStack& st, const ScriptOperand&);
int ExportObjsN(CScriptStack& st, const ScriptOperand&);
int ExportTerrainN(CScriptStack& st, const ScriptOperand&);
int MapPointN(CScriptStack& st, const ScriptOperand&);
int TogglePtDrawN(CScriptStack& st, const ScriptOperand&);
int ViewDirtyN(CScriptStack& st, const ScriptOperand&);

// Computer players.
int SettlementCountN(CScriptStack& st, const ScriptOperand&);
int LSAN(CScriptStack& st, const ScriptOperand&);
int EnemySquadsN(CScriptStack& st, const ScriptOperand&);
int GAIKAScriptN(CScriptStack& st, const ScriptOperand&);

}  // namespace dev_world_commands

// The spawned test squares: the class, the first unit's place of each side and the step.
constexpr char kSpawnClass[] = "GAxeman";
constexpr int32_t kSpawnStep = 55;

// Adds (or, with add false, removes) relation bits between two players numbered 1..16 in both
// directions. False, changing nothing, for equal numbers or a number outside 1..16.
bool SetMutualRelation(int32_t p1, int32_t p2, uint32_t bits, bool add);
// The pass grid's cells from 16 up to, not including, the grid's width (height) minus 16 become
// passable; the border stays as it is.
void MakeMapPassable(CZRMap& map);
// Terrain type 11 where the four height cells around a point agree, else 0, then the light.
void ShowFlatTerrain(CZRMap& map);
// The light grid recomputed from the heights over the whole map.
void RelightMap(CZRMap& map);
