/*
 * Drives template dialogs through a simulated desktop: mouse and key events go in, and the tests
 * check child styles, toggle states, focus and results. Children are mostly built by hand with ids
 * whose bytes select the behaviour under test, while the message box tests load real template
 * files. Because RunMessageDialog blocks until it has an answer, those tests act from its idle
 * function, which finds the box as the desktop's first child, inspects it and sends the click or
 * key that ends it. Values needed later are copied out there, since the box is deleted before the
 * call returns.
 */
#include "engine/ui/ui_template_dialog.h"

#include "engine/core/crc32.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_loader_test_support.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ui_template_dialog_test {

using ui_test::NoteWindow;
using window_test::DesktopEnv;
using window_test::R;

// A press and release in the middle of the window, then the queue delivers what they posted.
void Click(DesktopEnv& env, CWindow* w) {
    const TRect16& r = w->Rect();
    // The point is computed before any event is sent, because the click may end with the window
    // being destroyed.
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    env.Mouse(EV_MOUSEMOVE, static_cast<int16_t>(x), static_cast<int16_t>(y));
    env.Mouse(EV_LBUTTONDOWN, static_cast<int16_t>(x), static_cast<int16_t>(y));
    env.Mouse(EV_LBUTTONUP, static_cast<int16_t>(x), static_cast<int16_t>(y));
    env.ws.Pump();
}

TEST(CUITemplateDialog, NamesComeFromThePathsFilePart) {
    struct Case {
        const char* path;
        const char* name;
        const char* params;
    };
    // The cases cover a bare file name, both separators, a name with two dots and an overlong one.
    // The last has 44 characters before its extension, so the name stops after 40 and the
    // parameter section after 32.
    const Case cases[] = {
        {"options.ini", "options", "options Params"},
        {"data/menus/options.ini", "options", "options Params"},
        {"data\\menus\\options.ini", "options", "options Params"},
        {"a.b.ini", "a", "a Params"},
        {"menus/abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH.ini", "abcdefghijklmnopqrstuvwxyz0123456789ABCD",
         "abcdefghijklmnopqrstuvwxyz012345 Params"},
    };
    for (const Case& c : cases) {
        std::string name, params;
        TemplateNamesFromPath(c.path, &name, &params);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(params, c.params) << c.path;
    }
    DesktopEnv env;
    auto* dialog = new CUITemplateDialog(env.desktop, kEmptyRect16, 0);
    // An empty and a null path are both refused before any file is opened.
    EXPECT_EQ(dialog->LoadFromFile("", nullptr, nullptr, kUITypeTable), ERR_BADPARAMS);
    EXPECT_EQ(dialog->LoadFromFile(nullptr, nullptr, nullptr, kUITypeTable), ERR_BADPARAMS);
    // The reported class name is the general one, while the cast still finds the exact class: the
    // two answers come from different functions.
    EXPECT_STREQ(dialog->GetClassName(), "CUIDialog");
    EXPECT_EQ(ZrCast<CUITemplateDialog>(dialog), dialog);
    delete dialog;
}

TEST(CUITemplateDialog, ACloseButtonClosesWithItsResult) {
    DesktopEnv env;
    auto* owner = new NoteWindow(env.desktop, R(0, 0, 399, 299));
    auto* dialog = new CUITemplateDialog(owner, R(10, 10, 209, 109), WS_VISIBLE);
    CUIDialog* alive = dialog;
    // The dialog deletes itself on closing, so the test watches this pointer and has no delete of
    // its own.
    dialog->SetOwnerRef(&alive);
    auto* close = new CUIButton(dialog, R(20, 20, 59, 39), WS_VISIBLE, 0x10081, 0);
    dialog->Open();
    Click(env, close);
    EXPECT_EQ(alive, nullptr);
    // The owner is told once, with the button's offset as the result: 0x10081 - 0x10080 = 1.
    const std::vector<ui_test::Note> closing = owner->With(EV_DIALOGCLOSING);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].p1, 1);
}

