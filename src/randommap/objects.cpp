// objects.cpp -- placing the game objects of a PlaceGameObjects block: settlements by set name,
// single objects and groups by class, teleports in linked pairs far apart.
//
// The tries are shared out so that every entry progresses evenly: a minimum pass up to each
// entry's minimum, then a maximum pass up to its maximum. Candidate points slide down the
// influence map to quiet places and keep the entry's minimum distance; valuable objects are now
// and then put where they even out the players' benefit.
#include "engine/core/debug_trace.h"
#include "engine/core/det_math.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/buildings/teleport.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/world/game_state.h"
#include "game/world/ports/computer_player.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_script.h"
#include "randommap/rnd_map.h"

#include <algorithm>
#include <cmath>

namespace objects_detail {

// These limits bound the random searches, so a crowded map ends in a failed try instead of an
// endless loop.
constexpr int32_t kCandidateTries = 100;
constexpr int32_t kPairTries = 100;
constexpr int32_t kBalanceCandidates = 100;
// Player numbers count from 1 while a player index counts from 0, so 15 here is index 14 on the
// finished object.
constexpr int32_t kWildPlayer = 15;    // player number of placed objects (index 14)
constexpr int32_t kRescuePlayer = 16;  // player number of rescue objects (index 15)
constexpr int32_t kWolfLevel = 13;

// Every draw advances the one generator in the world state. Adding, dropping or reordering a draw
// therefore changes every later result of the same seed. Both bounds are included: the trace
// prints the number of values, 4 for Draw(0, 3).
int32_t Draw(int32_t lo, int32_t hi) {
    const int32_t v = GetWorld().State().syncRandom.Random(lo, hi);
    DebugTrace("Rnd(%d) = %d\n", (hi > lo ? hi - lo : lo - hi) + 1, v);
    return v;
}

// The squares are summed in 64 bits and clamped, because ISqrt takes 32 bits. Distances beyond
// about 65535 all come out as that value.
uint32_t Distance(TPoint a, TPoint b) {
    const int64_t dx = a.x - b.x, dy = a.y - b.y;
    const int64_t d = dx * dx + dy * dy;
    return ISqrt(d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d));
}

CZRScriptClass* FindClass(const std::string& name) {
    CZRSCRegistry* reg = GetSCRegistry();
    return reg && !name.empty() ? reg->FindClass(name.c_str()) : nullptr;
}

// An unset class property counts as 0, so the marker value does not leak into margins or
// population sums.
int32_t Property(int32_t v) { return v == kUnsetInt ? 0 : v; }

// Takes back an object the placement made, and the settlement made for it.
void Remove(CZRMap& map, CZRMapObj* o, int32_t settlement) {
    if (o)
        if (auto* so = ZrCast<CZRScriptObj>(o)) so->Erase();
    // An index of -1 means the placement made no settlement, and then there is nothing to delete.
    if (settlement >= 0) map.DeleteSettlement(settlement);
}

}  // namespace objects_detail

