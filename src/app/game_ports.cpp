/*
 * Connects the in-game interface, the sound, the editor and the map services to the ports and
 * callback slots through which other layers reach them. InstallProgramPorts fills the slots and
 * RemoveProgramPorts empties them, putting null where a function was registered. The small
 * functions at the top are such callbacks: they look up the editor or the computer players at the
 * moment of the call and give a plain refusal when these are absent.
 */
#include "app/game_ports.h"

#include "ai/global_ai.h"
#include "ai/global_ai_game.h"
#include "app/dev_commands.h"
#include "editor/documents/areas_page.h"
#include "editor/documents/conv_pages.h"
#include "editor/documents/explorer.h"
#include "editor/documents/game_pages.h"
#include "editor/documents/groups_page.h"
#include "editor/documents/inn_pos_dlg.h"
#include "editor/documents/integrity_driver.h"
#include "editor/documents/item_holders_page.h"
#include "editor/documents/item_types_page.h"
#include "editor/documents/items_locator_page.h"
#include "editor/documents/named_units_page.h"
#include "editor/documents/notes_page.h"
#include "editor/documents/obj_props_dlg.h"
#include "editor/documents/players_pages.h"
#include "editor/documents/seq_pages.h"
#include "editor/documents/settlements_page.h"
#include "editor/tools/editor_layout.h"
#include "editor/tools/editor_port.h"
#include "editor/tools/map_tools_dlg.h"
#include "editor/tools/map_undo.h"
#include "editor/tools/tool_wnd.h"
#include "game/world/world.h"
#include "ingame/ingame_interface.h"
#include "randommap/random_map.h"
#include "sound/game_sound.h"
#include "view/map_overlays.h"
#include "view/palette_shader_cache.h"
#include "view/terrain/terrain_texture.h"

namespace {

// The computer players' area under a map point, for the developers' area overlay.
uint16_t OverlayAreaAt(int32_t x, int32_t y, TPoint* centre) {
    const CZRGlobalAI* ai = GetGlobalAI();
    if (!ai) return 0;
    const uint16_t g = ai->GetGAIKAAt(x, y);
    // The number is checked before it is used as an index. For 0 or a number not below the count,
    // *centre keeps the caller's value, yet the number is still returned.
    if (g != 0 && g < ai->GetGAIKACount()) *centre = ai->GetGAIKA(g).centre;
    return g;
}

// The developers' "Explorer": shows or hides the editor's map tools window.
void ToggleMapToolsWindow() {
    // Outside edit mode the dialog is not even asked for; a missing dialog ends in the same
    // console message.
    CZRMapToolsDlg* tools = GetEditorPort().IsEditMode() ? GetMapToolsDialog() : nullptr;
    if (!tools) {
        GetWorld().Console().Print("Explorer: not available outside the editor");
        return;
    }
    // Visibility is read from the window itself, so the toggle stays right when something else has
    // shown or hidden it.
    if (tools->GetStyle() & WS_VISIBLE) tools->ModifyStyle(0, WS_VISIBLE, 1);
    else tools->ModifyStyle(WS_VISIBLE, 0, 1);
}

bool OpenAdvExplorerAt(int32_t x, int32_t y) {
    return GetEditorPort().IsEditMode() && OpenAdvExplorerDlg(x, y) != nullptr;
}

bool EditUndoBytes(uint64_t* bytes) {
    // On false *bytes is left unwritten, so the caller must test the result first.
    const CZRMapUndo* undo = GetEditorPort().IsEditMode() ? GetMapUndo() : nullptr;
    if (!undo) return false;
    *bytes = undo->GetBytes();
    return true;
}

}  // namespace

void InstallProgramPorts() {
    InstallInGameInterface();
    InstallGameSound();
    InstallEditorPort();
    InstallGamePages();
    InstallConversationPages();
    InstallPlayersPages();
    InstallSettlementsPage();
    InstallAreasPage();
    InstallSequencesPages();
    InstallObjPropsDlg();
    InstallNotesPages();
    InstallGroupsPage();
    InstallNamedUnitsPage();
    InstallInnPositionsDialog();
    InstallItemTypesPage();
    InstallItemHoldersPage();
    InstallItemsLocatorPage();
    InstallMapToolHooks();
    // The integrity test's console commands run the test wherever the edit game runs.
    SetEditorCommand("TestAdventure", RunTestAdventureCommand);
    SetEditorCommand("TestAdventureDebug", RunTestAdventureDebugCommand);
    SetEditorCommand("TestSave", SaveEditorLayout);
    SetEditorCommand("TestLoad", RestoreEditorLayout);
    SetEditorCommand("Explorer", ToggleMapToolsWindow);
    SetAdvExplorerOpener(OpenAdvExplorerAt);
    SetUndoMemoryQuery(EditUndoBytes);
    InstallRandomMapPort();
    InstallPaletteShaderCacheMaker();
    InstallTerrainArt();
    InstallComputerPlayerPort();
    // The callback fetches the computer players at each call, so it can be registered before they
    // exist.
    SetOverlayAreaLookup(OverlayAreaAt);
}

void RemoveProgramPorts() {
    // Cleared first, so the overlay cannot ask for an area while the computer players' port is
    // being removed.
    SetOverlayAreaLookup(nullptr);
    RemoveComputerPlayerPort();
    RemoveTerrainArt();
    RemovePaletteShaderCacheMaker();
    RemoveRandomMapPort();
    // The five command names here must match those set in InstallProgramPorts; a command added
    // there needs its null here.
    SetEditorCommand("TestAdventureDebug", nullptr);
    SetEditorCommand("TestAdventure", nullptr);
    SetEditorCommand("TestLoad", nullptr);
    SetEditorCommand("TestSave", nullptr);
    SetEditorCommand("Explorer", nullptr);
    SetAdvExplorerOpener(nullptr);
    SetUndoMemoryQuery(nullptr);
    RemoveMapToolHooks();
    RemoveEditorPort();
    RemoveGameSound();
    RemoveInGameInterface();
}