TEST(CUITemplateDialog, RadioGroupsKeepOneButtonOn) {
    DesktopEnv env;
    auto* dialog = new CUITemplateDialog(env.desktop, R(0, 0, 299, 199), WS_VISIBLE);
    std::vector<CUIButton*> radios;
    for (uint32_t id : {0x20105u, 0x20106u, 0x20107u}) {
        // The low two bits of the ids are 1, 2 and 3, which puts the tops at 30, 50 and 70. The
        // buttons are 16 pixels high and do not overlap, so a click hits exactly one.
        auto* b = new CUIButton(dialog, R(10, 10 + 20 * (id & 3), 25, 25 + 20 * (id & 3)), WS_VISIBLE, id, 0);
        b->SetToggleState(0, 0);
        radios.push_back(b);
    }
    // A button of another group stays as it is.
    auto* other = new CUIButton(dialog, R(100, 10, 115, 25), WS_VISIBLE, 0x20205, 0);
    other->SetImage(nullptr, -1, -1, "AABBC", 2);
    other->SetToggleState(1, 0);
    radios[0]->SetImage(nullptr, -1, -1, "AABBC", 2);
    radios[1]->SetImage(nullptr, -1, -1, "AABBC", 2);
    radios[2]->SetImage(nullptr, -1, -1, "AABBC", 2);
    dialog->Open();
    // A button is on in group 0x20200, but that must not count for group 0x20100.
    EXPECT_EQ(dialog->GetRadioIndex(0x20100), -1);
    Click(env, radios[1]);
    EXPECT_EQ(radios[0]->ToggleState(), 0);
    EXPECT_EQ(radios[1]->ToggleState(), 1);
    EXPECT_EQ(radios[2]->ToggleState(), 0);
    EXPECT_EQ(other->ToggleState(), 1);
    // The answer is the id's low byte, 6 for 0x20106, and not the button's position in the group.
    EXPECT_EQ(dialog->GetRadioIndex(0x20100), 6);
    EXPECT_EQ(dialog->GetRadioIndex(0x20200), 5);
    // The group id has index byte 0 and no button of its own; index 7 turns it into 0x20107 before
    // the group is toggled.
    dialog->SetRadioIndex(0x20100, 7);
    EXPECT_EQ(dialog->GetRadioIndex(0x20100), 7);
    EXPECT_EQ(radios[1]->ToggleState(), 0);
    dialog->SetRadioIndex(0x20105, 0);  // index 0 keeps the id's own
    EXPECT_EQ(dialog->GetRadioIndex(0x20100), 5);
    delete dialog;
}

