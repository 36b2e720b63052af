/*
 * Keeps the choices of a game setup screen and turns them into the settings a game starts with.
 * FillGameDesc loads a saved profile into the description and its slots, ToggleSlot, RepairSlots
 * and ApplyMaxPlayers change them, BuildMultiGameSettings makes the settings, and TakeGameDesc
 * stores the choices again. Two numberings must be kept apart: a row is a position on the screen,
 * a slot is an entry in the slots array, and desc.slotorder maps the first to the second. The
 * description's other per-player arrays go by row.
 */
#include "menus/skirmish_setup.h"

#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "menus/player_profile.h"
#include "session/game_settings.h"
#include "session/player_data.h"

#include <algorithm>
#include <cstring>

namespace skirmish_setup_detail {

// Open, closed and unavailable slots do not count, so a colour left behind in one of them stays
// free for others.
bool Present(const TZRSetupSlot& slot) { return slot.state == kSlotComputer || slot.state == kSlotHuman; }

// Without a main text table the key itself is returned, so labels stay readable.
std::string SetupTr(const std::string& key, const char* context = nullptr) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key.c_str(), context) : key;
}

// The profile keeps these per-row values within 0 to 9, so a larger one is stored as 9.
uint8_t Digit(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 9)); }

// The random-map switches by the description's bits 1..8 (caves have no switch of their own).
const int32_t kSwitchOfBit[9] = {-1, -1, 8, 5, 3, 2, 10, 6, 11};

}  // namespace skirmish_setup_detail

using namespace skirmish_setup_detail;

// Reuses the const look-up. Casting const away is allowed here because this overload runs on a
// setup that is not const.
TZRSetupSlot& TZRSkirmishSetup::Row(int32_t r) {
    return const_cast<TZRSetupSlot&>(static_cast<const TZRSkirmishSetup*>(this)->Row(r));
}

// Never indexes outside the array: a bad row counts as row 0, and a bad order entry falls back to
// the row's own number. With a slotorder beginning 2, 0, 1, row 0 is slots[2].
const TZRSetupSlot& TZRSkirmishSetup::Row(int32_t r) const {
    if (r < 0 || r >= kGameDescSlots) r = 0;
    const int32_t slot = desc.slotorder[r] < kGameDescSlots ? desc.slotorder[r] : r;
    return slots[slot];
}

// The reverse of Row. A slot that is missing from the order also answers 0, so the result alone
// does not tell it from the slot in row 0.
int32_t TZRSkirmishSetup::RowOfSlot(int32_t slot) const {
    for (int32_t r = 0; r < kGameDescSlots; ++r)
        if (desc.slotorder[r] == slot) return r;
    return 0;
}

// The row given as except is skipped, so a player's own colour does not block it; -1 skips none.
bool TZRSkirmishSetup::ColourTaken(int32_t colour, int32_t except) const {
    for (int32_t r = 0; r < kGameDescSlots; ++r)
        if (r != except && Present(Row(r)) && Row(r).colour == colour) return true;
    return false;
}

// Walks the slots and not the rows, so a slot is counted once whatever the order says.
int32_t TZRSkirmishSetup::CountHumans() const {
    int32_t n = 0;
    for (const TZRSetupSlot& slot : slots) n += slot.state == kSlotHuman;
    return n;
}

// Returns positions in the full list, not names, because desc.aiprofile stores such positions. For
// "Default", "_test", "Rusher" the result is just 2: the name default is dropped in any case, as
// are names that begin with an underscore.
std::vector<int32_t> UsableAIProfiles(const std::vector<std::string>& profiles) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < profiles.size(); ++i) {
        const std::string& p = profiles[i];
        std::string lower = p;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!p.empty() && p[0] == '_') continue;
        if (lower == "default") continue;
        out.push_back(static_cast<int32_t>(i));
    }
    return out;
}

// Makes three choices per usable profile, with difficulties 0, 1 and 2 in that order. The name is
// lowered after its first letter before translation, so "RUSHER" is looked up as "Rusher".
std::vector<TComputerChoice> ComputerChoices(const std::vector<std::string>& profiles) {
    static const char* const kLevels[3] = {"easy", "medium", "hard"};
    std::vector<TComputerChoice> out;
    CTextTable* t = GetLanguageList()->GetMainTable();
    for (int32_t index : UsableAIProfiles(profiles)) {
        std::string name = profiles[static_cast<size_t>(index)];
        for (size_t k = 1; k < name.size(); ++k)
            if (name[k] >= 'A' && name[k] <= 'Z') name[k] = static_cast<char>(name[k] - 'A' + 'a');
        name = SetupTr(name, "AIProfile");
        for (int32_t d = 0; d < 3; ++d) {
            const std::string level = SetupTr(kLevels[d]);
            std::string label;
            if (t) {
                char buffer[512];
                label = t->Translatef(buffer, sizeof buffer, "%s1(%s2)", {name, level});
            } else {
                label = name + "(" + level + ")";
            }
            out.push_back({label, index, d});
        }
    }
    return out;
}

