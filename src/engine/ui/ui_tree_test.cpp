/*
 * Builds small item trees by hand, gives them to a tree control in a windowed test environment,
 * and checks row counts, scrolling, selection, notifications, mouse and key input, and drawn
 * pixels. TreeScene holds the windows, the items and the button image; a test links items with
 * Link and Chain, and Setup then hands the first root to the tree. The tree works on the caller's
 * own items, so tests read flags, links and counts straight from them. Queued notifications and
 * animation steps need env.ws.Update(), and pixel checks need env.Idle() first. Scroll bars that
 * exist before Setup are bound by it, later ones on EV_STORELAYOUT.
 */
#include "engine/ui/ui_tree.h"

#include "engine/graphics/font_test_fonts.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <functional>
#include <initializer_list>

namespace ui_tree_test {

using window_test::R;

// A tree whose items report a width from a table, so the horizontal range can be checked.
class WidthTree : public CUITree {
public:
    using CUITree::CUITree;
    // While this is unset every item is 0 wide, so a test that is not about the horizontal range
    // can ignore widths.
    std::function<int32_t(TTreeItem*)> width;
    int32_t GetItemWidth(TTreeItem* item) override { return width ? width(item) : 0; }
};

// The owner: records the notifications and may act on the sent ones.
class Owner : public ui_test::NoteWindow {
public:
    using NoteWindow::NoteWindow;
    // Runs for every event the owner receives, with p1 simply cast to an item pointer. A handler
    // must check the code before it uses the item.
    std::function<void(uint32_t, TTreeItem*)> onEvent;
    intptr_t OnEvent(TEvent* e) override {
        // The base class handles the event first and its result is what the sender gets, so a hook
        // that changes the tree cannot alter the return value.
        const intptr_t r = NoteWindow::OnEvent(e);
        if (onEvent) onEvent(e->code, reinterpret_cast<TTreeItem*>(e->p1));
        return r;
    }
};

// A dialog-like owner with a tree of rows 10 pixels high, indent 10, left margin 4, a two-frame
// button image (frame 0 pixel 0x1F, frame 1 pixel 0x7C00) and both scroll bars.
struct TreeScene {
    explicit TreeScene(int16_t height = 40, int16_t frames = 2) {
        owner = new Owner(env.desktop, R(0, 0, 399, 299));
        // The ids 21 and 22 are the ones Setup passes to the tree. The bars are made before Setup
        // runs, so the tree can find them at once.
        vbar = new CUIScroll(owner, R(200, 0, 209, 99), WS_VISIBLE, 21, 20);
        hbar = new CUIScroll(owner, R(0, 200, 99, 209), WS_VISIBLE, 22, 20);
        // Rectangle edges are inclusive: x 10..109 is 100 pixels wide, and height 35 gives y
        // 10..44.
        tree = new WidthTree(owner, R(10, 10, 109, 10 + height - 1), WS_VISIBLE, 20, 0);
        button = std::make_unique<CBitmap>();
        // The frames lie side by side in one strip, each 8 by 8, so four frames make a 32 by 8
        // image.
        button->Create(8 * frames, 8, PIXEL_555, nullptr, 1);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8 * frames; ++x) button->SetPixel(x, y, x < 8 ? 0x1F : 0x7C00);
        this->frames = frames;
    }
    TTreeItem* Item(uint32_t flags = 0) {
        items.emplace_back();
        items.back().flags = flags;
        return &items.back();
    }
    // Links the children under the parent in order.
    static void Link(TTreeItem* parent, std::initializer_list<TTreeItem*> children) {
        // link points at the pointer to fill next, so the first child needs no special case: {a1,
        // a2} sets parent->firstChild = a1, then a1->next = a2. The last child's next is not
        // cleared, so pass items that have no old sibling link.
        TTreeItem** link = &parent->firstChild;
        for (TTreeItem* c : children) {
            c->parent = parent;
            *link = c;
            link = &c->next;
        }
    }
    // Joins top-level items through next and leaves their parent alone. The list must not be
    // empty, because its first element is returned.
    static TTreeItem* Chain(std::initializer_list<TTreeItem*> roots) {
        TTreeItem* prev = nullptr;
        for (TTreeItem* r : roots) {
            if (prev) prev->next = r;
            prev = r;
        }
        return *roots.begin();
    }
    // A null result means success. The values here give 10 pixel rows, a 10 pixel indent, bar ids
    // 21 and 22, and a left margin of 4; the pixel positions worked out in the tests depend on
    // them.
    ErrName Setup(TTreeItem* roots) { return tree->Setup(roots, button.get(), kNoPixel, 10, 10, frames, 0, 21, 22, 4); }
    std::vector<uint32_t> Codes() {
        // Update comes first so that notifications still in the queue are counted too. The list is
        // cleared afterwards, so each call reports only what came since the last one.
        env.ws.Update();
        std::vector<uint32_t> codes;
        for (const ui_test::Note& n : owner->notes) codes.push_back(n.code);
        owner->notes.clear();
        return codes;
    }

