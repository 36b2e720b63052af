/*
 * Turns a text script into a list of actions and plays them as synthetic SDL events, one batch a
 * frame. ParseInputScript splits the lines into words and ParseLine checks them, the first bad
 * line refusing the whole script. CScriptedInput then walks the list with m_Next, which stays on a
 * tick, until or sleep action whose condition is not met yet; SetGameTick and NoteLog supply the
 * first two conditions from outside. The last pointer position and the held modifiers belong to
 * the process, not to one script object.
 */
#include "platform/scripted_input.h"

#include "platform/clock.h"
#include "platform/sdl_dynamic.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Written by PushMotion when a motion is pushed, not when it is taken from the queue, and read
// through ScriptedPointer.
bool g_HasPointer = false;
int32_t g_PointerX = 0, g_PointerY = 0;

struct TKeyName {
    const char* name;
    int32_t key;
};
// Names stand in lower case because Key lowers the script's word before comparing.
const TKeyName kKeyNames[] = {
    {"shift", SDLK_LSHIFT}, {"ctrl", SDLK_LCTRL}, {"alt", SDLK_LALT},   {"escape", SDLK_ESCAPE},
    {"return", SDLK_RETURN}, {"space", SDLK_SPACE}, {"tab", SDLK_TAB}, {"delete", SDLK_DELETE},
    {"left", SDLK_LEFT},
    {"right", SDLK_RIGHT},  {"up", SDLK_UP},        {"down", SDLK_DOWN}, {"f1", SDLK_F1},
    {"f2", SDLK_F2},        {"f3", SDLK_F3},        {"f4", SDLK_F4},     {"f5", SDLK_F5},
    {"f6", SDLK_F6},        {"f7", SDLK_F7},        {"f8", SDLK_F8},     {"f9", SDLK_F9},
    {"f10", SDLK_F10},      {"f11", SDLK_F11},      {"f12", SDLK_F12},
};

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole decimal number (an optional sign, then digits) within -32768..32767.
bool Number(const std::string& w, int32_t* out) {
    if (w.empty()) return false;
    size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
    if (i == w.size()) return false;
    for (size_t j = i; j < w.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(w[j]))) return false;
    // strtol reports a value too large for long only through errno, so it is cleared first; the
    // range test then catches the rest, such as 40000.
    errno = 0;
    const long v = std::strtol(w.c_str(), nullptr, 10);
    if (errno || v < -32768 || v > 32767) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool Button(const std::string& w, uint8_t* out) {
    const std::string l = Lower(w);
    if (l == "left") *out = SDL_BUTTON_LEFT;
    else if (l == "middle") *out = SDL_BUTTON_MIDDLE;
    else if (l == "right") *out = SDL_BUTTON_RIGHT;
    else return false;
    return true;
}

bool Key(const std::string& w, int32_t* out) {
    const std::string l = Lower(w);
    // SDL's codes for letters and digits are their lower-case ASCII characters, so "A" and "a"
    // both give 97 and need no table entry.
    if (l.size() == 1 && (std::isalpha(static_cast<unsigned char>(l[0])) || std::isdigit(static_cast<unsigned char>(l[0])))) {
        *out = l[0];
        return true;
    }
    for (const TKeyName& k : kKeyNames)
        if (l == k.name) {
            *out = k.key;
            return true;
        }
    return false;
}

