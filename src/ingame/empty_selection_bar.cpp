/*
 * Runs a row of buttons whose state is worked out anew from the running game instead of being
 * remembered. CurrentEmptyBarGame takes a snapshot, EmptyBarButtonEnabled decides from it, and
 * UpdateButtons carries the answer into the WS_DISABLED style. A click arrives in OnEvent, which
 * updates once more before RunButton passes the action to the input controller or its host. A new
 * button needs a row in kButtons and a case in both switches.
 */
#include "ingame/empty_selection_bar.h"

#include "engine/graphics/event_codes.h"
#include "engine/graphics/event_queue.h"
#include "engine/ui/ui_button.h"
#include "ingame/help_topic.h"
#include "ingame/ingame_chat.h"
#include "ingame/user_input.h"
#include "session/basic_game.h"

#include <string>

namespace empty_selection_bar_detail {

struct TButtonRow {
    uint32_t id;
    const char* helpKey;
};
// Also the list of ids the bar answers for: UpdateButtons walks it, and a click on a child without
// a row here is not run.
constexpr TButtonRow kButtons[] = {
    {kEmptyBarGameMenu, "MainMenuHelp"}, {kEmptyBarNotes, "NotesHelp"},       {kEmptyBarQuickSave, "QSaveHelp"},
    {kEmptyBarQuickLoad, "QLoadHelp"},   {kEmptyBarDiplomacy, "DiplomacyHelp"}, {kEmptyBarChat, "ChatHelp"},
    {kEmptyBarZoomMap, "MiniMapHelp"},   {kEmptyBarHelp, "HelpHelp"},          {kEmptyBarParty, "PartyHelp"},
};

}  // namespace empty_selection_bar_detail

using namespace empty_selection_bar_detail;

const char CZRUIEmptySelectionMenu::s_ClassName[] = "CZRUIEmptySelectionMenu";

// Works from the flags alone, so it can be tested without a game. A replay comes before the kind
// of game: a replayed adventure has no notes although adventure is set.
bool EmptyBarButtonEnabled(uint32_t id, const TZREmptyBarGame& g) {
    switch (id) {
    case kEmptyBarGameMenu:
    case kEmptyBarZoomMap:
    case kEmptyBarHelp: return true;
    case kEmptyBarNotes: return !g.replay && g.adventure;
    case kEmptyBarQuickSave: return !g.replay && !g.multiplayer && !g.gameOver;
    case kEmptyBarQuickLoad: return !g.replay && !g.multiplayer;
    case kEmptyBarDiplomacy: return !g.replay && g.multiplayer;
    case kEmptyBarChat: return !g.replay;
    // A replay offers the party whatever the game was.
    case kEmptyBarParty: return g.replay || g.adventure;
    default: return false;
    }
}

const char* EmptyBarHelpKey(uint32_t id) {
    for (const TButtonRow& row : kButtons)
        if (row.id == id) return row.helpKey;
    return nullptr;
}

TZREmptyBarGame CurrentEmptyBarGame() {
    TZREmptyBarGame g;
    // Without a game the flags stay false, which gives the buttons of a single-player scenario.
    if (CZRBasicGame* game = GetCurrentGame()) {
        g.replay = game->playingDemo;
        g.multiplayer = game->IsKindOf("CZRGameMultiplayer");
        g.gameOver = game->gameOver != 0;
        g.adventure = game->adventure;
    }
    return g;
}

void* CZRUIEmptySelectionMenu::IsKindOf(const char* className) {
    // Compares addresses, not text, so callers pass s_ClassName itself.
    if (className == s_ClassName) return static_cast<void*>(this);
    return CZRInterfaceWnd::IsKindOf(className);
}

CZRUIEmptySelectionMenu::CZRUIEmptySelectionMenu(CWindow* parent, const TRect16& rect, const char* templatePath)
    : CZRInterfaceWnd(parent, rect, templatePath) {}

void CZRUIEmptySelectionMenu::Open() {
    CZRInterfaceWnd::Open();
    UpdateButtons();
}

void CZRUIEmptySelectionMenu::UpdateButtons() {
    const TZREmptyBarGame g = CurrentEmptyBarGame();
    for (const TButtonRow& row : kButtons) {
        CWindow* button = FindChild(row.id);
        // A template may leave a button out.
        if (!button) continue;
        const bool enabled = EmptyBarButtonEnabled(row.id, g);
        // A button already in the right state is left alone, so a refresh that changes nothing
        // restyles nothing.
        if (enabled == !button->HasStyle(WS_DISABLED)) continue;
        // The first argument holds the bits to set, the second the bits to clear.
        button->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
    }
}

// Does not check whether the button is enabled; OnEvent does so before the call. Without a
// controller or host nothing happens.
void CZRUIEmptySelectionMenu::RunButton(uint32_t id) {
    CZRUserInput* input = GetUserInputController();
    IZRUserInputHost* host = input ? input->GetHost() : nullptr;
    if (!host) return;
    using Action = IZRUserInputHost::EKeyAction;
    switch (id) {
    case kEmptyBarGameMenu:
        if (!input->IsMenuOpen()) input->PostOpenGameMenu();
        break;
    case kEmptyBarNotes: host->KeyAction(Action::Notes); break;
    case kEmptyBarQuickSave: host->KeyAction(Action::QuickSave); break;
    case kEmptyBarQuickLoad: host->KeyAction(Action::QuickLoad); break;
    case kEmptyBarDiplomacy: host->KeyAction(Action::Diplomacy); break;
    case kEmptyBarChat: OpenIngameChat(Parent(), host->Ctrl()); break;
    case kEmptyBarZoomMap: host->ToggleZoomMap(); break;
    case kEmptyBarHelp: host->KeyAction(Action::Help); break;
    case kEmptyBarParty: input->SelectParty(); break;
    default: break;
    }
}

intptr_t CZRUIEmptySelectionMenu::OnEvent(TEvent* event) {
    CZRUserInput* input = GetUserInputController();
    if (event->code == kUIEvtRefresh) {
        // The refresh goes on while input is blocked, or the bar would never refresh again.
        UpdateButtons();
        return CZRInterfaceWnd::OnEvent(event);
    }
    // While input is blocked, events other than the refresh end here and do not reach the base
    // class.
    if (!input || input->IsUserInputBlocked()) return 0;
    auto* source = static_cast<CWindow*>(event->source);
    // Takes clicks from direct children that are enabled and have a row in kButtons, for which a
    // non-null help key is the test.
    if (event->code == BN_CLICK && event->sourceKind == EVS_WINDOW && source && source->Parent() == this &&
        !source->HasStyle(WS_DISABLED) && EmptyBarHelpKey(source->GetId())) {
        // The state may have changed since the last refresh (the game ended a moment ago).
        UpdateButtons();
        if (!source->HasStyle(WS_DISABLED)) RunButton(source->GetId());
    }
    return CZRInterfaceWnd::OnEvent(event);
}

void CZRUIEmptySelectionMenu::OnMouse(uint32_t code, TPoint16 point) {
    // The style is not looked at, so disabled buttons explain themselves too. A key without a text
    // among the constants opens nothing.
    if (code == EV_RBUTTONUP + EV_PARENT_OFFSET) {
        CWindow* child = ChildFromPoint(point);
        const char* key = child ? EmptyBarHelpKey(child->GetId()) : nullptr;
        CZRUserInput* input = GetUserInputController();
        std::string topic;
        if (key && input && input->GetHost() && input->GetHost()->ConstantText("GamePlay", key, &topic))
            ShowHelpTopic(topic.c_str());
    }
    CZRInterfaceWnd::OnMouse(code, point);
}