    window_test::DesktopEnv env;
    Owner* owner = nullptr;
    CUIScroll* vbar = nullptr;
    CUIScroll* hbar = nullptr;
    WidthTree* tree = nullptr;
    std::unique_ptr<CBitmap> button;
    // A deque keeps the addresses of its elements when it grows at the end. The tree and the links
    // hold raw pointers to these items, which a growing vector would leave dangling.
    std::deque<TTreeItem> items;
    int16_t frames = 2;
};

// Each call spoils one argument and keeps the others usable, so each refusal has a single cause. A
// refused Setup must also leave the tree without roots.
TEST(CUITree, SetupRefusesMissingImageRowHeightOrFrames) {
    TreeScene s;
    TTreeItem* root = s.Item();
    EXPECT_EQ(s.tree->Setup(root, nullptr, kNoPixel, 10, 10, 2, 0, 0, 0, 0), ERR_UNKNOWN);
    EXPECT_EQ(s.tree->Setup(root, s.button.get(), kNoPixel, 0, 10, 2, 0, 0, 0, 0), ERR_UNKNOWN);
    EXPECT_EQ(s.tree->Setup(root, s.button.get(), kNoPixel, 10, 10, 0, 0, 0, 0, 0), ERR_UNKNOWN);
    EXPECT_EQ(s.tree->Roots(), nullptr);
}

TEST(CUITree, TenRowsFourPerPageScrollRangeAndLastRows) {
    TreeScene s(35);  // 35 / 10 rounds up to 4 page rows
    std::vector<TTreeItem*> roots;
    for (int i = 0; i < 10; ++i) roots.push_back(s.Item());
    for (int i = 0; i < 9; ++i) roots[i]->next = roots[i + 1];
    ASSERT_EQ(s.Setup(roots[0]), nullptr);
    EXPECT_EQ(s.tree->RowCount(), 10);
    EXPECT_EQ(s.tree->PageRows(), 4);
    ASSERT_EQ(s.tree->VerticalBar(), s.vbar);
    EXPECT_EQ(s.vbar->Minimum(), 0);
    // The largest first row is rows - page rows + 1 = 10 - 4 + 1 = 7. The extra step lets the last
    // row come fully into view when the page's bottom row is cut off.
    EXPECT_EQ(s.vbar->Maximum(), 7);
    EXPECT_EQ(s.vbar->Page(), 4);
    EXPECT_TRUE(s.vbar->HasStyle(SBS_AUTOMOVE | SBS_AUTOREPEAT | SBS_AUTODISABLE | SBS_VSCROLL));

    s.tree->ScrollToRow(9, 0, 1);  // held at 7: the last three rows and one empty row
    EXPECT_EQ(s.tree->FirstRow(), 7);
    EXPECT_EQ(s.tree->FirstItem(), roots[7]);
    EXPECT_EQ(s.vbar->Position(), 7);
    // ItemAtRow counts from 1 at the top of the view, unlike GetRow, which counts from 0 over the
    // whole tree. With roots[7] on top, row 3 is roots[9] and row 4 lies past the end.
    EXPECT_EQ(s.tree->ItemAtRow(3), roots[9]);
    EXPECT_EQ(s.tree->ItemAtRow(4), nullptr);

    // Keys scroll the view (Up one row, Page Up a page); the bar follows.
    s.tree->OnKey(EV_KEYDOWN, 38, 0);
    EXPECT_EQ(s.tree->FirstItem(), roots[6]);
    // Page Up moves by the four page rows: 6 - 4 = 2.
    s.tree->OnKey(EV_KEYDOWN, 33, 0);
    EXPECT_EQ(s.tree->FirstRow(), 2);
    EXPECT_EQ(s.vbar->Position(), 2);
    s.tree->ScrollToRow(3, 5, 1);  // row - above below 0 is held at 0
    EXPECT_EQ(s.tree->FirstItem(), roots[0]);
}

