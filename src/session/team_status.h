// team_status.h -- the players' status lines and the local player's choice of score display.
//
// One team status exists per played map: a fresh LoadMap makes and starts it, a saved game
// carries it ("teamstatus"). It holds one status line per player index 0..7 (texts that scripts
// and the end of a player's game set, each with an importance flag), the score mode 0..4 (0 no
// score table, 1 military, 2 power, 3 development, 4 overall) and the "status only" switch, and it
// decides when its two displays are shown: the score table and the game clock with the local
// player's status line.
//
// It refreshes itself with thread 64 every 1000 game milliseconds on the synchronised scheduler,
// where every computer of a game has the same one; it takes no handle. What it shows is local:
// the displays come from the maker the interface installs (the null displays draw nothing), and
// nothing it does reaches the game's state.
#pragma once

#include "engine/core/geometry.h"
#include "object/threadable.h"

#include <cstdint>
#include <memory>
#include <string>

class CDC;
class CZRTeamStatus;

// The two displays as the team status drives them. Invalidating and laying out talk to the map
// view; the null displays do nothing and have no height.
class IZRTeamStatusDisplays {
public:
    virtual ~IZRTeamStatusDisplays() = default;
    // Invalidates the rectangles the two displays cover now.
    virtual void Invalidate() {}
    // Lays both out again from the view and invalidates their new rectangles.
    virtual void Layout() {}
    // The status display's height (bottom - top + 1) while it is shown.
    virtual int32_t GetStatusHeight() { return 0; }
    // Draws a display at (x, y) minus the view's top-left corner (the zoom map's overlay).
    virtual void DrawStatusAt(CDC& dc, int32_t x, int32_t y) { (void)dc, (void)x, (void)y; }
    virtual void DrawScoreAt(CDC& dc, int32_t x, int32_t y) { (void)dc, (void)x, (void)y; }
    // The global spells' timers, drawn the same way.
    virtual void DrawSpellsAt(CDC& dc, int32_t x, int32_t y) { (void)dc, (void)x, (void)y; }
};
using TZRTeamStatusDisplaysMaker = std::unique_ptr<IZRTeamStatusDisplays> (*)(CZRTeamStatus* owner);
// Installs the maker (null: the null displays) and answers the one it replaces.
TZRTeamStatusDisplaysMaker SetTeamStatusDisplaysMaker(TZRTeamStatusDisplaysMaker maker);

class CZRTeamStatus : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    static constexpr int32_t kLines = 8;
    static constexpr int32_t kScoreModes = 5;
    static constexpr uint32_t kThreadUpdate = 64;
    static constexpr uint32_t kUpdateInterval = 1000;
    // The first saved-game version whose team status carries "status_only".
    static constexpr uint32_t kStatusOnlyVersion = 114;

    struct TLine {
        std::string text;
        int32_t important = 0;
    };

    // On the game's synchronised scheduler (null: the game's); both displays made and hidden.
    explicit CZRTeamStatus(CZRThreadManager* scheduler = nullptr);
    ~CZRTeamStatus() override;

    // Outside adventures schedules thread 64 at once; in an adventure hides both displays.
    void Start();
    // Player 0..7; other indices change nothing (false).
    bool SetLine(int32_t player, const char* text, int32_t important);
    // Shows or hides the displays by the score mode and the local player's line, moves the
    // global spells' countdown under the status display when asked, and lays both out again.
    void Update(bool moveSpells);
    void NextScoreMode();
    void PrevScoreMode();
    void ToggleStatusOnly();
    int32_t GetStatusHeight();
    void DrawStatusAt(CDC& dc, int32_t x, int32_t y) { m_Displays->DrawStatusAt(dc, x, y); }
    void DrawScoreAt(CDC& dc, int32_t x, int32_t y) { m_Displays->DrawScoreAt(dc, x, y); }
    void DrawSpellsAt(CDC& dc, int32_t x, int32_t y) { m_Displays->DrawSpellsAt(dc, x, y); }

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    void OnThreadEnd(ThreadEntry*) override {}

    const TLine& GetLine(int32_t player) const { return m_Lines[static_cast<size_t>(player)]; }
    int32_t GetScoreMode() const { return m_ScoreMode; }
    bool IsStatusOnly() const { return m_StatusOnly != 0; }
    bool IsScoreShown() const { return m_ScoreShown; }
    bool IsStatusShown() const { return m_StatusShown; }
    IZRTeamStatusDisplays& Displays() { return *m_Displays; }

private:
    void MakeDisplays();
    void StepScoreMode(int32_t step);

    TLine m_Lines[kLines];
    std::unique_ptr<IZRTeamStatusDisplays> m_Displays;
    int32_t m_ScoreMode = 0;
    int32_t m_StatusOnly = 0;
    bool m_ScoreShown = false;
    bool m_StatusShown = false;
};

// The current game's team status, or null (no game, no map, the editor).
CZRTeamStatus* GetTeamStatus();
// CZRTeamStatus::Update without moving the spells' countdown, when there is a team status.
void UpdateTeamStatus();
// The score table's title of a mode 1..4 ("Military score", ...); "" for others.
const char* ScoreModeTitle(int32_t mode);
