// The effects of the global spells (global_spells.h): each acts once, when its function is called.
#include "game/buildings/global_spells.h"

#include "engine/core/hash_ini.h"
#include "game/buildings/building.h"
#include "game/buildings/holder.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/units/druid.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/world/world.h"
#include "script/environment.h"

#include <algorithm>
#include <vector>

namespace global_spells_effects_detail {

// Used when WindOfWisdomLimit is missing or reads as 0; a configured 0 therefore means this
// default, not "no unit may rise".
constexpr int32_t kDefaultWisdomLimit = 40;
constexpr int32_t kGoldenRainGold = 300;
constexpr int32_t kFinalSacrificeDamage = 40;
constexpr int32_t kStarvationFood = 20;
constexpr uint32_t kTeutonPeriod = 1200000;  // 20 minutes of game time
constexpr int32_t kTeutonPlayer = 14;
constexpr int32_t kTeutonComputerLevel = 3;

// The file is loaded anew at each call, so a changed value counts from the next cast. Load answers
// null on success; when it fails, the fallback is returned.
int32_t ReadGamePlay(const char* key, int32_t fallback) {
    int32_t value = fallback;
    CHashIni ini(32, 128);
    if (ini.Load("data/zrConst.ini") == nullptr) ini.GetInt("GamePlay", key, &value);
    return value;
}

// A null object or one without a script class is simply no heir, so results of Find can be passed
// unchecked.
bool IsHeir(const CZRMapObj* o, const char* name) {
    const CZRScriptClass* c = o ? o->GetScriptClass() : nullptr;
    return c && c->IsHeirOf(name);
}

// Every object of the map in grid order, collected by handle first: the effects kill, erase and
// create objects, which must not change the walk.
std::vector<uint16_t> MapObjects(bool (*accept)(const CZRGridObj*)) {
    std::vector<uint16_t> out;
    CZRMap* map = GetCurrentMap();
    if (!map) return out;
    CZRObjGrid& grid = map->GetObjGrid();
    // Row by row, then along each cell's chain. This order is also the order in which the effects
    // later reach the objects.
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < grid.GetCols(); ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (!accept || accept(g)) out.push_back(static_cast<uint16_t>(CZRMapObj::FromGrid(g)->GetHandle()));
    return out;
}

// Takes 0xFFFF as "no object". A handle collected earlier can resolve to null by the time it is
// used, so callers test the result again.
CZRMapObj* Find(uint16_t h) { return h == 0xFFFF ? nullptr : ResolveObjRef({h, 0}); }

// The settlements of the map in index order.
std::vector<CZRSettlement*> Settlements() {
    std::vector<CZRSettlement*> out;
    CZRMap* map = GetCurrentMap();
    if (!map) return out;
    // Entries that are not a CZRSettlement are dropped, so positions in the result need not match
    // the map's indices.
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (auto* s = dynamic_cast<CZRSettlement*>(map->GetSettlement(i))) out.push_back(s);
    return out;
}

// Answers a list of its own, so a caller may erase or move the units while walking it. A
// settlement without a holder gives an empty list.
std::vector<uint16_t> HolderUnits(const CZRSettlement* s) {
    CZRHolder* h = s->GetHolderObject();
    return h ? h->GetUnitHandleList() : std::vector<uint16_t>{};
}

bool IsVillageBuilding(const CZRMapObj* o) {
    return (o->dwFlags & kMapObjBuilding) &&
           (IsHeir(o, "BaseVillage") || IsHeir(o, "BaseTownhall") || IsHeir(o, "Outpost"));
}

// Null when the object is no CZRBuilding or its settlement is not found; the callers then leave
// the stores alone.
CZRSettlement* SettlementOfBuilding(CZRMapObj* o) {
    auto* b = ZrCast<CZRBuilding>(o);
    return b ? FindSettlement(b->GetSettlementHandle()) : nullptr;
}

// Templates carry the class of a mage but are no mages in play, so the flag is tested besides
// death. The object must not be null.
bool IsLivingMage(const CZRMapObj* o) {
    auto* so = ZrCast<CZRScriptObj>(const_cast<CZRMapObj*>(o));
    return so && !so->IsDead() && !(o->dwFlags & kMapObjTemplate) && IsHeir(o, "BaseMage");
}

}  // namespace global_spells_effects_detail

