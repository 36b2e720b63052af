/*
 * Shows a multiplayer conversation in one wrapped text control and sends what is typed in another.
 * Text crosses between UTF-8 at the interface and UTF-16 in the controls through Wide and Narrow.
 * Open loads the layout first, because the other methods look their controls up by id each time
 * and quietly do nothing without them. Enter leads through OnEvent to SendInput, which passes the
 * line to the session and echoes it through AppendLine. The output control itself holds the
 * history, so AppendLine reads it back, trims it and rewrites it whole.
 */
#include "menus/mp_chat.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/text_encoding.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "menus/game_settings_dialog.h"
#include "menus/menu_frame.h"
#include "menus/mp_game_menu.h"
#include "menus/mp_session.h"
#include "menus/player_profile.h"

#include <algorithm>
#include <vector>

namespace mp_chat_detail {

std::u16string Wide(const std::string& utf8, int32_t maxUnits) {
    // The extra zeroed unit keeps the buffer terminated even when maxUnits are filled, and leaves
    // an empty string if nothing decodes.
    std::vector<char16_t> buffer(static_cast<size_t>(maxUnits) + 1, 0);
    // Decodes as many whole characters as fit; a longer text is cut.
    int32_t count = Utf8Length(utf8.c_str());
    while (count > 0 && !Utf8ToWide(buffer.data(), maxUnits, utf8.c_str(), count)) --count;
    std::u16string out(buffer.data());
    if (static_cast<int32_t>(out.size()) > maxUnits) out.resize(static_cast<size_t>(maxUnits));
    return out;
}

std::string Narrow(const char16_t* text) {
    std::u16string w(text ? text : u"");
    // One UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for its two units,
    // so this always fits with the terminator.
    std::vector<char> buffer(w.size() * 3 + 1, 0);
    WideToUtf8(buffer.data(), static_cast<int32_t>(buffer.size()), w.c_str(), -1);
    return buffer.data();
}

// The output's text with the soft breaks of its wrapping turned back into the blanks they stand
// for: the breaks belong to the drawing, never to the conversation.
std::u16string PlainText(const CUITextW* text) {
    std::u16string out(text && text->Text() ? text->Text() : u"");
    for (char16_t& c : out) {
        // Each break is replaced one for one, so the length stays comparable with the control's
        // limit.
        if (c == kSoftLineBreak) c = u' ';
        else if (c == kSoftLineBreak2) c = 0x3000;
    }
    return out;
}

}  // namespace mp_chat_detail

using namespace mp_chat_detail;

// Drops whole lines from the front until at least keep units are free. With limit 100, keep 30 and
// 80 units of text, only 20 are free; removing a first line of 15 units, break included, leaves 35
// and stops. Text without a break is cleared entirely.
void TrimChatText(std::u16string* text, int32_t limit, int32_t keep) {
    while (!text->empty() && limit - static_cast<int32_t>(text->size()) < keep) {
        const size_t br = text->find(u'\n');
        text->erase(0, br == std::u16string::npos ? text->size() : br + 1);
    }
    size_t lead = 0;
    while (lead < text->size() && (*text)[lead] == u'\n') ++lead;
    text->erase(0, lead);
}

// Skips the line's first unit, taken to be the separating break, so "\nAnn: hi" matches a text
// that is just "Ann: hi", where no break precedes it.
bool ChatEndsWith(const std::u16string& text, const std::u16string& line) {
    if (line.empty()) return false;
    const size_t n = line.size() - 1;
    return text.size() >= n && text.compare(text.size() - n, n, line, 1, n) == 0;
}

CZRUIMPChat::CZRUIMPChat(CWindow* parent, IZRMPSession* session)
    : CUITemplateDialog(parent && parent->Desktop() ? parent->Desktop() : parent, TRect16{}, 0), m_Session(session) {}

void CZRUIMPChat::FocusInput() {
    auto* input = GetControlAs<CUITextW>(kChatInput);
    if (!input) return;
    if (CDesktop* d = Desktop()) d->SetFocus(input);
    input->ModifyStyle(TS_CURSORVISIBLE, 0, 0);
    input->SetCursor(input->Length(), 1, 0);
}

void CZRUIMPChat::Open() {
    if (ErrName e = LoadFromFile(kChatLayout, nullptr, nullptr, kUITypeTable)) LogMessage("Could not load %s: %s", kChatLayout, e);
    FocusInput();
    CUITemplateDialog::Open();
}

std::string CZRUIMPChat::Conversation() const {
    auto* self = const_cast<CZRUIMPChat*>(this);
    const auto* out = self->GetControlAs<CUITextW>(kChatOutput);
    return out ? Narrow(PlainText(out).c_str()) : std::string();
}

void CZRUIMPChat::AppendLine(const std::string& utf8, bool allowRepeat) {
    auto* out = GetControlAs<CUITextW>(kChatOutput);
    if (!out) return;
    const std::u16string line = Wide(utf8, kChatLineUnits);
    // The wrapped output's soft breaks stay out of the text that is compared and put back.
    std::u16string text = PlainText(out);
    // Compared before trimming, while the latest line is still whole, and after Wide has cut the
    // new line to the length it would be stored with.
    if (!allowRepeat && ChatEndsWith(text, line)) return;
    TrimChatText(&text, out->Limit(), kChatKeepRoom);
    // A line that still does not fit is cut rather than lost.
    const int32_t room = std::max(0, out->Limit() - static_cast<int32_t>(text.size()));
    text += line.substr(0, static_cast<size_t>(room));
    out->SetTextClearingUndo(text.c_str(), 0);
    out->EnsureVisible(out->Length(), 1);
}

void CZRUIMPChat::SendInput() {
    auto* input = GetControlAs<CUITextW>(kChatInput);
    if (!input) return;
    char typed[kChatInputBytes] = {};
    input->GetText(typed, sizeof typed);
    if (!typed[0]) return;
    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    const std::string name = profile ? profile->name : std::string();
    auto* out = GetControlAs<CUITextW>(kChatOutput);
    // Read before the append: the first line gets no leading break, later ones become "\nAnn: hi".
    const bool hasText = out && out->Length() > 0;
    if (m_Session)
        if (ErrName e = m_Session->SendChat(typed)) LogMessage("Chat line not sent: %s", e);
    // The echo does not depend on the send succeeding, and repeats are allowed because a player
    // may type the same words twice.
    AppendLine((hasText ? "\n" : "") + name + ": " + typed, true);
    input->SetText("", 1);
}

intptr_t CZRUIMPChat::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    const bool fromInput = source && source->Parent() == this && source->GetId() == kChatInput;
    if (fromInput && event->code == TN_ENTER) SendInput();
    if (fromInput && event->code == TN_ESCAPE) {
        // Escape in the chat is Escape in the dialog behind it.
        CWindow* owner = GetGameSettingsDialog();
        uint32_t cancel = kSettingsCancel;
        // The settings dialog takes precedence; only without one does the current menu get the
        // click, under its own button id.
        if (!owner) {
            CZRUIMenuFrame* frame = GetMenuFrame();
            owner = frame ? frame->CurrentMenu() : nullptr;
            cancel = kSetupBack;
        }
        if (CWindow* button = owner ? owner->FindChild(cancel) : nullptr) button->SendEvent(owner, BN_CLICK, cancel, 0);
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRUIMPChat::OnMouse(uint32_t code, TPoint16 point) {
    // Releasing the left button here hands the keyboard back to the input, with the cursor at its
    // end.
    if (code == EV_LBUTTONUP) FocusInput();
    CUITemplateDialog::OnMouse(code, point);
}
