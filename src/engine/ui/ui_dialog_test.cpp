/*
 * Checks controls and dialogs on a desktop that each test builds anew with DesktopEnv. Input
 * enters through the environment or its system window, and NoteWindow and NoteDialog record what
 * arrives, so that codes, parameters and sources can be compared. Posted events reach their target
 * in env.ws.Update(), so a test calls it before looking for them. Rectangles include both edges:
 * 100 to 299 is 200 pixels.
 */
#include "engine/ui/ui_dialog.h"

#include "engine/graphics/rect_list.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui_dialog_test {

using ui_test::NoteWindow;
using window_test::DesktopEnv;
using window_test::R;

bool SameRect(const TRect16& a, const TRect16& b) { return a == b; }

// A dialog whose borders answer a fixed code.
class HandleDialog : public CUIDialog {
public:
    using CUIDialog::CUIDialog;
    uint16_t hit = 0;
    uint16_t HitMode(TPoint16, CCursor**) override { return hit; }
};

// Records the events it gets, then handles them as a dialog.
class NoteDialog : public CUIDialog {
public:
    using CUIDialog::CUIDialog;
    std::vector<ui_test::Note> notes;
    intptr_t OnEvent(TEvent* e) override {
        notes.push_back(ui_test::Note{e->code, e->p1, e->p2, 0, e->source});
        return CUIDialog::OnEvent(e);
    }
};

TEST(CUIControl, ReanchorsByWeightsAndReturnsExactlyToTheLayout) {
    DesktopEnv env;
    auto* dlg = new CUIDialog(env.desktop, R(100, 100, 299, 199), WS_VISIBLE);
    auto* grow = new CUIControl(dlg, R(110, 110, 149, 129), WS_VISIBLE, 1, 0, nullptr);
    grow->SetAlign(TAlign{0, 1, 0}, TAlign{0, 0, 1});
    auto* move = new CUIControl(dlg, R(160, 110, 179, 129), WS_VISIBLE, 2, 0, nullptr);
    move->SetAlign(TAlign{1, 0, 1}, TAlign{0, 0, 1});
    auto* thirds = new CUIControl(dlg, R(120, 140, 140, 160), WS_VISIBLE, 3, 0, nullptr);
    thirds->SetAlign(TAlign{1, 1, 1}, TAlign{1, 1, 1});
    auto* zero = new CUIControl(dlg, R(190, 110, 199, 119), WS_VISIBLE, 4, 0, nullptr);
    zero->SetAlign(TAlign{0, 0, 0}, TAlign{0, 0, 0});  // a zero sum must not divide by zero
    auto* plain = new NoteWindow(dlg, R(200, 150, 209, 159));
    dlg->Open();

    // dW is 100: grow takes all of it on its right edge (149 to 249), move takes 100 x 1 / 2 = 50
    // as left margin, and zero, whose sum counts as 1, gets 100 x 0 / 1 = 0.
    dlg->SetRect(R(100, 100, 399, 199), 1, 1);  // 100 pixels wider
    EXPECT_TRUE(SameRect(grow->Rect(), R(110, 110, 249, 129)));
    EXPECT_TRUE(SameRect(move->Rect(), R(210, 110, 229, 129)));
    EXPECT_TRUE(SameRect(zero->Rect(), R(190, 110, 199, 119)));
    EXPECT_TRUE(SameRect(plain->Rect(), R(200, 150, 209, 159)));  // not a control: top-left only

    // Odd steps and a move of the whole dialog, then back: every control exactly at its layout.
    const TRect16 steps[] = {R(103, 95, 409, 206), R(90, 120, 196, 190), R(150, 150, 449, 261), R(100, 100, 299, 199)};
    // The first step is 107 pixels wider than the layout, and a third of that is 35 with the
    // remainder dropped. Adding up such steps would drift, but each control is computed from the
    // layout, so the last step has a change of 0. plain moves by differences instead, and its 3,
    // -13, 60 and -50 add up to 0.
    for (const TRect16& s : steps) dlg->SetRect(s, 1, 1);
    EXPECT_TRUE(SameRect(grow->Rect(), R(110, 110, 149, 129)));
    EXPECT_TRUE(SameRect(move->Rect(), R(160, 110, 179, 129)));
    EXPECT_TRUE(SameRect(thirds->Rect(), R(120, 140, 140, 160)));
    EXPECT_TRUE(SameRect(plain->Rect(), R(200, 150, 209, 159)));

    // After storing a new layout, that one becomes the reference.
    dlg->SetRect(R(100, 100, 330, 199), 1, 1);
    const TRect16 stored = thirds->Rect();
    dlg->SaveLayout();
    EXPECT_TRUE(SameRect(thirds->LayoutRect(), stored));
    dlg->SetRect(R(100, 100, 360, 199), 1, 1);
    dlg->SetRect(R(100, 100, 330, 199), 1, 1);
    EXPECT_TRUE(SameRect(thirds->Rect(), stored));
}