void CZRRandomMapGenerator::PlaceGameObjects(TGameObjEntry* entries, int32_t count) {
    using namespace objects_detail;
    // A total of -1 marks a slot without a player; AddBenefit and BenefitSpread skip such slots.
    // The slots of real players start at 0 below.
    for (float& b : m_Benefit) b = -1.0f;
    const int32_t slots = std::min(static_cast<int32_t>(m_TemplateSlots.size()), kRaceEntries);
    for (int32_t i = 0; i < slots; ++i)
        if (m_Races[i].player >= 0 && m_Races[i].player < kBenefitSlots) m_Benefit[m_Races[i].player] = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        TGameObjEntry& e = entries[k];
        e.tries = 0;
        e.placed = 0;
        for (int32_t i = 0; i < slots; ++i) {
            const TRmRaceEntry& r = m_Races[i];
            if (r.player < 0) continue;
            // The players' own towns and villages go in as points already placed, so the entry's
            // minimum distance holds against them too. They do not count towards its quota.
            if (e.setName == "Town") e.placedPoints.push_back(TPoint{r.townX, r.townY});
            else if (e.setName == "Village") e.placedPoints.push_back(TPoint{r.villageX, r.villageY});
        }
    }
    // The two passes: the entry whose share of its quota lags most behind the pass's progress.
    auto pass = [&](int64_t from, int64_t total, int32_t TGameObjEntry::*quota, int32_t chances) {
        // Example with quotas A 1 and B 3, total 4. At i=0 A scores |1/1 - 0| = 1 and B |1/3 - 0|
        // = 0.33, so B goes first. At i=1 B wins again with 0.42 against 0.75. At i=2 both score
        // 0.5 and A, the earlier entry, takes the tie. B gets the last try.
        for (int64_t i = from; i < total; ++i) {
            TGameObjEntry* chosen = nullptr;
            float best = 10000.0f;
            for (int32_t k = 0; k < count; ++k) {
                TGameObjEntry& e = entries[k];
                // An entry with a quota of 0 or less is skipped here, which also keeps the
                // division below from dividing by zero.
                if (e.tries >= e.*quota) continue;
                const float score = std::fabs(static_cast<float>(e.tries + 1) / static_cast<float>(e.*quota) -
                                              static_cast<float>(i) / static_cast<float>(total));
                if (score < best) {
                    best = score;
                    chosen = &e;
                }
            }
            if (!chosen) break;
            // One draw in `chances` asks for a balanced placement: one try in four in the minimum
            // pass, one in two in the maximum pass.
            const int32_t r = Draw(0, chances - 1);
            if (PlaceGameObj(*chosen, r == 0)) ++chosen->placed;
            // A failed try is used up like a successful one, so an entry can end below its
            // minimum.
            ++chosen->tries;
        }
    };
    int64_t mins = 0, maxs = 0;
    for (int32_t k = 0; k < count; ++k) {
        mins += std::max(entries[k].minCount, 0);
        maxs += std::max(entries[k].maxCount, 0);
    }
    pass(0, mins, &TGameObjEntry::minCount, 4);
    // The maximum pass starts its count at the sum of the minimums and keeps the tries already
    // made. With minimums 2 and 0 and maximums 2 and 2, it runs for i = 2 and 3 and both tries go
    // to the second entry. If the maximums add up to no more than the minimums, it does nothing.
    pass(mins, maxs, &TGameObjEntry::maxCount, 2);

    DebugTrace("\nGame Objects placed:\n");
    for (int32_t k = 0; k < count; ++k) {
        const TGameObjEntry& e = entries[k];
        if (e.setName.empty()) DebugTrace("  %s", e.className.c_str());
        else DebugTrace("  Settlement %s", e.setName.c_str());
        DebugTrace(": %d (%d-%d)\n", e.placed, e.minCount, e.maxCount);
    }
}

