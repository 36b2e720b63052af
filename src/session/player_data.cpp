/*
 * Carries one player slot between its forms: the XML player file, the saved stream and the game's
 * player record. Reading a file runs from LoadFromStream through the XML parser into OnElement,
 * which checks the texts and fills the fields; XMLText builds the same element back. The colour
 * table and the marks of used names live in SessionWorld(), shared by all slots. LoadPlayerColors
 * has to run before slots get their defaults, since SetMissingDefaults copies the colour out of
 * that table.
 */
#include "session/player_data.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "session/session_world.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace player_data_detail {

// The position of a word is the stored value, so the order here must match the race constants and
// the control numbers.
const char* const kRaceNames[] = {"Gaul", "Roman", "Random"};
const char* const kControlNames[] = {"Human", "Computer", "Both", "Rescue", "Disabled"};

// Without a main text table an empty one does the formatting. Slots count from 0 but names from 1,
// so slot 0 gives "Player 1".
std::string SlotName(int32_t slot) {
    static CTextTable empty;
    CTextTable* t = GetLanguageList()->GetMainTable();
    char buf[256];
    return (t ? *t : empty).Translatef(buf, sizeof buf, "Player %d1", {slot + 1});
}

int32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace player_data_detail

// Colours.

void LoadPlayerColors(const char* constantsFile) {
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(constantsFile, &err);
    // A file that fails to load leaves the whole table as it was.
    if (err) return;
    for (int32_t k = 1; k <= kPlayerColorCount; ++k) {
        char key[16];
        std::snprintf(key, sizeof key, "id%d", k);
        TIniRGB c;
        if (ini->GetRGB("PlayerColors", key, &c)) continue;
        // Keeps the top 5 bits of a channel and spreads them over 0 to 255: 255 becomes 31 and
        // then 255 again, 24 becomes 3 and then 24. PlayerColorTo15 gets the same 5 bits back.
        auto widen = [](uint8_t v) { return static_cast<uint32_t>((v >> 3) * 255 / 31); };
        SessionWorld().playerColors[k - 1] = widen(c.red) << 16 | widen(c.green) << 8 | widen(c.blue);
    }
}

uint32_t GetPlayerColor(int32_t k) { return k >= 0 && k < kPlayerColorCount ? SessionWorld().playerColors[k] : 0; }

