#include "editor/tools/edit_game.h"

#include "editor/tools/map_tool_makers.h"
#include "editor/tools/map_tools_dlg.h"

#include "engine/files/compressed_file.h"
#include "engine/files/scratch_folder.h"
#include "script/environment.h"

#include "editor/tools/save_dialogs.h"
#include "editor/documents/explorer.h"
#include "editor/documents/integrity_driver.h"
#include "editor/documents/integrity_test_support.h"
#include "editor/documents/save_load_dlg.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_undo.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/tool_wnd.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_text.h"
#include "game/map/decors.h"
#include "game/map/fog.h"
#include "game/map/heights.h"
#include "game/objects/sc_registry.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "game/objects/item_type.h"
#include "engine/files/bfhp.h"
#include "engine/files/file_utils.h"
#include "engine/files/hpfs.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/core/log.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/game_time.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

bool WriteTextTo(const char* path, const std::string& text) {
    std::unique_ptr<CFile> f = FileOpen(path, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    return f && !f->Write(text.data(), static_cast<uint32_t>(text.size()));
}

std::string ReadTextOf(const char* path) {
    uint32_t size = 0;
    ErrName err = nullptr;
    std::unique_ptr<char[]> bytes = ReadWholeFile(path, &err, &size);
    return bytes ? std::string(bytes.get(), size) : std::string();
}

}  // namespace

// What the editor saves, a new game from the map loads.
TEST(CZREditGame, SavesTheStoreThatANewGameLoads) {
    CScratchFolder scratch;
    InstallCompressedOpener();
    ASSERT_TRUE(scratch.MakeFolder("CurrentGame"));
    CreateEnvironment()->WriteString("/Isle/intro", "done");
    CZREditGame editor;
    ASSERT_EQ(editor.SaveGameFiles(), nullptr);
    EXPECT_EQ(scratch.ReadFile("CurrentGame/env.42").substr(0, 4), "LZIS");

    CZREnvironment* game = CreateEnvironment();
    game->WriteString("left over", "from the last game");
    ASSERT_EQ(LoadEnvironmentFile(*game, kMapEnvironmentFile), nullptr);
    ASSERT_EQ(game->Entries().size(), 1u);
    EXPECT_EQ(game->ReadString("/Isle/intro"), "done");
    DeleteEnvironment();
    RemoveCompressedOpener();
}

// ---- the edit game on a copy of the shipped content

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t g_FakeNow = 0;
uint32_t FakeNow() { return g_FakeNow; }

// Every file below a mounted folder, with its bytes, by path.
void CollectFiles(const std::string& folder, std::map<std::string, std::string>* out) {
    TFindData fd;
    ErrName err = FileFindFirst(&fd, folder.c_str());
    std::vector<std::pair<std::string, bool>> entries;
    while (!err) {
        entries.emplace_back(fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) != 0);
        err = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    for (const auto& [name, isFolder] : entries) {
        const std::string path = folder + name;
        if (isFolder) {
            CollectFiles(path + "/", out);
            continue;
        }
        uint32_t size = 0;
        ErrName e = nullptr;
        std::unique_ptr<char[]> bytes = ReadWholeFile(path.c_str(), &e, &size);
        (*out)[path.substr(path.find('/') + 1)] = bytes ? std::string(bytes.get(), size) : "<unreadable>";
    }
}

// A pack's files, mounted read-only for the look.
std::map<std::string, std::string> PackFiles(const char* pack) {
    std::map<std::string, std::string> files;
    std::unique_ptr<CFile> file = FileOpen(pack, FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file) return files;
    auto pool = std::make_unique<CBFHP>();
    if (pool->Open(std::move(file))) return files;
    auto hpfs = std::make_unique<CHPFS>(std::move(pool));
    if (hpfs->GetInitError() || MountFileService("Look/", std::move(hpfs))) return files;
    CollectFiles("Look/", &files);
    UnmountFileService("Look/");
    return files;
}

// Files whose writes stop one byte short of what is asked.
class CShortFile : public CGrowableMemFile {
public:
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount) override {
        const uint32_t n = count ? count - 1 : 0;
        CGrowableMemFile::Write(data, n, outCount);
        return nullptr;
    }
};
class CShortService : public CFileService {
public:
    std::unique_ptr<CFile> Open(const char*, uint16_t, ErrName* outErr) override {
        if (outErr) *outErr = nullptr;
        ++opened;
        return std::make_unique<CShortFile>();
    }
    ErrName Delete(const char*) override {
        ++deleted;
        return nullptr;
    }
    int opened = 0;
    int deleted = 0;
};

