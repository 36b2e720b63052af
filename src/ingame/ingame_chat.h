// ingame_chat.h -- the in-game chat line: a small dialog from "menuini/IngameChat.ini" whose text
// goes to the chosen players as a chat-message command through the command pump.
//
// Plain text is always chat. A text that starts with "/" runs as a script statement through the
// game's prompt, on this computer alone, and only while the developer switch ("DevPrompt" of
// [system]) is on and no network game with peers runs; otherwise it is sent as chat like any
// other text. A private message still reaches every computer's pump: the receivers hide it.
//
// The dialog remembers, for the whole run, its recipient choice, the chosen player, its
// rectangle with the desktop's at the last close, and every text typed (Up and Down walk them,
// wrapping).
#pragma once

#include "engine/core/geometry.h"
#include "engine/ui/ui_template_dialog.h"

#include <cstdint>
#include <string>
#include <vector>

struct TGameState;

constexpr char kChatLayout[] = "menuini/IngameChat.ini";

// Controls of the layout.
constexpr uint32_t kChatRadioGroup = 0x20100;
constexpr uint32_t kChatToAll = 0x20101;      // value 1
constexpr uint32_t kChatToFriends = 0x20102;  // value 2: every player who is not an enemy
constexpr uint32_t kChatToChosen = 0x20103;   // value 3: the player of the combo box
constexpr uint32_t kChatPlayers = 0x2009;
constexpr uint32_t kChatText = 0x1004;
constexpr uint32_t kChatSend = 0x1001;
constexpr uint32_t kChatClose = 0x1002;
constexpr uint32_t kChatSendLocation = 0x1007;
constexpr uint32_t kChatFitA = 30190;
constexpr uint32_t kChatFitB = 30191;

// The longest text sent, in bytes.
constexpr size_t kChatTextMax = 512;
// Player records the chat offers (0..7).
constexpr int32_t kChatPlayerRecords = 8;

// Human players among records 0..7, without the local one, in record order.
std::vector<int32_t> ChatEligiblePlayers(const TGameState& state, int32_t local);

// The recipients mask: 0xFFFF for value 1, the complement of the sender's enemy mask for 2, the
// bit of the `chosen`-th eligible player for 3 (0 when there is none), 0 for any other value;
// the sender's own bit is always added.
uint16_t ChatRecipientMask(int32_t recipients, int32_t chosen, const std::vector<int32_t>& eligible, uint32_t enemyMask,
                           int32_t local);

// The text cut to at most `max` bytes at a whole UTF-8 character.
std::string CutChatText(const std::string& text, size_t max = kChatTextMax);

// The texts typed in this run and the entry shown last.
class CZRChatHistory {
public:
    void Add(const std::string& text);
    // The entry before (Up) or after (Down) the one shown last, wrapping; false when empty.
    bool Previous(std::string* out);
    bool Next(std::string* out);
    size_t Size() const { return m_Texts.size(); }
    void Clear();

private:
    std::vector<std::string> m_Texts;
    size_t m_Index = 0;   // the entry shown last (the newest after a text is added)
    bool m_Fresh = false;  // nothing shown since the last text was added
};
CZRChatHistory& GetChatHistory();

// The developer switch that lets "/" texts run as statements (off by default).
void SetChatPromptSwitch(bool on);
bool ChatPromptSwitch();

// What became of a submitted text.
enum class EChatResult { Nothing, Ran, Sent };

// Submits a text as the dialog's send does: nothing for an empty text; a "/" statement runs
// through the prompt when allowed and accepted; any other text goes out as a chat message of the
// local player to `mask`, with `location` (a view point, or -1, -1). A non-empty text enters the
// history either way.
EChatResult SubmitChatText(const std::string& text, uint16_t mask, TPoint location);

// The remembered state of the dialog (kept for the run).
struct TChatMemory {
    bool remembered = false;
    int32_t recipients = 1;
    int32_t chosen = 0;
    TRect16 rect{};
    TRect16 desktop{};
};
TChatMemory& GetChatMemory();

// Where the dialog opens: the remembered rectangle while the desktop is the remembered one,
// otherwise `size` centred on the desktop.
TRect16 ChatDialogPlace(const TChatMemory& memory, const TRect16& desktop, const TRect16& size);

class CZRIngameChatDlg : public CUITemplateDialog {
public:
    CZRIngameChatDlg(CWindow* parent, bool withLocation);
    ~CZRIngameChatDlg() override;

    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Fills the controls, applies the remembered state, places and opens the dialog.
    void Start();
    void SetWithLocation(bool on) { m_WithLocation = on; }
    // Sends the text (Ctrl held: with the location too), then closes.
    void Send(bool ctrl);
    // Remembers the state, gives the focus back to the view window and deletes the dialog.
    void CloseRemembering();

    const std::vector<int32_t>& Eligible() const { return m_Eligible; }

private:
    int32_t Recipients();
    int32_t Chosen();

    bool m_WithLocation = false;
    bool m_Closing = false;
    std::vector<int32_t> m_Eligible;
};

// Opens the chat over `desktop`, or brings the open one to the front and only updates its
// location flag.
CZRIngameChatDlg* OpenIngameChat(CWindow* desktop, bool withLocation);
CZRIngameChatDlg* GetIngameChat();
// Closes the open chat, remembering its state (before a movie plays).
void CloseIngameChat();
// The window the focus goes back to when the chat closes (the game view window).
void SetChatFocusReturn(CWindow* (*viewWindow)());
