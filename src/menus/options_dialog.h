// options_dialog.h -- the options dialog ("menuini/gameoptions.ini"): the user's options edited
// from the main menu (mode 1), the game menu (mode 2) or the end-of-game menu (mode 3).
//
// Every change of a check, a slider or the resolution is read into the dialog's copy at once and
// the sound options are applied, so the player hears the volumes while moving them. OK applies
// the resolution, the sound and, in a game whose speed is not fixed by its settings, sends the
// new speed; then the copy becomes the program's table. Cancel leaves the table as it was (what
// the player heard stays until the sound options are next applied). Closing writes the table to
// the user settings.
//
// Over a game the dialog counts itself among the open in-game dialogs (the game pauses unless
// network peers play) and, in modes 2 and 3, brings the menu it came from back when it closes.
// In the front end the speed sliders and the in-game buttons are hidden and the dialog is
// shortened and placed lower.
#pragma once

#include "engine/ui/ui_template_dialog.h"
#include "menus/options.h"

#include <cstdint>

constexpr char kOptionsLayout[] = "menuini/gameoptions.ini";

enum : uint32_t {
    kOptionsResolution = 4100,
    kOptionsOkFront = 4101,
    kOptionsCancelFront = 4102,
    kOptionsOkGame = 4098,
    kOptionsCancelGame = 4099,
    kOptionsFrame = 8192,
    kOptionsGameSpeedLabel = 8193,
    kOptionsScrollSpeedLabel = 8194,
    kOptionsGameSpeedValue = 12289,
    kOptionsScrollSpeedValue = 12290,
    kOptionsGroupA = 16385,
    kOptionsGroupB = 16386,
};
enum : int32_t { kOptionsFromMainMenu = 1, kOptionsFromGameMenu = 2, kOptionsFromEndGameMenu = 3 };

// The check button of options 0 to 7 and the slider of options 8 to 12.
uint32_t OptionControlId(int option);
// How much the front end shortens the first group frame, the second one and the dialog, and
// how much lower it places the dialog.
constexpr int16_t kOptionsGroupAShorter = 45, kOptionsShorter = 125, kOptionsFrontEndDrop = 62;

class CZRUIOptions : public CUITemplateDialog {
    ZR_DECLARE_CLASS()
public:
    CZRUIOptions(CWindow* desktop, int32_t mode);
    ~CZRUIOptions() override;
    intptr_t OnEvent(TEvent* event) override;

    // Loads the layout, fills and places the controls (construction steps after the pause).
    void Start();
    // The controls into the dialog's values (the changed control's new position when it is a
    // slider), then the sound options.
    void ReadControls(CWindow* changed, intptr_t position);
    void Ok();
    void Cancel();

    int32_t Mode() const { return m_Mode; }
    const TZROptions& Values() const { return m_Values; }

private:
    bool InGame() const { return m_Mode != kOptionsFromMainMenu; }

    TZROptions m_Values;
    // The speed value the slider opened with (the running game's): left there, no speed was chosen.
    int32_t m_ShownSpeed = -1;
    int32_t m_Mode = kOptionsFromMainMenu;
    bool m_Counted = false;  // counted among the in-game dialogs
    bool m_Reopen = true;    // modes 2 and 3: the menu comes back on closing
    friend void CloseOptionsDialog();
};

// Opens the dialog (one at a time: the open one is answered again); null without a desktop.
CZRUIOptions* OpenOptionsDialog(int32_t mode);
CZRUIOptions* GetOptionsDialog();
bool IsOptionsDialogOpen();
// Deletes the open dialog as Cancel does, without bringing a menu back (the end of a game under
// it).
void CloseOptionsDialog();
