/*
 * Tests the prompts, the name checks and the question keys without a window. The fixture runs the
 * game program on a temporary copy of the content and installs a hook that records each question
 * and returns g_Answer. The tests then call PromptSaveChanges and Accept directly and look at the
 * pack's bytes, the requests in the shell and the stored last map. The key test needs no game,
 * only the action table.
 */
#include "editor/tools/save_dialogs.h"

#include "editor/documents/save_load_dlg.h"
#include "editor/tools/edit_game.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "ingame/action_table.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds copies, since the pointers given to the hook need not outlive the call.
struct TAsked {
    std::string layout;
    std::string text;
};
std::vector<TAsked> g_Asked;
// SetUp clears g_Asked but not this, so a test sets it before the first question it expects.
int32_t g_Answer = kAnswerCancel;
int32_t Answer(const char* layout, const char* text) {
    g_Asked.push_back({layout, text});
    return g_Answer;
}

// Read in binary so that two results compare byte for byte. A file that cannot be opened gives an
// empty string.
std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SaveDialogs : public ::testing::Test {
protected:
    // The content is mounted before the program starts, because the program reads its files
    // through the mounts.
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_dialogs_");
        oldSink = SetDebugOutputSink(session_test_util::Capture);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        InstallEditGameFactory();
        SetEditorQuestionHook(Answer);
        g_Asked.clear();
    }
    // Takes things down in reverse: the game goes before the program, the program before the
    // mounts, and the folder is deleted last, when nothing is mounted on it.
    void TearDown() override {
        SetEditorQuestionHook(nullptr);
        if (CZRBasicGame* game = GetCurrentGame()) {
            if (game->mapLoaded) game->End();
            game->DoneGame();
            SetBasicGame(nullptr);
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        SetDebugOutputSink(oldSink);
        fs::remove_all(root);
    }
    // The editor mode and the settings are in place before the game is created from them. The
    // result is null if the created game is not an editor, so callers assert on it.
    CZREditGame* StartEditor(const char* pack) {
        TZRShell& shell = GetShell();
        shell.editorMode = true;
        EXPECT_EQ(CreateGameSettings(pack, &shell.settings, kSettingsEdit, nullptr), nullptr);
        EXPECT_EQ(CreateGameForSettings(), nullptr);
        EXPECT_EQ(StartCurrentGame(), nullptr);
        return dynamic_cast<CZREditGame*>(GetCurrentGame());
    }
    std::string LastMap() {
        CHashIni ini(32, 128);
        char buffer[512] = {};
        if (ini.Load("zrSettings.ini") || ini.GetString("Editor", "LastMap", buffer, sizeof buffer)) return "<none>";
        return buffer;
    }

    fs::path root;
    DebugOutputSink oldSink = nullptr;
};

}  // namespace

TEST_F(SaveDialogs, UnsavedChangesAreAskedAbout) {
    // Outside the editor, and without changes, nothing is asked.
    EXPECT_EQ(PromptSaveChanges(), kPromptGoOn);
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(PromptSaveChanges(), kPromptGoOn);
    EXPECT_TRUE(g_Asked.empty());

    // The bytes from before the edit show that Cancel and No write nothing, and that Yes really
    // writes the pack.
    const std::string before = Bytes(root / "Scenarios/Fordvale.bfhp");
    SetEditorModified(true);
    g_Answer = kAnswerCancel;
    EXPECT_EQ(PromptSaveChanges(), kPromptStop);
    ASSERT_EQ(g_Asked.size(), 1u);
    EXPECT_EQ(g_Asked[0].layout, kYesNoCancelLayout);
    EXPECT_EQ(g_Asked[0].text, "Do you want to save the changes?");
    g_Answer = kAnswerNo;
    EXPECT_EQ(PromptSaveChanges(), kPromptGoOn);
    // No goes on without a save, so the changes still count as unsaved.
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(Bytes(root / "Scenarios/Fordvale.bfhp"), before);
    g_Answer = kAnswerYes;
    EXPECT_EQ(PromptSaveChanges(), kPromptGoOn);
    EXPECT_FALSE(IsEditorModified());
    EXPECT_NE(Bytes(root / "Scenarios/Fordvale.bfhp"), before);

    // The empty packs are never written: Yes stops and leaves them as they were.
    ASSERT_EQ(editor->LoadGame("packs/emptyscn"), nullptr);
    const std::string empty = Bytes(root / "packs/emptyscn.BFHP");
    SetEditorModified(true);
    // The answer is still Yes here. The pack needs a new name, so the prompt turns to the save
    // dialog, and it stops although no desktop is there to show one.
    EXPECT_EQ(PromptSaveChanges(), kPromptStop);
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(Bytes(root / "packs/emptyscn.BFHP"), empty);
}

