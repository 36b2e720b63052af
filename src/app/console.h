// console.h -- the console: the column of short message lines over the top left of the map view
// ("Game saved.", the version line, script output, players' messages). Each line is a text
// drawable of the view; the console is a threadable on the real-time scheduler, so it keeps
// scrolling while the game is paused.
//
// Lines stay until more than "ConsoleNoScrolledLines" are in use; then one leaves every
// "ConsoleScrollTime" milliseconds, when "ConsoleScroll" (data/zrConst.ini, [GamePlay]) is not 0.
// A missing key leaves scrolling off (logged once, when the console is made).
//
// Printed texts are the engine's 8-bit text (Windows-1252); the lines hold UTF-8.
//
// The console is also the world's console port while it lives: what the game prints reaches it.
#pragma once

#include "game/world/ports/console.h"
#include "object/threadable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGlyphFont;
class CZRVisibleText;

// Where the next line of a wide text starts. The line is at most maxChars characters, ends at
// the first carriage return or line feed, and, when wider than `width` pixels in the font, after
// the last blank (code 32 or below, or 0x3000) before the first character that does not fit, or
// else after the last character that fits (at least one character). *outChars gets the line's
// characters; the answer skips a line break that follows (CR LF and LF CR count as one).
// length -1: up to the terminator.
int32_t BreakTextLine(const char16_t* text, int32_t length, int32_t maxChars, int32_t width, CGlyphFont* font,
                      int32_t* outChars);

struct TZRConsoleScroll {
    bool on = false;
    int32_t time = 0;        // ms between two scroll steps
    int32_t keptLines = 0;   // lines that never scroll away
};
// The three [GamePlay] keys of data/zrConst.ini; scrolling off (logged) when one is missing.
TZRConsoleScroll ReadConsoleScroll();

class CZRConsole : public CZRThreadable {
public:
    static constexpr uint32_t kThreadScroll = 0;
    static constexpr int32_t kMaxLineChars = 255;
    static constexpr size_t kFormatBuffer = 1024;

    // Joins the real-time scheduler (null: no scrolling) and makes `lines` text lines at (x, y),
    // line i at y + i x height x 4 / 3. Reads the scroll settings.
    CZRConsole(CGlyphFont* font, int32_t x, int32_t y, int32_t lines, CZRThreadManager* realTime);
    ~CZRConsole() override;

    // Formats (printf style, at most 1023 characters) and shows the message.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Clear();
    // (Re)starts the scroll timer when scrolling is on.
    void StartScrolling();
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }

    // The last text printed while a line is still in use; "" once every line scrolled away.
    std::string LastLine() const { return m_Used > 0 ? m_LastText : std::string(); }

    // One step: every line takes the text of the line below, the last used line empties.
    void ScrollOneLine();

    void SetScroll(const TZRConsoleScroll& scroll) { m_Scroll = scroll; }
    const TZRConsoleScroll& GetScroll() const { return m_Scroll; }
    int32_t GetLineCount() const { return static_cast<int32_t>(m_Lines.size()); }
    int32_t GetUsed() const { return m_Used; }
    CZRVisibleText* GetLine(int32_t i) const { return m_Lines[static_cast<size_t>(i)].get(); }
    // The width a line may take: two thirds of the play area (the view's width); 0 while the
    // view has no size.
    int32_t GetLineWidth() const;

private:
    // The world's console port while the console lives.
    class CPort : public IZRConsole {
    public:
        explicit CPort(CZRConsole* owner) : m_Owner(owner) {}
        void Print(const char* line) override { m_Owner->Print("%s", line); }
        std::string LastLine() override { return m_Owner->LastLine(); }

    private:
        CZRConsole* m_Owner;
    };

    void Show(const char* text);

    CPort m_Port{this};

    CGlyphFont* m_Font;
    std::vector<std::unique_ptr<CZRVisibleText>> m_Lines;
    int32_t m_Used = 0;
    std::string m_LastText;
    TZRConsoleScroll m_Scroll;
};
