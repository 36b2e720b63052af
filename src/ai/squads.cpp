// squads.cpp -- see squads.h.
#include "ai/squads.h"

#include "ai/ai_hooks.h"
#include "ai/ai_scripts.h"
#include "ai/ai_world.h"
#include "ai/computer_player.h"
#include "ai/global_ai_game.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "game/world/state_hashes.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/object_errors.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"

#include <algorithm>
#include <cstdio>

// Sorts each player's units into squads and keeps the squads' values, destinations and sighted
// enemies up to date. An army counts a unit and passes it to AIAssignUnit(), which leaves it where
// it is, lets it join a matching squad nearby or founds a new one. Units know their squad by a
// 16-bit id made of the squad's index and the player, and the squad lists its members with the
// leader first. A changed destination is reported to the AI hooks before DestGAIKA is overwritten,
// since the report needs the old value too. Emptied squads stay in the army with eval 0 and are
// used again. The game itself is reached through the installed IZRSquadWorld.
ZR_IMPLEMENT_CLASS(TZRSquad, CZRThreadable, "TZRSquad")
ZR_IMPLEMENT_CLASS(CZRArmy, CZRPersistent, "CZRArmy")

namespace squads_detail {

// These bits lie above the low 16, which Look() matches against the player's masks.
constexpr uint32_t kLookHidden = 0x200000u, kLookUnit = 0x400000u, kLookBuilding = 0x800000u;

// Blank objects for loading. Such an army lacks even its placeholder squad until Persist() has
// read the squads.
CZRPersistent* MakeArmy() { return new CZRArmy(); }
CZRPersistent* MakeSquad() { return new TZRSquad(); }

int64_t Dist2(TPoint a, TPoint b) {
    // Widened before subtracting: points 70000 apart give 4,900,000,000, which no longer fits 32
    // bits.
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

// The integer square root of the distance (0xFFFF for anything past 32 bits of square).
uint32_t Distance(TPoint a, TPoint b) {
    const int64_t d2 = Dist2(a, b);
    // 65536 apart gives 4,294,967,296, one more than UINT32_MAX, and so reads as 65535, as do all
    // greater distances.
    return d2 > int64_t{UINT32_MAX} ? 0xFFFFu : ISqrt(static_cast<uint32_t>(d2));
}

// The limit itself still counts as close.
bool CloseBy(TPoint a, TPoint b) { return Distance(a, b) <= static_cast<uint32_t>(kSquadCloseBy); }

// Squad sums take the low 16 bits of a unit's value: 70000 counts as 70000 - 65536 = 4464. CZRArmy
// makes the same cut in its own sums.
int32_t Value16(uint16_t handle) { return static_cast<uint16_t>(EvalUnitByHandle(handle)); }

// The priority of the squad's execution-AI order (0 without one).
int16_t OrderPriority(const TZRSquad& sq) {
    CZRAI* ai = GetSquadAI(sq);
    // The order is an index into the computer player's list, negative for none. It is checked
    // against the list's size before use.
    if (!ai || sq.order < 0) return 0;
    const auto& orders = ai->GetExecutionAI().Orders();
    return static_cast<size_t>(sq.order) < orders.size() ? orders[static_cast<size_t>(sq.order)].priority : 0;
}

}  // namespace squads_detail

using namespace squads_detail;

void SetSquadWorld(IZRSquadWorld* world) { AIWorld().squadWorld = world; }
IZRSquadWorld* GetSquadWorld() { return AIWorld().squadWorld; }
uint32_t GetSquadLookIvl() { return AIWorld().squadLookIvl; }
// Zero must not get through, because FirstLookDelay() takes a remainder by the interval.
void SetSquadLookIvl(uint32_t ms) { AIWorld().squadLookIvl = ms ? ms : kDefaultSquadLookIvl; }

void RegisterSquadClasses() {
    CZRClassRegistry* r = GetClassRegistry();
    if (!r) return;
    // A number that already has a factory is left alone, so a repeated call changes nothing.
    if (!r->FindFactory(61)) r->Register(61, CZRArmy::s_ClassName, MakeArmy);
    if (!r->FindFactory(63)) r->Register(63, TZRSquad::s_ClassName, MakeSquad);
}

// ---- unit values ----

int32_t EvalUnit(const TZRSquadUnit& u) {
    // Attack and defence 10 + 20 + 5 + 5 = 40, level 1 and health 100 of 100 give 40 * 14 * 125 /
    // 1000 + 1 = 71; a fast unit has 17 in place of 14 and gets 86. The 1 added at the end gives a
    // unit without attack or defence a value of 1, where 0 would read as an empty squad.
    const int64_t sum = int64_t{u.minattack} + u.maxattack + u.defensemelee + u.defenserange;
    const int64_t level = int64_t{u.level} + 13 + ((u.unitFlags & kAIUnitFast) ? 3 : 0);
    const int64_t health = int64_t{u.health} + u.maxhealth / 4;
    const int64_t v = sum * level * health / 1000 + 1;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t EvalUnitByHandle(uint16_t handle) {
    IZRSquadWorld* const world = GetSquadWorld();
    if (!world) return 0;
    const TZRSquadUnit u = world->Unit(handle);
    return u.exists ? EvalUnit(u) : 0;
}

bool IsCivilUnit(uint16_t handle) {
    IZRSquadWorld* const world = GetSquadWorld();
    return world && world->Unit(handle).civil;
}

// ---- armies and squad look-ups ----

CZRArmy* GetArmy(int32_t player) {
    // Players count from 0. Owner -1 ends here too, so callers may pass a unit's owner unchecked
    // and test for null.
    if (player < 0 || player >= kGamePlayerCount) return nullptr;
    CZRPersistent* a = GetWorld().State().players[player].army.get();
    return a ? ZrCast<CZRArmy>(PersistentAsObject(a)) : nullptr;
}

TZRSquad* GetPlayerSquad(int32_t player, int32_t index) {
    CZRArmy* army = GetArmy(player);
    if (!army || index < 0 || static_cast<size_t>(index) >= army->Squads.size()) return nullptr;
    // The army keeps the squad. Since it is held through a pointer, it stays at its address when
    // NewSquad() makes the list grow.
    return army->Squads[static_cast<size_t>(index)].get();
}

// The low four bits are the player, the rest the index: 53 (0x35) is squad 3 of player 5. Id 0
// would be player 0's placeholder and so can stand for "none".
TZRSquad* GetSquadById(uint16_t id) { return id ? GetPlayerSquad(id & 15, id >> 4) : nullptr; }

TZRSquad* GetObjSquad(uint16_t unit) {
    IZRSquadWorld* const world = GetSquadWorld();
    return world ? GetSquadById(world->GetSquadField(unit)) : nullptr;
}

CZRAI* GetSquadAI(const TZRSquad& squad) { return GetComputerPlayer(squad.Player()); }

// ---- TZRSquad ----

TZRSquad::TZRSquad() = default;

TZRSquad::TZRSquad(CZRThreadManager* scheduler, uint16_t squadId) : CZRThreadable(scheduler, true, true), id(squadId) {
    AllocThreadSlots();
}

void TZRSquad::OnThread(ThreadEntry* entry) {
    if (entry->id == kSquadLookThread) {
        Look();
        return;
    }
    AILogLine("Invalid thread ID: %d", static_cast<int32_t>(entry->id));
}

uint16_t TZRSquad::GetLeader() const {
    IZRSquadWorld* const world = GetSquadWorld();
    // A first member that has gone gives 0xFFFF even if others remain; the second one doesn't step
    // in here.
    if (Units.empty() || !world || !world->Unit(Units[0]).exists) return 0xFFFF;
    return Units[0];
}

uint16_t TZRSquad::GetOrderGAIKA() const {
    if (order < 0) return 0;
    CZRAI* ai = GetSquadAI(*this);
    if (!ai) return 0;
    const auto& orders = ai->GetExecutionAI().Orders();
    if (static_cast<size_t>(order) >= orders.size()) return 0;
    const TZRAIOrder& o = orders[static_cast<size_t>(order)];
    // Other kinds of order have no GAIKA to offer and read as 0, like a squad without an order.
    return o.kind == kOrderSendSquad ? o.second : 0;
}

uint16_t TZRSquad::EffectiveDest() const {
    // A send order outranks the squad's own destination for as long as it is in force.
    const uint16_t o = GetOrderGAIKA();
    return o ? o : DestGAIKA;
}

// Gives 1 when the unit was added and 0 when it was listed already. A unit in another squad leaves
// that one first, so it is not a member of two.
int32_t TZRSquad::AddUnit(uint16_t handle) {
    IZRSquadWorld* const world = GetSquadWorld();
    const bool exists = world && world->Unit(handle).exists;
    if (exists) {
        const uint16_t cur = world->GetSquadField(handle);
        if (TZRSquad* old = GetSquadById(cur)) {
            // The field is cleared before the old squad lets the unit go, and set to the new id
            // after that. If the old squad is this one, the unit loses its rank and comes back at
            // the end of the list.
            world->SetSquadField(handle, 0);
            old->RemoveUnit(handle);
        }
        world->SetSquadField(handle, id);
    }
    if (std::find(Units.begin(), Units.end(), handle) != Units.end()) return 0;
    eval += Value16(handle);
    Units.push_back(handle);
    // The squad goes into the high half and the unit into the low one: unit 100 joining squad 53
    // folds in 0x00350064.
    FoldStateHash(&CZRGameHashes::ai, (uint32_t{id} << 16) | handle);
    // The first member brings the squad to life: its look thread starts and it appears on the AI's
    // map at that member's GAIKA. Later members change neither.
    if (GetGlobalAI() && Units.size() == 1) {
        Schedule(kSquadLookThread, FirstLookDelay());
        if (const uint16_t g = world ? world->ObjGAIKA(handle) : 0) AISquadMoved(id, 0, g);
    }
    return 1;
}

// Strikes the squad off the AI's books: its order, its place and its destination. The object
// itself stays in the army for NewSquad() to hand out again.
void TZRSquad::Died(uint16_t oldGAIKAIn) {
    if (CZRAI* ai = GetSquadAI(*this)) ai->GetExecutionAI().CancelSquadOrder(Index());
    AISquadMoved(id, oldGAIKAIn, 0);
    if (DestGAIKA) {
        AISquadDestChanged(id, DestGAIKA, 0);
        DestGAIKA = 0;
    }
}

int32_t TZRSquad::RemoveUnit(uint16_t handle) {
    IZRSquadWorld* const world = GetSquadWorld();
    // Read before the erase, after which Units[0] is already the next member.
    const bool wasLeader = !Units.empty() && Units[0] == handle && world && world->Unit(handle).exists;
    const uint16_t oldIn = GAIKAIn;
    const int32_t value = Value16(handle);
    auto it = std::find(Units.begin(), Units.end(), handle);
    if (it == Units.end()) return 0;
    Units.erase(it);
    // The value is measured now and may differ from the one added when the unit joined, for
    // instance after a loss of health. The last member therefore sets the sum to exactly 0, which
    // NewSquad() takes as free.
    eval = Units.empty() ? 0 : eval - value;
    if (eval == 0) {
        // Look() schedules itself again at every run, so it has to be stopped here.
        if (GetScheduler()) KillAllThreads();
        Died(oldIn);
        return 1;
    }
    if (GetGlobalAI() && wasLeader) {
        if (world->Unit(Units[0]).exists) {
            // The squad stands where its leader stands. With a new leader that may be another
            // GAIKA, which is reported as a move.
            const uint16_t g = world->ObjGAIKA(Units[0]);
            if (g != oldIn) AISquadMoved(id, oldIn, g);
            return 1;
        }
        Died(oldIn);
        return 0;
    }
    return 1;
}

// Sends the members to a point with one command, unless the squad takes no orders, in which case
// even its state and flags stay as they are.
void TZRSquad::SetCmdPoint(uint16_t s, uint16_t setFlags, uint16_t clearFlags, const std::string& command, TPoint p) {
    IZRSquadWorld* const world = GetSquadWorld();
    if (flags & kSquadNoOrders) return;
    state = s;
    // Clearing wins over setting: a bit in both masks ends up clear.
    const uint16_t newFlags = static_cast<uint16_t>((flags | setFlags) & ~clearFlags);
    // While the lock is on, AIAssignUnit() leaves the members in this squad, even if a command
    // leads to a new assignment on the way.
    flags = static_cast<uint16_t>(newFlags | kSquadLocked);
    // A copy, since handling a command may change the member list.
    const std::vector<uint16_t> members = Units;
    for (uint16_t h : members) {
        const TZRSquadUnit u = world ? world->Unit(h) : TZRSquadUnit{};
        if (!u.exists) continue;
        // The world can't be null here, as exists is true only for a unit that came from one.
        world->CommandPoint(h, command, p);
        // The members listed after a hero get no command of their own from this walk.
        if (u.objFlags & kAIObjHero) break;
    }
    flags = newFlags;
}

uint32_t TZRSquad::LookPhase() const {
    // The index times the golden ratio (a fraction of 2^32), moved by a sixteenth of the interval
    // per player: the squads a round forms together take indexes in a row, and such a row
    // spreads evenly over the interval however long it is.
    const uint32_t ivl = GetSquadLookIvl();
    // With an interval of 1000, player 0's squads 1 and 2 get the phases 618 and 236; squad 1 of
    // player 1 gets 680. The 32-bit overflow is wanted: it keeps just the fraction.
    const uint32_t mixed = static_cast<uint32_t>(Index()) * 0x9E3779B9u + (static_cast<uint32_t>(Player()) << 28);
    // The upper half of the product scales the fraction to 0..interval - 1 without a division.
    return static_cast<uint32_t>((uint64_t{mixed} * ivl) >> 32);
}

uint32_t TZRSquad::FirstLookDelay() const {
    const uint32_t ivl = GetSquadLookIvl();
    const uint32_t now = GetScheduler() ? GetScheduler()->GetTime() : 0;
    // At time 5200 with interval 1000 and phase 618 this gives (618 + 1000 - 200) % 1000 = 418, so
    // the first look falls at 5618 and later ones at 6618, 7618. The added interval keeps the
    // unsigned difference from going below zero.
    return (LookPhase() + ivl - now % ivl) % ivl;
}

// Builds Enemies anew from the members' sight circles and the map cells beneath them. The list
// follows the order of the cells and not the distance. The next look is scheduled at the end even
// if nobody could look, since nothing else keeps the thread going.
void TZRSquad::Look() {
    IZRSquadWorld* const world = GetSquadWorld();
    struct TLooker {
        TPoint pos;
        int32_t sight;
    };
    std::vector<TLooker> lookers;
    lookers.reserve(Units.size());
    int32_t bestSight = -1;
    size_t best = 0;
    TPoint bestPos{0, 0};
    auto inside = [&](const TLooker& l) {
        // One circle lies inside another when the distance plus its own radius is no more than the
        // other's: sight 300 at 100 away from a best of 500 gives 400 and is dropped, at 250 away
        // it gives 550 and is kept.
        return int64_t{Distance(l.pos, bestPos)} + l.sight <= bestSight;
    };
    // 1. Drop the gone and the dead, keep the largest sight, drop circles inside the best one.
    for (uint16_t h : Units) {
        const TZRSquadUnit u = world ? world->Unit(h) : TZRSquadUnit{};
        if (!u.exists || u.dead) continue;
        const TLooker l{u.pos, u.sight};
        // Strictly greater, so the earlier of two equal sights stays the best one.
        if (l.sight > bestSight) {
            best = lookers.size();
            bestSight = l.sight;
            bestPos = l.pos;
            lookers.push_back(l);
        } else if (!inside(l)) {
            lookers.push_back(l);
        }
    }
    // 2. The lookers before the best one, against the final best circle.
    {
        std::vector<TLooker> kept;
        kept.reserve(lookers.size());
        // Lookers after the best were already tested against it. The best one itself has to be
        // spared, as it lies inside its own circle.
        for (size_t i = 0; i < lookers.size(); ++i)
            if (i >= best || !inside(lookers[i])) kept.push_back(lookers[i]);
        lookers.swap(kept);
    }
    // 3.
    Enemies.clear();
    if (world && !lookers.empty()) {
        // 4. The circles' box, clipped to the map.
        TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const TLooker& l : lookers) {
            // The edges are worked out in 64 bits and cut to the 32-bit range, so a large sight
            // can't wrap round to the other side.
            box.left = std::min<int32_t>(box.left, static_cast<int32_t>(std::max<int64_t>(INT32_MIN, int64_t{l.pos.x} - l.sight)));
            box.top = std::min<int32_t>(box.top, static_cast<int32_t>(std::max<int64_t>(INT32_MIN, int64_t{l.pos.y} - l.sight)));
            box.right = std::max<int32_t>(box.right, static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{l.pos.x} + l.sight)));
            box.bottom = std::max<int32_t>(box.bottom, static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{l.pos.y} + l.sight)));
        }
        const TRect b = world->Bounds();
        // Raised to 0 as well as to the map's edge, so that no negative cell numbers arise below.
        box.left = std::max(box.left, std::max(b.left, 0));
        box.top = std::max(box.top, std::max(b.top, 0));
        box.right = std::min(box.right, b.right);
        box.bottom = std::min(box.bottom, b.bottom);
        // 5. What the player looks for and may see.
        const int32_t p = Player();
        const uint32_t see = world->SeeFlags(p), enemy = world->EnemyFlags(p);
        // A coarse filter that lets whole cells be skipped by their flags. What goes into Enemies
        // is decided by the enemy bits at the end.
        const uint32_t mask = ~see | enemy;
        // 6. The 256-unit cells, rows outer.
        std::vector<TZRLookObject> objects;
        if (box.left <= box.right && box.top <= box.bottom) {
            // Both end cells are included: a box from 200 to 600 covers the cells 0, 1 and 2.
            for (int32_t cy = box.top / 256; cy <= box.bottom / 256; ++cy)
                for (int32_t cx = box.left / 256; cx <= box.right / 256; ++cx) {
                    if ((world->CellFlags(cx, cy) & mask) == 0) continue;
                    objects.clear();
                    world->CellObjects(cx, cy, &objects);
                    for (const TZRLookObject& o : objects) {
                        if ((o.flags & mask) == 0 || !(o.flags & (kLookUnit | kLookBuilding)) || o.dead) continue;
                        // A hidden object counts only if its low 16 bits share one with what the
                        // player sees.
                        if ((o.flags & kLookHidden) && (o.flags & see & 0xFFFFu) == 0) continue;
                        bool in = false;
                        // One circle is enough. Squares are compared, which saves the root, and
                        // the rim counts as seen.
                        for (const TLooker& l : lookers)
                            if (Dist2(o.pos, l.pos) <= int64_t{l.sight} * l.sight) {
                                in = true;
                                break;
                            }
                        if (in && (o.flags & enemy & 0xFFFFu)) Enemies.push_back(o.handle);
                    }
                }
        }
    }
    // 7.
    Schedule(kSquadLookThread, GetSquadLookIvl());
}