TEST(CUITemplateDialog, PagesShowTheirControlsAndTabsFollow) {
    DesktopEnv env;
    auto* dialog = new CUITemplateDialog(env.desktop, R(0, 0, 299, 199), WS_VISIBLE);
    // The top byte places the controls: 0x01000010 is on page 1, 0x02000011 on page 2, and 0x10
    // has page 0 and so belongs to both.
    auto* pageOne = new CUIControl(dialog, R(10, 10, 20, 20), WS_VISIBLE, 0x01000010, 0, nullptr);
    auto* pageTwo = new CUIControl(dialog, R(10, 30, 20, 40), WS_VISIBLE, 0x02000011, 0, nullptr);
    auto* always = new CUIControl(dialog, R(10, 50, 20, 60), WS_VISIBLE, 0x10, 0, nullptr);
    // Hidden by its owner, not by a page: it stays hidden on its page.
    auto* ownerHidden = new CUIControl(dialog, R(10, 70, 20, 80), 0, 0x02000012, 0, nullptr);
    // The tabs have page byte 0, which keeps them visible on both pages. Their low 16 bits name
    // the page they show.
    auto* tab1 = new CUIButton(dialog, R(100, 10, 140, 20), WS_VISIBLE, 0x30001, 0);
    auto* tab2 = new CUIButton(dialog, R(150, 10, 190, 20), WS_VISIBLE, 0x30002, 0);
    tab1->SetImage(nullptr, -1, -1, "AABBC", 2);
    tab2->SetImage(nullptr, -1, -1, "AABBC", 2);
    dialog->Open();  // page 1
    EXPECT_EQ(dialog->Page(), 1u);
    EXPECT_TRUE(pageOne->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(pageTwo->HasStyle(WS_VISIBLE));
    // The mark proves that the page change hid this control, which is what allows it to come back
    // later.
    EXPECT_TRUE(pageTwo->HasStyle(kPageHiddenMark));
    EXPECT_EQ(tab1->ToggleState(), 0);
    EXPECT_EQ(tab2->ToggleState(), 1);

    Click(env, tab2);
    EXPECT_EQ(dialog->Page(), 2u);
    EXPECT_FALSE(pageOne->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(pageOne->HasStyle(kPageHiddenMark));
    EXPECT_TRUE(pageTwo->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(pageTwo->HasStyle(kPageHiddenMark));
    EXPECT_TRUE(always->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(always->HasStyle(kPageHiddenMark));
    // This control was invisible when page 1 was shown, so it got no mark, and showing its own
    // page does not reveal it.
    EXPECT_FALSE(ownerHidden->HasStyle(WS_VISIBLE));
    EXPECT_EQ(tab1->ToggleState(), 1);
    EXPECT_EQ(tab2->ToggleState(), 0);
    EXPECT_EQ(dialog->FirstChild(), tab2);  // the shown page's tab lies on top
    delete dialog;
}

TEST(CUITemplateDialog, TabMovesTheFocusInCreationOrderAndWraps) {
    DesktopEnv env;
    auto* dialog = new CUITemplateDialog(env.desktop, R(0, 0, 299, 199), WS_VISIBLE);
    // Id 1 has page byte 0, so this control can take the focus on both pages and serves as the
    // fixed starting point.
    auto* first = new CUIControl(dialog, R(10, 10, 20, 20), WS_VISIBLE | WS_TABSTOP, 1, 0, nullptr);
    new CUIControl(dialog, R(10, 30, 20, 40), WS_VISIBLE, 2, 0, nullptr);  // no TABSTOP
    auto* otherPage = new CUIControl(dialog, R(10, 50, 20, 60), WS_VISIBLE | WS_TABSTOP, 0x02000003, 0, nullptr);
    auto* last = new CUIControl(dialog, R(10, 70, 20, 80), WS_VISIBLE | WS_TABSTOP, 0x01000004, 0, nullptr);
    dialog->Open();
    env.desktop->SetFocus(first);
    // The key code travels in the upper 16 bits of the event's first parameter, as it does for a
    // real key release.
    auto tab = [&] { env.sw->SendEvent(EV_KEYUP, static_cast<intptr_t>(kTabKeyParam), 0, nullptr); };
    tab();
    EXPECT_EQ(env.desktop->GetFocus(), last);  // past the control without TABSTOP and page 2's
    tab();
    EXPECT_EQ(env.desktop->GetFocus(), first);  // wrapped
    // Ctrl+Tab is not a focus move.
    env.ws.keysDown.push_back(17);
    tab();
    EXPECT_EQ(env.desktop->GetFocus(), first);
    env.ws.keysDown.clear();
    dialog->ShowPage(2);
    tab();
    // From the first control the walk skips the one without TABSTOP and stops at the page 2
    // control, which was passed over while page 1 was shown.
    EXPECT_EQ(env.desktop->GetFocus(), otherPage);
    delete dialog;
}

// -1 means that the filter has no answer and the key takes its normal course; any other value
// becomes the box's result.
int32_t EscapeFilter(uint32_t key, uint32_t /*character*/) { return key == kKeyEscape ? 27 : -1; }

TEST(RunMessageDialog, AnswersTheClickedButtonOrTheKeyFilter) {
    ui_loader_test::GalleryScope scope;
    DesktopEnv env(640, 480);
    // A dialog that was there before the box. Finding it as first child again afterwards shows
    // that the box was removed.
    auto* below = new CUIDialog(env.desktop, R(0, 0, 639, 479), WS_VISIBLE);
    EXPECT_FALSE(MessageDialogActive());

    // The idle function clicks "Yes" (id 0x75ee) once the dialog is up.
    int idles = 0;
    bool activeWhileRunning = false;
    std::string shownText;
    auto clickYes = [&] {
        ++idles;
        activeWhileRunning = MessageDialogActive();
        // The box is brought to the top before the loop starts, which makes it the desktop's first
        // child.
        auto* dialog = ZrCast<CUIMessageDialog>(env.desktop->FirstChild());
        ASSERT_NE(dialog, nullptr);
        char text[64];
        // The comma joins both steps under the if, so the text is copied only when the control
        // exists.
        if (auto* t = dialog->GetControlAs<CUITextW>(5)) t->GetText(text, sizeof text), shownText = text;
        EXPECT_TRUE(dialog->HasStyle(DLG_MODAL | WS_VISIBLE));
        Click(env, dialog->FindChild(0x75ee));
    };
    // 0x75ee lies outside the close range and its kind byte is 0, so no built-in action applies
    // and the id itself is the result.
    EXPECT_EQ(RunMessageDialog(&env.ws, "message.ini", "Really?", 5, clickYes, kUITypeTable, nullptr), 0x75ee);
    EXPECT_GE(idles, 1);
    EXPECT_TRUE(activeWhileRunning);
    EXPECT_EQ(shownText, "Really?");
    EXPECT_FALSE(MessageDialogActive());
    EXPECT_EQ(env.desktop->FirstChild(), below);  // the dialog is gone

    // A key filter that answers 27 for Escape ends the dialog with 27; other keys go on.
    auto pressKeys = [&] {
        // The letter key comes first: had the filter's -1 been taken for an answer, the Escape
        // behind it could not produce 27.
        env.sw->SendEvent(EV_KEYUP, static_cast<intptr_t>(65u << 16), 0, nullptr);
        env.sw->SendEvent(EV_KEYUP, static_cast<intptr_t>(kKeyEscape << 16), 0, nullptr);
    };
    EXPECT_EQ(RunMessageDialog(&env.ws, "message.ini", "Escape?", 5, pressKeys, kUITypeTable, EscapeFilter), 27);

    // A close button of the template reports its id and leaves the deleting to the loop.
    auto clickClose = [&] { Click(env, env.desktop->FirstChild()->FindChild(0x10081)); };
    // The full id comes back, where an ordinary template dialog would close with 1.
    EXPECT_EQ(RunMessageDialog(&env.ws, "message.ini", "", 5, clickClose, kUITypeTable, nullptr), 0x10081);
    // When the template cannot be loaded, the call ends before its loop, so the null idle function
    // is not needed.
    EXPECT_EQ(RunMessageDialog(&env.ws, "no-such.ini", "", 5, nullptr, kUITypeTable, nullptr), -1);
    EXPECT_EQ(RunMessageDialog(nullptr, "message.ini", "", 5, nullptr, kUITypeTable, nullptr), -1);
    EXPECT_EQ(env.desktop->FirstChild(), below);
}

// A long question wraps at its text control's width, and the box grows to show every line, its
// buttons moved below the text; the picture is pinned.
TEST(RunMessageDialog, ALongQuestionWrapsAndIsShownWhole) {
    ui_loader_test::GalleryScope scope;
    DesktopEnv env(640, 480);
    const char* question =
        "The map has changed since it was last saved. Do you want to save the changes before you "
        "open another map, or leave them and go on?";
    int32_t lines = 0, lineHeight = 0;
    TRect16 text{}, yes{}, box{};
    uint32_t crc = 0;
    // Runs while the box is up and copies its measures into the outer variables, because the
    // controls no longer exist when the expectations below are checked.
    auto look = [&] {
        auto* dialog = ZrCast<CUIMessageDialog>(env.desktop->FirstChild());
        ASSERT_NE(dialog, nullptr);
        auto* t = dialog->GetControlAs<CUITextW>(5);
        ASSERT_NE(t, nullptr);
        lines = t->GetLineCount();
        lineHeight = t->LineHeight();
        text = t->Rect();
        yes = dialog->FindChild(0x75ee)->Rect();
        box = dialog->Rect();
        env.Idle();
        CBitmap* back = env.sw->BackBitmap();
        uint8_t* base = back->Lock();
        // Only the box's own pixels enter the checksum, row by row, each call continuing from the
        // last value. A pixel takes 2 bytes, so a row of 220 pixels adds 440.
        for (int32_t y = box.top; y <= box.bottom; ++y)
            crc = Crc32(back->AddressIn(base, box.left, y), static_cast<size_t>(box.right - box.left + 1) * 2, crc);
        back->Unlock();
        // Setting this environment variable to a file name writes the whole back bitmap there as a
        // binary PPM picture, which helps to see what changed when the checksum differs.
        if (const char* dump = std::getenv("ZR_DUMP_QUESTION")) {
            FILE* f = std::fopen(dump, "wb");
            std::fprintf(f, "P6 %d %d 255\n", back->Width(), back->Height());
            for (int32_t y = 0; y < back->Height(); ++y)
                for (int32_t x = 0; x < back->Width(); ++x) {
                    const uint32_t p = back->GetPixel(x, y);
                    // Each pixel holds 5 bits per colour, with red on top. Shifting left by 3
                    // spreads 0..31 over 0..248, so 0x7C00 becomes red 248 with no green or blue.
                    const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 10 & 31) << 3),
                                                  static_cast<unsigned char>((p >> 5 & 31) << 3), static_cast<unsigned char>((p & 31) << 3)};
                    std::fwrite(rgb, 1, 3, f);
                }
            std::fclose(f);
        }
        // The click comes last: it ends the loop, and the box must not be read after that.
        Click(env, dialog->FindChild(0x75ee));
    };
    EXPECT_EQ(RunMessageDialog(&env.ws, "question.ini", question, 5, look, kUITypeTable, nullptr), 0x75ee);
    EXPECT_GT(lines, 2);  // wrapped, not one cut line
    // The control must be at least as high as its lines together, which is what the growing step
    // has to achieve.
    EXPECT_GE(text.bottom - text.top + 1, lines * lineHeight);
    EXPECT_GT(yes.top, text.bottom);
    EXPECT_LE(yes.bottom, box.bottom);
    // The long message adds height only; the width stays as the template and the title set it.
    EXPECT_EQ(box.right - box.left + 1, 220);  // as wide as laid out
    // Any change to the drawing, font or layout of the box alters this number, so an intended
    // change needs a new value, taken after looking at the picture.
    EXPECT_EQ(crc, 825500696u);
}

}  // namespace ui_template_dialog_test
