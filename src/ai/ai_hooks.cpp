// ai_hooks.cpp -- see ai_hooks.h; the map analysis' run-time bookkeeping of global_ai.h.
#include "ai/ai_hooks.h"

#include "ai/ai_game.h"
#include "ai/computer_player.h"
#include "ai/execution_ai.h"
#include "ai/global_ai_game.h"
#include "ai/squads.h"
#include "game/world/world.h"

#include <algorithm>

namespace ai_hooks_detail {

// Keeps the computer players' armies, squads and area records in step with what happens to units,
// ships and settlements. A unit event is checked first, then the unit is counted into or out of
// its army or assigned to a squad. Area changes of a squad go through CZRGlobalAI, which edits the
// squad lists of the GAIKAs, and UpdateLAIKAs afterwards refreshes the players' views from those
// lists. The lists and the squad's GAIKAIn, DestGAIKA and order destination must agree, so the
// report functions get both the old and the new area.
IZRSquadWorld* W() { return GetSquadWorld(); }

// The common guard; fills the unit's facts.
bool Guarded(uint16_t handle, TZRSquadUnit* u) {
    // On this early return the caller's record is not filled, so its fields mean nothing after a
    // false result.
    if (!IsAIInitted() || !W()) return false;
    *u = W()->Unit(handle);
    return u->exists && !(u->objFlags & kAIObjTemplate) && !(u->unitFlags & kAIUnitIgnored);
}

// Takes out the first match only and does nothing when the id is absent; a duplicate entry would
// survive.
void EraseId(std::vector<uint16_t>& list, uint16_t id) {
    auto it = std::find(list.begin(), list.end(), id);
    if (it != list.end()) list.erase(it);
}

// Turns a player and squad number into the squad anew on each call and keeps no pointer between
// calls. A squad that is gone gives a neutral answer (-1, 0 or the point -1, -1), and setters do
// nothing.
class CArmySquads : public IZRSquadAccess {
public:
    bool Exists(int32_t player, int32_t squad) override { return GetPlayerSquad(player, squad) != nullptr; }
    TPoint LeaderPos(int32_t player, int32_t squad) override {
        TZRSquad* sq = GetPlayerSquad(player, squad);
        const uint16_t l = sq ? sq->GetLeader() : 0xFFFF;
        return l != 0xFFFF ? W()->Unit(l).pos : TPoint{-1, -1};
    }
    int32_t GetOrder(int32_t player, int32_t squad) override {
        TZRSquad* sq = GetPlayerSquad(player, squad);
        return sq ? sq->order : -1;
    }
    void SetOrder(int32_t player, int32_t squad, int32_t slot) override {
        // The slot is narrowed to 16 bits; FilterEnemySquad treats a negative order as none.
        if (TZRSquad* sq = GetPlayerSquad(player, squad)) sq->order = static_cast<int16_t>(slot);
    }
    void OrderDestChanged(int32_t player, int32_t squad, uint16_t from, uint16_t to) override {
        if (TZRSquad* sq = GetPlayerSquad(player, squad)) AIOrderDestChanged(sq->id, from, to);
    }
    uint16_t GetDest(int32_t player, int32_t squad) override {
        TZRSquad* sq = GetPlayerSquad(player, squad);
        return sq ? sq->DestGAIKA : 0;
    }
    void SourceToCurrent(int32_t player, int32_t squad) override {
        // Starts a new journey from where the squad stands; AINoteSquadFight later takes SrcGAIKA
        // as the route's start.
        if (TZRSquad* sq = GetPlayerSquad(player, squad)) sq->SrcGAIKA = sq->GAIKAIn;
    }
};

CArmySquads g_Access;

}  // namespace ai_hooks_detail

using namespace ai_hooks_detail;

// The object has static storage, so the pointer handed over stays valid while the program runs.
void InstallSquadAccess() { SetSquadAccess(&g_Access); }

// ---- the map analysis' bookkeeping ----