// Loading and saving run through the same calls, so their order is the save format; a field moved
// or added here changes it.
void TZRSquad::Persist(CZRPersistStream& s) {
    CZRPersistSection sec(s, "squad");
    CZRThreadable::Persist(s);
    s.PersistInt(eval, "eval");
    s.PersistWord(SrcGAIKA, "SrcGAIKA");
    s.PersistWord(GAIKAIn, "GAIKAIn");
    s.PersistWord(DestGAIKA, "DestGAIKA");
    // The signed index travels as an unsigned word: -1 is written as 65535 and becomes -1 again
    // below.
    uint16_t o = static_cast<uint16_t>(order);
    s.PersistWord(o, "order");
    order = static_cast<int16_t>(o);
    s.PersistWord(state, "state");
    s.PersistWord(flags, "flags");
    s.PersistWord(id, "id");
    s.PersistInt(LastFight, "LastFight");
    {
        CZRPersistSection u(s, "Units");
        PersistHandleList(s, Units, "Unit");
    }
    {
        CZRPersistSection e(s, "Enemies");
        PersistHandleList(s, Enemies, "Unit");
    }
}

// ---- CZRArmy ----

CZRArmy::CZRArmy() = default;

CZRArmy::CZRArmy(CZRThreadManager* scheduler, int32_t player) : m_Player(player), m_Scheduler(scheduler) {
    // Index 0 is a placeholder whose id is just the player's number. The searches for squads start
    // at 1 because of it.
    Squads.push_back(std::make_unique<TZRSquad>(scheduler, static_cast<uint16_t>(player)));
}

