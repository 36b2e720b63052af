// event_codes.h -- the engine's event codes.
//
// The engine's own codes lie below 0x8000; the kind of a code is the code with its low eight
// bits cleared, and the desktop routes events by kind. Points travel in p1 with x in the low
// and y in the high 16 bits unless a code says otherwise. A window passes a code it does not
// handle on to its parent with EV_PARENT_OFFSET added.
#pragma once

#include <cstdint>

constexpr uint32_t EventKind(uint32_t code) { return code & ~uint32_t{0xFF}; }

enum : uint32_t {
    EV_IDLE = 0x000,  // once per pump pass
    EV_MOUSE = 0x100,
    EV_MOUSEMOVE = 0x101,
    EV_LBUTTONDOWN = 0x111,
    EV_LBUTTONUP = 0x112,
    EV_LBUTTONDBL = 0x113,
    EV_RBUTTONDOWN = 0x121,
    EV_RBUTTONUP = 0x122,
    EV_RBUTTONDBL = 0x123,
    EV_MBUTTONDOWN = 0x131,
    EV_MBUTTONUP = 0x132,
    EV_KEY = 0x200,
    EV_KEYDOWN = 0x201,    // p1: virtual key << 16 | character (0 when none); p2: modifiers
    EV_KEYUP = 0x202,
    EV_CHAR = 0x203,       // p1: one UTF-16 code unit
    EV_FOCUSGAINED = 0x204,
    EV_FOCUSLOST = 0x205,
    EV_IMESTART = 0x210,   // p1: address of a byte a handler sets non-zero to accept
    EV_IMEEND = 0x211,
    EV_DISPLAYCHANGED = 0x300,
    EV_PAINT = 0x400,      // p1: x << 16 | y of the top-left, p2 of the bottom-right
    EV_PALETTECHANGED = 0x500,
    EV_CLOSE = 0x600,      // the window closes only when the send answers non-zero
    EV_DEACTIVATED = 0x701,
    EV_ACTIVATED = 0x702,
    EV_APPDEACTIVATED = 0x703,
    EV_APPACTIVATED = 0x704,
    EV_MENUCOMMAND = 0x800,
    EV_MOVED = 0x900,
    EV_OSWINDOWDESTROYED = 0xA00,
    EV_DELETING = 0xB00,
    EV_MOUSELEFT = 0xC00,
    EV_KBFOCUSGAINED = 0xD00,
    EV_KBFOCUSLOST = 0xE00,
    EV_MENULOOP = 0xF00,
    EV_SCROLL = 0x1000,
    EV_SCROLLSENT = 0x1100,
    EV_WHEEL = 0x1200,     // p2: whole notches, positive away from the user
};

// Modifier bits of key events (p2).
enum : uint32_t {
    EV_MOD_ALT = 1,
    EV_MOD_CTRL = 2,
    EV_MOD_SHIFT = 8,
};

// Codes that windows exchange among themselves.
enum : uint32_t {
    EV_ISCONTROL = 0x2867354,          // a control answers its own address
    EV_FOCUSDELETED = 0x2897122,       // posted by the desktop to itself
    EV_DESKTOPRESIZED = 0x2897123,
    EV_PRESENTREGION = 0x2d98e92,      // p1: the desktop's region serial
    EV_REANCHOR = 0x2dfbdfa,           // p1, p2: addresses of the new and the reference rectangle
    EV_STORELAYOUT = 0x2dfbdfb,
    EV_RESTORELAYOUT = 0x2dfbdfc,
    EV_DIALOGCLOSING = 0x2dfbdfd,      // non-zero answer stops the close
    EV_TEXTENTER = 0x2babde4,
};

constexpr uint32_t EV_PARENT_OFFSET = 0x8000;