void CZRGlobalAI::SquadDestChanged(uint16_t id, uint16_t from, uint16_t to) {
    if (from == to) return;
    TZRSquad* sq = GetSquadById(id);
    const uint16_t in = sq ? sq->GAIKAIn : 0;
    // A squad is listed where it stands and where it heads, once if both are the same. Standing in
    // 5 and changing its destination from 5 to 7, it keeps its entry in 5 and gains one in 7; back
    // from 7 to 5, only the entry in 7 goes.
    if (from && from < m_GAIKAs.size() && in != from) EraseId(m_GAIKAs[from].squads, id);
    if (to && to < m_GAIKAs.size() && in != to) m_GAIKAs[to].squads.push_back(id);
}

void CZRGlobalAI::SquadMoved(uint16_t id, uint16_t from, uint16_t to) {
    if (from == to) return;
    TZRSquad* sq = GetSquadById(id);
    // The mirror of SquadDestChanged: here the destination's entry must survive the move. Area 0
    // means none, so an unknown squad protects no entry.
    const uint16_t dest = sq ? sq->EffectiveDest() : 0;
    if (from && from < m_GAIKAs.size() && dest != from) EraseId(m_GAIKAs[from].squads, id);
    if (to && to < m_GAIKAs.size() && dest != to) m_GAIKAs[to].squads.push_back(id);
    // AISquadMoved reads this new value straight after the call to fill an empty SrcGAIKA.
    if (sq) sq->GAIKAIn = to;
}

void CZRGlobalAI::AddMAIKA(uint16_t src, uint16_t dst, uint16_t maika) {
    const TZRMAIKA t{src, dst, maika};
    auto it = std::find(m_MAIKAs.begin(), m_MAIKAs.end(), t);
    // Already the newest, nothing to reorder. The second test matters for an empty list, where
    // begin and end are equal.
    if (it == m_MAIKAs.begin() && it != m_MAIKAs.end()) return;
    // The list holds no duplicates and runs from newest to oldest: adding C to A, B, C gives C, A,
    // B. Only a new triple can push the oldest out, since a repeated one frees its own place.
    if (it != m_MAIKAs.end()) m_MAIKAs.erase(it);
    else if (m_MAIKAs.size() >= kMaxMAIKAs) m_MAIKAs.pop_back();
    m_MAIKAs.push_front(t);
}

int32_t CZRGlobalAI::GetShipCount(int32_t player, uint16_t lsa) const {
    if (player < 0 || player >= 16 || lsa >= m_LSAs.size()) return 0;
    return m_LSAs[lsa].shipcount[player];
}

void CZRGlobalAI::SetShipCount(int32_t player, uint16_t lsa, int32_t value) {
    if (player < 0 || player >= 16 || lsa >= m_LSAs.size()) return;
    m_LSAs[lsa].shipcount[player] = value;
}

void CZRGlobalAI::AddShip(uint16_t ship, uint16_t lsa) {
    // Does not look for duplicates; AIOnObjectAdded asks IsCounted first so that a ship is listed
    // once.
    if (lsa < m_LSAs.size()) m_LSAs[lsa].ships.push_back(ship);
}

std::vector<uint16_t>* CZRGlobalAI::GetShips(uint16_t lsa) { return lsa < m_LSAs.size() ? &m_LSAs[lsa].ships : nullptr; }

// ---- the players' views ----

int32_t PlayerRelation(int32_t p, int32_t q) {
    if (p < 0 || p >= 16 || q < 0 || q >= 16) return 0;
    if (p == q) return 1;
    // The whole && expression is the condition, so without a world two different players count as
    // enemies.
    return W() && (W()->Relation(p, q) & kRelationAllied) ? 2 : 4;
}

