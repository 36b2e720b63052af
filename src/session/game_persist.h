// game_persist.h -- what the game's own Persist needs besides the game object: the trace ring
// that DumpSeeds writes out, the hooks through which the parts above the game base take part in
// a save, and the checks on names a saved game brings.
//
// CZRBasicGame::Persist, PersistMap and DumpSeeds themselves are members of the game
// (basic_game.h) and live in game_persist.cpp.
//
// Parts of the game state that have no saved form yet are not in the stream: the statistics,
// the wait list of conversation partners, the computer players and their helper runner, the team
// status, the followed/locked view and the zoom-map picture of old files.
#pragma once

#include "engine/core/errors.h"
#include "object/thread_manager.h"

#include <cstdint>
#include <deque>
#include <string>

class CZRPersistStream;

// The last lines that the command pump and the transport append while ticks run, oldest first.
// One ring for the program; a map load empties it, DumpSeeds writes it out.
class CZRGameTraceRing : public CZRTextRing {
public:
    static constexpr size_t kCapacity = 20000;
    void AddLine(const char* line) override;
    void Clear() { m_Lines.clear(); }
    const std::deque<std::string>& Lines() const { return m_Lines; }

private:
    std::deque<std::string> m_Lines;
};
CZRGameTraceRing& GetGameTraceRing();

// Hooks of the parts that sit above the game base and save with the map's state. Each runs in
// both directions (the stream decides); null ones are skipped. They run at the end of
// PersistMap, in this order.
struct TZRGamePersistHooks {
    // The global spells manager, by reference ("globalspells").
    void (*globalSpells)(CZRPersistStream& stream) = nullptr;
    // The player bonus object, by reference ("playerbonus").
    void (*playerBonus)(CZRPersistStream& stream) = nullptr;
};
TZRGamePersistHooks& GamePersistHooks();

// Deletes the compiled-code store a loaded game's script threads run on (the map's unload).
void DeleteLoadedCodeStore();

// A game folder name from a saved game: a relative path of plain components (no "..", no
// drive, no leading separator, no backslash), not empty.
bool IsSavedGameFolderName(const std::string& name);
// A map name from a saved game: one plain path component.
bool IsSavedMapName(const std::string& name);

// The message shown when a saved game's folder or map is missing, with the folder name and
// ".bfhp" in place of %s1 (the untranslated text when no translation is loaded).
std::string MissingMapMessage(const std::string& gameName);
// Shows that message to the player; the shell installs the message box (none: only logged).
using SavedGameMessageFn = void (*)(const char* text);
void SetSavedGameMessageHook(SavedGameMessageFn hook);
