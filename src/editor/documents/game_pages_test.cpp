/*
 * Tests the two root pages end to end: each page test builds a GameDesk, fills its game and map
 * descriptions, opens the page by selecting the root item, and compares controls with the document
 * in both directions. Document values are set before Open, because the page reads them as it
 * opens; a later change to the document needs ReadDocument. Edits reach the document through a
 * direct WriteDocument, through a control's notification or by advancing the clock. The pages find
 * their game through a global pointer, which the desk sets and clears, so two desks must not be
 * alive at once.
 */
#include "editor/documents/game_pages.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/graphics/bitmap.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_text.h"
#include "ingame/player_combo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace edit_game_detail {
// Declared by hand so that the desk can put its own game in place without starting one.
extern CZREditGame* g_Running;
}

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that two states of a file compare byte for byte. A file that does not
// open gives an empty string.
std::string FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An explorer-like dialog whose root is the document's root item, over an edit game that is not
// started, with "CurrentGame/" a private folder.
struct GameDesk : editor_test::EditorDesktop {
    // The order matters: the folder must exist before it is mounted, and the running game must be
    // set before the root item and dialog are made over it. The process id in the folder name
    // keeps test runs in parallel apart, and remove_all clears what an earlier run with the same
    // id left.
    explicit GameDesk(int32_t kind) {
        folder = fs::temp_directory_path() / ("zr_game_pages_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        MountOSFolder("CurrentGame/", folder.string());
        edit_game_detail::g_Running = &game;
        // Kind 0 sets the adventure flag and kind 1 clears it, in step with the numbering of
        // MakeGameRootItem.
        game.gameDesc.adventure = kind == 0;
        root = MakeGameRootItem(kind);
        RegisterTreeItem(root);
        dialog = new CUIAdvPropertyDlg(env.desktop, nullptr, kind);
        CreateTreeBrowser(dialog, TRect16{0, 0, 738, 652}, &tree, kExplorerLayout, root);
        dialog->SetBrowser(tree);
    }
    // The dialog goes first, while the game and the folder its pages work on still exist. The
    // global pointer is cleared here because the game member is destroyed right after this body
    // and the pointer would dangle.
    ~GameDesk() {
        delete dialog;
        Clear();
        edit_game_detail::g_Running = nullptr;
        fs::remove_all(folder);
    }
    // Selecting the node is what makes the root item create its page. A page of another class
    // comes back as null, so callers assert on the result.
    template <class Page> Page* Open() {
        tree->SelectItem(root->Node());
        return ZrCast<Page>(root->GetPage());
    }
    // A missing control reads as an empty text, because the buffer starts zeroed.
    std::string Text(CUIDialog* page, uint32_t id) {
        char buffer[512] = {};
        if (auto* t = page->GetControlAs<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    // A combo's shown text lives in its edit child, so it is read from there and not from the
    // combo itself.
    std::string EditOf(CUIDialog* page, uint32_t id) {
        char buffer[512] = {};
        auto* combo = page->GetControlAs<CUIComboBox>(id);
        if (combo && combo->Edit()) combo->Edit()->GetText(buffer, sizeof buffer);
        return buffer;
    }
    // A 24-bit picture of the size in the private folder, answered by its absolute path.
    std::string Picture(const char* name, int32_t w, int32_t h) {
        CBitmap picture;
        EXPECT_EQ(picture.Create(w, h, PIXEL_RGB24, nullptr, 1), nullptr);
        // The colour varies with both coordinates, so the picture is not flat. Pixel (40, 30) gets
        // 280 & 255 = 24 in the low byte, 330 & 255 = 74 in the next and 200 in the third, which
        // is 0xC84A18.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                picture.SetPixel(x, y, uint32_t(x * 7 & 0xFF) | uint32_t(y * 11 & 0xFF) << 8 | 200u << 16);
        // Written through the mount but answered as an absolute path, so the imports that use it
        // take the path of a file on the machine.
        EXPECT_EQ(WriteBitmapPath((std::string("CurrentGame/") + name).c_str(), &picture, 1), nullptr);
        return (folder / name).string();
    }

    CZREditGame game;
    fs::path folder;
    CUIAdvBrowseable* root = nullptr;
    // Of the three pointers, the destructor deletes the dialog alone; the root item and the tree
    // are not deleted by hand.
    CUIAdvPropertyDlg* dialog = nullptr;
    CUITreeBrowser* tree = nullptr;
};

}  // namespace

TEST(GamePages, TheRootItemFollowsTheDocumentKind) {
    std::unique_ptr<CUIAdvBrowseable> adventure(MakeGameRootItem(0));
    std::unique_ptr<CUIAdvBrowseable> scenario(MakeGameRootItem(1));
    EXPECT_NE(dynamic_cast<CUIAdvAdventureBrowseable*>(adventure.get()), nullptr);
    EXPECT_EQ(adventure->GetName(), "Adventure");
    EXPECT_NE(dynamic_cast<CUIAdvScenarioBrowseable*>(scenario.get()), nullptr);
    EXPECT_EQ(scenario->GetName(), "Scenario");
}

// Covers the whole round trip: load, write back unchanged, then write after edits. Game values and
// current map values are checked together because this page edits both.
TEST(GamePages, ScenarioPageReadsAndWritesTheGameAndMapProperties) {
    GameDesk d(1);
    d.game.gameDesc.gamename = "Border war";
    d.game.gameDesc.gameauthor = "Quintus";
    d.game.gameDesc.victorycond = "2 Survival";
    d.game.gameDesc.victorythresh = "40";
    d.game.gameDesc.singleonly = 1;
    d.game.mapDesc.NoExplore = 1;
    d.game.mapDesc.explored = "explored.bmp";
    auto* page = d.Open<CUIAdvScenarioPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(d.Text(page, kIdScnName), "Border war");
    EXPECT_EQ(d.Text(page, kIdScnAuthor), "Quintus");
    EXPECT_EQ(d.Text(page, kIdScnExplored), "explored.bmp");
    ASSERT_FALSE(page->Victories().empty());
    auto* victory = page->GetControlAs<CUIComboBox>(kIdScnVictory);
    ASSERT_NE(victory, nullptr);
    ASSERT_GE(victory->GetSelection(), 0);
    // Compared by the row's data, since the row's index depends on what the catalogue lists.
    EXPECT_EQ(page->Victories()[static_cast<size_t>(victory->GetSelection())].data, "2 Survival");
    // The survival thresholds, the stored one chosen.
    ASSERT_EQ(page->Thresholds().size(), 3u);
    EXPECT_EQ(page->GetControlAs<CUIComboBox>(kIdScnThreshold)->GetSelection(), 1);
    EXPECT_EQ(page->GetControlAs<CUIButton>(kIdScnSingleOnly)->ToggleState(), 1);
    EXPECT_EQ(page->GetControlAs<CUIButton>(kIdScnNoFog)->ToggleState(), 0);
    EXPECT_EQ(page->GetControlAs<CUIButton>(kIdScnNoExplore)->ToggleState(), 1);
    // Filling the controls must not count as an edit, or merely opening the page would mark the
    // document as changed.
    EXPECT_FALSE(page->IsDirty());

    // Reading and writing back unchanged keeps every value.
    const TZRGameData before = d.game.gameDesc;
    page->WriteDocument();
    EXPECT_EQ(d.game.gameDesc.victorythresh, "40");
    EXPECT_EQ(d.game.gameDesc.victorycond, "2 Survival");
    // Comparing the whole structure also catches a write that disturbs a field the page does not
    // show.
    EXPECT_TRUE(d.game.gameDesc == before);
    EXPECT_EQ(d.game.mapDesc.explored, "explored.bmp");
    EXPECT_EQ(d.game.mapDesc.NoExplore, 1);

    page->GetControlAs<CUITextW>(kIdScnName)->SetText("Peace", 0);
    page->GetControlAs<CUIButton>(kIdScnNoFog)->SetToggleState(1, 0);
    page->GetControlAs<CUIButton>(kIdScnSingleOnly)->SetToggleState(0, 0);
    page->WriteDocument();
    EXPECT_EQ(d.game.gameDesc.gamename, "Peace");
    EXPECT_EQ(d.game.mapDesc.NoFog, 1);
    EXPECT_EQ(d.game.gameDesc.singleonly, 0);
}

TEST(GamePages, AnotherVictoryConditionRefillsTheThresholdsAtOnce) {
    GameDesk d(1);
    d.game.gameDesc.victorycond = "2 Survival";
    d.game.gameDesc.victorythresh = "60";
    auto* page = d.Open<CUIAdvScenarioPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Thresholds().size(), 3u);
    // The size serves as "not found". The loop keeps the last row with another condition, and the
    // ASSERT_LT below stops the test if there is none, before the index is used.
    size_t other = page->Victories().size();
    for (size_t i = 0; i < page->Victories().size(); ++i)
        if (page->Victories()[i].data != "2 Survival") other = i;
    ASSERT_LT(other, page->Victories().size());

    page->GetControlAs<CUIComboBox>(kIdScnVictory)->SetSelection(static_cast<int32_t>(other), 1);
    d.Advance(1);
    // No 500 ms wait: the condition is written and its (empty) threshold list shown now.
    EXPECT_EQ(d.game.gameDesc.victorycond, page->Victories()[other].data);
    EXPECT_TRUE(page->Thresholds().empty());
    // The new condition is already in the document, yet its section still waits to be announced:
    // writing and announcing are separate steps.
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{kGamePropsSection}));
    EXPECT_TRUE(IsEditorModified());
}