int32_t SquadGAIKARelation(const TZRSquad* sq, uint16_t g, bool includeFlagged) {
    if (!sq || (!includeFlagged && (sq->flags & kSquadCivil))) return 0;
    const uint16_t d = sq->EffectiveDest();
    // For a squad standing in 3 and heading for 7, area 3 gives 2 and area 7 gives 1; if it stands
    // in 3 and heads for 3, the result is 4.
    if (d == g) return sq->GAIKAIn == g ? 4 : 1;
    return sq->GAIKAIn == g ? 2 : 0;
}

int32_t FilterEnemySquad(int32_t v, const TZRSquad* sq, uint16_t g, int32_t p) {
    // Corrects a SquadGAIKARelation result by what player p's difficulty lets it know. A 4 is
    // final, and without a computer player or at difficulty 0 the value passes unchanged.
    if (v == 4 || p < 0 || p >= 16 || !sq) return v;
    CZRAI* ai = GetComputerPlayer(p);
    if (!ai || ai->GetDifficulty() == 0) return v;
    // Where the squad is really going: a started order's destination, else its own.
    uint16_t e = 0;
    if (CZRAI* own = GetSquadAI(*sq); own && sq->order >= 0) {
        const auto& orders = own->GetExecutionAI().Orders();
        // The squad stores only an index, so it is checked against the list's present length.
        if (static_cast<size_t>(sq->order) < orders.size()) {
            const TZRAIOrder& o = orders[static_cast<size_t>(sq->order)];
            if (o.kind == kOrderSendSquad && o.priority == 0 && o.second) e = o.second;
        }
    }
    if (!e) e = sq->DestGAIKA ? sq->DestGAIKA : sq->GAIKAIn;
    if (v == 1) {
        CZRGlobalAI* ga = GetGlobalAI();
        const uint16_t leader = sq->GetLeader();
        const uint16_t d = ai->GetDifficulty();
        // Difficulties past the table get limit 0, which keeps only a leader exactly on the
        // centre.
        const int32_t limit = d < 4 ? kEnemyDistanceLimit[d] : 0;
        bool keep = false;
        if (e == g && ga && g < ga->GetGAIKACount() && leader != 0xFFFF) {
            const TPoint a = W()->Unit(leader).pos, c = ga->GetGAIKA(g).centre;
            const int64_t dx = int64_t{a.x} - c.x, dy = int64_t{a.y} - c.y;
            // Avoids the root: the whole-number root is at most L exactly when the square is below
            // (L+1) squared. With L = 1000 the bound is 1002000, so 1001 squared, 1002001, is just
            // out. The 64-bit type keeps large squares from overflowing.
            keep = dx * dx + dy * dy <= int64_t{limit} * limit + 2 * int64_t{limit};  // isqrt <= limit
        }
        return keep ? 1 : 0;
    }
    // The squad stands here and its order also leads here, though its plain relation said
    // otherwise.
    if (v == 2 && e == g) return 4;
    return v;
}

