/*
 * Picks the background sound for the ground and buildings under the map view and keeps two chains
 * of sounds going, a loop and a one-shot. The tree marks are shared state: until BuildTreeTable
 * has filled them, no sample counts as a tree. Start resets the kinds and calls Update, which
 * evaluates when the position moved and starts sounds for the kinds that changed. OnLoopEnded and
 * PlayOneShot evaluate again if the state is dirty, then continue their chain. Evaluation itself
 * only stores counts, kinds and building names.
 */
#include "sound/terrain_ambience.h"

#include "engine/core/random.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/settlement.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "sound/sound_manager.h"

#include <bitset>
#include <cstring>

CZRTerrainAmbience* g_pTerrainAmbience = nullptr;

namespace terrain_ambience_detail {

std::bitset<256> g_Trees;

// "tree" or "bush", the first letter in either case, anywhere in the text.
bool NamesTree(const std::string* text) {
    if (!text) return false;
    for (const char* word : {"tree", "Tree", "bush", "Bush"})
        if (text->find(word) != std::string::npos) return true;
    return false;
}

// The ambient loop name of a building class: its "ambient_sound1" and "ambient_sound2", or
// false when it names none. Unset texts begin with "*" like the explicit "*".
bool ClassAmbience(const CZRScriptClass* c, std::string* loop, std::string* oneShot) {
    if (!c) return false;
    c->GetTextProperty("ambient_sound1", loop);
    c->GetTextProperty("ambient_sound2", oneShot);
    return !loop->empty();
}

// An empty text answers false: it means no sound, not a request to ask the central building.
bool UnsetOrStar(const std::string& s) { return !s.empty() && s[0] == '*'; }

CLcgRandom& OwnRandom() {
    static CLcgRandom s_Random(0xA3B1u);
    return s_Random;
}

}  // namespace terrain_ambience_detail

using namespace terrain_ambience_detail;

int BuildTreeTable(const TDecorSoundNames (&types)[256]) {
    g_Trees.reset();
    for (uint32_t t = 0; t < 256; ++t) {
        const TDecorSoundNames& n = types[t];
        if (NamesTree(n.name) || NamesTree(n.group) || NamesTree(n.subgroup)) g_Trees.set(t);
    }
    return static_cast<int>(g_Trees.count());
}

// The range check comes first because bitset::test throws for a position past its end.
bool IsTreeDecorType(uint32_t type) { return type < 256 && g_Trees.test(type); }

// In this order: mostly unexplored ground is silent; much sea; many trees; sea beside fewer
// trees; some sea; else plains or a few trees.
void ChooseAmbientKinds(const TAmbienceCounts& c, int32_t* loop, int32_t* oneShot) {
    // Only the unexplored limit scales with the cells: of 36, 27 unexplored samples are still
    // heard and 28 are silent. The other limits are plain sample counts, so a larger view reaches
    // them with a smaller share of its ground. With 20 sea and 8 tree samples the loop is sea and
    // the one-shot forest.
    if (c.unexplored > c.cells * 3 / 4) {
        *loop = *oneShot = kAmbientNone;
    } else if (c.sea > 30) {
        *loop = *oneShot = kAmbientSea;
    } else if (c.tree > 9) {
        *loop = *oneShot = kAmbientForest;
    } else if (c.sea > 15 && c.sea > c.tree) {
        *loop = kAmbientSea;
        *oneShot = c.tree <= 4 ? kAmbientPlains : kAmbientForest;
    } else if (c.sea > 15) {
        *loop = kAmbientForest;
        *oneShot = kAmbientSea;
    } else {
        *loop = c.tree <= 4 ? kAmbientPlains : kAmbientForest;
        *oneShot = kAmbientPlains;
    }
}

CZRTerrainAmbience::CZRTerrainAmbience(CZRSoundManager* manager) : m_pManager(manager) {
    g_pTerrainAmbience = this;
    if (!manager) return;
    for (uint16_t i = 0; i <= CZRSoundManager::kMaxChannels; ++i) {
        const CMusicChannel* c = manager->GetChannel(i);
        if (!c) continue;
        if (c->Type() == kSoundAmbient) m_AmbientChannel = i;
        if (c->Type() == kSoundAmbient2) m_Ambient2Channel = i;
    }
    manager->SetAmbience(this);
}

