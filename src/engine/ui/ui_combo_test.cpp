/*
 * Drives a combo box loaded from a template with mouse and key events, and checks what it leaves
 * in its selection, part dialog, modality, focus and notifications. ComboEnv is the shared stage:
 * it builds a desktop, loads the control into a dialog that records the events it receives, fills
 * the list and opens the dialog. Its input helpers pump the window system after each event, so
 * posted notifications have arrived before the next check. A test that calls the combo box
 * directly has to pump by itself before it reads the recorded notifications.
 */
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_combo_fold.h"

#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_loader_test_support.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_combo_test {

using namespace ui_loader_test;
using window_test::DesktopEnv;
using window_test::R;

// The final newline matters: ComboEnv may append a Style line to this text, which then falls into
// the same section. One bitmap name serves every image, so a single registered bitmap is enough to
// build all the parts.
constexpr const char kComboTemplate[] =
    "[Combo]\nType=Combobox\nId=0x44\nRectWH=20, 20, 100, 14\nFont=f\nButtonImage=b\nScrollUpImage=b\n"
    "ScrollDownImage=b\nScrollBack=b\nThumbImage=b\n";

// A template dialog that records what its children post to it.
class NoteDialog : public CUITemplateDialog {
public:
    using CUITemplateDialog::CUITemplateDialog;
    std::vector<ui_test::Note> notes;
    // Records first and then passes the event on, so the dialog behaves as it would without the
    // recording.
    intptr_t OnEvent(TEvent* e) override {
        notes.push_back(ui_test::Note{e->code, e->p1, e->p2, 0, e->source});
        return CUITemplateDialog::OnEvent(e);
    }
    // The new selections in order of arrival. Comparing the whole vector also catches a duplicate
    // or an unwanted notification, which a look at the last value would miss.
    std::vector<intptr_t> Selections() const {
        std::vector<intptr_t> out;
        for (const ui_test::Note& n : notes) {
            if (n.code == CBN_SELCHANGE) out.push_back(n.p1);
        }
        return out;
    }
};

// A combo box of `items` entries, loaded from the template into an open dialog.
struct ComboEnv {
    // The order counts: the bitmap is registered before the control is loaded, and the items are
    // in the list before the dialog opens. A null extraStyle leaves the template without a Style
    // line.
    explicit ComboEnv(int items, const char* extraStyle = nullptr, TRect16 dialogRect = R(0, 0, 299, 239)) : env(320, 240) {
        memory.loader->bitmaps["b"] = 30;
        dialog = new NoteDialog(env.desktop, dialogRect, WS_VISIBLE);
        std::string text = kComboTemplate;
        if (extraStyle) text += std::string("Style=") + extraStyle + "\n";
        IniReader in(text.c_str(), "Combo");
        CWindow* slot = nullptr;
        // A null result means success here; the new control comes back through slot.
        EXPECT_EQ(LoadControl(&slot, dialog, in.reader.get(), kUITypeTable), nullptr);
        combo = ZrCast<CUIComboBox>(slot);
        // All names are built before the first c_str() is taken, because a growing vector moves
        // its strings and would leave earlier pointers dangling.
        for (int i = 0; i < items; ++i) {
            names.push_back("item " + std::to_string(i));
        }
        for (const std::string& n : names) combo->List()->AddItem(n.c_str(), nullptr, 0, 0, 0xFFFF, 1);
        dialog->Open();
        env.Settle();
    }
    // Runs before the members are destroyed, so the dialog and its controls go while the desktop,
    // the loader and the names still exist. A null dialog is fine, for a test that has deleted it
    // already.
    ~ComboEnv() { delete dialog; }