void UpdateLAIKAs(uint16_t g) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ga || g == 0 || g >= ga->GetGAIKACount() || !W()) return;
    const TZRGAIKA& rec = ga->GetGAIKA(g);
    // Presence: the players whose squads stand here, and the settlement's owner.
    uint32_t presence = 0;
    // The low four bits of a squad id are its player. Squads only heading here are in the list
    // too, hence the GAIKAIn test.
    for (uint16_t id : rec.squads)
        if (TZRSquad* sq = GetSquadById(id); sq && sq->GAIKAIn == g) presence |= 1u << (id & 15);
    if (rec.settlement >= 0)
        if (const int32_t owner = W()->SettlementOwner(rec.settlement); owner >= 0 && owner < 16) presence |= 1u << owner;
    for (int32_t p = 0; p < 16; ++p) {
        CZRAI* ai = GetComputerPlayer(p);
        if (!ai || g >= ai->GAIKAMap().size()) continue;
        const uint16_t pos = ai->GAIKAMap()[g];
        if (pos >= ai->LAIKAs().size()) continue;
        TZRLAIKA& l = ai->LAIKAs()[pos];
        // One bit per player whose eyes p can use: player 2 with a shared view of player 5 gets
        // 0x24.
        uint32_t mask = 1u << p;
        for (int32_t q = 0; q < 16; ++q)
            if (q != p && (W()->Relation(p, q) & kRelationSharedView)) mask |= 1u << q;
        if (mask & presence) {
            l.flags |= 2 | 4;
            continue;
        }
        // The snapshot below is taken once, at the moment presence is lost. Later calls leave it
        // frozen until someone is present again.
        if (!(l.flags & 4)) continue;
        l.flags &= static_cast<uint16_t>(~4u);
        // Game time in milliseconds, as the rest of the view keeps time.
        l.LastSeen = W()->GameTime();
        uint32_t enemies = 0;
        for (uint16_t id : rec.squads) {
            TZRSquad* sq = GetSquadById(id);
            if (!sq || PlayerRelation(p, id & 15) != 4) continue;
            // Enemies passing through or merely approaching are left out; FilterEnemySquad can
            // still raise a 2 to 4.
            if (FilterEnemySquad(SquadGAIKARelation(sq, g, false), sq, g, p) == 4) enemies += static_cast<uint32_t>(sq->eval);
        }
        l.enemies = enemies;
    }
}

// ---- squad reports ----

void AISquadMoved(uint16_t id, uint16_t from, uint16_t to) {
    TZRSquad* sq = GetSquadById(id);
    if (!sq) return;
    if (CZRGlobalAI* ga = GetGlobalAI()) ga->SquadMoved(id, from, to);
    if (sq->SrcGAIKA == 0) sq->SrcGAIKA = sq->GAIKAIn;
}

void AISquadDestChanged(uint16_t id, uint16_t from, uint16_t to) {
    TZRSquad* sq = GetSquadById(id);
    CZRGlobalAI* ga = GetGlobalAI();
    if (!sq || !ga) return;
    // While an order names an area, that area holds the list entry, so a change of the squad's own
    // destination must not move it.
    if (sq->GetOrderGAIKA() == 0) ga->SquadDestChanged(id, from, to);
}

void AIOrderDestChanged(uint16_t id, uint16_t from, uint16_t to) {
    TZRSquad* sq = GetSquadById(id);
    CZRGlobalAI* ga = GetGlobalAI();
    if (!sq || !ga) return;
    // With own destination 4, an order to 9 arrives as 0 to 9 and moves the entry from 4 to 9; its
    // end, 9 to 0, moves it back to 4.
    if (from == 0) from = sq->DestGAIKA;
    if (to == 0) to = sq->DestGAIKA;
    if (from != to) ga->SquadDestChanged(id, from, to);
}

void AICancelSquadOrder(uint16_t id) {
    TZRSquad* sq = GetSquadById(id);
    if (!sq) return;
    if (CZRAI* ai = GetSquadAI(*sq)) ai->GetExecutionAI().CancelSquadOrder(sq->Index());
}

// ---- the unit hooks ----

void AIOnObjectAdded(uint16_t handle) {
    // IsAIInitted is tested further down, because ships are counted as soon as the map analysis
    // exists, while armies and views wait for the full set-up.
    if (!W() || GetWorld().State().editor || !IsAIEnabled()) return;
    const TZRSquadUnit u = W()->Unit(handle);
    if (!u.exists || (u.objFlags & kAIObjTemplate) || (u.unitFlags & kAIUnitIgnored)) return;
    // A unit handed to its player before it is placed (a trained one) is neither on the map nor
    // in a holder yet: it is counted in when it first moves onto the map, in the area it stands.
    if (u.pos.x < 0 || u.pos.y < 0) return;
    CZRGlobalAI* ga = GetGlobalAI();
    CZRArmy* army = GetArmy(u.owner);
    // A ship is counted in its water once, as its army counts it once.
    if (ga && u.ship && u.owner >= 0 && !(army && army->IsCounted(handle))) {
        const uint16_t lsa = W()->ShipLSA(handle);
        ga->SetShipCount(u.owner, lsa, ga->GetShipCount(u.owner, lsa) + 1);
        ga->AddShip(handle, lsa);
    }
    if (u.owner < 0 || !IsAIInitted() || !ga) return;
    if (W()->GetSquadField(handle) == 0 && army) army->AddUnit(handle);
    if (const uint16_t g = W()->ObjGAIKA(handle)) UpdateLAIKAs(g);
}