CZRArmy::~CZRArmy() = default;

// Hands out the first emptied squad, or a new one at the end. A reused squad still has its old
// state, flags and GAIKAs, so the caller has to set them. Until a unit is added its eval is 0, and
// a second call would give the same squad again.
TZRSquad* CZRArmy::NewSquad() {
    for (size_t i = 1; i < Squads.size(); ++i)
        if (Squads[i]->eval == 0) return Squads[i].get();
    // The index has 12 bits of the id: 4095 for player 15 is 65535, the last one there is. A full
    // army gives null.
    if (Squads.size() > kMaxSquadIndex) return nullptr;
    const uint16_t squadId = static_cast<uint16_t>((Squads.size() << 4) | static_cast<size_t>(m_Player));
    // A loaded army has no scheduler of its own and uses the game's.
    Squads.push_back(std::make_unique<TZRSquad>(m_Scheduler ? m_Scheduler : GetGameScheduler(0), squadId));
    return Squads.back().get();
}

int32_t CZRArmy::GetClassCount(const std::string& name) const {
    // Looked up with find(), so asking for an unknown class doesn't add an entry to the saved
    // table.
    auto it = ClassCount.find(name);
    return it == ClassCount.end() ? 0 : it->second;
}

int32_t CZRArmy::TotalSquadEval() const {
    int32_t sum = 0;
    for (const auto& sq : Squads) sum += sq->eval;
    return sum;
}