TEST_F(SaveDialogs, AcceptingANameRequestsTheSaveOrTheLoad) {
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    {
        // Made without a desktop; Accept is called as Enter would call it.
        CZRUISaveLoadDlg save(nullptr, "scenarios", "bfhp", false, false, false, 0);
        // The folder was given without its slash, and Accept relies on it when it joins folder and
        // name.
        EXPECT_EQ(save.GetFolder(), "scenarios/");
        EXPECT_FALSE(save.Accept(""));
        // A name that leaves the folder is refused with a message.
        EXPECT_FALSE(save.Accept("../x"));
        ASSERT_EQ(g_Asked.size(), 1u);
        EXPECT_EQ(g_Asked[0].layout, kEditorMessageLayout);
        EXPECT_FALSE(GetShell().saveRequest);

        // An existing pack: asked with its name; No keeps the dialog open.
        g_Asked.clear();
        g_Answer = kAnswerNo;
        // The pack on disk is "Fordvale.bfhp" under "Scenarios", so this also shows that the
        // existing file is found whatever the case.
        EXPECT_FALSE(save.Accept("fordvale"));
        ASSERT_EQ(g_Asked.size(), 1u);
        EXPECT_EQ(g_Asked[0].layout, kYesNoLayout);
        EXPECT_EQ(g_Asked[0].text, "Do you want to replace the existing file 'fordvale'?");
        EXPECT_FALSE(GetShell().saveRequest);
        // The last map is stored only after the question, so a refused replacement leaves none.
        EXPECT_EQ(LastMap(), "<none>");

        g_Answer = kAnswerYes;
        EXPECT_TRUE(save.Accept("fordvale"));
        EXPECT_TRUE(GetShell().saveRequest);
        EXPECT_EQ(GetShell().requestName, "scenarios/fordvale");
        EXPECT_EQ(LastMap(), "scenarios/fordvale");
        // No game loop runs here to take the request, so it is cleared by hand.
        GetShell().saveRequest = false;

        // A new name is not asked about.
        g_Asked.clear();
        EXPECT_TRUE(save.Accept("Brand new"));
        EXPECT_TRUE(g_Asked.empty());
        EXPECT_EQ(GetShell().requestName, "scenarios/Brand new");
    }
    {
        // Opening with unsaved changes and Cancel keeps the dialog; else the load is requested.
        CZRUISaveLoadDlg open(nullptr, "scenarios/", "bfhp", true, false, false, 0);
        SetEditorModified(true);
        // Cancel makes PromptSaveChanges stop, and Accept passes that on by keeping the dialog.
        g_Answer = kAnswerCancel;
        EXPECT_FALSE(open.Accept("Fordvale"));
        EXPECT_FALSE(GetShell().loadRequest);
        g_Answer = kAnswerNo;
        EXPECT_TRUE(open.Accept("Fordvale"));
        EXPECT_TRUE(GetShell().loadRequest);
        EXPECT_EQ(GetShell().requestName, "scenarios/Fordvale");
    }
}

// The question boxes answer the keys of the shortcut table, not fixed letters; Escape cancels.
TEST(EditorQuestionKeys, YesAndNoComeFromTheShortcutTable) {
    // One released key with its character, and the control id expected for it; -1 means the box
    // gets the key.
    struct Key {
        uint32_t key, character;
        int32_t answer;
    };
    // The table is reset before each load, so bindings of an earlier table cannot answer for a
    // later one.
    auto check = [](const char* table, std::initializer_list<Key> keys) {
        ResetActionTable();
        ASSERT_EQ(GetActionTable().LoadBuffer(table, std::strlen(table)), nullptr) << table;
        for (const Key& k : keys) EXPECT_EQ(EditorQuestionKey(k.key, k.character), k.answer) << table << " " << k.key;
    };
    // Another language's letters: Y and N are then no answers.
    check("<a><shortcut key='j' action='yes'/><shortcut key='k' action='no'/></a>",
          {{'J', 'j', kEditorBoxYes}, {'K', 'k', kEditorBoxNo}, {'Y', 'y', -1}, {'N', 'n', -1}, {27, 0, kEditorBoxCancel},
           {13, 0, -1}});
    // A virtual-key entry, and the shipped table.
    check("<a><shortcut key='13' action='yes'/></a>", {{13, 0, kEditorBoxYes}, {'Y', 'y', -1}});
    // Read from the source tree, because this test mounts no content.
    const std::string shipped = Bytes(fs::path(ZR_SOURCE_DIR) / "content/data/zrAction.xml");
    check(shipped.c_str(), {{'Y', 'y', kEditorBoxYes}, {'N', 'n', kEditorBoxNo}, {27, 0, kEditorBoxCancel}});
    // Without a table only Escape answers.
    ResetActionTable();
    // The letters have no meaning of their own; without a binding they are left to the box.
    EXPECT_EQ(EditorQuestionKey('Y', 'y'), -1);
    EXPECT_EQ(EditorQuestionKey(27, 0), kEditorBoxCancel);
}