void AIOnObjectRemoved(uint16_t handle) {
    TZRSquadUnit u;
    if (!Guarded(handle, &u) || u.owner < 0) return;
    CZRArmy* army = GetArmy(u.owner);
    // A unit counted in goes out once, whether it has a squad or not.
    if (W()->GetSquadField(handle) == 0 && !(army && army->IsCounted(handle))) return;
    // Read before RemoveUnit, so the ship count below still knows whether this unit had been
    // counted.
    const bool counted = army && army->IsCounted(handle);
    if (army) army->RemoveUnit(handle);
    CZRGlobalAI* ga = GetGlobalAI();
    if (ga && u.ship && counted) {
        const uint16_t lsa = W()->ShipLSA(handle);
        ga->SetShipCount(u.owner, lsa, std::max(0, ga->GetShipCount(u.owner, lsa) - 1));
        if (std::vector<uint16_t>* ships = ga->GetShips(lsa)) EraseId(*ships, handle);
    }
    if (const uint16_t g = W()->ObjGAIKA(handle)) UpdateLAIKAs(g);
}

void AINoteSquadFight(uint16_t handle) {
    TZRSquadUnit u;
    if (!Guarded(handle, &u) || u.dead) return;
    TZRSquad* sq = GetSquadById(W()->GetSquadField(handle));
    if (!sq) return;
    const int32_t now = static_cast<int32_t>(W()->GameTime());
    // Several units of a squad may report at the same game time; the first report does the work.
    if (sq->LastFight == now) return;
    sq->LastFight = now;
    CZRGlobalAI* ga = GetGlobalAI();
    if (!ga) return;
    const uint16_t src = sq->SrcGAIKA, cur = sq->GAIKAIn;
    if (!src || !cur || src == cur) return;
    const uint16_t dst = sq->EffectiveDest();
    // Only a fight strictly between start and goal is recorded: a squad going from 2 to 9 and
    // fighting in 5 adds (2, 9, 5).
    if (!dst || dst == cur || dst == src) return;
    ga->AddMAIKA(src, dst, cur);
}

void AIOnUnitOwnerSet(uint16_t handle) {
    TZRSquadUnit u;
    if (!Guarded(handle, &u) || u.pos.x < 0 || u.pos.y < 0) return;
    AIOnObjectAdded(handle);
}

