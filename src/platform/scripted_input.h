// scripted_input.h -- mouse and key input read from a text script and fed through SDL's event
// queue, so that a scripted run takes the same path as a person's hands: the system window, the
// engine's events, the windows and what they hand on.
//
// One action per line, window coordinates, "#" starts a comment, blank lines are skipped:
//   wait N                     let N frames pass (N >= 1)
//   move X Y                   the pointer moves to (X, Y)
//   down|up left|right|middle X Y
//   click BUTTON X Y           down and up at (X, Y)
//   dblclick BUTTON X Y        a click, then a second press with a click count of 2, and its up
//   drag X1 Y1 X2 Y2           left down at the first point, moves to the second, up there
//   wheel +1|-1                one notch forward or back at the pointer
//   key NAME down|up           NAME: a letter, a digit, shift, ctrl, alt, escape, return, space,
//                              tab, delete, left, right, up, down, f1 .. f12
//   shot FILE.bmp              the program saves its window's picture (the script only asks)
//   text TEXT                  the rest of the line after the blank behind "text", blanks
//                              included, typed as text (one character at a time, as a
//                              keyboard's text input gives them)
//   tick N                     let frames pass until the running game's tick N has begun (N >= 1);
//                              for input that must meet a game played on the real clock
//   close                      the window is asked to close, as its close button does
//   window W H                 the script was written for a window of W x H: the program makes
//                              its window that size or refuses to run the script (first action
//                              of the script only)
//   until TEXT                 let frames pass until the program's log has had a message
//                              containing TEXT (the rest of the line, as for text) since the
//                              script began; for input that must follow another program
//   sleep MS                   let frames pass until MS milliseconds of real time have passed
//                              (MS >= 1); for output that plays on the real clock, as sound,
//                              while frames follow a simulated one
// Each frame the actions up to the next wait (or the end) are pushed, in order.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TScriptedAction {
    enum Kind : uint8_t { WAIT, MOVE, DOWN, UP, CLICK, DBLCLICK, DRAG, WHEEL, KEY, SHOT, TEXT, TICK, CLOSE, WINDOW, UNTIL, SLEEP };
    Kind kind = WAIT;
    int32_t line = 0;
    int32_t count = 0;   // wait: frames; wheel: +1 or -1; tick: the tick; sleep: milliseconds
    uint8_t button = 0;  // 1 left, 2 middle, 3 right
    int32_t x = 0, y = 0, x2 = 0, y2 = 0;  // window: the width and height
    int32_t key = 0;     // the SDL key code
    bool down = false;   // key
    std::string file;    // shot; text and until: the text
};

// Reads a script; "INVALIDFORMAT" (ERR_INVALIDFORMAT) at the first line with an unknown word, a
// missing or extra word or a bad number, whose 1-based number goes to *badLine. Nothing is kept
// from a script that fails.
ErrName ParseInputScript(const std::string& text, std::vector<TScriptedAction>* out, int32_t* badLine);

// The same from a file named by an operating-system path ("OPENFAIL" when it cannot be read,
// *badLine 0).
ErrName LoadInputScript(const std::string& path, std::vector<TScriptedAction>* out, int32_t* badLine);

class CScriptedInput {
public:
    explicit CScriptedInput(std::vector<TScriptedAction> actions);
    // One frame: pushes the events of the actions up to the next wait for the window of that
    // SDL id; a shot action calls `shot` with its file. Answers false once every action ran.
    bool Step(uint32_t windowId, const std::function<void(const std::string&)>& shot);
    bool Finished() const { return m_Next >= m_Actions.size() && m_Wait == 0; }
    // The tick the running game has begun (0 while none runs); a tick action waits for it.
    void SetGameTick(uint32_t tick) { m_GameTick = tick; }
    // A message of the program's log; an until action waits for one that holds its text.
    void NoteLog(const char* text);

private:
    std::vector<TScriptedAction> m_Actions;
    size_t m_Next = 0;
    int32_t m_Wait = 0;
    uint32_t m_GameTick = 0;
    // The texts of the until actions, each with whether the log has shown it.
    std::vector<std::pair<std::string, bool>> m_Awaited;
    int64_t m_SleepUntil = -1;  // a sleep's end on the monotonic clock (ms), -1 while none runs
};

// The window size a script was written for (its "window" line, with that line's number);
// false when it names none.
bool ScriptWindowSize(const std::vector<TScriptedAction>& actions, int32_t* width, int32_t* height, int32_t* line);

// Where the script's pointer is (wheel events take it), false while no script moved it.
bool ScriptedPointer(int32_t* x, int32_t* y);
// The wheel events of a script carry this mouse id.
constexpr uint32_t kScriptedMouseId = 0x5C5C;
// A script's key events carry this mark; their modifiers become SDL's modifier state when the
// event is taken from the queue.
constexpr uint8_t kScriptedKeyMark = 0x5C;