// Takes the top 5 bits of each channel, so 0xFF0000 becomes 0x7C00.
int32_t PlayerColorTo15(uint32_t c) {
    return static_cast<int32_t>(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
}

int32_t SlotColor(int32_t slot) {
    return PlayerColorTo15(GetPlayerColor(slot < kPlayerColorCount ? slot : kPlayerColorCount - 1));
}

// Slot defaults.

void CZRPlayerData::SetDefaults(int32_t slot) {
    race = kRaceRandom;
    control = 1;
    startx = starty = 0;
    allied = 0;
    difficulty = 3;
    for (int32_t& r : relations) r = 0;
    // Has to follow the loop, which would otherwise clear the slot's relation toward itself.
    SetMissingDefaults(slot);
}

void CZRPlayerData::SetMissingDefaults(int32_t slot) {
    id = slot;
    if (slot >= 0 && slot < 16) relations[slot] = kRelationSelf;
    color = SlotColor(slot);
    name = player_data_detail::SlotName(slot);
}

// The player file.

ErrName CZRPlayerData::OnElement(TXMLElement* e) {
    // Elements of any other name are passed over without an error.
    if (!XMLNameIs(e->name, "playerdata")) return nullptr;
    CScopeEntry scope("CZRPlayerData::BeginElement");
    const char* raceText = nullptr;
    const char* controlText = nullptr;
    const char* alliedText = nullptr;
    const char* relationsText = nullptr;
    // Holds the unescaped texts until the end of the method, because raceText and the other
    // pointers refer into them. It is sized once, so no string moves while they are in use.
    std::vector<std::string> values(e->attributeCount);
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* n = e->attributes[i].name;
        values[i] = UnescapeXMLText(e->attributes[i].value);
        const char* v = values[i].c_str();
        if (XMLNameIs(n, "id")) id = XMLIntOrZero(v);
        else if (XMLNameIs(n, "difficulty")) difficulty = XMLIntOrZero(v);
        else if (XMLNameIs(n, "startx")) startx = XMLIntOrZero(v);
        else if (XMLNameIs(n, "starty")) starty = XMLIntOrZero(v);
        else if (XMLNameIs(n, "color")) color = XMLIntOrZero(v);
        else if (XMLNameIs(n, "bonus")) bonus = XMLIntOrZero(v);
        else if (XMLNameIs(n, "name")) name = v;
        else if (XMLNameIs(n, "AI")) aiscript = v;
        else if (XMLNameIs(n, "race")) raceText = v;
        else if (XMLNameIs(n, "control")) controlText = v;
        else if (XMLNameIs(n, "allied")) alliedText = v;
        else if (XMLNameIs(n, "relations")) relationsText = v;
    }
    // The id becomes the player record's number: it must be a slot, and the slot being read.
    if (id < 0 || id > 15 || (m_ExpectedSlot >= 0 && id != m_ExpectedSlot)) return ERR_BADPARAMS;

    // Race, control and relations are checked in this order, and each is stored once its own text
    // is accepted. The words are compared with case, unlike the element name.
    if (!raceText) return ERR_BADPARAMS;
    if (!std::strcmp(raceText, "Gaul")) race = kRaceGaul;
    else if (!std::strcmp(raceText, "Roman")) race = kRaceRoman;
    else if (!std::strcmp(raceText, "Random") || !std::strcmp(raceText, "Select")) race = kRaceRandom;
    else return ERR_BADPARAMS;

    // The search ends on a match or at 5, past the last word. A missing text leaves c at 0, which
    // would read as Human, so the test below checks the pointer too.
    int32_t c = 0;
    while (controlText && c < 5 && std::strcmp(controlText, player_data_detail::kControlNames[c])) ++c;
    if (!controlText || c == 5) return ERR_BADPARAMS;
    control = c;

    allied = alliedText ? XMLIntOrZero(alliedText) : 0;

    // Sixteen relations of eight hex digits each.
    if (!relationsText || std::strlen(relationsText) != 128) return ERR_BADPARAMS;
    // Collected apart so that a bad digit late in the text leaves the slot's relations untouched.
    int32_t parsed[16];
    for (int32_t j = 0; j < 16; ++j) {
        uint32_t word = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t d = player_data_detail::HexDigit(relationsText[j * 8 + k]);
            if (d < 0) return ERR_BADPARAMS;
            // The highest digit comes first, so "00000035" gives 0x35; eight digits fill the 32
            // bits exactly.
            word = word << 4 | static_cast<uint32_t>(d);
        }
        parsed[j] = static_cast<int32_t>(word);
    }
    std::memcpy(relations, parsed, sizeof relations);
    return nullptr;
}

ErrName CZRPlayerData::LoadFromStream(CFile* file, int32_t slot) {
    // The parser calls OnElement itself, so the expected slot reaches it through this member. It
    // goes back to -1 afterwards, which means any slot.
    m_ExpectedSlot = slot;
    ErrName err = ParseXMLStreamWithHandler(this, file);
    m_ExpectedSlot = -1;
    if (err) LogMessage("Error Loading CZRPlayerData\n");
    return err;
}

std::string CZRPlayerData::XMLText() const {
    char hex[129];
    // Each call also writes a terminator, which the next one overwrites; the last lands in
    // hex[128].
    for (int32_t j = 0; j < 16; ++j) std::snprintf(hex + j * 8, 9, "%08x", static_cast<uint32_t>(relations[j]));
    // A race or control outside its table is written as an empty word, which OnElement refuses
    // when the file is read again.
    const std::vector<std::string> attrs = {
        XMLAttr("id", id),
        XMLAttr("name", name),
        XMLAttr("race", std::string(race >= 0 && race < 3 ? player_data_detail::kRaceNames[race] : "")),
        XMLAttr("control", std::string(control >= 0 && control < 5 ? player_data_detail::kControlNames[control] : "")),
        XMLAttr("AI", aiscript),
        XMLAttr("difficulty", difficulty),
        XMLAttr("startx", startx),
        XMLAttr("starty", starty),
        XMLAttr("color", color),
        XMLAttr("allied", allied),
        XMLAttr("bonus", bonus),
        XMLAttr("relations", std::string(hex)),
    };
    std::string text = "\t<playerdata\r\n";
    for (size_t i = 0; i < attrs.size(); ++i) text += "\t\t" + attrs[i] + (i + 1 == attrs.size() ? "/>" : "") + "\r\n";
    return text;
}

ErrName CZRPlayerData::WriteXML(CFile* file) const { return WriteText(file, XMLText()); }