// Walks round the palette from the given colour until one is free for this row. With a step of 1
// or -1 the last try lands on the starting colour itself; if that is taken too, it is returned all
// the same.
int32_t StepColour(const TZRSkirmishSetup& s, int32_t row, int32_t colour, int32_t step) {
    int32_t c = colour >= 0 && colour < kSetupColourCount ? colour : 0;
    for (int32_t tries = 0; tries < kSetupColourCount; ++tries) {
        // The remainder of a negative number is negative in C++, so the count is added before the
        // second remainder: stepping -1 from colour 0 gives the last colour.
        c = ((c + step) % kSetupColourCount + kSetupColourCount) % kSetupColourCount;
        if (!s.ColourTaken(c, row)) return c;
    }
    return colour >= 0 && colour < kSetupColourCount ? colour : 0;
}

// Falls back to colour 0 when none is free, so the result can be a colour in use.
int32_t FirstFreeColour(const TZRSkirmishSetup& s, int32_t row) {
    for (int32_t c = 0; c < kSetupColourCount; ++c)
        if (!s.ColourTaken(c, row)) return c;
    return 0;
}

// Moves a slot one step on and tells whether anything changed. An open slot becomes a computer
// where the row allows it and a profile exists, otherwise it closes; a computer or a closed slot
// opens again. The local row, humans and unavailable slots are left alone.
bool ToggleSlot(TZRSkirmishSetup* s, int32_t row, int32_t localRow, uint32_t milliseconds,
                const std::vector<int32_t>& usableProfiles) {
    if (row < 0 || row >= kGameDescSlots || row == localRow) return false;
    TZRSetupSlot& slot = s->Row(row);
    switch (slot.state) {
    case kSlotOpen:
        if (s->desc.slotkind[row] != kSlotKindAny || usableProfiles.empty()) {
            slot.state = kSlotClosed;
            return true;
        }
        slot.state = kSlotComputer;
        slot.ready = 1;
        slot.colour = FirstFreeColour(*s, row);
        slot.race = s->desc.randommap ? 2 : s->desc.slotrace[row];
        slot.team = 0;
        slot.bonus = 0;
        s->desc.aidifficulty[row] = 1;
        // The clock value picks the profile. The list cannot be empty here, since that case closed
        // the slot above, so the remainder never divides by zero.
        s->desc.aiprofile[row] = static_cast<uint8_t>(
            usableProfiles[GameDescSeed(milliseconds) % static_cast<uint32_t>(usableProfiles.size())]);
        s->desc.check = ComputeGameDescCheck(s->desc);
        return true;
    case kSlotComputer:
    case kSlotClosed:
        slot.state = kSlotOpen;
        return true;
    default:
        return false;
    }
}

// The local row shows image 1 whatever its state. For the others the state is the index into the
// table, so state 2 gives image 4, and a state outside it gives -1.
int32_t OpenCloseImage(int32_t state, bool localRow) {
    if (localRow) return 1;
    static const int32_t kImages[5] = {2, 0, 4, 3, 1};
    return state >= 0 && state < 5 ? kImages[state] : -1;
}

// Brings the slots back in line with what the rows permit. A computer in a row that does not take
// one is reopened, whereas a human is kept and moved to another row.
void RepairSlots(TZRSkirmishSetup* s) {
    TZRMultiGameDesc& d = s->desc;
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        TZRSetupSlot& slot = s->Row(r);
        const uint8_t kind = d.slotkind[r];
        if (slot.state == kSlotComputer && kind != kSlotKindAny && kind != kSlotKindNobody) slot.state = kSlotOpen;
        if (slot.state == kSlotHuman && kind != kSlotKindAny && kind != kSlotKindHumanOnly) {
            for (int32_t o = 0; o < kGameDescSlots; ++o) {
                const uint8_t k = d.slotkind[o];
                if (s->Row(o).state == kSlotHuman || (k != kSlotKindAny && k != kSlotKindHumanOnly)) continue;
                // Swapping the order entries moves the whole slot, with its name, colour and team,
                // and leaves the slots array untouched. The first row that accepts a human and
                // holds none is used; if there is no such row, the human stays.
                std::swap(d.slotorder[r], d.slotorder[o]);
                break;
            }
        }
    }
}

