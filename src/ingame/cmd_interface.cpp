/*
 * Keeps a bar of command buttons in step with the selection and the controller's list of offered
 * commands. Rebuild is the centre: it throws the old buttons away and makes new ones, storing each
 * button and its descriptor at the same index of two parallel arrays, of which the first m_Count
 * slots are in use. A click or shortcut checks availability again and then sets a pending command
 * on the controller, and while one is pending Rebuild shows the cancel button in place of the row.
 * A delayed event that posts itself again keeps the bar fresh between selection changes.
 */
#include "ingame/cmd_interface.h"

#include "engine/graphics/bitmap.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_list.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/game_controls.h"
#include "ingame/help_topic.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"

#include <algorithm>

namespace {

// Only a to z are changed; other characters come back as they are and so must match exactly.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

const char CZRCmdInterface::s_ClassName[] = "CZRCmdInterface";

void* CZRCmdInterface::IsKindOf(const char* className) {
    // Compares addresses, not text, so a caller must pass s_ClassName itself to get a match here.
    if (className == s_ClassName) return static_cast<void*>(this);
    return CZRInterfaceWnd::IsKindOf(className);
}

CZRCmdInterface::CZRCmdInterface(CWindow* parent, const TRect16& rect, const std::vector<int32_t>* commands,
                                 const char* templatePath)
    : CZRInterfaceWnd(parent, rect, templatePath), m_List(commands) {
    // The array size is the bar's capacity; unused slots stay null.
    m_Buttons.assign(kCmdBarDefaultCapacity, nullptr);
    m_Commands.assign(kCmdBarDefaultCapacity, nullptr);
}

CZRCmdInterface::~CZRCmdInterface() = default;

CWindow* CZRCmdInterface::CancelButton() const {
    for (CWindow* c = m_FirstChild; c; c = c->Next())
        if (c->GetId() == kCmdCancelId && ZrCast<CUIButton>(c)) return c;
    return nullptr;
}

// Rebuild asks this before deleting anything, since otherwise the button under a pressed mouse
// would vanish before its release could become a click.
bool CZRCmdInterface::ButtonHeld() const {
    CWindow* captured = m_Desktop ? m_Desktop->GetCapture() : nullptr;
    return captured && captured->Parent() == this;
}

bool CZRCmdInterface::CtrlHeld() const {
    CZRUserInput* input = GetUserInputController();
    return input && input->GetHost() && input->GetHost()->Ctrl();
}

bool CZRCmdInterface::IsAvailable(CCmdDesc* desc, std::string* reason) {
    reason->clear();
    // A research verifier decides alone and the group verifier is then not asked; a command with
    // neither is available. False with an empty reason tells Rebuild to leave the button out.
    if (desc->researchVerifierScript) return desc->CheckResearchVerifier(LocalPlayerIndex(), reason);
    if (!desc->groupVerifierScript) return true;
    auto* list = new ObjList();
    if (CZRUserInput* input = GetUserInputController())
        for (uint16_t h : input->GetSelection().GetHandles()) list->Handles().push_back(h);
    // These texts are shared state, filled just for the verifier call and cleared after it so that
    // they do not carry over into a later one.
    CmdParamText() = desc->paramText;
    CmdRolloverText() = desc->rolloverText;
    const bool ok = desc->CheckGroupVerifier(list, reason);
    CmdParamText().clear();
    CmdRolloverText().clear();
    return ok;
}

void CZRCmdInterface::RemoveButtons() {
    for (int32_t i = 0; i < m_Count; ++i) {
        // The place the button covered is painted again without it.
        const TRect16 covered = m_Buttons[static_cast<size_t>(i)]->Rect();
        Invalidate(&covered, 0);
        delete m_Buttons[static_cast<size_t>(i)];
        m_Buttons[static_cast<size_t>(i)] = nullptr;
        m_Commands[static_cast<size_t>(i)] = nullptr;
    }
    m_Count = 0;
}

void CZRCmdInterface::SetCapacity(int32_t capacity) {
    // Must come before the arrays are reassigned, which would lose the button pointers without
    // deleting the buttons. A negative capacity becomes 0, which gives a bar with no command
    // buttons.
    RemoveButtons();
    const size_t n = static_cast<size_t>(std::max(capacity, 0));
    m_Buttons.assign(n, nullptr);
    m_Commands.assign(n, nullptr);
    Rebuild();
}

void CZRCmdInterface::Rebuild() {
    if (ButtonHeld()) return;
    RemoveButtons();
    CZRUserInput* input = GetUserInputController();
    CWindow* cancel = CancelButton();
    if (input && input->GetPendingCmd()) {
        if (cancel) {
            const TRect16 c = cancel->Rect();
            const int32_t w = c.right - c.left + 1, h = c.bottom - c.top + 1;
            // Rectangles include their right and bottom edges, hence the +1 for sizes and -1 for
            // the far edge. In a bar from 100 to 299, a button 50 wide starts at 100 + (200 - 50)
            // / 2 = 175 and ends at 224.
            const int32_t left = m_Rect.left + ((m_Rect.right - m_Rect.left + 1) - w) / 2;
            const int32_t top = m_Rect.top + ((m_Rect.bottom - m_Rect.top + 1) - h) / 2;
            cancel->SetRect(TRect16{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + w - 1),
                                    static_cast<int16_t>(top + h - 1)},
                            1, 0);
            // Follows m_Shown, so a rebuild of a hidden bar does not make its cancel button
            // appear.
            cancel->ModifyStyle(m_Shown ? uint32_t{WS_VISIBLE} : 0u, m_Shown ? 0u : uint32_t{WS_VISIBLE}, 1);
        }
    } else {
        CCmdRegistry* registry = GetWorld().GetCmdRegistry();
        const bool ctrl = CtrlHeld();
        int32_t total = 0, tallest = 0;
        if (registry && m_List) {
            for (int32_t index : *m_List) {
                if (m_Count >= Capacity()) break;
                CCmdDesc* desc = registry->GetDesc(index);
                CBitmap* image = desc ? SharedBitmapOf(desc->buttonImage) : nullptr;
                if (!image) continue;
                // A mod of 2 shows with or without Ctrl, 0 only without it and 1 only with it.
                if (!(desc->mod == 2 || (desc->mod == 0 && !ctrl) || (desc->mod == 1 && ctrl))) continue;
                std::string reason;
                const bool available = IsAvailable(desc, &reason);
                // An unavailable command with a reason still gets a button, disabled and with the
                // reason as its help text.
                if (!available && reason.empty()) continue;
                auto* button = new CUIButton(this, kEmptyRect16, m_Shown ? uint32_t{WS_VISIBLE} : 0u,
                                             kCmdButtonFirstId + static_cast<uint32_t>(m_Count), 0);
                button->SetImage(image, -1, -1, "ABAAC", 1);
                if (available) {
                    button->SetHelpText(desc->rolloverText.c_str());
                    button->ModifyStyle(0, WS_DISABLED, 1);
                } else {
                    button->SetHelpText(reason.c_str());
                    button->ModifyStyle(WS_DISABLED, 0, 1);
                }
                m_Buttons[static_cast<size_t>(m_Count)] = button;
                m_Commands[static_cast<size_t>(m_Count)] = desc;
                ++m_Count;
                // One gap is counted for each button, the last included. Two cells 40 wide give a
                // total of 88, so in a bar 200 wide the first button starts 56 from the left edge.
                total += button->CellWidth() + static_cast<int32_t>(kCmdBarButtonGap);
                tallest = std::max<int32_t>(tallest, button->CellHeight());
            }
        }
        int32_t x = m_Rect.left + ((m_Rect.right - m_Rect.left + 1) - total) / 2;
        for (int32_t i = 0; i < m_Count; ++i) {
            CUIButton* b = m_Buttons[static_cast<size_t>(i)];
            const TRect16 r = b->Rect();
            const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
            // Shorter buttons are centred against the tallest, which itself sits at the bar's top:
            // 30 high beside 40 starts 5 lower.
            const int32_t top = m_Rect.top + (tallest - h) / 2;
            b->SetRect(TRect16{static_cast<int16_t>(x), static_cast<int16_t>(top), static_cast<int16_t>(x + w - 1),
                               static_cast<int16_t>(top + h - 1)},
                       1, 0);
            x += w + static_cast<int32_t>(kCmdBarButtonGap);
        }
        if (cancel) cancel->ModifyStyle(0, WS_VISIBLE, 1);
    }
    // The buttons under a resting mouse may be new, so the hover is worked out again without
    // waiting for a mouse move.
    if (m_Desktop) m_Desktop->UpdateHover(1);
    for (int32_t i = 0; i < m_Count; ++i) HintFor(m_Buttons[static_cast<size_t>(i)]);
}

