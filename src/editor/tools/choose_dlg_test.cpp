/*
 * Tests the chooser from row splitting up to the script native that waits on it, then the folder
 * and terrain listings. ChooserEnv builds a desktop with the project's content mounted, and the
 * tests play the user by sending the events a list or button would send. Mounts, the resource
 * cache, the editor UI, the module slots and the basic game are global, so the tests that change
 * them put them back.
 */
#include "editor/tools/choose_dlg.h"
#include "editor/tools/dev_lists.h"
#include "editor/tools/save_dialogs.h"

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
#include "platform/os_file.h"
#include "engine/core/le.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_string.h"
#include "script/script_value.h"
#include "script/game/script_modules.h"
#include "session/basic_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace choose_dlg_test {

namespace fs = std::filesystem;

TEST(ChooserRows, BreaksAndLongLines) {
    const std::string long130(130, 'x');
    struct Case {
        std::string items;
        std::vector<std::string> rows;
    };
    // The second case mixes LF CR, a lone CR and a final CR LF, which adds no row. 130 characters
    // split into 126 and 4, while exactly 126 stay one row with no empty row after it.
    const Case cases[] = {
        {"one\r\ntwo\nthree", {"one", "two", "three"}},
        {"one\n\rtwo\rthree\r\n", {"one", "two", "three"}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {}},
        {long130 + "\nz", {std::string(126, 'x'), "xxxx", "z"}},
        {std::string(126, 'y') + "\nz", {std::string(126, 'y'), "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitChooserRows(c.items.c_str()), c.rows) << c.items;
}

// The shipped layouts on a desktop.
struct ChooserEnv {
    // env is built before this body runs, so the desktop already exists. Any earlier resource
    // cache is deleted before the loader is set on the current one.
    ChooserEnv() : env(1024, 768) {
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("commonini/", content + "/commonini");
        MountOSFolder("data/", content + "/data");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
    }
    // The body runs before env is destroyed, so the cache and the loaders go while the desktop is
    // still there.
    ~ChooserEnv() {
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
    }
    // Compares addresses only and does not dereference window, so it can be asked about a dialog
    // that has been deleted.
    bool OnDesktop(CWindow* window) {
        for (CWindow* w = env.desktop->FirstChild(); w; w = w->Next())
            if (w == window) return true;
        return false;
    }
    std::vector<std::string> Rows(CUIChooseDlg* d) {
        std::vector<std::string> rows;
        CUISList* list = d->GetList();
        for (uint32_t i = 0; list && i < list->ItemCount(); ++i) rows.emplace_back(list->Item(static_cast<int32_t>(i))->text);
        return rows;
    }
    window_test::DesktopEnv env;
};

TEST(ChooserOnTheDesktop, AChosenRowIsTheAnswer) {
    ChooserEnv e;
    CZRChooser chooser(e.env.desktop, "Pick one", "one\r\ntwo\nthree");
    CUIChooseDlg* d = chooser.Dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(e.OnDesktop(d));
    EXPECT_EQ(e.Rows(d), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(d->Rect().left, 100);
    EXPECT_EQ(d->Rect().top, 100);
    EXPECT_EQ(d->Rect().right, 420);
    EXPECT_EQ(d->Rect().bottom, 580);
    auto* title = d->GetControlAs<CUITextW>(kIdTitle);
    ASSERT_NE(title, nullptr);
    char text[64] = {};
    ASSERT_EQ(title->GetText(text, sizeof text), nullptr);
    EXPECT_STREQ(text, "Pick one");
    EXPECT_FALSE(chooser.IsClosed());

    // Index 1 is the second row, "two". The test sends the selection event itself, with the list
    // as its source, because the dialog takes its answer from that event.
    d->GetList()->SelectItem(1, 1, 0, 0);
    d->GetList()->SendEvent(d, LN_SELCHANGED, 0, 0);
    EXPECT_TRUE(chooser.IsClosed());
    EXPECT_EQ(chooser.GetChoice(), "two");
    chooser.Close();
    // d is a dangling pointer by now and serves only as an address to look for. The answer
    // outlives the dialog because Close copied it.
    EXPECT_FALSE(e.OnDesktop(d));
    EXPECT_EQ(chooser.GetChoice(), "two");
}

TEST(ChooserOnTheDesktop, CancelAnswersEmptyAndLeavesTheDialogToItsOwner) {
    ChooserEnv e;
    CZRChooser chooser(e.env.desktop, "Pick one", "a\r\nb\r\n");
    CUIChooseDlg* d = chooser.Dialog();
    ASSERT_NE(d, nullptr);
    CWindow* cancel = d->FindChild(kIdCloseFirst);
    ASSERT_NE(cancel, nullptr);
    cancel->SendEvent(d, BN_CLICK, 0, 0);
    EXPECT_TRUE(chooser.IsClosed());
    EXPECT_EQ(chooser.GetChoice(), "");
    EXPECT_TRUE(e.OnDesktop(d));  // the button does not close it
    // When the desktop goes first, the owner is told.
    delete d;
    // The dialog's destructor reported to the chooser, which dropped its pointer and so does not
    // delete the dialog a second time.
    EXPECT_EQ(chooser.Dialog(), nullptr);
    EXPECT_TRUE(chooser.IsClosed());
}

// _Choose from a script's stack: the chooser shows the rows of the items; Cancel answers "" and a
// chosen row answers itself; the dialog goes when the script goes on.
TEST(ChooserOnTheDesktop, ChooseWaitsForTheAnswerAndHandsItToTheScript) {
    ChooserEnv e;
    // The native opens its dialog on this desktop. The setting is cleared at the end of the test,
    // since it points into e.
    SetEditorUI({&e.env.ws, e.env.desktop, nullptr});
    size_t count = 0;
    // Entry 0 is _Choose; the registration order test below holds it there.
    const ScriptNative choose = GetDevListNatives(&count)[0].fn;
    std::vector<uint8_t> memory(512, 0);
    CScriptStack st;
    st.base = memory.data();
    st.size = static_cast<uint32_t>(memory.size());
    struct Case {
        int32_t row;  // -1: Cancel
        const char* answer;
    };
    for (const Case& c : {Case{-1, ""}, Case{2, "three"}}) {
        PushScriptStr(st, NewScriptString("Pick"));
        PushScriptStr(st, NewScriptString("one\r\ntwo\nthree"));
        // Above the two strings lie four bytes for the chooser's handle and one flag byte, 1 on
        // the first call. Top(5) therefore reaches the handle that the first call writes, and
        // Top(1) the flag.
        st.PushZeros(4);
        st.PushU8(1);
        ASSERT_EQ(choose(st, ScriptOperand{}), kNativeAgain);
        CZRChooser* chooser = FindChooseDialog(LoadLE32(st.Top(5)));
        ASSERT_NE(chooser, nullptr);
        CUIChooseDlg* d = chooser->Dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(e.Rows(d), (std::vector<std::string>{"one", "two", "three"}));
        // The flag is cleared for the repeated calls, which go on waiting for the same chooser.
        // Nothing has been decided yet, so the native asks to be called again.
        st.Top(1)[0] = 0;
        EXPECT_EQ(choose(st, ScriptOperand{}), kNativeAgain);
        if (c.row < 0) {
            d->FindChild(kIdCloseFirst)->SendEvent(d, BN_CLICK, 0, 0);
        } else {
            d->GetList()->SelectItem(c.row, 1, 0, 0);
            d->GetList()->SendEvent(d, LN_SELCHANGED, 0, 0);
        }
        // Once there is an answer, the native deletes the dialog and leaves the answer string on
        // the stack.
        ASSERT_EQ(choose(st, ScriptOperand{}), kNativeDone);
        EXPECT_FALSE(e.OnDesktop(d));
        ScriptStringBlock* answer = PopScriptStr(st);
        EXPECT_STREQ(ScriptStringText(answer), c.answer);
        ReleaseScriptString(answer);
        // Both arguments, the handle and the flag have been consumed, and the answer was popped
        // above.
        EXPECT_EQ(st.sp, 0u);
    }
    SetEditorUI({});
}

TEST(DevLists, RegistrationOrderIsFrozenInTheEditorListsPlace) {
    size_t count = 0;
    const TModuleNative* rows = GetDevListNatives(&count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.emplace_back(rows[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"_Choose", "_ListClasses", "_ListFolder", "_ListFolderEx", "_ListTerrains"}));
    // _Choose is latent: it may return kNativeAgain and be called again until the user decides.
    EXPECT_TRUE(rows[0].latent);
    // Filling the slot changes the global module table, which is reset at the end of the test.
    FillDevListsModuleSlot();
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    EXPECT_EQ(kDevListsModuleIndex, 11u);
    EXPECT_EQ(modules[kDevListsModuleIndex], &RegisterDevListFunctions);
    ResetScriptModuleSlots();
}

TEST(DevLists, FolderListsStayInsideTheMountsAndFilterBySuffix) {
    std::string path;
    ASSERT_EQ(os::MakeTempFolder(&path), 0);
    const fs::path root = path;
    fs::create_directories(root / "dlg" / "sub");
    // The suffix of Main.INI differs from ".ini" in case and must still match, while x.ini.bak has
    // ".ini" in the middle and must not.
    for (const char* name : {"dlg/Main.INI", "dlg/notes.txt", "dlg/x.ini.bak"}) std::ofstream(root / name) << "x";
    ResetMountsForTests();
    InitMounts(8);
    ASSERT_EQ(MountOSFolder("", root.string()), nullptr);

    EXPECT_EQ(ListFolderEx("dlg/", ".ini"), "Main.INI");
    // Without a pattern the subfolder is listed too, and the names come back sorted although sub
    // was created first.
    EXPECT_EQ(ListFolder("dlg/"), "Main.INI\nnotes.txt\nsub\nx.ini.bak");
    EXPECT_EQ(ListFolder("dlg/*.txt"), "notes.txt");
    EXPECT_EQ(ListFolder("dlg/M*.ini"), "Main.INI");
    // The suffix is longer than the file names here, so nothing can match.
    EXPECT_EQ(ListFolderEx("dlg/", "a-very-long-suffix.ini"), "");
    EXPECT_EQ(ListFolder("nowhere/"), "");
    // Parent steps, a leading slash and a backslash are refused by the pattern check, and the
    // listing is then empty.
    for (const char* bad : {"../", "dlg/../..", "/etc/", "dlg\\sub", ".."}) {
        EXPECT_FALSE(IsMountedPattern(bad)) << bad;
        EXPECT_EQ(ListFolder(bad), "") << bad;
    }
    // Only a path part that is exactly ".." is a parent step; "..x" is an ordinary name.
    EXPECT_TRUE(IsMountedPattern("dlg/..x/"));
    // The mount is dropped before the folder under it is removed.
    ResetMountsForTests();
    fs::remove_all(root);
}

TEST(DevLists, TerrainsEndEveryNameWithABreak) {
    ResetBasicGame();
    CZRBasicGame& g = GetBasicGame();
    // With no layers there is no break either. In the folder lists above a break only separates
    // names, while here it also follows the last one.
    EXPECT_EQ(ListTerrains(), "");
    g.terrainLayerCount = 2;
    g.terrainLayers[0].display = "Grass";
    g.terrainLayers[1].display = "Sand";
    EXPECT_EQ(ListTerrains(), "Grass\nSand\n");
    ResetBasicGame();
}

}  // namespace choose_dlg_test
