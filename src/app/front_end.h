// front_end.h -- the front-end runner: makes the menu frame over the desktop with its background
// layout ("menuini/menuback.ini"), switches it to a new main menu and pumps the window system
// until the frame holds a result. A chosen game's settings go to the mode loop; quitting, or the
// program being asked to end, ends the program. When the options ask for a new frame (a change
// of display), the frame is made anew with a fresh main menu.
#pragma once

#include <functional>
#include <memory>

class CWindow;
class TZRBasicGameSettings;

constexpr const char kMenuBackLayout[] = "menuini/menuback.ini";

// `pumpEnds`: one pass of the window system; true once the program is asked to end. Answers
// true with the settings in *out when a game was chosen, false to end the program. Without a
// desktop there is nothing to show and the answer is false. `atStart` runs once the first frame
// shows its main menu (the command line's host or join switches it to the set-up menu).
bool RunFrontEnd(CWindow* desktop, bool (*pumpEnds)(), std::unique_ptr<TZRBasicGameSettings>* out,
                 const std::function<void()>& atStart = {});
