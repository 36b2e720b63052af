// skirmish_setup.h -- the state behind the game set-up menu without network: the description
// (multi_game_desc.h) and eight local slot records, with the rules the menu and the settings
// dialog apply to them. Kept apart from the windows so that every rule can be checked alone.
//
// Displayed row r shows the slot record desc.slotorder[r]; the AI difficulty and profile of a
// computer are kept per row in the description. Colours index the player colour table (0..11).
#pragma once

#include "engine/core/errors.h"
#include "menus/multi_game_desc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZRPlayerProfile;
class TZRBasicGameSettings;

constexpr int32_t kSetupColourCount = 12;

// Slot states.
enum : int32_t {
    kSlotOpen = 0,
    kSlotComputer = 1,
    kSlotClosed = 2,
    kSlotHuman = 3,
    kSlotUnavailable = 4,
};

struct TZRSetupSlot {
    std::string name;
    int32_t state = kSlotOpen, colour = -1, ready = 0, race = -1, team = -1, bonus = -1;
    bool operator==(const TZRSetupSlot&) const = default;
};

struct TZRSkirmishSetup {
    TZRMultiGameDesc desc;
    TZRSetupSlot slots[kGameDescSlots];

    TZRSkirmishSetup() { InitGameDesc(&desc); }
    // The slot record shown in row r (row 0 for a row out of range; a slot order entry out of
    // range counts as the row itself).
    TZRSetupSlot& Row(int32_t r);
    const TZRSetupSlot& Row(int32_t r) const;
    int32_t RowOfSlot(int32_t slot) const;
    // Whether a colour is held by a present slot (computer or human) other than row `except`.
    bool ColourTaken(int32_t colour, int32_t except) const;
    int32_t CountHumans() const;
};

// The AI profiles offered: indexes into the profile list of those whose name does not begin with
// "_" and is not "default" (any case).
std::vector<int32_t> UsableAIProfiles(const std::vector<std::string>& profiles);
// The computer choices: per usable profile three rows "%s1(%s2)" (the name with every character
// after the first in lower case, "easy", "medium", "hard"), translated.
struct TComputerChoice {
    std::string label;
    int32_t profile;     // index in the profile list
    int32_t difficulty;  // 0..2
};
std::vector<TComputerChoice> ComputerChoices(const std::vector<std::string>& profiles);

// From `colour`, the colour stepped by `step` (+1 or -1, modulo 12) until no other present slot
// holds it; a colour out of range counts as 0. Answers the colour itself when every one is taken.
int32_t StepColour(const TZRSkirmishSetup& s, int32_t row, int32_t colour, int32_t step);
// The first colour, from 0, that no present slot but `row` holds (0 when all are).
int32_t FirstFreeColour(const TZRSkirmishSetup& s, int32_t row);

// The host's open/close button on row r in a skirmish: open -> computer when the slot kind
// allows one (else closed), computer -> open, closed -> open; a human stays. The computer takes
// the first free colour, a random race on a random map (else the slot race), team 0, bonus 0,
// medium difficulty and the n-th usable profile, n = clock x 0x87654321 mod their number. The
// local row is never changed. Answers whether anything changed.
bool ToggleSlot(TZRSkirmishSetup* s, int32_t row, int32_t localRow, uint32_t milliseconds,
                const std::vector<int32_t>& usableProfiles);
// The picture of the open/close button: the local row 1, else by state 0 -> 2, 1 -> 0, 2 -> 4,
// 3 -> 3, 4 -> 1.
int32_t OpenCloseImage(int32_t state, bool localRow);

// The slot rules after the map changed: a computer in a slot whose kind is neither "any" nor
// "nobody" becomes open; a human in a slot whose kind allows no human swaps slot order entries
// with the first row holding no human whose kind is "any" or "human only".
void RepairSlots(TZRSkirmishSetup* s);
// The slots for a description's player count: rows below max players may be played (an
// unavailable slot becomes open), the others become unavailable with kind "nobody".
void ApplyMaxPlayers(TZRSkirmishSetup* s, int32_t maxPlayers);

// The game's settings: single-player settings of the map's folder ("Packs/RandomMap" for a
// random map) with the description's options, and the player records filled from the rows.
// `aiProfiles` names the profile list's entries. Answers CreateGameSettings' error.
// A network game passes each row's IPv4 address (most significant byte first, 0 none): the
// settings are then multiplayer settings holding the humans' addresses, and no player gets a
// bonus script when the description turns them off.
ErrName BuildMultiGameSettings(const TZRSkirmishSetup& s, int32_t localRow, const std::vector<std::string>& aiProfiles,
                               std::unique_ptr<TZRBasicGameSettings>* out, const uint32_t* rowAddresses = nullptr);
constexpr const char kRandomMapGameFolder[] = "Packs/RandomMap";

// The profile's last set-up into a description (with its check value) and local slots, and back.
// A profile without a set-up (no map), or whose map path leaves the game's data (absolute, "..",
// "\\" or ":"), answers false and changes nothing.
bool IsConfinedSetupPath(const std::string& path);
bool FillGameDesc(const CZRPlayerProfile& profile, TZRSkirmishSetup* s);
void TakeGameDesc(const TZRSkirmishSetup& s, CZRPlayerProfile* profile);