bool CZRArmy::IsCounted(uint16_t handle) const { return m_Counted.count(handle) != 0; }

// Counts the unit once, however often it is called, but assigns it each time with its present
// GAIKA as the destination.
void CZRArmy::AddUnit(uint16_t handle) {
    IZRSquadWorld* const world = GetSquadWorld();
    if (!world) return;
    const TZRSquadUnit u = world->Unit(handle);
    if (!u.exists || (u.unitFlags & kAIUnitIgnored)) return;
    if (m_Counted.insert(handle).second) {
        // The same 16-bit cut as in the squads' sums.
        const int32_t v = static_cast<uint16_t>(EvalUnit(u));
        if (u.civil) {
            CivEval += v;
            ++CivUnits;
        } else {
            MilEval += v;
            ++MilUnits;
        }
        ++ClassCount[u.className];
    }
    AIAssignUnit(handle, world->ObjGAIKA(handle));
}

void CZRArmy::RemoveUnit(uint16_t handle) {
    IZRSquadWorld* const world = GetSquadWorld();
    if (!world) return;
    const TZRSquadUnit u = world->Unit(handle);
    if (u.unitFlags & kAIUnitIgnored) return;
    // The squad is left before the count is looked at, so a unit that was not counted leaves it as
    // well.
    const uint16_t cur = world->GetSquadField(handle);
    if (TZRSquad* sq = GetSquadById(cur)) {
        world->SetSquadField(handle, 0);
        sq->RemoveUnit(handle);
    }
    if (m_Counted.erase(handle) == 0) return;
    const int32_t v = u.exists ? static_cast<uint16_t>(EvalUnit(u)) : 0;
    if (u.civil) {
        CivEval -= v;
        --CivUnits;
    } else {
        MilEval -= v;
        --MilUnits;
    }
    auto it = ClassCount.find(u.className);
    // The entry stays at 0 and is not erased.
    if (it != ClassCount.end()) --it->second;
}