TEST(GamePages, StartMapMissingFromTheListIsLeftAlone) {
    GameDesk d(0);
    d.game.mapTable = {{"1", "Harbour"}, {"2", "Forest"}};
    // No row has the key "7", so the combo shows no selection (-1), and the write must then keep
    // "7" and not clear it or take the first map.
    d.game.gameDesc.startmap = "7";
    // An interface of 5 is treated differently from the missing start map: the page shows row 1
    // and the next write stores 1.
    d.game.gameDesc.ui = 5;
    d.game.gameDesc.startplayer = 2;
    auto* page = d.Open<CUIAdvAdventurePage>();
    ASSERT_NE(page, nullptr);
    auto* maps = page->GetControlAs<CUIComboBox>(kIdAdvStartMap);
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->GetSelection(), -1);
    EXPECT_EQ(page->GetControlAs<CUIComboBox>(kIdAdvInterface)->GetSelection(), 1);
    auto* players = page->GetControlAs<CZRUIPlayerComboBox>(kIdAdvStartPlayer);
    ASSERT_NE(players, nullptr);
    EXPECT_EQ(players->Players(), 8);
    EXPECT_EQ(players->GetSelection(), 2);
    page->WriteDocument();
    EXPECT_EQ(d.game.gameDesc.startmap, "7");
    EXPECT_EQ(d.game.gameDesc.ui, 1);
    EXPECT_EQ(d.game.gameDesc.startplayer, 2);

    // A listed start map is chosen by key, shown by name.
    d.game.gameDesc.startmap = "2";
    page->ReadDocument();
    EXPECT_EQ(maps->GetSelection(), 1);
    EXPECT_EQ(d.EditOf(page, kIdAdvStartMap), "Forest");
    // Row 0 is the map with key "1", so the write must store that key and not the index or the
    // name "Harbour".
    maps->SetSelection(0, 0);
    page->WriteDocument();
    EXPECT_EQ(d.game.gameDesc.startmap, "1");
}

