// race_points.cpp -- which settlement templates each player gets, where its village goes, and
// which people a part of the map belongs to.
#include "engine/core/debug_trace.h"
#include "engine/core/det_math.h"
#include "engine/core/hash_ini.h"
#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/map/random_map_settings.h"
#include "game/objects/script_class.h"
#include "game/units/warehouse.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_script.h"
#include "randommap/rnd_map.h"

#include <cstdint>
#include <cstring>

namespace race_points_detail {

// Matches beyond the first 64 templates are not considered in a draw.
constexpr int32_t kMaxPicks = 64;
// Free space demanded around another player's town; the one below is for another player's village.
constexpr int32_t kTownClearance = 256;
constexpr int32_t kVillageClearance = 128;
constexpr int32_t kDefaultVillageDistAdd = 128;

int32_t Draw(int32_t lo, int32_t hi) {
    const int32_t v = GetWorld().State().syncRandom.Random(lo, hi);
    DebugTrace("Rnd(%d) = %d\n", (hi > lo ? hi - lo : lo - hi) + 1, v);
    return v;
}

// The rectangle of a template of that index around a point (halves truncated), grown by `grow`.
TRect TemplateRect(const RndMap& store, int32_t index, int32_t x, int32_t y, int32_t grow) {
    // An index outside the template list gives a size of 0, so the rectangle shrinks to the point
    // itself before growing.
    int32_t w = 0, h = 0;
    if (index >= 0 && index < static_cast<int32_t>(store.GetTemplates().size())) {
        w = store.GetTemplates()[static_cast<size_t>(index)].width;
        h = store.GetTemplates()[static_cast<size_t>(index)].height;
    }
    // The far edges are counted from left and top, so an odd size is kept whole: width 5 at x =
    // 100 spans 98 to 103.
    const int32_t left = x - w / 2, top = y - h / 2;
    return TRect{left - grow, top - grow, left + w + grow, top + h + grow};
}

// Edges that merely touch count as an overlap.
bool Overlap(const TRect& a, const TRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Tells whether r lies within `inner`; shared edges are allowed. The container comes first, so
// swapping the arguments changes the answer.
bool Inside(const TRect& inner, const TRect& r) {
    return r.left >= inner.left && r.top >= inner.top && r.right <= inner.right && r.bottom <= inner.bottom;
}

uint32_t PointDistance(TPoint a, TPoint b) {
    const int64_t dx = a.x - b.x, dy = a.y - b.y;
    const int64_t d = dx * dx + dy * dy;
    return ISqrt(d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d));
}

}  // namespace race_points_detail

int32_t CZRRandomMapGenerator::PlayerCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < CZRRandomMapSettings::kSlotCount; ++i)
        if (m_Settings.teams[i] != CZRRandomMapSettings::kNoSlot) ++n;
    return n;
}

// Returns null on success and logs the key when it is missing. The constants file is loaded on the
// first call and kept for later ones.
ErrName CZRRandomMapGenerator::ReadConstant(const char* key, int32_t* out) {
    if (!m_ConstantsRead) {
        // Set before the load, so a file that failed is not read again; m_Constants then stays
        // null and each later call reports its key as missing.
        m_ConstantsRead = true;
        m_Constants = std::make_unique<CHashIni>(32, 128);
        if (m_Constants->Load(kConstantsFile)) m_Constants.reset();
    }
    if (!m_Constants || m_Constants->GetInt("RandomMap", key, out)) {
        LogMessage("Random map: the constant RandomMap/%s of %s is missing", key, kConstantsFile);
        return ERR_BADPARAMS;
    }
    return nullptr;
}

int32_t CZRRandomMapGenerator::PickTemplateByPrefix(const std::string& prefix) {
    using namespace race_points_detail;
    int32_t picks[kMaxPicks];
    int32_t count = 0;
    const std::vector<TRmSettlementTemplate>& all = m_Templates->GetTemplates();
    for (size_t i = 0; i < all.size() && count < kMaxPicks; ++i)
        if (all[i].name.compare(0, prefix.size(), prefix) == 0) picks[count++] = static_cast<int32_t>(i);
    // No match returns -1 without a draw, while even a single match takes one. The number of draws
    // thus depends on the templates loaded.
    if (count == 0) return -1;
    return picks[Draw(0, count - 1)];
}

