#include "game/map/random_map_settings.h"

#include "object/persist_stream.h"

#include <cstring>

namespace random_map_settings_detail {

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
    s.PersistInt(mapsize, "mapsize");
    s.PersistMemory(teams, sizeof teams, "teams");
    s.PersistMemory(race, sizeof race, "race");
    for (int32_t i = 0; i < kSwitchCount; ++i) s.PersistInt(switches[i], random_map_settings_detail::kSwitchNames[i]);
}

bool CZRRandomMapSettings::operator==(const CZRRandomMapSettings& o) const {
    return templateName == o.templateName && mapsize == o.mapsize && std::memcmp(teams, o.teams, sizeof teams) == 0 &&
           std::memcmp(race, o.race, sizeof race) == 0 && std::memcmp(switches, o.switches, sizeof switches) == 0;
}