void CZRArmy::Persist(CZRPersistStream& s) {
    {
        CZRPersistXMLSection army(s, "army");
        s.PersistInt(MilEval, "MilEval");
        s.PersistInt(MilUnits, "MilUnits");
        s.PersistInt(CivEval, "CivEval");
        s.PersistInt(CivUnits, "CivUnits");
    }
    {
        CZRPersistSection sec(s, "Squads");
        uint32_t count = static_cast<uint32_t>(Squads.size());
        {
            CZRPersistXMLSection props(s, "properties");
            s.PersistDword(count, "count");
        }
        if (s.IsLoading) {
            // Every army has its placeholder; indexes stop at 4095.
            if (count == 0 || count > uint32_t{kMaxSquadIndex} + 1) throw CZRPersistException(ERR_INVALIDFORMAT);
            Squads.clear();
        }
        for (uint32_t i = 0; i < count; ++i) {
            CZRPersistXMLSection object(s, "object");
            // Saving passes the existing squad; loading starts with null and lets the stream make
            // the object.
            TZRSquad* sq = s.IsLoading ? nullptr : Squads[i].get();
            PersistObjPtr(sq, s, "Squad");
            if (!s.IsLoading) continue;
            if (!sq) throw CZRPersistException(ERR_INVALIDFORMAT);
            // The army takes ownership at once, so the squad is freed with it if the id check
            // below throws.
            Squads.emplace_back(sq);
            // The id must be this army's squad at this index.
            if (i == 0) m_Player = sq->id & 15;
            if (sq->id != static_cast<uint16_t>((i << 4) | static_cast<uint32_t>(m_Player)))
                throw CZRPersistException(ERR_INVALIDFORMAT);
        }
    }
    {
        CZRPersistSection sec(s, "ClassCount");
        uint32_t count = static_cast<uint32_t>(ClassCount.size());
        {
            CZRPersistXMLSection props(s, "properties");
            s.PersistDword(count, "count");
        }
        if (s.IsLoading) {
            // A count that the rest of the data can't hold at eight bytes an entry is refused
            // before the loop starts.
            if (CZRPersistPort* port = s.GetPort(); port && uint64_t{count} * 8 > port->Remaining())
                throw CZRPersistException(ERR_INVALIDFORMAT);
            ClassCount.clear();
            for (uint32_t i = 0; i < count; ++i) {
                std::string name;
                int32_t n = 0;
                {
                    CZRPersistXMLSection key(s, "key");
                    s.PersistString(name, "UC");
                }
                {
                    CZRPersistXMLSection value(s, "value");
                    s.PersistInt(n, "UC");
                }
                ClassCount[name] = n;
            }
        } else {
            for (auto& [name, n] : ClassCount) {
                // A map's key is const and the stream wants a string it may write to, hence the
                // copy.
                std::string key = name;
                {
                    CZRPersistXMLSection k(s, "key");
                    s.PersistString(key, "UC");
                }
                {
                    CZRPersistXMLSection v(s, "value");
                    s.PersistInt(n, "UC");
                }
            }
        }
    }
    {
        // The units counted into the army (ascending handles).
        CZRPersistSection sec(s, "Counted");
        std::vector<uint16_t> counted(m_Counted.begin(), m_Counted.end());
        PersistHandleList(s, counted, "Unit");
        if (s.IsLoading) m_Counted = std::set<uint16_t>(counted.begin(), counted.end());
    }
    // The scheduler is not part of the save; NewSquad() falls back on the game's when it is null.
    if (s.IsLoading) m_Scheduler = nullptr;
}

