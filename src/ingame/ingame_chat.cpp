/*
 * Carries a typed line from the chat dialog to the game. The dialog turns its controls into a
 * recipients mask and an optional location, and SubmitChatText stores the text in the history and
 * then either runs it as a statement or sends it as a chat command. The history, the remembered
 * dialog state and the pointer to the open dialog live outside the dialog, which is made anew for
 * each opening. Closing goes through CloseRemembering, which must read the controls before the
 * window goes away.
 */
#include "ingame/ingame_chat.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "game/world/player.h"
#include "game/world/ports/network.h"
#include "game/world/world.h"
#include "ingame/interface_wnd.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"
#include "view/map_view.h"

#include <algorithm>

namespace ingame_chat_detail {

// Set by the constructor; cleared as soon as closing starts, or by the destructor if the dialog
// goes away another way.
CZRIngameChatDlg* g_Chat = nullptr;
bool g_PromptSwitch = false;
constexpr uint32_t kVkCtrl = 17;
CWindow* (*g_FocusReturn)() = nullptr;

bool NetworkGameWithPeers() { return GetWorld().Ports().network->HasConnectedPeers(); }

int32_t LocalPlayer() { return GetWorld().State().localPlayer; }

// Takes over the command: it goes to the controller's host, else to the current game, else it is
// deleted. The caller must not touch it afterwards.
void SendToPump(CZRCmdBase* cmd) {
    CZRUserInput* input = GetUserInputController();
    if (input && input->GetHost()) {
        input->GetHost()->SendCmd(cmd);
    } else if (CZRBasicGame* game = GetCurrentGame()) {
        game->SendCmd(cmd);
    } else {
        delete cmd;
    }
}

}  // namespace ingame_chat_detail

using namespace ingame_chat_detail;

// A player's position in this list is also its row in the combo box, which is how
// ChatRecipientMask finds the player again.
std::vector<int32_t> ChatEligiblePlayers(const TGameState& state, int32_t local) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < kChatPlayerRecords && i < kPlayerCount; ++i)
        if (i != local && state.players[i].kind == kPlayerHuman) out.push_back(i);
    return out;
}

// With enemy mask 0x0006 and local player 1, value 2 gives 0xFFF9 and the sender's bit makes it
// 0xFFFB. With eligible players 0, 2, 5 and 7, value 3 and chosen 2 give bit 5 plus bit 1, 0x0022.
uint16_t ChatRecipientMask(int32_t recipients, int32_t chosen, const std::vector<int32_t>& eligible, uint32_t enemyMask,
                           int32_t local) {
    uint32_t mask = 0;
    if (recipients == 1) {
        mask = 0xFFFF;
    } else if (recipients == 2) {
        mask = ~enemyMask & 0xFFFF;
    } else if (recipients == 3 && chosen >= 0 && static_cast<size_t>(chosen) < eligible.size()) {
        mask = 1u << eligible[static_cast<size_t>(chosen)];
    }
    // The range test keeps the shift defined when there is no valid local index, and within the 16
    // bits returned.
    if (local >= 0 && local < 16) mask |= 1u << local;
    return static_cast<uint16_t>(mask);
}