    void Mouse(uint32_t code, TPoint16 p) {
        env.Mouse(code, p.x, p.y);
        env.ws.Pump();
    }
    // The combo box's rectangle (20, 20, 119, 33) gives (69, 26): the halves are cut off. The sums
    // are int, hence the casts back.
    TPoint16 Centre(const TRect16& r) const {
        return TPoint16{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
    }
    TPoint16 Item(int32_t i) const {
        TRect16 r;
        EXPECT_EQ(combo->List()->GetItemRect(i, &r), nullptr) << i;
        return Centre(r);
    }
    // The key code travels in the upper 16 bits of the first parameter.
    void Key(uint32_t code, uint32_t key) {
        env.sw->SendEvent(code, static_cast<intptr_t>(key << 16), 0, nullptr);
        env.ws.Pump();
    }

    // Declared before env, so the loader exists before the desktop and outlives it.
    MemoryScope memory;
    DesktopEnv env;
    NoteDialog* dialog = nullptr;
    CUIComboBox* combo = nullptr;
    std::vector<std::string> names;
};

TEST(CUIComboBox, TheTemplateBuildsTheComposite) {
    ComboEnv c(3);
    CUIComboBox* combo = c.combo;
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->HasAllParts());
    auto* parts = combo->Dialog();
    EXPECT_STREQ(parts->GetClassName(), "CUIComboBox::CUIComboDlg");
    EXPECT_NE(ZrCast<CUIDialog>(parts), nullptr);
    EXPECT_EQ(parts->Parent(), c.dialog);
    EXPECT_EQ(parts->Rect(), combo->Rect());
    // Right and bottom are inclusive: 20 + 100 - 1 = 119 and 20 + 14 - 1 = 33.
    EXPECT_EQ(combo->Rect(), R(20, 20, 119, 33));
    EXPECT_EQ(combo->List()->GetStyle() & 0x22b0033u, 0x22b0033u);
    EXPECT_EQ(combo->List()->ScrollBar(), combo->ScrollBar());  // bound when the dialog opened
    // VSCROLL, AUTOHIDE, AUTOMOVE; hidden while three items fit without scrolling.
    EXPECT_EQ(combo->ScrollBar()->GetStyle() & 0x190002u, 0x190000u);
    EXPECT_EQ(combo->DropButton()->GetId(), static_cast<uint32_t>(COMBO_EDIT));
    // One less than the buffer's 256 characters, which leaves room for the terminator.
    EXPECT_EQ(combo->Edit()->Limit(), kComboTextChars - 1);
    EXPECT_EQ(combo->GetSelection(), -1);
}

// A close request folds a dropped list up first: the modality goes back to what held it before.
TEST(CUIComboBox, ADroppedListFoldsUpFromOutside) {
    ComboEnv c(3);
    CUIComboBox* combo = c.combo;
    // Kept for comparison after folding, so the test doesn't depend on which window, if any, was
    // modal at the start.
    CWindow* before = c.env.desktop->GetModal();
    EXPECT_FALSE(FoldDroppedComboList(c.env.desktop));
    EXPECT_FALSE(FoldDroppedComboList(nullptr));
    combo->SetSelection(2, 0);
    combo->DropDown(true);
    ASSERT_EQ(c.env.desktop->GetModal(), combo->Dialog());
    EXPECT_TRUE(FoldDroppedComboList(c.env.desktop));
    EXPECT_FALSE(combo->Dropped());
    EXPECT_EQ(c.env.desktop->GetModal(), before);
    EXPECT_EQ(combo->GetSelection(), 2);
    // Nothing is dropped any more, so a repeated request changes nothing and answers false.
    EXPECT_FALSE(FoldDroppedComboList(c.env.desktop));
}