// Gives false when an army sits in another player's slot or when a member's handle belongs to
// something other than a unit. Players without an army and handles without an object pass.
bool CheckArmiesAfterLoad() {
    IZRSquadWorld* const world = GetSquadWorld();
    for (int32_t p = 0; p < kGamePlayerCount; ++p) {
        CZRPersistent* a = GetWorld().State().players[p].army.get();
        if (!a) continue;
        CZRArmy* army = ZrCast<CZRArmy>(PersistentAsObject(a));
        if (!army || army->GetPlayer() != p) return false;
        for (const auto& sq : army->Squads)
            for (uint16_t h : sq->Units)
                if (world && !world->IsUnitOrNothing(h)) return false;
    }
    return true;
}

// ---- assignment ----

TZRSquad* AIAssignUnit(uint16_t handle, uint16_t g) {
    // Finds the squad for a unit bound for GAIKA g and returns the one it ends up in, or null. The
    // first rule that fits decides: hero, attached to a hero, locked squad, staying, joining,
    // leading its squad on, founding one. A leader that moves has its members assigned again
    // through this same function.
    IZRSquadWorld* const world = GetSquadWorld();
    if (!world) return nullptr;
    const TZRSquadUnit u = world->Unit(handle);
    // 1.
    if (!u.exists || (u.unitFlags & kAIUnitIgnored)) return nullptr;
    CZRArmy* army = GetArmy(u.owner);
    if (!army) return nullptr;
    TZRSquad* sq = GetSquadById(world->GetSquadField(handle));
    // 2. Heroes own a squad with the units attached to them.
    if (u.objFlags & kAIObjHero) {
        if (sq) {
            // A hero's squad keeps its members, state and flags; just the destination changes.
            if (sq->DestGAIKA != g) {
                AISquadDestChanged(sq->id, sq->DestGAIKA, g);
                sq->DestGAIKA = g;
            }
            return sq;
        }
        TZRSquad* n = army->NewSquad();
        if (!n) return nullptr;
        n->state = 0;
        n->LastFight = 0;
        // The squad may be a reused one, so what it remembers of its former life is wiped first.
        n->DestGAIKA = n->GAIKAIn = n->SrcGAIKA = 0;
        n->flags = (u.unitFlags & kAIUnitOwnSquad) ? kSquadNoOrders : 0;
        AISquadDestChanged(n->id, 0, g);
        n->DestGAIKA = g;
        // The hero goes in first and is thus the leader, Units[0].
        n->AddUnit(handle);
        for (uint16_t a : world->HeroArmy(handle))
            if (world->Unit(a).exists) n->AddUnit(a);
        return n;
    }
    // 3. Units attached to a hero go with the hero's squad.
    if (u.hero != 0xFFFF && world->Unit(u.hero).exists) {
        TZRSquad* hs = GetSquadById(world->GetSquadField(u.hero));
        // The hero has no squad yet. The unit is brought in with it when the hero is assigned.
        if (!hs) return nullptr;
        if (world->GetSquadField(handle) != hs->id) hs->AddUnit(handle);
        return hs;
    }
    // 4.
    const uint16_t leaderHandle = sq && !sq->Units.empty() ? sq->Units[0] : 0xFFFF;
    const TZRSquadUnit leader = leaderHandle != 0xFFFF ? world->Unit(leaderHandle) : TZRSquadUnit{};
    const bool isLeader = leader.exists && leaderHandle == handle;
    // 5.
    if (!isLeader && sq && (sq->flags & kSquadLocked)) return sq;
    // 6. The signature.
    uint16_t sigOrder = 0, sigState = 0, sigFlags = u.civil ? kSquadCivil : 0;
    // A squad can be joined when its order's GAIKA, state and flags equal these. A unit without a
    // squad looks for state 0, no order and only the civil flag if it is civil, which keeps it
    // apart from military squads.
    if (sq) {
        sigOrder = sq->GetOrderGAIKA();
        sigState = sq->state;
        sigFlags = sq->flags;
    }
    if (u.unitFlags & kAIUnitOwnSquad) sigFlags |= kSquadNoOrders;
    const int32_t lastFight = sq ? sq->LastFight : 0;
    const uint16_t src = sq ? sq->SrcGAIKA : 0;
    const uint32_t freedom = u.unitFlags & kAIUnitFreedom;
    // 7. Staying.
    if (sq && sq->DestGAIKA == g && !isLeader && leader.exists && !(leader.objFlags & kAIObjHero) && CloseBy(u.pos, leader.pos))
        return sq;
    // 8. Joining.
    if (!u.ship && !(sq && (sq->flags & kSquadLocked))) {
        // The lowest index that fits wins, not the nearest squad.
        for (size_t i = 1; i < army->Squads.size(); ++i) {
            TZRSquad* t = army->Squads[i].get();
            if (t->DestGAIKA != g || t->state != sigState || t->flags != sigFlags) continue;
            if (t->Units.empty() || t->Units.size() >= static_cast<size_t>(kSquadMaxMembers)) continue;
            if (t->GetOrderGAIKA() != sigOrder) continue;
            const uint16_t lh = t->Units[0];
            if (lh == handle) continue;
            const TZRSquadUnit l = world->Unit(lh);
            // Squads led by a hero or a ship take no one in this way, and druids keep to druids.
            if (!l.exists || (l.objFlags & kAIObjHero) || l.ship || l.druid != u.druid) continue;
            if ((l.unitFlags & kAIUnitFreedom) != freedom || !CloseBy(u.pos, l.pos)) continue;
            // The unit's own squad fits before another one did, so it stays.
            if (t == sq) return t;
            const uint16_t dest = isLeader ? sq->DestGAIKA : g;
            // Copied before AddUnit() takes the leader out of its old squad, which changes that
            // list.
            const std::vector<uint16_t> rest = isLeader ? sq->Units : std::vector<uint16_t>{};
            t->AddUnit(handle);
            t->LastFight = std::max(t->LastFight, lastFight);
            // Those left behind are assigned again with their old destination. They may follow
            // into the new squad only if that destination suits it.
            for (uint16_t m : rest)
                if (m != handle && world->Unit(m).exists) AIAssignUnit(m, dest);
            return GetSquadById(world->GetSquadField(handle));
        }
    }
    // 9. A leader without a squad to join: the squad follows it.
    if (isLeader) {
        // The squad already goes to g when its members are assigned with the old destination. If
        // the two differ, none of them can pass as staying; each has to find or found a squad
        // until it is sent to g itself.
        const uint16_t oldDest = sq->DestGAIKA;
        if (sq->DestGAIKA != g) {
            AISquadDestChanged(sq->id, sq->DestGAIKA, g);
            sq->DestGAIKA = g;
        }
        // A locked squad changes its destination as a whole, without sorting its members anew.
        if (sq->flags & kSquadLocked) return sq;
        const std::vector<uint16_t> rest = sq->Units;
        for (uint16_t m : rest)
            if (m != handle && world->Unit(m).exists) AIAssignUnit(m, oldDest);
        return GetSquadById(world->GetSquadField(handle));
    }
    // 10. A squad of its own.
    const int16_t priority = sq ? OrderPriority(*sq) : 0;
    // Read before AddUnit() below: if the unit was the last one in its old squad, that squad's
    // order is cancelled on the way.
    const int32_t sqPlayer = sq ? sq->Player() : -1;
    TZRSquad* n = army->NewSquad();
    // With the army full the unit stays where it was, which may be nowhere.
    if (!n) return sq;
    n->state = sigState;
    n->SrcGAIKA = src;
    n->LastFight = lastFight;
    n->flags = sigFlags;
    AISquadDestChanged(n->id, n->DestGAIKA, g);
    n->DestGAIKA = g;
    n->AddUnit(handle);
    // The new squad carries on with the old one's send order, provided that the unit still belongs
    // to the same player.
    if (sigOrder && u.owner == sqPlayer)
        if (CZRAI* ai = GetComputerPlayer(u.owner)) ai->GetExecutionAI().AddOrder(priority, kOrderSendSquad, n->Index(), sigOrder);
    return n;
}

