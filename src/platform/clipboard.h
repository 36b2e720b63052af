// clipboard.h -- the system clipboard, as the text controls use it: plain text, UTF-8 here
// (the controls convert to and from their 16-bit characters at this boundary).
//
// One process-wide clipboard is reached through GetClipboard. Until a real one is installed it
// is a clipboard in memory, private to the process, so copy and paste work without a display
// (tests, the developer tool). Starting the SDL video layer installs SDL's clipboard; once SDL's
// video has stopped that one answers false to everything instead of touching a dead display.
#pragma once

#include <memory>
#include <string>

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Replaces the clipboard's contents with the text; false when the clipboard refuses it.
    virtual bool SetText(const char* utf8) = 0;
    // The clipboard's text; false (and *out empty) when it holds none or cannot be read.
    virtual bool GetText(std::string* out) = 0;
};

// A clipboard that keeps its text in memory.
class CMemoryClipboard : public IClipboard {
public:
    bool SetText(const char* utf8) override;
    bool GetText(std::string* out) override;
    bool HasText() const { return m_HasText; }

private:
    std::string m_Text;
    bool m_HasText = false;
};

// SDL's clipboard (the display's, under X11 or Wayland).
std::unique_ptr<IClipboard> CreateSDLClipboard();

IClipboard* GetClipboard();
// Installs a clipboard; null goes back to a fresh memory clipboard. Answers the previous one.
std::unique_ptr<IClipboard> SetClipboard(std::unique_ptr<IClipboard> clipboard);