// Seven of the nine items show: a, a1, a2, a21, a22, a3 and b. a31 and b1 sit under collapsed
// items and take no row.
TEST(CUITree, CountsExpandedChildrenAndFindsRowsAndDepths) {
    TreeScene s;
    TTreeItem* a = s.Item(TIF_EXPANDED);
    TTreeItem* a1 = s.Item();
    TTreeItem* a2 = s.Item(TIF_EXPANDED);
    TTreeItem* a21 = s.Item();
    TTreeItem* a22 = s.Item();
    TTreeItem* a3 = s.Item(TIF_COLLAPSED);
    TTreeItem* a31 = s.Item();
    TTreeItem* b = s.Item(TIF_EXPANDED | TIF_COLLAPSED);  // both bits: collapsed
    TTreeItem* b1 = s.Item();
    TreeScene::Link(a, {a1, a2, a3});
    TreeScene::Link(a2, {a21, a22});
    TreeScene::Link(a3, {a31});
    TreeScene::Link(b, {b1});
    ASSERT_EQ(s.Setup(TreeScene::Chain({a, b})), nullptr);

    EXPECT_EQ(s.tree->RowCount(), 7);
    // Three children plus the two under a2 make 5; a31 is left out because a3 is collapsed.
    EXPECT_EQ(a->visibleDescendants, 5u);
    EXPECT_EQ(a2->visibleDescendants, 2u);
    EXPECT_EQ(a3->visibleDescendants, 0u);
    // Setup settles the contradictory flags in the item itself, so later code meets only one of
    // the two bits.
    EXPECT_EQ(b->flags, uint32_t{TIF_COLLAPSED});
    struct RowCase {
        TTreeItem* item;
        int32_t row, depth;
    } rows[] = {{a, 0, 1}, {a1, 1, 2}, {a2, 2, 2}, {a21, 3, 3}, {a22, 4, 3}, {a3, 5, 2}, {b, 6, 1}};
    // NextVisible only adjusts the depth it is given, so the walk must start with the depth of its
    // first item, which is 1 for a root.
    int32_t depth = 1;
    TTreeItem* walk = a;
    for (const RowCase& c : rows) {
        EXPECT_EQ(s.tree->GetRow(c.item), c.row);
        EXPECT_EQ(s.tree->GetDepth(c.item), c.depth);
        EXPECT_EQ(walk, c.item) << c.row;
        EXPECT_EQ(depth, c.depth) << c.row;
        walk = s.tree->NextVisible(walk, &depth);
    }
    EXPECT_EQ(walk, nullptr);
    TTreeItem stranger;
    // Row 0 is a real row, so an item outside the tree is answered with -1.
    EXPECT_EQ(s.tree->GetRow(&stranger), -1);
    EXPECT_EQ(s.tree->GetDepth(&stranger), -1);

    s.tree->ScrollToItem(a21, 0, 1);
    EXPECT_EQ(s.tree->FirstItem(), a21);
    EXPECT_EQ(s.tree->FirstDepth(), 3);
    EXPECT_EQ(s.tree->ItemAtRow(3), a3);

    // The view starts at a21, which this hides. Two rows go, so the total drops from 7 to 5 and
    // the count kept in the ancestor a from 5 to 3.
    s.tree->Collapse(a2, 0, 0);
    EXPECT_EQ(s.tree->RowCount(), 5);
    EXPECT_EQ(a->visibleDescendants, 3u);
    // Opens b, the collapsed ancestor, so that b1 gets a row. The rows are then a, a1, a2, a3, b,
    // b1, which puts b1 at 5.
    s.tree->ExpandPath(b1, 0);
    EXPECT_EQ(s.tree->RowCount(), 6);
    EXPECT_EQ(s.tree->GetRow(b1), 5);
}

