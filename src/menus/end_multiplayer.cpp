/*
 * Leaves a network game in two stages: ShowEndMultiplayer opens the dialog and sends the quit
 * command at once, while a later click on a direct child of the dialog deletes it and runs the
 * game's quit hook. Both stages share g_EndDialog, which holds the newest dialog. The destructor
 * clears it only if it still names the dying dialog, so the end of an older one leaves a newer one
 * reachable.
 */
#include "menus/end_multiplayer.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_template_loaders.h"
#include "menus/menu_frame.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"

#include <memory>

namespace end_multiplayer_detail {

CZRUIEndMultiplayer* g_EndDialog = nullptr;

void SendQuitRequest() {
    CZRBasicGame& game = GetBasicGame();
    auto cmd = std::make_unique<CZRPlayerWantsToQuit>();
    const int32_t local = game.GetLocalPlayerIndex();
    if (CZRPlayer* player = game.GetPlayer(local)) cmd->BindToPlayer(player);
    cmd->playerNumber = local;
    cmd->address = std::make_unique<TZRSockAddr>(game.localAddress);
    game.SendCmd(cmd.release());
}

}  // namespace end_multiplayer_detail

using namespace end_multiplayer_detail;

CZRUIEndMultiplayer::CZRUIEndMultiplayer(CWindow* desktop) : CUITemplateDialog(desktop, TRect16{}, 0) {}

CZRUIEndMultiplayer::~CZRUIEndMultiplayer() {
    if (g_EndDialog == this) g_EndDialog = nullptr;
}

intptr_t CZRUIEndMultiplayer::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code == BN_CLICK && source && source->Parent() == this) {
        ModifyStyle(0, WS_VISIBLE, 1);
        // Copied to a local, so the call after `delete this` needs neither the dialog nor the
        // game.
        auto quit = GetBasicGame().hooks.quit;
        delete this;
        if (quit) quit();
        return 0;
    }
    return CUITemplateDialog::OnEvent(event);
}

CZRUIEndMultiplayer* ShowEndMultiplayer(CWindow* desktop) {
    auto* dialog = new CZRUIEndMultiplayer(desktop);
    g_EndDialog = dialog;
    if (ErrName e = dialog->LoadFromFile(kEndMultiplayerLayout, nullptr, nullptr, kUITypeTable))
        LogMessage("Could not load %s: %s", kEndMultiplayerLayout, e);
    dialog->Open();
    CentreOnDesktop(dialog);
    dialog->ModifyStyle(WS_VISIBLE, 0, 1);
    SendQuitRequest();
    LogMessage("Leaving the network game: quit request sent");
    return dialog;
}

void CloseEndMultiplayer() {
    // Deleting null does nothing, so no dialog needs to be open.
    delete g_EndDialog;
    g_EndDialog = nullptr;
}

CZRUIEndMultiplayer* GetEndMultiplayer() { return g_EndDialog; }
