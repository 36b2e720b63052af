/*
 * Checks the editor's tree view against a desktop set up for the test: items are linked, moved,
 * sorted, found and selected, and the panels they open are followed. Most tests share a fixture
 * that makes a root item, a template dialog and the browser laid out inside it; the last one
 * builds the same by hand around a holder with its own painting. Items go to the registry as soon
 * as they are constructed, and the browser only links them. Teardown therefore has an order: first
 * the dialog with its browser, then the items.
 */
#include "editor/documents/tree_browser.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/graphics/dc.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A panel item that counts its panels.
class CountingItem : public CUIPanelBrowseable {
public:
    // Texts are passed untranslated, so the tests can compare them and the paths built from them
    // with the literals given here.
    CountingItem(const char* text, const char* iniPath) : CUIPanelBrowseable(text, iniPath, false) {}
    // Counts only when the base call leaves a panel behind, so an item without an INI path stays
    // at 0. Selecting goes through OnSelect to this override, which makes the counter show how
    // often a selection really opened something.
    void ShowPanel() override {
        CUIPanelBrowseable::ShowPanel();
        if (GetPanel()) ++opened;
    }
    int opened = 0;
};

// The explorer's layout in a plain dialog: a tree over its placeholder and a page place.
struct TreeDesk : editor_test::EditorDesktop {
    // The root must exist before the browser, which is created showing it. The dialog starts with
    // an empty rectangle because CreateTreeBrowser moves it to the given one after laying it out,
    // and the browser comes back through the tree member.
    TreeDesk() {
        root = RegisterTreeItem(new CountingItem("root", nullptr));
        dialog = new CUITemplateDialog(env.desktop, TRect16{0, 0, 0, 0}, 0);
        CreateTreeBrowser(dialog, TRect16{10, 20, 748, 672}, &tree, kExplorerLayout, root);
    }
    // The browser's destructor clears the owner of its items, so the dialog has to go while those
    // items still exist; clearing first would leave it writing to deleted ones.
    ~TreeDesk() {
        delete dialog;
        Clear();
    }
    // Registers before linking, so the item already has an owner that deletes it, whatever a test
    // later does with its place in the tree.
    CountingItem* Add(const char* text, CBrowseable* anchor, int32_t where, const char* ini = nullptr) {
        auto* item = RegisterTreeItem(new CountingItem(text, ini));
        tree->AddItem(item, anchor, where);
        return item;
    }
    // Follows the sibling links of the direct children only, so the result shows their linked
    // order whether or not the parent is expanded.
    std::vector<std::string> Children(CUITreeBrowseable* parent) const {
        std::vector<std::string> texts;
        for (CUITreeBrowseable* c = parent->FirstChildItem(); c; c = c->NextItem()) texts.emplace_back(c->GetText());
        return texts;
    }
    // The point in the middle of the item's row, at its text.
    TPoint16 RowPoint(CUITreeBrowseable* item) const {
        // Counts from the first visible row, so the point stays right in a scrolled tree. With row
        // height 18, indent 11 and margin 2, an item at visible row 2 and depth 1 gives left + 2 +
        // 11 + 3 = left + 16 and top + 36 + 9 = top + 45. The extra 3 keeps the point clear of the
        // margin, where presses are ignored.
        const int32_t row = tree->GetRow(item->Node()) - tree->FirstRow();
        const int32_t depth = tree->GetDepth(item->Node());
        return TPoint16{static_cast<int16_t>(tree->Rect().left + tree->LeftMargin() + depth * tree->Indent() + 3),
                        static_cast<int16_t>(tree->Rect().top + row * tree->RowHeight() + tree->RowHeight() / 2)};
    }

    CountingItem* root = nullptr;
    CUITemplateDialog* dialog = nullptr;
    CUITreeBrowser* tree = nullptr;
};

}  // namespace