// The maps table changes under the page (a new map made, a map deleted, here or in another
// explorer) before the page is written: the start map stays the map its row showed.
TEST(GamePages, StartMapKeepsItsMapWhenTheMapsChange) {
    GameDesk d(0);
    d.game.mapTable = {{"Lanternvale", "Lanternvale"}};
    d.game.gameDesc.startmap = "Lanternvale";
    auto* page = d.Open<CUIAdvAdventurePage>();
    ASSERT_NE(page, nullptr);
    auto* maps = page->GetControlAs<CUIComboBox>(kIdAdvStartMap);
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->GetSelection(), 0);
    // "1" sorts before the start map, taking its index.
    d.game.mapTable["1"] = "1";
    // The combo still has its single old row, so index 0 has to resolve to "Lanternvale" through
    // the page's own keys. The table's entry 0 is now "1".
    page->WriteDocument();
    EXPECT_EQ(d.game.gameDesc.startmap, "Lanternvale");
    // The shown start map deleted: nothing to choose, the start map is left alone.
    d.game.mapTable.erase("Lanternvale");
    page->WriteDocument();
    EXPECT_EQ(d.game.gameDesc.startmap, "Lanternvale");
    // Refilled, the rows follow the table again.
    d.game.mapTable["Lanternvale"] = "Lanternvale";
    page->ReadDocument();
    // The refilled rows are "1" and "Lanternvale", so the unchanged start map has moved from row 0
    // to row 1.
    EXPECT_EQ(maps->GetSelection(), 1);
    maps->SetSelection(0, 0);
    page->WriteDocument();
    EXPECT_EQ(d.game.gameDesc.startmap, "1");
}

