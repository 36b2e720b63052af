// sacrifice.h -- CZRSacrifice, a site at which druids give their own health.
//
// Druids are committed to a site until a game time (AddDruid); a druid serves one site at a time
// and keeps the site's handle (the druid's side of the link). The site's behaviour script draws
// health from its druids with Consume: the demand is spread over the committed druids as evenly
// as each one's remaining health and the site's throughput (health per druid per second) allow,
// and no druid is taken below a tenth of its maximum health. Odd units of a remainder go to a
// different druid from one consumption to the next (consumecount turns them). Each consumption
// first drops the druids whose commitment ended, that are gone or that are down to a tenth.
//
// The mist damages every living unit around the site; a unit hit by the mist of one site is
// spared by the others for 500 ms (its damage magic names the site).
//
// Saved form: the script object's, then section "Sacrifice" (class id 78).
#pragma once

#include "game/objects/script_obj.h"

#include <cstdint>
#include <vector>

class CScriptEngine;
class CZRDruid;

// The GamePlay value "SacrificeThroughput" (1 when the key is missing).
int32_t GetSacrificeThroughput();

class CZRSacrifice : public CZRScriptObj {
    ZR_DECLARE_CLASS()
public:
    struct TDruidEntry {
        uint16_t druid;
        int32_t time;  // game ms: the end of the commitment
    };

    // What the class registry makes before Persist fills the object.
    CZRSacrifice();
    CZRSacrifice(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRSacrifice() override;

    void Persist(CZRPersistStream& stream) override;
    CZRMapObj* Clone() override;

    // Commits the druid until the game time (it leaves any other site); a druid committed here
    // already gets the new time. Always true.
    bool AddDruid(CZRDruid* druid, int32_t until);
    // Drops the druid's entry, if any, and clears the druid's site.
    void RemoveDruid(CZRDruid* druid);
    void PruneDruids(uint32_t now);
    // Takes up to `amount` health from the druids over `duration` ms; answers what was taken.
    int32_t Consume(int32_t amount, int32_t duration);
    // Damages every living unit within the site's range that no other site's mist holds.
    void MistAction(int32_t damage);
    // The site's class is named "Hide" (any letter case).
    bool IsInvisibility() const;

    const std::vector<TDruidEntry>& GetDruids() const { return Druids; }
    bool IsEmpty() const { return Empty != 0; }
    int32_t GetConsumeCount() const { return ConsumeCount; }
    int32_t GetThroughput() const { return Throughput; }
    void SetThroughput(int32_t value) { Throughput = value; }
    uint32_t Now() const;

private:
    int32_t ConsumeCount = 0;
    int32_t Empty = 0;
    int32_t Throughput = 1;
    std::vector<TDruidEntry> Druids;
};

// The module callback of the Sacrifice natives (the twenty-sixth of the module list), and their
// names in registration order.
uint32_t RegisterSacrificeScriptFunctions(CScriptEngine& engine);
std::vector<const char*> SacrificeNativeNames();

class CZRClassRegistry;
void RegisterSacrificeClass(CZRClassRegistry& registry);