class EditGame : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_edit_");
        oldSink = SetDebugOutputSink(session_test_util::Capture);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        InstallEditGameFactory();
    }
    void TearDown() override {
        if (CZRBasicGame* game = GetCurrentGame()) {
            if (game->mapLoaded) game->End();
            game->DoneGame();
            SetBasicGame(nullptr);
        }
        SetGameMsClock(nullptr);
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        SetDebugOutputSink(oldSink);
        fs::remove_all(root);
    }
    // The editor on a pack, as the game loop starts it.
    CZREditGame* StartEditor(const char* pack) {
        TZRShell& shell = GetShell();
        shell.editorMode = true;
        EXPECT_EQ(CreateGameSettings(pack, &shell.settings, kSettingsEdit, nullptr), nullptr);
        EXPECT_EQ(CreateGameForSettings(), nullptr);
        EXPECT_EQ(StartCurrentGame(), nullptr);
        return dynamic_cast<CZREditGame*>(GetCurrentGame());
    }
    std::string Pack(const char* name) const { return ReadBytes(root / name); }

    fs::path root;
    DebugOutputSink oldSink = nullptr;
};

}  // namespace

TEST_F(EditGame, OpensTheEmptyScenarioAndPlaysOnRealMilliseconds) {
    g_FakeNow = 5000;
    SetGameMsClock(FakeNow);
    CZREditGame* editor = StartEditor("packs/emptyscn");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(GetWorld().State().editor);
    EXPECT_EQ(editor->mapName, "1");
    ASSERT_NE(GetWorld().GetMap(), nullptr);
    EXPECT_TRUE(editor->NeedsNewName());
    EXPECT_EQ(editor->GetPlayerSetup(-1), nullptr);
    EXPECT_EQ(editor->GetPlayerSetup(16), nullptr);
    ASSERT_NE(editor->GetPlayerSetup(0), nullptr);
    EXPECT_EQ(editor->GetPlayerSetup(0)->name, "Player 1");

    ASSERT_EQ(editor->Play(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(editor->GetScheduler(i)->GetTime(), 0u) << i;
    g_FakeNow = 5123;
    ASSERT_EQ(editor->Play(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(editor->GetScheduler(i)->GetTime(), 123u) << i;

    // The empty pack is never written under its own name.
    const std::string before = Pack("packs/emptyscn.BFHP");
    EXPECT_EQ(editor->SaveAs("PACKS/EmptyScn"), ERR_ACCESSDENIED);
    EXPECT_EQ(Pack("packs/emptyscn.BFHP"), before);
}

TEST_F(EditGame, SavesUnderNewNamesAndCommitsUnderItsOwn) {
    const std::string original = Pack("Scenarios/Fordvale.bfhp");
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->mapName, "Fordvale");
    EXPECT_FALSE(editor->IsPackReadOnly());

    // Edits wait in the shadow: the pack on disk stays as it was.
    editor->GameSequences().push_back({"intro", "", "CurrentGame/sequences/intro.txt", "", 1});
    ASSERT_TRUE(WriteTextTo("CurrentGame/extra.txt", "edited"));
    SetEditorModified(true);
    EXPECT_EQ(Pack("Scenarios/Fordvale.bfhp"), original);

    session_test_util::CapturedLines().clear();
    ASSERT_EQ(editor->SaveAs("Scenarios/First"), nullptr);
    EXPECT_EQ(session_test_util::CountLines("Saved Scenarios/First.BFHP"), 1u);
    EXPECT_FALSE(IsEditorModified());
    EXPECT_EQ(editor->GetPackName(), "Scenarios/First");
    EXPECT_EQ(Pack("Scenarios/Fordvale.bfhp"), original);
    EXPECT_FALSE(fs::exists(root / "Scenarios/First.BFHP.saving"));
    ASSERT_EQ(editor->SaveAs("Scenarios/Second"), nullptr);
    const std::map<std::string, std::string> first = PackFiles("Scenarios/First.BFHP");
    const std::map<std::string, std::string> second = PackFiles("Scenarios/Second.BFHP");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.at("extra.txt"), "edited");
    EXPECT_NE(first.at("sequences/sequences.xml").find("name=\"intro\""), std::string::npos);
    EXPECT_TRUE(first.count("Maps/Fordvale/map.obj.xml"));
    EXPECT_TRUE(first.count("player15.xml"));

    // Its own name in another case: the same file takes the changes, no second one appears.
    ASSERT_TRUE(WriteTextTo("CurrentGame/extra.txt", "again"));
    ASSERT_EQ(editor->SaveAs("scenarios/SECOND"), nullptr);
    // Each save says its file once it is in place, a save to the pack itself too.
    EXPECT_EQ(session_test_util::CountLines("Saved Scenarios/Second.BFHP"), 2u);
    EXPECT_EQ(editor->GetPackName(), "Scenarios/Second");
    EXPECT_EQ(PackFiles("Scenarios/Second.BFHP").at("extra.txt"), "again");
    int seconds = 0;
    for (const auto& e : fs::directory_iterator(root / "Scenarios"))
        seconds += e.path().filename().string().find("econd") != std::string::npos;
    EXPECT_EQ(seconds, 1);
    // And the editor goes on with the pack as saved.
    EXPECT_EQ(ReadTextOf("CurrentGame/extra.txt"), "again");
}

TEST_F(EditGame, APackReopenedAndSavedWithoutAnEditKeepsItsPlayerSlots) {
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->SaveAs("Scenarios/First"), nullptr);
    const std::map<std::string, std::string> first = PackFiles("Scenarios/First.BFHP");
    // The slots the scenario does not use stay open to any people, also in the running edit.
    ASSERT_TRUE(first.count("player5.xml"));
    EXPECT_NE(first.at("player5.xml").find("race=\"Random\""), std::string::npos) << first.at("player5.xml");
    EXPECT_EQ(editor->GetPlayerSetup(5)->race, kRaceRandom);

    ASSERT_EQ(editor->LoadGame("Scenarios/First"), nullptr);
    EXPECT_EQ(editor->GetPlayerSetup(5)->race, kRaceRandom);
    ASSERT_EQ(editor->SaveAs("Scenarios/Second"), nullptr);
    const std::map<std::string, std::string> second = PackFiles("Scenarios/Second.BFHP");
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_EQ(second.at(name), bytes) << name;
    }
}

