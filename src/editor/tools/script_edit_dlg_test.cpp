/*
 * Tests the check of script texts and the script editor dialog against a real script engine; the
 * dialog also gets a desktop over a temporary folder of scripts. The fixtures set process-wide
 * state (engine, mounts, loaders, editor UI, question hook) when built and reset it when
 * destroyed, so a test builds its fixture first and deletes the dialog before the fixture goes.
 * User actions are imitated by sending control events or inserting text, with queued events
 * delivered by hand. Runs of a script and questions to the user are counted in statics that the
 * tests compare.
 */
#include "editor/tools/script_edit_dlg.h"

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
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace script_edit_test {

namespace fs = std::filesystem;

// Raised from inside the script by the native, so a run is proved independently of what
// TScriptCheck::ran reports.
int g_Runs = 0;
int CountN(CScriptStack&, const ScriptOperand&) {
    ++g_Runs;
    return kNativeDone;
}
// A true registration result becomes 0 and a false one 1, which is what the callback hands back to
// Setup.
uint32_t RegisterCount(CScriptEngine& e) { return e.RegisterFunctionSig(CountN, "Count", "void") ? 0 : 1; }

// A script engine with the built-ins and Count().
struct Engine {
    Engine() {
        ResetScriptEngine();
        const ScriptModuleCallback modules[] = {RegisterCount};
        EXPECT_EQ(GetScriptEngine().Setup(modules, 1, nullptr), nullptr);
        g_Runs = 0;
    }
    // Takes down the engine first and the string store its scripts use after it.
    ~Engine() {
        ResetScriptEngine();
        ResetScriptStrings();
    }
};

TEST(ScriptCheck, TheFirstLineDeclaresTheSignature) {
    Engine engine;
    struct Case {
        const char* text;
        bool run, ok, ran;
        const char* message;
        int32_t line;
    };
    // A row with `run` false must leave `ran` false even for a void script. "// int" passes as a
    // check and fails with `run`, so `ok` depends on the request too. These failures come without
    // a place in the text, hence line -1.
    const Case cases[] = {
        {"// void\r\nCount();\r\n", true, true, true, "Compilation successful", -1},
        {"   // void\nCount();", false, true, false, "Compilation successful", -1},
        {"// int\nreturn 1;", false, true, false, "Compilation successful", -1},
        {"// int\nreturn 1;", true, false, false, "Cannot run non-void script", -1},
        {"void\nCount();", true, false, false, kFirstLineMessage, -1},
        {"/ void\nCount();", true, false, false, kFirstLineMessage, -1},
        {"void\n// later\nCount();", true, false, false, kFirstLineMessage, -1},
        {"// nosuchtype x\nCount();", true, false, false, "Incorrect script description", -1},
    };
    for (const Case& c : cases) {
        // Reset for each row, so the count below is exactly 1 or 0 and not a running total.
        g_Runs = 0;
        const TScriptCheck r = CheckScriptText(c.text, c.run);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.ran, c.ran) << c.text;
        EXPECT_EQ(g_Runs, c.ran ? 1 : 0) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text;
    }
    // A compile error names the compiler's text and the line of the whole text, from 0.
    const TScriptCheck bad = CheckScriptText("// void\nCount();\n  NoSuchFunction();\n", false);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.message, "Compilation successful");
    EXPECT_EQ(bad.line, 2);
}

