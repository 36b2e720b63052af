/*
 * Runs the maps list and the Current map page against real folders on disk and checks what their
 * buttons and fields do to the files, the game's map table and the list rows. Apart from the plain
 * number search, the tests build a MapsDesk, set the edited map in game.gameDesc and only then
 * open a page, so that the page is filled from those values. Clicks and field changes are sent
 * straight to the page as events. The desk publishes its game through the global g_Running, so two
 * desks must not be alive at once.
 */
#include "editor/documents/maps_list_page.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/game_pages.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/inn.h"
#include "scenario/note_log.h"
#include "scenario/notes.h"
#include "script/environment.h"
#include "session/game_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace edit_game_detail {
extern CZREditGame* g_Running;
}

namespace maps_list_test {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk. A missing file reads as an empty string, so a
// comparison means something only when one side is known to have content.
std::string MapFileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The Current map item in a dialog of its own, over an edit game that is not started, with
// "CurrentGame/" a private folder holding the given maps (key, name) and the shipped new-map
// template under "Packs/".
using TMaps = std::vector<std::pair<std::string, std::string>>;

struct MapsDesk : editor_test::EditorDesktop {
    explicit MapsDesk(const TMaps& maps) {
        // The process id keeps test processes that run side by side out of each other's folder;
        // the removal below clears what an earlier run with the same id left behind.
        folder = fs::temp_directory_path() / ("zr_maps_list_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Maps");
        // The maps must be on disk before EnumerateMaps below, which fills the game's table from
        // the folder.
        for (const auto& [key, name] : maps) WriteMap(key, name);
        MountOSFolder("CurrentGame/", folder.string());
        MountOSFolder("Packs/", std::string(ZR_SOURCE_DIR) + "/content/Packs");
        edit_game_detail::g_Running = &game;
        game.gameDesc.adventure = true;
        // Null means success here, so a map.xml that cannot be read already shows up as a failure
        // in the setup.
        EXPECT_EQ(EnumerateMaps("CurrentGame/Maps", &game.mapTable), nullptr);
        item = RegisterTreeItem(MakeCurMapItem());
        dialog = new CUIAdvPropertyDlg(env.desktop, nullptr, CUIAdvPropertyDlg::kRootAdventure);
        CreateTreeBrowser(dialog, TRect16{0, 0, 738, 652}, &tree, kExplorerLayout, item);
        dialog->SetBrowser(tree);
    }
    // The order matters: the dialog and its pages go while the game is still published and the
    // folder exists, then the global is cleared, because the game is a member and dies right after
    // this body.
    ~MapsDesk() {
        delete dialog;
        Clear();
        edit_game_detail::g_Running = nullptr;
        fs::remove_all(folder);
    }
    // Writes just a name and a size. The name goes into the XML as it is, so it must not hold
    // quotes, ampersands or angle brackets.
    void WriteMap(const std::string& key, const std::string& name) {
        fs::create_directories(folder / "Maps" / key);
        std::ofstream(folder / "Maps" / key / "map.xml")
            << "<map name=\"" << name << "\"><size x=\"256\" y=\"256\"/></map>";
    }
    // Selects the node first and takes the page from the item afterwards. The tests assert that
    // the result is not null before they use it.
    CUIAdvCurMapPage* Open() {
        tree->SelectItem(item->Node());
        return ZrCast<CUIAdvCurMapPage>(item->GetPage());
    }
    // The row texts from top to bottom; a page without a list gives no rows instead of failing.
    static std::vector<std::string> Rows(CUIAdvMapsListPage* page) {
        std::vector<std::string> rows;
        CUISList* list = page->List();
        for (uint32_t i = 0; list && i < list->ItemCount(); ++i) rows.push_back(list->Item(int32_t(i))->text);
        return rows;
    }
    // Takes the offset, not the full id: kIdMapsNew becomes 0x2000000 + 0x7001 = 0x2007001. The
    // Current map page's own fields have full ids from 0x1007002 on and must not be passed here.
    static void Click(CUIAdvMapsListPage* page, uint32_t offset) {
        page->SendEvent(page, BN_CLICK, kMapsListIdBase + offset, 0);
    }
    // The row is a position from 0, not a map number: with maps 1, 2 and 4, row 2 is map "4".
    static void SelectRow(CUIAdvMapsListPage* page, int32_t row) { page->List()->SelectSingle(row, 0, 0); }

