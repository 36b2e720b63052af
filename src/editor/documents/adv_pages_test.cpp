/*
 * Drives property pages through a desktop whose clock the tests move by hand, and checks when
 * edits reach a document string and which other pages hear of them. Selecting a fake tree item
 * creates a fake page, which counts its writes and timer ticks and records the sections it hears.
 * The document string is shared by the tests and not reset between them, so a test gives it a
 * value before comparing it. A page closed through the tree is deleted later, so tests flush the
 * deferred deletes before checking that nothing of it still runs.
 */
#include "editor/documents/adv_pages.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A page over one document value: a text field edits the section "doc", the document is a
// string, and what the page hears from other pages is recorded.
std::string g_Document;

class FakePage : public CUIAdvPropertyPage {
public:
    FakePage(CUIDialog* holder, CUIAdvBrowseable* item, uint32_t ms) : CUIAdvPropertyPage(holder, item, ms) {}
    // Null means no objection. A test sets the field to make every later edit and apply fail.
    ErrName Validate() override { return objection; }
    void OnSectionChanged(const std::string& section) override { heard.push_back(section); }
    void ReadDocument() override {
        // The field exists only after AddField, so in the other tests the lookup gives null and
        // only the base refresh runs.
        if (auto* field = GetControlAs<CUITextW>(kField)) field->SetText(g_Document.c_str(), 0);
        CUIAdvPropertyPage::ReadDocument();
    }
    void WriteDocument() override {
        ++writes;
        // The value is taken when the page writes, not when it is marked, so several edits in one
        // period end in one write of the last text.
        g_Document = typed;
        CUIAdvPropertyPage::WriteDocument();
    }
    intptr_t OnEvent(TEvent* event) override {
        // The source is not checked: a change event from any control counts as an edit of "doc".
        if (event->code == TN_CHANGED) SetModified("doc");
        if (event->code == kPageTimerEvent) ++ticks;
        return CUIAdvPropertyPage::OnEvent(event);
    }
    void AddField() {
        // The pointer is dropped because the field is found again by its id, as ReadDocument does.
        auto* field = new CUITextW(this, TRect16{0, 0, 99, 15}, WS_VISIBLE, kField, 0, nullptr);
        (void)field;
    }
    static constexpr uint32_t kField = 0x7001;
    ErrName objection = nullptr;
    std::vector<std::string> heard;
    std::string typed;
    int writes = 0;
    int ticks = 0;
};

class FakeItem : public CUIAdvBrowseable {
public:
    FakeItem(const char* name, uint32_t ms) : CUIAdvBrowseable(name, kDeleteAllLayout, name, true), m_Ms(ms) {}
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override {
        // Kept so that tests can reach the page. It is not cleared when the page closes, so it
        // must not be followed after the deferred deletes have run.
        last = new FakePage(holder, this, m_Ms);
        return last;
    }
    FakePage* last = nullptr;

private:
    uint32_t m_Ms;
};

// An explorer-like dialog with a tree of fake items.
struct PageDesk : editor_test::EditorDesktop {
    PageDesk() {
        // The root has to exist first, since the browser is built around it. The dialog gets its
        // browser last, once the tree pointer has been filled in.
        root = RegisterTreeItem(new CUIAdvBrowseable("root", "", "root", true));
        dialog = new CUIAdvPropertyDlg(env.desktop, nullptr, 0);
        CreateTreeBrowser(dialog, TRect16{0, 0, 738, 652}, &tree, kExplorerLayout, root);
        dialog->SetBrowser(tree);
    }
    ~PageDesk() {
        // The dialog goes before the desk is cleared.
        delete dialog;
        Clear();
    }
    FakeItem* Add(const char* name, uint32_t ms = kPageAutoApplyMs) {
        auto* item = RegisterTreeItem(new FakeItem(name, ms));
        tree->AddItem(item, root, kAddLastChild);
        return item;
    }
    FakePage* Open(FakeItem* item) {
        // Selection creates the page before it returns, so the item's page pointer is already
        // current on the next line.
        tree->SelectItem(item->Node());
        return item->last;
    }
    CUIAdvBrowseable* root = nullptr;
    CUIAdvPropertyDlg* dialog = nullptr;
    CUITreeBrowser* tree = nullptr;
};

