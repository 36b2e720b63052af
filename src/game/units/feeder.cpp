/*
 * Feeds, heals and starves the units of a map by walking one linked list with two independent
 * cursors, one for food and one for health. Tick advances the clock, asks Share how many nodes
 * each cursor should pass, and hands each unit to EatOne or HealOne. Both cursors are list
 * iterators, so AddUnit, RemoveUnit and the move inside EatOne must keep them on live nodes. The
 * constructor clamps the settings and copies them into a world-wide slot, which
 * ScheduleUnitFoodSearch reads without needing a feeder. Persist stores the cursors as indices and
 * rebuilds them once the list has been loaded.
 */
#include "game/units/feeder.h"

#include "engine/core/hash_ini.h"
#include "engine/core/shared_ini.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <iterator>

namespace feeder_detail {

// The settings of the game's feeder, kept in the world.
struct TSettingsSlot {
    TFeederSettings settings;
};

// The slot is created on first use, so a caller that comes before any feeder gets the default
// values.
TFeederSettings& Settings() {
    std::unique_ptr<TSettingsSlot>& slot = GetWorld().Part<TSettingsSlot>();
    if (!slot) slot = std::make_unique<TSettingsSlot>();
    return slot->settings;
}

// Rounds up for a >= 0 and b > 0: 25 units over 10 ticks give (25 + 9) / 10 = 3, and 0 units give
// 0.
int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

// A null unit or a unit without a class counts as not eating, which lets AddUnit and RemoveUnit
// take a null pointer.
bool ClassEats(const CZRUnit* unit) {
    const CZRScriptClass* c = unit ? unit->GetScriptClass() : nullptr;
    return c && c->m_feeds != 0;
}

void CountFoodUsed(int32_t player) {
    if (TUnitStatsRecord* stats = GetWorld().Ports().unitServices.Get().GetStatsRecord(player)) ++stats->food_used;
}

// The first food wagon with a load among the holder's units, in the holder's order.
CZRWagon* FindFoodWagon(IZRUnitHolder* holder) {
    for (uint16_t h : holder->GetUnitHandleList()) {
        auto* w = ZrCast<CZRWagon>(FindUnit(h));
        if (w && w->GetType() == kResourceFood && w->GetAmount() > 0) return w;
    }
    return nullptr;
}

// The sum is made in 64 bits so that it cannot wrap. The upper limit is raised to at least 0
// because std::clamp needs its bounds in order.
void AddHealth(CZRUnit* unit, int32_t delta) {
    const int64_t v = static_cast<int64_t>(unit->GetHealth()) + delta;
    unit->SetHealth(static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::max(unit->maxhealth, 0))));
}

}  // namespace feeder_detail

// When the file cannot be loaded the defaults come back. Values are returned as read; the
// CZRFeeder constructor puts them into range.
TFeederSettings LoadFeederSettings(const char* path) {
    TFeederSettings s;
    ErrName err = nullptr;
    const std::shared_ptr<const CHashIni> ini = LoadSharedIni(path, &err);
    if (!err) {
        ini->GetInt("GamePlay", "FeedinQuantIvl", &s.quantIvl);
        ini->GetInt("GamePlay", "DropFoodByOneIvl", &s.dropFoodByOneIvl);
        ini->GetInt("GamePlay", "HealthDropIvl", &s.healthDropIvl);
        ini->GetInt("GamePlay", "HealthDecrease", &s.healthDecrease);
        ini->GetInt("GamePlay", "HealthDropBoundPercent", &s.healthDropBoundPercent);
        ini->GetInt("GamePlay", "FoodSearchFreq", &s.foodSearchFreq);
        ini->GetInt("GamePlay", "FoodSearchFreqVar", &s.foodSearchFreqVar);
    }
    return s;
}