TEST(CUITree, ExpandHandlerCreatesChildrenThatShowAtOnce) {
    TreeScene s;
    TTreeItem* folder = s.Item(TIF_COLLAPSED);
    TTreeItem* other = s.Item();
    TTreeItem* made[2] = {s.Item(), s.Item(TIF_COLLAPSED)};
    // TN_EXPANDING arrives during the Expand call, before the folder opens, so children added here
    // are counted in that same expansion.
    s.owner->onEvent = [&](uint32_t code, TTreeItem* item) {
        if (code == TN_EXPANDING && item == folder) {
            // TI_FIRSTCHILD puts an item in front of the others, so made[1] goes in first for
            // made[0] to end up on top.
            EXPECT_EQ(s.tree->InsertItem(made[1], folder, TI_FIRSTCHILD), nullptr);
            EXPECT_EQ(s.tree->InsertItem(made[0], folder, TI_FIRSTCHILD), nullptr);
            EXPECT_EQ(s.tree->RowCount(), 2);  // under a collapsed item: nothing shows yet
        }
        if (code == TN_COLLAPSED && item == folder) {
            // TN_COLLAPSED comes once the folder is closed, so dropping the children here does not
            // change the row count again. The items themselves stay alive in the scene's deque.
            s.tree->RemoveItem(made[0]);
            s.tree->RemoveItem(made[1]);
        }
    };
    ASSERT_EQ(s.Setup(TreeScene::Chain({folder, other})), nullptr);
    s.tree->Expand(folder, 0, 1);
    EXPECT_EQ(s.tree->RowCount(), 4);
    EXPECT_EQ(s.tree->GetRow(made[0]), 1);
    EXPECT_EQ(s.tree->GetRow(made[1]), 2);
    EXPECT_EQ(s.tree->GetRow(other), 3);
    // Four rows with a page of four give 4 - 4 + 1 = 1.
    EXPECT_EQ(s.vbar->Maximum(), 1);

    s.tree->Collapse(folder, 0, 1);
    EXPECT_EQ(s.tree->RowCount(), 2);
    EXPECT_EQ(folder->firstChild, nullptr);
    EXPECT_EQ(s.Codes(), (std::vector<uint32_t>{TN_EXPANDING, TN_COLLAPSED}));

    // An owner that removes the item while it is about to expand: nothing more happens.
    s.owner->onEvent = [&](uint32_t code, TTreeItem* item) {
        if (code == TN_EXPANDING) s.tree->RemoveItem(item);
    };
    s.tree->Expand(folder, 0, 1);
    // Expand must check, after the owner returns, that the item is still in the tree. Otherwise it
    // would set the flag and count rows for an item that is gone.
    EXPECT_EQ(s.tree->RowCount(), 1);
    EXPECT_FALSE(folder->flags & TIF_EXPANDED);
}