void AIOnObjectMoved(uint16_t handle, int32_t ox, int32_t oy, int32_t nx, int32_t ny) {
    // Most steps stay inside their 128-unit slot: a unit with a squad is done at once (step 2
    // below), before its facts are gathered.
    if (!IsAIInitted() || !W()) return;
    // Shifting by 7 divides by 128: a step from 100 to 127 stays in slot 0, one to 128 enters slot
    // 1.
    if (W()->GetSquadField(handle) != 0 && (ox >> 7) == (nx >> 7) && (oy >> 7) == (ny >> 7)) return;
    TZRSquadUnit u;
    if (!Guarded(handle, &u) || u.dead || u.owner < 0) return;
    // 1.
    if (W()->GetSquadField(handle) == 0) {
        // Joining is all that happens on this step; area changes are handled from the next move
        // on.
        AIOnObjectAdded(handle);
        return;
    }
    // 2. Within one 128-unit slot nothing changes.
    if ((ox >> 7) == (nx >> 7) && (oy >> 7) == (ny >> 7)) return;
    // 3.
    CZRGlobalAI* ga = GetGlobalAI();
    const uint16_t from = ga ? ga->GetGAIKAAt(ox, oy) : 0, to = ga ? ga->GetGAIKAAt(nx, ny) : 0;
    // 4.
    const uint16_t oldId = W()->GetSquadField(handle);
    TZRSquad* sq = GetSquadById(oldId);
    // Outside a holder the unit is matched against its squad's destination; a carried unit or one
    // whose squad is not found goes by the area it entered.
    const uint16_t target = sq && u.holder == 0xFFFF ? sq->DestGAIKA : to;
    // Noted before AIAssignUnit, which may change the squad. Only the first unit's move counts as
    // the squad's, so followers do not report it again.
    const bool wasLeader = sq && !sq->Units.empty() && sq->Units[0] == handle;
    // 5.
    AIAssignUnit(handle, target);
    // 6.
    if (ga && from != to && W()->GetSquadField(handle) == oldId && wasLeader) AISquadMoved(oldId, from, to);
    // 7. Passengers travel with their ship and keep their squads.
    if (u.ship) {
        for (uint16_t p : W()->Passengers(handle)) {
            if (TZRSquad* psq = GetSquadById(W()->GetSquadField(p))) {
                const uint16_t saved = psq->flags;
                // Locked during the nested call only; restoring the saved word keeps a squad
                // locked that was locked before.
                psq->flags |= kSquadLocked;
                AIOnObjectMoved(p, ox, oy, nx, ny);
                psq->flags = saved;
            } else {
                AIOnObjectMoved(p, ox, oy, nx, ny);
            }
        }
    }
    // 8.
    if (from != to && ga) {
        // Done last, so the views see the final lists. Area 0 is ignored by UpdateLAIKAs.
        UpdateLAIKAs(from);
        UpdateLAIKAs(to);
    }
}

void AIOnUnitPathSet(uint16_t handle, int32_t x, int32_t y) {
    TZRSquadUnit u;
    if (!Guarded(handle, &u) || u.dead || u.owner < 0 || W()->GetSquadField(handle) == 0) return;
    CZRGlobalAI* ga = GetGlobalAI();
    // Assigns by where the path ends, not by where the unit stands.
    AIAssignUnit(handle, ga ? ga->GetGAIKAAt(x, y) : 0);
}

void AIReassignUnit(uint16_t handle) {
    TZRSquadUnit u;
    if (!Guarded(handle, &u) || u.dead || u.owner < 0) return;
    TZRSquad* sq = GetSquadById(W()->GetSquadField(handle));
    AIAssignUnit(handle, sq ? sq->DestGAIKA : W()->ObjGAIKA(handle));
}

namespace ai_hooks_detail {

void UnitValue(uint16_t handle, int32_t sign) {
    TZRSquadUnit u;
    if (!Guarded(handle, &u)) return;
    TZRSquad* sq = GetSquadById(W()->GetSquadField(handle));
    if (!sq) return;
    // The value is worked out at the time of the call, so a caller changing what EvalUnit reads
    // must subtract before the change and add after it, or squad and army sums drift. The cast
    // comes before the sign, so both directions use the same 16-bit magnitude.
    const int32_t v = sign * static_cast<uint16_t>(EvalUnit(u));
    sq->eval += v;
    if (CZRArmy* army = GetArmy(sq->Player())) army->AddValue(u.civil, v);
}

}  // namespace ai_hooks_detail

void AIRemoveUnitValue(uint16_t handle) { UnitValue(handle, -1); }
void AIAddUnitValue(uint16_t handle) { UnitValue(handle, 1); }

void AIOnSettlementChanged(int32_t number) {
    CZRGlobalAI* ga = GetGlobalAI();
    if (!IsAIInitted() || !ga || number < 0) return;
    if (const uint16_t g = ga->GetSettlementGAIKA(number)) UpdateLAIKAs(g);
}
