/*
 * Loads INI templates through the engine's type table and checks the controls that come out:
 * class, rectangle, style, ids, errors, log lines and what is given back afterwards. The gallery
 * test reads a template by file name into a dialog; the others hold their text in an IniReader,
 * put its reader on a section and call LoadControl or LoadTemplateTree. A null slot asks for a new
 * control under the parent, a filled slot for an existing one to be filled. Controls belong to
 * their parent window, so a test ends by deleting the parent or dialog, and counts of locks and
 * bitmaps that should be back to rest are read only after that.
 */
#include "engine/ui/ui_template_loaders.h"

#include "engine/graphics/drawable_button_image.h"
#include "engine/graphics/drawable_image.h"
#include "engine/graphics/drawable_text_image.h"
#include "engine/graphics/memory_dc.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_loader_test_support.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_spin_button.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_template_loaders_test {

using namespace ui_loader_test;
using window_test::DesktopEnv;
using window_test::R;

// The tree the gallery fixture makes: every control type, in file order, with the rectangles
// moved by the dialog's corner (20, 20). Children that fail or are missing are not there.
constexpr const char kGallerySnapshot[] =
    "CUIBkgnd (20,20)-(499,339) id 0 style 32 target 0\n"
    "CUITextW (36,28)-(335,43) id 1007f style 9200033 target 0\n"
    "CUIFrame (28,50)-(491,249) id 1e style 3 target 0\n"
    "CUIDarkFrame (320,60)-(479,119) id 1f style 103 target 0\n"
    "CUIControl (320,130)-(339,149) id 20 style 2 target 0\n"
    "CWindow (350,130)-(369,149) id 0 style 3 target 0\n"
    "CUIButton (36,260)-(115,279) id 30001 style 2 target 0\n"
    "CUIButton (120,260)-(199,279) id 30002 style 2 target 0\n"
    "CUIButton (40,60)-(55,75) id 1020105 style 2 target 0\n"
    "CUIButton (40,80)-(55,95) id 1020106 style 2 target 0\n"
    "CUIButton (40,100)-(55,115) id 1020107 style 2 target 0\n"
    "CUITextW (70,60)-(189,75) id 1000010 style 20780433 target 0\n"
    "CUITextW (70,82)-(129,97) id 1000011 style 4780433 target 0\n"
    "CUIControl (132,82)-(147,105) id 1000012 style 2 target 1000011\n"
    "CUITextW (40,60)-(239,99) id 2000020 style a00031 target 0\n"
    "CUISList (40,110)-(189,209) id 2000021 style 20b0433 target 0\n"
    "CUIScroll (192,126)-(207,193) id 2000022 style 90003 target 2000021\n"
    "CUIButton (192,110)-(207,125) id 2000023 style 2 target 2000022\n"
    "CUIButton (192,194)-(207,209) id 2000024 style 2 target 2000022\n"
    "CUIFrame (192,126)-(207,193) id 2000025 style 2 target 0\n"
    "CUIComboBox (220,60)-(309,77) id 1000013 style 402 target 0\n"
    "CUIComboBox::CUIComboDlg (220,60)-(309,77) id 0 style 3 target 0\n"
    "CUIImgButton (220,90)-(259,109) id 28 style 2 target 0\n"
    "CUIImgButton (220,120)-(309,141) id 29 style 20000002 target 0\n"
    "CUIButton (320,300)-(379,319) id 10080 style 403 target 0\n"
    "CUIButton (400,300)-(459,319) id 10081 style 403 target 0\n"
    "CUIControl (484,324)-(499,339) id 1000a style 2 target 0\n";