TEST(CUITree, InsertRefusesUnknownPositionsAndStrangers) {
    TreeScene s;
    TTreeItem* a = s.Item();
    TTreeItem* b = s.Item();
    ASSERT_EQ(s.Setup(TreeScene::Chain({a, b})), nullptr);
    TTreeItem* x = s.Item();
    TTreeItem stranger;
    EXPECT_EQ(s.tree->InsertItem(x, a, 14183), ERR_UNKNOWN);
    EXPECT_EQ(s.tree->InsertItem(x, a, 14179), ERR_UNKNOWN);
    // The anchor must belong to this tree; a item that was never linked cannot give a position.
    EXPECT_EQ(s.tree->InsertItem(x, &stranger, TI_AFTER), ERR_UNKNOWN);
    EXPECT_EQ(s.tree->InsertItem(b, a, TI_AFTER), ERR_UNKNOWN);  // already linked: would loop
    // A null item counts as success and changes nothing, unlike the refusals above.
    EXPECT_EQ(s.tree->InsertItem(nullptr, a, TI_AFTER), nullptr);
    EXPECT_EQ(s.tree->RemoveItem(&stranger), ERR_UNKNOWN);
    EXPECT_EQ(s.tree->RowCount(), 2);
    // The refused calls must not leave half-made links, so the neighbours and x are checked as
    // well as the row count.
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(x->parent, nullptr);

    struct Case {
        int32_t where;
        int32_t row;
    } cases[] = {{TI_BEFORE, 0}, {TI_AFTER, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(s.tree->InsertItem(x, a, c.where), nullptr);
        EXPECT_EQ(s.tree->GetRow(x), c.row);
        EXPECT_EQ(s.tree->RowCount(), 3);
        // Removal has to leave x free of its old links, or the next round would be refused as
        // already linked.
        ASSERT_EQ(s.tree->RemoveItem(x), nullptr);
        EXPECT_EQ(s.tree->RowCount(), 2);
    }
    // An empty tree takes any item as its only top-level item.
    TreeScene empty;
    ASSERT_EQ(empty.Setup(nullptr), nullptr);
    TTreeItem* only = empty.Item();
    only->next = a;  // stale sibling link of the owner's
    // With no roots there is no anchor to name, so a null one is accepted along with position 0.
    // The stale next must be cleared, or a and its sibling would be drawn into this tree.
    ASSERT_EQ(empty.tree->InsertItem(only, nullptr, 0), nullptr);
    EXPECT_EQ(empty.tree->Roots(), only);
    EXPECT_EQ(only->next, nullptr);
    EXPECT_EQ(empty.tree->RowCount(), 1);
    EXPECT_EQ(empty.tree->FirstItem(), only);
}

TEST(CUITree, InsertAndRemoveKeepRowCountsExact) {
    TreeScene s;
    TTreeItem* parent = s.Item(TIF_EXPANDED);
    TTreeItem* child = s.Item(TIF_COLLAPSED);
    TTreeItem* closed = s.Item(TIF_COLLAPSED);
    TreeScene::Link(parent, {child});
    ASSERT_EQ(s.Setup(TreeScene::Chain({parent, closed})), nullptr);
    ASSERT_EQ(s.tree->RowCount(), 3);

    TTreeItem* top = s.Item(TIF_COLLAPSED);
    ASSERT_EQ(s.tree->InsertItem(top, closed, TI_AFTER), nullptr);
    EXPECT_EQ(s.tree->RowCount(), 4);
    ASSERT_EQ(s.tree->RemoveItem(top), nullptr);
    EXPECT_EQ(s.tree->RowCount(), 3);

    // An expanded item with two collapsed children under an expanded parent: 3 rows.
    TTreeItem* sub = s.Item(TIF_EXPANDED);
    // These children are linked before sub joins the tree, so InsertItem has to count the whole
    // subtree: 1 + 2 = 3 rows, which takes parent from 1 to 4 and the tree from 3 to 6.
    TreeScene::Link(sub, {s.Item(TIF_COLLAPSED), s.Item(TIF_COLLAPSED)});
    ASSERT_EQ(s.tree->InsertItem(sub, child, TI_AFTER), nullptr);
    EXPECT_EQ(parent->visibleDescendants, 4u);
    EXPECT_EQ(s.tree->RowCount(), 6);

    // The same under a collapsed item adds nothing that shows, and shows when it opens.
    TTreeItem* hidden = s.Item(TIF_EXPANDED);
    TreeScene::Link(hidden, {s.Item(), s.Item()});
    ASSERT_EQ(s.tree->InsertItem(hidden, closed, TI_FIRSTCHILD), nullptr);
    EXPECT_EQ(closed->visibleDescendants, 0u);
    EXPECT_EQ(s.tree->RowCount(), 6);
    // The subtree kept its own open state while it was hidden, so opening closed shows three rows
    // at once: 6 + 3 = 9.
    s.tree->Expand(closed, 0, 0);
    EXPECT_EQ(s.tree->RowCount(), 9);

    // Removing the selected item's ancestor clears the selection; the rows go with it.
    s.tree->SelectItem(sub->firstChild);
    // The selected and the hot item both lie below parent, not at it, so removal must look through
    // the subtree to drop these pointers.
    s.tree->SetHotItem(sub);
    ASSERT_EQ(s.tree->RemoveItem(parent), nullptr);
    EXPECT_EQ(s.tree->Selected(), nullptr);
    EXPECT_EQ(s.tree->Hot(), nullptr);
    // Removing parent takes itself and its 4 visible descendants: 9 - 5 = 4. The first root and
    // the top of the view both pointed at it and must move on to closed.
    EXPECT_EQ(s.tree->RowCount(), 4);
    EXPECT_EQ(s.tree->Roots(), closed);
    EXPECT_EQ(s.tree->FirstItem(), closed);
}

TEST(CUITree, SelectionNotifiesChangeOnlyForAnotherItem) {
    TreeScene s;
    TTreeItem* a = s.Item();
    TTreeItem* b = s.Item();
    ASSERT_EQ(s.Setup(TreeScene::Chain({a, b})), nullptr);
    // Empties the list so that only the selection calls below are compared.
    s.Codes();
    s.tree->SelectItem(a);
    s.tree->SelectItem(a);
    s.tree->SelectItem(b);
    s.tree->SelectItem(nullptr);
    // The first a gives changing and selected, the second a only selected, and b gives both again.
    // Selecting null sends nothing and leaves b selected.
    EXPECT_EQ(s.Codes(), (std::vector<uint32_t>{TN_SELCHANGING, TN_SELECTED, TN_SELECTED, TN_SELCHANGING, TN_SELECTED}));
    EXPECT_FALSE(a->flags & TIF_SELECTED);
    EXPECT_TRUE(b->flags & TIF_SELECTED);
}

TEST(CUITree, ClicksSelectContentAndToggleTheButton) {
    TreeScene s;
    TTreeItem* folder = s.Item(TIF_COLLAPSED);
    TTreeItem* leaf = s.Item();
    TreeScene::Link(folder, {leaf});
    ASSERT_EQ(s.Setup(folder), nullptr);
    // Row 1 spans y 10..19; the content of a top-level item starts at 10 + 4 + 10 = 24, its
    // button (8 wide) at 10 + 4 + (10 - 8) / 2 = 15, y 11..18.
    s.tree->OnMouse(EV_LBUTTONDOWN, TPoint16{23, 14});  // between button (15..22) and content
    // A press in the gap selects nothing and toggles nothing, yet it still gives the tree the
    // keyboard focus.
    EXPECT_EQ(s.tree->Selected(), nullptr);
    EXPECT_EQ(s.env.desktop->GetFocus(), s.tree);
    EXPECT_EQ(s.tree->RowCount(), 1);

    s.tree->OnMouse(EV_LBUTTONDOWN, TPoint16{16, 14});  // the button: expands (two frames: at once)
    EXPECT_TRUE(folder->flags & TIF_EXPANDED);
    EXPECT_EQ(s.tree->RowCount(), 2);
    // The child is at depth 2, so its content starts at 10 + 4 + 2 x 10 = 34, and y 25 falls in
    // the second row, 20..29.
    s.tree->OnMouse(EV_LBUTTONDOWN, TPoint16{40, 25});  // the child's content (x from 34)
    EXPECT_EQ(s.tree->Selected(), leaf);
    s.tree->OnMouse(EV_LBUTTONDBL, TPoint16{40, 25});
    s.tree->OnMouse(EV_LBUTTONDOWN, TPoint16{16, 14});
    EXPECT_TRUE(folder->flags & TIF_COLLAPSED);
    const std::vector<uint32_t> codes = s.Codes();
    // Only the presence of these codes is checked, not their order. The two animation codes are
    // sent even though two frames leave no step in between.
    EXPECT_NE(std::find(codes.begin(), codes.end(), TN_DBLCLICKED), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), TN_EXPANDANIM), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), TN_COLLAPSEANIM), codes.end());
}

