// global_spells.h -- CZRGlobalSpells, the spells druids cast at a stone circle, and the countdown
// that shows every player which spells run.
//
// A stone circle (a town hall whose class is or derives from "Stonehenge") casts through its
// behaviour script, which calls the Building functions of the spells (building_natives.h). The
// bookkeeping keeps the running spells in start order with the game time each began; a spell is
// active while its duration (per spell, from the GamePlay constants, in seconds) has not passed.
// Once a second (game-time thread 388, while any spell is listed) the countdown is shown with one
// line per active spell, and every expired entry is cleared. Clearing removes the first entry of
// the expired entry's circle, not necessarily the expired one, and starts the scan again: a
// circle that cast twice loses its older entry first. The circle's busy flag is set from the
// start until its entry is stopped or cleared.
//
// The effects act once, when their function is called (global_spells_effects.cpp): wind of
// wisdom, golden rain, final sacrifice, starvation, Teuton uprising and counting mages. Only
// Bloodlust lasts: while one of its entries is active, every blow on the map deals its maximum
// (SetMaxDamageSpell), recomputed at every start, stop, expiry and load.
//
// One manager per game, owned by the world (CZRWorld::SetGlobalSpells) and saved with the game:
// class id 64, section "GlobalSpells". The countdown is drawn by the view through
// IZRSpellCanvas; without a view the overlay keeps its state and draws nothing.
#pragma once

#include "engine/core/geometry.h"
#include "game/buildings/building_natives.h"
#include "game/world/ports/spells_view.h"
#include "object/threadable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZRBuilding;
class CZRGlobalSpells;

constexpr uint32_t kThreadGlobalSpellCountdown = 388;
constexpr uint32_t kGlobalSpellCountdownInterval = 1000;

enum TGlobalSpell : int32_t {
    kSpellNone = 0,
    kSpellWindOfWisdom = 1,
    kSpellStarvation = 2,
    kSpellGoldenRain = 3,
    kSpellFinalSacrifice = 4,
    kSpellBloodlust = 5,
    kSpellTeutonDisaster = 6,
    kSpellCount = 7,
};

// The durations (ms) and shown names of the spells, read once for the process from
// "data/zrConst.ini" at the first start or load. A missing duration key gives 60 seconds.
struct TGlobalSpellTable {
    int32_t durationMs[kSpellCount] = {-1, 0, 0, 0, 0, 0, 0};
    std::string names[kSpellCount];
};
const TGlobalSpellTable& GetGlobalSpellTable();
// Forgets the table: the next start or load reads the file again (tests).
void ResetGlobalSpellTable();

// What the countdown draws on: the view implements it over its drawing context and small font.
class IZRSpellCanvas {
public:
    virtual ~IZRSpellCanvas() = default;
    // The font's line height; 0 when there is no font (nothing is drawn).
    virtual int32_t LineHeight() = 0;
    // A one-pixel outline in the solid pattern, corners included.
    virtual void Outline(const TRect& r, uint16_t colour) = 0;
    virtual void Fill(const TRect& r, uint16_t colour) = 0;
    virtual void Text(int32_t x, int32_t y, const std::string& text, uint16_t colour) = 0;
};

// What the countdown asks of the screen, the interface and the computer players: the world's
// port (game/world/ports/spells_view.h).
IZRGlobalSpellsView& GetGlobalSpellsView();

// The countdown in the top right corner: one line per active spell, the casting player's colour
// square, then the spell's name and the time left.
class CZRGlobalSpellsVisible {
public:
    static constexpr int32_t kDepth = 100000;  // above everything in the view
    explicit CZRGlobalSpellsVisible(CZRGlobalSpells* owner) : m_Owner(owner) {}

    // Invalidates the old rectangle, takes the line count and invalidates the new one.
    void Relayout(int32_t lines);
    void Show(bool on) { m_Shown = on; }
    bool IsShown() const { return m_Shown; }
    int32_t GetLineCount() const { return m_Lines; }
    TRect GetBounds() const;
    // Draws the active spells where the dirty rectangle meets the bounds.
    void Draw(IZRSpellCanvas& canvas, const TRect& dirty) const;
    // "<name> - <m>:<ss>s" with the time left rounded to the nearest second.
    static std::string FormatLine(const std::string& name, int32_t remainingMs);

private:
    CZRGlobalSpells* m_Owner;
    int32_t m_Lines = 0;
    bool m_Shown = false;
};