// Covers the whole path from file to finished tree. The snapshot compares class, rectangle, id,
// style and target of each window; the checks after it read properties that the dump does not
// print, so a new template key usually needs an expectation there as well.
TEST(LoadTemplateTree, TheGalleryFixtureMakesEveryControlType) {
    GalleryScope scope;
    DesktopEnv env(800, 600);
    // The dialog starts with an empty rectangle and style 0, so the corner, the visible bit and
    // the modal bit checked below can only have come from the template.
    auto* dialog = new CUITemplateDialog(env.desktop, kEmptyRect16, 0);
    // The gallery's only failing key is "Missing", which names no section: skipped silently.
    ASSERT_EQ(dialog->LoadFromFile("gallery.ini", nullptr, nullptr, kUITypeTable), nullptr);
    // The dump is compared as one string, so a change in creation order, or in a single style bit
    // of one control, fails here.
    EXPECT_EQ(DumpTree(dialog), kGallerySnapshot);

    // The dialog's own section: rectangle, visible and modal, limits, the Escape, Enter and
    // focus ids taken from the sections they name.
    EXPECT_EQ(dialog->Rect(), R(20, 20, 499, 339));
    // Masking with both bits and comparing with both demands that each is set; a plain non-zero
    // test would pass with only one of them.
    EXPECT_EQ(dialog->GetStyle() & (WS_VISIBLE | DLG_MODAL), WS_VISIBLE | DLG_MODAL);
    EXPECT_EQ(dialog->MinWidth(), 240);
    EXPECT_EQ(dialog->MinHeight(), 160);
    EXPECT_EQ(dialog->MaxWidth(), 800);
    EXPECT_EQ(dialog->MaxHeight(), kDialogMaxSize);
    EXPECT_EQ(dialog->EscId(), 0x10081u);
    EXPECT_EQ(dialog->EnterId(), 0x10080u);
    EXPECT_EQ(dialog->FocusId(), 0x10080u);

    // What the snapshot does not show.
    auto* plain = dialog->GetControlAs<CUIControl>(32);
    // The snapshot prints ids in hexadecimal, so id 32 here is its CUIControl with id 20; likewise
    // 30, 40 and 41 below are 1e, 28 and 29. The lookup also casts to the asked class, and the
    // assertion ends the test before a null result is used.
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->GetHelpText(), "A plain control");
    EXPECT_EQ(plain->UserData(), 7);
    EXPECT_EQ(plain->HAlign().before, 2);
    EXPECT_EQ(plain->HAlign().size, 0);
    auto* radio = dialog->GetControlAs<CUIButton>(0x01020105);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->ToggleState(), 1);
    EXPECT_EQ(radio->ToggleCount(), 2);
    auto* count = dialog->GetControlAs<CUITextW>(0x01000011);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->NumberMin(), -5);
    EXPECT_EQ(count->NumberMax(), 5);
    auto* frame = dialog->GetControlAs<CUIFrame>(30);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Row(), 1);
    EXPECT_EQ(frame->LeftWidth(), 8);
    EXPECT_EQ(frame->CentreWidth(), 32);
    auto* bar = dialog->GetControlAs<CUIScroll>(0x02000022);
    ASSERT_NE(bar, nullptr);
    // Scroll parts are linked in both directions. The bar holds the ids of its two buttons and of
    // the frame behind it, while in the snapshot both buttons have the bar, 2000022, as their
    // target. The bar in turn targets the list 2000021, whose ScrollId names the bar.
    EXPECT_EQ(bar->BackId(), 0x02000023u);
    EXPECT_EQ(bar->ForwardId(), 0x02000024u);
    EXPECT_EQ(bar->BackgroundId(), 0x02000025u);
    auto* list = dialog->GetControlAs<CUISList>(0x02000021);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ScrollId(), 0x02000022u);
    EXPECT_NE(list->Font(), nullptr);
    EXPECT_EQ(list->TextColor(4).red, 255);  // SelectedFontColor
    EXPECT_EQ(list->BackColor(4).blue, 120);
    auto* picture = dialog->GetControlAs<CUIImgButton>(40);
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(ZrCast<CBitmapImage>(picture->DrawnImage()), nullptr);
    EXPECT_EQ(picture->Image(), nullptr);  // the drawable image draws it now
    auto* colours = dialog->GetControlAs<CUIImgButton>(41);
    ASSERT_NE(colours, nullptr);
    // A button with both picture and text draws through two nested images: the text image is the
    // outer one and holds the button image as its inner one, so each layer is cast separately.
    auto* text = ZrCast<CTextImage>(colours->DrawnImage());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text(), "Apply");
    EXPECT_NE(ZrCast<CButtonImage>(text->Inner()), nullptr);
    auto* combo = dialog->GetControlAs<CUIComboBox>(0x01000013);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->HasAllParts());

    // The font goes back to the cache with the last control that holds it (the images are not
    // cached: the leak checker sees any that is not given back).
    EXPECT_GT(GetRLCache()->LockCount(RES_ABCF_FONT, "fonts/zr7.apf"), 0);
    // Deleting the dialog destroys its children, which runs their release functions. The count
    // above had to be positive first, otherwise the check after the delete would also pass if no
    // font had ever been locked.
    delete dialog;
    EXPECT_LE(GetRLCache()->LockCount(RES_ABCF_FONT, "fonts/zr7.apf"), 0);
}