TEST(CUITree, AnimatedExpansionStepsThroughTheFrames) {
    TreeScene s(40, 4);
    TTreeItem* folder = s.Item(TIF_COLLAPSED);
    TreeScene::Link(folder, {s.Item()});
    ASSERT_EQ(s.Setup(folder), nullptr);
    s.tree->OnMouse(EV_LBUTTONDOWN, TPoint16{16, 14});
    EXPECT_TRUE(s.tree->Animating());
    // Frames count from 1, with 1 for collapsed and 4 for expanded, so the first step shows frame
    // 2. The item is not marked expanded until the last frame is reached.
    EXPECT_EQ(s.tree->AnimationFrame(), 2);
    EXPECT_FALSE(folder->flags & TIF_EXPANDED);
    // The limit of five rounds makes an animation that never ends fail the test instead of hanging
    // it.
    for (int i = 0; i < 5 && s.tree->Animating(); ++i) s.env.ws.Update();
    EXPECT_FALSE(s.tree->Animating());
    EXPECT_EQ(s.tree->AnimationFrame(), 4);
    EXPECT_TRUE(folder->flags & TIF_EXPANDED);
    EXPECT_EQ(s.tree->RowCount(), 2);

    // Removing the item mid-animation ends the animation; the stale step does nothing.
    s.tree->Collapse(folder, 1, 1);
    ASSERT_TRUE(s.tree->Animating());
    ASSERT_EQ(s.tree->RemoveItem(folder), nullptr);
    EXPECT_FALSE(s.tree->Animating());
    // Runs the step that was queued before the removal; it must find no animation and leave the
    // item alone.
    s.env.ws.Update();
    // The collapse never finished, so the item keeps the state it had before.
    EXPECT_TRUE(folder->flags & TIF_EXPANDED);
}

