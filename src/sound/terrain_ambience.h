// terrain_ambience.h -- the background sound that follows the part of the map the player looks at.
//
// The ambience evaluates the ground under the map view (every 64 units of the view's map
// rectangle less 192 on each side, explored samples only): water and tree samples choose between
// forest, plains and sea, mostly unexplored ground silences it, and the nearest visible building
// whose class names ambient sounds wins over the ground. It keeps two chains going on the sound
// manager: a loop on channel type 2 ("Ambient") and one-shots on type 8 ("Ambient2"). Each chain
// starts its next sound when the last one ends, so the ambience changes as the view moves without
// a timer. The names are the kind's name followed by the season ("AmbientForestspring").
//
// Everything runs on the main thread: the map view calls Update after each drawn frame, and the
// ends of ambient sounds come from the manager's notices, which the music system delivers on the
// main thread. The one-shot choice draws from the game's unsynchronised generator.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/sound.h"

#include <cstdint>
#include <functional>
#include <string>

class CLcgRandom;
class CZRMap;
class CZRSoundManager;

// Ambient kinds.
enum : int32_t {
    kAmbientNone = -1,
    kAmbientForest = 0,
    kAmbientPlains = 1,
    kAmbientSea = 2,
    kAmbientBuilding = 3,
};

// Marks the decoration types whose season names say "tree" or "bush" (first letter in either
// case); answers how many are marked. The marks live until the next call.
int BuildTreeTable(const TDecorSoundNames (&types)[256]);
bool IsTreeDecorType(uint32_t type);

// The counts of one evaluation.
struct TAmbienceCounts {
    int32_t sea = 0;
    int32_t tree = 0;
    int32_t unexplored = 0;
    int32_t cells = 0;
};
// The loop and one-shot kinds the counts choose (no building in view).
void ChooseAmbientKinds(const TAmbienceCounts& counts, int32_t* loop, int32_t* oneShot);

class CZRTerrainAmbience {
public:
    static constexpr int32_t kSampleStep = 64;
    static constexpr int32_t kMargin = 192;
    static constexpr uint16_t kLoopPriority = 700;
    static constexpr uint16_t kOneShotPriority = 800;
    static constexpr uint32_t kWaterTerrain = 13;

    // Finds the manager's last channels of types 2 and 8; becomes g_pTerrainAmbience and the
    // manager's ambience.
    explicit CZRTerrainAmbience(CZRSoundManager* manager);
    // Stops both channels when active.
    ~CZRTerrainAmbience();
    CZRTerrainAmbience(const CZRTerrainAmbience&) = delete;
    CZRTerrainAmbience& operator=(const CZRTerrainAmbience&) = delete;

    // The season's name as the suffix ("spring"...).
    void SetSeason(const char* name) { m_Season = name ? name : ""; }
    // Where the unsynchronised generator of the one-shot choice comes from, asked at each choice
    // (the generator belongs to a game, which may be gone by the time a sound ends); without a
    // source, or when it answers null, the ambience draws from its own.
    void SetRandomSource(std::function<CLcgRandom*()> source) { m_RandomSource = std::move(source); }
    // Starts the chains at the view position (nothing when already active).
    void Start(int32_t x, int32_t y);
    // After a drawn frame, with the view's position: evaluates again once it moved.
    void Update(int32_t x, int32_t y);
    // The loop ended: the next loop of the current kind (or silence).
    void OnLoopEnded();
    // A one-shot ended, or the kinds changed: the next one-shot.
    void PlayOneShot();

    bool IsActive() const { return m_Active; }
    int32_t GetLoopKind() const { return m_LoopKind; }
    int32_t GetOneShotKind() const { return m_OneShotKind; }
    const TAmbienceCounts& GetCounts() const { return m_Counts; }
    uint32_t GetEvaluations() const { return m_Evaluations; }
    uint16_t GetAmbientChannel() const { return m_AmbientChannel; }
    uint16_t GetAmbient2Channel() const { return m_Ambient2Channel; }
    // The sound names of a kind for the current season (building: the class's names).
    std::string LoopName(int32_t kind) const;
    std::string OneShotName(int32_t kind) const;

    // One evaluation of the map under a map rectangle (the view's, before the margin), for the
    // benchmark: the counts and the kinds, without sounds.
    void EvaluateRect(CZRMap& map, const TRect& covered, int32_t localPlayer);

private:
    void Evaluate();
    void StartSound(const std::string& name, uint16_t priority, uint16_t type);

    CZRSoundManager* m_pManager;
    std::string m_Season;
    bool m_Dirty = true;
    int32_t m_LastX = 0, m_LastY = 0;
    std::string m_BuildingLoop, m_BuildingOneShot;
    bool m_HasBuilding = false;
    bool m_Active = false;
    uint16_t m_AmbientChannel = 0xFFFF;
    uint16_t m_Ambient2Channel = 0xFFFF;
    int32_t m_LoopKind = kAmbientNone;
    int32_t m_OneShotKind = kAmbientNone;
    bool m_Evaluated = false;
    TAmbienceCounts m_Counts;
    uint32_t m_Evaluations = 0;
    std::function<CLcgRandom*()> m_RandomSource;
};

// The ambience of the running game, or null.
extern CZRTerrainAmbience* g_pTerrainAmbience;