    CZREditGame game;
    fs::path folder;
    CUIAdvBrowseable* item = nullptr;
    // Deleted by the desk's destructor; the item and the tree are not deleted there by themselves.
    CUIAdvPropertyDlg* dialog = nullptr;
    CUITreeBrowser* tree = nullptr;
};

}  // namespace maps_list_test

using namespace maps_list_test;

TEST(MapsList, FirstFreeMapNumber) {
    std::map<std::string, std::string> full;
    // Takes 1 to 9999, so the search finds nothing free and has to give back the limit, 10000.
    for (int i = 1; i < kMaxMapNumber; ++i) full[std::to_string(i)] = "m";
    // The search starts at 1 and fills gaps: with 1, 2 and 4 taken it gives 3, and with 2 and 3
    // taken it gives 1, not the number after the highest key.
    const struct {
        std::map<std::string, std::string> maps;
        int32_t expected;
    } cases[] = {
        {{}, 1},
        {{{"1", "a"}, {"2", "b"}, {"4", "d"}}, 3},
        {{{"2", "b"}, {"3", "c"}}, 1},
        {{{"1", "a"}, {"01", "x"}, {"north", "n"}}, 2},  // only the plain decimal key counts
        {full, kMaxMapNumber},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstFreeMapNumber(c.maps), c.expected) << c.maps.size();
}

TEST(MapsList, TheItemOpensTheCurrentMapPageWithTheListOfMaps) {
    MapsDesk d(TMaps{{"1", "Forest"}, {"2", "Coast"}, {"4", "Hills"}});
    d.game.gameDesc.lastedited = "2";
    // A second item, made only to look at its name and layout path. It is never put into the tree,
    // so the unique_ptr has to free it.
    std::unique_ptr<CUIAdvBrowseable> made(MakeCurMapItem());
    EXPECT_EQ(made->GetName(), "CurMap");
    EXPECT_EQ(static_cast<CUIAdvCurMapBrowseable*>(made.get())->GetIniPath(), kCurMapLayout);

    CUIAdvCurMapPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->IdBase(), kMapsListIdBase);
    EXPECT_EQ(page->AutoApplyMs(), kPageAutoApplyMs);
    ASSERT_NE(page->List(), nullptr);
    EXPECT_EQ(MapsDesk::Rows(page), (std::vector<std::string>{"Forest", "Coast", "Hills"}));
    // Only the row of the map being edited shows the current-map picture.
    ASSERT_NE(page->CurrentMapImage(), nullptr);
    EXPECT_EQ(page->List()->Item(0)->image, nullptr);
    EXPECT_EQ(page->List()->Item(1)->image, page->CurrentMapImage());
    EXPECT_EQ(page->List()->Item(2)->image, nullptr);
    // The mask is compared with both flags because a plain truth test would also pass with just
    // one of them set.
    EXPECT_EQ(page->List()->GetStyle() & (LS_ICONONLY | LS_TEXTONLY), LS_ICONONLY | LS_TEXTONLY);
    // Rows are as high as the picture at least, so a row with it and one without line up.
    int32_t w = 0, withImage = 0, without = 0;
    page->List()->GetItemSize(1, &w, &withImage);
    page->List()->GetItemSize(0, &w, &without);
    EXPECT_EQ(withImage, without);
    EXPECT_GE(without, page->CurrentMapImage()->Height());
}