namespace feeder_detail {

TFeederSettings Clamped(TFeederSettings s) {
    // A zero or negative interval would make the feeder tick at the same game time forever.
    s.quantIvl = std::max(s.quantIvl, 1);
    // Periods of at least 1 ms give FoodTicks and HealthTicks a result of at least 1, which Tick
    // needs for its remainders.
    s.dropFoodByOneIvl = std::max(s.dropFoodByOneIvl, 1);
    s.healthDropIvl = std::max(s.healthDropIvl, 1);
    s.healthDropBoundPercent = std::clamp(s.healthDropBoundPercent, 0, 100);
    // The search delays are cast to unsigned when scheduled, so a negative one would turn into a
    // huge delay.
    s.foodSearchFreq = std::max(s.foodSearchFreq, 0);
    s.foodSearchFreqVar = std::max(s.foodSearchFreqVar, 0);
    return s;
}

}  // namespace feeder_detail

const TFeederSettings& GetFeederSettings() { return feeder_detail::Settings(); }

// Takes one draw from the synchronised generator per call, so an extra or a missing call shifts
// every later draw. With 1000 and 200 the delay lies between 1000 and 1200.
void ScheduleUnitFoodSearch(CZRUnit* unit) {
    const TFeederSettings& settings = feeder_detail::Settings();
    const int32_t extra = GetWorld().State().syncRandom.Random(0, settings.foodSearchFreqVar);
    unit->Schedule(kThreadFeed, static_cast<uint32_t>(settings.foodSearchFreq) + static_cast<uint32_t>(extra));
}

CZRFeeder::CZRFeeder() : CZRFeeder(LoadFeederSettings("data/zrConst.ini")) {}

CZRFeeder::CZRFeeder(const TFeederSettings& settings) : m_Settings(feeder_detail::Clamped(settings)) {
    feeder_detail::Settings() = m_Settings;
    // Both passes start as finished. Units that join now wait until the tick counter reaches the
    // start of a period.
    m_FeedIt = m_Chain.end();
    m_HealIt = m_Chain.end();
}

// A period that is not a multiple of the tick is rounded up: 1200 ms at 500 ms per tick takes 3
// ticks.
int32_t CZRFeeder::FoodTicks() const { return feeder_detail::CeilDiv(m_Settings.dropFoodByOneIvl, m_Settings.quantIvl); }
int32_t CZRFeeder::HealthTicks() const { return feeder_detail::CeilDiv(m_Settings.healthDropIvl, m_Settings.quantIvl); }

int32_t CZRFeeder::GetFeedIndex() const { return static_cast<int32_t>(std::distance(m_Chain.begin(), Chain::const_iterator(m_FeedIt))); }
int32_t CZRFeeder::GetHealIndex() const { return static_cast<int32_t>(std::distance(m_Chain.begin(), Chain::const_iterator(m_HealIt))); }

bool CZRFeeder::Contains(const CZRUnit* unit) const {
    return std::find(m_Chain.begin(), m_Chain.end(), unit) != m_Chain.end();
}

void CZRFeeder::AddUnit(CZRUnit* unit) {
    if (!feeder_detail::ClassEats(unit) || Contains(unit)) return;
    ++m_ChainSize;
    // Inserting before a cursor leaves the cursor on its own node, so that pass does not meet the
    // new unit until it restarts at the front. With the cursor at end() the unit is simply
    // appended.
    m_Chain.insert(unit->GetFood() != 0 ? m_FeedIt : m_HealIt, unit);
}

void CZRFeeder::RemoveUnit(CZRUnit* unit) {
    if (!feeder_detail::ClassEats(unit)) return;
    auto it = std::find(m_Chain.begin(), m_Chain.end(), unit);
    if (it == m_Chain.end()) return;
    // Erasing a list node invalidates the iterators on it, so both cursors have to step off before
    // the erase.
    if (m_FeedIt == it) ++m_FeedIt;
    if (m_HealIt == it) ++m_HealIt;
    m_Chain.erase(it);
    --m_ChainSize;
    unit->KillThread(kThreadFeed);
}