// Takes the units out of their squads and groups them anew among themselves; out receives the id
// of each squad founded, and those squads get the given state at the end.
void SquadizeUnits(const std::vector<uint16_t>& units, std::vector<uint32_t>* out, uint16_t state) {
    IZRSquadWorld* const world = GetSquadWorld();
    out->clear();
    if (!world) return;
    for (uint16_t h : units) {
        const TZRSquadUnit u = world->Unit(h);
        if (!u.exists) continue;
        CZRArmy* army = GetArmy(u.owner);
        if (!army) continue;
        TZRSquad* sq = GetSquadById(world->GetSquadField(h));
        uint16_t oldFlags = u.civil ? kSquadCivil : 0, orderG = 0, dest = 0, src = 0;
        int32_t fight = 0;
        int16_t priority = 0;
        // Noted before the unit moves, since leaving may empty the old squad and wipe its order
        // and destination.
        if (sq) {
            oldFlags = sq->flags;
            orderG = sq->GetOrderGAIKA();
            dest = sq->DestGAIKA;
            src = sq->SrcGAIKA;
            fight = sq->LastFight;
            priority = OrderPriority(*sq);
        } else {
            dest = world->ObjGAIKA(h);
        }
        TZRSquad* k = army->NewSquad();
        if (!k) continue;
        // The lock is not carried over, because a locked squad's unit could not join another one
        // below.
        k->flags = static_cast<uint16_t>((oldFlags | ((u.unitFlags & kAIUnitOwnSquad) ? kSquadNoOrders : 0)) & ~kSquadLocked);
        // A passing mark: state is part of what must match for joining, so the units gather with
        // others that have the mark and not with ordinary squads.
        k->state = 0xFFFF;
        k->LastFight = fight;
        k->SrcGAIKA = src;
        AISquadDestChanged(k->id, k->DestGAIKA, dest);
        k->DestGAIKA = dest;
        k->AddUnit(h);
        if (orderG)
            if (CZRAI* ai = GetComputerPlayer(u.owner)) ai->GetExecutionAI().AddOrder(priority, kOrderSendSquad, k->Index(), orderG);
        TZRSquad* r = AIAssignUnit(h, dest);
        // A size of 1 means that the unit founded the squad. Of three units close together the
        // first is listed, the others make it 2 and 3 and add nothing, so the id appears once.
        if (r && r->Units.size() == 1) out->push_back(r->id);
    }
    // Done after the loop; a squad given its final state earlier could no longer be joined by the
    // units still to come.
    for (uint32_t id : *out)
        if (TZRSquad* sq = GetSquadById(static_cast<uint16_t>(id))) sq->state = state;
}