TEST(MapsList, NewMapTakesTheFirstFreeNumberAndKeepsTheSelection) {
    MapsDesk d(TMaps{{"1", "Forest"}, {"2", "Coast"}, {"4", "Hills"}});
    d.game.gameDesc.lastedited = "1";
    CUIAdvCurMapPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    // The selected map sits below the gap, so the new map "3" pushes it from row 2 to row 3. A
    // selection kept by row number would end up on the new map.
    MapsDesk::SelectRow(page, 2);  // "4"
    MapsDesk::Click(page, kIdMapsNew);
    ASSERT_TRUE(fs::exists(d.folder / "Maps" / "3" / "map.xml"));
    // Comparing a second file shows that the template's contents are copied whole, and not just
    // its map.xml.
    EXPECT_EQ(MapFileBytes(d.folder / "Maps" / "3" / "terrain.height.grid"),
              MapFileBytes(fs::path(ZR_SOURCE_DIR) / "content/Packs/newmap/Maps/1/terrain.height.grid"));
    EXPECT_EQ(d.game.mapTable.count("3"), 1u);
    EXPECT_EQ(MapsDesk::Rows(page).size(), 4u);
    EXPECT_EQ(page->RowKey(page->List()->SelectedItem()), "4");  // the same map, now one row lower
    // A new map changes the list alone, so the map properties must not be marked as edited.
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{kMapsListSection}));
}

TEST(MapsList, AFailedNewMapCopyLeavesNoFolderBehind) {
    MapsDesk d(TMaps{{"1", "Forest"}});
    d.game.gameDesc.lastedited = "1";
    CUIAdvCurMapPage* page = d.Open();
    ASSERT_NE(page, nullptr);

    // A template whose copy breaks off part way: folders nested past the longest path a copy
    // takes, after a map.xml.
    const fs::path packs = d.folder / "packs";
    // The broken template lies beside "Maps", not in it, so it is never listed as a map, and the
    // desk's destructor removes it with the rest.
    fs::path deep = packs / "newmap" / "Maps" / "1";
    fs::create_directories(deep);
    std::ofstream(deep / "map.xml") << "<map name=\"Broken\"><size x=\"256\" y=\"256\"/></map>";
    // Five nested folders of 200 characters add 1005 characters to the path with their separators,
    // while each single name stays short enough for common file systems.
    for (char c = 'a'; c < 'f'; ++c) deep /= std::string(200, c);
    fs::create_directories(deep);
    std::ofstream(deep / "last.txt") << "x";
    // The shipped template is unmounted first, so that the path can lead only to the broken one.
    UnmountFileService("Packs/");
    MountOSFolder("Packs/", packs.string());
    MapsDesk::Click(page, kIdMapsNew);
    // Only map 1 exists, so 2 is the number tried. The half-made folder must be gone, or the next
    // scan would find its map.xml.
    EXPECT_FALSE(fs::exists(d.folder / "Maps" / "2"));
    EXPECT_EQ(d.game.mapTable.size(), 1u);
    EXPECT_EQ(MapsDesk::Rows(page).size(), 1u);

    // No template at all: nothing is made.
    UnmountFileService("Packs/");
    MapsDesk::Click(page, kIdMapsNew);
    EXPECT_FALSE(fs::exists(d.folder / "Maps" / "2"));

    // A folder that was there before (not a map: no map.xml) is neither filled nor removed.
    fs::create_directories(d.folder / "Maps" / "2");
    std::ofstream(d.folder / "Maps" / "2" / "keep.txt") << "mine";
    MountOSFolder("Packs/", std::string(ZR_SOURCE_DIR) + "/content/Packs");
    // The free number comes from the map table, not from the disk, so 2 is chosen again although
    // its folder exists. Cleaning up after the refused copy must not touch a folder that the copy
    // did not make.
    MapsDesk::Click(page, kIdMapsNew);
    EXPECT_EQ(MapFileBytes(d.folder / "Maps" / "2" / "keep.txt"), "mine");
    EXPECT_FALSE(fs::exists(d.folder / "Maps" / "2" / "map.xml"));
    EXPECT_EQ(d.game.mapTable.size(), 1u);
}