// Rows below the limit take any player and keep their occupant, and only unavailable ones are
// reopened. With a limit of 2, rows 0 and 1 stay usable and the rest lose whatever they held.
// desc.maxplayers and desc.check are not touched here.
void ApplyMaxPlayers(TZRSkirmishSetup* s, int32_t maxPlayers) {
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        TZRSetupSlot& slot = s->Row(r);
        if (r < maxPlayers) {
            s->desc.slotkind[r] = kSlotKindAny;
            if (slot.state == kSlotUnavailable) slot.state = kSlotOpen;
        } else {
            s->desc.slotkind[r] = kSlotKindNobody;
            slot.state = kSlotUnavailable;
        }
    }
}

// A null rowAddresses means a single-player game; otherwise it must hold one address per row. The
// result is handed over at the very end, so after an error out is null.
ErrName BuildMultiGameSettings(const TZRSkirmishSetup& s, int32_t localRow, const std::vector<std::string>& aiProfiles,
                               std::unique_ptr<TZRBasicGameSettings>* out, const uint32_t* rowAddresses) {
    const TZRMultiGameDesc& d = s.desc;
    out->reset();
    // A random map is started from a fixed game folder, and mappath then names its template.
    const std::string folder = d.randommap ? kRandomMapGameFolder : d.mappath;
    std::unique_ptr<TZRBasicGameSettings> made;
    if (ErrName e = CreateGameSettings(folder.c_str(), &made, rowAddresses ? kSettingsMulti : kSettingsSingle, nullptr)) return e;
    auto* g = ZrCast<TZRGameSettings>(static_cast<CObject*>(made.get()));
    if (!g) return ERR_UNKNOWN;
    auto* multi = rowAddresses ? ZrCast<TZRGameMultiSettings>(static_cast<CObject*>(made.get())) : nullptr;
    if (rowAddresses && !multi) return ERR_UNKNOWN;
    g->fogofwar = d.nofogofwar ? 0 : 1;
    g->exploration = d.noexploration ? 0 : 1;
    g->season = d.season;
    g->gamedata.victorycond = d.victory;
    g->gamedata.victorythresh = d.option;
    g->random = d.randommap ? 1 : 0;
    g->syncseed = static_cast<int32_t>(d.seed);
    g->gamepath = folder;
    if (d.randommap) g->rmsettings.templateName = d.mappath;
    // Sizes 0 to 2 select a side from the table. For other maps mapsize can be the side itself,
    // such as 16384, which falls back to the middle entry.
    g->rmsettings.mapsize = d.mapsize >= 0 && d.mapsize < 3 ? kRandomMapSides[d.mapsize] : kRandomMapSides[1];
    g->gamespeed = d.gamespeed;
    g->worldpop = d.population;
    g->startinggold = d.startinggold;
    // A guest's computer players run as the host's do, whatever this computer's configuration says.
    if (multi) multi->aiEnabled = CarriedAISwitch(d);
    // Bits without a switch are skipped; the rest are written whether set or clear. For the value
    // 6, bits 1 and 2 are set: bit 1 has no switch and bit 2 turns on switch 8.
    for (int32_t b = 1; b <= 8; ++b)
        if (kSwitchOfBit[b] >= 0) g->rmsettings.switches[kSwitchOfBit[b]] = d.switches >> b & 1;

    // Stays 0 for players that are not filled from a row in use, which keeps them out of the
    // alliances below.
    int32_t teams[kGameDescSlots] = {};
    // Counts the rows used so far, apart from the player number p. If the map has its own computer
    // as player 0, row 0 goes to player 1 and the later rows move along with it.
    int32_t row = 0;
    for (int32_t p = 0; p < kGameDescSlots; ++p) {
        CZRPlayerData& rec = g->playerdata[p];
        if (rec.control == 1) {
            // A computer player of the map's own keeps its record.
            g->rmsettings.teams[p] = CZRRandomMapSettings::kNoSlot;
            g->rmsettings.race[p] = CZRRandomMapSettings::kNoSlot;
            rec.bonus = -1;
            continue;
        }
        if (row >= kGameDescSlots) {
            rec.control = 4;
            g->rmsettings.teams[p] = g->rmsettings.race[p] = CZRRandomMapSettings::kNoSlot;
            continue;
        }
        const int32_t r = row++;
        const TZRSetupSlot& slot = s.Row(r);
        // The row must be turned into the player number here, since the map's own computers can
        // shift the two apart.
        if (r == localRow) g->gamedata.startplayer = p;
        // A computer without a name of its own keeps the one the map gives its player.
        if (!slot.name.empty() || slot.state != kSlotComputer) rec.name = slot.name;
        const int32_t colour = slot.colour >= 0 && slot.colour < kSetupColourCount ? slot.colour : 0;
        rec.color = PlayerColorTo15(GetPlayerColor(colour));
        // The switch that turns bonuses off has effect in a multiplayer game; a single-player game
        // keeps the slot's bonus.
        rec.bonus = rowAddresses && d.nobonus ? -1 : slot.bonus;
        rec.race = std::clamp(slot.race, 0, 2);
        if (multi && slot.state == kSlotHuman && rowAddresses[r]) {
            // The byte order is reversed for the settings: 0x01020304 is stored as 0x04030201. A
            // row whose address is 0 does not get this far.
            const uint32_t a = rowAddresses[r];
            // The settings keep the first dotted number in the lowest byte.
            multi->addresses[p] = (a >> 24) | ((a >> 8) & 0xFF00u) | ((a << 8) & 0xFF0000u) | (a << 24);
            LogMessage("\nAdded player: %u.%u.%u.%u\n", a >> 24, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
        }
        if (slot.state == kSlotComputer) {
            rec.control = 1;
            // The description counts difficulty from 0 and the record from 1, so 0 to 2 become 1
            // to 3. A profile number beyond the list leaves the script name empty.
            rec.difficulty = d.aidifficulty[r] + 1;
            const size_t profile = d.aiprofile[r];
            rec.aiscript = profile < aiProfiles.size() ? aiProfiles[profile] : std::string();
        } else if (slot.state == kSlotHuman) {
            rec.control = 0;
        } else {
            rec.control = 4;
        }
        // Players not in play are marked as having no slot, so the random-map settings give them
        // neither team nor race.
        if (rec.control == 4) {
            g->rmsettings.teams[p] = g->rmsettings.race[p] = CZRRandomMapSettings::kNoSlot;
        } else {
            teams[p] = std::clamp(slot.team, 0, 4);
            g->rmsettings.teams[p] = static_cast<uint8_t>(teams[p]);
            g->rmsettings.race[p] = static_cast<uint8_t>(rec.race);
            rec.real = 1;
        }
    }
    // Visits a pair once and writes both directions, so relations stay symmetric. Team 0 means no
    // team and allies with nobody. Two players of team 1 get 17, or 17 + 32 + 4 = 53 with shared
    // control and support; other pairs get 0. A player on a team also has this value towards
    // itself.
    for (int32_t k = 0; k < kGameDescSlots; ++k) {
        for (int32_t l = k; l < kGameDescSlots; ++l) {
            int32_t value = 0;
            if (teams[k] >= 1 && teams[k] <= 4 && teams[l] == teams[k]) {
                value = 17 + (d.sharedcontrol ? 32 : 0) + (d.sharedsupport ? 4 : 0);
                g->playerdata[k].allied = g->playerdata[l].allied = 1;
            }
            g->playerdata[k].relations[l] = g->playerdata[l].relations[k] = value;
        }
    }
    *out = std::move(made);
    return nullptr;
}

// Accepts relative paths with forward slashes, such as "Scenarios/Alpha". A leading slash, a
// backslash, a colon, or a part that is exactly "." or ".." is refused, while "a..b" passes as an
// ordinary name.
bool IsConfinedSetupPath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find_first_of("\\:") != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == ".." || part == ".") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Both refusals come before the first write, so after false the setup is unchanged. Numbers from
// the profile are brought into range on the way in, because later code uses several of them as
// array indexes.
bool FillGameDesc(const CZRPlayerProfile& profile, TZRSkirmishSetup* s) {
    const TZRProfileSetup& p = profile.setup;
    if (p.mapname.empty() || p.victorycond.empty()) return false;
    // The map path is opened as a game folder or template: only paths inside the game's data.
    if (!IsConfinedSetupPath(p.mapname)) return false;
    TZRMultiGameDesc& d = s->desc;
    d.nobonus = p.nobonus, d.nofogofwar = p.nofogofwar, d.noexploration = p.noexploration;
    d.sharedcontrol = p.sharedcontrol, d.sharedsupport = p.sharedsupport, d.randommap = p.randommap;
    d.mappath = p.mapname.substr(0, kGameDescMapPathMax);
    d.switches = static_cast<uint32_t>(p.randommapflags);
    d.mapsize = p.mapsize, d.startinggold = p.startinggold, d.population = p.worldpop;
    d.maxplayers = static_cast<uint16_t>(std::clamp(p.maxplayers, 0, kGameDescSlots));
    d.victory = p.victorycond.substr(0, kGameDescVictoryMax);
    d.option = p.victorytreshold.substr(0, kGameDescOptionMax);
    d.gamespeed = p.gamespeed, d.season = p.season;
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        d.slotkind[r] = std::min<uint8_t>(p.control[r], kSlotKindAny);
        // A random map has a single remembered race, which all rows receive; other maps remember
        // one per row.
        d.slotrace[r] = p.randommap ? static_cast<uint8_t>(std::clamp(p.lastraceRandom, 0, 2)) : std::min<uint8_t>(p.lastrace[r], 2);
        d.slotorder[r] = p.indexmap[r] < kGameDescSlots ? p.indexmap[r] : static_cast<uint8_t>(r);
        d.aidifficulty[r] = std::min<uint8_t>(p.difficulties[r], 2);
        d.aiprofile[r] = p.profile[r];
    }
    // A slot order that is no permutation falls back to the identity.
    bool seen[kGameDescSlots] = {};
    bool permutation = true;
    // The assignment in the condition marks the entry as seen and yields true. Entries were
    // limited to valid slots above, so a repeat is the one thing left to find: 0, 0, 2 fails at
    // the second 0.
    for (uint8_t o : d.slotorder) permutation = permutation && !seen[o] && (seen[o] = true);
    if (!permutation)
        for (int32_t r = 0; r < kGameDescSlots; ++r) d.slotorder[r] = static_cast<uint8_t>(r);
    // Has to follow the assignments above, since it sums the description's numbers.
    d.check = ComputeGameDescCheck(d);
    // Goes by slot and not by row, matching the order in which TakeGameDesc saves the players. If
    // the profile lists fewer players, the remaining slots keep what they had.
    for (size_t i = 0; i < profile.players.size() && i < kGameDescSlots; ++i) {
        const TZRProfilePlayer& pl = profile.players[i];
        TZRSetupSlot& slot = s->slots[i];
        slot.name = pl.name;
        slot.state = std::clamp(pl.type, 0, 4);
        slot.colour = pl.color >= 0 && pl.color < kSetupColourCount ? pl.color : 0;
        slot.race = std::clamp(pl.nation, 0, 2);
        slot.team = std::clamp(pl.team, 0, 4);
        slot.bonus = std::max(pl.bonus, 0);
        // Computers are ready from the start; a human has to confirm again after loading.
        slot.ready = slot.state == kSlotComputer;
    }
    return true;
}

