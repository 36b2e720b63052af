/*
 * Shows one menu frame after another until a game is chosen or the program is to end. Each frame
 * is published through SetMenuFrame and unpublished once deleted, and it fills *out, which is
 * emptied on each way out that answers false.
 */
#include "app/front_end.h"

#include "engine/core/log.h"
#include "engine/ui/ui_template_loaders.h"
#include "menus/main_menu.h"
#include "menus/menu_frame.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

bool RunFrontEnd(CWindow* desktop, bool (*pumpEnds)(), std::unique_ptr<TZRBasicGameSettings>* out,
                 const std::function<void()>& atStart) {
    bool started = false;
    if (!desktop) {
        LogMessage("No window for the main menu");
        return false;
    }
    TZRShell& shell = GetShell();
    for (;;) {
        // Cleared first, or the request that ended the last frame would end this one too.
        shell.frontEndRestart = false;
        out->reset();
        auto* frame = new CZRUIMenuFrame(desktop, out);
        SetMenuFrame(frame);
        if (frame->LoadFromFile(kMenuBackLayout, nullptr, nullptr, kUITypeTable)) LogMessage("failed to load menu mainframe");
        frame->Open();
        frame->SwitchMenu(new CZRUIMainMenu());
        if (atStart && !started) {
            // Outlives the frame, so a display change doesn't run atStart again.
            started = true;
            atStart();
        }
        bool ended = false;
        while (frame->Result() == -1 && !shell.frontEndRestart) {
            if (pumpEnds && pumpEnds()) {
                ended = true;
                break;
            }
        }
        if (ended) {
            delete frame;
            SetMenuFrame(nullptr);
            out->reset();
            return false;
        }
        // Still no result, so a restart was asked for; a result from the same pass would win over
        // it.
        if (frame->Result() == -1) {
            // A new frame for a changed display.
            delete frame;
            SetMenuFrame(nullptr);
            continue;
        }
        const int32_t result = frame->Result();
        if (pumpEnds) pumpEnds();
        delete frame;
        SetMenuFrame(nullptr);
        // A game chosen without settings is a saved game or a replay that the game loop loads.
        if (result != 1 || (!*out && !shell.loadRequest && !shell.replayRequest)) {
            out->reset();
            return false;
        }
        return true;
    }
}
