/*
 * Drives the notes window inside a running demo game, with real content files, a test desktop and
 * the in-game interface installed. The fixture copies the content to a scratch folder, starts a
 * game from it and empties the note log, and each test then gives notes and reads the window's
 * controls back. The helpers go through GetNotesWindow without checking it, so a window must be
 * open when they are called. TearDown takes things apart roughly in reverse, because the window,
 * the zoom map and the interface depend on the desktop and the game.
 */
#include "ingame/notes_window.h"

#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/objects/script_class.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "ingame/ingame_interface.h"
#include "scenario/note_log.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"
#include "view/map_view.h"
#include "view/zoom_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace notes_window_test {

namespace fs = std::filesystem;

// The desktop hook is a plain function pointer, so its lambda can capture nothing and reaches the
// fixture's desktop through this global.
window_test::DesktopEnv* g_Env = nullptr;

// The demo game with a third note that lies on another map, a desktop for the window and the
// in-game interface in the world's port (a note given refreshes the window through it).
class NotesGame : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy of the content lets the tests overwrite its files, as one of them does with
        // map.xml.
        root = session_test_util::CopyContentForTest("zr_notes_");
        {
            // The inner block closes the stream, so the whole file is on disk before the game
            // reads it.
            std::ofstream notes(root / "games/Fordvale/Notes.xml", std::ios::binary);
            notes << "<notes>\n"
                     "<note id=\"hold\" text=\"Hold Greenholm against Redcliff.\" icon=\"\" map=\"\" locationx=\"-1\" locationy=\"-1\"/>\n"
                     "<note id=\"far\" text=\"The pass lies far away.\" icon=\"\" map=\"Hillside\" locationx=\"40\" locationy=\"50\"/>\n"
                     "</notes>\n";
        }
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        // The functions compared with nullptr return an error name on failure. ASSERT stops SetUp
        // at the first one, since each later step needs the earlier ones.
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        env = std::make_unique<window_test::DesktopEnv>(800, 600);
        g_Env = env.get();
        // The view hook stays null, so closing the window moves no focus in these tests.
        SetNotesWindowHooks([]() -> CWindow* { return g_Env ? g_Env->desktop : nullptr; }, nullptr);
        InstallInGameInterface();
        ASSERT_NE(GetNoteLog(), nullptr);
        // Starting the game may already have given notes; clearing them lets each test count rows
        // from zero.
        GetNoteLog()->ClearNotes();
        // The pause test requires a running game at its start.
        game->Resume(0);
    }
    void TearDown() override {
        // The window closes first, while the desktop it sits on and the game it may have to resume
        // still exist. The call does nothing if a test has already closed it.
        CloseNotesWindow();
        DestroyZoomMap();
        RemoveInGameInterface();
        SetNotesWindowHooks(nullptr, nullptr);
        // Cleared before the desktop is destroyed, so the global never points to a dead one.
        g_Env = nullptr;
        env.reset();
        DeleteRLCache();
        ResetGraphicsLoaders();
        if (CZRBasicGame* g = GetCurrentGame()) {
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        // The folder goes last, after the game has stopped and the mounts that refer to it are
        // freed.
        fs::remove_all(root);
    }
    // Gives an empty string when the control is missing, and at most what fits the 2048-byte
    // buffer.
    std::string Text(uint32_t id) {
        char buffer[2048] = {};
        if (auto* t = GetNotesWindow()->GetControlAs<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    // A missing control counts as not shown, and in Enabled as not enabled.
    bool Shown(uint32_t id) {
        CWindow* w = GetNotesWindow()->FindChild(id);
        return w && w->HasStyle(WS_VISIBLE);
    }
    bool Enabled(uint32_t id) {
        CWindow* w = GetNotesWindow()->FindChild(id);
        return w && !w->HasStyle(WS_DISABLED);
    }
    uint32_t ListRows() {
        auto* l = GetNotesWindow()->GetControlAs<CUISList>(kNotesList);
        return l ? l->ItemCount() : 0;
    }

    fs::path root;
    CZRBasicGame* game = nullptr;
    std::unique_ptr<window_test::DesktopEnv> env;
};

// Covers the window's two states in one session: with no rows, and after a note arrives through
// the interface's refresh, with no explicit call to RefreshNotesWindow.
TEST_F(NotesGame, EmptyLogShowsTheEmptyTextAndANoteGivenWhileOpenAddsItsRow) {
    ShowNotesWindow("");
    ASSERT_NE(GetNotesWindow(), nullptr);
    EXPECT_TRUE(InGameDialogOpen());
    EXPECT_EQ(ListRows(), 0u);
    EXPECT_TRUE(Shown(kNotesEmpty));
    EXPECT_EQ(Text(kNotesText), "");
    EXPECT_FALSE(Enabled(kNotesGoTo));

    // Fill selects the first row by itself, which is why the text and the go-to button are right
    // below without any click.
    GetNoteLog()->GiveNote("ford", true);
    EXPECT_EQ(ListRows(), 1u);
    EXPECT_FALSE(Shown(kNotesEmpty));
    // The map's description (the demo map has one) and then the note.
    const std::string text = Text(kNotesText);
    EXPECT_NE(text.find("Redcliff's guard is wading the ford."), std::string::npos) << text;
    EXPECT_TRUE(Enabled(kNotesGoTo));

    // Opening again keeps the one window.
    CZRNotesWnd* window = GetNotesWindow();
    ShowNotesWindow("Fordvale");
    EXPECT_EQ(GetNotesWindow(), window);
    window->Close(0);
    // GetNotesWindow turning null right after Close shows that the destructor has already run.
    EXPECT_EQ(GetNotesWindow(), nullptr);
    EXPECT_FALSE(InGameDialogOpen());
}

// The records follow the note ids, and "far" sorts before "ford", so Hillside is row 0 and
// Fordvale row 1.
TEST_F(NotesGame, ANoteOnAnotherMapShowsItsTextWithGoToDisabled) {
    GetNoteLog()->GiveNote("far", true, false);
    GetNoteLog()->GiveNote("ford", true);
    ShowNotesWindow("");
    ASSERT_NE(GetNotesWindow(), nullptr);
    const auto& rows = GetNotesWindow()->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].map, "Hillside");
    EXPECT_TRUE(rows[0].otherMap);
    EXPECT_FALSE(rows[1].otherMap);
    // The rows draw in their colour pairs (the other map's in the "Focus" colours).
    env->Settle();
    // The first row is shown at once: its text, but no way to go there.
    EXPECT_EQ(Text(kNotesText), "The pass lies far away.");
    EXPECT_FALSE(Enabled(kNotesGoTo));
    // Selecting by name has the same effect as clicking the row: the button follows the new row,
    // and the list's selection moves to 1.
    ShowMapNotes("Fordvale");
    EXPECT_TRUE(Enabled(kNotesGoTo));
    auto* list = GetNotesWindow()->GetControlAs<CUISList>(kNotesList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->SelectedItem(), 1);
}

