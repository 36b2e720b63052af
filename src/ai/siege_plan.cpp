// siege_plan.cpp -- see siege_plan.h.
#include "ai/siege_plan.h"

#include "ai/catapult_spots.h"
#include "ai/squads.h"
#include "engine/core/isqrt.h"
#include "game/buildings/building.h"
#include "game/buildings/gate.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/catapult.h"
#include "game/units/unit.h"
#include "game/world/world.h"

#include <algorithm>

namespace {

// Turns a group of units and one target building into orders. RunSiege splits the units into
// candidate builders and attackers, gives builders first to the player's catapults already aimed
// at the target and then to newly placed ones, and lets the plan issue the build orders. Execute
// has to come after all assignments and before the attackers are ordered, because it hands
// builders without a catapult back to the attackers. The script natives at the end unpack their
// arguments and call RunSiege.
constexpr uint32_t kSiegeHeroFlag = 0x1000000;

// Widening before the subtraction keeps the difference of two 32-bit coordinates from overflowing.
// The squared value is enough to rank builders by distance.
int64_t SiegeDist2(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

int64_t SiegeDist(TPoint a, TPoint b) {
    const uint64_t d2 = static_cast<uint64_t>(SiegeDist2(a, b));
    return static_cast<int64_t>(ISqrt64(d2));
}

// Clears the unit's queue (the running command stays), appends the command and ends the running
// one; a class without the command gets none. pt null: target is the object.
bool SiegeOrder(IZRSquadWorld* w, uint16_t unit, const char* cmd, uint16_t target, const TPoint* pt) {
    w->ClearCommands(unit, false);
    // A refused command returns before KillRunning, so the unit carries on with its running
    // command, though its queued ones are already gone.
    if (!w->PushCommand(unit, cmd, pt ? 0xFFFF : target, pt)) return false;
    w->KillRunning(unit);
    return true;
}

}  // namespace

// ---- the plan ----

void CSiegePlan::AddBuilder(uint16_t unit) {
    // m_Free must stay equal to the number of entries whose catapult is 0; AssignBuilders relies
    // on it to index the free entries.
    m_Entries.push_back(TEntry{unit, 0, 0});
    ++m_Free;
}

// Sorting by catapult first also puts the builders of one catapult next to each other, which
// Execute needs to form squads in one pass.
void CSiegePlan::Sort() {
    std::stable_sort(m_Entries.begin(), m_Entries.end(), [](const TEntry& a, const TEntry& b) {
        if (a.catapult != b.catapult) return a.catapult < b.catapult;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.unit < b.unit;
    });
}

bool CSiegePlan::AssignBuilders(uint16_t catapult, TPoint pos, uint32_t k) {
    k = std::min(k, m_Free);
    IZRSquadWorld* w = GetSquadWorld();
    // Only free entries are measured again; assigned ones keep the distance to their own catapult.
    // Without a world all free distances are 0 and the handle decides.
    for (TEntry& e : m_Entries)
        if (e.catapult == 0) e.distance = w ? SiegeDist2(w->Unit(e.unit).pos, pos) : 0;
    Sort();
    // The free entries come first (no catapult sorts as handle 0), nearest first.
    for (uint32_t i = 0; i < k; ++i) m_Entries[i].catapult = catapult;
    // Compared before m_Free shrinks. With 6 free and k = 2 this is true; with 2 free and 5 asked,
    // k was cut to 2 and it is false, as it is for an exact fit.
    const bool remain = k < m_Free;
    m_Free -= k;
    return remain;
}

int32_t CSiegePlan::Execute(uint16_t state, std::vector<uint16_t>* attackers) {
    if (m_Entries.empty()) return 0;
    // The last AssignBuilders marked entries after its own sort, so the order has to be restored
    // before grouping.
    Sort();
    IZRSquadWorld* w = GetSquadWorld();
    std::vector<uint16_t> group;
    uint16_t current = 0;
    int32_t given = 0;
    auto formSquads = [&] {
        if (group.empty()) return;
        std::vector<uint32_t> formed;
        SquadizeUnits(group, &formed, state);
        group.clear();
    };
    // Runs one step past the end: the default entry there has catapult 0, which closes the last
    // catapult's group, and unit 0xFFFF, which is then skipped.
    for (size_t i = 0; i <= m_Entries.size(); ++i) {
        const TEntry e = i < m_Entries.size() ? m_Entries[i] : TEntry{};
        if (e.catapult != current) {
            formSquads();
            current = e.catapult;
        }
        const bool exists = e.unit != 0xFFFF && w && w->Unit(e.unit).exists;
        if (!exists) continue;
        if (current != 0) {
            // Joins the group before the order is tried, so a unit whose class refuses the command
            // still belongs to the catapult's squad but is not counted in given.
            group.push_back(e.unit);
            w->DetachHero(e.unit);
            if (SiegeOrder(w, e.unit, "build_catapult", current, nullptr)) ++given;
        } else if (attackers) {
            attackers->push_back(e.unit);
        }
    }
    formSquads();
    return given;
}

// ---- the decisions ----

bool SiegeAllowed(const TSiegeTarget& t) {
    // A central building that is no gate needs at least one unit inside; a gate passes even when
    // it is central and empty.
    return t.settlement && t.owner != 15 && (t.gate || !t.central || t.garrisonUnits >= 1);
}

bool SiegeNeeded(const TSiegeTarget& t, int64_t attack) {
    // The comparison is strict: an attack of 100 needs no siege against 500 health, but does
    // against 501.
    if (!t.central) return 5 * attack < t.health;
    int64_t h = t.health, g = t.garrison;
    // A round takes at most attack from the garrison, so one this large is decided without
    // simulating.
    if (g >= 5 * attack) return true;
    const int64_t m = std::max<int64_t>(1, t.maxhealth);
    for (int round = 0; round < 5; ++round) {
        // The building absorbs a share of the attack in proportion to its remaining health, and
        // the rest hits the garrison. With health 100 of 1000, attack 100 and garrison 300, d runs
        // 10, 9, 8, 7 and the garrison 210, 119, 27, then below zero: no siege.
        const int64_t d = h * attack / m;
        g -= attack - d;
        if (g <= 0) return false;
        // At least 1 health is lost per round, even where the division rounds d down to 0.
        h = std::max<int64_t>(0, h - std::max<int64_t>(1, d));
    }
    return true;
}

bool AttackersWait(int32_t builders, bool siege, size_t ranged, size_t attackers) {
    if (builders >= 10) return true;
    // Integer division rounds the half down: of 5 attackers, 2 ranged ones still wait and 3
    // attack.
    return siege && ranged <= attackers / 2;
}

TPoint WaitingPoint(TPoint t, TPoint spot) {
    const int64_t d = SiegeDist(t, spot);
    // Guards the divisions below. Otherwise the offset is stretched by (d + 200) / d: from (1000,
    // 1000) through (700, 600), d is 500 and the offset (-300, -400) becomes (-420, -560), giving
    // (580, 440).
    if (d == 0) return spot;
    return TPoint{static_cast<int32_t>(t.x + (int64_t{spot.x} - t.x) * (d + 200) / d),
                  static_cast<int32_t>(t.y + (int64_t{spot.y} - t.y) * (d + 200) / d)};
}

// ---- the siege ----

void RunSiege(const std::vector<uint16_t>& units, CZRScriptObj* target, int32_t maxCats, uint16_t state) {
    IZRSquadWorld* w = GetSquadWorld();
    if (!w || !target || units.empty()) return;
    // The first unit supplies the besieging player and the starting position for the new catapult
    // spots, so nothing happens if it cannot be found.
    auto* first = (FindUnit(units[0]));
    if (!first) return;
    const int32_t A = first->GetPlayer();
    const uint16_t T = static_cast<uint16_t>(target->GetHandle());
    auto* building = ZrCast<CZRBuilding>(target);
    auto* S = building ? dynamic_cast<CZRSettlement*>(building->GetSettlement()) : nullptr;
    TSiegeTarget t;
    t.settlement = S != nullptr;
    t.owner = S ? S->GetPlayer() : -1;
    t.gate = ZrCast<CZRGate>(target) != nullptr;
    t.central = S && S->GetCentralBuilding() == building;
    CZRHolder* holder = S ? S->GetHolderObject() : nullptr;
    t.garrisonUnits = holder ? holder->GetUnitCount() : 0;
    bool siege = SiegeAllowed(t);

    CSiegePlan plan;
    std::vector<uint16_t> attackers;
    int64_t P = 0;
    for (uint16_t h : units) {
        auto* u = (FindUnit(h));
        if (!u) continue;
        const bool canAttack = u->IsValidTarget(target);
        const CZRScriptClass* c = u->GetScriptClass();
        const bool hero = (u->dwFlags & kSiegeHeroFlag) != 0;
        // Builders are military units that cannot hit the target themselves, heroes and
        // GVikingLord heirs excepted. P sums only the units that can hit it.
        if (siege && !hero && !canAttack && c && c->IsHeirOf("Military") && !c->IsHeirOf("GVikingLord")) {
            plan.AddBuilder(h);
        } else {
            attackers.push_back(h);
            if (canAttack) P += u->maxattack;
        }
    }
    if (siege) {
        t.health = target->health;
        t.maxhealth = target->maxhealth;
        if (t.central && holder)
            for (uint16_t h : holder->GetUnitHandleList())
                if (auto* g = (FindUnit(h))) t.garrison += g->health;
        // Decided only now because P needs the whole loop above. If the answer is no, the
        // collected builders stay unassigned and Execute returns them to the attackers.
        siege = SiegeNeeded(t, P);
    }

    int32_t built = 0, cats = 0;
    bool placed = false;
    TPoint lastSpot{-1, -1};
    if (siege && plan.Count() > 0) {
        CZRMap* map = GetWorld().GetMap();
        for (int32_t i = 0; map && i < map->GetSettlementCount(); ++i) {
            auto* s = dynamic_cast<CZRSettlement*>(map->GetSettlement(i));
            auto* cat = s ? ZrCast<CZRCatapult>(s->GetCentralBuilding()) : nullptr;
            // A catapult already serving this target counts towards maxCats even when fully
            // crewed, so repeated calls top up crews before placing more.
            if (!cat || cat->GetPlayer() != A || cat->GetTarget() != T) continue;
            CZRHolder* crew = s->GetHolderObject();
            const int32_t have = crew ? crew->GetUnitCount() : 0, want = crew ? crew->GetMaxUnits() : 0;
            ++cats;
            built += have;
            if (have < want && !plan.AssignBuilders(static_cast<uint16_t>(cat->GetHandle()), cat->GetPos(),
                                                    static_cast<uint32_t>(want - have)))
                break;
        }
        const TPoint F = first->GetPos();
        while (cats < maxCats && plan.Free() > 0) {
            const TPoint spot = FindCatapultSpot(S, F.x, F.y, T);
            if (spot.x < 0 || spot.y < 0) break;
            CZRCatapult* cat = PlaceCatapultAt(spot.x, spot.y, A);
            if (!cat) break;
            // The stored target is what lets the loop above recognise this catapult in a later
            // call.
            cat->SetTarget(T);
            placed = true;
            lastSpot = spot;
            ++cats;
            auto* s = dynamic_cast<CZRSettlement*>(cat->GetSettlement());
            CZRHolder* crew = s ? s->GetHolderObject() : nullptr;
            const int32_t want = crew ? crew->GetMaxUnits() : 0;
            if (!plan.AssignBuilders(static_cast<uint16_t>(cat->GetHandle()), cat->GetPos(),
                                     static_cast<uint32_t>(std::max(0, want))))
                break;
        }
    }
    const int32_t given = plan.Execute(state, &attackers);

    size_t ranged = 0;
    for (uint16_t h : attackers) {
        CZRUnit* u = FindUnit(h);
        if (u && !u->GetCombatant().closeCombat) ++ranged;
    }
    const TPoint tpos = target->GetPos();
    // Crews already inside existing catapults count together with the build orders just given.
    if (AttackersWait(given + built, siege, ranged, attackers.size())) {
        for (uint16_t h : attackers) {
            auto* u = (FindUnit(h));
            if (!u) continue;
            w->ClearCommands(h, false);
            TPoint spot = FindCatapultSpot(S, u->GetPos().x, u->GetPos().y, T);
            // Without a spot of its own, the unit uses the last one placed in this call; if none
            // was placed, it keeps its running command.
            if (spot.x == -1 && spot.y == -1) {
                if (!placed) continue;
                spot = lastSpot;
            }
            const TPoint to = WaitingPoint(tpos, spot);
            if (w->PushCommand(h, "move", 0xFFFF, &to)) w->KillRunning(h);
            if (u->dwFlags & kSiegeHeroFlag) break;
        }
    } else {
        const char* cmd = t.gate ? "ai_attack_gate" : "attack";
        for (uint16_t h : attackers) {
            auto* u = (FindUnit(h));
            if (!u) continue;
            SiegeOrder(w, h, cmd, T, nullptr);
            if (u->dwFlags & kSiegeHeroFlag) break;
        }
    }
}

// ---- natives ----

namespace {

int SquadSiegeN(CScriptStack& st, const ScriptOperand&) {
    // Arguments are popped in the reverse of the order in the signature string, so both must
    // change together.
    const int32_t attackState = st.PopI32();
    const int32_t siegeState = st.PopI32();
    const int32_t maxCats = st.PopI32();
    auto* target = ZrCast<CZRScriptObj>(PopMapObj(st));
    TZRSquad* sq = SquadOfValue(st.PopI32());
    if (!sq || (sq->flags & kSquadNoOrders)) return kNativeDone;
    // Set even without a target. Builders then move to squads of their own in siegeState, while
    // the rest of this squad keeps attackState.
    sq->state = static_cast<uint16_t>(attackState);
    if (target) {
        // A copy, since RunSiege regroups some of these units into new squads and the member list
        // may change meanwhile.
        const std::vector<uint16_t> members = sq->Units;
        RunSiege(members, target, maxCats, static_cast<uint16_t>(siegeState));
    }
    return kNativeDone;
}

int ObjListSiegeN(CScriptStack& st, const ScriptOperand&) {
    const int32_t siegeState = st.PopI32();
    const int32_t maxCats = st.PopI32();
    auto* target = ZrCast<CZRScriptObj>(PopMapObj(st));
    ScriptListArg ol(st);
    if (target && ol.list) {
        const std::vector<uint16_t> units(ol.list->Handles().begin(), ol.list->Handles().end());
        RunSiege(units, target, maxCats, static_cast<uint16_t>(siegeState));
    }
    return kNativeDone;
}

}  // namespace

const std::vector<TZRAIFlaggedNative>& GetSiegeNatives() {
    static const std::vector<TZRAIFlaggedNative> s_Natives = {
        {"Squad::Siege", "void, Squad sq, Obj target, int max_cats, int nSiegeState, int nAttackState", SquadSiegeN},
        {"ObjList::Siege", "void, ObjList ol, Obj target, int max_cats, int nSiegeState", ObjListSiegeN},
    };
    return s_Natives;
}