TEST_F(EditGame, AFailedSaveChangesNothing) {
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->SaveAs("Scenarios/Kept"), nullptr);
    const std::string kept = Pack("Scenarios/Kept.BFHP");

    // A target whose writes come short: the copy fails, its file is removed, the pack stays.
    auto shortService = std::make_unique<CShortService>();
    CShortService* service = shortService.get();
    ASSERT_EQ(MountFileService("short/", std::move(shortService)), nullptr);
    ASSERT_TRUE(WriteTextTo("CurrentGame/extra.txt", "unsaved"));
    SetEditorModified(true);
    session_test_util::CapturedLines().clear();
    EXPECT_EQ(editor->SaveAs("short/x"), ERR_WRITEFAIL);
    EXPECT_EQ(session_test_util::CountLines("Saved "), 0u);
    EXPECT_EQ(service->opened, 1);
    EXPECT_EQ(service->deleted, 1);
    EXPECT_EQ(editor->GetPackName(), "Scenarios/Kept");
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(ReadTextOf("CurrentGame/extra.txt"), "unsaved");
    UnmountFileService("short/");

    // A document that cannot be written: no commit, the pack file as it was, still modified.
    ASSERT_EQ(FileMkDir("CurrentGame/", "player3.xml.tmp"), nullptr);
    EXPECT_NE(editor->SaveAs("Scenarios/Kept"), nullptr);
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(Pack("Scenarios/Kept.BFHP"), kept);
    EXPECT_EQ(ReadTextOf("CurrentGame/extra.txt"), "unsaved");
}