// Collects units from the map and from settlement holders first, then raises them in one loop
// under the same limit, whoever owns them.
void CastWindOfWisdom(int32_t levels) {
    using namespace global_spells_effects_detail;
    int32_t limit = ReadGamePlay("WindOfWisdomLimit", 0);
    if (limit == 0) limit = kDefaultWisdomLimit;
    // Hidden objects count only when the first player slot sees them.
    std::vector<uint16_t> units = MapObjects([](const CZRGridObj* g) { return TVisibilityFilter(0, 0xFFFFFFFFu).Accepts(g); });
    for (CZRSettlement* s : Settlements()) {
        // One building on the map is enough for the settlement's garrison to be included; with
        // none there, its units are passed over.
        const bool onMap = std::any_of(s->GetBuildings().begin(), s->GetBuildings().end(), [](uint16_t h) {
            CZRMapObj* b = Find(h);
            return b && b->IsOnMap();
        });
        if (!onMap) continue;
        for (uint16_t h : HolderUnits(s)) units.push_back(h);
    }
    for (uint16_t h : units) {
        auto* u = ZrCast<CZRUnit>(Find(h));
        if (!u || !(u->dwFlags & kMapObjUnit) || !IsHeir(u, "Unit")) continue;
        int32_t level = LevelFromExperience(u->GetExperience());
        // Units at or above the limit are left alone. Without this, the minimum below would pull a
        // level 45 unit down to a limit of 40.
        if (level >= limit) continue;
        // Added in 64 bits so that a huge script argument cannot overflow before the cap. With
        // limit 40 and 3 levels, 38 gives 41 and is cut to 40, while 10 gives 13.
        level = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(level) + levels, limit));
        u->SetExperience(ExperienceForLevel(level), true);
    }
}

int32_t CastGoldenRain(int32_t n) {
    using namespace global_spells_effects_detail;
    // A share of the 300 gold per building needs at least one part; n < 1 gives nothing.
    const int32_t gold = n >= 1 ? kGoldenRainGold / n : 0;
    int32_t count = 0;
    for (uint16_t h : MapObjects(nullptr)) {
        CZRMapObj* o = Find(h);
        if (!o || !IsVillageBuilding(o)) continue;
        // Counted before the settlement is looked up and whatever the share is, so n below 1 turns
        // the call into a pure count. The division drops the remainder: n = 7 gives 42 gold per
        // building, n above 300 gives none.
        ++count;
        if (gold > 0)
            if (CZRSettlement* s = SettlementOfBuilding(o)) s->AddResource(gold, 0);
    }
    return count;
}

void CastFinalSacrifice(const CZRBuilding* stonehenge) {
    using namespace global_spells_effects_detail;
    const auto circle = static_cast<uint16_t>(stonehenge->GetHandle());
    std::vector<uint16_t> candidates = MapObjects(nullptr);
    // Units inside holders are added from the holders' own lists, so a mage in a garrison is hurt
    // as well.
    for (uint16_t holder : GetAllHolders())
        if (auto* h = ZrCast<CZRHolder>(Find(holder)))
            for (uint16_t u : h->GetUnitHandleList()) candidates.push_back(u);
    std::vector<uint16_t> mages;
    for (uint16_t h : candidates) {
        CZRMapObj* o = Find(h);
        if (!o || !(o->dwFlags & kMapObjUnit) || !IsLivingMage(o)) continue;
        // The druids casting this very spell are spared.
        auto* d = ZrCast<CZRDruid>(o);
        // All three conditions are needed: a druid casting at another circle, or one bound to this
        // circle but doing something else, is hurt.
        if (d && d->GetMethod() == "globalspell" && d->GetStonehengeHandle() == circle) continue;
        // A handle may come from both the grid and a holder list; keeping it once limits each mage
        // to a single blow.
        if (std::find(mages.begin(), mages.end(), h) == mages.end()) mages.push_back(h);
    }
    // Resolved again for each blow, because an earlier one may have changed which objects still
    // exist.
    for (uint16_t h : mages)
        if (auto* so = ZrCast<CZRScriptObj>(Find(h))) so->Damage(kFinalSacrificeDamage);
}

