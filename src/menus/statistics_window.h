// statistics_window.h -- the statistics window ("menuini/Statistics.ini"): the players of the
// running game compared on four pages (resources spent, gold production, units, scores).
//
// A row per player slot of the game settings that is in use, in slot order and the local player
// among them, at most eight; the rows are fixed when the window opens, the values are read from
// the game's statistics each time a page is shown. Each value shows its share of the column's
// best value ("%d (%d%%)"); a column whose best is 0 is scaled to 100, so it reads "0 (0%)".
// Row r uses the controls 1024 + 16r (swatch), 1025 + 16r (name) and 1026 + 16r to 1028 + 16r
// (values); the controls of rows without a player are hidden.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr char kStatisticsLayout[] = "menuini/Statistics.ini";

enum : uint32_t {
    kStatsHeader1 = 1,  // headers 1 to 3
    kStatsResourcesButton = 4,
    kStatsGoldButton = 5,
    kStatsUnitsButton = 6,
    kStatsScoresButton = 7,
    kStatsCloseButton = 8,
    kStatsGameTime = 9,
    kStatsRowBase = 1024,
    kStatsRowStep = 16,
};
constexpr int32_t kStatsMaxRows = 8;

// "Game time: hh:mm:ss" before translation: hours "00" under one hour, else the last two digits,
// with the hundreds digit in front from 100 hours on.
std::string GameTimeDigits(uint32_t ms, std::string* minutes, std::string* seconds);
std::string FormatGameTimeLine(uint32_t ms);
// "value (percent%)" of a column scaled to `best` (100 when best is 0), the fraction dropped.
std::string StatisticsValueText(int64_t value, int64_t best);

class CZRUIStatisticsWnd : public CUITemplateDialog {
public:
    explicit CZRUIStatisticsWnd(CWindow* desktop);
    ~CZRUIStatisticsWnd() override;
    intptr_t OnEvent(TEvent* event) override;

    // Loads the layout, collects the rows and shows the Resources page; false without rows.
    bool Start();
    void ShowResourcesPage();
    void ShowGoldPage();
    void ShowUnitsPage();
    void ShowScoresPage();
    void ShowGameTime();

    const std::vector<int32_t>& Rows() const { return m_Rows; }
    // The page shown (the button that shows it).
    uint32_t CurrentPage() const { return m_Page; }

private:
    // values[row][column]; `columns` 2 or 3.
    void ShowPage(uint32_t button, const char* title, const char* const headers[3], int columns,
                  const std::vector<std::vector<int64_t>>& values);

    std::vector<int32_t> m_Rows;
    uint32_t m_Page = 0;
};

// Opens the window unless the game is an adventure; a window without rows is deleted at once.
// Answers the open window (null: none).
CZRUIStatisticsWnd* OpenStatisticsWindow();
CZRUIStatisticsWnd* GetStatisticsWindow();
void CloseStatisticsWindow();
