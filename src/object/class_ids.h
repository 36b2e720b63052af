// class_ids.h -- the frozen class ids of the persistent classes.
//
// A class id is written before every object that a save stream writes by pointer, so these
// numbers are part of the saved-game format: a class keeps its id for ever, a new class takes
// the next free id, and nothing is ever renumbered or reused. 0xFFFF (null reference) and 0xFFFE
// (back reference) belong to the reference encoding and are never class ids.
//
// Id 66 carries CZRThreadable's name but recreates the exploration state, which has no identity
// of its own. Id 87 (CZRCmdObjListPoint) was added after the first 76, so that a command queue
// holding a list command can be saved; id 88 (CZRItemUseScript) so that a use script that is
// still running goes with a saved game and goes on as the holder of its item.
#pragma once

#include <cstdint>

// X(id, class-name text)
#define ZR_CLASS_ID_TABLE(X)                        \
    X(11, "CHandleObject")                          \
    X(12, "CZRDestLock")                            \
    X(13, "CZRPathRetry")                           \
    X(14, "CZRPathCoop")                            \
    X(15, "CZRSPath")                               \
    X(16, "CZRUnit")                                \
    X(17, "CZRDecorObj")                            \
    X(18, "CZRScriptObj")                           \
    X(19, "CZRBarrack")                             \
    X(20, "CZRBuilding")                            \
    X(21, "CZRHero")                                \
    X(22, "CZRHolder")                              \
    X(23, "CZRItemHolder")                          \
    X(24, "CZROutpost")                             \
    X(25, "CZRGroupQuery")                          \
    X(26, "CZRNamedObjQuery")                       \
    X(27, "CZRSettlement")                          \
    X(28, "CZRTownHall")                            \
    X(29, "CZRWagon")                               \
    X(30, "CZRWarehouse")                           \
    X(31, "CZRCmdItemPt")                           \
    X(32, "CZRCmdVoid")                             \
    X(33, "CZRCmdPoint")                            \
    X(34, "CZRCmdObject")                           \
    X(35, "CZRCmdItemObject")                       \
    X(36, "CZRArrowShot")                           \
    X(37, "CZRFeedback")                            \
    X(38, "CZRFormObj")                             \
    X(39, "CZRArea")                                \
    X(40, "CZRAdvArea")                             \
    X(41, "CZRDruid")                               \
    X(42, "CZRMapObj")                              \
    X(43, "CZRClassPlayerAreaQuery")                \
    X(44, "CZRSetOpQuery")                          \
    X(45, "CZRBuildingsInSettlementQuery")          \
    X(46, "CZRUnitsInSettlementQuery")              \
    X(47, "CZRPlayerFlagsQuery")                    \
    X(48, "CZRMapAreaQuery<TRectArea>")             \
    X(49, "CZRMapAreaQuery<TCircleArea>")           \
    X(50, "CZRObjsInSightQuery")                    \
    X(51, "CZRAttachedUnitsQuery")                  \
    X(52, "CZRPartyQuery")                          \
    X(53, "CZRObjQuery")                            \
    X(54, "CZRFireSmoke")                           \
    X(55, "CZRFireSmokePoint")                      \
    X(56, "CZRGate")                                \
    X(57, "CZRShip")                                \
    X(58, "CZRTavern")                              \
    X(59, "CZRTeleport")                            \
    X(60, "CZRGhost")                               \
    X(61, "CZRArmy")                                \
    X(62, "CZRAI")                                  \
    X(63, "TZRSquad")                               \
    X(64, "CZRGlobalSpells")                        \
    X(65, "CZRFog")                                 \
    X(66, "CZRThreadable")                          \
    X(67, "CZRAIHelper")                            \
    X(68, "CZRTilePathfinder")                      \
    X(69, "CZRSmartPathfinder")                     \
    X(70, "TZRBasicGameSettings")                   \
    X(71, "TZREditSettings")                        \
    X(72, "TZRGameSettings")                        \
    X(73, "TZRGameSingleSettings")                  \
    X(74, "TZRGameAdvSettings")                     \
    X(75, "TZRGameMultiSettings")                   \
    X(76, "CZRConvFeedback")                        \
    X(77, "CZRItem")                                \
    X(78, "CZRSacrifice")                           \
    X(79, "CZRSequenceManager")                     \
    X(80, "CZRSequence")                            \
    X(81, "CZRPlayerBonus")                         \
    X(82, "CZRFlyingUnit")                          \
    X(83, "CZRCFBMan")                              \
    X(84, "CZRTeamStatus")                          \
    X(85, "CZRCatapult")                            \
    X(86, "CZRCatapultShot")                        \
    X(87, "CZRCmdObjListPoint")                     \
    X(88, "CZRItemUseScript")

constexpr uint16_t kNoClassId = 0xFFFF;
// Ids from here to 0xFFFD are never assigned to game classes: tests and tools register their
// own stand-in classes there.
constexpr uint16_t kFirstTestClassId = 0x8000;
constexpr uint16_t kFirstClassId = 11;
constexpr uint16_t kLastClassId = 88;

// The frozen name of an id, or null for an unassigned id.
const char* ClassIdName(uint16_t id);