// How many units this tick visits: at the start of a period the chain's share of the period,
// else the nodes left spread over the ticks left.
int32_t CZRFeeder::Share(const Chain& chain, Chain::iterator& it, int32_t m, int32_t ticks, int32_t size) {
    if (m == 0) {
        it = const_cast<Chain&>(chain).begin();
        return feeder_detail::CeilDiv(size, ticks);
    }
    // Counting the remaining nodes anew each tick absorbs units that joined or left in mid-period.
    // With 25 units and 10 ticks the shares are 3 five times, then 2 five times. On the last tick
    // the divisor is 1, so whatever is left gets visited.
    const auto left = static_cast<int32_t>(std::distance(it, const_cast<Chain&>(chain).end()));
    return feeder_detail::CeilDiv(left, ticks - m);
}

void CZRFeeder::Tick() {
    m_NextTick += m_Settings.quantIvl;
    const int32_t nf = FoodTicks(), nh = HealthTicks();
    // The counter wraps at a common multiple of both periods, so each remainder runs on without a
    // jump. With 10 and 4 ticks it counts 0 to 39. It is raised before use, so a new feeder's
    // first tick has number 1.
    m_CurrQuant = static_cast<int32_t>((static_cast<int64_t>(m_CurrQuant) + 1) % (static_cast<int64_t>(nf) * nh));
    if (m_ChainSize == 0) return;

    int32_t k = Share(m_Chain, m_FeedIt, m_CurrQuant % nf, nf, m_ChainSize);
    // The loop does not advance the cursor itself: every path through EatOne must move m_FeedIt,
    // or the same unit would eat again.
    for (; k > 0 && m_FeedIt != m_Chain.end(); --k) EatOne(*m_FeedIt);

    k = Share(m_Chain, m_HealIt, m_CurrQuant % nh, nh, m_ChainSize);
    for (; k > 0 && m_HealIt != m_Chain.end(); --k) {
        CZRUnit* u = *m_HealIt;
        // Stepping on first keeps the cursor valid even if the unit leaves the chain during
        // HealOne.
        ++m_HealIt;
        HealOne(u);
    }
}

// One unit of food for the unit at the food pass; the pass moves on (or, for a unit that has
// just run out, the unit moves behind the health pass).
void CZRFeeder::EatOne(CZRUnit* unit) {
    IZRUnitHolder* holder = unit->InHolder() ? FindUnitHolder(unit->GetHolderHandle()) : nullptr;
    IZRHolderSettlement* settlement = holder ? holder->GetHolderSettlement() : nullptr;
    // Food from the store is counted for the settlement's player, while own food and wagon food
    // are counted for the unit's player.
    if (settlement && settlement->TakeFood(1) == 1) {
        feeder_detail::CountFoodUsed(settlement->GetSettlementPlayer());
        ++m_FeedIt;
        return;
    }
    if (unit->GetFood() != 0) {
        feeder_detail::CountFoodUsed(unit->GetPlayer());
        unit->SetFood(unit->GetFood() - 1);
        if (unit->GetFood() != 0) {
            ++m_FeedIt;
            return;
        }
        GetWorld().Ports().unitServices.Get().ScheduleFoodSearch(unit);
        const auto node = m_FeedIt;
        // Both cursors leave the node before it is moved, as an iterator travels with its node.
        // The unit then lands just before m_HealIt, so the current health pass does not reach it
        // again.
        if (m_HealIt == node) ++m_HealIt;
        ++m_FeedIt;
        m_Chain.splice(m_HealIt, m_Chain, node);
        return;
    }
    if (holder) {
        if (CZRWagon* w = feeder_detail::FindFoodWagon(holder)) {
            w->SetAmount(w->GetAmount() - 1);
            feeder_detail::CountFoodUsed(unit->GetPlayer());
        }
    }
    ++m_FeedIt;
}

