// game_settings_dialog.h -- the host's dialog over the game set-up menu that edits the game
// description: random map (template, size, feature switches) or custom map (a scenario from the
// maps list), victory condition and limit, starting gold, population, speed, season and the fog,
// exploration and sharing switches. It covers the set-up menu while it is open; OK writes the new
// description back to the menu, Cancel leaves it. At most one exists.
//
// Choosing a template that allows fewer players than the humans of the set-up moves the map size
// up to the first that fits; when none does, or a custom map has too few places, OK is disabled.
#pragma once

#include "engine/ui/ui_template_dialog.h"
#include "menus/multi_game_desc.h"
#include "menus/setup_catalogues.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CUIComboBox;
class CZRUIMultiplayerGame;

enum : uint32_t {
    kSettingsGameType = 4096,
    kSettingsSeason = 4097,
    kSettingsVictory = 4098,
    kSettingsOption = 4099,
    kSettingsPopulation = 4100,
    kSettingsGold = 4101,
    kSettingsSpeed = 4102,
    kSettingsNoFog = 4103,
    kSettingsNoExploration = 4104,
    kSettingsSharedSupport = 4105,
    kSettingsSharedControl = 4106,
    kSettingsNoBonus = 4263,
    kSettingsNoBonusLabel = 4264,
    kSettingsOK = 4352,
    kSettingsCancel = 4353,
    kSettingsPage1 = 0x1000000,
    kSettingsPage2 = 0x2000000,
    kSettingsWildlife = 0x1000000,  // the eighth switch; 0x1000001..7 the first seven
    kSettingsMapSize = 0x1000008,
    kSettingsTemplate = 0x1000009,
    kSettingsClearSwitches = 0x100000a,
    kSettingsMaxPlayers = 0x1000020,
    kSettingsHumans = 0x1000022,
    kSettingsMaps = 0x2000002,
    kSettingsMapDescription = 0x2000004,
    kSettingsSizeFilter = 0x2000006,
    kSettingsMapMaxPlayers = 0x2000020,
    kSettingsMapHumans = 0x2000022,
};
constexpr uint32_t kSettingsFirstShow = 0x1a001000;
constexpr uint32_t kSettingsClosed = 0x1a001001;  // posted to the set-up menu: delete the dialog
constexpr const char kSettingsLayout[] = "menuini/Settings.ini";

class CZRUIGameSettings : public CUITemplateDialog {
public:
    CZRUIGameSettings(CWindow* parent, CZRUIMultiplayerGame* owner);
    ~CZRUIGameSettings() override;

    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

    void ShowGameDesc(const TZRMultiGameDesc& d);
    // A description from the controls, the set-up menu's slots adjusted to the map.
    void ReadGameDesc(TZRMultiGameDesc* d);
    void ShowPage(int32_t page);
    void Detach() { m_Owner = nullptr; }
    CZRUIMultiplayerGame* Owner() const { return m_Owner; }
    bool Active() const { return m_Active; }

private:
    void FillTemplates(int32_t sizeIndex, const std::string& keepPath);
    void FillOptions(const std::string& keepValue);
    void FillMaps(int32_t filter, const std::string& keepPath, bool notify);
    void ShowVictory(const std::string& victory);
    void OnTemplateChosen(bool fromSizeChange);
    void OnMapChosen(bool applyDefaults);
    void ShowCounts(uint32_t maxId, uint32_t humansId, int32_t maxPlayers);
    void SelectRow(uint32_t id, int32_t row);
    int32_t Row(uint32_t id);
public:
    bool Checked(uint32_t id);
    void SetChecked(uint32_t id, bool on);

private:

    CZRUIMultiplayerGame* m_Owner;
    bool m_Active = false;
    TCatalogueRows m_Victories, m_Options, m_Templates, m_Maps;
    std::vector<std::string> m_TemplatePaths;
    std::map<uint32_t, bool> m_Checks;  // the check buttons' states
};

// Whether the id is one of the dialog's check buttons.
bool IsSettingsCheck(uint32_t id);

// The open dialog (null: none).
CZRUIGameSettings* GetGameSettingsDialog();
// Clears the dialog's owner when it is `menu`.
void DetachGameSettings(CZRUIMultiplayerGame* menu);