TEST(CopyFileInChunks, CopiesWholeChunksAndRefusesShortWrites) {
    for (uint32_t size : {0u, 1u, kPackCopyChunk - 1, kPackCopyChunk, 2 * kPackCopyChunk, 2 * kPackCopyChunk + 7}) {
        CGrowableMemFile from, to;
        std::string bytes(size, '\0');
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        ASSERT_EQ(from.Write(bytes.data(), size), nullptr);
        ASSERT_EQ(from.Seek(0, FILE_SEEK_BEGIN), nullptr);
        ASSERT_EQ(CopyFileInChunks(&from, &to), nullptr) << size;
        ASSERT_EQ(to.GetSize(), size);
        std::string copy(size, '\0');
        to.Seek(0, FILE_SEEK_BEGIN);
        to.Read(copy.data(), size);
        EXPECT_EQ(copy, bytes) << size;
    }
    CGrowableMemFile from;
    CShortFile to;
    const std::string bytes(100, 'x');
    from.Write(bytes.data(), 100);
    from.Seek(0, FILE_SEEK_BEGIN);
    EXPECT_EQ(CopyFileInChunks(&from, &to), ERR_WRITEFAIL);
}

int32_t g_TestAnswer = kAnswerCancel;
int32_t TestAnswer(const char*, const char*) { return g_TestAnswer; }

// A view of 640 x 480 that moves where it is asked.
class CTestRunView : public IZRMapView {
public:
    bool GetVisibleRect(TRect* rect) const override {
        *rect = view;
        return true;
    }
    void ShowRect(const TRect& rect) override { view = rect; }
    TRect view{0, 0, 639, 479};
};

TEST_F(EditGame, ATestRunPlaysTheMapAndReturnsToTheEditor) {
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    CTestRunView view;
    TZRPortScope<IZRMapView> viewScope(GetWorld().Ports().view, &view);
    // Unsaved changes: Cancel keeps the editor, Yes saves the pack, then the test runs.
    SetEditorQuestionHook(TestAnswer);
    SetEditorModified(true);
    const std::string before = Pack("Scenarios/Fordvale.bfhp");
    g_TestAnswer = kAnswerCancel;
    ASSERT_EQ(StartTestGame(), nullptr);
    EXPECT_EQ(GetCurrentGame(), editor);
    EXPECT_FALSE(GetShell().testRun);
    g_TestAnswer = kAnswerYes;
    ASSERT_EQ(StartTestGame(), nullptr);
    SetEditorQuestionHook(nullptr);
    EXPECT_NE(Pack("Scenarios/Fordvale.bfhp"), before);
    CZRBasicGame* test = GetCurrentGame();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->IsKindOf("CZRGameSingle"));
    EXPECT_FALSE(GetWorld().State().editor);
    EXPECT_EQ(test->mapName, "Fordvale");
    EXPECT_TRUE(GetShell().testRun);
    // The test opens on player 1's town hall (Greenholm's, at 448, 448).
    ASSERT_NE(GetCurrentMap(), nullptr);
    const int32_t hallRow = ((448 * 181) >> 8) - GetCurrentMap()->GetHeight(448, 448);
    EXPECT_NEAR((view.view.left + view.view.right) / 2, 448, 4);
    EXPECT_EQ((view.view.top + view.view.bottom) / 2, hallRow);
    ASSERT_EQ(ReturnToEditor(), nullptr);
    editor = dynamic_cast<CZREditGame*>(GetCurrentGame());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetPackName(), "Scenarios/Fordvale");
    EXPECT_EQ(editor->mapName, "Fordvale");
    EXPECT_TRUE(GetWorld().State().editor);
}

namespace {
class CGoneBrush : public CZRSizedBrush {
public:
    CGoneBrush(CWindow* view, bool* gone) : CZRSizedBrush(view), m_Gone(gone) {}
    ~CGoneBrush() override { *m_Gone = true; }

private:
    bool* m_Gone;
};
}  // namespace