TEST(CUIControl, NotifyFindsItsTargetAndHonoursTheSwitch) {
    DesktopEnv env;
    auto* parent = new NoteWindow(env.desktop, R(0, 0, 99, 99));
    auto* sibling = new NoteWindow(parent, R(0, 0, 9, 9));
    sibling->id = 7;
    auto* control = new CUIControl(parent, R(20, 20, 39, 39), WS_VISIBLE, 5, 0, nullptr);
    auto* child = new NoteWindow(control, R(20, 20, 29, 29));
    child->id = 9;
    child->answer = 42;

    EXPECT_EQ(control->Notify(9, 0x500001, 1, 2, kNotifySend), 42);  // its own child first
    control->Notify(7, 0x500002, 3, 4, 0);                            // then a sibling
    control->Notify(1234, 0x500003, 0, 0, 0);                         // nobody: the parent
    control->Notify(0, 0x500004, 0, 0, 0);                            // 0: the parent
    EXPECT_TRUE(sibling->notes.empty());  // posts wait for the dispatch
    env.ws.Update();
    ASSERT_EQ(child->notes.size(), 1u);
    EXPECT_EQ(child->notes[0].p2, 2);
    ASSERT_EQ(sibling->notes.size(), 1u);
    EXPECT_EQ(sibling->notes[0].code, 0x500002u);
    EXPECT_EQ(sibling->notes[0].source, static_cast<void*>(static_cast<CWindow*>(control)));
    EXPECT_EQ(parent->With(0x500003).size(), 1u);
    EXPECT_EQ(parent->With(0x500004).size(), 1u);

    SetNotifySwitch(true);
    // Dropped inside Notify and not held back: the Update after the switch is off again still
    // brings nothing.
    control->Notify(7, 0x500005, 0, 0, 0);
    EXPECT_EQ(control->Notify(9, 0x500006, 0, 0, kNotifySend), 42);
    // The switch belongs to the whole process; left on, it would drop the posts of later tests.
    SetNotifySwitch(false);
    env.ws.Update();
    EXPECT_TRUE(sibling->With(0x500005).empty());
    EXPECT_EQ(child->With(0x500006).size(), 1u);
}

TEST(CUIControl, PassesWhatItDoesNotHandleToItsParent) {
    DesktopEnv env;
    auto* dlg = new NoteWindow(env.desktop, R(0, 0, 99, 99));
    auto* outer = new CUIControl(dlg, R(10, 10, 59, 59), WS_VISIBLE, 1, 0, nullptr);
    auto* inner = new CUIControl(outer, R(20, 20, 29, 29), WS_VISIBLE, 2, 0, nullptr);
    env.Mouse(EV_LBUTTONDOWN, 25, 25);
    // Each of the two controls adds 0x8000 on the way up, so 0x111 arrives as 0x10111.
    EXPECT_EQ(dlg->MouseCodes().back(), EV_LBUTTONDOWN + 2 * EV_PARENT_OFFSET);
    inner->OnKey(EV_KEYUP, 27, 0);
    EXPECT_EQ(dlg->keys.back(), EV_KEYUP + 2 * EV_PARENT_OFFSET);
    // Without a source the event goes straight to OnEvent. The answer is 0 because a control does
    // not hand back what its parent answered.
    EXPECT_EQ(UiSendEvent(nullptr, inner, 0x4321, 0, 0), 0);
    EXPECT_EQ(dlg->notes.back().code, 0x4321u + 2 * EV_PARENT_OFFSET);
    EXPECT_EQ(UiSendEvent(nullptr, inner, EV_ISCONTROL, 0, 0), reinterpret_cast<intptr_t>(inner));
    // An inactive control is never hit: the press lands on the one beneath.
    inner->ModifyStyle(WS_INACTIVE, 0, 0);
    EXPECT_EQ(env.desktop->WindowFromPoint(TPoint16{25, 25}), outer);
}

