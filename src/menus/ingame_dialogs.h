// ingame_dialogs.h -- what the front end's in-game windows (statistics, diplomacy, the inn map)
// share: the desktop they open on, the view window the keyboard focus returns to, and the count
// of open in-game dialogs that keeps the game paused while any of them is open.
//
// The first dialog that opens pauses a game without network peers and hides its "Paused" banner;
// each one that closes counts itself out, and the last one resumes the game. While others are
// still open the banner shows again, so the player sees why the game stands still.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CWindow;

// The program installs the desktop and the view window (null: none; the windows do not open).
void SetInGameWindowHooks(CWindow* (*desktop)(), CWindow* (*viewWindow)());
CWindow* InGameDesktop();
// Gives the keyboard focus back to the map view when there is one.
void FocusMapView();

// One more open in-game dialog; the first pauses the running game (without peers) and hides the
// "Paused" banner. A pause the player made before the first dialog counts as one more reason.
void PushInGameDialog();
// One fewer; the last resumes the game (or, when the player had paused it, shows the banner
// again), otherwise the banner shows again. Never below zero.
void PopInGameDialog();
int32_t InGameDialogCount();
// Forgets the count (tests, and a game that ends under open dialogs).
void ResetInGameDialogs();

// The windows' commands go through the interface's sender (which also writes them to the command
// log when one is kept); without one, straight to the running game.
class CZRCmdBase;
void SetInGameCommandSender(void (*send)(CZRCmdBase* cmd));
void SendInGameCommand(CZRCmdBase* cmd);

// A 15-bit player colour (red in bits 10 to 14) as the 8-bit channels a swatch takes: each 5-bit
// channel becomes channel * 255 / 31.
struct TSwatchColor {
    uint8_t red = 0, green = 0, blue = 0;
};
TSwatchColor SwatchColor(int32_t color15);
// Fills the background control with the player's colour.
class CUIBkgnd;
void PaintSwatch(CUIBkgnd* swatch, int32_t color15);
// Shows or hides a control (redrawing it).
void SetControlShown(CWindow* control, bool shown);

// The player slots of the current game's settings that are in use (not disabled, and set up for
// the game or taking part in it), in slot order, at most `limit`; without the local player when
// `withLocal` is false.
std::vector<int32_t> PlayersInUse(size_t limit, bool withLocal);

// Wires the windows to the rest of the program: the desktop and view, the inn's travel window,
// the diplomacy, save and load hotkeys' openers; RemoveInGameWindows undoes it and closes what is
// open (the save and load dialogs and the "Paused" banner too).
void InstallInGameWindows(CWindow* (*desktop)(), CWindow* (*viewWindow)());
void RemoveInGameWindows();
// The running game's hooks: a diplomacy command refreshes the window; a change of maps closes the
// inn map; the end of the local player's game opens the end-of-game menu; the clock's pause shows
// the "Paused" banner.
class CZRBasicGame;
void HookGameToInGameWindows(CZRBasicGame& game);