TEST(CUITree, CollapsingTheWidestSubtreeShrinksTheHorizontalRange) {
    TreeScene s;
    TTreeItem* wide = s.Item(TIF_EXPANDED);
    TTreeItem* deep = s.Item();
    TTreeItem* plain = s.Item();
    TreeScene::Link(wide, {deep});
    s.tree->width = [&](TTreeItem* item) { return item == deep ? 150 : 30; };
    ASSERT_EQ(s.Setup(TreeScene::Chain({wide, plain})), nullptr);
    // Widest: depth 2 x indent 10 + 150 = 170; + margin 4 - width 100 = 74.
    EXPECT_EQ(s.tree->Widest(), 170);
    EXPECT_EQ(s.hbar->Maximum(), 74);
    EXPECT_EQ(s.hbar->Page(), 100);
    s.tree->OnKey(EV_KEYDOWN, 35, 0);  // End
    EXPECT_EQ(s.hbar->Position(), 74);
    s.tree->Collapse(wide, 0, 1);
    // With deep hidden, both roots need 10 + 30 = 40. As 40 + 4 is less than the width of 100, the
    // range becomes 0 and the old position 74 has to be pulled back with it.
    EXPECT_EQ(s.tree->Widest(), 40);
    EXPECT_EQ(s.hbar->Maximum(), 0);
    EXPECT_EQ(s.hbar->Position(), 0);
}

TEST(CUITree, DrawsTheButtonFrameOfTheItemsState) {
    TreeScene s;
    TTreeItem* open = s.Item(TIF_EXPANDED);
    TTreeItem* shut = s.Item(TIF_COLLAPSED);
    TreeScene::Link(open, {s.Item()});
    ASSERT_EQ(s.Setup(TreeScene::Chain({open, shut})), nullptr);
    s.env.Idle();
    // x 18 lies inside the button's span 15..22. The child without a button takes row 2, so shut
    // is drawn in row 3, y 30..39.
    EXPECT_EQ(s.env.BackPixel(18, 14), 0x7C00u);  // row 1, expanded: the last frame
    EXPECT_EQ(s.env.BackPixel(18, 34), 0x1Fu);    // row 3, collapsed: the first frame
}

TEST(CCommonTreeBox, KindWidthAndSortedChildren) {
    window_test::DesktopEnv env;
    auto* box = new CCommonTreeBox(env.desktop, R(0, 0, 99, 99), WS_VISIBLE, 1, 0);
    EXPECT_NE(box->IsKindOf(CCommonTreeBox::s_ClassName), nullptr);
    EXPECT_NE(box->IsKindOf(CUITree::s_ClassName), nullptr);
    EXPECT_STREQ(box->GetClassName(), "CCommonTreeBox");

    auto icon = ui_test::FilledBitmap(12, 9, 5);
    TCommonTreeItem named;
    named.icon = icon.get();
    named.text = "x";
    box->SetTextLayout(3, 0, 2, 0);
    EXPECT_EQ(box->GetItemWidth(&named), 12 + 3 + 2);  // no font: no text width

    TCommonTreeItem parent, c[4];
    const char* names[4] = {"d", "b", "c", "a"};
    for (int i = 0; i < 4; ++i) c[i].text = names[i];
    TreeScene::Link(&parent, {&c[0], &c[1], &c[2], &c[3]});
    // The casts hold only because every child linked here is a TCommonTreeItem; the sort itself
    // passes plain TTreeItem pointers.
    auto byText = [](const TTreeItem* a, const TTreeItem* b) {
        return std::strcmp(static_cast<const TCommonTreeItem*>(a)->text, static_cast<const TCommonTreeItem*>(b)->text);
    };
    // The last argument is how many children at the end stay out of the sort. With 1, only d, b, c
    // are ordered, giving "bcda"; with 0 all four are.
    box->SortChildren(&parent, byText, 1);  // "a" stays last
    std::string order;
    for (TTreeItem* i = parent.firstChild; i; i = i->next) order += static_cast<TCommonTreeItem*>(i)->text;
    EXPECT_EQ(order, "bcda");
    box->SortChildren(&parent, byText, 0);
    order.clear();
    for (TTreeItem* i = parent.firstChild; i; i = i->next) order += static_cast<TCommonTreeItem*>(i)->text;
    EXPECT_EQ(order, "abcd");
}

}  // namespace ui_tree_test

