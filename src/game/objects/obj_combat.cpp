/*
 * Gathers what the combat rules need from live script objects and applies the results: damage
 * between two objects, splash damage around a point, the time of a hit and the two points an
 * attack runs between. Entity points are offsets in view space, so they are turned into map points
 * before distances are compared. Splash damage works on the current map's grid and does nothing
 * without a map.
 */
#include "game/objects/obj_combat.h"

#include "engine/core/isqrt.h"
#include "engine/core/view_projection.h"
#include "game/entity/entity.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/objects/combat_rules.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <vector>

namespace {

// The object's entity points of one type on the map, into `out` (cleared first); its position
// when it has none.
void PointsOfType(CZRScriptObj* o, int32_t type, std::vector<TPoint>& out) {
    out.clear();
    const Entity* e = o->GetEntity();
    if (e) {
        for (const TEntityPoint& p : e->points) {
            if (p.type != type) continue;
            TPoint m;
            EntityPointsToMap(&p, 1, o->x, o->y, &m);
            out.push_back(m);
        }
    }
    // Guarantees at least one point, which FindClosestEntityPoints needs in order to set its
    // outputs.
    if (out.empty()) out.push_back(o->GetPos());
}

}  // namespace

void SetMaxDamageSpell(bool on) { GetWorld().Values().maxDamageSpell = on; }
bool GetMaxDamageSpell() { return GetWorld().Values().maxDamageSpell; }

void CalcDamage(CZRScriptObj* attacker, CZRScriptObj* target, int32_t* h, int32_t* d) {
    TCombatContext ctx;
    ctx.now = GetWorld().GetGameTime();
    ctx.maxDamageSpell = GetWorld().Values().maxDamageSpell;
    CalcDamage(attacker->GetCombatant(), target->GetCombatant(), ctx, GetCombatConstants(), h, d);
}

void ApplySplashDamage(const void* shotClass, int32_t radius, int32_t damage, int32_t x, int32_t y) {
    CZRMap* map = GetCurrentMap();
    if (!map || radius <= 0) return;
    // Damage can start deaths and scripts: collect first, then hit, each by handle.
    std::vector<uint32_t> hit;
    // The search goes 512 beyond the radius just to gather candidates; DistToPoint below decides
    // who is hit.
    map->GetObjGrid().EnumInCircle(x, y, radius + 512, 0xFFFFFFFFu, [&](CZRGridObj* g) {
        auto* o = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g));
        if (o && (o->dwFlags & (kMapObjUnit | kMapObjBuilding))) hit.push_back(o->GetHandle());
        return false;
    });
    for (uint32_t handle : hit) {
        auto* base = static_cast<CHandleObject*>(GetHandleObject(handle));
        auto* o = ZrCast<CZRScriptObj>(base);
        if (!o) continue;
        const TCombatant c = o->GetCombatant();
        // Buildings without a settlement link take no splash damage.
        if (c.IsBuilding() && !c.settlementLinked) continue;
        const int32_t e = DistToPoint(c, x, y);
        if (e >= radius) continue;
        const int32_t k = SplashDamage(damage, radius, e);
        // The product is formed in 64 bits because damage times a percentage can pass the 32-bit
        // range. With k = 50 and a bonus of 150 the hit is 75.
        o->Damage(static_cast<int32_t>(static_cast<int64_t>(k) * CombatBonus(shotClass, c.classKey) / 100));
    }
}

uint32_t GetHitTime(CZRScriptObj* attacker) {
    uint32_t timing[4];
    attacker->GetAnimTiming(timing);
    CZRScriptClass* cls = attacker->GetScriptClass();
    // Without a projectile class the answer is timing[2] alone. Otherwise the shot entity's
    // Duration(0) is added, so 300 and 200 give 500; an unknown class or a missing entity adds 0.
    if (!cls || cls->m_projectile_class.empty() || cls->m_projectile_class == kUnsetText) return timing[2];
    CZRSCRegistry* reg = GetSCRegistry();
    CZRScriptClass* shot = reg ? reg->FindClass(cls->m_projectile_class.c_str()) : nullptr;
    const Entity* e = shot ? shot->GetEntity() : nullptr;
    return timing[2] + (e ? e->Duration(0) : 0);
}

void EntityPointsToMap(const TEntityPoint* points, int count, int32_t x, int32_t y, TPoint* out) {
    const TPoint view = MapToViewPoint(x, y);
    TRect bounds;
    const IViewTerrain* terrain = GetViewTerrain();
    // bounds is used only when GetMapBounds succeeds, so without terrain or bounds the points are
    // converted unclamped.
    const bool clamp = terrain && terrain->GetMapBounds(&bounds);
    const TRect viewBounds = clamp ? ViewBoundsOfMapRect(bounds) : TRect{};
    for (int i = 0; i < count; ++i) {
        TPoint p{view.x + points[i].x, view.y + points[i].y};
        // Clamping happens in view space, before the conversion, so a point past the map's edge is
        // pulled back first.
        if (clamp) PointClampToRect(&p, viewBounds);
        out[i] = ScreenToMap(p.x, p.y);
    }
}

void FindClosestEntityPoints(CZRScriptObj* a, CZRScriptObj* b, TPoint* outA, TPoint* outB) {
    // Every attack asks: the two lists keep their storage from call to call (game thread only).
    static std::vector<TPoint> s_From, s_To;
    std::vector<TPoint>& from = s_From;
    std::vector<TPoint>& to = s_To;
    PointsOfType(a, 3, from);
    PointsOfType(b, 4, to);
    uint32_t best = 0xFFFFFFFFu;
    for (const TPoint& p : from) {
        for (const TPoint& q : to) {
            const int64_t dx = static_cast<int64_t>(q.x) - p.x, dy = static_cast<int64_t>(q.y) - p.y;
            const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
            // Squares above 32 bits are capped, so distances past 65535 compare equal. Whole roots
            // also tie: squares of 26 and 30 both give 5, and the first pair found wins.
            const uint32_t dist = ISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq));
            if (dist < best || (best == 0xFFFFFFFFu && dist == best)) {
                best = dist;
                *outA = p;
                *outB = q;
            }
        }
    }
}