// The counterpart of FillGameDesc. The ready flag and the check are not stored, as loading works
// them out anew.
void TakeGameDesc(const TZRSkirmishSetup& s, CZRPlayerProfile* profile) {
    TZRProfileSetup& p = profile->setup;
    const TZRMultiGameDesc& d = s.desc;
    p.nobonus = d.nobonus, p.nofogofwar = d.nofogofwar, p.noexploration = d.noexploration;
    p.sharedcontrol = d.sharedcontrol, p.sharedsupport = d.sharedsupport, p.randommap = d.randommap;
    p.mapname = d.mappath;
    p.randommapflags = static_cast<int32_t>(d.switches);
    p.mapsize = d.mapsize, p.startinggold = d.startinggold, p.worldpop = d.population, p.maxplayers = d.maxplayers;
    p.victorycond = d.victory, p.victorytreshold = d.option, p.gamespeed = d.gamespeed, p.season = d.season;
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        p.control[r] = Digit(d.slotkind[r]);
        p.lastrace[r] = Digit(d.slotrace[r]);
        p.indexmap[r] = Digit(d.slotorder[r]);
        p.difficulties[r] = Digit(d.aidifficulty[r]);
        p.profile[r] = Digit(d.aiprofile[r]);
    }
    // Row 0 can speak for all rows, because FillGameDesc gives them the same race on a random map.
    p.lastraceRandom = d.slotrace[0];
    // Cleared first so that repeated saves replace the players instead of adding to them.
    profile->players.clear();
    for (const TZRSetupSlot& slot : s.slots)
        profile->players.push_back({slot.name, slot.state, std::max(slot.colour, 0), std::max(slot.race, 0),
                                    std::max(slot.team, 0), std::max(slot.bonus, 0)});
}