TEST(CUIControl, DestroyCallbackSeesTheControlAsItsOwnClass) {
    static const char* seen = nullptr;
    // A lambda can become a plain function pointer only without captures, so the result travels
    // through a static, which is reset in case the test runs again in the same process.
    seen = nullptr;
    DesktopEnv env;
    auto* b = new CUIButton(env.desktop, R(0, 0, 9, 9), WS_VISIBLE, 1, 0,
                            [](CUIControl* c) { seen = ZrCast<CUIButton>(c) ? c->GetClassName() : "lost"; });
    b->SetHelpText("Press me");
    EXPECT_STREQ(b->GetHelpText(), "Press me");
    b->SetHelpText(nullptr);
    EXPECT_EQ(b->GetHelpText(), nullptr);
    // By the time ~CUIControl runs, the object is no longer a CUIButton and the cast would give
    // "lost". The class name comes out right only when the button's own destructor runs the
    // callback first.
    delete b;
    EXPECT_STREQ(seen, "CUIButton");
}

TEST(CUIDialog, EscapeAndEnterPostTheirButtonsClicks) {
    DesktopEnv env;
    // The buttons' target is the dialog (target id 0: the parent).
    auto* dlg = new NoteDialog(env.desktop, R(10, 10, 209, 109), WS_VISIBLE);
    auto* ok = new CUIButton(dlg, R(20, 20, 39, 29), WS_VISIBLE, 11, 0);
    auto* cancel = new CUIButton(dlg, R(50, 20, 69, 29), WS_VISIBLE, 12, 0);
    auto clicks = [&] {
        std::vector<intptr_t> ids;
        for (const ui_test::Note& n : dlg->notes) {
            if (n.code == BN_CLICK) ids.push_back(n.p1);
        }
        return ids;
    };
    auto key = [&](uint32_t code, uint32_t vk) {
        // The key code travels in the upper 16 bits of the parameter; Update then dispatches the
        // click that a release has posted.
        env.sw->SendEvent(code, static_cast<intptr_t>(vk << 16), 0, nullptr);
        env.ws.Update();
    };
    env.desktop->SetFocus(dlg);
    key(EV_KEYUP, kKeyEscape);  // no Escape button yet: nothing
    EXPECT_TRUE(clicks().empty());
    dlg->SetEscId(12);
    dlg->SetEnterId(11);
    key(EV_KEYDOWN, kKeyEscape);  // presses do nothing, releases do
    EXPECT_TRUE(clicks().empty());
    key(EV_KEYUP, kKeyEscape);
    key(EV_KEYUP, kKeyEnter);
    EXPECT_EQ(clicks(), (std::vector<intptr_t>{12, 11}));
    // From a focused child the release arrives passed up (0x8202).
    env.desktop->SetFocus(ok);
    key(EV_KEYUP, kKeyEscape);
    EXPECT_EQ(clicks().size(), 3u);
    // Enter in a text field presses the Enter button.
    UiSendEvent(nullptr, dlg, EV_TEXTENTER, 0, 0);
    env.ws.Update();
    EXPECT_EQ(clicks().back(), 11);
    // An id that names a window of another class is no button.
    auto* other = new NoteWindow(dlg, R(0, 0, 1, 1));
    other->id = 13;
    dlg->SetEscId(13);
    key(EV_KEYUP, kKeyEscape);
    // Still the four clicks from before: 12, 11, 12 and 11.
    EXPECT_EQ(clicks().size(), 4u);
    EXPECT_EQ(dlg->GetControl(11, CUIButton::s_ClassName), ok);
    EXPECT_EQ(dlg->GetControl(11, CUIDialog::s_ClassName), nullptr);
    EXPECT_EQ(dlg->GetControlAs<CUIButton>(12), cancel);
    dlg->ModifyControlStyle(12, WS_DISABLED, 0, 0);
    EXPECT_TRUE(cancel->GetStyle() & WS_DISABLED);
}

TEST(CUIDialog, OpenTakesModalityAndFocusAndCloseHandsThemOn) {
    DesktopEnv env;
    auto* first = new CUIDialog(env.desktop, R(0, 0, 99, 99), WS_VISIBLE | DLG_MODAL);
    EXPECT_FALSE(first->GetStyle() & DLG_OPEN);
    first->Open();
    EXPECT_TRUE(first->GetStyle() & DLG_OPEN);
    EXPECT_EQ(env.desktop->GetModal(), first);
    EXPECT_EQ(env.desktop->GetFocus(), first);
    auto* second = new CUIDialog(env.desktop, R(10, 10, 59, 59), WS_VISIBLE | DLG_MODAL);
    auto* field = new CUIControl(second, R(20, 20, 29, 29), WS_VISIBLE, 3, 0, nullptr);
    second->SetFocusId(3);
    second->Open();
    EXPECT_EQ(env.desktop->GetModal(), second);
    EXPECT_EQ(env.desktop->GetFocus(), field);
    // second dangles after a successful Close, so its deletion is watched through ref, which the
    // destructor sets to null.
    CUIDialog* ref = second;
    second->SetOwnerRef(&ref);
    EXPECT_EQ(second->Close(5), 0);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(env.desktop->GetModal(), first);
    EXPECT_EQ(first->Close(0), 0);
    EXPECT_EQ(env.desktop->GetModal(), nullptr);  // the last modal dialog is gone
}

