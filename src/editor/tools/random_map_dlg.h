// random_map_dlg.h -- the random map dialog: the editor's way to replace the current map by a
// generated one.
//
// The dialog collects a random map settings record (size, template, the switches that leave
// kinds of content out, and up to eight players with people and team) on three pages, and
// Generate (button 4096) runs the generator and fits the edit game to the result: the season,
// the player setups, the players' start points (their town halls), the map size, the view and
// the zoom map.
//
// Nothing is lost on bad input: the settings are checked before anything is touched, and the
// new map is built while the current one waits aside; only a finished map takes its place. A
// generation that fails shows "Random map generation failed - bad map template" and leaves the
// current map, its document and the open pack exactly as they were.
//
// One dialog exists at a time; the edit game deletes it with its windows.
#pragma once

#include "engine/core/errors.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CUIComboBox;
class CZREditGame;
class CZRRandomMapSettings;

extern const char kRandomMapLayout[];  // "editorini/RandomMap.ini"

// Controls of the dialog (the top byte is the page: 1 map, 2 players, 3 leave-outs).
enum : uint32_t {
    kIdRmSize = 0x1001001,
    kIdRmTemplate = 0x1001002,
    kIdRmSeason = 0x1001003,
    kIdRmPlayerCount = 0x1001004,
    kIdRmStateFirst = 0x2001001,  // .. 0x2001008, one per player row
    kIdRmTeamFirst = 0x2002001,   // .. 0x2002008
    kIdRmTeamTextOffset = 0x1000, // the row's text field: its team box's id + this
    kIdRmSwitchFirst = 0x3000001, // .. 0x300000C, in the settings' switch order
    kIdRmGenerate = 4096,
    kIdRmClose = 1,
};
constexpr int32_t kRandomMapRows = 8;
// The state entry that newly enabled rows take (the random people).
constexpr int32_t kRmNewRowState = 3;

extern const char kRandomMapFailedText[];  // "Random map generation failed - bad map template"
extern const char kRandomMapQuestion[];

class CZRRandomMapDlg : public CUITemplateDialog {
public:
    explicit CZRRandomMapDlg(CWindow* desktop);
    ~CZRRandomMapDlg() override;

    // Selection changes, Generate and Close; every event then goes on to the dialog.
    intptr_t OnEvent(TEvent* event) override;

    // The settings record the controls describe.
    void BuildSettings(CZRRandomMapSettings* settings) const;
    // The question, then Generate; false when the question was not answered Yes or generation
    // failed.
    bool Generate();
    // Ends the dialog's modal state, hides it and lets its area be drawn again.
    using CUIDialog::Close;
    void Close();

    // The reactions to selection changes (public for the tests that drive the controls).
    void OnTemplateOrSize();
    void OnPlayerCount();
    void OnState(int32_t row);

    const std::vector<std::string>& TemplatePaths() const { return m_Paths; }
    CUIComboBox* Combo(uint32_t id) const;

private:
    void Fill();

    std::vector<std::string> m_Names;
    std::vector<std::string> m_Paths;
};

// Creates, fills and shows the dialog when there is none, and brings it to the top.
CZRRandomMapDlg* OpenRandomMapDialog();
void CloseRandomMapDialog();
CZRRandomMapDlg* GetRandomMapDialog();

// Replaces the edit game's map by one generated from the record (see the header note) and fits
// the game to it: the season (1..3; 0 keeps it), the player setups of rows 0..7, the start points
// from the town halls, the map size, the view and the zoom map. The generator's error, or
// "BADPARAMS" for a record it refuses; the game and its map unchanged then.
ErrName GenerateEditorRandomMap(CZREditGame& game, CZRRandomMapSettings& settings, int32_t season);

// The synchronised generator's seed for the next generations (tests); none: the game's generator
// as it stands.
void SetRandomMapSeedForTests(std::optional<uint32_t> seed);

// The editor's command 4096 opens the dialog.
void InstallRandomMapDialog();
