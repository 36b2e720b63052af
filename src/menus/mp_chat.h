// mp_chat.h -- the chat box of a network game set-up: the conversation so far (0x9002) and an
// input line (0x9003). Enter sends the typed line to every peer through the session and shows it
// at once with the local player's name in front; lines from the others arrive through the set-up
// menu, which adds them with AppendLine. The conversation is kept below a fixed size by dropping
// its oldest lines first.
#pragma once

#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <string>

class IZRMPSession;

enum : uint32_t {
    kChatOutput = 0x9002,
    kChatInput = 0x9003,
};
constexpr const char kChatLayout[] = "MenuIni/MPChat.ini";
constexpr int32_t kChatKeepRoom = 1024;    // characters kept free in the conversation
constexpr uint32_t kChatInputBytes = 256;  // the longest line read from the input
constexpr int32_t kChatLineUnits = 1000;   // the longest line shown, in UTF-16 units

class CZRUIMPChat : public CUITemplateDialog {
public:
    // A chat box on the desktop (of the window `parent` is in) over the session (not owned).
    CZRUIMPChat(CWindow* parent, IZRMPSession* session);

    void Open() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Adds a line at the end of the conversation. Without `allowRepeat`, a line whose text (from
    // its second character on) already ends the conversation is not added again.
    void AppendLine(const std::string& utf8, bool allowRepeat);
    // Sends what the input line holds (nothing when it is empty) and empties it.
    void SendInput();

    // The conversation as UTF-8.
    std::string Conversation() const;
    void SetSession(IZRMPSession* session) { m_Session = session; }

private:
    void FocusInput();
    IZRMPSession* m_Session;
};

// Trims `text` so that at least `keep` units stay free below `limit`: whole lines are dropped
// from the front while the room is short, then the line breaks the text starts with.
void TrimChatText(std::u16string* text, int32_t limit, int32_t keep);
// Whether `line` (from its second character on) already ends `text` (UTF-16 both).
bool ChatEndsWith(const std::u16string& text, const std::u16string& line);