TEST(GamePages, AnyPictureImportsAsThe640By480GlobalMap) {
    GameDesk d(0);
    auto* page = d.Open<CUIAdvAdventurePage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Preview(), nullptr);

    // The picture is smaller than the map and of another shape (37:23 is about 1.6, 640:480 about
    // 1.33), so it must be stretched by different amounts in width and height.
    const std::string path = d.Picture("odd.bmp", 37, 23);
    page->GetControlAs<CUITextW>(kIdAdvImagePath)->SetText(path.c_str(), 0);
    // The click goes through OnEvent, which also covers reading the path from its text field; the
    // later imports call ImportGlobalMap directly.
    page->SendEvent(page, BN_CLICK, kIdAdvImport, 0);
    const char* why = nullptr;
    std::unique_ptr<CBitmap> map(ReadBitmapPath(kGlobalMapFile, &why, false));
    ASSERT_NE(map, nullptr) << why;
    EXPECT_EQ(map->Width(), kGlobalMapWidth);
    EXPECT_EQ(map->Height(), kGlobalMapHeight);
    EXPECT_EQ(map->Type(), PIXEL_555);
    ASSERT_NE(page->Preview(), nullptr);
    EXPECT_EQ(page->Preview()->Width(), kGlobalMapPreviewWidth);
    EXPECT_EQ(page->Preview()->Height(), kGlobalMapPreviewHeight);
    ASSERT_NE(page->PreviewButton(), nullptr);
    EXPECT_EQ(page->FindChild(kIdAdvPreview), page->PreviewButton());
    // An import announces the image's section alone; the game properties were not edited and must
    // not appear.
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{kGlobalMapSection}));
    EXPECT_TRUE(page->IsDirty());

    // The preview is built once: re-reading keeps it; the next import replaces it.
    const CUIButton* first = page->PreviewButton();
    page->ReadDocument();
    EXPECT_EQ(page->PreviewButton(), first);
    // A name typed just before the import is written, not lost to the re-read.
    const std::string big = d.Picture("big.bmp", 800, 700);
    auto* name = page->GetControlAs<CUITextW>(kIdAdvName);
    name->SetText("Typed", 0);
    name->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
    ASSERT_EQ(page->ImportGlobalMap(big), nullptr);
    EXPECT_EQ(d.game.gameDesc.gamename, "Typed");
    EXPECT_EQ(d.Text(page, kIdAdvName), "Typed");
    ASSERT_NE(page->PreviewButton(), nullptr);
    // Counts the children with the preview's id, because a lookup by id would not reveal an old
    // button left beside the new one.
    int buttons = 0;
    for (CWindow* c = page->FirstChild(); c; c = c->Next()) buttons += c->GetId() == kIdAdvPreview;
    EXPECT_EQ(buttons, 1);

    // A path that does not load changes nothing.
    const std::string bytes = FileBytes(d.folder / "global_map.bmp");
    const CBitmap* preview = page->Preview();
    // Null means success here, so a non-null answer is the expected error. The file's bytes and
    // the preview pointer taken above prove that neither was touched.
    EXPECT_NE(page->ImportGlobalMap((d.folder / "missing.bmp").string()), nullptr);
    EXPECT_NE(page->ImportGlobalMap(""), nullptr);
    EXPECT_EQ(FileBytes(d.folder / "global_map.bmp"), bytes);
    EXPECT_EQ(page->Preview(), preview);
}

TEST(GamePages, AdventureEditsMarkTheGameProperties) {
    GameDesk d(0);
    d.game.gameDesc.gamename = "Old";
    auto* page = d.Open<CUIAdvAdventurePage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(d.Text(page, kIdAdvName), "Old");
    // SetText with 0 leaves nothing pending by itself, as the check two lines below shows; the
    // page learns of the edit from the field's own Notify.
    page->GetControlAs<CUITextW>(kIdAdvName)->SetText("New", 0);
    page->SendEvent(page, TN_CHANGED, 0, 0);
    EXPECT_TRUE(page->PendingSections().empty());  // not from one of the page's fields
    page->GetControlAs<CUITextW>(kIdAdvName)->Notify(0, TN_CHANGED, 0, 0, kNotifySend);
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{kGamePropsSection}));
    // 500 ms is the page's apply interval, so the name arrives with no call to WriteDocument.
    d.Advance(500);
    EXPECT_EQ(d.game.gameDesc.gamename, "New");
}