// One line's words into an action; false when they do not make one.
bool ParseLine(const std::vector<std::string>& w, const std::string& line, TScriptedAction* a) {
    // Needs at least one word in w. The action may be half filled when the answer is false; the
    // caller then drops it.
    const std::string verb = Lower(w[0]);
    const size_t n = w.size();
    // Reads two words without a bounds check, so each use tests n first and relies on && to stop
    // there.
    auto point = [&](size_t at, int32_t* x, int32_t* y) { return Number(w[at], x) && Number(w[at + 1], y); };
    if (verb == "wait") {
        a->kind = TScriptedAction::WAIT;
        return n == 2 && Number(w[1], &a->count) && a->count >= 1;
    }
    if (verb == "tick") {
        a->kind = TScriptedAction::TICK;
        return n == 2 && Number(w[1], &a->count) && a->count >= 1;
    }
    if (verb == "window") {
        a->kind = TScriptedAction::WINDOW;
        return n == 3 && point(1, &a->x, &a->y) && a->x >= 1 && a->y >= 1;
    }
    if (verb == "sleep") {
        a->kind = TScriptedAction::SLEEP;
        return n == 2 && Number(w[1], &a->count) && a->count >= 1;
    }
    if (verb == "close") {
        a->kind = TScriptedAction::CLOSE;
        return n == 1;
    }
    if (verb == "move") {
        a->kind = TScriptedAction::MOVE;
        return n == 3 && point(1, &a->x, &a->y);
    }
    if (verb == "down" || verb == "up" || verb == "click" || verb == "dblclick") {
        a->kind = verb == "down" ? TScriptedAction::DOWN
                : verb == "up"   ? TScriptedAction::UP
                : verb == "click" ? TScriptedAction::CLICK
                                  : TScriptedAction::DBLCLICK;
        return n == 4 && Button(w[1], &a->button) && point(2, &a->x, &a->y);
    }
    if (verb == "drag") {
        a->kind = TScriptedAction::DRAG;
        return n == 5 && point(1, &a->x, &a->y) && point(3, &a->x2, &a->y2);
    }
    if (verb == "wheel") {
        a->kind = TScriptedAction::WHEEL;
        // The sign is required: a bare "1" is refused although Number would take it.
        return n == 2 && (w[1] == "+1" || w[1] == "-1") && Number(w[1], &a->count);
    }
    if (verb == "key") {
        a->kind = TScriptedAction::KEY;
        if (n != 3 || !Key(w[1], &a->key)) return false;
        const std::string d = Lower(w[2]);
        a->down = d == "down";
        return d == "down" || d == "up";
    }
    if (verb == "text" || verb == "until") {
        // The rest of the line after the one blank behind the verb, as it stands: blanks at its
        // start or inside it are typed (or looked for) too.
        a->kind = verb == "text" ? TScriptedAction::TEXT : TScriptedAction::UNTIL;
        // For "  text  hi" the verb starts at 2 and ends at 6; one blank is skipped, so the text
        // is " hi" from position 7. A comment has been cut off by now, but blanks before its "#"
        // remain part of the text.
        size_t at = line.find_first_not_of(" \t");
        at += w[0].size();
        if (at < line.size()) ++at;
        a->file = line.substr(std::min(at, line.size()));
        while (!a->file.empty() && (a->file.back() == '\r' || a->file.back() == '\n')) a->file.pop_back();
        // At least one word must follow, so a text of blanks alone is refused.
        return n >= 2;
    }
    if (verb == "shot") {
        a->kind = TScriptedAction::SHOT;
        a->file = n == 2 ? w[1] : "";
        // More than four characters means that ".bmp" with no name before it is refused. A file
        // name holds no blanks, as it must be a single word.
        return n == 2 && a->file.size() > 4 && Lower(a->file.substr(a->file.size() - 4)) == ".bmp";
    }
    return false;
}

// SDL copies the event into its queue, so callers can pass one from their own stack.
void Push(SDL_Event* e) { ZR_SDL(SDL_PushEvent)(e); }

void PushMotion(uint32_t window, int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    Push(&e);
    g_HasPointer = true;
    g_PointerX = x;
    g_PointerY = y;
}

void PushButton(uint32_t window, bool down, uint8_t button, int32_t x, int32_t y, uint8_t clicks) {
    // A motion to the same point goes first, so a button event never arrives at a place the
    // pointer has not reached, and ScriptedPointer agrees with it.
    PushMotion(window, x, y);
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    Push(&e);
}