// Sends nothing itself: the command is left pending with the controller, under the local player.
void CZRCmdInterface::Hand(CCmdDesc* desc) {
    CZRUserInput* input = GetUserInputController();
    if (!input) return;
    auto* cmd = new CZRCmdUI();
    cmd->BindToPlayer(GetWorld().State().GetPlayer(LocalPlayerIndex()));
    cmd->desc = desc;
    input->SetPendingCmd(cmd);
}

void CZRCmdInterface::Execute(int32_t index) {
    CCmdDesc* desc = Command(index);
    if (!desc || !m_List) return;
    // The offered list can change after the button was made, so the command must still be in it.
    if (std::find(m_List->begin(), m_List->end(), desc->GetIndex()) == m_List->end()) return;
    std::string reason;
    if (IsAvailable(desc, &reason)) Hand(desc);
}

void CZRCmdInterface::ShortcutKey(char16_t character) {
    const char16_t key = Upper(character);
    for (int32_t i = 0; i < m_Count; ++i) {
        CCmdDesc* desc = m_Commands[static_cast<size_t>(i)];
        const std::string& text = desc->hotkey;
        for (size_t k = 0; k < text.size() && k < 32; ++k) {
            // The cast through unsigned char keeps bytes above 127 from turning into negative
            // values. A hotkey text of "qx" answers to q, Q, x and X, and only its first 32
            // characters count.
            if (Upper(static_cast<char16_t>(static_cast<unsigned char>(text[k]))) != key) continue;
            std::string reason;
            if (IsAvailable(desc, &reason)) Hand(desc);
            // The first button with the key ends the search even if its command is unavailable; a
            // later button with the same key is not tried.
            return;
        }
    }
}

