// replay_file.h -- the replay file: the settings a game started with and one record per tick in
// which commands ran, so that the whole game can be played again from its start.
//
// Layout (binary persist stream: bare little-endian values, no tags):
//   "magic"          u32  kSavedGameMagic (the same as a saved game's)
//   "build"          u32  kReplayBuild; a replay of any other build is refused
//   "gametype"       u32  3
//   "game_settings"  object reference: class id (70 to 75) and the settings' Persist
//   "count"          u32  number of records, then per record its command lists, "tick_exec_time"
//                         and "hash" (cmd_pump.h)
//   "saved_time"     u32  the game time when the file was written
//
// Loading plays the file as a single-player game: the settings' clone with `playdemo` set and
// the fog of war off becomes the current settings, a CZRGameSingle starts from them, and the
// command pump takes each tick's commands from the records. Player 10 (slot 9) watches: it is the
// local player, allied, with the relation 0x35 toward players 1 to 8 and they toward it.
//
// A wrong magic, build or type, settings that are no single-player settings, a game folder that is
// not a plain relative path or a record count beyond the stream's remaining bytes give
// "INVALIDFORMAT" before the running game is touched. The records must follow each other in game
// time, the saved time may not come before the last record nor lie beyond kMaxReplayGameTime, and
// no byte may follow the saved time ("INVALIDFORMAT", the reason noted, the game given up). Saving writes a temporary file beside the
// target and renames it only when the whole replay was written.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

class CZRPersistStream;
class CZRReplayList;

constexpr uint32_t kReplayBuild = 65545;  // 0x10009
constexpr int32_t kReplayViewerSlot = 9;
// The longest game a replay may hold: a week of game time. A longer end time is damage, and
// would have the replay play for days.
constexpr uint32_t kMaxReplayGameTime = 7u * 24 * 3600 * 1000;

// Writes the running game's replay list to `path`. No game, or a game that records nothing (the
// editor's), writes nothing and answers null; a game without start settings (a loaded saved game)
// answers "NOTREADY".
ErrName SaveReplay(const char* path);
// Replaces the running game (and the current settings) by the replay at `path`, ready to play.
ErrName LoadReplay(const char* path);

// The two halves of the list's persistence: the settings reference, then the records and the
// saved time. Throw CZRPersistException.
void PersistReplaySettings(CZRPersistStream& stream, CZRReplayList& list);
void PersistReplayRecords(CZRPersistStream& stream, CZRReplayList& list);

// The head and the settings of a replay, read into `list` (its settings) and checked: the magic,
// the build, the type, single-player settings and a plain relative game folder. Throws
// CZRPersistException ("INVALIDFORMAT" for what it refuses).
void ReadReplayHead(CZRPersistStream& stream, CZRReplayList& list);

// The stream forms, for tests and the fuzz target.
void SaveReplayToStream(CZRPersistStream& stream);
void LoadReplayFromStream(CZRPersistStream& stream);
