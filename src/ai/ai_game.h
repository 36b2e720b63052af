// ai_game.h -- the computer players' life in a game: AIInitGame builds the map analysis and one
// computer player per computer slot with an AI profile, AICompileAtGameStart compiles the AI
// scripts, AIDoneGame tears everything down, ZRAIPersist saves and restores the whole AI state.
//
// Two flags govern them: AIEnabled ("AIEnabled" of section "system" of "Config.ini", 0 when
// missing; read when a new game starts, and carried by saved games) and AIInitted (set while the
// AI of the current game is set up; the object hooks do nothing without it, except that objects
// placed before the AI exists are queued and announced once, in order, by AIInitGame).
//
// Saved form: "AIInitted" and "AIEnabled" (32 bits each); while enabled the map analysis (its
// own saved form, checked against the map), then per player slot 0..15 the object reference
// "AI" of its computer player (class id 62). A load replaces whatever AI existed; a load that
// fails leaves no computer player and no analysis behind, and throws.
#pragma once

#include "game/world/ports/computer_player.h"

#include <cstdint>
#include <vector>

class CZRPersistStream;

extern const char kAIConfigFile[];  // "Config.ini"

bool IsAIEnabled();
void SetAIEnabled(bool enabled);
bool IsAIInitted();
// "AIEnabled" of "Config.ini" (0 when the file or key is missing).
bool ReadAIEnabledConfig(const char* file = kAIConfigFile);
// While set, a new game takes this instead of the configuration (tools and tests); -1 clears it.
void SetAIEnabledOverride(int32_t enabled);

void AIInitGame(const TZRAIGameStart& start, bool editor);
void AICompileAtGameStart();
void AIDoneGame();
// A player's game is over: its computer player is deleted (from inside its own script, its
// threads stop and it goes with the game). Nothing for a player without one.
void AIDeletePlayer(int32_t player);
void ZRAIPersist(CZRPersistStream& stream);

// A computer player takes over player index 0..15 of the running game: the one it had, if any,
// goes (from inside its own script its threads stop and it is kept until the game ends), and a
// new one starts with the profile upper-cased and the difficulty 1..3. Without a profile (null)
// or difficulty (0): the player's entry of the game's settings, else the old one's, else the
// default scripts at Normal. False, and nothing changed,
// for a player outside 0..15 or a game without the map analysis (AI off, the editor).
bool AIStartPlayer(int32_t player, const char* profile, int32_t difficulty);
// The player's computer player goes as above and the player has none; nothing without one.
void AIStopPlayer(int32_t player);

// The objects queued before the AI existed (handles, in order).
const std::vector<uint16_t>& GetAIPendingObjects();
// What announcing an object to the computer players does beyond the state hash; for tests.
using TZRAIAnnounce = void (*)(uint16_t handle);
void SetAIAnnounceHook(TZRAIAnnounce hook);
// Tells the computer players of a new object (what the port's OnObjectAdded does): queued while the AI
// is not set up, announced once it is.
void AIAnnounceObject(uint16_t handle);
