/*
 * Tests the dialog editor in two layers. The DialogTemplateText tests call InsertControlText and
 * JumpTarget on the kDialog string without a window. The DialogEditor tests build an EditorEnv,
 * which mounts a temporary folder and the shipped content, and drive the real dialog by sending it
 * events. Text changes reach the dialog through the queue, so these tests call Deliver before they
 * check what follows from them. The first test pins the order of the script natives and their
 * module places.
 */
#include "editor/tools/dialog_edit_dlg.h"

#include "editor/tools/save_dialogs.h"
#include "editor/tools/script_edit_dlg.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "platform/os_file.h"
#include "script/game/script_modules.h"
#include "script/module_natives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dialog_edit_test {

namespace fs = std::filesystem;

// The numbers here feed the expected values below: OK stands at 10, 100 with size 80 x 20 and has
// the largest plain id, 0x2005. Title's id has a kind byte, and Last has no id and no section
// after it.
const char kDialog[] =
    "[Dlg Params]\n"
    "Font=data/fonts/zr7.apf\n"
    "\n"
    "[Dlg]\n"
    "Type=Dialog\n"
    "RectWH=0, 0, 200, 200\n"
    "\n"
    "[Dlg Objects]\n"
    "Title=\n"
    "OK=\n"
    "Last=\n"
    "\n"
    "[Title]\n"
    "Type=TextW\n"
    "Id=0x1007f\n"
    "Font=%Font%\n"
    "RectWH=10, 10, 100, 20\n"
    "\n"
    "[OK]\n"
    "Type=TextW\n"
    "Font=%Font%\n"
    "Id=0x2005\n"
    "RectWH=10, 100, 80, 20\n"
    "HAlign=1, 0, 0\n"
    "VAlign=0, 1, 0\n"
    "\n"
    "[Last]\n"
    "Type=TextW\n"
    "Font=%Font%\n"
    "RectWH=0, 0, 10, 10\n";

// Has no rectangle, alignment or id, since InsertControlText appends these itself.
const char kTml[] = "Type=TextW\nFont=%Font%\n";

// Compiled code calls natives by index: the editors' rows and places are frozen.
TEST(DeveloperEditors, RegistrationOrderIsFrozenInTheirPlaces) {
    // Joins name and signature, so a changed signature fails the comparison just as a changed
    // order does.
    auto rows = [](const TModuleNative* (*get)(size_t*)) {
        size_t count = 0;
        const TModuleNative* r = get(&count);
        std::vector<std::string> out;
        for (size_t i = 0; i < count; ++i) out.push_back(std::string(r[i].name) + " (" + r[i].sig + ")");
        return out;
    };
    EXPECT_EQ(rows(GetScriptEditorNatives),
              (std::vector<std::string>{"_ScriptEditor (void)", "_ScriptEditor (void, str folder)"}));
    EXPECT_EQ(rows(GetDialogEditorNatives),
              (std::vector<std::string>{"_DialogEditor (void)", "_DialogEditor (void, str folder)", "_de (void)"}));
    FillScriptEditorModuleSlot();
    FillDialogEditorModuleSlot();
    size_t count = 0;
    const ScriptModuleCallback* modules = GetScriptModuleCallbacks(&count);
    EXPECT_EQ(kScriptEditModuleIndex, 9u);
    EXPECT_EQ(kDialogEditModuleIndex, 10u);
    EXPECT_EQ(modules[kScriptEditModuleIndex], &RegisterScriptEditorFunctions);
    EXPECT_EQ(modules[kDialogEditModuleIndex], &RegisterDialogEditorFunctions);
    // The module slots are shared by the whole process, so they are put back for the tests that
    // follow.
    ResetScriptModuleSlots();
}

