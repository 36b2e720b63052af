/*
 * Saves, compares, checks and fills in the record that a generated map is made from. One table of
 * switch names supplies both the saved tags and the public lookup, so the two agree. Persist
 * checks just the length of a loaded template name; the size and race bytes are judged by
 * CheckRandomMapSettings.
 */
#include "game/map/random_map_settings.h"

#include "object/persist_stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace random_map_settings_detail {

// Entry i is the tag of switches[i], so moving or renaming an entry changes which saved value
// reaches which switch.
const char* const kSwitchNames[CZRRandomMapSettings::kSwitchCount] = {
    "no_decorations", "no_itemholders", "no_outposts", "no_ruins",  "no_shipyards", "no_stonehenge",
    "no_strongholds", "no_teleports",   "no_teutontents", "no_trees", "no_villages", "no_wildlife",
};

}  // namespace random_map_settings_detail

const char* RandomMapSwitchName(int32_t i) {
    return i >= 0 && i < CZRRandomMapSettings::kSwitchCount ? random_map_settings_detail::kSwitchNames[i] : nullptr;
}

void CZRRandomMapSettings::Persist(CZRPersistStream& s) {
    s.PersistString(templateName, "randommapXML");
    // The length is tested after the string is read and on loading alone; saving writes a longer
    // name without complaint.
    if (s.IsLoading && templateName.size() > kMaxTemplateName) throw CZRPersistException(ERR_INVALIDFORMAT);
    s.PersistInt(mapsize, "mapsize");
    s.PersistMemory(teams, sizeof teams, "teams");
    s.PersistMemory(race, sizeof race, "race");
    for (int32_t i = 0; i < kSwitchCount; ++i) s.PersistInt(switches[i], random_map_settings_detail::kSwitchNames[i]);
}

bool CZRRandomMapSettings::operator==(const CZRRandomMapSettings& o) const {
    return templateName == o.templateName && mapsize == o.mapsize && std::memcmp(teams, o.teams, sizeof teams) == 0 &&
           std::memcmp(race, o.race, sizeof race) == 0 && std::memcmp(switches, o.switches, sizeof switches) == 0;
}

ErrName CheckRandomMapSettings(const CZRRandomMapSettings& s) {
    if (std::find(std::begin(kRandomMapSides), std::end(kRandomMapSides), s.mapsize) == std::end(kRandomMapSides))
        return ERR_BADPARAMS;
    for (uint8_t race : s.race)
        if (race > kRandomMapRaceRandom && race != CZRRandomMapSettings::kNoSlot) return ERR_BADPARAMS;
    if (s.templateName.size() > CZRRandomMapSettings::kMaxTemplateName) return ERR_BADPARAMS;
    return nullptr;
}

void SetDefaultRandomMapSettings(CZRRandomMapSettings* s, const std::string& templateName) {
    s->templateName = templateName;
    s->mapsize = 16384;
    for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i) {
        // Slot 0 gets team 1 and slot 1 gets team 2; slots 2 to 7 get 0xFF in both arrays.
        s->teams[i] = i < 2 ? static_cast<uint8_t>(i + 1) : CZRRandomMapSettings::kNoSlot;
        s->race[i] = i < 2 ? 0 : CZRRandomMapSettings::kNoSlot;
    }
    for (int32_t& sw : s->switches) sw = 0;
}