void PushKey(uint32_t window, int32_t key, bool down) {
    // The modifiers travel with the event: the event layer makes them SDL's modifier state when
    // it takes the event, so a mouse event behind it sees the keys held at that point.
    static uint16_t s_Mods = 0;
    const uint16_t mod = key == SDLK_LSHIFT ? KMOD_LSHIFT : key == SDLK_LCTRL ? KMOD_LCTRL : key == SDLK_LALT ? KMOD_LALT : 0;
    // A modifier's own press already carries its bit and its release no longer does. After "key
    // shift down", "key a down" carries KMOD_LSHIFT; other keys have mod 0 and leave the state as
    // it is.
    s_Mods = static_cast<uint16_t>(down ? (s_Mods | mod) : (s_Mods & ~mod));
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.padding2 = kScriptedKeyMark;
    e.key.keysym.sym = key;
    e.key.keysym.mod = s_Mods;
    Push(&e);
}

}  // namespace

ErrName ParseInputScript(const std::string& text, std::vector<TScriptedAction>* out, int32_t* badLine) {
    std::vector<TScriptedAction> actions;
    std::istringstream in(text);
    std::string line;
    int32_t number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number matches what a text editor shows.
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        TScriptedAction a;
        a.line = number;
        // The window's size is said once, before the actions that were written for it.
        if (!ParseLine(w, line, &a) || (a.kind == TScriptedAction::WINDOW && !actions.empty())) {
            if (badLine) *badLine = number;
            return ERR_INVALIDFORMAT;
        }
        actions.push_back(std::move(a));
    }
    // Reached only when every line parsed; on failure *out keeps what it held.
    if (out) *out = std::move(actions);
    return nullptr;
}

ErrName LoadInputScript(const std::string& path, std::vector<TScriptedAction>* out, int32_t* badLine) {
    // Cleared first, so that 0 after a failure means the file and not one of its lines.
    if (badLine) *badLine = 0;
    // Binary mode can leave a carriage return at a line's end; word splitting treats it as a
    // blank, and ParseLine strips it from text and until.
    std::ifstream in(path, std::ios::binary);
    if (!in) return ERR_OPENFAIL;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return ERR_OPENFAIL;
    return ParseInputScript(text.str(), out, badLine);
}

CScriptedInput::CScriptedInput(std::vector<TScriptedAction> actions) : m_Actions(std::move(actions)) {
    // Walks the member, since the parameter has been moved from by now.
    for (const TScriptedAction& a : m_Actions)
        if (a.kind == TScriptedAction::UNTIL) m_Awaited.emplace_back(a.file, false);
}

void CScriptedInput::NoteLog(const char* text) {
    if (!text) return;
    // A text once seen stays seen, so a message logged before the until action is reached still
    // satisfies it. The text must lie within a single message.
    for (auto& [awaited, seen] : m_Awaited)
        if (!seen && std::strstr(text, awaited.c_str())) seen = true;
}