// The undo stack and the current tool live exactly as long as the edit.
TEST_F(EditGame, AnEditOwnsTheUndoStackAndTheCurrentTool) {
    window_test::DesktopEnv env(1024, 768);
    SetEditorUI({&env.ws, env.desktop, nullptr});
    SetMapUndo(nullptr);
    CZREditGame* editor = StartEditor("packs/emptyscn");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(GetMapUndo(), nullptr);
    EXPECT_EQ(GetMapUndo()->GetBudget(), kMapUndoBudget);
    EXPECT_EQ(GetMapUndo()->GetUndoCount(), 0u);

    bool gone = false;
    SetCurrentTool(env.desktop, new CGoneBrush(env.desktop, &gone));
    ASSERT_NE(GetCurrentTool(), nullptr);
    editor->End();
    EXPECT_EQ(GetMapUndo(), nullptr);
    EXPECT_EQ(GetCurrentTool(), nullptr);
    EXPECT_EQ(GetCurrentToolOwner(), nullptr);
    EXPECT_TRUE(gone);

    // A second start has a fresh stack again.
    ASSERT_EQ(editor->Start(GetShell().settings.get()), nullptr);
    ASSERT_NE(GetMapUndo(), nullptr);
    editor->End();
    EXPECT_EQ(GetMapUndo(), nullptr);
    SetEditorUI({});
}

// The placement tool's preview objects are map objects: a map save leaves them out and they
// come back after it.
TEST_F(EditGame, AMapSaveHoldsNoPlacementPreview) {
    window_test::DesktopEnv env(1024, 768);
    SetEditorUI({&env.ws, env.desktop, nullptr});
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    auto soldiers = [] {
        const std::string objects = ReadTextOf("CurrentMap/map.obj.xml");
        size_t n = 0;
        for (size_t at = objects.find("class=\"Soldier\""); at != std::string::npos; at = objects.find("class=\"Soldier\"", at + 1)) ++n;
        return n;
    };
    ASSERT_EQ(editor->SaveMap(), nullptr);
    const size_t before = soldiers();

    auto* tool = new CZRObjPlaceTool(env.desktop, GetSCRegistry()->FindClass("Soldier"));
    SetCurrentTool(env.desktop, tool);
    tool->OnMove(600, 400);
    tool->OnLeftDown(600, 400);
    tool->OnLeftDrag(700, 400);
    ASSERT_EQ(tool->GetBlock().size(), 3u);
    const TPoint last = tool->GetBlock().back()->GetPos();
    ASSERT_EQ(editor->SaveMap(), nullptr);
    EXPECT_EQ(soldiers(), before);
    ASSERT_EQ(tool->GetBlock().size(), 3u);
    EXPECT_EQ(tool->GetBlock().back()->GetPos(), last);
    EXPECT_TRUE(tool->Preview().Contains(tool->GetBlock().back()));

    // Once released they are placed, and saved.
    tool->OnLeftUp(700, 400);
    ASSERT_EQ(editor->SaveMap(), nullptr);
    EXPECT_EQ(soldiers(), before + 3);

    // A change of maps takes the previews off the map that goes and brings them back on the next.
    tool->OnMove(650, 450);
    const TPoint hover = tool->GetCursorObject()->GetPos();
    ASSERT_EQ(editor->ChangeMap("Fordvale"), nullptr);
    ASSERT_NE(tool->GetCursorObject(), nullptr);
    EXPECT_EQ(tool->GetCursorObject()->GetPos(), hover);
    EXPECT_TRUE(tool->Preview().Contains(tool->GetCursorObject()));
    EXPECT_EQ(soldiers(), before + 3);
    editor->End();
    SetEditorUI({});
}

TEST_F(EditGame, TheMapToolsDialogLivesFromStartToEnd) {
    window_test::DesktopEnv env(1024, 768);
    SetEditorUI({&env.ws, env.desktop, nullptr});
    MapToolSettings().decorDensity = 70;
    MapToolSettings().terrainSizePos = 5;
    CZREditGame* editor = StartEditor("packs/emptyscn");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(MapToolSettings().decorDensity, 25);
    EXPECT_EQ(MapToolSettings().terrainSizePos, 0);
    CZRMapToolsDlg* dialog = GetMapToolsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Parent(), env.desktop);
    ASSERT_NE(GetMapToolsBrowser(), nullptr);
    // The demo's decorations are in the tree by their groups.
    auto* root = ZrCast<CUITreeBrowseable>(GetMapToolsBrowser()->GetRoot());
    ASSERT_NE(root, nullptr);
    CUITreeBrowseable* decorations = root->FirstChildItem();
    ASSERT_NE(decorations, nullptr);
    EXPECT_STREQ(decorations->GetText(), "Decorations");
    std::vector<std::string> groups;
    for (CUITreeBrowseable* c = decorations->FirstChildItem(); c; c = c->NextItem()) groups.push_back(c->GetText());
    EXPECT_NE(std::find(groups.begin(), groups.end(), "Trees"), groups.end());
    EXPECT_EQ(groups.back(), "Delete decorations");

    editor->End();
    EXPECT_EQ(GetMapToolsDialog(), nullptr);
    EXPECT_EQ(GetMapToolsBrowser(), nullptr);
    SetEditorUI({});
}