TEST(DialogTemplateText, InsertingAControlNextToAnother) {
    struct Case {
        TControlInsert in;
        const char* message;
    };
    // The fields are name, relative, distance, page and placement. "title" shows that the check
    // for an existing name ignores case, and placement 7 is outside 0 to 4.
    const Case refused[] = {
        {{"", "OK", 4, 0, 1}, kInsertFieldsMessage},
        {{"New", " ", 4, 0, 1}, kInsertFieldsMessage},
        {{"Title", "OK", 4, 0, 1}, kInsertExistsMessage},
        {{"title", "OK", 4, 0, 1}, kInsertExistsMessage},
        {{"New", "Missing", 4, 0, 1}, kInsertFailedMessage},
        {{"New", "Last", 4, 0, 1}, kInsertFailedMessage},  // no section follows the relative one
        {{"New", "OK", 4, 0, 7}, kInsertFailedMessage},
    };
    for (const Case& c : refused) {
        // Each case starts from a fresh copy, and the comparison after the call proves that a
        // refusal changes nothing.
        std::string text = kDialog;
        EXPECT_STREQ(InsertControlText(&text, kTml, c.in), c.message) << c.in.name << "/" << c.in.relative;
        EXPECT_EQ(text, kDialog);
    }

    // Below the OK control: its height plus the distance further down; VAlign's first and second
    // values change places (the second was the largest); the id follows the largest plain one.
    std::string text = kDialog;
    ASSERT_EQ(InsertControlText(&text, kTml, {"Cancel", "OK", 4, 0, 1}), nullptr);
    // Replacing zero characters inserts the new section in front of [Last], the section that
    // follows OK's. Its top is 100 + 20 + 4 = 124.
    const std::string want = std::string(kDialog).replace(
        std::string(kDialog).find("[Last]"), 0,
        "[Cancel]\nType=TextW\nFont=%Font%\nRectWH = 10, 124, 80, 20\nHAlign = 1, 0, 0\nVAlign = 1, 0, 0\nId = 0x2006\n\n");
    std::string expected = want;
    // "Last=" is the list line after "OK=", so the new entry is expected directly behind the
    // relative control's.
    expected.insert(expected.find("Last=\n"), "Cancel=\n");
    EXPECT_EQ(text, expected);

    struct Place {
        int32_t placement;
        const char* rect;
        const char* align;
    };
    // With distance 4: above is 100 - 24 = 76, left is 10 - 84 = -74, right is 10 + 84 = 94, and
    // inside is 80 - 8 by 20 - 8. HAlign stays the same for left and right because its middle
    // value is not the largest.
    const Place places[] = {
        {0, "RectWH = 10, 76, 80, 20", "HAlign = 1, 0, 0\nVAlign = 0, 0, 1"},
        {2, "RectWH = -74, 100, 80, 20", "HAlign = 1, 0, 0\nVAlign = 0, 1, 0"},
        {3, "RectWH = 94, 100, 80, 20", "HAlign = 1, 0, 0\nVAlign = 0, 1, 0"},
        {4, "RectWH = 14, 104, 72, 12", "HAlign = 1, 0, 0\nVAlign = 0, 1, 0"},
    };
    for (const Place& p : places) {
        std::string t = kDialog;
        ASSERT_EQ(InsertControlText(&t, kTml, {"New", "OK", 4, 0, p.placement}), nullptr) << p.placement;
        EXPECT_NE(t.find(p.rect), std::string::npos) << p.placement << "\n" << t;
        EXPECT_NE(t.find(p.align), std::string::npos) << p.placement << "\n" << t;
    }
    // A page without plain controls starts at 0x2002.
    std::string t = kDialog;
    // Page 2 is asked for, while OK's id 0x2005 has 0 in its top byte and so is not counted.
    ASSERT_EQ(InsertControlText(&t, kTml, {"New", "OK", 4, 2, 1}), nullptr);
    EXPECT_NE(t.find("Id = 0x2002\n"), std::string::npos);
}

TEST(DialogTemplateText, JumpBetweenTheControlListAndTheSections) {
    const std::string text = kDialog;
    size_t start = 0, end = 0;
    // From the list line "OK=" to the section header "[OK]", selected.
    ASSERT_TRUE(JumpTarget(text, text.find("OK=") + 1, &start, &end));
    EXPECT_EQ(text.substr(start, end - start), "[OK]");
    // From inside the OK section to its name in the list.
    ASSERT_TRUE(JumpTarget(text, text.find("Id=0x2005"), &start, &end));
    // The place is the name inside the list line, which here is also the start of that line.
    EXPECT_EQ(start, text.find("OK="));
    // Nowhere to go before the first section.
    EXPECT_FALSE(JumpTarget("no sections\n", 2, &start, &end));
}