TEST(TreeBrowser, IsLaidOutOverItsPlaceholderWithTheShippedArrowsAndFont) {
    TreeDesk d;
    ASSERT_NE(d.tree, nullptr);
    // The browser has to answer to the placeholder's id, since that is how it is looked up in the
    // dialog.
    EXPECT_EQ(d.dialog->GetControlAs<CUITreeBrowser>(kIdTreePlace), d.tree);
    EXPECT_TRUE(ZrCast<CBrowser>(d.tree));
    EXPECT_STREQ(d.tree->GetClassName(), "CUITreeBrowser");
    EXPECT_NE(d.tree->Font(), nullptr);
    EXPECT_EQ(d.tree->RowHeight(), 18);
    EXPECT_EQ(d.tree->Indent(), 11);
    EXPECT_EQ(d.tree->LeftMargin(), 2);
    EXPECT_EQ(d.dialog->Rect().left, 10);
    EXPECT_EQ(d.tree->GetRoot(), d.root);
    EXPECT_EQ(d.root->GetBrowser(), d.tree);
    // The class identity of the items.
    EXPECT_STREQ(d.root->GetClassName(), "CUITreeBrowseable");
    EXPECT_TRUE(ZrCast<CBrowseable>(d.root));
}

TEST(TreeBrowser, AddsItemsWhereAskedAndMarksAnchorsThatGainChildren) {
    TreeDesk d;
    CountingItem* b = d.Add("b", d.root, kAddFirstChild);
    EXPECT_EQ(d.root->Flags() & (TIF_EXPANDED | TIF_COLLAPSED), TIF_COLLAPSED) << "a collapsed anchor shows the marker";
    // The calls are out of order on purpose: b becomes a b, then a b d, then a b d e, and the
    // second insertion after b puts c between b and d.
    d.Add("a", b, kAddBefore);
    d.Add("d", b, kAddAfter);
    d.Add("e", d.root, kAddLastChild);
    d.Add("c", b, kAddAfter);
    EXPECT_EQ(d.Children(d.root), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // Where 3 on an anchor without children is where 2 (and marks it); with children, last.
    CountingItem* b1 = d.Add("b1", b, kAddLastChild);
    EXPECT_TRUE(b->Flags() & TIF_COLLAPSED);
    d.Add("b0", b, kAddFirstChild);
    d.Add("b2", b, kAddLastChild);
    EXPECT_EQ(d.Children(b), (std::vector<std::string>{"b0", "b1", "b2"}));
    EXPECT_EQ(b1->GetParent(), b);
    EXPECT_EQ(b1->GetBrowser(), d.tree);

    // A null item changes nothing.
    d.tree->AddItem(nullptr, d.root, kAddFirstChild);
    EXPECT_EQ(d.Children(d.root).size(), 5u);
}

TEST(TreeBrowser, IndexPathsLeadToTheirItemsBothWays) {
    TreeDesk d;
    CountingItem* a = d.Add("a", d.root, kAddLastChild);
    CountingItem* b = d.Add("b", d.root, kAddLastChild);
    CountingItem* b1 = d.Add("b1", b, kAddLastChild);
    CountingItem* b2 = d.Add("b2", b, kAddLastChild);
    // Reads as first top-level item, then its second child, then the closing 0.
    EXPECT_EQ(d.tree->GetIndexPath(b), (TIndexPath{1, 2, 0}));
    EXPECT_EQ(d.tree->GetIndexPath(b2), (TIndexPath{1, 2, 2, 0}));
    EXPECT_EQ(d.tree->GetIndexPath(d.root), (TIndexPath{1, 0}));
    // Each path is turned back into an item without populating, which works because the whole tree
    // is already linked.
    for (CountingItem* item : {d.root, a, b, b1, b2})
        EXPECT_EQ(d.tree->FindByIndexPath(d.tree->GetIndexPath(item), false), item) << item->GetText();
    // Numbers past the children, and an empty path, find nothing.
    EXPECT_EQ(d.tree->FindByIndexPath(TIndexPath{1, 3, 0}, false), nullptr);
    EXPECT_EQ(d.tree->FindByIndexPath(TIndexPath{2, 0}, false), nullptr);
    EXPECT_EQ(d.tree->FindByIndexPath(TIndexPath{}, false), nullptr);
    // An item in no tree has no path.
    auto* loose = RegisterTreeItem(new CountingItem("loose", nullptr));
    EXPECT_TRUE(d.tree->GetIndexPath(loose).empty());
}

TEST(TreeBrowser, RemovingTheLastChildClearsTheParentsMarkers) {
    TreeDesk d;
    CountingItem* b = d.Add("b", d.root, kAddFirstChild);
    CountingItem* b1 = d.Add("b1", b, kAddFirstChild);
    // Both levels are expanded so that the removal below has an expanded marker to clear, not
    // merely a collapsed one.
    d.tree->Expand(d.root->Node(), 0, 1);
    d.tree->Expand(b->Node(), 0, 1);
    ASSERT_TRUE(b->Flags() & TIF_EXPANDED);
    d.tree->RemoveItem(b1);
    EXPECT_EQ(b->Flags() & (TIF_EXPANDED | TIF_COLLAPSED), 0u);
    EXPECT_EQ(b1->GetBrowser(), nullptr);
    EXPECT_FALSE(d.tree->Holds(b1));
    // Removing what the tree does not hold does nothing.
    d.tree->RemoveItem(b1);
    // The cast picks the overload for items; a bare nullptr would fit the one for control nodes
    // equally well and not compile.
    d.tree->RemoveItem(static_cast<CBrowseable*>(nullptr));
    EXPECT_EQ(d.Children(d.root), (std::vector<std::string>{"b"}));
}

TEST(TreeBrowser, TheSelectedItemShowsItsPanelUntilItIsDeselectedOrRemoved) {
    TreeDesk d;
    CountingItem* a = d.Add("a", d.root, kAddLastChild, kDeleteAllLayout);
    CountingItem* b = d.Add("b", d.root, kAddLastChild, kDeleteAllLayout);
    d.tree->Expand(d.root->Node(), 0, 1);

    // The full selection runs OnSelect, which opens the panel, unlike SelectQuietly further down.
    d.tree->SelectItem(a->Node());
    ASSERT_NE(a->GetPanel(), nullptr);
    EXPECT_EQ(a->opened, 1);
    // The panel stands where the holder's placeholder is.
    CWindow* place = d.dialog->FindChild(kIdPanelPlace);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(a->GetPanel()->Rect().left, place->Rect().left);
    EXPECT_EQ(a->GetPanel()->Rect().bottom, place->Rect().bottom);
    EXPECT_EQ(a->GetPanel()->Holder(), d.dialog);

    // Another selection closes it; selecting the selected item closes and reopens its panel.
    d.tree->SelectItem(b->Node());
    EXPECT_EQ(a->GetPanel(), nullptr);
    ASSERT_NE(b->GetPanel(), nullptr);
    // The item is deselected and selected again even though it is the same one, so its counter
    // goes from 1 to 2.
    d.tree->SelectItem(b->Node());
    EXPECT_EQ(b->opened, 2);
    EXPECT_NE(b->GetPanel(), nullptr);

    // Removing the selected item closes its panel; added and selected again, it reopens.
    d.tree->RemoveItem(b);
    EXPECT_EQ(b->GetPanel(), nullptr);
    EXPECT_EQ(d.tree->GetSelected(), nullptr);
    // The flag lives in the item's own node and could outlast the unlinking; left set, the item
    // would come back marked as selected when added again.
    EXPECT_FALSE(b->Flags() & TIF_SELECTED);
    d.tree->AddItem(b, d.root, kAddLastChild);
    d.tree->SelectItem(b->Node());
    EXPECT_NE(b->GetPanel(), nullptr);
    EXPECT_EQ(b->opened, 3);

    // Quiet selection moves the mark without opening or closing anything.
    d.tree->SelectQuietly(a);
    EXPECT_EQ(d.tree->GetSelected(), a);
    EXPECT_EQ(a->GetPanel(), nullptr);
    EXPECT_NE(b->GetPanel(), nullptr);
}

TEST(TreeBrowser, APanelWhoseHolderLacksThePlaceholderFailsToOpen) {
    TreeDesk d;
    auto* bare = new CUIDialog(d.env.desktop, TRect16{0, 0, 99, 99}, 0);
    CUIPanelDlg panel(bare, nullptr, kIdPanelPlace);
    // The plain dialog has no child with the placeholder's id, so there is no rectangle to take
    // over and opening reports an error. PlaceAt reports the same for another id the holder lacks.
    EXPECT_EQ(panel.OpenPanel(), ERR_UNKNOWN);
    EXPECT_EQ(panel.PlaceAt(0x1234), ERR_UNKNOWN);
    panel.Retire();
    delete bare;
}

TEST(TreeBrowser, RemovedItemsLiveUntilTheEditEnds) {
    TreeDesk d;
    // Taken after the fixture is built, so the root is already counted and the differences below
    // cover only the two items added here.
    const size_t before = RegisteredTreeItemCount();
    CountingItem* b = d.Add("b", d.root, kAddFirstChild, kDeleteAllLayout);
    CountingItem* b1 = d.Add("b1", b, kAddFirstChild);
    EXPECT_EQ(RegisteredTreeItemCount(), before + 2);
    d.tree->Expand(d.root->Node(), 0, 1);
    d.tree->SelectItem(b->Node());
    // Removes a selected item that has a child: its links to the child must survive, because the
    // branch is put back later as a whole.
    d.tree->RemoveItem(b);
    // Still there, with its child, to be added again (the sanitizers watch the reads).
    EXPECT_TRUE(IsRegisteredTreeItem(b));
    EXPECT_STREQ(b->GetText(), "b");
    EXPECT_EQ(b1->GetParent(), b);
    d.tree->AddItem(b, d.root, kAddFirstChild);
    EXPECT_EQ(d.tree->GetIndexPath(b1), (TIndexPath{1, 1, 1, 0}));
    // The template argument is spelled out because nullptr alone gives the compiler no item type
    // to deduce.
    EXPECT_EQ(RegisterTreeItem<CountingItem>(nullptr), nullptr);
    // Adding an item again only links it; a second registration would raise the count and risk a
    // double delete.
    EXPECT_EQ(RegisteredTreeItemCount(), before + 2);
}

TEST(TreeBrowser, APressTogglesARowWithChildrenAndSelectsEveryRow) {
    TreeDesk d;
    CountingItem* a = d.Add("a", d.root, kAddLastChild);
    CountingItem* b = d.Add("b", d.root, kAddLastChild);
    d.Add("b1", b, kAddLastChild);
    // The root starts collapsed, so this press expands it and gives its children the rows that the
    // next presses aim at.
    d.tree->OnMouse(EV_LBUTTONDOWN, d.RowPoint(d.root));
    EXPECT_TRUE(d.root->Flags() & TIF_EXPANDED);
    EXPECT_EQ(d.tree->GetSelected(), d.root);

    d.tree->OnMouse(EV_LBUTTONDOWN, d.RowPoint(a));
    EXPECT_EQ(d.tree->GetSelected(), a);
    EXPECT_EQ(a->Flags() & (TIF_EXPANDED | TIF_COLLAPSED), 0u);

    d.tree->OnMouse(EV_LBUTTONDOWN, d.RowPoint(b));
    EXPECT_TRUE(b->Flags() & TIF_EXPANDED);
    EXPECT_EQ(d.tree->GetSelected(), b);
    // Pressing the row that is already selected still toggles it, so b collapses again.
    d.tree->OnMouse(EV_LBUTTONDOWN, d.RowPoint(b));
    EXPECT_FALSE(b->Flags() & TIF_EXPANDED);

    // Far right of the text, still on the row.
    TPoint16 p = d.RowPoint(a);
    // The hit test goes by row and does not stop at the end of the text: 2 pixels inside the right
    // edge still selects a.
    p.x = static_cast<int16_t>(d.tree->Rect().right - 2);
    d.tree->OnMouse(EV_LBUTTONDOWN, p);
    EXPECT_EQ(d.tree->GetSelected(), a);
}

TEST(TreeBrowser, SortsChildrenWithoutCaseKeepingTheSelectionAndOptionallyTheLast) {
    TreeDesk d;
    for (const char* t : {"delta", "Bravo", "alpha", "charlie", "<new>"}) d.Add(t, d.root, kAddLastChild);
    // Three steps from the first child lead to the fourth, charlie, in the order of insertion.
    CUITreeBrowseable* charlie = d.root->FirstChildItem()->NextItem()->NextItem()->NextItem();
    d.tree->Expand(d.root->Node(), 0, 1);
    d.tree->SelectQuietly(charlie);
    d.tree->SortChildren(d.root, true);
    EXPECT_EQ(d.Children(d.root), (std::vector<std::string>{"alpha", "Bravo", "charlie", "delta", "<new>"}));
    EXPECT_EQ(d.tree->GetSelected(), charlie);
    // Rows count from the expanded root at 0: alpha is 1, Bravo 2 and charlie 3, so the selected
    // item's row has followed the sort.
    EXPECT_EQ(d.tree->GetRow(charlie->Node()), 3);
    d.tree->SortChildren(d.root, false);
    // Without keepLast the entry takes part in the sort, and '<' comes before the letters in
    // either case.
    EXPECT_EQ(d.Children(d.root).front(), "<new>");
    EXPECT_EQ(d.tree->GetSelected(), charlie);
}

TEST(TreeBrowser, TheSelectionPathJoinsTheTextsFromTheTop) {
    TreeDesk d;
    CountingItem* b = d.Add("Brushes", d.root, kAddLastChild);
    CountingItem* h = d.Add("Height", b, kAddLastChild);
    EXPECT_EQ(d.tree->GetSelectionPath(), "");
    // The item is selected below collapsed parents, which shows that the path follows parent links
    // and does not depend on visible rows.
    d.tree->SelectQuietly(h);
    EXPECT_EQ(d.tree->GetSelectionPath(), "root/Brushes/Height");
}

TEST(TreeBrowser, KeysFindTheFirstChildOfThatKeyAndFollowChanges) {
    TreeDesk d;
    CountingItem* a = d.Add("same", d.root, kAddLastChild);
    CountingItem* b = d.Add("same", d.root, kAddLastChild);
    CountingItem* c = d.Add("other", d.root, kAddLastChild);
    // Two children share this key, and the earlier sibling must win. This first lookup below the
    // root runs before an index is used; the later ones go through it and must agree.
    EXPECT_EQ(d.tree->FindChildByKey(d.root, "same"), a);
    EXPECT_EQ(d.tree->FindChildByKey(d.root, "sam"), nullptr);
    EXPECT_EQ(d.tree->FindChildByKey(nullptr, "same"), nullptr);
    // A rename, a removal and a move are seen by the next lookup.
    c->SetText("third");
    EXPECT_EQ(d.tree->FindChildByKey(d.root, "other"), nullptr);
    EXPECT_EQ(d.tree->FindChildByKey(d.root, "third"), c);
    d.tree->RemoveItem(a);
    EXPECT_EQ(d.tree->FindChildByKey(d.root, "same"), b);
    // Put back in front of b, a is again the first of the two equal keys, so an index kept from
    // before the move would give the wrong item.
    d.tree->AddItem(a, d.root, kAddFirstChild);
    EXPECT_EQ(d.tree->FindChildByKey(d.root, "same"), a);
    d.tree->SortChildren(d.root, false);
    EXPECT_EQ(d.tree->FindChildByKey(d.root, "same"), a) << "a stable sort keeps the first of equal keys first";
}

namespace {

// A holder that paints its own background, as the map tools dialog does under its panels.
class PaintedDialog : public CUITemplateDialog {
public:
    using CUITemplateDialog::CUITemplateDialog;
    // Fills just the clip rectangle with one colour, so an area that is not repainted keeps what
    // was drawn there before.
    void Draw(CDC* dc, const TRect16& clip) override { dc->FillRect(clip, 0x1234); }
};

}  // namespace

// The object placement panel's player list dropped over the panel and closed again by a choice:
// the panel paints nothing of its own, so the holder's background comes back where the list was.
TEST(TreeBrowser, APanelShowsItsHolderAgainWhereADroppedListWas) {
    // The setup is done by hand because the fixture creates a plain template dialog, while this
    // test needs the holder that paints.
    editor_test::EditorDesktop e;
    auto* root = RegisterTreeItem(new CountingItem("root", nullptr));
    auto* dialog = new PaintedDialog(e.env.desktop, TRect16{0, 0, 0, 0}, 0);
    CUITreeBrowser* tree = nullptr;
    CreateTreeBrowser(dialog, TRect16{10, 20, 748, 672}, &tree, kExplorerLayout, root);
    ASSERT_NE(tree, nullptr);
    auto* item = RegisterTreeItem(new CountingItem("place", "EditorIni/PlaceObj.ini"));
    tree->AddItem(item, root, kAddLastChild);
    tree->Expand(root->Node(), 0, 1);
    tree->SelectItem(item->Node());
    ASSERT_NE(item->GetPanel(), nullptr);
    auto* combo = ZrCast<CUIComboBox>(item->GetPanel()->FindChild(0x6000));
    ASSERT_NE(combo, nullptr);
    // Stops here if the combo box is incomplete, since its list is used directly in the next
    // lines.
    ASSERT_TRUE(combo->HasAllParts());
    for (const char* name : {"Player 1", "Player 2", "Player 3", "Player 4"})
        combo->List()->AddItem(name, nullptr, 0, 0, 0xFFFF, 1);
    combo->SetSelection(0, 0);
    e.env.Settle();

    // The area the dropped list covers, below the text line.
    const TRect16 line = combo->Rect();
    std::vector<std::pair<int16_t, int16_t>> points;
    // Samples a grid, each third row and each fifth column, kept slightly inside the edges. It
    // starts below the text line, so the change of the chosen name later does not affect the
    // comparison.
    for (int y = line.bottom + 2; y < line.top + combo->DropHeight() - 1; y += 3)
        for (int x = line.left + 2; x < line.right - 1; x += 5) points.emplace_back(x, y);
    // Guards against a tiny or missing drop area, where comparing the samples would prove little
    // and reading the first one could fail.
    ASSERT_GT(points.size(), 20u);
    auto pixels = [&] {
        std::vector<uint32_t> out;
        for (auto [x, y] : points) out.push_back(e.env.BackPixel(x, y));
        return out;
    };
    const std::vector<uint32_t> before = pixels();
    EXPECT_EQ(before[0], e.env.BackPixel(line.left + 2, line.bottom + 2));

    combo->DropDown(true);
    e.env.Idle();
    // Has to hold before going on: if the open list changed no sampled pixel, the final comparison
    // would succeed without any restoring.
    ASSERT_NE(pixels(), before);  // the list is drawn there
    combo->SetSelection(1, 1);
    combo->DropDown(false);
    // The repaint happens in the idle pass, so the pixels are read only after it.
    e.env.Idle();
    EXPECT_EQ(pixels(), before);
    EXPECT_TRUE(item->GetPanel()->HasStyle(WS_TRANSPARENT));

    // Deselecting closes the panel while its holder still exists; the dialog then goes before the
    // items, in the same order as in the fixture.
    tree->SelectItem(nullptr);
    delete dialog;
    e.Clear();
}