// The steps share one page, and each deletion shifts the rows for the next: the maps are 1, 2, 3,
// 4, then 1, 2, 3, then 2, 3 and at last only 2. A step added in between changes the row numbers
// after it.
TEST(MapsList, DeletingMovesTheStartMapAndKeepsTheEditedMap) {
    MapsDesk d(TMaps{{"1", "Forest"}, {"2", "Coast"}, {"3", "Hills"}, {"4", "Marsh"}});
    d.game.gameDesc.lastedited = "2";
    d.game.gameDesc.startmap = "4";
    CUIAdvCurMapPage* page = d.Open();
    ASSERT_NE(page, nullptr);

    // The map being edited is never deleted.
    MapsDesk::SelectRow(page, 1);
    MapsDesk::Click(page, kIdMapsDelete);
    EXPECT_TRUE(fs::exists(d.folder / "Maps" / "2" / "map.xml"));
    EXPECT_EQ(d.game.mapTable.size(), 4u);

    // The start map in the last row: the previous row starts.
    MapsDesk::SelectRow(page, 3);
    MapsDesk::Click(page, kIdMapsDelete);
    EXPECT_FALSE(fs::exists(d.folder / "Maps" / "4"));
    EXPECT_EQ(d.game.gameDesc.startmap, "3");
    EXPECT_EQ(MapsDesk::Rows(page), (std::vector<std::string>{"Forest", "Coast", "Hills"}));

    // The start map in the first row: the next row starts.
    d.game.gameDesc.startmap = "1";
    MapsDesk::SelectRow(page, 0);
    MapsDesk::Click(page, kIdMapsDelete);
    EXPECT_EQ(d.game.gameDesc.startmap, "2");

    // Another map leaves the start map alone; nothing selected deletes nothing.
    MapsDesk::SelectRow(page, 1);  // "3"
    MapsDesk::Click(page, kIdMapsDelete);
    EXPECT_EQ(d.game.gameDesc.startmap, "2");
    EXPECT_EQ(MapsDesk::Rows(page), (std::vector<std::string>{"Coast"}));
    // Row -1 clears the selection, so the click below has no map to work on.
    page->List()->SelectItem(-1, 0, 0, 0);
    MapsDesk::Click(page, kIdMapsDelete);
    EXPECT_EQ(d.game.mapTable.size(), 1u);
}

TEST(MapsList, DeletingAMapRemovesOnlyItsInnRecords) {
    MapsDesk d(TMaps{{"1", "Forest"}, {"2", "Coast"}});
    d.game.gameDesc.lastedited = "1";
    // The inn records live in the environment, so it must exist before the first record is made.
    CreateEnvironment();
    std::vector<std::string> inns;
    // Two records belong to map "2", with another map's record between them. "12" contains a 2 and
    // must survive, which shows that the folder is compared as a whole.
    for (const char* map : {"2", "1", "2", "12"}) {
        inns.push_back(CreateInnRecord(nullptr));
        GetEnvironment()->WriteString((inns.back() + "map_folder").c_str(), map);
    }
    CUIAdvCurMapPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    MapsDesk::SelectRow(page, 1);
    MapsDesk::Click(page, kIdMapsDelete);
    // The deleted records leave empty slots. The others keep their index, so inns 1 and 3 are
    // still found under their old numbers.
    EXPECT_EQ(GetInnPath(0), "");
    EXPECT_EQ(GetInnPath(1), inns[1]);
    EXPECT_EQ(GetInnPath(2), "");
    EXPECT_EQ(GetInnPath(3), inns[3]);
    EXPECT_EQ(GetInnMapFolder(inns[3]), "12");
    DeleteEnvironment();
}