TEST(CUIComboBox, OpenByClickHoverHighlightsReleaseSelectsEscapeKeeps) {
    ComboEnv c(3);
    CUIComboBox* combo = c.combo;
    const TPoint16 button = c.Centre(combo->DropButton()->Rect());

    // The press on the drop button opens the list; its own release keeps it open.
    c.Mouse(EV_MOUSEMOVE, button);
    c.Mouse(EV_LBUTTONDOWN, button);
    EXPECT_TRUE(combo->Dropped());
    EXPECT_EQ(combo->Dialog()->Parent(), c.env.desktop);  // floats above everything
    EXPECT_EQ(c.env.desktop->GetModal(), combo->Dialog());
    EXPECT_EQ(c.env.desktop->GetFocus(), combo->List());
    EXPECT_EQ(combo->Dialog()->Rect().bottom, combo->Rect().top + combo->DropHeight());
    c.Mouse(EV_LBUTTONUP, button);
    EXPECT_TRUE(combo->Dropped());

    // Hovering highlights without choosing.
    c.Mouse(EV_MOUSEMOVE, c.Item(2));
    EXPECT_EQ(combo->List()->FocusItem(), 2);
    c.Mouse(EV_MOUSEMOVE, c.Item(1));
    EXPECT_EQ(combo->List()->FocusItem(), 1);
    EXPECT_EQ(combo->GetSelection(), -1);
    EXPECT_TRUE(c.dialog->Selections().empty());

    // The release over an item chooses it and closes the list.
    c.Mouse(EV_LBUTTONDOWN, c.Item(1));
    // A press over the list only begins the choice; the release makes it.
    EXPECT_TRUE(combo->Dropped());
    c.Mouse(EV_LBUTTONUP, c.Item(1));
    EXPECT_FALSE(combo->Dropped());
    EXPECT_EQ(combo->GetSelection(), 1);
    // Exactly one notification, so neither the hovering nor the press has posted one.
    EXPECT_EQ(c.dialog->Selections(), (std::vector<intptr_t>{1}));
    char text[32];
    ASSERT_EQ(combo->Edit()->GetText(text, sizeof text), nullptr);
    EXPECT_STREQ(text, "item 1");
    EXPECT_EQ(combo->Dialog()->Parent(), c.dialog);
    EXPECT_EQ(combo->Dialog()->Rect(), combo->Rect());
    EXPECT_EQ(c.env.desktop->GetModal(), nullptr);

    // Open again, hover another item, Escape: closed, the selection unchanged.
    c.Mouse(EV_MOUSEMOVE, button);
    c.Mouse(EV_LBUTTONDOWN, button);
    c.Mouse(EV_LBUTTONUP, button);
    ASSERT_TRUE(combo->Dropped());
    EXPECT_EQ(combo->List()->FocusItem(), 1);  // the selection is highlighted on opening
    c.Mouse(EV_MOUSEMOVE, c.Item(2));
    EXPECT_EQ(combo->List()->FocusItem(), 2);
    c.Key(EV_KEYDOWN, kKeyEscape);
    c.Key(EV_KEYUP, kKeyEscape);
    EXPECT_FALSE(combo->Dropped());
    EXPECT_EQ(combo->GetSelection(), 1);
    EXPECT_EQ(c.dialog->Selections(), (std::vector<intptr_t>{1}));

    // A second click on the button closes an open list; a press elsewhere does too.
    c.Mouse(EV_LBUTTONDOWN, button);
    c.Mouse(EV_LBUTTONUP, button);
    ASSERT_TRUE(combo->Dropped());
    c.Mouse(EV_LBUTTONDOWN, button);
    EXPECT_FALSE(combo->Dropped());
    // The press has closed the list, and its release must not open it again.
    c.Mouse(EV_LBUTTONUP, button);
    EXPECT_FALSE(combo->Dropped());
}

TEST(CUIComboBox, SetSelectionOutsideTheListClearsIt) {
    ComboEnv c(3);
    c.combo->SetSelection(2, 1);
    c.env.ws.Pump();
    EXPECT_EQ(c.combo->GetSelection(), 2);
    EXPECT_EQ(c.dialog->Selections(), (std::vector<intptr_t>{2}));
    // With three items the valid indexes are 0 to 2, so 5 clears the selection.
    c.combo->SetSelection(5, 0);
    c.env.ws.Pump();
    EXPECT_EQ(c.combo->GetSelection(), -1);
    EXPECT_EQ(c.combo->List()->FocusItem(), -1);
    EXPECT_EQ(c.combo->Edit()->Length(), 0);
    EXPECT_EQ(c.dialog->Selections(), (std::vector<intptr_t>{2}));  // no notification
}

