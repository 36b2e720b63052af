// player_data.h -- one player slot of the game settings: who plays it, with which people,
// colour, start point, AI script and relations; and the random names of computer players.
//
// A game folder keeps the slots as "CurrentGame/player%d.xml" (%d the slot index 0 to 15); at
// game start each slot is copied into the game's player record, and the editor copies records
// back. The file's "id" must name the slot it is read into: an id that names another slot, or
// none at all, is refused, so a file cannot make one slot stand for another.
#pragma once

#include "session/game_desc.h"

#include <cstdint>
#include <string>

class CZRPlayer;
class CFile;

// Races of a slot.
enum : int32_t {
    kRaceGaul = 0,
    kRaceRoman = 1,
    kRaceRandom = 2,
};

constexpr int32_t kPlayerColorCount = 13;

// The player colour table from section "PlayerColors" ("id1" to "id13", "r,g,b") of the
// constants file; a missing key keeps the entry (zero until first loaded). Each entry is kept as
// 24 bits (blue lowest) exactly representable in 15 bits.
void LoadPlayerColors(const char* constantsFile = "data/zrConst.ini");
// Entry k (0 to 12) of the table; 0 out of range.
uint32_t GetPlayerColor(int32_t k);
// A 24-bit colour (blue lowest) reduced to 15 bits (red in bits 10 to 14).
int32_t PlayerColorTo15(uint32_t rgb24);
// The 15-bit colour of player slot i: table entry i, the last entry for slots 13 to 15.
int32_t SlotColor(int32_t slot);

class CZRPlayerData : public CZRXMLHandler, public CZRPersistent {
public:
    // The defaults of slot i: random race, computer, difficulty 3, start point (0, 0), the slot's
    // colour, not allied, relations 0 but 0x35 toward itself, id i and the name "Player <i+1>"
    // through the game's text table. `real`, `aiscript` and `bonus` stay as they are.
    void SetDefaults(int32_t slot);
    // What a slot gets when its file is missing: id, the relation toward itself, colour, name.
    void SetMissingDefaults(int32_t slot);

    // Parses an open player file into this slot (2048-byte chunks). On an error logs "Error
    // Loading CZRPlayerData" and answers it. With `slot` >= 0 the file's id must equal it.
    ErrName LoadFromStream(CFile* file, int32_t slot = -1);
    // The element of the player file.
    std::string XMLText() const;
    ErrName WriteXML(CFile* file) const;

    // Section "playerdata".
    void Persist(CZRPersistStream& stream) override;

    // Into a player record of the game: colour, allied, the relations through SetRelation (the
    // masks follow), id, name, start point, race and control. `records` are the game's sixteen.
    void ToPlayer(CZRPlayer& record, CZRPlayer* records) const;
    // Back from a record (editor): AI script, difficulty, bonus and `real` are left alone.
    void FromPlayer(const CZRPlayer& record);

    bool operator==(const CZRPlayerData& o) const;

    int32_t race = kRaceRandom;
    int32_t control = 1;  // 0 Human, 1 Computer, 2 Both, 3 Rescue, 4 Disabled
    int32_t real = 0;
    std::string aiscript;
    int32_t difficulty = 3;
    int32_t startx = 0, starty = 0;
    int32_t bonus = -1;
    std::string name;
    int32_t color = 0;
    int32_t allied = 0;
    int32_t relations[16] = {};
    int32_t id = -1;

protected:
    ErrName OnElement(TXMLElement* element) override;

private:
    int32_t m_ExpectedSlot = -1;
};

// Writes "CurrentGame/player%d.xml" for the sixteen slots, each through a temporary file; stops at
// the first error.
ErrName WritePlayerFiles(const CZRPlayerData* slots);

// Random names of computer players, drawn from the synchronised generator.
void ResetPlayerNames();
// A name from section "GamePlay" of the constants: "GName%03d" for Gauls (`gaelic`), else
// "RName%03d", the count from "GaelicNames" or "RomanNames". A count that is missing or below 1 is
// taken as 1: the draw then never leaves the table of used marks.
std::string PickPlayerName(bool gaelic, const char* constantsFile = "data/zrConst.ini");