// A second dialog whose page only listens.
struct Listener {
    // The page has no item and a period of 0. It hears sections without being opened through a
    // tree, and an edit made on it is written at once.
    explicit Listener(PageDesk& d) {
        holder = new CUIAdvPropertyDlg(d.env.desktop, nullptr, 0);
        holder->LoadFromFile(kExplorerLayout, nullptr, nullptr, EditorTemplateTypes());
        page = new FakePage(holder, nullptr, 0);
    }
    ~Listener() {
        // A page deleted by hand is first retired, if it still counts as open, and goes before the
        // dialog that holds it.
        if (IsOpenPropertyPage(page)) page->Retire();
        delete page;
        delete holder;
    }
    CUIAdvPropertyDlg* holder;
    FakePage* page;
};

}  // namespace

TEST(PropertyPages, EditsOfOneSectionAreWrittenOnceAndAnnouncedOncePerPeriod) {
    PageDesk d;
    Listener other(d);
    FakeItem* item = d.Add("a");
    FakePage* page = d.Open(item);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(d.dialog->GetPage(), page);
    EXPECT_EQ(item->GetPage(), page);

    page->typed = "one";
    EXPECT_EQ(page->SetModified("doc"), nullptr);
    page->typed = "two";
    EXPECT_EQ(page->SetModified("doc"), nullptr);
    // A second section joins the same pending write: two names are announced below, yet writes
    // rises only to 1.
    EXPECT_EQ(page->SetModified("other"), nullptr);
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{"doc", "other"}));
    EXPECT_EQ(page->writes, 0);

    // 499 ms is the last moment before the period ends and one more makes 500, so the pair pins
    // the default period exactly.
    d.Advance(499);
    EXPECT_EQ(page->writes, 0);
    d.Advance(1);
    EXPECT_EQ(page->writes, 1);
    EXPECT_EQ(g_Document, "two");
    EXPECT_EQ(other.page->heard, (std::vector<std::string>{"doc", "other"}));
    EXPECT_TRUE(page->PendingSections().empty());
    EXPECT_FALSE(page->IsDirty());
    // Nothing new: the next period writes nothing.
    d.Advance(500);
    EXPECT_EQ(page->writes, 1);
    // The timer also ticks in the idle period. Only the write is skipped when nothing is pending.
    EXPECT_EQ(page->ticks, 2);
}

TEST(PropertyPages, ClosingWithinThePeriodStillWrites) {
    PageDesk d;
    Listener other(d);
    FakeItem* a = d.Add("a");
    FakeItem* b = d.Add("b");
    FakePage* page = d.Open(a);
    page->typed = "typed";
    page->SetModified("doc");
    // 100 ms is well short of the 500 ms period, so the write seen below can only come from
    // closing the page.
    d.Advance(100);
    d.Open(b);
    EXPECT_EQ(g_Document, "typed");
    EXPECT_EQ(other.page->heard, (std::vector<std::string>{"doc"}));
    EXPECT_EQ(a->GetPanel(), nullptr);
    EXPECT_FALSE(IsOpenPropertyPage(page));
    EXPECT_EQ(d.dialog->GetPage(), b->last);
    // The closed page is gone for good once the deferred deletes run, its timer with it.
    FlushDeferredDeletes();
    // This covers two full periods. A timer that outlived its page would call into freed memory
    // here.
    d.Advance(1000);
}

TEST(PropertyPages, FillingControlsMarksNothing) {
    PageDesk d;
    g_Document = "from the document";
    FakeItem* a = d.Add("a");
    FakePage* page = d.Open(a);
    page->AddField();
    // The field reports the change it was filled with; the refresh cancels it.
    page->ReadDocument();
    // Posted events wait in a queue, so this one is still undelivered when RefreshControls runs.
    // That is the case where a fill could be mistaken for an edit.
    page->PostEvent(page, TN_CHANGED, 0, 0, 0);
    page->RefreshControls();
    // One millisecond delivers what is queued but stays far from the period, so a clean page
    // cannot be the result of an automatic apply.
    d.Advance(1);
    EXPECT_FALSE(page->IsDirty());
    EXPECT_FALSE(IsEditorModified());
    // A change the user makes does count.
    page->PostEvent(page, TN_CHANGED, 0, 0, 0);
    d.Advance(1);
    EXPECT_TRUE(page->IsDirty());
    EXPECT_TRUE(IsEditorModified());
}

