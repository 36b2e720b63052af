// random_map_settings.h -- the parameters of a generated map: template, size, the teams and
// peoples of player slots 0 to 7, and twelve switches that leave kinds of content out.
//
// Embedded in the game settings, saved with them, filled by the editor's random map dialog and
// read by the generator.
#pragma once

#include "engine/core/errors.h"
#include "object/persistent.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CZRRandomMapSettings : public CZRPersistent {
public:
    static constexpr int32_t kSlotCount = 8;
    static constexpr int32_t kSwitchCount = 12;
    static constexpr uint8_t kNoSlot = 0xFF;  // a team or race byte of a slot that takes no part
    static constexpr size_t kMaxTemplateName = 1024;

    // Saves and loads the template name, the size, the team and race bytes and the switches. A
    // template name longer than kMaxTemplateName bytes is refused when loading ("INVALIDFORMAT").

    void Persist(CZRPersistStream& stream) override;

    bool operator==(const CZRRandomMapSettings& o) const;

    std::string templateName;
    int32_t mapsize = 0;  // side of the square map in map units
    uint8_t teams[kSlotCount] = {};
    uint8_t race[kSlotCount] = {};  // 0 Gaul, 1 Roman, 2 chosen when the map is made, 0xFF none
    // In field order: no_decorations, no_itemholders, no_outposts, no_ruins, no_shipyards,
    // no_stonehenge, no_strongholds, no_teleports, no_teutontents, no_trees, no_villages,
    // no_wildlife. Non-zero leaves that content out.
    int32_t switches[kSwitchCount] = {};
};

constexpr uint8_t kRandomMapRaceRandom = 2;  // a race byte drawn when the map is made

// The sides (map units) a generated map may have: small, medium and large.
constexpr int32_t kRandomMapSides[3] = {8192, 16384, 32768};

// Null when a map can be generated from the record, else "BADPARAMS": the size must be 8192,
// 16384 or 32768 units, each race byte 0, 1, 2 or 0xFF, the template name at most 1024 bytes.
ErrName CheckRandomMapSettings(const CZRRandomMapSettings& settings);
// The record of a map made from a template alone: size 16384, slots 0 and 1 on teams 1 and 2 with
// race 0 (Gaul), the other slots empty (0xFF), every kind of content switched on.
void SetDefaultRandomMapSettings(CZRRandomMapSettings* settings, const std::string& templateName);

// The saved tag of switch i.
const char* RandomMapSwitchName(int32_t i);