// Places one try of an entry and returns whether it counts as placed. Teleports take a branch of
// their own and return before the benefit and house bonus steps.
bool CZRRandomMapGenerator::PlaceGameObj(TGameObjEntry& e, bool balance) {
    using namespace objects_detail;
    const CZRScriptClass* cls = FindClass(e.className);
    if (cls && cls->IsHeirOf("Teleport")) {
        int32_t percent = 0;
        // ReadConstant returns null on success, so a result here means the constant is missing and
        // no teleport is placed.
        if (ReadConstant("TeleportMinDist", &percent)) return false;
        const TRect& b = m_Map.GetBounds();
        // The minimum distance is a percentage of the map width: 50 percent of 16384 is 8192. The
        // product is formed in 64 bits so that it cannot overflow on the way.
        const int64_t minDist = static_cast<int64_t>(b.right - b.left + 1) * percent / 100;
        TPoint p1{}, p2{};
        bool apart = false;
        // Both points are drawn anew on each round. Keeping a first point near the middle of the
        // map could make a distant partner impossible.
        for (int32_t i = 0; i < kPairTries && !apart; ++i) {
            if (!FindCandidatePoint(e, &p1) || !FindCandidatePoint(e, &p2)) return false;
            apart = static_cast<int64_t>(Distance(p1, p2)) >= minDist;
        }
        if (!apart) return false;
        CZRMapObj* first = nullptr;
        CZRMapObj* second = nullptr;
        if (!PlaceObjectAt(e, p1, &first)) {
            Remove(m_Map, first, m_LastSettlement);
            return false;
        }
        // The next PlaceObjectAt overwrites m_LastSettlement, so the first teleport's settlement
        // is kept here for the case that the pair has to be taken back.
        const int32_t firstSettlement = m_LastSettlement;
        if (!PlaceObjectAt(e, p2, &second)) {
            Remove(m_Map, second, m_LastSettlement);
            Remove(m_Map, first, firstSettlement);
            return false;
        }
        auto* a = ZrCast<CZRTeleport>(first);
        auto* c = ZrCast<CZRTeleport>(second);
        if (a && c) a->LinkTo(c);
        // A linked pair counts as one placed object, so an entry with three successful tries
        // leaves six teleports on the map.
        return true;
    }

    CZRMapObj* made = nullptr;
    // The balanced branch gathers up to 100 candidates and takes the one that leaves the players'
    // totals most even. A search that fails just leaves one candidate fewer.
    if (balance && e.benefit > 0) {
        std::vector<TPoint> candidates;
        for (int32_t i = 0; i < kBalanceCandidates; ++i) {
            TPoint p{};
            if (FindCandidatePoint(e, &p)) candidates.push_back(p);
        }
        if (candidates.empty()) return false;
        // ChooseBalancedPoint already writes the new totals into m_Benefit, so this branch must
        // not call AddBenefit as well.
        const int32_t k = ChooseBalancedPoint(candidates, e.benefit);
        if (!PlaceObjectAt(e, candidates[static_cast<size_t>(k)], &made)) return false;
    } else {
        TPoint p{};
        if (!FindCandidatePoint(e, &p) || !PlaceObjectAt(e, p, &made)) return false;
        // Here the benefit is booked after the object stands, so a failed placement leaves the
        // totals alone.
        AddBenefit(m_Benefit, p, e.benefit);
    }
    // PlaceObjectAt has already run SetStartingPopulation, which halves maxpop for a town hall.
    // Adding the house bonus afterwards keeps the bonus whole.
    if (auto* building = ZrCast<CZRBuilding>(made)) {
        auto* s = ZrCast<CZRSettlement>(m_Map.GetSettlement(m_LastSettlement));
        const CZRScriptClass* bc = building->GetScriptClass();
        if (s && bc) s->maxpop += Property(bc->m_house_pop_bonus);
    }
    return true;
}