TEST_F(EditGame, TwoGamesShareOneWorkArea) {
    EXPECT_EQ(GetTerrainWorkArea(), nullptr);
    auto a = std::make_unique<CZREditGame>();
    TZRTerrainWorkArea* area = GetTerrainWorkArea();
    ASSERT_NE(area, nullptr);
    EXPECT_NE(GetEditWorkspace(), nullptr);
    auto b = std::make_unique<CZREditGame>();
    EXPECT_EQ(GetTerrainWorkArea(), area);
    EXPECT_EQ(GetTerrainWorkAreaUsers(), 2);
    a.reset();
    EXPECT_EQ(GetTerrainWorkArea(), area);
    b.reset();
    EXPECT_EQ(GetTerrainWorkArea(), nullptr);
    EXPECT_EQ(GetEditWorkspace(), nullptr);
}

// A game that could not get the work area works without it and, going, does not take the share
// of a game that has one.
TEST_F(EditGame, AGameWithoutTheWorkAreaLeavesTheOthersShareAlone) {
    FailNextTerrainWorkAreaForTests();
    auto without = std::make_unique<CZREditGame>();
    EXPECT_EQ(GetTerrainWorkArea(), nullptr);
    EXPECT_EQ(GetTerrainWorkAreaUsers(), 0);
    auto with = std::make_unique<CZREditGame>();
    ASSERT_NE(GetTerrainWorkArea(), nullptr);
    without.reset();
    EXPECT_NE(GetTerrainWorkArea(), nullptr);
    EXPECT_EQ(GetTerrainWorkAreaUsers(), 1);
    with.reset();
    EXPECT_EQ(GetTerrainWorkArea(), nullptr);
}

TEST_F(EditGame, LoadingAndChangingMapsKeepTheEditOnErrors) {
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    std::ofstream(root / "Scenarios/Junk.BFHP", std::ios::binary) << "NOT A PACK AT ALL";
    // A pack that is missing or no pack is refused while the edit goes on.
    EXPECT_EQ(editor->LoadGame("Scenarios/Missing"), ERR_FILENOTFOUND);
    EXPECT_EQ(editor->LoadGame("Scenarios/Junk"), ERR_INVALIDFORMAT);
    // A pack whose first bytes are right but whose folder tree is damaged.
    std::string damaged = Pack("Scenarios/Fordvale.bfhp");
    for (size_t i = 64; i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 31);
    std::ofstream(root / "Scenarios/Damaged.BFHP", std::ios::binary) << damaged;
    EXPECT_NE(editor->LoadGame("Scenarios/Damaged"), nullptr);
    EXPECT_EQ(editor->GetPackName(), "Scenarios/Fordvale");
    EXPECT_EQ(ReadTextOf("CurrentGame/game.xml").empty(), false);
    EXPECT_TRUE(editor->mapLoaded);
    EXPECT_EQ(editor->mapName, "Fordvale");
    EXPECT_EQ(ReadTextOf("CurrentMap/map.xml").empty(), false);
    // A map the pack does not have: the current one stays.
    EXPECT_NE(editor->ChangeMap("Elsewhere"), nullptr);
    EXPECT_EQ(editor->mapName, "Fordvale");
    ASSERT_NE(GetWorld().GetMap(), nullptr);

    ASSERT_EQ(editor->LoadGame("packs/emptyadv"), nullptr);
    EXPECT_EQ(editor->GetPackName(), "packs/emptyadv");
    EXPECT_EQ(editor->mapName, "1");
    EXPECT_TRUE(editor->adventure);
    EXPECT_TRUE(editor->NeedsNewName());
}