// Holds only until the next Rebuild, which sets the state of each new button from its
// availability.
void CZRCmdInterface::SetButtonsDisabled(bool disabled) {
    for (int32_t i = 0; i < m_Count; ++i)
        m_Buttons[static_cast<size_t>(i)]->ModifyStyle(disabled ? uint32_t{WS_DISABLED} : 0u, disabled ? 0u : uint32_t{WS_DISABLED}, 1);
}

void CZRCmdInterface::Open() {
    PostToSelf(kCmdBarRebuildEvent, kCmdBarRebuildMs);
    CZRInterfaceWnd::Open();
}

intptr_t CZRCmdInterface::OnEvent(TEvent* event) {
    const uint32_t code = event->code;
    if (code == BN_CLICK) {
        const uint32_t id = static_cast<uint32_t>(event->p1);
        // Button ids run on from kCmdButtonFirstId in bar order, so 0x6002 is index 2.
        if (id >= kCmdButtonFirstId && id < kCmdButtonFirstId + static_cast<uint32_t>(m_Count)) {
            Execute(static_cast<int32_t>(id - kCmdButtonFirstId));
        } else if (id == kCmdCancelId) {
            if (CZRUserInput* input = GetUserInputController()) input->SetPendingCmd(nullptr);
        }
    } else if (code == kUIEvtSelection) {
        Rebuild();
    } else if (code == kCmdBarRebuildEvent) {
        Rebuild();
        // Posted again even when a held button made Rebuild return early; without this the
        // periodic refresh would stop.
        PostToSelf(kCmdBarRebuildEvent, kCmdBarRebuildMs);
    }
    return CZRInterfaceWnd::OnEvent(event);
}

void CZRCmdInterface::OnMouse(uint32_t code, TPoint16 point) {
    if (code == EV_RBUTTONUP + EV_PARENT_OFFSET) {
        CWindow* control = ChildFromPoint(point);
        for (int32_t i = 0; i < m_Count; ++i) {
            if (control != m_Buttons[static_cast<size_t>(i)]) continue;
            const std::string& topic = m_Commands[static_cast<size_t>(i)]->help;
            if (!topic.empty()) ShowHelpTopic(topic.c_str());
            // A right click on a command button ends here even when it has no help topic; the
            // general topic is for clicks on the bar itself.
            return;
        }
    } else if (code == EV_RBUTTONUP) {
        OpenHelpFromConstant(HelpKey());
    }
}