CZRTerrainAmbience::~CZRTerrainAmbience() {
    // A newer ambience may have taken over the global, and its pointer must survive this one.
    if (g_pTerrainAmbience == this) g_pTerrainAmbience = nullptr;
    if (!m_pManager) return;
    // The manager must outlive the ambience, as it is called here. Detaching and clearing m_Active
    // come before the stops, so that an end notice raised by a stop would find no active ambience
    // to start a new sound.
    m_pManager->SetAmbience(nullptr);
    if (m_Active) {
        m_Active = false;
        m_pManager->StopChannel(m_AmbientChannel);
        m_pManager->StopChannel(m_Ambient2Channel);
    }
}

std::string CZRTerrainAmbience::LoopName(int32_t kind) const {
    // Indexed by the kind, so the order must follow the enum: kind 2 in "spring" gives
    // "AmbientSeaspring". A building's name gets no season, and kAmbientNone gives an empty text.
    static const char* const kNames[] = {"AmbientForest", "AmbientPlains", "AmbientSea"};
    if (kind == kAmbientBuilding) return m_BuildingLoop;
    return kind >= 0 && kind < 3 ? kNames[kind] + m_Season : std::string();
}

std::string CZRTerrainAmbience::OneShotName(int32_t kind) const {
    static const char* const kNames[] = {"SoundForest", "SoundPlains", "SoundSea"};
    if (kind == kAmbientBuilding) return m_BuildingOneShot;
    return kind >= 0 && kind < 3 ? kNames[kind] + m_Season : std::string();
}

void CZRTerrainAmbience::Start(int32_t x, int32_t y) {
    if (m_Active) return;
    // Makes the first Update see a move. The kinds below start at none, so that an audible choice
    // counts as a change and starts its chain.
    m_LastX = m_LastY = -1024;
    m_Active = true;
    m_LoopKind = m_OneShotKind = kAmbientNone;
    m_HasBuilding = false;
    m_BuildingLoop.clear();
    m_BuildingOneShot.clear();
    Update(x, y);
}

void CZRTerrainAmbience::Update(int32_t x, int32_t y) {
    // Set before the early return: a view that stays costs no evaluation here, but the next sound
    // to end looks at the map again and notices changed buildings or exploration.
    m_Dirty = true;
    if ((!m_Active || m_Evaluated) && x == m_LastX && y == m_LastY) return;
    m_LastX = x;
    m_LastY = y;
    // Copied because Evaluate overwrites the members. Going from one ambient building to another
    // leaves the kind unchanged, so the loop names are compared as well.
    const int32_t loop = m_LoopKind, oneShot = m_OneShotKind;
    const std::string building = m_BuildingLoop;
    m_Evaluated = true;
    Evaluate();
    const bool buildingChanged = m_LoopKind == kAmbientBuilding && building != m_BuildingLoop;
    if ((m_LoopKind != loop || buildingChanged) && m_Active) {
        if (m_LoopKind == kAmbientNone) m_pManager->StopChannel(m_AmbientChannel);
        else StartSound(LoopName(m_LoopKind), kLoopPriority, kSoundAmbient);
    }
    // PlayOneShot checks m_Active itself and calls Evaluate again, which returns at once if the
    // evaluation above cleared m_Dirty.
    if (m_OneShotKind != oneShot || buildingChanged) PlayOneShot();
}

void CZRTerrainAmbience::OnLoopEnded() {
    if (!m_Active) return;
    Evaluate();
    if (m_LoopKind == kAmbientNone) m_pManager->StopChannel(m_AmbientChannel);
    else StartSound(LoopName(m_LoopKind), kLoopPriority, kSoundAmbient);
}

void CZRTerrainAmbience::PlayOneShot() {
    if (!m_Active) return;
    Evaluate();
    if (m_OneShotKind == kAmbientNone) {
        m_pManager->StopChannel(m_Ambient2Channel);
        return;
    }
    CLcgRandom* source = m_RandomSource ? m_RandomSource() : nullptr;
    CLcgRandom& random = source ? *source : OwnRandom();
    // About half the one-shots take the loop's kind, so a sea loop beside trees mixes sea and
    // forest sounds. When the kinds agree, as for a building, the draw still advances the
    // generator.
    const int32_t kind = random.Random(0, 100) < 50 ? m_LoopKind : m_OneShotKind;
    StartSound(OneShotName(kind), kOneShotPriority, kSoundAmbient2);
}

void CZRTerrainAmbience::StartSound(const std::string& name, uint16_t priority, uint16_t type) {
    if (m_pManager) m_pManager->CreateSound(name.c_str(), priority, type, -1, -1, 0, 100);
}

