// squad_world_game.cpp -- the squads' view of the running game (IZRSquadWorld over the world's
// units, map, players and settlements).
#include "ai/squad_world_game.h"

#include "ai/ai_world.h"
#include "ai/global_ai_game.h"
#include "ai/squads.h"
#include "game/buildings/building.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/druid.h"
#include "game/units/hero.h"
#include "game/units/ship.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "object/handle_table.h"

namespace squad_world_game_detail {

// Answers the squads' questions about the running game and passes their commands on to its units.
// Callers hold plain handles, and the handle is resolved again at the start of a call, so an
// object that has gone in the meantime gives a neutral answer (false, zero, -1 or an empty list)
// and not a stale pointer. Commands are built first and then queued behind the running one, which
// is ended last. The one object below is installed as the squads' world and keeps no data of its
// own; the remembered civil classes live in AIWorld().
CZRMapObj* MapObj(uint16_t handle) {
    if (handle == 0xFFFF) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

class CGameSquadWorld : public IZRSquadWorld {
public:
    TZRSquadUnit Unit(uint16_t handle) override {
        TZRSquadUnit r;
        CZRUnit* u = FindUnit(handle);
        // The untouched record has exists false, which callers test before they use the other
        // fields.
        if (!u) return r;
        r.exists = true;
        r.dead = u->IsDead();
        r.pos = u->GetPos();
        // A unit inside a holder can report a negative x; its place then stands in, so that
        // distances and sight circles have a point to start from.
        if (r.pos.x < 0 && u->InHolder()) r.pos = u->GetPlace();
        // Owners outside 0..15 become -1, which GetArmy() turns down, so such units are not given
        // a squad.
        r.owner = u->GetPlayer() >= 0 && u->GetPlayer() < 16 ? u->GetPlayer() : -1;
        r.objFlags = u->dwFlags;
        r.unitFlags = u->GetUnitFlags();
        const CZRScriptClass* cls = u->GetScriptClass();
        if (cls) r.className = cls->GetName();
        r.civil = IsCivil(cls);
        r.ship = ZrCast<CZRShip>(u) != nullptr;
        r.druid = ZrCast<CZRDruid>(u) != nullptr;
        r.hero = u->GetHeroHandle();
        r.holder = u->GetHolderHandle();
        r.sight = u->sight;
        r.minattack = u->minattack;
        r.maxattack = u->maxattack;
        r.defensemelee = u->defensemelee;
        r.defenserange = u->defenserange;
        r.level = u->GetLevel();
        r.health = u->health;
        r.maxhealth = u->maxhealth;
        return r;
    }
    uint16_t GetSquadField(uint16_t handle) override {
        CZRUnit* u = FindUnit(handle);
        // 0 doubles as "no squad", the same as GetSquadById() reads it.
        return u ? u->Squad : 0;
    }
    void SetSquadField(uint16_t handle, uint16_t id) override {
        if (CZRUnit* u = FindUnit(handle)) u->Squad = id;
    }
    std::vector<uint16_t> HeroArmy(uint16_t hero) override {
        auto* h = ZrCast<CZRHero>(FindUnit(hero));
        if (!h || !h->GetArmy()) return {};
        // A copy of the handles: the caller assigns these units one after another while it walks
        // the list.
        return {h->GetArmy()->Handles().begin(), h->GetArmy()->Handles().end()};
    }
    uint16_t ObjGAIKA(uint16_t handle) override {
        CZRGlobalAI* ga = GetGlobalAI();
        return ga ? GetObjGAIKA(*ga, MapObj(handle)) : 0;
    }
    std::vector<uint16_t> Passengers(uint16_t ship) override {
        auto* s = ZrCast<CZRShip>(FindUnit(ship));
        CZRHolder* h = s ? s->GetBoardHolder() : nullptr;
        return h ? h->GetUnitHandleList() : std::vector<uint16_t>{};
    }
    uint16_t ShipLSA(uint16_t ship) override {
        CZRGlobalAI* ga = GetGlobalAI();
        CZRUnit* u = FindUnit(ship);
        if (!ga || !u) return 0;
        // For a ship in a settlement's holder the central building names the water area. If a link
        // of the chain is missing, or the building has no water area (0xFFFF), the area under the
        // ship's place is taken below.
        if (u->InHolder()) {
            auto* holder = ZrCast<CZRHolder>(MapObj(u->GetHolderHandle()));
            IZRHolderSettlement* hs = holder ? holder->GetHolderSettlement() : nullptr;
            auto* set = hs ? ZrCast<CZRSettlement>(MapObj(hs->GetSettlementHandle())) : nullptr;
            CZRBuilding* central = set ? set->GetCentralBuilding() : nullptr;
            if (central && central->GetLsaWater() != 0xFFFF) return central->GetLsaWater();
        }
        const TPoint p = u->GetPlace();
        return ga->GetLSAAt(p.x, p.y);
    }
    // An unknown player gets empty masks. With no enemy bits the last test in TZRSquad::Look()
    // fails for every object, so nothing is reported.
    uint32_t SeeFlags(int32_t p) override { return Player(p) ? Player(p)->sightMask : 0; }
    uint32_t EnemyFlags(int32_t p) override { return Player(p) ? Player(p)->enemyMask : 0; }
    uint32_t Relation(int32_t p, int32_t q) override { return Player(p) ? Player(p)->GetRelation(q) : 0; }
    TRect Bounds() override {
        CZRMap* map = GetWorld().GetMap();
        // Without a map the right edge lies left of the left one, and the look's clipped box then
        // covers no cell.
        return map ? map->GetBounds() : TRect{0, 0, -1, -1};
    }
    uint32_t CellFlags(int32_t cx, int32_t cy) override {
        TObjCell* c = Cell(cx, cy);
        // Off the grid the flags are 0, which makes the look skip the cell.
        return c ? c->flags : 0;
    }
    void CellObjects(int32_t cx, int32_t cy, std::vector<TZRLookObject>* out) override {
        TObjCell* c = Cell(cx, cy);
        // Appends to out without emptying it; the caller clears the list between cells.
        for (CZRGridObj* g = c ? c->first : nullptr; g; g = g->NextInCell) {
            CZRMapObj* o = CZRMapObj::FromGrid(g);
            auto* so = ZrCast<CZRScriptObj>(o);
            out->push_back(TZRLookObject{static_cast<uint16_t>(o->GetHandle()), TPoint{g->x, g->y}, g->dwFlags,
                                         so ? so->IsDead() : false});
        }
    }
    uint32_t GameTime() override { return GetWorld().GetGameTime(); }
    bool CommandPoint(uint16_t handle, const std::string& command, TPoint p) override {
        CZRUnit* u = FindUnit(handle);
        if (!u) return false;
        // The queue behind the running command goes first, the new command is added, and the
        // running one ends last, so that the unit passes straight on to the new one. A class
        // without the command gives false, with the queue already cleared.
        u->ClearCommands(false);
        TCmdArgs args;
        args.pt = p;
        CZRCmd* cmd = CZRCmd::Create(u, command.c_str(), 1, args);
        if (!cmd) return false;
        u->PushCommand(cmd, false);
        u->KillCommand(0);
        return true;
    }
    int32_t SettlementOwner(int32_t number) override {
        CZRMap* map = GetWorld().GetMap();
        // The number counts from 0. One out of range gives the same -1 as a settlement without a
        // player.
        if (!map || number < 0 || number >= map->GetSettlementCount()) return -1;
        auto* s = ZrCast<CZRSettlement>(map->GetSettlement(number));
        return s && s->GetPlayer() >= 0 && s->GetPlayer() < 16 ? s->GetPlayer() : -1;
    }
    std::string CurrentCommand(uint16_t handle) override {
        CZRUnit* u = FindUnit(handle);
        return u && u->GetCmdCount() > 0 && u->GetCommand(0) ? u->GetCommand(0)->GetMethod() : std::string();
    }
    bool ShipTransport(uint16_t ship, std::string* signature, TPoint* pair) override {
        auto* s = ZrCast<CZRShip>(FindUnit(ship));
        // On false neither output is written.
        if (!s) return false;
        *signature = s->GetAiTransportSig();
        *pair = s->GetTransPt();
        return true;
    }
    void ClearCommands(uint16_t handle, bool all) override {
        if (CZRUnit* u = FindUnit(handle)) u->ClearCommands(all);
    }
    bool PushCommand(uint16_t handle, const std::string& command, uint16_t target, const TPoint* pt) override {
        CZRUnit* u = FindUnit(handle);
        if (!u) return false;
        TCmdArgs args;
        // The shape tells Create() which argument counts: 0 for none, 1 for the point, 2 for the
        // target. A point wins when both are given.
        int shape = 0;
        if (pt) args.pt = *pt, shape = 1;
        else if (target != 0xFFFF) args.target = target, shape = 2;
        CZRCmd* cmd = CZRCmd::Create(u, command.c_str(), shape, args);
        // A command that can't be made leaves the queue as it was, so the caller can go on with
        // the next leg.
        if (!cmd) return false;
        u->PushCommand(cmd, false);
        return true;
    }
    bool PushRunningCopy(uint16_t handle) override {
        CZRUnit* u = FindUnit(handle);
        // The copy goes to the end of the queue, so legs pushed before it are walked first and the
        // unit then takes up its old errand again.
        CZRCmd* run = u && u->GetCmdCount() > 0 ? u->GetCommand(0) : nullptr;
        if (!run) return false;
        TCmdArgs args;
        int shape = 0;
        if (auto* p = ZrCast<CZRCmdPoint>(run)) {
            args.pt = p->pt, shape = 1;
        } else if (auto* o = ZrCast<CZRCmdObject>(run)) {
            // A command whose target has gone is not copied, as the copy would have nothing to act
            // on.
            if (o->target == 0xFFFF || !GetHandleObject(o->target)) return false;
            args.target = o->target, shape = 2;
        } else if (!ZrCast<CZRCmdVoid>(run)) {
            // Only point, object and plain commands can be rebuilt from their arguments; a running
            // command of another kind gives false.
            return false;
        }
        CZRCmd* copy = CZRCmd::Create(u, run->GetMethod().c_str(), shape, args);
        if (!copy) return false;
        u->PushCommand(copy, false);
        return true;
    }
    void KillRunning(uint16_t handle) override {
        if (CZRUnit* u = FindUnit(handle)) u->KillCommand(0);
    }
    std::vector<std::string> QueuedCommands(uint16_t handle) override {
        std::vector<std::string> r;
        CZRUnit* u = FindUnit(handle);
        // Index 0 is the running command, so a list of one entry means that nothing waits behind
        // it.
        for (int32_t i = 0; u && i < u->GetCmdCount(); ++i)
            if (CZRCmd* c = u->GetCommand(i)) r.push_back(c->GetMethod());
        return r;
    }
    bool OffersCommand(uint16_t handle, const std::string& command) override {
        CZRUnit* u = FindUnit(handle);
        // Asks by making the command without an argument and deleting it again; it is not queued,
        // so the unit goes on undisturbed.
        CZRCmd* cmd = u ? CZRCmd::Create(u, command.c_str(), 0) : nullptr;
        delete cmd;
        return cmd != nullptr;
    }
    bool IsHeirOf(uint16_t handle, const std::string& cls) override {
        CZRUnit* u = FindUnit(handle);
        return u && u->GetScriptClass() && u->GetScriptClass()->IsHeirOf(cls.c_str());
    }
    void DetachHero(uint16_t handle) override {
        if (CZRUnit* u = FindUnit(handle)) u->DetachHero();
    }
    // The outputs are written only on true. The radius is 0 when the settlement has no central
    // building or that building has no class.
    bool HolderPlace(uint16_t handle, TPoint* centre, int32_t* radius) override {
        CZRUnit* u = FindUnit(handle);
        if (!u || !u->InHolder()) return false;
        auto* holder = ZrCast<CZRHolder>(MapObj(u->GetHolderHandle()));
        IZRHolderSettlement* hs = holder ? holder->GetHolderSettlement() : nullptr;
        auto* set = hs ? ZrCast<CZRSettlement>(MapObj(hs->GetSettlementHandle())) : nullptr;
        if (!set) return false;
        CZRBuilding* central = set->GetCentralBuilding();
        *centre = set->GetCenter();
        *radius = central && central->GetScriptClass() ? central->GetScriptClass()->m_radius : 0;
        return true;
    }
    int32_t Food(uint16_t handle) override {
        CZRUnit* u = FindUnit(handle);
        return u ? u->GetFood() : 0;
    }
    bool IsUnitOrNothing(uint16_t handle) override {
        // Meant for handles read from a save: an empty handle below the limit passes, one taken by
        // something other than a unit does not.
        if (handle >= kSyncHandleLimit) return false;
        void* entry = GetHandleObject(handle);
        return !entry || FindUnit(handle) != nullptr;
    }

private:
    // Players count from 0 here, so 16 is already out of range and gives null.
    static CZRPlayer* Player(int32_t p) { return p >= 0 && p < 16 ? &GetWorld().State().players[p] : nullptr; }
    static TObjCell* Cell(int32_t cx, int32_t cy) {
        CZRMap* map = GetWorld().GetMap();
        if (!map || cx < 0 || cy < 0) return nullptr;
        CZRObjGrid& grid = map->GetObjGrid();
        // The look derives its cells from the map's bounds and doesn't know the grid's size, so
        // the last column and row are checked here.
        if (cx >= grid.GetCols() || cy >= grid.GetRows()) return nullptr;
        return grid.GetCell(cx, cy);
    }
    // "Peaceful" and "Animal", looked up again only when the class registry changes (kept with
    // the game's computer players).
    static bool IsCivil(const CZRScriptClass* cls) {
        TZRAIWorld::TCivilClasses& civil = AIWorld().civil;
        CZRSCRegistry* reg = GetSCRegistry();
        // The comparison is by the registry's address. New classes under the same address need
        // ForgetSquadClasses() to be noticed.
        if (reg != civil.registry) {
            civil.registry = reg;
            civil.peaceful = reg ? reg->FindClass("Peaceful") : nullptr;
            civil.animal = reg ? reg->FindClass("Animal") : nullptr;
        }
        // Both classes must be known; if one is missing, no unit counts as civil.
        if (!cls || !civil.peaceful || !civil.animal) return false;
        return cls->InheritsFrom(civil.peaceful) || cls->InheritsFrom(civil.animal);
    }
};

// AIWorld() holds a bare pointer to this object, which therefore has to be static.
CGameSquadWorld g_GameWorld;

}  // namespace squad_world_game_detail

void InstallGameSquadWorld() { SetSquadWorld(&squad_world_game_detail::g_GameWorld); }
void RemoveGameSquadWorld() {
    if (GetSquadWorld() == &squad_world_game_detail::g_GameWorld) SetSquadWorld(nullptr);
}
void ForgetSquadClasses() { AIWorld().civil = {}; }
