/*
 * Builds and drives the window that compares the players of the running game. Opening it creates
 * the object, and Start then fixes the player list before the first page is drawn, because every
 * page is laid out from that list. A page supplies its headers and a small function picking
 * numbers from one player's record; StatsCollect turns these into a table and ShowPage writes the
 * table into the numbered controls. A single global pointer, set by the constructor and cleared by
 * the destructor, lets a second opening find the existing window.
 */
#include "menus/statistics_window.h"

#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_text.h"
#include "ingame/interface_wnd.h"
#include "menus/ingame_dialogs.h"
#include "menus/menu_frame.h"
#include "menus/title_ornaments.h"
#include "session/basic_game.h"
#include "session/player_stats.h"

#include <algorithm>
#include <cstdio>

namespace statistics_window_detail {

CZRUIStatisticsWnd* g_StatsWindow = nullptr;

constexpr uint32_t kStatsOrnamentLeft = 30190, kStatsOrnamentRight = 30191;

// Falls back on the key itself when there is no language list or main table, so titles and headers
// still show their English wording.
const char* StatsText(const char* key) {
    CZRLanguageList* languages = GetLanguageList();
    CTextTable* table = languages ? languages->GetMainTable() : nullptr;
    return table ? table->Translate(key) : key;
}

std::string StatsTwoDigits(uint32_t v) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u", v % 100);
    return buffer;
}

// Row 2 with offset 3 gives 1024 + 32 + 3 = 1059, the second value of the third row.
uint32_t StatsRowControl(size_t row, uint32_t offset) {
    return kStatsRowBase + kStatsRowStep * static_cast<uint32_t>(row) + offset;
}

}  // namespace statistics_window_detail

using namespace statistics_window_detail;

// For 3725000 ms the minutes are 62 % 60 = "02", the seconds 3725 % 60 = "05" and the returned
// hours "01". Either pointer may be null when that part is not wanted.
std::string GameTimeDigits(uint32_t ms, std::string* minutes, std::string* seconds) {
    if (minutes) *minutes = StatsTwoDigits(ms / 60000 % 60);
    if (seconds) *seconds = StatsTwoDigits(ms / 1000 % 60);
    const uint32_t hours = ms / 3600000;
    if (hours == 0) return "00";
    std::string text = StatsTwoDigits(hours);
    // 360000000 ms is exactly 100 hours: the two digits alone would read "00", so '1' goes in
    // front to give "100".
    if (ms >= 360000000u) text.insert(text.begin(), static_cast<char>('0' + hours / 100 % 10));
    return text;
}

std::string FormatGameTimeLine(uint32_t ms) {
    std::string minutes, seconds;
    const std::string hours = GameTimeDigits(ms, &minutes, &seconds);
    CZRLanguageList* languages = GetLanguageList();
    CTextTable* table = languages ? languages->GetMainTable() : nullptr;
    // Stands in for a missing main table, so that one Translatef call serves both cases.
    CTextTable empty;
    char buffer[256] = {};
    (table ? table : &empty)->Translatef(buffer, sizeof buffer, "Game time: %s1:%s2:%s3", {hours, minutes, seconds});
    return buffer;
}

// With a best of 40, a value of 30 gives 3000 / 40 and reads "30 (75%)". Replacing a best of 0
// also keeps the division from failing.
std::string StatisticsValueText(int64_t value, int64_t best) {
    const int64_t scale = best == 0 ? 100 : best;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld (%lld%%)", static_cast<long long>(value),
                  static_cast<long long>(value * 100 / scale));
    return buffer;
}

CZRUIStatisticsWnd::CZRUIStatisticsWnd(CWindow* desktop) : CUITemplateDialog(desktop, TRect16{}, 0) { g_StatsWindow = this; }

CZRUIStatisticsWnd::~CZRUIStatisticsWnd() {
    if (g_StatsWindow == this) g_StatsWindow = nullptr;
}