// The editor shows the whole map, and the custom item types of each map it loads are told apart:
// a copy of a standard type (customised) from a type of the adventure's own.
TEST_F(EditGame, MapsShowWithoutFogAndCustomItemTypesAreMarked) {
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    auto fogOff = [&] {
        const CZRFog* fog = editor->GetFog();
        ASSERT_NE(fog, nullptr);
        EXPECT_TRUE(editor->IsFogOff());
        EXPECT_FALSE(fog->IsVisibleOn());
        EXPECT_FALSE(fog->IsExplVisibleOn()) << "unexplored ground is not blacked out";
    };
    fogOff();

    ASSERT_GE(GetStandardItemRegistry().FindType("potion"), 0);
    ASSERT_TRUE(WriteTextTo("CurrentGame/itemsCustom.xml",
                            "<items><item id='potion' usecount='5'/><item id='lantern'/></items>"));
    ASSERT_EQ(editor->ChangeMap(editor->mapName.c_str()), nullptr);
    const CZRItemRegistry& custom = GetCustomItemRegistry();
    ASSERT_EQ(custom.GetTypeCount(), 2);
    EXPECT_EQ(custom.FindTypeByName("potion")->isNew, 0);
    EXPECT_EQ(custom.FindTypeByName("lantern")->isNew, 1);
    // The chooser lists the customised potion once, as the custom type.
    const std::vector<std::string> list = GetItemChooserList();
    EXPECT_EQ(std::count(list.begin(), list.end(), "potion"), 1);
    fogOff();
}

namespace {
int g_Frames = 0;
bool CountFrames() {
    ++g_Frames;
    if (g_Frames == 2) RequestLoadGame("Scenarios/Junk");
    return g_Frames < 5;
}
}  // namespace

TEST_F(EditGame, TheGameLoopKeepsTheEditorWhenAPackIsRefused) {
    std::ofstream(root / "Scenarios/Junk.BFHP", std::ios::binary) << "NOT A PACK AT ALL";
    TZRShell& shell = GetShell();
    shell.editorMode = true;
    ASSERT_EQ(CreateGameSettings("Scenarios/Fordvale", &shell.settings, kSettingsEdit, nullptr), nullptr);
    ASSERT_EQ(CreateGameForSettings(), nullptr);
    shell.host.handleMessages = CountFrames;
    g_Frames = 0;
    // The loop ends normally after its fifth frame, the refused load in between.
    EXPECT_EQ(RunGameLoop(), nullptr);
    EXPECT_EQ(g_Frames, 5);
    EXPECT_FALSE(shell.loadRequest);
    shell.host.handleMessages = nullptr;
}

// The bars' commands on a running edit.
TEST_F(EditGame, SavingAnEmptyPackAsksForANameAndSeasonsGoRound) {
    window_test::DesktopEnv env(1024, 768);
    SetEditorUI({&env.ws, env.desktop, nullptr});
    CZREditGame* editor = StartEditor("packs/emptyscn");
    ASSERT_NE(editor, nullptr);
    GetShell().saveRequest = false;
    EXPECT_TRUE(RunEditorCommand(kCmdSave));
    EXPECT_FALSE(GetShell().saveRequest);
    auto* dialog = ZrCast<CZRUISaveLoadDlg>(env.desktop->FirstChild());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetFolder(), "scenarios/");
    EXPECT_FALSE(dialog->IsOpenDialog());
    delete dialog;

    // From the last season the next is the first; the season's terrain and decorations load.
    editor->gameDesc.season = 3;
    EXPECT_TRUE(RunEditorCommand(kCmdNextSeason));
    EXPECT_EQ(editor->gameDesc.season, 1);
    EXPECT_EQ(GetDecorTable().GetSeason(), 1);
    EXPECT_EQ(editor->SetSeason(0), nullptr);
    EXPECT_EQ(editor->SetSeason(1), nullptr);
    EXPECT_EQ(editor->gameDesc.season, 1);

    // New scenario asks about unsaved changes before the adventure's store is emptied.
    CreateEnvironment()->WriteString("/kept", "yes");
    SetEditorModified(true);
    SetEditorQuestionHook(TestAnswer);
    g_TestAnswer = kAnswerCancel;
    GetShell().loadRequest = false;
    EXPECT_TRUE(RunEditorCommand(kCmdNewScenario));
    EXPECT_FALSE(GetShell().loadRequest);
    EXPECT_EQ(GetEnvironment()->ReadString("/kept"), "yes");
    g_TestAnswer = kAnswerNo;
    EXPECT_TRUE(RunEditorCommand(kCmdNewScenario));
    SetEditorQuestionHook(nullptr);
    EXPECT_TRUE(GetShell().loadRequest);
    EXPECT_EQ(GetShell().requestName, "packs/emptyscn");
    EXPECT_TRUE(GetEnvironment()->Entries().empty());
    GetShell().loadRequest = false;

    // New explorers show the pack's name and kind.
    CUIAdvExplorerDlg* explorer = OpenAdvExplorerDlg(-1, -1);
    ASSERT_NE(explorer, nullptr);
    auto* caption = explorer->GetControlAs<CUITextW>(kIdExplorerCaption);
    ASSERT_NE(caption, nullptr);
    char text[128] = {};
    caption->GetText(text, sizeof text);
    EXPECT_STREQ(text, "New scenario");
    CloseAllAdvExplorers();
    DeleteAllTreeItems();
    SetEditorUI({});
}