ErrName WritePlayerFiles(const CZRPlayerData* slots) {
    for (int32_t i = 0; i < 16; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "CurrentGame/player%d.xml", i);
        // If slot 3 fails, the files of slots 0 to 2 are already replaced and later ones are not
        // attempted.
        if (ErrName e = WriteFileReplacing(path, [&](CFile* f) { return slots[i].WriteXML(f); })) return e;
    }
    return nullptr;
}

// Saved form.

void CZRPlayerData::Persist(CZRPersistStream& s) {
    // The same calls save and load, so their order is the saved layout and changing it breaks
    // existing saves.
    CZRPersistSection section(s, "playerdata");
    s.PersistInt(race, "race");
    s.PersistInt(control, "control");
    s.PersistInt(real, "real");
    s.PersistInt(bonus, "bonusindex");
    s.PersistString(aiscript, "aiscript");
    s.PersistInt(difficulty, "difficulty");
    s.PersistInt(startx, "startx");
    s.PersistInt(starty, "starty");
    s.PersistString(name, "name");
    s.PersistInt(color, "color");
    s.PersistInt(allied, "allied");
    // An id of -1, the value of a slot not yet set up, is accepted too. A refused id throws before
    // the relations are read.
    s.PersistInt(id, "id");
    // The id becomes a player record's number at game start.
    if (s.IsLoading && (id < -1 || id > 15)) throw CZRPersistException(ERR_INVALIDFORMAT);
    for (int32_t& r : relations) s.PersistInt(r, "relation");
}

void CZRPlayerData::ToPlayer(CZRPlayer& record, CZRPlayer* records) const {
    record.color = color;
    record.allied = allied;
    // SetRelation may change the other record as well: shared view from slot 1 toward slot 4 sets
    // bit 1 in the sightMask of record 4.
    for (int32_t j = 0; j < 16; ++j) record.SetRelation(records[j], static_cast<uint32_t>(relations[j]));
    record.id = id;
    record.name = name;
    record.startpoint = TPoint{startx, starty};
    record.race = race;
    record.kind = control;
    // Comes after the colour is set, because the shades are derived from it.
    record.BuildShades();
}

void CZRPlayerData::FromPlayer(const CZRPlayer& record) {
    color = record.color;
    allied = record.allied;
    for (int32_t j = 0; j < 16; ++j) relations[j] = static_cast<int32_t>(record.GetRelation(j));
    id = record.id;
    name = record.name;
    startx = record.startpoint.x;
    starty = record.startpoint.y;
    race = record.race;
    control = record.kind;
}

// Compares the slot's data only; m_ExpectedSlot matters just during a read and is left out.
bool CZRPlayerData::operator==(const CZRPlayerData& o) const {
    return race == o.race && control == o.control && real == o.real && aiscript == o.aiscript &&
           difficulty == o.difficulty && startx == o.startx && starty == o.starty && bonus == o.bonus &&
           name == o.name && color == o.color && allied == o.allied && id == o.id &&
           std::memcmp(relations, o.relations, sizeof relations) == 0;
}

// Names of computer players.

void ResetPlayerNames() { std::memset(SessionWorld().nameUsed, 0, sizeof SessionWorld().nameUsed); }

std::string PickPlayerName(bool gaelic, const char* constantsFile) {
    CHashIni ini(32, 512);
    const bool loaded = ini.Load(constantsFile) == nullptr;
    int32_t count = 0;
    if (loaded) ini.GetInt("GamePlay", gaelic ? "GaelicNames" : "RomanNames", &count);
    if (count < 1) count = 1;
    bool* used = SessionWorld().nameUsed[gaelic ? 0 : 1];
    // Every draw advances the game's synchronised generator, so changing how many are made here
    // alters later random results.
    CRandom& rng = GetWorld().State().syncRandom;
    int32_t r = rng.Random(0, count - 1);
    // Redraws while the name is taken. After 256 draws that all hit used names, the 257th is
    // accepted as it is, so the loop ends even when no name is free. Indices from 256 up have no
    // mark and are accepted at once.
    for (int32_t draws = 1; r < 256 && used[r]; ++draws) {
        if (draws == 256) {
            r = rng.Random(0, count - 1);
            break;
        }
        r = rng.Random(0, count - 1);
    }
    if (r < 256) used[r] = true;
    char key[16];
    // Index 7 gives "GName007" or "RName007".
    std::snprintf(key, sizeof key, gaelic ? "GName%03d" : "RName%03d", r);
    const char* v = loaded ? ini.GetValue("GamePlay", key) : nullptr;
    // An unreadable file or a missing key gives an empty name, though the draw and the mark have
    // still been made.
    return v ? v : "";
}
