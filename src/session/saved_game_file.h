// saved_game_file.h -- the saved-game file: one binary persist stream that holds everything
// needed to continue a game.
//
// Layout (binary stream: bare little-endian values, no tags):
//   "magic"      u32  kSavedGameMagic; the file begins with the bytes "gsrz"
//   "version"    u32  kSavedGameVersion when written
//   "check"      u32  versions 118 and later: the CRC-32 (engine/core/crc32.h) of every byte that
//                     follows this word to the end of the stream
//   "natives"    u32  versions 126 and later: the script engine's native fingerprint
//                     (CScriptEngine::NativeFingerprint) of the build that wrote the file; the
//                     game's compiled script code calls natives by index, so a file of another
//                     value is refused ("INVALIDFORMAT", with a line saying why)
//   "gametype"   u32  1 adventure, 2 single player (3 marks a replay file)
//   settings          section "gamesettings": the settings' own Persist, no class id
//   season       u32  the game's current season (versions 115 and later)
//   adventure         type 1 only: the adventure pack "currentadv.bfhp" as a file blob
//   "Language_index", "Language_found"   u32 each: the language choice
//   game              the game's Persist
//
// The file on disk goes through the save stream's compressed container; everything above is
// what the stream carries. The check word is compared with the rest of the stream before any of
// it is read: a file that does not match is refused with "BADFILEFORMAT" (and a log line naming
// it), so a damaged file never reaches the game's readers. Version 117 files have no check word
// and are read as before. Versions 112 to 117 name this program's own first layouts, which carry
// neither the computer players, the statistics nor the team status (they came with 119, 120 and
// 122); a version number, once written, never changes its meaning, and each new layout takes the
// next number above kSavedGameVersion. Versions from kOldestSavedGameVersion to kSavedGameVersion are read,
// the differences between them consulted through the loaded version (TGameState::loadedVersion);
// any other version, a wrong magic, an unknown type or a game folder that is not a plain relative
// path (absolute, with "..", a drive or a backslash) is refused with "INVALIDFORMAT" before
// anything of the running game is replaced.
//
// Saving writes a temporary file beside the target and renames it over the target only when the
// whole game was written, so a failed save never destroys the previous one. A load that fails
// once the running game had to make room leaves no game behind: the new game is ended and torn
// down (End when Start ran, then DoneGame) and deleted with its settings, so nothing half-loaded
// stays in place; the caller reports the error.
#pragma once

#include "engine/core/errors.h"
#include "game/world/game_state.h"

#include <cstdint>
#include <memory>
#include <string>

class CZRBasicGame;
class CZRPersistStream;
class TZRBasicGameSettings;
class TZRGameSettings;

// 'zrsg' with its first character in the most significant byte, written little-endian.
constexpr uint32_t kSavedGameMagic = 0x7A727367u;
constexpr uint32_t kSavedGameVersion = 128;
static_assert(kSavedGameVersion == kSaveVersionCurrent, "the object code's version must be the written one");
// Older files carried the zoom-map picture inside the map's state, which this build does not read.
constexpr uint32_t kOldestSavedGameVersion = 112;
// The first version that carries the season word after the settings.
constexpr uint32_t kSavedGameSeasonVersion = 115;
// The first version that carries the check word after the version.
constexpr uint32_t kSavedGameCheckVersion = 118;
// The first version that carries the native fingerprint after the check word.
constexpr uint32_t kSavedGameNativesVersion = 126;
// A saved game larger than this is refused before its check is computed.
constexpr uint64_t kMaxSavedGameSize = uint64_t{1} << 30;

enum : int32_t {
    kSavedGameAdventure = 1,
    kSavedGameSingle = 2,
    kSavedGameReplay = 3,
};

// Writes the running game to `path`. "WHATAMESS" when there is no game or it cannot be saved
// (a multiplayer game with a connected peer); the stream's or the game's error otherwise.
ErrName SaveGame(const char* path);
// Replaces the running game (and the current settings) by the one saved at `path`.
// "FILENOTFOUND" for a missing file, "INVALIDFORMAT" for a refused header, "BADFILEFORMAT" for
// a file whose check word does not match its bytes, the stream's,
// InitGame's, Start's or the game's error otherwise (see the header comment for what is left).
ErrName LoadGame(const char* path);
// The game folder a saved game was played in; empty for a file that is no saved game or cannot
// be read. Never fails.
std::string ReadSavedGamePath(const char* path);

// The path of the saved game loaded last (empty before one); the crash report shows it.
const std::string& GetLastLoadedSavedGamePath();
void ClearLastLoadedSavedGamePath();

// What a saved game holds before the game part, read in full before the running game is touched:
// magic, version, from version 118 on the check word (compared with the rest of the stream, which
// the stream then reads from memory), type, the settings (adventure or single-player settings by
// the type) and, from version 115 on, the season word (into the settings' description). The
// version goes into the loaded-version global as soon as it is accepted, since the settings'
// readers consult it. Throws "INVALIDFORMAT" for a wrong magic, a version outside the readable
// range, an unknown type, a native fingerprint of another build or a stream that cannot say how
// long it is, "BADFILEFORMAT" for a check word that does not match, and the stream's errors.
struct TSavedGameHead {
    uint32_t version = 0;
    int32_t type = 0;
    std::unique_ptr<TZRGameSettings> settings;
};
void ReadSavedGameHead(CZRPersistStream& stream, TSavedGameHead* head, bool withSeason = true);
// Writes magic, the version, a zero check word, the native fingerprint, type, the settings and the season. The check
// word is set by SealSavedGame once everything after it is written.
void WriteSavedGameHead(CZRPersistStream& stream, int32_t type, TZRGameSettings& settings, int32_t season);
// Sets the check word of the saved game's bytes (version 118 and later) to the CRC-32 of the
// bytes after it; other bytes are left alone.
void SealSavedGame(std::string& bytes);

// Ends and deletes `game` as a game ends (End when its start ran or a map is loaded, DoneGame,
// then the object); null does nothing. Loaders use it to make room for the game they load.
void DiscardRunningGame(CZRBasicGame* game, bool started);

// The stream forms of SaveGame and LoadGame, for callers that bring their own stream (tests,
// the fuzz target). They throw CZRPersistException like every Persist. Saving writes the game
// into memory first, seals it and then hands the bytes to `stream` in one piece.
void SaveGameToStream(CZRPersistStream& stream);
// Writes `path` through a binary save stream filled by `write`: into "PATH.tmp" first, which
// replaces the file of that name in one step only once it is complete and on the disk (a failure
// or a crash at any moment leaves the old file or the new one). The error of the write, the sync
// or the rename.
ErrName SaveStreamReplacing(const char* path, void (*write)(CZRPersistStream& stream));
void LoadGameFromStream(CZRPersistStream& stream);

// The picture beside a saved game: the map view as the screen shows it, shrunk to 200 x 150
// (each target pixel takes the source pixel at its scaled place), written as a 16-bit (555) BMP
// file. "BADPARAMS" without a map view; the bitmap's or the writer's error otherwise.
constexpr int32_t kThumbnailWidth = 200;
constexpr int32_t kThumbnailHeight = 150;
ErrName SaveThumbnail(const char* path);
