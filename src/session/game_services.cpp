/*
 * Answers what units ask of the running game by looking up the current map or game afresh on each
 * call, so the one g_Services object keeps no pointer to either. Its only state is the statistics
 * look-up. Without a feeder the chain calls do nothing, and without a game the queries return a
 * fixed value.
 */
#include "session/game_services.h"

#include "game/map/map.h"
#include "game/units/feeder.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "session/basic_game.h"

namespace game_services_detail {

CZRGameUnitServices g_Services;

CZRFeeder* CurrentFeeder() {
    CZRMap* map = GetCurrentMap();
    return map ? dynamic_cast<CZRFeeder*>(map->GetFeeder()) : nullptr;
}

}  // namespace game_services_detail

TUnitStatsRecord* CZRGameUnitServices::GetStatsRecord(int32_t player) {
    // Valid players are 0 to 15; player 16 or -1 gives null before the look-up is called.
    return m_Stats && player >= 0 && player < 16 ? m_Stats(player) : nullptr;
}

uint16_t CZRGameUnitServices::GetFollowedObject() {
    const CZRBasicGame* game = GetCurrentGame();
    return game ? game->viewFollowHandle : 0xFFFF;
}

int32_t CZRGameUnitServices::GetNeutralMarkColor() {
    const CZRBasicGame* game = GetCurrentGame();
    return game ? game->GetNeutralMarkColor() : -1;
}

void CZRGameUnitServices::FeederAdd(CZRUnit* unit) {
    if (CZRFeeder* feeder = game_services_detail::CurrentFeeder()) feeder->AddUnit(unit);
}

void CZRGameUnitServices::FeederRemove(CZRUnit* unit) {
    if (CZRFeeder* feeder = game_services_detail::CurrentFeeder()) feeder->RemoveUnit(unit);
}

void CZRGameUnitServices::ScheduleFoodSearch(CZRUnit* unit) { ScheduleUnitFoodSearch(unit); }

// On false, out is left untouched, so the caller must test the result before reading it.
bool CZRGameUnitServices::GetItemClassBonus(const CZRItem* item, TItemClassBonus* out) {
    const CZRItemType* type = item ? item->GetType() : nullptr;
    if (!type || type->placeholder) return false;
    const TItemBonus& b = type->bonus;
    *out = TItemClassBonus{b.health, b.attack, b.maxattack, b.defense_slash, b.defense_pierce, b.level, b.experience};
    return true;
}

CZRGameUnitServices& GetGameUnitServices() { return game_services_detail::g_Services; }

void InstallGameUnitServices() { GetWorld().Ports().unitServices.Install(&game_services_detail::g_Services); }

void RemoveGameUnitServices() {
    if (AreGameUnitServicesInstalled()) GetWorld().Ports().unitServices.Install(nullptr);
}

// Compares addresses, so another object installed in the port counts as not installed and
// RemoveGameUnitServices leaves it there.
bool AreGameUnitServicesInstalled() { return &GetWorld().Ports().unitServices.Get() == &game_services_detail::g_Services; }