// A layout that fails to load is only logged and the set-up goes on; an empty player list is what
// makes this fail. The window is made visible only after that check, and the caller must delete it
// on false.
bool CZRUIStatisticsWnd::Start() {
    if (ErrName e = LoadFromFile(kStatisticsLayout, nullptr, nullptr, kZRUITypeTable))
        LogMessage("Can't load required file: %s (%s)", kStatisticsLayout, e);
    FitDialogToText(this, kIdTitle, kStatsOrnamentLeft, kStatsOrnamentRight);
    Open();
    m_Rows = PlayersInUse(kStatsMaxRows, true);
    if (m_Rows.empty()) return false;
    // Offsets 0 to 4 are the swatch, the name and the three values. With three players this starts
    // at row 3, controls 1072 to 1076.
    for (size_t r = m_Rows.size(); r < kStatsMaxRows; ++r)
        for (uint32_t c = 0; c <= 4; ++c) SetControlShown(FindChild(StatsRowControl(r, c)), false);
    CentreOnDesktop(this);
    ModifyStyle(WS_VISIBLE, 0, 1);
    ShowResourcesPage();
    return true;
}

void CZRUIStatisticsWnd::ShowGameTime() {
    CZRBasicGame* game = GetCurrentGame();
    const uint32_t now = game ? game->Clock().GetGameTime() : 0;
    if (auto* text = GetControlAs<CUITextW>(kStatsGameTime)) text->SetText(FormatGameTimeLine(now).c_str(), 1);
}

// Expects one entry in values for each entry of m_Rows, in the same order, since both are indexed
// by the same row number.
void CZRUIStatisticsWnd::ShowPage(uint32_t button, const char* title, const char* const headers[3], int columns,
                                  const std::vector<std::vector<int64_t>>& values) {
    m_Page = button;
    if (auto* t = GetControlAs<CUITextW>(kIdTitle)) t->SetText(StatsText(title), 1);
    // Has to follow the new title text, because the ornaments are placed by its measured width.
    FitDialogToText(this, kIdTitle, kStatsOrnamentLeft, kStatsOrnamentRight);
    ShowGameTime();
    for (int c = 0; c < 3; ++c) {
        auto* header = GetControlAs<CUITextW>(kStatsHeader1 + static_cast<uint32_t>(c));
        if (header && c < columns) header->SetText(StatsText(headers[c]), 1);
        SetControlShown(FindChild(kStatsHeader1 + static_cast<uint32_t>(c)), c < columns);
    }
    int64_t best[3] = {0, 0, 0};
    // The first row seeds the maximum instead of 0, so the best is a value that really occurs in
    // the column.
    for (size_t r = 0; r < values.size(); ++r)
        for (int c = 0; c < columns; ++c) best[c] = r == 0 ? values[r][c] : std::max(best[c], values[r][c]);
    CZRBasicGame* game = GetCurrentGame();
    for (size_t r = 0; r < m_Rows.size(); ++r) {
        const CZRPlayer* player = game ? game->GetPlayer(m_Rows[r]) : nullptr;
        PaintSwatch(GetControlAs<CUIBkgnd>(StatsRowControl(r, 0)), player ? player->color : 0);
        if (auto* name = GetControlAs<CUITextW>(StatsRowControl(r, 1))) name->SetText(player ? player->name.c_str() : "", 1);
        for (int c = 0; c < 3; ++c) {
            const uint32_t id = StatsRowControl(r, 2 + static_cast<uint32_t>(c));
            if (c < columns)
                if (auto* text = GetControlAs<CUITextW>(id)) text->SetText(StatisticsValueText(values[r][c], best[c]).c_str(), 1);
            // Runs for every column, since the page shown before may have used a different number:
            // going from three columns to two must hide the third, and going back must show it
            // again.
            SetControlShown(FindChild(id), c < columns);
        }
    }
}

