// game_pages.h -- the root items of the explorer and their pages: the adventure page and the
// scenario page edit what "game.xml" holds (name, author, description, start map, start player,
// interface, victory condition and threshold, single-player switch) and, for the scenario, the
// current map's fog and exploration switches and explored-area art. The adventure page also
// imports any picture as the adventure's global map ("CurrentGame/global_map.bmp", 640 x 480,
// 15-bit) and shows it small.
//
// Both pages apply every 500 ms and announce "GameProps" (and "global map image" after an
// import).
#pragma once

#include "editor/documents/adv_pages.h"
#include "editor/documents/maps_list_page.h"
#include "menus/setup_catalogues.h"

#include <cstdint>
#include <string>
#include <vector>

class CBitmap;
class CUIButton;

extern const char kAdventureLayout[];       // "EditorIni/AdvAdventure.ini"
extern const char kScenarioLayout[];        // "EditorIni/AdvScenario.ini"
extern const char kGlobalMapFile[];         // "CurrentGame/global_map.bmp"
extern const char kGamePropsSection[];      // "GameProps"
extern const char kGlobalMapSection[];      // "global map image"

// The global map's size, and its preview's.
constexpr int32_t kGlobalMapWidth = 640;
constexpr int32_t kGlobalMapHeight = 480;
constexpr int32_t kGlobalMapPreviewWidth = 256;
constexpr int32_t kGlobalMapPreviewHeight = 192;

// Adventure page controls.
enum : uint32_t {
    kIdAdvName = 0x1007002,
    kIdAdvAuthor = 0x1007005,
    kIdAdvDescription = 0x1007008,
    kIdAdvStartMap = 0x100700B,
    kIdAdvStartPlayer = 0x100700D,
    kIdAdvInterface = 0x100700F,
    kIdAdvImagePath = 0x1007011,
    kIdAdvImport = 0x1007013,
    kIdAdvPreview = 0x1007018,
};

// Scenario page controls.
enum : uint32_t {
    kIdScnName = 0x7002,
    kIdScnAuthor = 0x7005,
    kIdScnDescription = 0x7008,
    kIdScnVictory = 0x700B,
    kIdScnThreshold = 0x700D,
    kIdScnSingleOnly = 0x700F,
    kIdScnNoFog = 0x7011,
    kIdScnNoExplore = 0x7013,
    kIdScnExplored = 0x7016,
};

class CUIAdvAdventureBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvAdventureBrowseable();
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
};

class CUIAdvScenarioBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvScenarioBrowseable();
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
};

// The adventure page shows the maps list on its second template page.
class CUIAdvAdventurePage : public CUIAdvMapsListPage {
public:
    CUIAdvAdventurePage(CUIDialog* holder, CUIAdvBrowseable* item);
    ~CUIAdvAdventurePage() override;

    // Fills the start player (8 players) and interface combos, then opens.
    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;

    // Reads the picture at `path` (a mounted path, or an absolute path of the machine), writes it
    // stretched to 640 x 480 as the global map and rebuilds the preview. A picture that does not
    // load changes nothing and answers the loader's error.
    ErrName ImportGlobalMap(const std::string& path);

    CBitmap* Preview() const { return m_Preview; }
    CUIButton* PreviewButton() const { return m_PreviewButton; }

private:
    void BuildPreview();
    void DropPreview();

    CBitmap* m_Preview = nullptr;        // owned
    CUIButton* m_PreviewButton = nullptr;  // a child of the page
    // The map keys of the start map combo's rows as last filled: the maps table may gain or lose
    // maps before the page is written, so a row is never read as the table's entry of its index.
    std::vector<std::string> m_StartMapKeys;
};

class CUIAdvScenarioPage : public CUIAdvPropertyPage {
public:
    CUIAdvScenarioPage(CUIDialog* holder, CUIAdvBrowseable* item);

    // Fills the victory conditions, then opens.
    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;

    const TCatalogueRows& Victories() const { return m_Victories; }
    const TCatalogueRows& Thresholds() const { return m_Thresholds; }

private:
    // The threshold rows of a victory condition (a script stem).
    void FillThresholds(const std::string& condition);

    TCatalogueRows m_Victories;
    TCatalogueRows m_Thresholds;
};

// The explorer's root item of a document kind (0 adventure, 1 scenario).
CUIAdvBrowseable* MakeGameRootItem(int32_t kind);
// Registers the root items and the adventure's current map item with the editor's hooks.
void InstallGamePages();