std::string CutChatText(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // The byte at this index is the first one dropped. If it starts a character, the cut is
    // already clean; if it continues one, that character has to go as a whole.
    size_t end = max;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Repeated texts are stored again. The fresh flag makes the next Up show this text before any
// stepping back.
void CZRChatHistory::Add(const std::string& text) {
    m_Texts.push_back(text);
    m_Index = m_Texts.size() - 1;
    m_Fresh = true;
}

bool CZRChatHistory::Previous(std::string* out) {
    if (m_Texts.empty()) return false;
    // The first Up after a text shows that text; later ones step back, the last after the first.
    if (!m_Fresh) m_Index = m_Index == 0 ? m_Texts.size() - 1 : m_Index - 1;
    m_Fresh = false;
    *out = m_Texts[m_Index];
    return true;
}

bool CZRChatHistory::Next(std::string* out) {
    if (m_Texts.empty()) return false;
    // Right after an Add the index is on the newest text, so Down wraps to the oldest: with three
    // texts, 2 + 1 reaches the size and gives 0.
    m_Index = m_Index + 1 >= m_Texts.size() ? 0 : m_Index + 1;
    // Without this, an Up after a Down would show the same entry again and not step back.
    m_Fresh = false;
    *out = m_Texts[m_Index];
    return true;
}

void CZRChatHistory::Clear() {
    m_Texts.clear();
    m_Index = 0;
    m_Fresh = false;
}

CZRChatHistory& GetChatHistory() {
    static CZRChatHistory history;
    return history;
}

void SetChatPromptSwitch(bool on) { g_PromptSwitch = on; }
bool ChatPromptSwitch() { return g_PromptSwitch; }

EChatResult SubmitChatText(const std::string& typed, uint16_t mask, TPoint location) {
    const std::string text = CutChatText(typed);
    if (text.empty()) return EChatResult::Nothing;
    // Stored before the outcome is known, and in its cut form, so a refused statement can be
    // recalled and corrected.
    GetChatHistory().Add(text);
    CZRBasicGame* game = GetCurrentGame();
    // Statements run on this computer alone: never in a network game, where they would cheat
    // and split the players' games apart.
    if (text[0] == '/' && g_PromptSwitch && !NetworkGameWithPeers() && game && !game->Prompt(text.c_str() + 1))
        return EChatResult::Ran;
    // A statement that the prompt did not accept also arrives here and is sent with its slash.
    // Prompt comes last in the test above, so nothing runs unless the other conditions hold.
    CZRPlayer* sender = GetWorld().State().GetPlayer(LocalPlayer());
    if (!sender) return EChatResult::Nothing;
    auto* cmd = new CZRChatMessage();
    cmd->BindToPlayer(sender);
    cmd->message = text;
    cmd->location = location;
    cmd->playersMask = mask;
    SendToPump(cmd);
    return EChatResult::Sent;
}

TChatMemory& GetChatMemory() {
    static TChatMemory memory;
    return memory;
}

TRect16 ChatDialogPlace(const TChatMemory& memory, const TRect16& desktop, const TRect16& size) {
    // All four edges must match, since a place remembered on another desktop could lie outside
    // this one.
    if (memory.remembered && memory.desktop.left == desktop.left && memory.desktop.top == desktop.top &&
        memory.desktop.right == desktop.right && memory.desktop.bottom == desktop.bottom)
        return memory.rect;
    // These are differences of edges, not pixel counts, and adding them back below keeps the size:
    // edges 0 and 1023 with a difference of 400 give x = 623 / 2 = 311.
    const int32_t w = size.right - size.left, h = size.bottom - size.top;
    const int32_t x = desktop.left + ((desktop.right - desktop.left) - w) / 2;
    const int32_t y = desktop.top + ((desktop.bottom - desktop.top) - h) / 2;
    return TRect16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
}

CZRIngameChatDlg::CZRIngameChatDlg(CWindow* parent, bool withLocation)
    : CUITemplateDialog(parent, TRect16{}, 0), m_WithLocation(withLocation) {
    g_Chat = this;
}

CZRIngameChatDlg::~CZRIngameChatDlg() {
    // A newer dialog may have registered itself by now, and its pointer must survive.
    if (g_Chat == this) g_Chat = nullptr;
}

// Values outside 1 to 3 become 0, for which the mask holds the sender alone.
int32_t CZRIngameChatDlg::Recipients() {
    const int32_t index = GetRadioIndex(kChatRadioGroup);
    return index >= 1 && index <= 3 ? index : 0;
}

int32_t CZRIngameChatDlg::Chosen() {
    auto* combo = GetControlAs<CUIComboBox>(kChatPlayers);
    return combo ? combo->GetSelection() : -1;
}

void CZRIngameChatDlg::Start() {
    m_Eligible = ChatEligiblePlayers(GetWorld().State(), LocalPlayer());
    if (auto* combo = GetControlAs<CUIComboBox>(kChatPlayers); combo && combo->List()) {
        CUISList* list = combo->List();
        list->RemoveItems(0, list->ItemCount(), 0);
        // The names added below are duplicates that belong to the list, so it needs the matching
        // free function.
        list->SetFreeItem(FreeItemText);
        for (int32_t p : m_Eligible)
            list->AddItem(StrDuplicate(GetWorld().State().players[p].name.c_str()), nullptr, static_cast<uint32_t>(p), 0,
                          list->ItemCount(), 1);
        list->SetItemCount(list->ItemCount(), 1);
        combo->SetSelection(m_Eligible.empty() ? -1 : 0, 0);
    }
    SetRadioIndex(kChatToAll, 0);
    FitDialogToText(this, kIdTitle, kChatFitA, kChatFitB);
    Open();
    const TChatMemory& memory = GetChatMemory();
    TRect16 desktop{};
    if (Desktop()) Desktop()->GetRect(&desktop);
    TRect16 own{};
    GetRect(&own);
    SetRect(ChatDialogPlace(memory, desktop, own), 1, 1);
    if (memory.remembered) {
        // A state saved with no button pressed holds 0 and reopens as 1, everyone. The value is
        // then joined to the group id: 0x20100 with 3 is 0x20103.
        const int32_t value = memory.recipients >= 1 && memory.recipients <= 3 ? memory.recipients : 1;
        SetRadioIndex(kChatRadioGroup | static_cast<uint32_t>(value), 0);
        const int32_t chosen = memory.chosen >= kChatPlayerRecords ? 1 : memory.chosen;
        if (auto* combo = GetControlAs<CUIComboBox>(kChatPlayers)) combo->SetSelection(chosen, 0);
    }
    if (CWindow* text = FindChild(kChatText); text && Desktop()) Desktop()->SetFocus(text);
}

void CZRIngameChatDlg::Send(bool ctrl) {
    // Starts zeroed, so a layout without the text control submits an empty text, which does
    // nothing. It holds more than the limit; SubmitChatText does the cutting.
    char buffer[kChatTextMax * 2 + 4] = {};
    if (auto* text = GetControlAs<CUITextW>(kChatText)) text->GetText(buffer, sizeof buffer);
    const int32_t local = LocalPlayer();
    const CZRPlayer* sender = GetWorld().State().GetPlayer(local);
    const uint16_t mask = ChatRecipientMask(Recipients(), Chosen(), m_Eligible, sender ? sender->enemyMask : 0, local);
    TPoint location{-1, -1};
    if (m_WithLocation || ctrl) {
        if (CZRView* view = GetMapView()) {
            const TRect& r = view->GetVisibleRect();
            // The middle of the visible map. Without a map view the location stays at -1, -1.
            location = TPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
    }
    SubmitChatText(buffer, mask, location);
}

void CZRIngameChatDlg::CloseRemembering() {
    // Moving the focus or closing the window below may lead back here; a second pass must not save
    // or close again.
    if (m_Closing) return;
    m_Closing = true;
    TChatMemory& memory = GetChatMemory();
    memory.recipients = Recipients();
    memory.chosen = Chosen();
    GetRect(&memory.rect);
    if (Desktop()) Desktop()->GetRect(&memory.desktop);
    memory.remembered = true;
    CDesktop* desktop = Desktop();
    CWindow* view = g_FocusReturn ? g_FocusReturn() : nullptr;
    // Cleared before the focus moves, so code reached from there no longer finds this dialog.
    if (g_Chat == this) g_Chat = nullptr;
    if (desktop && view) desktop->SetFocus(view);
    // Comes last because closing deletes the dialog; callers return without touching its members.
    Close(0);
}

intptr_t CZRIngameChatDlg::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // Events from windows that are not direct children get id 0, match no control and go on to the
    // base class.
    const uint32_t id = source && source->Parent() == this ? source->GetId() : 0;
    switch (event->code) {
    case BN_CLICK:
        if (id == kChatSend || id == kChatSendLocation) {
            if (id == kChatSendLocation) m_WithLocation = true;
            Send(false);
            CloseRemembering();
            return 0;
        }
        if (id == kChatClose) {
            CloseRemembering();
            return 0;
        }
        break;
    case TN_ENTER:
        if (id == kChatText) {
            CWindowSystem* ws = Desktop() ? Desktop()->WindowSystem() : nullptr;
            Send(ws && ws->IsKeyDown(kVkCtrl));
            CloseRemembering();
            return 0;
        }
        break;
    case TN_ESCAPE:
        if (id == kChatText) {
            CloseRemembering();
            return 0;
        }
        break;
    case TN_UP:
    case TN_DOWN:
        if (id == kChatText) {
            std::string entry;
            const bool any = event->code == TN_UP ? GetChatHistory().Previous(&entry) : GetChatHistory().Next(&entry);
            if (any)
                if (auto* text = GetControlAs<CUITextW>(kChatText)) text->SetText(entry.c_str(), 1);
            return 0;
        }
        break;
    case CBN_SELCHANGE:
        // Picking a player in the box also selects the choice that uses it.
        if (id == kChatPlayers) SetRadioIndex(kChatToChosen, 0);
        break;
    default:
        break;
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRIngameChatDlg::OnMouse(uint32_t code, TPoint16 point) {
    // Runs first, so that a focus change made by the base class is overridden below.
    CUITemplateDialog::OnMouse(code, point);
    // A release of the left button anywhere over the dialog puts the caret back in the text.
    if ((code == EV_LBUTTONUP || code == EV_LBUTTONUP + EV_PARENT_OFFSET) && Desktop())
        if (CWindow* text = FindChild(kChatText)) Desktop()->SetFocus(text);
}

void CZRIngameChatDlg::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    // Tab moves the recipients on (1 -> 2 -> 3 -> 1) and keeps the focus in the text.
    if (keyHigh == kKeyTab && (code == EV_KEYDOWN || code == EV_KEYDOWN + EV_PARENT_OFFSET)) {
        const int32_t value = Recipients();
        SetRadioIndex(kChatRadioGroup | static_cast<uint32_t>(value % 3 + 1), 0);
        return;
    }
    // The release is swallowed like the press, so the base class does not see half a keystroke.
    if (keyHigh == kKeyTab && (code == EV_KEYUP || code == EV_KEYUP + EV_PARENT_OFFSET)) return;
    CUITemplateDialog::OnKey(code, keyHigh, keyLow);
}

CZRIngameChatDlg* OpenIngameChat(CWindow* desktop, bool withLocation) {
    if (g_Chat) {
        g_Chat->SetWithLocation(withLocation);
        if (CWindow* parent = g_Chat->Parent()) parent->BringChildToTop(g_Chat, 1);
        return g_Chat;
    }
    if (!desktop) return nullptr;
    auto* chat = new CZRIngameChatDlg(desktop, withLocation);
    // A failed load is logged and the dialog still starts, so the methods above test the controls
    // they look up.
    if (ErrName e = chat->LoadFromFile(kChatLayout, nullptr, nullptr, kZRUITypeTable))
        LogMessage("Can't load required file: %s (%s)", kChatLayout, e);
    chat->Start();
    return chat;
}

CZRIngameChatDlg* GetIngameChat() { return g_Chat; }

void CloseIngameChat() {
    if (g_Chat) g_Chat->CloseRemembering();
}

void SetChatFocusReturn(CWindow* (*viewWindow)()) { g_FocusReturn = viewWindow; }
