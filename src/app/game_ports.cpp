#include "app/game_ports.h"

#include "ai/global_ai.h"
#include "ai/global_ai_game.h"
#include "app/dev_commands.h"
#include "editor/documents/areas_page.h"
#include "editor/documents/conv_pages.h"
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
#include "editor/tools/tool_wnd.h"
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
    if (g != 0 && g < ai->GetGAIKACount()) *centre = ai->GetGAIKA(g).centre;
    return g;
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
    InstallRandomMapPort();
    InstallPaletteShaderCacheMaker();
    InstallTerrainArt();
    InstallComputerPlayerPort();
    SetOverlayAreaLookup(OverlayAreaAt);
}

void RemoveProgramPorts() {
    SetOverlayAreaLookup(nullptr);
    RemoveComputerPlayerPort();
    RemoveTerrainArt();
    RemovePaletteShaderCacheMaker();
    RemoveRandomMapPort();
    SetEditorCommand("TestAdventureDebug", nullptr);
    SetEditorCommand("TestAdventure", nullptr);
    SetEditorCommand("TestLoad", nullptr);
    SetEditorCommand("TestSave", nullptr);
    RemoveMapToolHooks();
    RemoveEditorPort();
    RemoveGameSound();
    RemoveInGameInterface();
}