// Draws a cell within the margins, moves it to a quiet place unless the entry wants water, and
// checks the minimum distance. The first point that passes is written to out; after 100 misses the
// result is false and out is untouched.
bool CZRRandomMapGenerator::FindCandidatePoint(const TGameObjEntry& e, TPoint* out) {
    using namespace objects_detail;
    // Margins are counted in cells of 32 units. These defaults hold for an entry with neither a
    // set name nor a class.
    int32_t mx = 10, my = 10;
    if (e.setName.empty()) {
        if (!e.className.empty()) {
            const CZRScriptClass* cls = FindClass(e.className);
            // Without its class the margins are unknown: the entry cannot be placed.
            if (!cls) return false;
            // The radius is turned into cells with at least one to spare: radius 0 gives 1, radius
            // 32 gives 2. For radius 32 the margins are then 4 and 8 cells.
            const int32_t d = (Property(cls->m_radius) + 32) / 32;
            mx = d + 2;
            my = d + 6;
        }
    } else {
        mx = my = 0;
        // The template itself is picked later, by the people at the final point. The margins must
        // therefore fit the largest template whose name contains the set name. A width of 640 asks
        // for 22 cells.
        for (const TRmSettlementTemplate& t : m_Templates->GetTemplates())
            if (t.name.find(e.setName) != std::string::npos) {
                mx = std::max(mx, t.width / 32 + 2);
                my = std::max(my, t.height / 32 + 2);
            }
    }
    const int32_t W = static_cast<int32_t>(m_Map.GetTerrain()->GetHeightGrid().GetWidth() / 32);
    const int32_t H = static_cast<int32_t>(m_Map.GetTerrain()->GetHeightGrid().GetHeight() / 32);
    for (int32_t i = 0; i < kCandidateTries; ++i) {
        // The margin is kept on both sides. With W = 128 and mx = 10 the draw is 0 to 107, so cx
        // runs from 10 to 117 and x from 320 to 3744.
        const int32_t cx = Draw(0, W - 2 * mx - 1) + mx;
        const int32_t cy = Draw(0, H - 2 * my - 1) + my;
        TPoint p{cx * 32, cy * 32};
        // Water entries stay where they were drawn and need a sea cell there. Others slide down
        // the influence map, so p can end far from the drawn cell; if no place within infMax is
        // reached, the next try draws again.
        if (e.water == 1) {
            if (!IsSeaCell(p.x, p.y)) continue;
        } else if (!FollowInfluenceDownhill(p.x, p.y, e.infMax)) {
            continue;
        }
        if (e.minDist != 0) {
            bool apart = true;
            // This check comes after the slide because neighbouring starts can end in the same
            // quiet cell. A distance equal to minDist is enough.
            for (const TPoint& q : e.placedPoints)
                if (static_cast<int64_t>(Distance(p, q)) < e.minDist) {
                    apart = false;
                    break;
                }
            if (!apart) continue;
        }
        *out = p;
        return true;
    }
    return false;
}

// Creates the entry's object or settlement at p, stamps its influence and records the point.
// Callers read the settlement made from m_LastSettlement, which stays -1 when nothing was placed.
bool CZRRandomMapGenerator::PlaceObjectAt(TGameObjEntry& e, TPoint p, CZRMapObj** outObject) {
    using namespace objects_detail;
    if (outObject) *outObject = nullptr;
    m_LastSettlement = -1;
    int32_t index = -1;
    if (!e.setName.empty()) {
        // The people nearest to the point decide the template prefix, for example "Rome Village"
        // or "Gaul Village"; one match is then drawn at random.
        const int32_t race = GetRaceAtPoint(p.x, p.y);
        index = PickTemplateByPrefix(std::string(race ? "Rome " : "Gaul ") + e.setName);
    }
    const int32_t player = e.rescue ? kRescuePlayer : kWildPlayer;
    // Groups are created here, yet the result is false. The try is spent and the group stays on
    // the map, but it does not count as placed and brings no benefit.
    if (e.maxGroup > 1) {
        if (!e.className.empty()) PlaceGroup(e, p);
        return false;
    }
    if (!m_Relief) return false;
    CZRMapObj* made = nullptr;
    int32_t settlement = -1;
    // ImportMapObjects returns null on success. A negative index together with a class name asks
    // for a single object instead of a template.
    if (m_Templates->ImportMapObjects(*m_Relief, m_WaterLevel, index, p.x, p.y, player, &made,
                                      e.setName.empty() ? e.className.c_str() : nullptr, &settlement))
        return false;
    if (outObject) *outObject = made;
    if (index < 0) {
        StampInfluence(p.x, p.y, e.inf, e.fade);
    } else {
        const TRmSettlementTemplate& t = m_Templates->GetTemplates()[static_cast<size_t>(index)];
        // A settlement stamps its influence around each of its template's objects, not just its
        // centre, so later candidates are pushed away from its whole area.
        for (int32_t i = t.firstObject; i < t.firstObject + t.objectCount; ++i) {
            const TRmTemplateObject& o = m_Templates->GetObjects()[static_cast<size_t>(i)];
            StampInfluence(p.x + o.x, p.y + o.y, e.inf, e.fade);
        }
    }
    // Only a settlement this placement made gets a starting population.
    m_LastSettlement = settlement;
    SetStartingPopulation(settlement);
    // Recorded after success, so points of failed imports do not hold later candidates at a
    // distance.
    e.placedPoints.push_back(p);
    return true;
}