void CastStarvation() {
    using namespace global_spells_effects_detail;
    for (uint16_t h : MapObjects(nullptr)) {
        CZRMapObj* o = Find(h);
        if (!o) continue;
        if (IsVillageBuilding(o)) {
            if (CZRSettlement* s = SettlementOfBuilding(o)) {
                // Resource 1 is food. The loss is per building, so a settlement with two such
                // buildings pays twice; a store of 15 gives up 15 and stops at 0.
                const int32_t food = s->GetResource(1);
                if (food > 0) s->TakeResource(std::min(food, kStarvationFood), 1);
            }
            continue;
        }
        auto* w = ZrCast<CZRWagon>(o);
        if (!w || w->IsDead() || (w->dwFlags & kMapObjTemplate) || !IsHeir(w, "Wagon") || w->GetType() != 1) continue;
        // An emptied wagon dies (SetAmount).
        w->SetAmount(std::max(0, w->GetAmount() - kStarvationFood));
    }
}

void CastTeutonDisaster() {
    using namespace global_spells_effects_detail;
    // A nonzero environment value overrides the level; otherwise game time decides. Minute 25 is
    // 1500000 / 1200000 = 1, hence level 4, and from minute 60 on it stays 12.
    int32_t level = 0;
    if (CZREnvironment* env = GetEnvironment()) level = env->ReadInt("/TeutonDisasterLevel");
    if (level == 0) {
        const uint32_t k = GetWorld().GetGameTime() / kTeutonPeriod;
        level = k == 0 ? 1 : k == 1 ? 4 : k == 2 ? 8 : 12;
    }
    // A negative count is treated as 0: the tents still change hands and lose their units, but get
    // no new ones.
    const int32_t count = std::max(0, ReadGamePlay("TeutonDisasterCount", 0));
    for (CZRSettlement* s : Settlements()) {
        CZRBuilding* central = s->GetCentralBuilding();
        if (!central || !IsHeir(central, "TTent")) continue;
        s->SetPlayer(kTeutonPlayer);
        for (uint16_t h : HolderUnits(s))
            if (auto* u = ZrCast<CZRScriptObj>(Find(h))) u->Erase();
        const uint16_t holder = s->GetHolderHandle();
        for (int32_t i = 0; i < count; ++i) {
            CZRMapObj* o = nullptr;
            CZRSCRegistry* reg = GetSCRegistry();
            // Integer halves: a count of 3 makes one TeutonMetal and two TeutonArcher. A failed
            // creation skips that unit and the loop goes on.
            if (!reg || reg->CreateInstance(i < count / 2 ? "TeutonMetal" : "TeutonArcher", &o) || !o) continue;
            auto* u = ZrCast<CZRUnit>(o);
            if (!u) {
                // The created object belongs to this function until it enters the holder, so one
                // that is no unit has to be deleted here.
                delete o;
                continue;
            }
            // Joining player 14 announces the unit to the computer player.
            u->SetPlayer(kTeutonPlayer);
            u->SetExperience(ExperienceForLevel(level), true);
            u->EnterHolder(holder, true);
        }
    }
    IZRGlobalSpellsView& view = GetGlobalSpellsView();
    // Outside the loop, so it does not depend on a tent having been found. The check keeps a
    // second uprising from starting the player again.
    if (!view.IsComputerPlayerRunning(kTeutonPlayer)) view.StartComputerPlayer(kTeutonPlayer, "_Teuton", kTeutonComputerLevel);
}

int32_t CountMagesAround(const CZRBuilding* stonehenge) {
    using namespace global_spells_effects_detail;
    CZRMap* map = GetCurrentMap();
    const TGameState& g = GetWorld().State();
    // The local player indexes the array below, so a value outside its range answers 0 before it
    // is used.
    if (!map || g.localPlayer < 0 || g.localPlayer >= kPlayerCount) return 0;
    const uint32_t control = g.players[g.localPlayer].controlflags;
    const TPoint at = stonehenge->GetPos();
    int32_t count = 0;
    map->GetObjGrid().EnumInCircle(at.x, at.y, stonehenge->sight, control, [&](CZRGridObj* g) {
        if (IsLivingMage(CZRMapObj::FromGrid(g))) ++count;
        // False lets the enumeration go on to the next object.
        return false;
    });
    return count;
}
