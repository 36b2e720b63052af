// empty_selection_bar.h -- the game-menu bar: where the command bar stands while nothing is
// selected, a row of buttons for the game as a whole (game menu, notes, quick save, quick load,
// diplomacy, chat, zoom map, help, party). Releasing the right mouse button over one opens its
// help topic, named by a key of section "GamePlay" of the game constants.
//
// Which buttons work depends on the game: during a replay only the game menu, zoom map, help and
// party buttons; otherwise the notes and party buttons in adventures only, quick save and quick
// load outside multiplayer games, diplomacy in multiplayer games only, and quick save no longer
// once the game is over. The state is set whenever the bar opens and again on each refresh, so
// that the end of the game shows at once.
#pragma once

#include "ingame/interface_wnd.h"

#include <cstdint>

enum : uint32_t {
    kEmptyBarGameMenu = 4097,
    kEmptyBarNotes = 4098,
    kEmptyBarQuickSave = 4099,
    kEmptyBarQuickLoad = 4100,
    kEmptyBarDiplomacy = 4101,
    kEmptyBarChat = 4102,
    kEmptyBarZoomMap = 4103,
    kEmptyBarHelp = 4104,
    kEmptyBarParty = 4105,
};

// The game as the bar sees it.
struct TZREmptyBarGame {
    bool replay = false;       // a recorded game plays
    bool multiplayer = false;
    bool gameOver = false;
    bool adventure = false;
};
// Whether the button works in that game; false for an id that is not one of the nine.
bool EmptyBarButtonEnabled(uint32_t id, const TZREmptyBarGame& game);
// The "GamePlay" key naming the button's help topic; null for other ids.
const char* EmptyBarHelpKey(uint32_t id);
// The running game (all false without one).
TZREmptyBarGame CurrentEmptyBarGame();

class CZRUIEmptySelectionMenu : public CZRInterfaceWnd {
public:
    static const char s_ClassName[];
    const char* GetClassName() const override { return s_ClassName; }
    void* IsKindOf(const char* className) override;

    CZRUIEmptySelectionMenu(CWindow* parent, const TRect16& rect, const char* templatePath);

    void Open() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Enables and disables the buttons for the running game.
    void UpdateButtons();
    // Runs the button's action (what a click does).
    void RunButton(uint32_t id);
};