bool CZRRandomMapGenerator::PlaceGroup(TGameObjEntry& e, TPoint p) {
    using namespace objects_detail;
    const uint8_t w0 = IsSeaCell(p.x, p.y);
    // The whole group must lie on the kind of cell the entry asks for; the first point decides,
    // and later members are compared with it.
    if (w0 != e.water) return false;
    // The upper bound is exclusive: minGroup 2 and maxGroup 4 give 2 or 3 members.
    const int32_t n = e.minGroup + Draw(0, e.maxGroup - e.minGroup - 1);
    std::vector<TPoint> members{p};
    CreateGroupMember(e, p);
    if (n == 1) return true;
    DebugTrace("Beginning group of %ss at point %d,%d, %d objects in total\n", e.className.c_str(), p.x, p.y, n);
    const TRect& b = m_Map.GetBounds();
    // At most 100 tries per wanted member. On crowded ground the group simply ends up smaller.
    for (int64_t i = 0; i < int64_t{100} * n && static_cast<int32_t>(members.size()) < n; ++i) {
        // The angle is drawn in hundredths of a radian; 0 to 627 covers almost the full turn of
        // 6.28.
        const int32_t a = Draw(0, 627);
        const double angle = static_cast<double>(static_cast<float>(a) * 0.01f);
        // The factor 1.2 puts the new member beyond groupDist from its parent even after
        // truncation. With groupDist 80 it lies about 96 away.
        const int32_t dx = static_cast<int32_t>(e.groupDist * DetCos(angle) * 1.2);
        const int32_t dy = static_cast<int32_t>(e.groupDist * DetSin(angle) * 1.2);
        // Any existing member may be the parent, so the group grows outwards in irregular shapes
        // instead of one ring around p.
        const int32_t k = Draw(0, static_cast<int32_t>(members.size()) - 1);
        const TPoint q{members[static_cast<size_t>(k)].x + dx, members[static_cast<size_t>(k)].y + dy};
        if (!PointInRect(q, b) || IsSeaCell(q.x, q.y) != w0) continue;
        bool apart = true;
        for (const TPoint& m : members)
            if (static_cast<int64_t>(Distance(q, m)) < e.groupDist) {
                apart = false;
                break;
            }
        if (!apart) continue;
        DebugTrace("...another %s at %d, %d\n", e.className.c_str(), q.x, q.y);
        CreateGroupMember(e, q);
        members.push_back(q);
    }
    e.placedPoints.push_back(p);
    return true;
}

CZRMapObj* CZRRandomMapGenerator::CreateGroupMember(const TGameObjEntry& e, TPoint p) {
    using namespace objects_detail;
    CZRSCRegistry* reg = GetSCRegistry();
    CZRMapObj* o = nullptr;
    // CreateInstance returns null on success, so a result here means that no object was made.
    if (!reg || reg->CreateInstance(e.className.c_str(), &o) || !o) return nullptr;
    if (auto* so = ZrCast<CZRScriptObj>(o)) so->SetPlayer(kWildPlayer - 1);
    const CZRScriptClass* cls = o->GetScriptClass();
    if (cls && cls->GetName() == "Wolf")
        if (auto* unit = ZrCast<CZRUnit>(o)) unit->SetExperience(ExperienceForLevel(kWolfLevel), true);
    o->SetPos(p, true, true);
    if ((o->dwFlags & kMapObjUnit) && PointInRect(TPoint{o->x, o->y}, m_Map.GetBounds())) {
        AIOnObjectAdded(o);
        // The two draws are stored first because C++ does not fix the order in which arguments are
        // evaluated. Drawing inside the call could swap them between compilers. Each part of the
        // direction lies between -15 and 15.
        const int32_t r1 = Draw(0, 30);
        const int32_t r2 = Draw(0, 30);
        o->SetDir(r2 - 15, r1 - 15);
    }
    return o;
}

