/*
 * Breaks printed text into pieces that fit the view and shows them in a fixed column of text
 * drawables. Print formats into a buffer, and Show widens the 8-bit text, takes one piece at a
 * time from BreakTextLine and writes it as UTF-8 into the line at m_Used. A full column gives up
 * its top line through ScrollOneLine, the same step the scroll timer takes in OnThread. Lines
 * below m_Used hold the shown text, and the ones from m_Used on are empty.
 */
#include "app/console.h"

#include "engine/core/cp1252.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/text_encoding.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "view/visible_text.h"

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kConstantsFile[] = "data/zrConst.ini";

bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char16_t c) { return c <= 32 || c == 0x3000; }

// Three bytes for each UTF-16 unit is the most UTF-8 needs. Without a font, or when the conversion
// fails, the width is 0, so the text counts as fitting and only line breaks and the character
// limit end a line.
int32_t WideWidth(CGlyphFont* font, const char16_t* text, int32_t count) {
    if (!font || count <= 0) return 0;
    std::string utf8(static_cast<size_t>(count) * 3 + 1, '\0');
    if (!WideToUtf8(utf8.data(), static_cast<int32_t>(utf8.size()) - 1, text, count)) return 0;
    return GetTextWidth(font, utf8.c_str(), count);
}

}  // namespace

int32_t BreakTextLine(const char16_t* text, int32_t length, int32_t maxChars, int32_t width, CGlyphFont* font,
                      int32_t* outChars) {
    if (length < 0) {
        length = 0;
        while (text[length]) ++length;
    }
    int32_t n = 0;
    while (n < length && n < maxChars && !IsBreak(text[n])) ++n;
    int32_t line = n;
    if (WideWidth(font, text, n) > width) {
        int32_t fit = 0;  // characters that fit
        while (fit < n && WideWidth(font, text, fit + 1) <= width) ++fit;
        int32_t blank = -1;
        for (int32_t i = fit - 1; i >= 0; --i)
            if (IsBlank(text[i])) {
                blank = i;
                break;
            }
        // The blank stays at the end of this line, so the next one starts with a word. For "ab
        // cdef" with room for four characters, fit is 4, the blank is at 2, the line takes 3 and
        // the next starts at "c".
        line = blank >= 0 ? blank + 1 : fit;
        // A character wider than the line still takes a line of its own.
        if (line == 0 && n > 0) line = 1;
    }
    *outChars = line;
    int32_t next = line;
    // A break is swallowed only when the line ran right up to it, not when the width cut it short.
    // Two equal breaks are not a pair: "a\n\nb" gives "a", an empty line and "b".
    if (line == n && next < length && IsBreak(text[next])) {
        const char16_t first = text[next++];
        if (next < length && IsBreak(text[next]) && text[next] != first) ++next;
    }
    return next;
}

TZRConsoleScroll ReadConsoleScroll() {
    TZRConsoleScroll s;
    CHashIni ini(32, 128);
    // Read into locals first, so a failure at a later key returns the untouched defaults and not a
    // half-filled setting.
    int32_t on = 0, time = 0, kept = 0;
    const bool loaded = !ini.Load(kConstantsFile);
    const char* missing = nullptr;
    if (!loaded) missing = kConstantsFile;
    else if (ini.GetInt("GamePlay", "ConsoleScroll", &on)) missing = "ConsoleScroll";
    else if (ini.GetInt("GamePlay", "ConsoleScrollTime", &time)) missing = "ConsoleScrollTime";
    else if (ini.GetInt("GamePlay", "ConsoleNoScrolledLines", &kept)) missing = "ConsoleNoScrolledLines";
    if (missing) {
        LogMessage("Missing GamePlay constant %s, console scrolling off", missing);
        return s;
    }
    s.on = on != 0;
    // The time is cast to unsigned when scheduled, where -1 would become a wait of 4294967295 ms.
    s.time = time < 0 ? 0 : time;
    s.keptLines = kept < 0 ? 0 : kept;
    return s;
}