class CZRGlobalSpells : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    struct TEntry {
        int32_t spell_type = 0;
        int32_t player_id = 0;  // 0-based
        int32_t time_begin = 0;
        uint16_t stonehenge = 0xFFFF;
        int32_t data = 0;  // a copy of player_id
    };

    // What the class registry makes before Persist fills the object.
    CZRGlobalSpells();
    // The game's manager on the synchronised scheduler.
    explicit CZRGlobalSpells(CZRThreadManager* scheduler);
    ~CZRGlobalSpells() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    void OnThreadEnd(ThreadEntry*) override {}

    // Lists the spell (1..6) for the circle and the 0-based player and sets the circle busy.
    void Start(CZRBuilding* stonehenge, int32_t spell, int32_t player);
    // Removes the circle's first entry and clears its busy flag.
    void Stop(CZRBuilding* stonehenge);
    // The spell of the circle's first entry; 0 when it has none.
    int32_t GetSpell(const CZRBuilding* stonehenge) const;

    bool IsActive(const TEntry& e) const;
    int32_t Remaining(const TEntry& e) const;
    int32_t CountActive() const;
    const std::vector<TEntry>& GetEntries() const { return Entries; }
    bool IsThreadRunning() const { return ThreadRunning != 0; }
    const CZRGlobalSpellsVisible& GetOverlay() const { return *Overlay; }
    // The countdown moves with the team status above it: its rectangle is invalidated where it
    // was and where it goes.
    void RestackOverlay() { Overlay->Relayout(Overlay->GetLineCount()); }
    // The countdown once (thread 388).
    void Countdown(ThreadEntry* entry);
    uint32_t Now() const;

private:
    void RemoveFirstOf(uint16_t stonehenge);
    void UpdateBloodlust();

    int32_t ThreadRunning = 0;
    std::unique_ptr<CZRGlobalSpellsVisible> Overlay;
    std::vector<TEntry> Entries;
};

// A stone circle: a town hall whose class is or derives from "Stonehenge".
bool IsStonehenge(const CZRBuilding* building);

// The spell functions of the Building script type, answered by the game's manager and the
// effects. Each checks first that the building is a stone circle (else the report and nothing).
class CGlobalSpellHooks : public IBuildingScriptHooks {
public:
    bool IsSpellCasted(CZRBuilding* b) override;
    void GlobalSpellStart(CZRBuilding* b, int32_t spell, int32_t player) override;
    void GlobalSpellStop(CZRBuilding* b) override;
    int32_t GetGlobalSpell(CZRBuilding* b) override;
    void WindOfWisdom(CZRBuilding* b, int32_t levels) override;
    void GoldenRain(CZRBuilding* b, int32_t n) override;
    int32_t GetGoldenRainObjects(CZRBuilding* b) override;
    void FinalSacrifice(CZRBuilding* b) override;
    void Starvation(CZRBuilding* b) override;
    void TeutonDisaster(CZRBuilding* b) override;
    int32_t CountMages(CZRBuilding* b) override;
};

// The effects (global_spells_effects.cpp); the stone circle is checked by the hooks.
void CastWindOfWisdom(int32_t levels);
// Answers the number of village, town hall and outpost buildings (each gives its store 300 / n
// gold); n below 1 gives nothing.
int32_t CastGoldenRain(int32_t n);
void CastFinalSacrifice(const CZRBuilding* stonehenge);
void CastStarvation();
void CastTeutonDisaster();
int32_t CountMagesAround(const CZRBuilding* stonehenge);

// Creates the game's manager in the world and installs the spell hooks; DeleteGlobalSpells
// takes both away again (the world's reset does too).
CZRGlobalSpells* CreateGlobalSpells(CZRThreadManager* scheduler);
// A manager read from a saved game becomes the game's, with the spell hooks, as CreateGlobalSpells
// does for a new one (null: as DeleteGlobalSpells).
CZRGlobalSpells* InstallGlobalSpells(std::unique_ptr<CZRGlobalSpells> spells);
void DeleteGlobalSpells();

class CZRClassRegistry;
void RegisterGlobalSpellsClass(CZRClassRegistry& registry);
