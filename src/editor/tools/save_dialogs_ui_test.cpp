/*
 * Tests the dialogs as real windows, with the shipped layouts on a test desktop. SaveDialogEnv
 * builds a small user folder, mounts it beside the layouts, and installs the desktop and a hook
 * that says Yes. The tests then send list events and keys to the dialogs and check the requests in
 * the shell and which dialogs are still on the desktop.
 */
#include "editor/documents/save_load_dlg.h"
#include "editor/tools/save_dialogs.h"

#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "platform/os_file.h"
#include "session/game_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Counts the questions, so a test can tell that one was asked before a request was made.
int32_t g_DesktopAsked = 0;
int32_t SayYesOnDesktop(const char*, const char*) {
    ++g_DesktopAsked;
    return kAnswerYes;
}

// The shipped dialog layouts over a user folder with two scenario packs, on a desktop.
struct SaveDialogEnv {
    SaveDialogEnv() : env(1024, 768) {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        user = path;
        fs::create_directories(user / "scenarios");
        // The upper-case extension has to be listed like the lower-case one, and the text file has
        // to be left out.
        for (const char* name : {"scenarios/Hills.bfhp", "scenarios/coast.BFHP", "scenarios/notes.txt"})
            std::ofstream(user / name) << "x";
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("", user.string());
        MountOSFolder("editorini/", content + "/editorini");
        MountOSFolder("menuini/", content + "/menuini");
        MountOSFolder("data/", content + "/data");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        // The cache is made anew with its loader once the mounts are there, so nothing from an
        // earlier test stays in it.
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        SetEditorUI({&env.ws, env.desktop, nullptr});
        SetEditorQuestionHook(SayYesOnDesktop);
        ResetShell();
        g_DesktopAsked = 0;
    }
    // The installed UI points into env, so it is cleared here, before env is destroyed with the
    // other members.
    ~SaveDialogEnv() {
        SetEditorQuestionHook(nullptr);
        SetEditorUI({});
        ResetShell();
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(user, ec);
    }
    std::vector<std::string> Rows(CZRUISaveLoadDlg* dialog) {
        std::vector<std::string> rows;
        if (auto* l = dialog->GetControlAs<CUISList>(kSaveLoadList))
            for (uint32_t i = 0; i < l->ItemCount(); ++i) rows.emplace_back(l->Item(static_cast<int32_t>(i))->text);
        return rows;
    }
    // Compares addresses only and never reads the given window, so it can be asked about a dialog
    // that has closed itself.
    bool OnDesktop(CWindow* window) {
        for (CWindow* w = env.desktop->FirstChild(); w; w = w->Next())
            if (w == window) return true;
        return false;
    }

    window_test::DesktopEnv env;
    fs::path user;
};

}  // namespace

TEST(SaveDialogsOnTheDesktop, PickingAPackAndEnterSavesOverItAfterTheQuestion) {
    SaveDialogEnv d;
    CZRUISaveLoadDlg* dialog = OpenSaveDialog("scenarios", "bfhp", false);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->HasStyle(DLG_MODAL | WS_VISIBLE));
    EXPECT_EQ(d.env.desktop->GetFocus(), dialog->FindChild(kSaveLoadName)) << "typing goes into the name";
    // The names come without extension and sorted without regard to case: by plain character codes
    // "Hills" would stand before "coast".
    EXPECT_EQ(d.Rows(dialog), (std::vector<std::string>{"coast", "Hills"}));

    // Choosing a row copies its name into the text field.
    auto* list = dialog->GetControlAs<CUISList>(kSaveLoadList);
    ASSERT_NE(list, nullptr);
    // Row 1 is "Hills". The change event is sent by hand to drive the dialog as a user's click
    // would.
    list->SelectItem(1, 1, 0, 0);
    list->SendEvent(dialog, LN_SELCHANGED, 0, 0);
    EXPECT_EQ(dialog->GetTypedName(), "Hills");

    // Enter accepts: the pack exists, so the question comes first; the dialog closes itself.
    dialog->OnKey(EV_KEYDOWN, kKeyEnter, 0);
    EXPECT_EQ(g_DesktopAsked, 1);
    EXPECT_TRUE(GetShell().saveRequest);
    EXPECT_EQ(GetShell().requestName, "scenarios/Hills");
    EXPECT_FALSE(d.OnDesktop(dialog));
}

TEST(SaveDialogsOnTheDesktop, EscapeLeavesWithoutARequestAndTheImportDialogOnlyMarksItselfDone) {
    SaveDialogEnv d;
    CZRUISaveLoadDlg* open = OpenLoadDialog("scenarios/", "bfhp");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->IsOpenDialog());
    open->OnKey(EV_KEYDOWN, kKeyEscape, 0);
    EXPECT_FALSE(d.OnDesktop(open));
    EXPECT_FALSE(GetShell().loadRequest);

    // Enter with an empty name does nothing and keeps the dialog.
    CZRUISaveLoadDlg* again = OpenLoadDialog("scenarios/", "bfhp");
    ASSERT_NE(again, nullptr);
    again->OnKey(EV_KEYDOWN, kKeyEnter, 0);
    EXPECT_TRUE(d.OnDesktop(again));
    EXPECT_FALSE(GetShell().loadRequest);
    // Closes the second dialog before its desktop goes away.
    again->OnKey(EV_KEYDOWN, kKeyEscape, 0);

    // Lives on the stack, which works only because an import dialog does not delete itself. It is
    // declared after the desktop and so destroyed before it.
    CZRUISaveLoadDlg import(d.env.desktop, "scenarios/", "bfhp", true, true, false, 0);
    import.OnKey(EV_KEYDOWN, kKeyEscape, 0);
    EXPECT_TRUE(import.IsDone());
    EXPECT_TRUE(d.OnDesktop(&import));
}