TEST(CUIComboBox, AutosizeShowsTheWholeLinesThatFitAtLeastTwo) {
    // Outside the block because the second combo box, with the same font and item texts, is
    // measured against it.
    int32_t line = 0;
    {
        // 20 items; the dialog ends 100 pixels below the combo box's top (20 .. 120).
        ComboEnv c(20, "AUTOSIZE", R(0, 0, 299, 120));
        CUIComboBox* combo = c.combo;
        int32_t w = 0, h = 0;
        combo->List()->GetItemSize(0, &w, &h);
        // The same sum as the combo box's own line height.
        line = combo->List()->VGap() + h + 1;
        combo->DropDown(true);
        ASSERT_TRUE(combo->Dropped());
        // The integer division drops a partial line: a line height of 15, for example, would give
        // 100 / 15 = 6 lines and a drop height of 90.
        EXPECT_EQ(combo->DropHeight(), line * (100 / line));
        EXPECT_LE(combo->Rect().top + combo->DropHeight(), 120);
        EXPECT_EQ(combo->Dialog()->Rect().bottom, 20 + combo->DropHeight());
        combo->DropDown(false);
    }
    // Too little room for two lines still shows two.
    ComboEnv tight(20, "AUTOSIZE", R(0, 0, 299, 25));
    tight.combo->DropDown(true);
    EXPECT_EQ(tight.combo->DropHeight(), 2 * line);
}

TEST(CUIComboBox, NoFocusLeavesTheKeyboardFocusAlone) {
    ComboEnv c(3, "NOFOCUS");
    auto* elsewhere = new CUIControl(c.dialog, R(200, 200, 210, 210), WS_VISIBLE, 9, 0, nullptr);
    // Set before the list opens, so that both opening and closing are checked against a focus
    // outside the combo box.
    c.env.desktop->SetFocus(elsewhere);
    const TPoint16 button = c.Centre(c.combo->DropButton()->Rect());
    c.Mouse(EV_MOUSEMOVE, button);
    c.Mouse(EV_LBUTTONDOWN, button);
    ASSERT_TRUE(c.combo->Dropped());
    EXPECT_EQ(c.env.desktop->GetFocus(), elsewhere);
    c.Mouse(EV_LBUTTONUP, button);
    c.Mouse(EV_LBUTTONDOWN, button);
    EXPECT_FALSE(c.combo->Dropped());
    EXPECT_EQ(c.env.desktop->GetFocus(), elsewhere);
}

TEST(CUIComboBox, DeletingTheDialogWhileOpenLeavesNothingBehind) {
    auto c = std::make_unique<ComboEnv>(3);
    c->combo->DropDown(true);
    ASSERT_EQ(c->combo->Dialog()->Parent(), c->env.desktop);
    // The part dialog is a child of the desktop at this point, so deleting the combo box's parent
    // doesn't reach it through the window tree; the combo box's destructor has to.
    delete c->dialog;  // the combo box takes its part dialog from the desktop with it
    // Keeps ComboEnv's destructor from deleting the dialog a second time.
    c->dialog = nullptr;
    EXPECT_EQ(c->env.desktop->FirstChild(), nullptr);
    EXPECT_EQ(c->env.desktop->GetModal(), nullptr);
    // Every bitmap load is matched by a free, so the combo box has given its images back even
    // though it was deleted while open.
    EXPECT_EQ(c->memory.loader->bitmapLoads, c->memory.loader->bitmapFrees);
    EXPECT_LE(GetRLCache()->LockCount(RES_ABCF_FONT, "f"), 0);
}

}  // namespace ui_combo_test