namespace ui_tree_test {

TEST(CUITree, BindsBarsWhenTheDialogOpensAndFollowsTheVerticalBar) {
    window_test::DesktopEnv env;
    auto* owner = new ui_test::NoteWindow(env.desktop, R(0, 0, 399, 299));
    auto* tree = new CUITree(owner, R(0, 0, 99, 19), WS_VISIBLE, 20, 0);
    auto button = ui_test::FilledBitmap(16, 8, 1);
    std::deque<TTreeItem> items(6);
    // Writing i + 1 < size() avoids an unsigned underflow and leaves the last item's next null,
    // which ends the list.
    for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
    // Setup succeeds though no window has id 31 yet; the tree keeps the id and looks again when
    // EV_STORELAYOUT arrives.
    ASSERT_EQ(tree->Setup(&items[0], button.get(), kNoPixel, 10, 10, 2, 0, 31, 0, 0), nullptr);
    EXPECT_EQ(tree->VerticalBar(), nullptr);  // not made yet
    auto* bar = new CUIScroll(owner, R(100, 0, 109, 99), WS_VISIBLE, 31, 20);
    TEvent open;
    open.code = EV_STORELAYOUT;
    tree->OnEvent(&open);
    ASSERT_EQ(tree->VerticalBar(), bar);
    EXPECT_EQ(bar->Maximum(), 5);  // 6 rows, 2 per page
    // The bar's own notifications carry the new first row.
    UiSendEvent(bar, tree, SB_STEP, 4, 3);
    EXPECT_EQ(tree->FirstItem(), &items[4]);
    // Same code but another sender: the tree must compare the sender with its bound bar, or it
    // would jump to row 1.
    UiSendEvent(owner, tree, SB_STEP, 1, 0);  // from another window: not the bar's
    EXPECT_EQ(tree->FirstItem(), &items[4]);
}

TEST(CCommonTreeBox, DrawsConnectorsAndTheSelectionBackground) {
    window_test::DesktopEnv env;
    // The parent's fill of 0x7FFF differs from both the selection colour and the black lines, so
    // an untouched pixel can be told apart.
    auto* back = new window_test::RecordingWindow(env.desktop, R(0, 0, 299, 199), 0x7FFF);
    auto* box = new CCommonTreeBox(back, R(10, 10, 209, 109), WS_VISIBLE | TS_LINES | TS_SELECTBACK, 1, 0);
    std::unique_ptr<CABCFont> font = font_test_fonts::TinyFont();
    ASSERT_NE(font, nullptr);
    auto button = ui_test::FilledBitmap(16, 8, 0x3E0);
    TCommonTreeItem p, c1, c2;
    p.flags = TIF_EXPANDED;
    p.text = c1.text = c2.text = "AB";
    TreeScene::Link(&p, {&c1, &c2});
    ASSERT_EQ(box->SetupWithFont(font.get(), &p, button.get(), kNoPixel, 10, 10, 2, 0, 0, 0, 0), nullptr);
    // p has no icon, so its width is the text plus 2 pixels, the same 2 that shift the text start
    // below.
    EXPECT_EQ(box->GetItemWidth(&p), GetTextWidth(font.get(), "AB", -1) + 2);
    box->SelectItem(&p);
    env.Idle();
    // The selected top-level item's text starts at 10 + 10 + 2 = 22; rows are 10 high from 10.
    EXPECT_EQ(env.BackPixel(22, 17), 0x4210u);
    // The child's text starts one indent further in, at 10 + 20 + 2 = 32, and its row covers y
    // 20..29.
    EXPECT_EQ(env.BackPixel(32, 24), 0x7FFFu);  // the unselected child has none
    // The children's line at x 25: through the first child's whole row (a sibling follows),
    // only to the middle (35) of the last child's row.
    int firstBelowMiddle = 0, lastBelowMiddle = 0;
    // The first child's row is y 20..29 with its middle at 25, so 26..29 is the part a line
    // reaches only when it runs on to a sibling. One black pixel is enough, so the test does not
    // demand a solid line.
    for (int y = 26; y <= 29; ++y) firstBelowMiddle += env.BackPixel(25, y) == 0;
    for (int y = 36; y <= 39; ++y) lastBelowMiddle += env.BackPixel(25, y) == 0;
    EXPECT_GT(firstBelowMiddle, 0);
    EXPECT_EQ(lastBelowMiddle, 0);
}

}  // namespace ui_tree_test