bool CScriptedInput::Step(uint32_t window, const std::function<void(const std::string&)>& shot) {
    // With "wait 3" the frame that reads it and the next two return here or below with nothing
    // more pushed; the fourth counts down to 0 and goes on to the following action.
    if (m_Wait > 0 && --m_Wait > 0) return true;
    while (m_Next < m_Actions.size()) {
        // m_Next has already moved on when the action runs, so an action that must be asked again
        // steps it back. Leaving the switch by break runs the next action in the same frame.
        const TScriptedAction& a = m_Actions[m_Next++];
        switch (a.kind) {
        case TScriptedAction::WAIT:
            // This frame counts as the first of the wait.
            m_Wait = a.count;
            return true;
        case TScriptedAction::TICK:
            // With no game running the tick is 0 and a count is at least 1, so this waits until a
            // game starts.
            if (m_GameTick < static_cast<uint32_t>(a.count)) {
                --m_Next;  // asked again next frame
                return true;
            }
            break;
        case TScriptedAction::UNTIL: {
            const auto it = std::find_if(m_Awaited.begin(), m_Awaited.end(), [&](const auto& w) { return w.first == a.file; });
            if (it == m_Awaited.end() || !it->second) {
                --m_Next;  // asked again next frame
                return true;
            }
            break;
        }
        case TScriptedAction::SLEEP: {
            const int64_t now = static_cast<int64_t>(PlatformMonotonicMs());
            // The clock starts when the sleep is first reached: at 5000 ms "sleep 200" sets 5200,
            // so a frame at 5190 still waits and one at 5210 goes on.
            if (m_SleepUntil < 0) m_SleepUntil = now + a.count;
            if (now < m_SleepUntil) {
                --m_Next;  // asked again next frame
                return true;
            }
            // Back to -1, or the next sleep would take this one's expired end for its own.
            m_SleepUntil = -1;
            break;
        }
        case TScriptedAction::CLOSE: {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = window;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            Push(&e);
            break;
        }
        case TScriptedAction::MOVE: PushMotion(window, a.x, a.y); break;
        case TScriptedAction::DOWN: PushButton(window, true, a.button, a.x, a.y, 1); break;
        case TScriptedAction::UP: PushButton(window, false, a.button, a.x, a.y, 1); break;
        case TScriptedAction::CLICK:
            PushButton(window, true, a.button, a.x, a.y, 1);
            PushButton(window, false, a.button, a.x, a.y, 1);
            break;
        case TScriptedAction::DBLCLICK:
            PushButton(window, true, a.button, a.x, a.y, 1);
            PushButton(window, false, a.button, a.x, a.y, 1);
            PushButton(window, true, a.button, a.x, a.y, 2);
            PushButton(window, false, a.button, a.x, a.y, 2);
            break;
        case TScriptedAction::DRAG:
            PushButton(window, true, SDL_BUTTON_LEFT, a.x, a.y, 1);
            // A point halfway gives the drag a motion between its ends: from (10, 10) to (21, 40)
            // it is (15, 25), the division dropping the half.
            PushMotion(window, (a.x + a.x2) / 2, (a.y + a.y2) / 2);
            PushMotion(window, a.x2, a.y2);
            PushButton(window, false, SDL_BUTTON_LEFT, a.x2, a.y2, 1);
            break;
        case TScriptedAction::WHEEL: {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = window;
            // The event itself is given no position; the id lets its receiver tell it from a real
            // wheel and ask ScriptedPointer instead.
            e.wheel.which = kScriptedMouseId;
            e.wheel.y = a.count;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            Push(&e);
            break;
        }
        case TScriptedAction::KEY: PushKey(window, a.key, a.down); break;
        case TScriptedAction::SHOT:
            // Events from earlier actions of this step have only been queued by Step at this
            // point; a wait before the shot gives them a frame to be handled.
            if (shot) shot(a.file);
            break;
        case TScriptedAction::WINDOW: break;  // taken before the window was made
        case TScriptedAction::TEXT:
            for (char c : a.file) {
                SDL_Event e{};
                e.type = SDL_TEXTINPUT;
                e.text.windowID = window;
                // The zeroed event supplies the terminator behind the single character.
                e.text.text[0] = c;
                Push(&e);
            }
            break;
        }
    }
    // A closing wait keeps this true until its frames have passed, as Finished also looks at
    // m_Wait.
    return !Finished();
}

bool ScriptWindowSize(const std::vector<TScriptedAction>& actions, int32_t* width, int32_t* height, int32_t* line) {
    // Looking at the first action is enough, because the parser refuses a window line anywhere
    // later. On false the outputs are left alone.
    if (actions.empty() || actions[0].kind != TScriptedAction::WINDOW) return false;
    *width = actions[0].x;
    *height = actions[0].y;
    if (line) *line = actions[0].line;
    return true;
}

bool ScriptedPointer(int32_t* x, int32_t* y) {
    // The outputs stay untouched until a first motion has been pushed.
    if (!g_HasPointer) return false;
    *x = g_PointerX;
    *y = g_PointerY;
    return true;
}