// The shipped layout on a desktop over a folder of templates.
struct EditorEnv {
    EditorEnv() : env(1280, 1024) {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        user = path;
        fs::create_directories(user / "dlgs");
        // Binary mode keeps the line breaks as they are, so Read can be compared with kDialog byte
        // for byte.
        std::ofstream(user / "dlgs" / "Dlg.ini", std::ios::binary) << kDialog;
        // Must not show up in the editor's list, which takes ".ini" files.
        std::ofstream(user / "dlgs" / "notes.txt") << "x";
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        // The temporary folder is the root, so "dlgs/" leads into it, while the prefixes below
        // lead to the shipped content.
        MountOSFolder("", user.string());
        MountOSFolder("commonini/", content + "/commonini");
        MountOSFolder("interface/", content + "/interface");
        MountOSFolder("data/", content + "/data");
        MountOSFolder("fonts/", content + "/local/english/fonts");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        SetEditorUI({&env.ws, env.desktop, nullptr});
        // Stands in for the user, so a question is answered at once and can be counted.
        SetEditorQuestionHook(Answer);
        // The counter is static and would otherwise carry over from an earlier test.
        g_Asked = 0;
    }
    // The body runs before `env` is destroyed, so the editor UI drops its pointers to the window
    // system and desktop while both still exist.
    ~EditorEnv() {
        SetEditorQuestionHook(nullptr);
        SetEditorUI({});
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        // The error_code form does not throw on a failed removal, which matters inside a
        // destructor.
        fs::remove_all(user, ec);
    }
    static int32_t Answer(const char*, const char* text) {
        ++g_Asked;
        g_Text = text;
        return kAnswerCancel;
    }
    // Runs the queued events without a real wait, the delayed preview refresh among them.
    void Deliver() { env.queue.DispatchDue(0xFFFFFFFFu, 1000); }
    std::string Read(const char* name) {
        std::ifstream in(user / "dlgs" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Compares addresses without reading through `window`, so it can also be asked about a window
    // that was deleted.
    bool OnDesktop(CWindow* window) {
        for (CWindow* w = env.desktop->FirstChild(); w; w = w->Next())
            if (w == window) return true;
        return false;
    }
    static inline int32_t g_Asked = 0;
    static inline std::string g_Text;
    window_test::DesktopEnv env;
    fs::path user;
};

TEST(DialogEditor, OpensATemplateWithAPreviewAndMarksAnEditOnce) {
    EditorEnv e;
    CUIDialogEditDlg* d = OpenDialogEditor("dlgs/");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetMode(), CUIDialogEditDlg::kBrowsing);
    EXPECT_EQ(d->GetTitle(), "Dialog Editor");
    // One item for two files in the folder: notes.txt is filtered out.
    ASSERT_EQ(d->List()->ItemCount(), 1u);
    EXPECT_STREQ(d->List()->Item(0)->text, "Dlg.ini");
    EXPECT_EQ(d->CreateButtonCount(), 2u);
    EXPECT_NE(d->FindChild(kDlgEditCreateFirst + 1), nullptr);

    d->List()->SelectItem(0, 1, 0, 0);
    // Sent by hand with the list as its source, because OnEvent compares the source with m_List.
    d->List()->SendEvent(d, LN_SELCHANGED, 0, 0);
    // Delivers the text change caused by loading. It has to use up m_Loading here, or the file
    // would not stay unmodified and the next edit would not be seen as the first.
    e.Deliver();
    EXPECT_EQ(d->GetMode(), CUIDialogEditDlg::kEditing);
    EXPECT_EQ(d->GetPath(), "dlgs/Dlg.ini");
    EXPECT_FALSE(d->IsModified());
    EXPECT_EQ(d->GetTitle(), "Dialog Editor (dlgs/Dlg.ini)");
    EXPECT_EQ(GetControlText(d->Text()), kDialog);
    CUITemplateDialog* preview = d->Preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(e.OnDesktop(preview));

    // One edit marks the file modified; the title says so; a second edit changes nothing more.
    CUITextW* t = d->Text();
    // Together with the blank inserted at position 1 below, this puts "; " in front of the text,
    // which is what the saved file must start with.
    ASSERT_EQ(t->InsertText(0, 0, u";", 1, 0, true), nullptr);
    e.Deliver();
    EXPECT_TRUE(d->IsModified());
    EXPECT_EQ(d->GetTitle(), "Dialog Editor (dlgs/Dlg.ini) *");
    ASSERT_EQ(t->InsertText(1, 1, u" ", 1, 0, true), nullptr);
    e.Deliver();
    EXPECT_TRUE(d->IsModified());
    // The refresh rebuilt the preview.
    EXPECT_NE(d->Preview(), nullptr);

    // Closing asks first; Cancel keeps the dialog.
    d->FindChild(kIdCloseFirst)->SendEvent(d, BN_CLICK, 0, 0);
    // Two edits were made, but closing asks just once.
    EXPECT_EQ(EditorEnv::g_Asked, 1);
    EXPECT_EQ(EditorEnv::g_Text, "Save changes?");
    EXPECT_TRUE(e.OnDesktop(d));
    ASSERT_EQ(d->Save(), nullptr);
    // Checks the file on disk and not the control, so it covers the whole way from edit to write.
    EXPECT_EQ(e.Read("Dlg.ini"), std::string("; ") + kDialog);
    EXPECT_FALSE(d->IsModified());
    delete d;
    // The preview lives on the desktop beside the editor, so its absence shows that deleting the
    // editor took it along.
    EXPECT_FALSE(e.OnDesktop(preview));
}

TEST(DialogEditor, CreateButtonsRefuseAnExistingNameAndAMissingRelativeControl) {
    EditorEnv e;
    // Without the final slash the folder is accepted too.
    CUIDialogEditDlg* d = OpenDialogEditor("dlgs");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->OpenFile("dlgs/Dlg.ini"));
    e.Deliver();
    // The lambda returns nothing because ASSERT_NE leaves the function with a plain return.
    auto set = [&](uint32_t id, const char* text) {
        auto* field = d->GetControlAs<CUITextW>(id);
        ASSERT_NE(field, nullptr) << id;
        SetControlText(field, text);
    };
    set(kDlgEditName, "Title");
    set(kDlgEditRelative, "OK");
    d->FindChild(kDlgEditCreateFirst)->SendEvent(d, BN_CLICK, 0, 0);
    EXPECT_EQ(d->LastMessage(), kInsertExistsMessage);
    // The message alone would not prove that the text control was left untouched.
    EXPECT_EQ(GetControlText(d->Text()), kDialog);