namespace statistics_window_detail {

// The values of every row, one column per field.
template <class F> std::vector<std::vector<int64_t>> StatsCollect(const std::vector<int32_t>& rows, F field) {
    std::vector<std::vector<int64_t>> out;
    CZRBasicGame* game = GetCurrentGame();
    for (int32_t p : rows) {
        // Three columns are always made, so a page that fills two leaves the last at 0. Without a
        // game each player still gets a row of zeros, which keeps the table as long as the player
        // list.
        std::vector<int64_t> v(3, 0);
        if (game) field(game->Stats().GetRecord(p), v);
        out.push_back(v);
    }
    return out;
}

}  // namespace statistics_window_detail

void CZRUIStatisticsWnd::ShowResourcesPage() {
    static const char* const kHeaders[3] = {"Gold spent", "Food spent", ""};
    ShowPage(kStatsResourcesButton, "Resources", kHeaders, 2, StatsCollect(m_Rows, [](const CZRPlayerStats& s, std::vector<int64_t>& v) {
                 v[0] = s.gold;
                 v[1] = s.food;
             }));
}

void CZRUIStatisticsWnd::ShowGoldPage() {
    static const char* const kHeaders[3] = {"From strongholds", "From outposts", "Captured"};
    ShowPage(kStatsGoldButton, "Gold production", kHeaders, 3, StatsCollect(m_Rows, [](const CZRPlayerStats& s, std::vector<int64_t>& v) {
                 v[0] = s.gold_townhall;
                 v[1] = s.gold_outpost;
                 v[2] = s.gold_captured;
             }));
}

void CZRUIStatisticsWnd::ShowUnitsPage() {
    static const char* const kHeaders[3] = {"Killed", "Lost", "Maximum"};
    ShowPage(kStatsUnitsButton, "Units", kHeaders, 3, StatsCollect(m_Rows, [](const CZRPlayerStats& s, std::vector<int64_t>& v) {
                 v[0] = s.units_killed;
                 v[1] = s.units_lost;
                 v[2] = s.units_max;
             }));
}

void CZRUIStatisticsWnd::ShowScoresPage() {
    static const char* const kHeaders[3] = {"Military", "Development", "Overall"};
    ShowPage(kStatsScoresButton, "Scores", kHeaders, 3, StatsCollect(m_Rows, [](const CZRPlayerStats& s, std::vector<int64_t>& v) {
                 v[0] = s.GetMilitaryScore();
                 v[1] = s.GetAchievementsScore();
                 v[2] = s.GetOverallScore();
             }));
}

intptr_t CZRUIStatisticsWnd::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // Only direct children of this window count; any other source yields 0 and goes to the base
    // class.
    const uint32_t id = source && source->Parent() == this ? source->GetId() : 0;
    if (event->code == BN_CLICK && id) {
        switch (id) {
        case kStatsResourcesButton: ShowResourcesPage(); return 0;
        case kStatsGoldButton: ShowGoldPage(); return 0;
        case kStatsUnitsButton: ShowUnitsPage(); return 0;
        case kStatsScoresButton: ShowScoresPage(); return 0;
        case kStatsCloseButton:
            ModifyStyle(0, WS_VISIBLE, 1);
            // The object is gone after this, so the return must follow at once without touching a
            // member or the base handler.
            delete this;
            return 0;
        default: break;
        }
    }
    return CUITemplateDialog::OnEvent(event);
}

CZRUIStatisticsWnd* OpenStatisticsWindow() {
    CZRBasicGame* game = GetCurrentGame();
    if (!game || game->adventure) return nullptr;
    // A window already open is handed back as it is, with its page and player list unchanged.
    if (g_StatsWindow) return g_StatsWindow;
    CWindow* desktop = InGameDesktop();
    if (!desktop) return nullptr;
    auto* window = new CZRUIStatisticsWnd(desktop);
    if (!window->Start()) {
        // The destructor also clears the global pointer, so the next call starts afresh.
        delete window;
        return nullptr;
    }
    return window;
}

CZRUIStatisticsWnd* GetStatisticsWindow() { return g_StatsWindow; }

// Does nothing when no window is open, as deleting null has no effect. Pointers obtained earlier
// from the open or get function become invalid here.
void CloseStatisticsWindow() { delete g_StatsWindow; }