// Adds the benefit to each player's total, weighted by map width over distance to the town. On a
// map 8192 wide, benefit 4 at 100 units adds 4 * 81.92 = 327.68. Works on the array passed in, so
// candidates can be tried on a copy.
void CZRRandomMapGenerator::AddBenefit(float* totals, TPoint q, int32_t benefit) const {
    using namespace objects_detail;
    double weight[kBenefitSlots];
    for (double& w : weight) w = -1.0;
    const double width = static_cast<double>(m_Map.GetBounds().right - m_Map.GetBounds().left + 1);
    for (const TRmRaceEntry& r : m_Races) {
        if (r.player < 0 || r.player >= kBenefitSlots) continue;
        const double dx = static_cast<double>(q.x - r.townX), dy = static_cast<double>(q.y - r.townY);
        // A point on the town itself counts as one unit away.
        const double d = std::max(std::sqrt(dx * dx + dy * dy), 1.0);
        weight[r.player] = width / d;
    }
    for (int32_t i = 0; i < kBenefitSlots; ++i)
        if (totals[i] >= 0.0f) totals[i] = static_cast<float>(static_cast<double>(totals[i]) + benefit * weight[i]);
}

// Returns the standard deviation divided by the mean, so large and small totals compare alike.
// Totals 1 and 3 have mean 2 and deviation 1, giving 0.5; equal totals give 0.
float CZRRandomMapGenerator::BenefitSpread(const float* totals) {
    double sum = 0.0;
    int32_t n = 0;
    for (int32_t i = 0; i < kBenefitSlots; ++i)
        if (totals[i] >= 0.0f) {
            sum += totals[i];
            ++n;
        }
    // Without players or benefits the mean would be undefined or zero, so the spread is taken as
    // even.
    if (n == 0 || sum == 0.0) return 0.0f;
    const double mean = sum / n;
    double sq = 0.0;
    for (int32_t i = 0; i < kBenefitSlots; ++i)
        if (totals[i] >= 0.0f) sq += (totals[i] - mean) * (totals[i] - mean);
    return static_cast<float>(std::sqrt(sq / n) / mean);
}

int32_t CZRRandomMapGenerator::ChooseBalancedPoint(const std::vector<TPoint>& candidates, int32_t benefit) {
    int32_t best = 0;
    float bestSpread = 0.0f;
    float bestTotals[kBenefitSlots];
    for (size_t k = 0; k < candidates.size(); ++k) {
        float totals[kBenefitSlots];
        std::copy(m_Benefit, m_Benefit + kBenefitSlots, totals);
        AddBenefit(totals, candidates[k], benefit);
        const float spread = BenefitSpread(totals);
        // The first candidate always sets the mark. Later ones must be strictly better, so a tie
        // keeps the earlier point.
        if (k == 0 || spread < bestSpread) {
            best = static_cast<int32_t>(k);
            bestSpread = spread;
            std::copy(totals, totals + kBenefitSlots, bestTotals);
        }
    }
    // The winner's totals become the running totals here. With no candidates bestTotals was never
    // filled and must not be copied.
    if (!candidates.empty()) std::copy(bestTotals, bestTotals + kBenefitSlots, m_Benefit);
    return best;
}