// Compares the text before and after the map's description file is spoiled while the window stays
// open.
TEST_F(NotesGame, AnUnreadableDescriptionLeavesTheNotesAlone) {
    GetNoteLog()->GiveNote("ford", true);
    ShowNotesWindow("");
    ASSERT_NE(GetNotesWindow(), nullptr);
    const std::string withDescription = Text(kNotesText);
    const std::string note = "Redcliff's guard is wading the ford. Meet it there.";
    ASSERT_GT(withDescription.size(), note.size());
    // The expected tail is the blank line plus the note, so it starts at size - note.size() - 2,
    // the 2 being the two line breaks.
    EXPECT_EQ(withDescription.substr(withDescription.size() - note.size() - 2), "\n\n" + note);
    {
        std::ofstream broken(root / "games/Fordvale/Maps/Fordvale/map.xml", std::ios::binary | std::ios::trunc);
        // An unfinished tag makes the parse fail. ShowRow picks this up because MapNotesText reads
        // the file anew on each call.
        broken << "<map";
    }
    GetNotesWindow()->ShowRow(0);
    EXPECT_EQ(Text(kNotesText), note);
}

TEST_F(NotesGame, TheGamePausesWhileOpenUnlessNetworkPeersPlay) {
    ASSERT_FALSE(game->IsPaused());
    ShowNotesWindow("");
    EXPECT_TRUE(game->IsPaused());
    CloseNotesWindow();
    EXPECT_FALSE(game->IsPaused());

    struct CPeers : IZRNetwork {
        bool HasConnectedPeers() const override { return true; }
    } peers;
    TZRPortScope<IZRNetwork> scope(GetWorld().Ports().network, &peers);
    ShowNotesWindow("");
    ASSERT_NE(GetNotesWindow(), nullptr);
    EXPECT_FALSE(game->IsPaused());
    CloseNotesWindow();
    EXPECT_FALSE(game->IsPaused());
}

// Going to a note's place moves the view and takes the zoom map along: hidden, it keeps the new
// centre for when it opens (and for a hold-release to return to); shown, its picture is made again
// at once rather than at its next half-second refresh.
TEST_F(NotesGame, GoingToANotesPlaceTakesTheZoomMapAlong) {
    // This is the view that going to a place moves; the centre is read from it before and after.
    CZRView view(TRect{0, 0, 799, 599});
    CZRZoomMap* zoom = CreateZoomMap(env->desktop, 0x20);
    ASSERT_NE(zoom, nullptr);
    zoom->SetPicture(TRect16{0, 0, 799, 599}, nullptr);
    auto centre = [&] { return RectCenter(view.GetVisibleRect()); };
    GetNoteLog()->GiveNote("ford", true);
    ShowNotesWindow("");
    ASSERT_NE(GetNotesWindow(), nullptr);

    // Taken before the jump, so the ASSERT below proves the view really moved and the later
    // comparisons mean something.
    const TPoint before = centre();
    ShowMapNotes("Fordvale");
    const TPoint there = centre();
    ASSERT_NE(there, before);
    EXPECT_EQ(zoom->ViewCentre(), there);
    // Still no picture, because a hidden zoom map only takes the centre.
    EXPECT_EQ(zoom->GetOutputPicture(), nullptr);

    // Moves the view 300 and 200 away, so that the second call has a distance to cover and its
    // result cannot be left over from the first.
    view.CenterAt(there.x + 300, there.y + 200);
    zoom->Show();
    // Showing alone makes no picture, so the one found below must come from ShowMapNotes.
    ASSERT_EQ(zoom->GetOutputPicture(), nullptr);
    ShowMapNotes("Fordvale");
    EXPECT_EQ(centre(), there);
    EXPECT_EQ(zoom->ViewCentre(), there);
    EXPECT_NE(zoom->GetOutputPicture(), nullptr);
    // Destroyed while the local view still exists; TearDown's later call finds nothing to do.
    DestroyZoomMap();
}

}  // namespace notes_window_test