TEST(CUIDialog, TheParentMayRefuseTheClose) {
    DesktopEnv env;
    auto* parent = new NoteWindow(env.desktop, R(0, 0, 199, 199));
    // An answer other than 0 refuses the close; Close returns it unchanged and the dialog stays in
    // the tree.
    parent->answer = 9;
    auto* dlg = new CUIDialog(parent, R(10, 10, 59, 59), WS_VISIBLE);
    dlg->Open();
    EXPECT_EQ(dlg->Close(77), 9);
    ASSERT_EQ(parent->With(EV_DIALOGCLOSING).size(), 1u);
    EXPECT_EQ(parent->With(EV_DIALOGCLOSING)[0].p1, 77);
    EXPECT_EQ(parent->FirstChild(), dlg);
    parent->answer = 0;
    EXPECT_EQ(dlg->Close(1), 0);
    EXPECT_EQ(parent->FirstChild(), nullptr);
}

TEST(CUIDialog, ResizingWithTheMouseKeepsTheLimits) {
    DesktopEnv env;
    auto* back = new NoteWindow(env.desktop, R(0, 0, 9, 9));
    auto* dlg = new HandleDialog(env.desktop, R(100, 100, 199, 199), WS_VISIBLE);
    auto* stretch = new CUIControl(dlg, R(110, 110, 189, 189), WS_VISIBLE, 1, 0, nullptr);
    stretch->SetAlign(TAlign{0, 1, 0}, TAlign{0, 1, 0});
    dlg->SetSizeLimits(40, 50, 300, 300);
    dlg->Open();
    env.desktop->BringChildToTop(back, 0);

    dlg->hit = HIT_TOP;
    env.Mouse(EV_MOUSEMOVE, 150, 100);
    // The press sets the anchor to y = 100. The capture keeps moves coming to the dialog while the
    // pointer is outside its rectangle, as at y = 400 below.
    env.Mouse(EV_LBUTTONDOWN, 150, 100);
    EXPECT_EQ(env.desktop->GetCapture(), dlg);
    EXPECT_EQ(env.desktop->FirstChild(), dlg);  // brought to the top
    env.Mouse(EV_MOUSEMOVE, 150, 130);
    EXPECT_TRUE(SameRect(dlg->Rect(), R(100, 130, 199, 199)));
    // dH is 69 - 99 = -30. The control's top follows the dialog by 30, while its bottom gets 30 -
    // 30 = 0 and stays at 189.
    EXPECT_TRUE(SameRect(stretch->Rect(), R(110, 140, 189, 189)));
    env.Mouse(EV_MOUSEMOVE, 150, 190);  // height would be 10: stops at 50
    EXPECT_TRUE(SameRect(dlg->Rect(), R(100, 150, 199, 199)));
    env.Mouse(EV_MOUSEMOVE, 150, 400);
    EXPECT_EQ(dlg->Rect().top, 150);
    EXPECT_EQ(dlg->Rect().bottom, 199);  // the bottom edge never moves
    env.Mouse(EV_MOUSEMOVE, 150, 140);  // the anchor followed the stopped edge
    // Counted from the stopped edge the step is 140 - 150 = -10. Counted from the pointer's 400 it
    // would be -260 and run into the maximum height.
    EXPECT_EQ(dlg->Rect().top, 140);
    env.Mouse(EV_LBUTTONUP, 150, 140);
    EXPECT_EQ(dlg->DragMode(), 0);
    EXPECT_EQ(env.desktop->GetCapture(), nullptr);

    dlg->hit = HIT_RIGHT | HIT_BOTTOM;
    env.Mouse(EV_LBUTTONDOWN, 199, 199);
    env.Mouse(EV_MOUSEMOVE, 800, 219);  // wider than 300: held
    // The right edge is held at 100 + 300 - 1 = 399 while the bottom still follows by 20, to a
    // height of 80: each axis has its own limit check.
    EXPECT_TRUE(SameRect(dlg->Rect(), R(100, 140, 399, 219)));
    env.Mouse(EV_LBUTTONUP, 800, 219);

    dlg->hit = HIT_MOVE;
    env.Mouse(EV_LBUTTONDOWN, 150, 150);
    env.Mouse(EV_MOUSEMOVE, 160, 145);
    // Both edges of an axis shift alike, by 10 across and -5 down, so the size is kept and no
    // limit is applied.
    EXPECT_TRUE(SameRect(dlg->Rect(), R(110, 135, 409, 214)));
    dlg->OnMouse(MN_CAPTURELOST, TPoint16{0, 0});
    EXPECT_EQ(dlg->DragMode(), 0);
    CCursor* cursor = nullptr;
    // stretch also lies under this point, now at 120 to 399 across and 145 to 204 down, but the
    // dialog's border is asked before its children.
    EXPECT_EQ(env.desktop->GetCursorAt(TPoint16{150, 150}, &cursor), dlg);
}