// The shipped layout on a desktop over a folder of scripts.
struct EditorEnv {
    EditorEnv() : env(1024, 768) {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        user = path;
        fs::create_directories(user / "ai");
        std::ofstream(user / "ai" / "a.zs") << "// void\nCount();\n";
        // The upper-case extension must be listed and notes.txt must not, which gives the two
        // items the first editor test expects.
        std::ofstream(user / "ai" / "B.ZS") << "// void\n";
        std::ofstream(user / "ai" / "notes.txt") << "x";
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        // The temporary folder is mounted at the root, so "ai" is found there, while the dialog
        // template comes from the content folder under "data/".
        MountOSFolder("", user.string());
        MountOSFolder("data/", content + "/data");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        SetEditorUI({&env.ws, env.desktop, nullptr});
        // Answers in place of a message box, which would wait for a user.
        SetEditorQuestionHook(Answer);
        g_Answer = kAnswerYes;
        g_Asked = 0;
    }
    ~EditorEnv() {
        // This body runs before the members are destroyed, so the UI's pointers into `env` are
        // cleared while `env` still exists.
        SetEditorQuestionHook(nullptr);
        SetEditorUI({});
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        fs::remove_all(user, ec);
    }
    static int32_t Answer(const char*, const char* text) {
        ++g_Asked;
        g_Text = text;
        return g_Answer;
    }
    // No main loop runs in a test: queued events are handed out here, before a test looks at what
    // the dialog made of them.
    void Deliver() { env.queue.DispatchDue(0xFFFFFFFFu, 1000); }
    void Choose(CUIScriptEditDlg* d, int32_t row) {
        d->List()->SelectItem(-1, 0, 0, 0);
        d->List()->SelectItem(row, 1, 0, 0);
        // The dialog is told of the new selection by hand, with the event a list sends it.
        d->List()->SendEvent(d, LN_SELCHANGED, 0, 0);
        Deliver();
    }
    std::string Read(const char* name) {
        // Binary mode, so line ends are compared byte for byte as they were saved.
        std::ifstream in(user / "ai" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static inline int32_t g_Answer = kAnswerYes;
    static inline int32_t g_Asked = 0;
    static inline std::string g_Text;
    // Declared before `env`, so the script engine is built first and outlives the desktop.
    Engine engine;
    window_test::DesktopEnv env;
    fs::path user;
};

TEST(ScriptEditor, ListsTheFolderAndMarksAnEditOnceButNotALoad) {
    EditorEnv e;
    CUIScriptEditDlg* d = OpenScriptEditor("ai");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->List(), nullptr);
    ASSERT_EQ(d->List()->ItemCount(), 2u);
    // Byte order would put "B.ZS" first ('B' is 66, 'a' is 97); the expected order ignores case.
    EXPECT_STREQ(d->List()->Item(0)->text, "a.zs");
    EXPECT_STREQ(d->List()->Item(1)->text, "B.ZS");
    EXPECT_EQ(d->GetTitle(), "Script Editor ()");

    e.Choose(d, 0);
    EXPECT_EQ(d->GetCurrent(), 0);
    EXPECT_FALSE(d->IsModified());
    EXPECT_EQ(d->GetTitle(), "Script Editor (a.zs)");
    EXPECT_EQ(GetControlText(d->Text()), "// void\nCount();\n");

    // One typed character marks the file modified; a second changes nothing more.
    d->Text()->SetCursor(d->Text()->Length(), 0, 0);
    // Start and end are both the text's length, so nothing is replaced and the character is
    // appended.
    ASSERT_EQ(d->Text()->InsertText(d->Text()->Length(), d->Text()->Length(), u"x", 1, 0, true), nullptr);
    e.Deliver();
    EXPECT_TRUE(d->IsModified());
    EXPECT_EQ(d->GetTitle(), "Script Editor (a.zs) *");
    ASSERT_EQ(d->Text()->InsertText(d->Text()->Length(), d->Text()->Length(), u"y", 1, 0, true), nullptr);
    e.Deliver();
    EXPECT_TRUE(d->IsModified());

    // Choosing the current file again does nothing: no question, the edit stays.
    e.Choose(d, 0);
    EXPECT_EQ(EditorEnv::g_Asked, 0);
    EXPECT_EQ(GetControlText(d->Text()), "// void\nCount();\nxy");

    // Another file asks first; Yes saves the edit.
    e.Choose(d, 1);
    EXPECT_EQ(EditorEnv::g_Asked, 1);
    // The edit must reach a.zs before the other file's text replaces it in the control.
    EXPECT_EQ(e.Read("a.zs"), "// void\nCount();\nxy");
    EXPECT_EQ(d->GetCurrent(), 1);
    EXPECT_FALSE(d->IsModified());
    delete d;
}

TEST(ScriptEditor, RunsAVoidScriptAndShowsTheDescriptionMessage) {
    EditorEnv e;
    // A trailing slash names the same folder: row 0 is again a.zs, whose Count() makes the run
    // visible.
    CUIScriptEditDlg* d = OpenScriptEditor("ai/");
    ASSERT_NE(d, nullptr);
    e.Choose(d, 0);
    d->FindChild(kScriptEditRun)->SendEvent(d, BN_CLICK, 0, 0);
    EXPECT_EQ(g_Runs, 1);
    EXPECT_EQ(GetControlText(d->Messages()), "Compilation successful");

    SetControlText(d->Text(), "Count();\n// void\n");
    d->Text()->SetCursor(3, 0, 0);
    d->FindChild(kScriptEditCheck)->SendEvent(d, BN_CLICK, 0, 0);
    EXPECT_EQ(GetControlText(d->Messages()), kFirstLineMessage);
    // This message carries no line, so the check must leave the cursor where the user had it.
    EXPECT_EQ(d->Text()->Cursor(), 3);
    EXPECT_EQ(g_Runs, 1);
    delete d;
}

TEST(ScriptEditor, LongFilesAreKeptWholeAndFoldersStayInsideTheMounts) {
    EditorEnv e;
    // 8 bytes and then 36 for each added line: 2778 lines bring the text to 100016 bytes, the
    // first size not below 100000.
    std::string big = "// void\n";
    while (big.size() < 100000) big += "Count(); // a line of a long script\n";
    std::ofstream(e.user / "ai" / "a.zs", std::ios::binary) << big;
    CUIScriptEditDlg* d = OpenScriptEditor("ai");
    ASSERT_NE(d, nullptr);
    e.Choose(d, 0);
    EXPECT_EQ(GetControlText(d->Text()).size(), big.size());
    ASSERT_EQ(d->Save(), nullptr);
    EXPECT_EQ(e.Read("a.zs"), big);
    delete d;

    // A parent step, a leading slash, a backslash and a wildcard: each must be refused without a
    // window.
    for (const char* bad : {"../ai", "/etc", "ai\\x", "ai/*.zs"}) EXPECT_EQ(OpenScriptEditor(bad), nullptr) << bad;
}

}  // namespace script_edit_test