void CZRFeeder::HealOne(CZRUnit* unit) {
    const int32_t hd = m_Settings.healthDecrease;
    if (unit->GetFood() != 0) {
        // A druid at its sacrifice site is kept by the site, not by food.
        if (!unit->IsDruidAtSacrifice()) feeder_detail::AddHealth(unit, hd);
        return;
    }
    IZRUnitHolder* holder = unit->InHolder() ? FindUnitHolder(unit->GetHolderHandle()) : nullptr;
    IZRHolderSettlement* settlement = holder ? holder->GetHolderSettlement() : nullptr;
    // Supplies in the holder are only looked at here, not used up; a unit with no food of its own
    // gains twice the normal amount from them.
    if ((settlement && settlement->GetStoredFood() != 0) || (holder && feeder_detail::FindFoodWagon(holder))) {
        feeder_detail::AddHealth(unit, 2 * hd);
        return;
    }
    // Starving: down by HD to the bound, never below it; only units that eat starve.
    const int32_t bound = static_cast<int32_t>(static_cast<int64_t>(unit->maxhealth) * m_Settings.healthDropBoundPercent / 100);
    if (unit->GetHealth() > bound && unit->NeedsFood()) {
        const int32_t v = std::min(std::max(unit->GetHealth() - hd, bound), unit->maxhealth);
        unit->SetHealth(v);
    }
}

// Saving and loading run through the same calls, so the order of sections and fields is the format
// and must stay equal for both directions.
void CZRFeeder::Persist(CZRPersistStream& stream) {
    {
        CZRPersistXMLSection s(stream, "Feeder");
        stream.PersistInt(m_ChainSize, "chain_size");
        stream.PersistInt(m_CurrQuant, "curr_quant");
        stream.PersistInt(m_NextTick, "next_tick");
    }
    {
        CZRPersistSection s(stream, "feedchain");
        int32_t count = static_cast<int32_t>(m_Chain.size());
        {
            CZRPersistXMLSection p(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            // Every unit takes at least a few bytes; a count beyond that is a damaged save.
            if (count < 0 || count > 65536) throw CZRPersistException(ERR_INVALIDFORMAT);
            m_Chain.clear();
            for (int32_t i = 0; i < count; ++i) {
                CZRPersistXMLSection o(stream, "object");
                CZRUnit* u = nullptr;
                PersistObjPtr(u, stream, "feedlink");
                if (u) m_Chain.push_back(u);
            }
        } else {
            for (CZRUnit* u : m_Chain) {
                CZRPersistXMLSection o(stream, "object");
                PersistObjPtr(u, stream, "feedlink");
            }
        }
    }
    int32_t feedIndex = static_cast<int32_t>(std::distance(m_Chain.begin(), m_FeedIt));
    int32_t healIndex = static_cast<int32_t>(std::distance(m_Chain.begin(), m_HealIt));
    {
        CZRPersistXMLSection s(stream, "feed_iter");
        stream.PersistInt(feedIndex, "index");
    }
    {
        CZRPersistXMLSection s(stream, "heal_iter");
        stream.PersistInt(healIndex, "index");
    }
    if (stream.IsLoading) {
        // References that load as null are dropped, so the size is taken from the list itself and
        // the indices are clamped to it. An index equal to the size gives end(), a finished pass.
        const auto size = static_cast<int32_t>(m_Chain.size());
        m_ChainSize = size;
        m_FeedIt = std::next(m_Chain.begin(), std::clamp(feedIndex, 0, size));
        m_HealIt = std::next(m_Chain.begin(), std::clamp(healIndex, 0, size));
        const int64_t period = static_cast<int64_t>(FoodTicks()) * HealthTicks();
        // A counter outside the period of the current settings starts over at 0; a negative one
        // would give Share a negative tick number.
        if (m_CurrQuant < 0 || m_CurrQuant >= period) m_CurrQuant = 0;
    }
}
