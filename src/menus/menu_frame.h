// menu_frame.h -- the front end's one full-screen window and the base of its menus.
//
// The frame covers the desktop and shows exactly one menu at a time. A menu never returns to
// its caller: it asks the frame for its successor (SwitchMenu) or ends the front end by leaving
// a result in the frame (a chosen game with its settings, or quit). A switch is posted to the
// frame and happens when the event is delivered, after the handler that asked for it has
// returned, so a menu may ask for its own replacement from inside its own OnEvent. On delivery
// the old menu is deleted, the new one loads its layout (a failure leaves it without controls),
// opens, is centred on the desktop and shown; the focus stays in a text field that has it.
//
// Menus are made hidden as children of the frame, so one whose switch never arrives goes with
// the frame. The frame loads "zrSettings.ini" when it is made and saves it when it goes.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <memory>

class CHashIni;
class CZRUIMenu;
class TZRBasicGameSettings;

constexpr uint32_t kMenuSwitchEvent = 0x35430000;
constexpr const char kUserSettingsFile[] = "zrSettings.ini";

class CZRUIMenuFrame : public CUITemplateDialog {
    ZR_DECLARE_CLASS()
public:
    // A frame on the desktop; the chosen settings go to *settingsOut.
    CZRUIMenuFrame(CWindow* desktop, std::unique_ptr<TZRBasicGameSettings>* settingsOut);
    ~CZRUIMenuFrame() override;

    // Opens, takes the desktop's whole rectangle and remembers the desktop's focus window.
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

    // Posts the switch to `menu` (null: the current menu stays).
    void SwitchMenu(CZRUIMenu* menu);
    // Result 1; the runner takes the settings.
    void SetGameChosen(std::unique_ptr<TZRBasicGameSettings> settings);
    void Quit() { m_Result = 0; }

    // -1 while the front end runs, 1 when a game was chosen, 0 to quit.
    int32_t Result() const { return m_Result; }
    CZRUIMenu* CurrentMenu() const { return m_Menu; }
    CHashIni* UserSettings() const { return m_Settings.get(); }

private:
    std::unique_ptr<TZRBasicGameSettings>* m_SettingsOut = nullptr;
    CWindow* m_SavedFocus = nullptr;
    CZRUIMenu* m_Menu = nullptr;
    int32_t m_Result = -1;
    std::unique_ptr<CHashIni> m_Settings;
};

// The one frame (null: none); the runner sets and clears it.
CZRUIMenuFrame* GetMenuFrame();
void SetMenuFrame(CZRUIMenuFrame* frame);

class CZRUIMenu : public CUITemplateDialog {
    ZR_DECLARE_CLASS()
public:
    // A hidden child of the current frame (of nothing when there is none).
    CZRUIMenu();
    // Loads the menu's layout; answers the load's error name.
    virtual ErrName LoadMenuTemplate() = 0;

protected:
    // The layout file under "menuini/" with the engine's control types.
    ErrName LoadLayout(const char* path);
};

// Centres the window on its desktop (the desktop's centre minus the window's, integer halving).
void CentreOnDesktop(CWindow* window);
