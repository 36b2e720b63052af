// score_displays.h -- the team status's two displays on the map view: the score table at the
// bottom right (CZRScoreVisible) and the game clock with the local player's status line at the
// top right (CZRStatusVisible). Both draw above the map's objects (depth 10000), every text in
// white with a black shadow one pixel up-left and one pixel down-right.
//
// The program's presentation installs the displays' maker with its font; a game without a
// window keeps the team status's null displays.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/spells_view.h"
#include "session/team_status.h"
#include "view/map_view.h"
#include "view/visible.h"

#include <cstdint>
#include <string>

class CDC;
class CGlyphFont;

constexpr int32_t kScoreTableWidth = 300;
constexpr int32_t kTeamStatusDepth = 10000;

// "Game time: HH:MM:SS" of a game time in milliseconds; the hours are not limited.
std::string FormatGameClock(uint32_t gameMs);
// The score table's rectangle over the view's rectangle for `slots` rows of height h; empty in an
// adventure.
TRect ScoreTableRect(const TRect& view, int32_t slots, int32_t h, bool adventure);
// The status display's rectangle: two lines at the top right of the view.
TRect StatusDisplayRect(const TRect& view, int32_t h);
// The status display's second line: during a replay "Replay", then "Replay (finished)" from its
// end time on (both translated), else the local player's line as it was set.
std::string StatusSecondLine(bool replay, uint32_t replayEnd, uint32_t gameTime, const std::string& line);
// Whether the scores are due again: at least 1000 ms of real time since the last recomputation.
inline bool ScoresDue(uint32_t lastStamp, uint32_t now) { return now - lastStamp >= 1000; }

class CZRScoreVisible : public CZRVisible {
public:
    CZRScoreVisible(CZRTeamStatus* owner, CGlyphFont* font);
    // With the used slots given (bit i: slot i has a row) instead of read from the game.
    CZRScoreVisible(CZRTeamStatus* owner, CGlyphFont* font, uint32_t usedSlots);
    ~CZRScoreVisible() override;
    CZRScoreVisible(const CZRScoreVisible&) = delete;
    CZRScoreVisible& operator=(const CZRScoreVisible&) = delete;
    const char* GetClassName() const override { return "CZRScoreVisible"; }

    void Layout();
    // Refreshes the columns when due (false when it was not).
    bool Recompute(uint32_t realNow);
    void DrawAt(CDC* dc, int32_t x, int32_t y);
    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
    bool UpdateViewCell() override;
    int32_t GetUsedSlots() const { return m_Slots; }
    int32_t GetPlayerScore(int32_t slot) const { return m_Player[slot]; }
    int32_t GetTeamScore(int32_t slot) const { return m_Team[slot]; }

private:
    CZRTeamStatus* m_Owner;
    CGlyphFont* m_Font;
    CZRZBinLink m_Link;
    int32_t m_Slots = 0;
    bool m_Used[8] = {};
    uint32_t m_Stamp;
    int32_t m_Player[8] = {}, m_Team[8] = {};
    int32_t m_PlayerX[8] = {}, m_TeamX[8] = {};
};

class CZRStatusVisible : public CZRVisible {
public:
    CZRStatusVisible(CZRTeamStatus* owner, CGlyphFont* font);
    ~CZRStatusVisible() override;
    CZRStatusVisible(const CZRStatusVisible&) = delete;
    CZRStatusVisible& operator=(const CZRStatusVisible&) = delete;
    const char* GetClassName() const override { return "CZRStatusVisible"; }

    void Layout();
    void DrawAt(CDC* dc, int32_t x, int32_t y);
    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
    bool UpdateViewCell() override;

private:
    CZRTeamStatus* m_Owner;
    CGlyphFont* m_Font;
    CZRZBinLink m_Link;
};

// The global spells' countdown on the map view, below the status display: it draws the
// manager's overlay (game/buildings/global_spells.h) above everything else. Its drawable covers
// the view's right column; the overlay itself decides what of it to paint.
class CZRSpellCountdownVisible : public CZRVisible {
public:
    explicit CZRSpellCountdownVisible(CGlyphFont* font);
    ~CZRSpellCountdownVisible() override;
    CZRSpellCountdownVisible(const CZRSpellCountdownVisible&) = delete;
    CZRSpellCountdownVisible& operator=(const CZRSpellCountdownVisible&) = delete;
    const char* GetClassName() const override { return "CZRSpellCountdownVisible"; }

    void Layout();
    // Draws the overlay as if the view's top-left corner were at (x, y) of the DC.
    void DrawAt(CDC* dc, int32_t x, int32_t y, const TRect& dirty);
    void Draw(CZRViewSurface& surface, CZRZBinLink* link) override;
    bool UpdateViewCell() override;

private:
    CGlyphFont* m_Font;
    CZRZBinLink m_Link;
};

// The global spells' questions as the in-game screen answers them: the view's right edge and top
// (view coordinates), the team status's height while the status display shows, the font's line
// height, the players' colours; invalidating goes to the map view.
class CZRInGameSpellsView : public IZRGlobalSpellsView {
public:
    int32_t GetScreenWidth() override;
    int32_t GetViewTop() override;
    int32_t GetTeamStatusHeight() override;
    int32_t GetLineHeight() override;
    uint16_t GetPlayerColour(int32_t player) override;
    void Invalidate(const TRect& r) override;
    void UpdateTeamStatus() override;
};

// Installs the displays' maker with the font the displays write in (null: the null displays),
// and with a font the in-game answers of the global spells' countdown.
void InstallTeamStatusDisplays(CGlyphFont* font);