CZRConsole::CZRConsole(CGlyphFont* font, int32_t x, int32_t y, int32_t lines, CZRThreadManager* realTime)
    : CZRThreadable(realTime, false, false), m_Font(font), m_Scroll(ReadConsoleScroll()) {
    AllocThreadSlots();
    const int32_t height = font ? font->LineHeight() : 0;
    // Multiplying before dividing keeps rounding from adding up: with a height of 10 the offsets
    // are 0, 13, 26, 40.
    for (int32_t i = 0; i < lines; ++i)
        m_Lines.push_back(std::make_unique<CZRVisibleText>(x, y + i * height * 4 / 3, font, CZRVisibleText::kAlignLeft));
    // Comes last, so a print through the port finds the lines already made.
    GetWorld().Ports().console.Install(&m_Port);
}

CZRConsole::~CZRConsole() {
    // The port is a member of this object, so the world has to let go of it before it is
    // destroyed.
    GetWorld().Ports().console.Remove(&m_Port);
    KillAllThreads();
}

int32_t CZRConsole::GetLineWidth() const {
    // The edges are inclusive, so this start value has width 0. A view from 0 to 899 is 900 wide
    // and gives lines of 600.
    TRect v{0, 0, -1, -1};
    if (!GetWorld().Ports().view->GetVisibleRect(&v)) return 0;
    return std::max(0, (v.right - v.left + 1) * 2 / 3);
}

void CZRConsole::Print(const char* format, ...) {
    char buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Show(buffer);
}

void CZRConsole::Show(const char* text) {
    // Keeps the whole message before it is broken up, so LastLine returns it unbroken.
    m_LastText = text;
    // 8-bit text to wide characters.
    std::u16string wide;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const uint32_t code = Cp1252ToCodePoint(*p);
        wide.push_back(code ? static_cast<char16_t>(code) : u'?');
    }
    // A view that has no size yet (a loaded game prints before its window is made) gives no
    // width: the text then breaks only at its line breaks, never after every character.
    const int32_t measured = GetLineWidth();
    const int32_t width = measured > 0 ? measured : INT32_MAX;
    const int32_t length = static_cast<int32_t>(wide.size());
    int32_t at = 0;
    // The body runs once even for an empty text, which therefore takes up one empty line.
    do {
        if (m_Lines.empty()) return;
        // Makes room first, so m_Used is a valid index for the write below.
        if (m_Used >= GetLineCount()) ScrollOneLine();
        int32_t chars = 0;
        const int32_t next = BreakTextLine(wide.data() + at, length - at, kMaxLineChars, width, m_Font, &chars);
        char utf8[kMaxLineChars * 3 + 1] = {};
        WideToUtf8(utf8, sizeof utf8 - 1, wide.data() + at, chars);
        m_Lines[static_cast<size_t>(m_Used)]->SetText(utf8);
        ++m_Used;
        // Without this, an answer of 0 would leave the position where it is and repeat the same
        // piece.
        if (next <= 0) break;
        at += next;
    } while (at < length);
    StartScrolling();
}

void CZRConsole::Clear() {
    for (auto& line : m_Lines) line->SetText("");
    m_Used = 0;
}

void CZRConsole::StartScrolling() {
    if (m_Scroll.on && GetScheduler()) Schedule(kThreadScroll, static_cast<uint32_t>(m_Scroll.time));
}

void CZRConsole::ScrollOneLine() {
    if (m_Used <= 0) return;
    // Goes from the top down, so each text is copied before it is overwritten: A, B, C become B, C
    // and an empty line, with m_Used at 2.
    for (int32_t i = 0; i + 1 < m_Used; ++i) m_Lines[static_cast<size_t>(i)]->SetText(m_Lines[static_cast<size_t>(i) + 1]->GetText());
    m_Lines[static_cast<size_t>(m_Used) - 1]->SetText("");
    --m_Used;
}

void CZRConsole::OnThread(ThreadEntry* entry) {
    if (entry->id != kThreadScroll) {
        LogMessage("Invalid thread ID: %d", static_cast<int>(entry->id));
        return;
    }
    if (m_Used > m_Scroll.keptLines) ScrollOneLine();
    // Schedules the next step even when nothing scrolled, so the timer keeps running; turning
    // scrolling off through SetScroll ends it at the next run.
    if (m_Scroll.on) Schedule(kThreadScroll, static_cast<uint32_t>(m_Scroll.time));
}
