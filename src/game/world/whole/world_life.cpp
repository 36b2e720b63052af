// The world's own life: made and destroyed, reset between games, and what it owns (the map, the
// path finder, the global spells). This half of the world names every part it empties, so it sits
// above them all; the rest of the world, which they all include, sits below them.
#include "game/world/world.h"

#include "game/buildings/building.h"
#include "game/buildings/global_spells.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/combat_rules.h"
#include "game/movement/path_goals.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/units/experience.h"
#include "game/units/projectile.h"
#include "game/units/unit.h"
#include "game/units/unit_bonuses.h"
#include "game/world/conv_registry.h"

namespace {
IZRMapServices& NullMapServices() {
    static IZRMapServices s_Null;
    return s_Null;
}
}  // namespace

CZRWorld::CZRWorld() : m_MapServices(&NullMapServices()) {}

CZRWorld::~CZRWorld() {
    Reset();
    for (auto it = m_Parts.rbegin(); it != m_Parts.rend(); ++it)
        if (it->slot) it->destroy(it->slot);
}

void CZRWorld::Reset() {
    // The global spells: the manager, their hooks and the Bloodlust flag.
    DeleteGlobalSpells();
    // The path finder and the goal set go before the map whose objects they point at.
    DiscardPendingPathfinderBuild();
    SetPathfinder(nullptr);
    ResetPathGoals();
    DeleteMap();
    m_Map = nullptr;
    // The conversation windows of the game end with it (their runs look at the world's state),
    // and no object speaks any more.
    if (m_Hooks.endConversations) m_Hooks.endConversations();
    SetConversationSpeaker(0xFFFF);
    DeleteConversations();
    m_MapServices = &NullMapServices();
    // The units' per-game tables: the bonus records and the GamePlay constants read at the
    // game's start.
    DeleteUnitBonuses();
    ResetUnitConstants();
    // The buildings' GamePlay thresholds.
    ResetBuildingConstants();
    // The settlements' and holders' GamePlay values.
    ResetSettlementConstants();
    ResetHolderConstants();
    // The projectiles' GamePlay value, and the constants damage reads at a game's first blow.
    ResetProjectileConstants();
    ResetCombatConstants();
    m_Console.Clear();
    m_AINotify = true;
}

void CZRWorld::SetGlobalSpells(std::unique_ptr<CZRGlobalSpells> spells) { m_GlobalSpells = std::move(spells); }

void CZRWorld::DeleteMap() {
    std::unique_ptr<CZRMap> old = std::move(m_OwnedMap);
    if (!old) return;
    // The map stays current while it is destroyed: what dies with it may still look at it.
    CZRMap* raw = old.get();
    old->KillAllThreads();
    old.reset();
    if (m_Map == raw) m_Map = nullptr;
}

std::unique_ptr<CZRMap> CZRWorld::TakeMap() {
    if (m_OwnedMap && m_Map == m_OwnedMap.get()) m_Map = nullptr;
    return std::move(m_OwnedMap);
}

void CZRWorld::SetMap(std::unique_ptr<CZRMap> map) {
    DeleteMap();
    m_OwnedMap = std::move(map);
    m_Map = m_OwnedMap.get();
}

void CZRWorld::SetPathfinder(CZRPathfinder* finder) {
    if (finder == m_Pathfinder) return;
    CZRPathfinder* old = m_Pathfinder;
    m_Pathfinder = finder;
    delete old;
}

void CZRWorld::SetMapServices(IZRMapServices* services) { m_MapServices = services ? services : &NullMapServices(); }