    set(kDlgEditName, "New");
    set(kDlgEditRelative, "Nowhere");
    // The name is free now, so it is the missing relative section that causes the refusal.
    d->FindChild(kDlgEditCreateFirst)->SendEvent(d, BN_CLICK, 0, 0);
    EXPECT_EQ(d->LastMessage(), kInsertFailedMessage);
    EXPECT_EQ(GetControlText(d->Text()), kDialog);

    set(kDlgEditRelative, "OK");
    d->FindChild(kDlgEditCreateFirst + 1)->SendEvent(d, BN_CLICK, 0, 0);
    // Read without Deliver: the insertion happens within the click itself, and just the modified
    // mark and the later refresh wait for the queue.
    const std::string text = GetControlText(d->Text());
    EXPECT_NE(text.find("New=\n"), std::string::npos);
    EXPECT_NE(text.find("[New]\nType=TextW\n"), std::string::npos) << text;  // interface/Text.tml
    delete d;
}

TEST(DialogEditor, FoldersStayInsideTheMounts) {
    EditorEnv e;
    // One case for each rule: a step up, a leading slash, a backslash and a wildcard.
    for (const char* bad : {"../", "/etc/", "dlgs\\", "*.ini"}) EXPECT_EQ(OpenDialogEditor(bad), nullptr) << bad;
    CUIDialogEditDlg* d = OpenDialogEditor("dlgs/");
    ASSERT_NE(d, nullptr);
    // Refused before the file is read, so the dialog stays in browsing mode.
    EXPECT_FALSE(d->OpenFile("../outside.ini"));
    EXPECT_EQ(d->GetMode(), CUIDialogEditDlg::kBrowsing);
    delete d;
}

}  // namespace dialog_edit_test