// The edit game is the integrity test's host while it runs: the test walks the pack's maps on
// "CurrentMap/" and leaves the edited map mounted as it found it.
TEST_F(EditGame, TheIntegrityTestWalksThePacksMapsAndLeavesTheEditAsItWas) {
    CZREditGame* editor = StartEditor("adventures/Lanternvale");
    ASSERT_NE(editor, nullptr);
    IZRIntegrityHost* host = GetIntegrityHost();
    ASSERT_EQ(host, EditGameIntegrityHost());
    EXPECT_TRUE(host->Editing());
    EXPECT_EQ(host->MapList(), editor->mapTable);
    EXPECT_EQ(host->CurrentMapFolder(), "Lanternvale");

    integrity_test::g_Lines.clear();
    int32_t count = -1;
    // The map has no conversations folder: that check fails without a report, and nothing counts.
    TestAdventureIntegrity(&count, integrity_test::Collect);
    EXPECT_EQ(count, 0);
    std::vector<std::string> texts;
    for (const auto& l : integrity_test::g_Lines) texts.push_back(l.text);
    const std::vector<std::string> want = {"Testing adventure integrity...", "Testing map 'Lanternvale'",
                                           "    0 error(s) found"};
    EXPECT_EQ(texts, want);
    EXPECT_EQ(editor->mapName, "Lanternvale");
    EXPECT_FALSE(ReadTextOf("CurrentMap/map.xml").empty());
    EXPECT_TRUE(editor->mapLoaded);

    // A folder that is no map of the pack is refused, and the edit goes on on its own map.
    EXPECT_TRUE(host->UnmountCurrentMap());
    EXPECT_FALSE(host->MountCurrentMap("../Lanternvale"));
    EXPECT_TRUE(host->MountCurrentMap("Lanternvale"));
    EXPECT_FALSE(ReadTextOf("CurrentMap/map.xml").empty());

    editor->End();
    editor->DoneGame();
    EXPECT_EQ(GetIntegrityHost(), nullptr);
    SetBasicGame(nullptr);
}

// The status line moves right of the map tools dialog while the dialog lies over its spot, and
// stands 10 pixels in otherwise. The view of a 1024 x 768 screen under the bars: (0, 80) to
// (1023, 713); the line is 18 rows tall, 30 above the view's bottom.
TEST(EditorStatusLineLeft, ClearsAWindowOverTheLinesSpot) {
    const TRect view{0, 80, 1023, 713};
    const int32_t top = view.bottom - view.top - 30;
    const struct {
        const char* what;
        bool cover;
        TRect16 rect;
        int32_t left;
    } rows[] = {
        {"no window", false, {}, 10},
        {"the map tools dialog over the line", true, {10, 100, 312, 700}, 323},
        {"its bottom row on the line's top", true, {10, 100, 312, 683}, 323},
        {"folded: above the line", true, {10, 100, 312, 682}, 10},
        {"below the line", true, {10, 702, 312, 760}, 10},
        {"left of the line's start", true, {0, 100, 9, 700}, 10},
        {"in the view's right half", true, {600, 100, 900, 700}, 10},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(EditorStatusLineLeft(view, top, 18, r.cover ? &r.rect : nullptr), r.left);
    }
    // A view that does not start at the screen's left edge counts from its own left.
    EXPECT_EQ(EditorStatusLineLeft(TRect{100, 80, 1023, 713}, top, 18, &rows[1].rect), 223);
}
