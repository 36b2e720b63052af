/*
 * Connects the conversation windows to the running program. One static screen object answers their
 * calls by looking up the current game, map view, input controller or sound system at the moment
 * of the call. It holds no state of its own, so it can serve one game after another and give a
 * fallback when an object isn't there. Starting installs it together with the desktop; stopping
 * deletes the windows and then withdraws both.
 */
#include "app/conv_screen.h"
#include "view/zoom_map.h"

#include "app/application.h"
#include "app/cursor_manager.h"
#include "engine/core/hash_ini.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "scenario/conv_windows.h"
#include "scenario/ui/conv_window.h"
#include "session/basic_game.h"
#include "session/presentation.h"
#include "sound/music_system.h"
#include "sound/sound_manager.h"
#include "view/map_view.h"

namespace {

class CZRAppConvScreen : public IZRConvScreen {
public:
    // Rectangle edges are inclusive, so left 0 with right 0 is one pixel wide and left 0 with
    // right -1 is empty. In the empty case `out` is left as it was.
    bool ViewWindowRect(TRect* out) override {
        const TRect r = GetPresentation().GetViewWindowRect();
        if (r.right < r.left) return false;
        *out = r;
        return true;
    }
    // Pausing is the default: without constants, or when GetInt reports an error, v is put back to
    // 1 whatever the call left in it. Only a value of 0 that was really read turns pausing off.
    bool PauseSetting() override {
        const CHashIni* constants = GetConstants();
        int32_t v = 1;
        if (constants && constants->GetInt("GamePlay", "ConversationPause", &v)) v = 1;
        return v != 0;
    }
    // The dialog is hidden after SetPaused, so that one raised by the pause itself is caught too.
    void PauseGame(bool pause) override {
        CZRBasicGame* game = GetCurrentGame();
        if (!game) return;
        game->SetPaused(pause ? 1 : 0);
        if (pause) game->HidePausedDialog();
    }
    bool IsInputBlocked() override {
        CZRUserInput* input = GetUserInputController();
        return input && input->IsUserInputBlocked();
    }
    // The hidden state of the interface is read and handed straight back, so a change of blocking
    // asks for no change there.
    void BlockInput(bool block) override {
        if (CZRUserInput* input = GetUserInputController()) input->BlockUserInput(block, input->IsInterfaceHidden());
    }
    bool ViewRect(TRect* out) override {
        CZRView* view = GetMapView();
        if (!view) return false;
        *out = view->GetVisibleRect();
        return true;
    }
    void CenterView(int32_t x, int32_t y) override {
        if (CZRView* view = GetMapView()) view->CenterAt(x, y);
    }
    void MoveView(const TRect& rect) override {
        if (CZRView* view = GetMapView()) view->Draw(rect);
    }
    void SetCursor(const char* name) override { SetGameCursor(name); }
    void HideZoomMap() override {
        if (CZRZoomMap* z = GetZoomMap()) z->Hide();
    }
    bool IsViewLocked() override {
        CZRBasicGame* game = GetCurrentGame();
        return game && game->viewLocked != 0;
    }
    void SetViewLocked(bool locked) override {
        if (CZRBasicGame* game = GetCurrentGame()) game->viewLocked = locked ? 1 : 0;
    }
    int32_t TerrainHeight(int32_t x, int32_t y) override {
        CZRMap* map = GetCurrentMap();
        return map ? map->GetHeight(x, y) : 0;
    }
    void StopSpeech() override {
        if (CMusicSystem* music = GetMusicSystem()) music->StopChannelsOfType(kSoundConvSpeech);
    }
    // Uses the same sound type that StopSpeech stops, which is how a later StopSpeech finds this
    // sound.
    void PlaySpeech(const std::string& sound) override {
        if (g_pSoundManager) g_pSoundManager->CreateSound(sound.c_str(), 1, kSoundConvSpeech, -1, -1, 0, 100);
    }
    // The move goes out as the local player's command, through the controller's host when there
    // is one (which also writes the command log).
    void SendMove(uint32_t run, uint8_t move, int32_t choice) override {
        CZRBasicGame* game = GetCurrentGame();
        CZRPlayer* player = game ? game->GetLocalPlayer() : nullptr;
        if (!player) return;
        // Created only once a local player is known, so the early return has nothing to free.
        // After SendCmd this method neither touches nor deletes it.
        auto* cmd = new CZRCmdConversation();
        cmd->BindToPlayer(player);
        cmd->conversation = run;
        cmd->move = move;
        cmd->choice = choice;
        CZRUserInput* input = GetUserInputController();
        if (input && input->GetHost()) input->GetHost()->SendCmd(cmd);
        else game->SendCmd(cmd);
    }
};

// Built on the first call and kept until the program exits, so the pointer given to
// InstallConvWindows outlives each game.
CZRAppConvScreen& Screen() {
    static CZRAppConvScreen s_Screen;
    return s_Screen;
}

}  // namespace

void StartConversationWindows(CDesktop* desktop) { InstallConvWindows(desktop, &Screen()); }

void StopConversationWindows() {
    // The windows go first, while the screen is still installed, so their teardown can still call
    // it.
    DeleteAllConversationWindows();
    InstallConvWindows(nullptr, nullptr);
}