TEST(MapsList, RenamingTheCurrentMapRenamesItsNotesAndWritesTheMapAtOnce) {
    MapsDesk d(TMaps{{"1", "Forest"}, {"2", "Coast"}});
    d.game.gameDesc.lastedited = "1";
    d.game.mapDesc.name = "Forest";
    // No map is loaded on this desk, so the description that the rename writes out is filled in by
    // hand.
    d.game.mapDesc.sizex = d.game.mapDesc.sizey = 256;
    // Both "CurrentMap/" and "CurrentGame/Maps/1/" now lead to the same folder, so what is written
    // through one is read back through the other.
    MountOSFolder("CurrentMap/", (d.folder / "Maps" / "1").string());
    std::ofstream(d.folder / "notes.xml") << "<notes><note id='a' text='A' map='Forest'/>"
                                              "<note id='b' text='B' map='Coast'/></notes>";
    CreateGameNotes();
    // The game's and the map's registries each load their own copy of the two notes, so the rename
    // has to reach both.
    ASSERT_EQ(GetGameNoteRegistry()->Load("CurrentGame/notes.xml", false, true), nullptr);
    ASSERT_EQ(GetMapNoteRegistry()->Load("CurrentGame/notes.xml", true, false), nullptr);

    CUIAdvCurMapPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    // Selects the map that is not renamed, to show that refilling the list keeps the selection.
    MapsDesk::SelectRow(page, 1);
    page->GetControlAs<CUITextW>(kIdMapName)->SetText("Deep forest", 0);
    // The field's change notification starts the rename. The clock is not advanced before the
    // checks, so name, notes, file and list must all be updated within this call.
    page->GetControlAs<CUITextW>(kIdMapName)->Notify(0, TN_CHANGED, 0, 0, kNotifySend);

    EXPECT_EQ(d.game.mapDesc.name, "Deep forest");
    EXPECT_EQ(GetGameNoteRegistry()->Find("a")->map, "Deep forest");
    EXPECT_EQ(GetGameNoteRegistry()->Find("b")->map, "Coast");
    ASSERT_EQ(GetMapNoteRegistry()->List().size(), 2u);
    EXPECT_EQ(GetMapNoteRegistry()->List()[0].first->map, "Deep forest");
    EXPECT_EQ(GetMapNoteRegistry()->List()[1].first->map, "Coast");
    std::string written;
    EXPECT_EQ(ReadMapName("CurrentGame/Maps/1/map.xml", &written), nullptr);
    EXPECT_EQ(written, "Deep forest");
    EXPECT_EQ(MapsDesk::Rows(page), (std::vector<std::string>{"Deep forest", "Coast"}));
    EXPECT_EQ(page->RowKey(page->List()->SelectedItem()), "2");
    DeleteGameNotes();
}

TEST(MapsList, CurrentMapPageReadsAndWritesTheMapProperties) {
    MapsDesk d(TMaps{{"1", "Forest"}});
    d.game.gameDesc.lastedited = "1";
    // A reference to the game's own description, so the later checks see what the page writes.
    CZRMapDesc& map = d.game.mapDesc;
    map.name = "Forest";
    map.displayname = "The forest";
    map.descr = "Trees";
    map.explored = "explored.bmp";
    // Only one of the two switches is on, so a page that mixed them up would fail the checks
    // below.
    map.NoExplore = 1;
    map.startx = 1200;
    map.starty = -40;
    CUIAdvCurMapPage* page = d.Open();
    ASSERT_NE(page, nullptr);
    auto text = [&](uint32_t id) {
        char buffer[256] = {};
        page->GetControlAs<CUITextW>(id)->GetText(buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(text(kIdMapName), "Forest");
    EXPECT_EQ(text(kIdMapDisplayName), "The forest");
    EXPECT_EQ(text(kIdMapDescription), "Trees");
    EXPECT_EQ(text(kIdMapExplored), "explored.bmp");
    EXPECT_EQ(text(kIdMapStart), "1200, -40");
    EXPECT_EQ(page->GetControlAs<CUIButton>(kIdMapNoFog)->ToggleState(), 0);
    EXPECT_EQ(page->GetControlAs<CUIButton>(kIdMapNoExplore)->ToggleState(), 1);
    // Filling the fields from the map must not count as an edit, or opening the page would already
    // leave changes to apply.
    EXPECT_FALSE(page->IsDirty());
    EXPECT_TRUE(page->PendingSections().empty());

    const CZRMapDesc before = map;
    // Writing back untouched fields has to leave the whole description equal, including the start
    // point, which is shown as one text.
    page->WriteDocument();
    EXPECT_TRUE(map == before);

    page->GetControlAs<CUITextW>(kIdMapDisplayName)->SetText("Dark wood", 0);
    page->GetControlAs<CUIButton>(kIdMapNoFog)->SetToggleState(1, 0);
    // Only the switch reports its change. The new display name is written along with it, because
    // applying the page stores its other fields too.
    page->SendEvent(page, BN_CLICK, kIdMapNoFog, 0);
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{kMapPropsSection}));
    // Lets the automatic apply run; WriteDocument is not called by hand for this edit.
    d.Advance(500);
    EXPECT_EQ(map.displayname, "Dark wood");
    EXPECT_EQ(map.NoFog, 1);
    EXPECT_EQ(map.startx, 1200);
    EXPECT_EQ(map.starty, -40);
}

