// orders_text.h -- a player's orders written as text, for scripted lockstep games (zrdev game
// run --orders). One order a line:
//   TICK select HANDLE [HANDLE ...]    adds the objects to the player's selection
//   TICK deselect HANDLE [HANDLE ...]  takes them out of the selection
//   TICK default X Y [HANDLE]          the right-click order on the selection: at the map point
//                                      X Y, or on the object HANDLE
//   TICK bar NAME                      the command bar's order NAME (a command of the game's
//                                      command list, "Train Soldier" say) for the selection, as
//                                      a click on its button: a training order queues, any other
//                                      replaces what the objects do; an unknown NAME gives nothing
// TICK is the tick in which the player gives the order (the command pump runs it on every
// computer at the same later tick); ticks must not decrease. "#" starts a comment, blank lines
// are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZRCmdBase;
class CZRPlayer;

struct TZROrder {
    enum EKind { SELECT, DESELECT, DEFAULT, BAR };
    uint32_t tick = 0;
    EKind kind = SELECT;
    std::vector<uint16_t> handles;  // select, deselect
    int32_t x = 0, y = 0;           // default
    uint16_t target = 0xFFFF;       // default: 0xFFFF for none
    std::string name;               // bar: the command's name
};

// Appends the orders of `text`; false with `*error` ("line N: problem") at the first bad line,
// and then nothing is appended.
bool ParseOrders(const std::string& text, std::vector<TZROrder>* out, std::string* error);

// The commands of one order, bound to `player`, in the order they are to be given.
std::vector<std::unique_ptr<CZRCmdBase>> OrderCommands(const TZROrder& order, CZRPlayer* player);