TEST(PropertyPages, AnObjectionKeepsTheEditAndTheTimerTriesEachPeriod) {
    PageDesk d;
    FakeItem* a = d.Add("a");
    FakePage* page = d.Open(a);
    page->typed = "kept";
    page->SetModified("doc");
    // Set after the first edit, so "doc" is already pending when validation starts to refuse.
    page->objection = "NAMEEXISTS";
    // A new edit is refused outright.
    EXPECT_STREQ(page->SetModified("more"), "NAMEEXISTS");
    EXPECT_EQ(page->PendingSections(), (std::vector<std::string>{"doc"}));
    // Two separate periods give two ticks and two failed attempts, and the pending edit survives
    // both.
    d.Advance(500);
    d.Advance(500);
    EXPECT_EQ(page->writes, 0);
    EXPECT_TRUE(page->IsDirty());
    EXPECT_EQ(page->ticks, 2);
    page->objection = nullptr;
    // No new edit is needed: the next tick retries the section that stayed pending.
    d.Advance(500);
    EXPECT_EQ(page->writes, 1);
    EXPECT_EQ(g_Document, "kept");
}

TEST(PropertyPages, APageWithoutPeriodWritesEveryEditAtOnce) {
    PageDesk d;
    Listener other(d);
    FakeItem* a = d.Add("a", 0);
    FakePage* page = d.Open(a);
    page->typed = "now";
    // With a period of 0 the write and the announcement happen inside this call, so the checks
    // need no clock.
    page->SetModified("doc");
    EXPECT_EQ(page->writes, 1);
    EXPECT_EQ(other.page->heard, (std::vector<std::string>{"doc"}));
    EXPECT_FALSE(page->IsDirty());
}

TEST(PropertyPages, BroadcastMarksTheDocumentWhileNotifyOnlyTells) {
    PageDesk d;
    Listener one(d), two(d);
    // This call has no sender, so both listeners hear it. The broadcast below names a sender,
    // which is left out.
    NotifyAllPages("x");
    EXPECT_FALSE(IsEditorModified());
    EXPECT_EQ(one.page->heard, (std::vector<std::string>{"x"}));
    BroadcastSectionChanged(one.page, "y");
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(one.page->heard, (std::vector<std::string>{"x"}));
    EXPECT_EQ(two.page->heard, (std::vector<std::string>{"x", "y"}));
    // Long section names are whole names: two that share 128 characters stay apart.
    const std::string base(200, 's');
    // The two names would differ only after character 200, so a name cut at 128 characters would
    // lose the "-1" checked below.
    one.page->SetModifiedF("%s-%d", base.c_str(), 1);
    EXPECT_EQ(one.page->writes, 1);
    EXPECT_EQ(two.page->heard.back(), base + "-1");
}

// A handle name is made of decimal digits with a value up to 65535, and the empty name counts as
// 0. Signs, spaces and trailing letters disqualify it.
TEST(PropertyPages, HandleNames) {
    const struct {
        const char* section;
        bool isHandle;
        uint32_t value;
    } cases[] = {
        {"0", true, 0},       {"12", true, 12},        {"65535", true, 65535},      {"", true, 0},
        {"65536", false, kNoHandle}, {"12a", false, kNoHandle}, {"-1", false, kNoHandle}, {" 1", false, kNoHandle},
        {"99999999999", false, kNoHandle},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHandleName(c.section), c.isHandle) << c.section;
        // The two functions must agree: the parser gives kNoHandle in exactly the cases where the
        // test above says no.
        EXPECT_EQ(ParseHandleName(c.section), c.value) << c.section;
    }
}

namespace {
class FakeObjectPage : public CUIAdvObjectPage {
public:
    FakeObjectPage(CUIDialog* holder, const std::vector<uint16_t>& handles) : CUIAdvObjectPage(holder, nullptr, handles, 0) {}
    void OnObjectChanged(uint32_t handle) override { changed.push_back(handle); }
    std::vector<uint32_t> changed;
};
}  // namespace