// A one-section template loaded with LoadControl under a parent at (100, 50).
struct LoadCase {
    const char* name;
    // The section has to be called S, because the test opens the reader on that name.
    const char* text;
    // Null stands for success; some failing rows expect an error but no log line.
    ErrName error;
    const char* logLine;   // null: nothing logged
    bool childLeft;        // whether a child stays under the parent
};

// Runs each row as a separate load with a null slot. Besides the error, a row fixes whether a
// control remains under the parent: some loaders delete what they made when they fail, while the
// failing scroll and combo rows leave a half-built child that only the parent's deletion cleans
// up.
TEST(LoadControl, FailuresAnswerTheirErrorAndLogTheirLine) {
    // Most rows drop or spoil one key. The EditW row does have a Font key, but one naming
    // missing.apf, which must fail just like no key at all. The combo row without ScrollBack lacks
    // ThumbImage too, yet the line it looks for names ScrollBack. The scroll rows show that the
    // error depends on the missing part: NOTFOUND for ImageType, BADPARAMS for the thumb.
    const LoadCase cases[] = {
        {"type in lower case", "[S]\nType=button\nImage=b\nImageType=AABBC\n", nullptr, nullptr, true},
        {"unknown type", "[S]\nType=Buttons\n", ERR_NOTFOUND, nullptr, false},
        {"no type", "[S]\nId=3\n", ERR_NOTFOUND, nullptr, false},
        {"ImageType of three letters", "[S]\nType=Button\nImage=b\nImageType=ABC\n", ERR_INVALIDFORMAT,
         "No ImageType specified", false},
        {"no ImageType", "[S]\nType=Button\nImage=b\n", ERR_INVALIDFORMAT, "No ImageType specified", false},
        {"ImageButton without ImageType", "[S]\nType=ImageButton\nFont=f\n", ERR_INVALIDFORMAT,
         "No ImageType specified", false},
        {"ImageButton without font", "[S]\nType=ImageButton\nImageType=AABBC\nFont=missing.apf\n",
         ERR_INVALIDFORMAT, nullptr, false},
        {"list without Font", "[S]\nType=List\nRectWH=0,0,50,50\n", ERR_INVALIDFORMAT, "List load Font field missing",
         false},
        {"list with Font", "[S]\nType=List\nFont=f\n", nullptr, nullptr, true},
        {"TextW without Font", "[S]\nType=TextW\n", ERR_INVALIDFORMAT, nullptr, false},
        {"EditW without Font", "[S]\nType=EditW\nFont=missing.apf\n", ERR_INVALIDFORMAT, nullptr, false},
        {"frame without Image", "[S]\nType=Frame\n", ERR_INVALIDFORMAT, nullptr, false},
        {"scroll without ImageType", "[S]\nType=Scroll\nThumb=b\n", ERR_NOTFOUND, nullptr, true},
        {"scroll without thumb", "[S]\nType=Scroll\nImageType=AABBC\n", ERR_BADPARAMS, nullptr, true},
        {"combo without Font", "[S]\nType=Combobox\n", ERR_INVALIDFORMAT, "Font not found", true},
        {"combo without ThumbImage",
         "[S]\nType=Combobox\nFont=f\nButtonImage=b\nScrollUpImage=b\nScrollDownImage=b\nScrollBack=b\n",
         ERR_INVALIDFORMAT, "ThumbImage not found", true},
        {"combo without ScrollBack", "[S]\nType=Combobox\nFont=f\nButtonImage=b\nScrollUpImage=b\nScrollDownImage=b\n",
         ERR_INVALIDFORMAT, "ScrollBack not found", true},
        {"spin without images", "[S]\nType=Spin\n", nullptr, nullptr, true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The scopes are made anew for each row, so bitmap counts and log text of one load cannot
        // leak into the next. The environment is declared after them and is therefore destroyed
        // before them.
        MemoryScope memory;
        // Makes a bitmap named b available to the loader; the rows use that name wherever an image
        // must be found.
        memory.loader->bitmaps["b"] = 30;
        LogScope log;
        DesktopEnv env;
        auto* parent = new CUIDialog(env.desktop, R(100, 50, 299, 249), WS_VISIBLE);
        IniReader in(c.text, "S");
        CWindow* slot = nullptr;
        EXPECT_EQ(LoadControl(&slot, parent, in.reader.get(), kUITypeTable), c.error);
        if (c.logLine) {
            EXPECT_TRUE(log.Has(c.logLine)) << LogScope::Text();
        } else {
            // A row without a log line demands an empty log, so a loader that starts to report a
            // failure it used to pass over in silence is noticed here.
            EXPECT_EQ(LogScope::Text(), "");
        }
        EXPECT_EQ(parent->FirstChild() != nullptr, c.childLeft);
        // A loader that deletes its control must also empty the slot, or the caller would keep a
        // pointer to a destroyed window. Rows that leave a child are not checked for the slot.
        if (!c.childLeft) {
            EXPECT_EQ(slot, nullptr);
        }
        // Has to come before the counts: a successful or half-built control still holds its
        // bitmaps and font until its parent destroys it.
        delete parent;
        // Whatever the load took, failed or not, is given back with the control.
        EXPECT_EQ(memory.loader->bitmapLoads, memory.loader->bitmapFrees);
        EXPECT_LE(GetRLCache()->LockCount(RES_ABCF_FONT, "f"), 0);
    }
}

// Checks the class test at the start of filling, first through a tree load on a dialog and then
// through LoadControl with occupied slots. Each refused window must keep the state it had.
TEST(LoadControl, ALoaderRefusesToFillAWindowOfAnotherClass) {
    MemoryScope memory;
    memory.loader->bitmaps["b"] = 30;
    DesktopEnv env;
    // A dialog's own section that names a button type: the dialog is not a button.
    auto* dialog = new CUITemplateDialog(env.desktop, R(0, 0, 99, 99), WS_VISIBLE);
    // The Ok section is a valid control and is listed under Main Objects, so its absence
    // afterwards shows that the tree load stopped at the window's own error.
    IniReader in("[Main]\nType=Button\nImage=b\nImageType=ABC\n[Main Objects]\nOk=\n[Ok]\nType=Control\n", "Main");
    EXPECT_EQ(LoadTemplateTree(dialog, in.reader.get(), nullptr, nullptr, kUITypeTable), ERR_INVALIDFORMAT);
    EXPECT_EQ(dialog->FirstChild(), nullptr);  // no children after the own section failed
    EXPECT_EQ(dialog->Rect(), R(0, 0, 99, 99));

    // A list section over a button, and a dialog section over a control: refused, untouched.
    auto* button = new CUIButton(dialog, R(1, 1, 10, 10), WS_VISIBLE, 5, 0);
    // The font can be loaded and the section is otherwise complete, so only the button's class
    // stands in the way. Id=9 makes an early write visible, since the button must still answer 5.
    IniReader list("[L]\nType=List\nFont=f\nRectWH=0,0,50,50\nId=9\n", "L");
    CWindow* slot = button;
    EXPECT_EQ(LoadControl(&slot, dialog, list.reader.get(), kUITypeTable), ERR_INVALIDFORMAT);
    // The slot is emptied only for a control the loader itself deletes; an object handed in by the
    // caller stays in place and alive.
    EXPECT_EQ(slot, button);
    EXPECT_EQ(button->GetId(), 5u);
    auto* control = new CUIControl(dialog, R(1, 1, 10, 10), WS_VISIBLE, 6, 0, nullptr);
    IniReader dlg("[D]\nType=Dialog\nRectWH=0,0,50,50\n", "D");
    slot = control;
    EXPECT_EQ(LoadControl(&slot, dialog, dlg.reader.get(), kUITypeTable), ERR_INVALIDFORMAT);
    // Had the dialog section been applied, its RectWH would have given (0,0)-(49,49).
    EXPECT_EQ(control->Rect(), R(1, 1, 10, 10));
    delete dialog;
    EXPECT_EQ(memory.loader->bitmapLoads, memory.loader->bitmapFrees);
}

// Loads many small sections of one INI under a single parent at (100, 50), each chosen for one
// rule about keys, defaults or style words.
TEST(LoadControl, KeysOfTheWindowControlAndDialogLoaders) {
    MemoryScope memory;
    DesktopEnv env;
    auto* parent = new CUIDialog(env.desktop, R(100, 50, 299, 249), WS_VISIBLE);
    const char* text =
        "[A]\nType=Control\nRectWH=10, 20, 30, 40\nHAlign=0, 0, 0\nVAlign=2\nTargetId=OkButton\n"
        "[B]\nType=Control\nRect=1, 2, 3, 4\nRectWH=10, 20, 30, 40\nTargetId=0x10081\nId=0x44\n"
        "[C]\nType=Control\nRect=1, 2, 3\nStyle=HIDDEN, DISABLED\n"
        "[OkButton]\nId=0x10080\n"
        "[D1]\nType=Dialog\n[D2]\nType=Dialog\nStyle=MODAL\n[D3]\nType=Dialog\nStyle=!HIDDEN, MODAL\n"
        "[E]\nType=EditW\nFont=f\nStyle=MULTILINE\n[T]\nType=TextW\nFont=f\nMinNumber=-5\nMaxNumber=5\n"
        "[U]\nType=TextW\nFont=f\nBufSize=0x7fffffff\n"
        "[L]\nType=List\nFont=f\nRectWH=0, 0, 60, 40\nStyle=SINGLE\n";
    IniReader in(text, "A");
    // Moves the shared reader to the section and loads into a fresh null slot, so each call
    // creates a new child. It expects success and returns the window uncast; callers that need the
    // class cast it themselves.
    auto load = [&](const char* section) {
        in.reader->SetSection(section);
        CWindow* slot = nullptr;
        EXPECT_EQ(LoadControl(&slot, parent, in.reader.get(), kUITypeTable), nullptr) << section;
        return slot;
    };
    auto* a = ZrCast<CUIControl>(load("A"));
    // RectWH is left, top, width, height, and the right and bottom edges are inclusive:
    // 100+10=110, 50+20=70, 110+30-1=139, 70+40-1=109.
    EXPECT_EQ(a->Rect(), R(110, 70, 139, 109));
    EXPECT_EQ(a->HAlign().before, 1);  // 0, 0, 0 would divide by nothing
    EXPECT_EQ(a->HAlign().size, 0);
    EXPECT_EQ(a->VAlign().before, 2);  // only the first weight changes
    EXPECT_EQ(a->VAlign().after, 1);
    // A target may be a section name: OkButton is looked up and its Id, 0x10080, is taken. Section
    // B gives the number directly instead.
    EXPECT_EQ(a->TargetId(), 0x10080u);
    auto* b = ZrCast<CUIControl>(load("B"));
    EXPECT_EQ(b->Rect(), R(110, 70, 139, 109));  // RectWH wins over Rect
    EXPECT_EQ(b->TargetId(), 0x10081u);
    EXPECT_EQ(b->GetId(), 0x44u);
    CWindow* c = load("C");
    EXPECT_EQ(c->Rect(), kEmptyRect16);  // three numbers are no rectangle
    // The comparison is with the whole style word: HIDDEN must take the visible bit away and
    // DISABLED must add its own, with nothing else left.
    EXPECT_EQ(c->GetStyle(), WS_DISABLED);
    // A dialog without style words loads hidden and not modal. MODAL alone does not show it, as D2
    // proves; D3 needs the negated word !HIDDEN to become visible.
    EXPECT_EQ(load("D1")->GetStyle() & (WS_VISIBLE | DLG_MODAL), 0u);
    EXPECT_EQ(load("D2")->GetStyle() & (WS_VISIBLE | DLG_MODAL), DLG_MODAL);
    EXPECT_EQ(load("D3")->GetStyle() & (WS_VISIBLE | DLG_MODAL), WS_VISIBLE | DLG_MODAL);
    // The EDIT bit comes from the type name EditW, not from a style word; section T, of type
    // TextW, must not have it.
    EXPECT_EQ(load("E")->GetStyle() & (TS_EDIT | TS_MULTILINE), TS_EDIT | TS_MULTILINE);
    auto* t = ZrCast<CUITextW>(load("T"));
    EXPECT_EQ(t->NumberMin(), -5);
    EXPECT_EQ(t->NumberMax(), 5);
    EXPECT_EQ(t->GetStyle() & TS_EDIT, 0u);
    auto* u = ZrCast<CUITextW>(load("U"));
    EXPECT_EQ(u->Limit(), 65535);  // a buffer size from the file is held to what a field can use
    auto* l = ZrCast<CUISList>(load("L"));
    EXPECT_EQ(l->GetStyle() & (LS_ICONONLY | LS_TEXTONLY), LS_ICONONLY | LS_TEXTONLY);  // neither: both
    // No item width is given, so an item spans the list's 60 pixels less the horizontal gap.
    EXPECT_EQ(l->ItemWidth(), 60 - l->HGap());
    in.reader->SetSection("E");
    // This text is built by hand and passed in the slot, so the load fills it rather than creating
    // one.
    auto* defaults = new CUITextW(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    CWindow* slot = defaults;
    in.reader->SetSection("T");
    // Both range keys of T are overwritten before the section is loaded again, so the -5 to 5 read
    // earlier no longer applies and the range must be 0 to 100.
    in.ini.SetString("T", "MinNumber", "");
    in.ini.SetString("T", "MaxNumber", "");
    ASSERT_EQ(LoadControl(&slot, parent, in.reader.get(), kUITypeTable), nullptr);
    EXPECT_EQ(defaults->NumberMin(), 0);
    EXPECT_EQ(defaults->NumberMax(), 100);
    delete parent;
    EXPECT_LE(GetRLCache()->LockCount(RES_ABCF_FONT, "f"), 0);
}

// Without a "Width" a left- or right-aligned text of several lines wraps at its control's width;
// a centred one, and one of a single line, follow their widest line.
TEST(LoadControl, TextsWithoutAWidthWrapUnlessCentred) {
    MemoryScope memory;
    DesktopEnv env;
    auto* parent = new CUIDialog(env.desktop, R(0, 0, 399, 299), WS_VISIBLE);
    const char* text =
        "[Left]\nType=TextW\nFont=f\nRectWH=0, 0, 40, 60\nStyle=ALIGN_LEFT, MULTILINE\n"
        "[Right]\nType=TextW\nFont=f\nRectWH=0, 0, 40, 60\nStyle=ALIGN_RIGHT, MULTILINE\n"
        "[Centre]\nType=TextW\nFont=f\nRectWH=0, 0, 40, 60\nStyle=ALIGN_CENTER, MULTILINE\n"
        "[Line]\nType=TextW\nFont=f\nRectWH=0, 0, 40, 12\nStyle=ALIGN_LEFT\n"
        "[Wide]\nType=TextW\nFont=f\nRectWH=0, 0, 40, 60\nWidth=300\nStyle=ALIGN_LEFT, MULTILINE\n";
    IniReader in(text, "Left");
    // Each row pairs the expected auto-width bit with whether the ten words break into lines. Line
    // is left-aligned but lacks MULTILINE, so it follows its text. Wide shows that an explicit
    // Width wins over the control: the words must fit on one line at 300, although the control is
    // only 40 wide.
    struct {
        const char* section;
        bool autoWidth;
        bool wraps;
    } const cases[] = {
        {"Left", false, true}, {"Right", false, true}, {"Centre", true, false}, {"Line", true, false}, {"Wide", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        in.reader->SetSection(c.section);
        CWindow* slot = nullptr;
        ASSERT_EQ(LoadControl(&slot, parent, in.reader.get(), kUITypeTable), nullptr);
        auto* t = ZrCast<CUITextW>(slot);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ((t->GetStyle() & TS_AUTOWIDTH) != 0, c.autoWidth);
        // The text is set after the load, so the line count reflects the width and style that the
        // loader stored.
        ASSERT_EQ(t->SetText("one two three four five six seven eight nine ten", 0), nullptr);
        EXPECT_EQ(t->GetLineCount() > 1, c.wraps) << t->GetLineCount();
    }
    delete parent;
}

// Loads a button with two fill colours, a font and an offset for a single frame, then looks at the
// nested images and at pixels they draw.
TEST(LoadControl, ImageButtonColoursAndTextOffsets) {
    MemoryScope memory;
    DesktopEnv env;
    auto* parent = new CUIDialog(env.desktop, R(0, 0, 199, 199), WS_VISIBLE);
    IniReader in("[S]\nType=ImageButton\nRectWH=0,0,40,20\nImageType=AABBC\nXFrames=5\nYFrames=2\n"
                 "ColorFill=10, 20, 30\nColorFill2=1, 2, 3\nFont=f\nText=Go\nFontColor=9,9,9\nTextOffset3=4, 5\n",
                 "S");
    CWindow* slot = nullptr;
    ASSERT_EQ(LoadControl(&slot, parent, in.reader.get(), kUITypeTable), nullptr);
    auto* b = ZrCast<CUIImgButton>(slot);
    auto* text = ZrCast<CTextImage>(b->DrawnImage());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(b->HasStyle(BS_AUTOTEXTOFFSET));  // no TextOffset: centred when drawn
    // TextOffset3 moves the text of frame 3 only; frame 2 keeps zero.
    EXPECT_EQ(text->FramePosition(3).x, 4);
    EXPECT_EQ(text->FramePosition(2).x, 0);
    // Frame 2 is filled with the second colour, every other with the first: draw two frames
    // into a bitmap and compare their centre pixels.
    auto* image = ZrCast<CButtonImage>(text->Inner());
    ASSERT_NE(image, nullptr);
    // Turns a frame number into column and row of the 5 by 2 grid, draws that frame and returns
    // its centre pixel. Frame 2 is column 2, row 0; frame 7 is column 2, row 1.
    auto fillOf = [&](int frame) {
        auto bitmap = ui_test::FilledBitmap(40, 20, 0);
        CMemoryDC dc(bitmap.get());
        image->SetFrame(frame % 5, frame / 5);
        image->Draw(&dc, 0, 0, 40, 20, 0, 0);
        return bitmap->GetPixel(20, 10);
    };
    EXPECT_NE(fillOf(2), fillOf(1));
    // Frames 2 and 7 share a column, so this proves that ColorFill2 belongs to frame number 2 and
    // not to the whole column.
    EXPECT_EQ(fillOf(1), fillOf(7));
    delete parent;
    EXPECT_LE(GetRLCache()->LockCount(RES_ABCF_FONT, "f"), 0);
}

// Follows one tree load through its callback: which sections are visited, in what order, with
// which errors, and where the children end up.
TEST(LoadTemplateTree, ChildrenComeFromTheObjectsSectionInKeyOrder) {
    MemoryScope memory;
    DesktopEnv env;
    auto* window = new CUIDialog(env.desktop, R(0, 0, 299, 199), WS_VISIBLE);
    // Only the keys of Main Objects matter: the value "ignored" after Ok has no effect. Nowhere
    // has no section and is passed over, while Broken has one but with an unknown type, so it is
    // tried and fails.
    IniReader in("[Main]\nType=Dialog\nRectWH=10, 10, 200, 100\n"
                 "[Main Objects]\nOk=ignored\nNowhere=\nCancel=\nBroken=\n"
                 "[Ok]\nType=Control\nId=1\nRectWH=5,5,10,10\n[Cancel]\nType=Control\nId=2\n[Broken]\nType=Nope\n",
                 "Main");
    struct Seen {
        std::vector<std::string> sections;
        std::vector<ErrName> errors;
    } seen;
    // The callback type is a plain function pointer, so the lambda may not capture; the record of
    // what was seen travels through the context pointer.
    auto callback = [](CWindow*, CUITemplate* r, ErrName e, void* context) {
        static_cast<Seen*>(context)->sections.push_back(r->Section());
        static_cast<Seen*>(context)->errors.push_back(e);
    };
    // The tree answers Broken's error even though two children loaded; those two stay under the
    // window.
    EXPECT_EQ(LoadTemplateTree(window, in.reader.get(), callback, &seen, kUITypeTable), ERR_NOTFOUND);
    // Nowhere is absent: a key without a section does not reach the callback at all, not even with
    // an error.
    EXPECT_EQ(seen.sections, (std::vector<std::string>{"Ok", "Cancel", "Broken"}));
    EXPECT_EQ(seen.errors, (std::vector<ErrName>{nullptr, nullptr, ERR_NOTFOUND}));
    // A new child goes in front of its siblings, so the first one loaded, Ok, is the last child
    // and Cancel, loaded after it, is the first.
    ASSERT_NE(window->LastChild(), nullptr);
    EXPECT_EQ(window->LastChild()->GetId(), 1u);
    // The window's own section is applied before the children and moves it from (0, 0) to (10,
    // 10). RectWH=5,5,10,10 then starts at 15 and ends at 15+10-1=24 both ways.
    EXPECT_EQ(window->LastChild()->Rect(), R(15, 15, 24, 24));  // relative to the loaded window
    EXPECT_EQ(window->FirstChild()->GetId(), 2u);
    // The reader visited the child sections during the walk and must be back on the section it
    // came with, so the caller can go on reading from it.
    EXPECT_EQ(in.reader->Section(), "Main");
    delete window;
}

}  // namespace ui_template_loaders_test
