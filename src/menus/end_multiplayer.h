// end_multiplayer.h -- leaving a running network game. The other computers are told at once that
// the local player wants to quit (a command through the game's command pump), and a small dialog
// stays until the player confirms it; confirming ends the game here. The newest dialog is the
// one the game closes when it ends first.
#pragma once

#include "engine/ui/ui_template_dialog.h"

constexpr const char kEndMultiplayerLayout[] = "MenuIni/EndMultiplayer.ini";

class CZRUIEndMultiplayer : public CUITemplateDialog {
public:
    explicit CZRUIEndMultiplayer(CWindow* desktop);
    ~CZRUIEndMultiplayer() override;
    intptr_t OnEvent(TEvent* event) override;
};

// Makes the dialog on the desktop, centres it and sends the quit request; the dialog answered.
CZRUIEndMultiplayer* ShowEndMultiplayer(CWindow* desktop);
// Removes the newest dialog when there is one (the game calls it when it ends).
void CloseEndMultiplayer();
CZRUIEndMultiplayer* GetEndMultiplayer();