// Runs only while dirty; without a view, or with an empty one, nothing changes.
void CZRTerrainAmbience::Evaluate() {
    if (!m_Dirty) return;
    TSoundView view;
    if (!GetSoundView(&view)) return;
    // Cleared only once a view exists: a missing view is tried again at the next call, while an
    // empty one (right is left - 1) waits for the next Update.
    m_Dirty = false;
    if (view.view.right - view.view.left + 1 == 0) return;
    CZRMap* map = GetWorld().GetMap();
    if (!map) return;
    EvaluateRect(*map, view.map, GetWorld().State().localPlayer);
}

void CZRTerrainAmbience::EvaluateRect(CZRMap& map, const TRect& covered, int32_t localPlayer) {
    ++m_Evaluations;
    const TRect& bounds = map.GetBounds();
    // A view from 0 to 767 leaves 192 to 575, sampled at 192, 256 and so on up to 512: six per
    // axis. The cells below come out the same, (575 - 192 + 1) / 64 = 6, so 36 in all.
    TRect r{covered.left + kMargin, covered.top + kMargin, covered.right - kMargin, covered.bottom - kMargin};
    r.left = std::max(r.left, bounds.left);
    r.top = std::max(r.top, bounds.top);
    r.right = std::min(r.right, bounds.right);
    r.bottom = std::min(r.bottom, bounds.bottom);

    TAmbienceCounts c;
    CZRTerrain* terrain = map.GetTerrain();
    const CZRExploration* exploration = map.GetExploration();
    ZRGridDecor& decors = map.GetDecorGrid();
    const bool hasDecors = decors.GetWidth() > 0;
    const bool hasTerrain = terrain && terrain->GetTerrainGrid().GetWidth() > 0;
    for (int32_t y = r.top; y < r.bottom; y += kSampleStep) {
        for (int32_t x = r.left; x < r.right; x += kSampleStep) {
            // An unexplored sample counts as nothing else, so hidden water is not heard; an
            // explored one may count as both sea and tree.
            if (exploration && !exploration->IsExplored(TPoint{x, y}, localPlayer)) {
                ++c.unexplored;
                continue;
            }
            const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            if (hasTerrain && terrain->GetTerrainGrid().Get(ux, uy) == kWaterTerrain) ++c.sea;
            if (hasDecors && g_Trees.test(decors.Get(ux, uy) & 0xFF)) ++c.tree;
        }
    }
    c.cells = ((r.bottom - r.top + 1) / kSampleStep) * ((r.right - r.left + 1) / kSampleStep);
    m_Counts = c;

    // The nearest visible building with ambient sounds; its settlement's central building speaks
    // for a class that says "*".
    const int64_t cx = (static_cast<int64_t>(r.left) + r.right) / 2, cy = (static_cast<int64_t>(r.top) + r.bottom) / 2;
    int64_t best = -1;
    std::string loop, oneShot;
    if (r.left <= r.right && r.top <= r.bottom) {
        map.WalkSlots(TRectWalkShape{r}, kMapObjBuilding, [&](CZRGridObj* g) {
            if (!(g->dwFlags & kMapObjBuilding)) return false;
            CZRMapObj* o = CZRMapObj::FromGrid(g);
            if (!o->IsVisibleTo(localPlayer)) return false;
            std::string l, s;
            if (!ClassAmbience(o->GetScriptClass(), &l, &s)) return false;
            // The central building lends both its names, but the distance stays that of the
            // building in view. If the central class says "*" too, the building is passed over.
            if (UnsetOrStar(l)) {
                CZRBuilding* b = dynamic_cast<CZRBuilding*>(o);
                CZRSettlement* settlement = b ? dynamic_cast<CZRSettlement*>(b->GetSettlement()) : nullptr;
                CZRBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
                if (!central || !ClassAmbience(central->GetScriptClass(), &l, &s) || UnsetOrStar(l)) return false;
            }
            const TPoint p = o->GetPos();
            // cx and cy are 64-bit, so the squares are too. On equal distances the first building
            // walked stays.
            const int64_t d = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
            if (best < 0 || d < best) {
                best = d;
                loop = l;
                oneShot = s;
            }
            return false;
        });
    }
    if (best >= 0) {
        m_LoopKind = m_OneShotKind = kAmbientBuilding;
        m_HasBuilding = true;
        m_BuildingLoop = loop;
        m_BuildingOneShot = UnsetOrStar(oneShot) ? std::string() : oneShot;
        return;
    }
    m_HasBuilding = false;
    ChooseAmbientKinds(c, &m_LoopKind, &m_OneShotKind);
}