TEST(PropertyPages, ObjectPagesHearOnlyTheirOwnHandles) {
    PageDesk d;
    // Created directly rather than by an item, so the test has to retire and delete it itself.
    auto* page = new FakeObjectPage(d.dialog, {7, 12});
    Listener other(d);
    // Matching is by value, not by text: "0012" parses to 12 and is heard as a second 12. "8" is a
    // foreign handle, while "65536" and "name" are no handles.
    for (const char* s : {"7", "8", "65536", "12", "name", "0012"}) NotifyAllPages(s);
    EXPECT_EQ(page->changed, (std::vector<uint32_t>{7, 12, 12}));
    EXPECT_FALSE(page->HasHandle(kNoHandle));
    page->SetModifiedForAll();
    // The listener gets the six raw names first, then one section for each handle of the page.
    EXPECT_EQ(other.page->heard, (std::vector<std::string>{"7", "8", "65536", "12", "name", "0012", "7", "12"}));
    page->Retire();
    delete page;
}

namespace {
// The handler receives only the item, so the desk it works on has to come from a global.
PageDesk* g_Desk = nullptr;
CUIAdvBrowseable* g_Handled = nullptr;
void RemoveBranch(CUIAdvBrowseable* item) {
    g_Handled = item;
    // The handler takes the branch out of the tree: its page goes while its own click runs.
    g_Desk->tree->RemoveItem(item);
}
}  // namespace

TEST(PropertyPages, TheDeleteAllPageRunsItsBranchHandlerOnAnyButton) {
    PageDesk d;
    g_Desk = &d;
    g_Handled = nullptr;
    auto* branch = RegisterTreeItem(new CUIAdvBranchBrowseable("Conversations", "Conversations", RemoveBranch));
    d.tree->AddItem(branch, d.root, kAddLastChild);
    EXPECT_EQ(branch->GetIniPath(), kDeleteAllLayout);
    d.tree->SelectItem(branch->Node());
    CUIAdvPropertyPage* page = branch->GetPage();
    ASSERT_NE(page, nullptr);
    TEvent click;
    click.code = BN_CLICK;
    click.p1 = 0x6001;
    // The handler removes the branch while this call is still running on its page. Deferred
    // deletion keeps the page alive until the flush below.
    page->OnEvent(&click);
    EXPECT_EQ(g_Handled, branch);
    EXPECT_EQ(branch->GetPanel(), nullptr);
    EXPECT_FALSE(d.tree->Holds(branch));
    FlushDeferredDeletes();
    g_Desk = nullptr;
}

TEST(PropertyPages, AnItemWithoutLayoutOpensNoPage) {
    PageDesk d;
    auto* plain = RegisterTreeItem(new CUIAdvBrowseable("Map", "", "CurMap"));
    d.tree->AddItem(plain, d.root, kAddLastChild);
    d.tree->SelectItem(plain->Node());
    EXPECT_EQ(plain->GetPanel(), nullptr);
    EXPECT_EQ(d.dialog->GetPage(), nullptr);
    // The key is the item's name if it has one, otherwise its text, as clearing the name shows.
    EXPECT_STREQ(plain->GetKey(), "CurMap");
    plain->SetName(nullptr);
    EXPECT_STREQ(plain->GetKey(), "Map");
    plain->SetNameFromHandle(4711);
    EXPECT_EQ(plain->GetName(), "4711");
    EXPECT_TRUE(ZrCast<CUIAdvBrowseable>(plain));
    EXPECT_TRUE(ZrCast<CUITreeBrowseable>(plain));
}

namespace {
// An item of one map object: selecting it centres on the object, then opens its page.
class ObjectItem : public FakeItem {
public:
    ObjectItem() : FakeItem("77", kPageAutoApplyMs) {}
    // Replaces the inherited selection completely, so a page appears only if this call opens it
    // even when there is nothing to centre on.
    void OnSelect() override { OpenObjectPage(); }
};
}  // namespace

TEST(PropertyPages, AnObjectItemOpensItsPageWithoutAnObjectToCentreOn) {
    PageDesk d;
    auto* item = RegisterTreeItem(new ObjectItem);
    d.tree->AddItem(item, d.root, kAddLastChild);
    d.tree->SelectItem(item->Node());
    EXPECT_NE(item->last, nullptr);
    EXPECT_EQ(d.dialog->GetPage(), item->last);
}