std::string DescribeArmies() {
    std::string out;
    // snprintf() cuts a line at 255 characters, so a very long class name is shortened.
    char line[256];
    for (int32_t p = 0; p < kGamePlayerCount; ++p) {
        CZRArmy* army = GetArmy(p);
        if (!army) continue;
        // Players are printed from 1, whereas the low four bits of the squad ids below count them
        // from 0.
        std::snprintf(line, sizeof line, "army %d military %d eval %d civil %d eval %d\n", p + 1, army->MilUnits,
                      army->MilEval, army->CivUnits, army->CivEval);
        out += line;
        for (const auto& [name, count] : army->ClassCount) {
            std::snprintf(line, sizeof line, "  class %s %d\n", name.c_str(), count);
            out += line;
        }
        for (const auto& sq : army->Squads) {
            // Leaves out the placeholder and emptied squads waiting for reuse.
            if (sq->eval == 0) continue;
            std::snprintf(line, sizeof line, "  squad %u eval %d members %zu GAIKAIn %u DestGAIKA %u order %d state %s\n",
                          sq->id, sq->eval, sq->Size(), sq->GAIKAIn, sq->DestGAIKA, sq->order,
                          GetAIStateName(sq->state).c_str());
            out += line;
        }
        // The computer player's send orders, pending (priority above 0) or started (0).
        if (CZRAI* ai = GetComputerPlayer(p)) {
            const std::vector<TZRAIOrder>& orders = ai->GetExecutionAI().Orders();
            for (size_t i = 0; i < orders.size(); ++i) {
                if (orders[i].kind != kOrderSendSquad) continue;
                std::snprintf(line, sizeof line, "  send-order %zu squad %d gaika %u priority %d\n", i, orders[i].first,
                              orders[i].second, orders[i].priority);
                out += line;
            }
        }
    }
    if (CZRGlobalAI* ga = GetGlobalAI())
        for (size_t g = 1; g < ga->GetGAIKACount(); ++g) {
            const auto& list = ga->GetGAIKA(static_cast<uint16_t>(g)).squads;
            if (list.empty()) continue;
            out += "gaika " + std::to_string(g) + " squads";
            for (uint16_t id : list) out += " " + std::to_string(id);
            out += "\n";
        }
    return out;
}