// Returns 1 for Rome and 0 for Gaul, by whichever people has the nearest home. The homes are
// filled in by PlaceRacePoints, so this answer means something only after that has run.
int32_t CZRRandomMapGenerator::GetRaceAtPoint(int32_t x, int32_t y) const {
    using namespace race_points_detail;
    uint32_t nearest[2] = {UINT32_MAX, UINT32_MAX};
    for (int32_t people = 0; people < 2; ++people)
        for (const TPoint& p : m_RacePoints[people]) nearest[people] = std::min(nearest[people], PointDistance(p, TPoint{x, y}));
    // A tie goes to Rome, and so does a map without any race points, where both distances keep
    // their starting maximum.
    const bool rome = nearest[0] >= nearest[1];
    DebugTrace("RaceArea Query for %d,%d -> answer is %s", x, y, rome ? "ROME\n" : "GAUL\n");
    return rome ? 1 : 0;
}

// Works in two rounds: first every player's town is set at its home point, then a village is
// searched around each town. A failure ends the step with an error.
ErrName CZRRandomMapGenerator::PlaceRacePoints() {
    using namespace race_points_detail;
    const std::vector<TRmTemplateSlot>& slots = m_TemplateSlots;
    // Entries without a team slot are marked with player -1, the value other steps test to skip
    // them.
    for (int32_t i = 0; i < kRaceEntries; ++i)
        if (i >= static_cast<int32_t>(slots.size()) || slots[static_cast<size_t>(i)].team < 0) m_Races[i].player = -1;
    if (ErrName err = m_Templates->ImportSettlements(CZRRmScript::kObjectFile, CZRRmScript::kTerrainFile)) {
        LogMessage("Random map: the settlement templates did not load (%s)", err);
        // A number beyond what a map holds is damage the file's reader refused by name: the map
        // is not made without the towns that file should have given it.
        if (err == ERR_OUTOFRANGE) return err;
        // So is a file that is there but cannot be read (cut, not XML): its reader's note names it.
        if (err != ERR_FILENOTFOUND && err != ERR_PATHNOTFOUND && err != ERR_FILE) return err;
    }

    // The people of a slot: its race byte, a random one for byte 2.
    auto people = [&](int32_t slot) {
        const uint8_t race = m_Settings.race[slot];
        // Bit 4 of the draw decides: 20 gives 1, Rome, and 40 gives 2, whose low bit is 0, Gaul.
        // Of the 4132 values 2068 give Gaul and 2064 Rome, so the odds are all but even.
        if (race == kRandomMapRaceRandom) return (Draw(0, 4131) >> 4) & 1;
        return race == 1 ? 1 : 0;
    };
    const int32_t slotCount = std::min(static_cast<int32_t>(slots.size()), CZRRandomMapSettings::kSlotCount);
    for (int32_t i = 0; i < slotCount; ++i) {
        TRmRaceEntry& e = m_Races[i];
        const TRmTemplateSlot& s = slots[static_cast<size_t>(i)];
        if (s.team < 0) {
            e.player = -1;
            continue;
        }
        e.player = static_cast<int16_t>(i);
        const int32_t p = people(i);
        e.townTemplate = PickTemplateByPrefix(p ? "Rome Town" : "Gaul Town");
        e.townX = s.home.x;
        e.townY = s.home.y;
        DebugTrace("\nRacepoint: (%d, %d) is %s\n", e.townX, e.townY, p ? "Roman" : "Gaul");
        // Homes of the towns alone feed GetRaceAtPoint; the villages placed below do not shift the
        // border between the peoples.
        m_RacePoints[p].push_back(s.home);
    }

    int32_t base = 0, add = kDefaultVillageDistAdd;
    // The base distance is required, whereas the extra distance below may be missing without an
    // error.
    if (ErrName err = ReadConstant("pxBaseVillageDist", &base)) return err;
    if (m_Constants) m_Constants->GetInt("RandomMap", "pxVillageDistAdd", &add);
    // The extra distance is drawn below it: a value under 1 draws nothing more.
    const TRect& b = m_Map.GetBounds();
    // Villages stay out of a border strip one sixteenth of the map wide: 512 units on each side of
    // a map 8192 wide.
    const int32_t shrink = (b.right - b.left + 1) / 16;
    const TRect inner{b.left + shrink, b.top + shrink, b.right - shrink, b.bottom - shrink};
    const int32_t innerWidth = inner.right - inner.left + 1;

    // A separate loop, because each village is tested against the towns of all other players, and
    // those must be set first.
    for (int32_t j = 0; j < slotCount; ++j) {
        TRmRaceEntry& e = m_Races[j];
        if (e.player < 0) continue;
        const int32_t p = people(j);
        e.villageTemplate = PickTemplateByPrefix(p ? "Rome Village" : "Gaul Village");
        DebugTrace("\nTeam %d: Player %d: Stronghold at (%d, %d)", slots[static_cast<size_t>(j)].team, j, e.townX, e.townY);
        int32_t k = 0;
        bool found = false;
        for (int32_t tries = 0; tries < kVillageTries && !found; ++tries) {
            // The distance grows by one with each try, so the search starts close and widens. With
            // base 1000 and add 128 the first try draws 1000 to 1127 and the 51st 1050 to 1177.
            const int32_t d = (add > 0 ? Draw(0, add - 1) : 0) + k + base;
            const float a = static_cast<float>(Draw(0, 627)) * 0.01f;
            // After as many steps as the inner area is wide, the growth starts over, since larger
            // distances would mostly leave the map.
            if (++k == innerWidth) k = 0;
            const int32_t x = e.townX + static_cast<int32_t>(static_cast<double>(d) * DetCos(a));
            const int32_t y = e.townY + static_cast<int32_t>(static_cast<double>(d) * DetSin(a));
            if (!PointInRect(TPoint{x, y}, inner)) continue;
            const TRect village = TemplateRect(*m_Templates, e.villageTemplate, x, y, 0);
            // The whole template must fit into the inner area, not just its centre point.
            if (!Inside(inner, village)) continue;
            bool clear = true;
            for (int32_t o = 0; o < slotCount && clear; ++o) {
                const TRmRaceEntry& other = m_Races[o];
                if (o == j || other.player < 0) continue;
                // Towns of all other players are tested, but villages only of players with a lower
                // index, since the later ones have no place yet. The player's own town is not
                // tested; the base distance alone keeps the village off it.
                if (Overlap(village, TemplateRect(*m_Templates, other.townTemplate, other.townX, other.townY, kTownClearance)))
                    clear = false;
                else if (o < j &&
                         Overlap(village, TemplateRect(*m_Templates, other.villageTemplate, other.villageX, other.villageY,
                                                       kVillageClearance)))
                    clear = false;
            }
            if (!clear) continue;
            e.villageX = x;
            e.villageY = y;
            found = true;
        }
        // One village without a place fails the whole step, so the caller does not go on with a
        // player who lacks one.
        if (!found) {
            LogMessage("Random map: no place for the village of player %d in %d tries", j, kVillageTries);
            return ERR_WHATAMESS;
        }
    }
    return nullptr;
}

// Sets the population by the class of the central building. A settlement without one, or with
// neither of the two classes, is left as it is.
void CZRRandomMapGenerator::SetStartingPopulation(int32_t index) {
    // Callers pass -1 when a placement made no settlement.
    if (index < 0) return;
    auto* s = ZrCast<CZRSettlement>(m_Map.GetSettlement(index));
    if (!s) return;
    CZRBuilding* central = s->GetCentralBuilding();
    const CZRScriptClass* cls = central ? central->GetScriptClass() : nullptr;
    if (!cls) return;
    if (cls->IsHeirOf("BaseTownhall")) {
        // The halving works on the current value, so a second call on the same town would halve it
        // again.
        s->maxpop /= 2;
        s->population = 5;
        // A town's warehouse starts without gold and food; its other resources are not touched.
        if (CZRWarehouse* w = s->GetWarehouse()) {
            w->SetResource(kResourceGold, 0);
            w->SetResource(kResourceFood, 0);
        }
    } else if (cls->IsHeirOf("BaseVillage")) {
        // A village gets its people but keeps its maxpop.
        s->population = 10;
    }
}