TEST(CUIDialog, APressOnAChildBringsTheDialogToTheTop) {
    DesktopEnv env;
    auto* dlg = new CUIDialog(env.desktop, R(0, 0, 99, 99), WS_VISIBLE);
    new CUIControl(dlg, R(10, 10, 19, 19), WS_VISIBLE, 1, 0, nullptr);
    auto* over = new NoteWindow(env.desktop, R(50, 50, 149, 149));
    EXPECT_EQ(env.desktop->FirstChild(), over);
    // The point hits the control, which passes the press up with EV_PARENT_OFFSET added; the
    // dialog raises itself on that code too.
    env.Mouse(EV_LBUTTONDOWN, 15, 15);
    EXPECT_EQ(env.desktop->FirstChild(), dlg);
}

TEST(CUIDialog, DetachedDialogLivesInItsOwnSystemWindow) {
    DesktopEnv env;
    auto* dlg = new HandleDialog(env.desktop, R(10, 10, 109, 89), WS_VISIBLE);
    auto* ctl = new CUIControl(dlg, R(20, 20, 39, 29), WS_VISIBLE, 1, 0, nullptr);
    ctl->SetAlign(TAlign{0, 1, 0}, TAlign{0, 0, 1});
    dlg->SetSizeLimits(20, 30, 400, 500);
    dlg->hit = HIT_MOVE;
    dlg->Open();
    EXPECT_EQ(dlg->DetachToOwnWindow(nullptr), ERR_BADPARAMS);
    auto* sw = new window_test::RecordingSystemWindow(&env.ws);
    sw->SetRect(R(0, 0, 199, 149), 1);
    sw->SetBitmapType(PIXEL_555);
    ASSERT_EQ(dlg->DetachToOwnWindow(sw), nullptr);
    EXPECT_EQ(env.desktop->FirstChild(), nullptr);
    ASSERT_NE(dlg->Desktop(), env.desktop);
    EXPECT_EQ(dlg->Parent(), dlg->Desktop());
    EXPECT_TRUE(SameRect(dlg->Rect(), R(0, 0, 199, 149)));
    EXPECT_TRUE(dlg->GetStyle() & DLG_OWNWINDOW);
    EXPECT_EQ(sw->HitTestContext(), static_cast<void*>(dlg));
    // The callback finds the dialog through the context, so calling it by hand gives the dialog's
    // own HitMode.
    EXPECT_EQ(sw->HitTestCallback()(sw, TPoint16{5, 5}, sw->HitTestContext()), HIT_MOVE);
    int32_t minW, minH, maxW, maxH;
    sw->GetSizeLimits(&minW, &minH, &maxW, &maxH);
    EXPECT_EQ(minW, 20);
    EXPECT_EQ(maxH, 500);
    // The desktop growing makes the dialog follow it, re-anchoring the controls against the
    // layout stored when it opened.
    dlg->Desktop()->SetRect(R(0, 0, 249, 149), 0, 0);
    UiSendEvent(nullptr, dlg, EV_DESKTOPRESIZED, 0, 0);
    EXPECT_TRUE(SameRect(dlg->Rect(), R(0, 0, 249, 149)));
    // The layout dialog spans 10 to 109, so dW is 249 - 99 = 150 and dx is 0 - 10 = -10: the left
    // edge goes from 20 to 10, the right from 39 to 39 - 10 + 150 = 179. Vertically the control
    // only follows the corner, from 20 to 29 up to 10 to 19.
    EXPECT_TRUE(SameRect(ctl->Rect(), R(10, 10, 179, 19)));
    CUIDialog* ref = dlg;
    dlg->SetOwnerRef(&ref);
    EXPECT_EQ(dlg->Close(0), 0);  // destroys the system window, its desktop and the dialog
    EXPECT_EQ(ref, nullptr);
    // sw is destroyed by now, so its address is only compared and not read through.
    for (CSystemWindow* w = env.ws.FirstWindow(); w; w = w->Next()) EXPECT_NE(w, sw);
}

}  // namespace ui_dialog_test