TEST(MapsList, MakingAMapCurrentRefillsTheExplorerAndSelectsTheItemAgain) {
    MapsDesk d(TMaps{{"1", "Forest"}, {"2", "Coast"}});
    d.game.gameDesc.lastedited = "1";
    InstallGamePages();
    CUIAdvExplorerDlg* explorer = CreateAdvExplorer(0, 0, kExplorerLayout, CUIAdvPropertyDlg::kRootAdventure);
    ASSERT_NE(explorer, nullptr);
    CUITreeBrowser* browser = explorer->GetBrowser();
    auto* item = ZrCast<CUIAdvBrowseable>(FindBrowseableByPath(browser, "CurMap"));
    ASSERT_NE(dynamic_cast<CUIAdvCurMapBrowseable*>(item), nullptr);
    browser->SelectItem(item->Node());
    auto* page = ZrCast<CUIAdvCurMapPage>(item->GetPage());
    ASSERT_NE(page, nullptr);
    // Row 1 is map "2", while "1" is the map being edited.
    MapsDesk::SelectRow(page, 1);
    // The map cannot load here (no terrain data), so the map being edited stays; the explorer is
    // built anew all the same.
    MapsDesk::Click(page, kIdMapsMakeCurrent);
    // Gives the desktop a turn without moving the time on. The refill replaces the tree's items,
    // so the old item and page pointers must not be used from here; they are fetched anew from the
    // browser.
    d.Advance(0);
    auto* again = ZrCast<CUIAdvBrowseable>(browser->GetSelected());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetName(), "CurMap");
    EXPECT_EQ(again, ZrCast<CUIAdvBrowseable>(FindBrowseableByPath(browser, "CurMap")));
    auto* shown = ZrCast<CUIAdvCurMapPage>(again->GetPage());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Page(), 2u);
    // The page is a new one, so the selected row has to be carried over from the old page.
    EXPECT_EQ(shown->List()->SelectedItem(), 1);
    // The makers are global and would otherwise still be set for the tests that follow.
    SetRootItemMaker(nullptr);
    SetCurrentMapItemMaker(nullptr);
}

TEST(MapsList, TheAdventurePageCarriesTheMapsList) {
    MapsDesk d(TMaps{{"1", "Forest"}, {"3", "Hills"}});
    d.game.gameDesc.lastedited = "3";
    auto* root = RegisterTreeItem(MakeGameRootItem(CUIAdvPropertyDlg::kRootAdventure));
    // This test has a dialog and a tree of its own; those of the desk stay unused.
    auto* dialog = new CUIAdvPropertyDlg(d.env.desktop, nullptr, CUIAdvPropertyDlg::kRootAdventure);
    CUITreeBrowser* tree = nullptr;
    CreateTreeBrowser(dialog, TRect16{0, 0, 738, 652}, &tree, kExplorerLayout, root);
    dialog->SetBrowser(tree);
    tree->SelectItem(root->Node());
    auto* page = ZrCast<CUIAdvAdventurePage>(root->GetPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(MapsDesk::Rows(page), (std::vector<std::string>{"Forest", "Hills"}));
    EXPECT_EQ(page->List()->Item(1)->image, page->CurrentMapImage());
    MapsDesk::Click(page, kIdMapsNew);
    // Maps 1 and 3 are taken, so the gap at 2 is filled.
    EXPECT_TRUE(fs::exists(d.folder / "Maps" / "2" / "map.xml"));
    EXPECT_EQ(MapsDesk::Rows(page).size(), 3u);
    // The desk deletes only its own dialog, so this one must go here, while the desk and its game
    // are still alive.
    delete dialog;
}
