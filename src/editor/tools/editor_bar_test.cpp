#include "editor/tools/editor_bar.h"
#include "view/visible_text.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "engine/ui/ui_text.h"
#include "ingame/action_table.h"
#include "session/presentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kF5 = 116, kF6 = 117, kF7 = 118, kF8 = 119, kPageUp = 33, kPageDown = 34, kDel = 46, kHome = 36;

const char kShortcuts[] = R"(<table>
  <shortcut key="f5" action="togglewnd"/>
  <shortcut key="f6" action="nextwnd"/>
  <shortcut key="pageup" action="toolprev"/>
  <shortcut key="pagedown" action="toolnext"/>
  <shortcut key="f7" action="toolup"/>
  <shortcut key="f8" action="tooldown"/>
  <shortcut key="2" action="tool2"/>
  <shortcut key="home" action="tooldefault"/>
  <shortcut key="del" action="delobjects"/>
</table>)";

// A map tool's item: selecting it makes it the current tool.
const void* g_CurrentTool = nullptr;
class ToolItem : public CUIPanelBrowseable {
public:
    explicit ToolItem(const char* text) : CUIPanelBrowseable(text, nullptr, false) {}
    void OnSelect() override { g_CurrentTool = this; }
};

// The editor's windows that come later, as plain windows: a map tools dialog with its tree of
// tool groups, a zoom map; delete-all requests recorded.
class WindowHooks : public IZREditorHooks {
public:
    CWindow* MapToolsDialog() override { return tools; }
    CUITreeBrowser* MapToolsBrowser() override { return toolTree; }
    CBrowseable* DefaultToolItem() override { return defaultTool; }
    const void* CurrentTool() override { return g_CurrentTool; }
    void UpdateToolStatus() override { SetEditorStatusText(std::string("tool ") + static_cast<const ToolItem*>(g_CurrentTool)->GetText()); }
    CWindow* ZoomMapWindow() override { return zoom; }
    void CreateZoomMap() override { ++zoomMade; }
    void DeleteAllNotes(CUIAdvBrowseable* item) override { deleted.push_back(item->GetName()); }
    void DeleteAllGroups(CUIAdvBrowseable* item) override { deleted.push_back(item->GetName()); }
    bool ObjectPosition(CZRMapObj*, int32_t* x, int32_t* y, int32_t* h) override {
        *x = objX, *y = objY, *h = objH;
        return true;
    }
    bool ViewRect(int32_t* l, int32_t* t, int32_t* r, int32_t* b) override {
        *l = view[0], *t = view[1], *r = view[2], *b = view[3];
        return true;
    }
    void ScrollViewTo(int32_t l, int32_t t, int32_t r, int32_t b) override { scrolled = {l, t, r, b}; }

    CUITemplateDialog* tools = nullptr;
    CUITreeBrowser* toolTree = nullptr;
    CBrowseable* defaultTool = nullptr;
    CWindow* zoom = nullptr;
    int zoomMade = 0;
    std::vector<std::string> deleted;
    int32_t objX = 0, objY = 0, objH = 0;
    int32_t view[4] = {0, 0, 0, 0};
    std::vector<int32_t> scrolled;
};

struct BarDesk : editor_test::EditorDesktop {
    BarDesk() {
        SetEditorHooks(&hooks);
        EXPECT_EQ(GetActionTable().LoadBuffer(kShortcuts, std::strlen(kShortcuts)), nullptr);
    }
    ~BarDesk() {
        Clear();
        delete hooks.tools;
        delete hooks.zoom;
        ResetActionTable();
    }
    // The map tools dialog: a root with two groups of three tools each.
    void MakeTools() {
        g_CurrentTool = nullptr;
        auto* root = RegisterTreeItem(new ToolItem("Tools"));
        hooks.tools = new CUITemplateDialog(env.desktop, TRect16{0, 0, 0, 0}, 0);
        CreateTreeBrowser(hooks.tools, TRect16{0, 0, 300, 500}, &hooks.toolTree, kExplorerLayout, root);
        hooks.tools->ModifyStyle(WS_VISIBLE, 0, 0);
        for (const char* group : {"Select", "Brushes"}) {
            auto* g = RegisterTreeItem(new ToolItem(group));
            hooks.toolTree->AddItem(g, root, kAddLastChild);
            for (const char* tool : {"1", "2", "3"}) {
                const std::string text = std::string(group) + tool;
                hooks.toolTree->AddItem(RegisterTreeItem(new ToolItem(text.c_str())), g, kAddLastChild);
            }
        }
        hooks.defaultTool = root->FirstChildItem()->FirstChildItem();
    }
    std::string Selected() {
        auto* item = ZrCast<CUITreeBrowseable>(hooks.toolTree->GetSelected());
        return item ? item->GetText() : "";
    }
    void SelectTool(const char* path) {
        CUITreeBrowseable* item = ZrCast<CUITreeBrowseable>(hooks.toolTree->GetRoot());
        for (CUITreeBrowseable* g = item->FirstChildItem(); g; g = g->NextItem())
            for (CUITreeBrowseable* t = g->FirstChildItem(); t; t = t->NextItem())
                if (std::string(t->GetText()) == path) hooks.toolTree->SelectQuietly(t);
    }
    // The hook's answer to a key going down or up at a time.
    int Key(uint32_t code, uint32_t key, uint32_t time = 0, uint32_t character = 0) {
        TEvent e;
        e.code = code;
        e.p1 = static_cast<intptr_t>(key << 16 | character);
        e.time = time;
        intptr_t result = 0;
        return EditorKeyHook(&e, &result);
    }
    int Press(uint32_t key, uint32_t character = 0) {
        Key(EV_KEYDOWN, key, 0, character);
        return Key(EV_KEYUP, key, 0, character);
    }
    WindowHooks hooks;
};

}  // namespace

TEST(EditorKeys, TheToggleKeyFollowsItsTimingTable) {
    BarDesk d;
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    ASSERT_NE(e, nullptr);
    const struct {
        uint32_t code;
        uint32_t time;
        bool hidden;  // after the event
    } steps[] = {
        {EV_KEYDOWN, 1000, false},  // not armed: nothing
        {EV_KEYUP, 1100, true},     // the first release hides
        {EV_KEYDOWN, 1200, false},  // armed: the press shows again at once
        {EV_KEYUP, 1300, false},    // its release within 500 ms changes nothing
        {EV_KEYDOWN, 1400, true},   // armed again: the press hides
        {EV_KEYUP, 1950, false},    // held longer than 500 ms: the release toggles back
        {EV_KEYDOWN, 3000, true},
        {EV_KEYUP, 3500, true},     // exactly 500 ms is not longer
    };
    for (const auto& s : steps) {
        EXPECT_EQ(d.Key(s.code, kF5, s.time), 0) << s.time;
        EXPECT_EQ((EditorHiddenWindows() & kWndExplorers) != 0, s.hidden) << s.time;
        EXPECT_EQ(e->HasStyle(WS_VISIBLE), !s.hidden) << s.time;
    }
}

TEST(EditorKeys, TextFocusBlocksNavigationTogglingAndDeletingButNotCycling) {
    BarDesk d;
    d.MakeTools();
    CUIAdvExplorerDlg* one = OpenAdvExplorerDlg(-1, -1);
    CUIAdvExplorerDlg* two = OpenAdvExplorerDlg(-1, -1);
    auto* field = new CUITextW(two, TRect16{0, 0, 50, 15}, WS_VISIBLE, 0x7777, 0, nullptr);
    d.env.desktop->SetFocus(field);
    d.SelectTool("Select1");
    EXPECT_EQ(d.Press(kPageDown), 1);
    EXPECT_EQ(d.Selected(), "Select1");
    EXPECT_EQ(d.Press(kF5), 1);
    EXPECT_EQ(EditorHiddenWindows(), 0u);
    EXPECT_EQ(d.Key(EV_KEYDOWN, kDel), 1);
    EXPECT_TRUE(d.hooks.deleted.empty());
    ASSERT_EQ(d.env.desktop->FirstChild(), two);
    EXPECT_EQ(d.Key(EV_KEYDOWN, kF6), 0);
    EXPECT_EQ(d.env.desktop->FirstChild(), one);
    // Keys that are no action, and other events, go on.
    EXPECT_EQ(d.Press(90), 1);
    TEvent move;
    move.code = EV_MOUSEMOVE;
    intptr_t result = 0;
    EXPECT_EQ(EditorKeyHook(&move, &result), 1);
}

TEST(EditorKeys, ToolNavigationWrapsWithinAGroup) {
    BarDesk d;
    d.MakeTools();
    const struct {
        const char* from;
        uint32_t key;
        uint32_t character;
        const char* to;
    } cases[] = {
        {"Select1", kPageDown, 0, "Select2"}, {"Select3", kPageDown, 0, "Select1"},
        {"Select1", kPageUp, 0, "Select3"},   {"Brushes2", kPageUp, 0, "Brushes1"},
        {"Brushes3", '2', '2', "Brushes2"},   {"Brushes1", kF7, 0, "Brushes"},
        {"Brushes2", kHome, 0, "Select1"},
    };
    for (const auto& c : cases) {
        d.SelectTool(c.from);
        EXPECT_EQ(d.Press(c.key, c.character), 0) << c.from;
        EXPECT_EQ(d.Selected(), c.to) << c.from;
    }
    // Up collapses the group it went to; down expands a group and takes its first tool.
    d.SelectTool("Brushes1");
    d.Press(kF7);
    EXPECT_FALSE(ZrCast<CUITreeBrowseable>(d.hooks.toolTree->GetSelected())->Flags() & TIF_EXPANDED);
    d.Press(kF8);
    EXPECT_EQ(d.Selected(), "Brushes1");
    EXPECT_EQ(EditorStatusText(), "tool Brushes1") << "an active tool writes its own status";
    // Selecting the active tool's item again changes no tool: the default tool comes back.
    d.hooks.toolTree->SelectItem(ZrCast<CUITreeBrowseable>(d.hooks.toolTree->GetSelected())->Node());
    EXPECT_EQ(d.Selected(), "Select1");
    // Without an active tool the status line is the path of the selection.
    g_CurrentTool = nullptr;
    UpdateEditorStatusLine();
    EXPECT_EQ(EditorStatusText(), "Tools/Select/Select1");
    // On key-down nothing moves; without the dialog the keys go on.
    d.Key(EV_KEYDOWN, kPageDown);
    EXPECT_EQ(d.Selected(), "Select1");
    CUITemplateDialog* tools = d.hooks.tools;
    d.hooks.tools = nullptr;
    EXPECT_EQ(d.Press(kPageDown), 1);
    d.hooks.tools = tools;
}

TEST(EditorKeys, DeletingABranchGoesByTheSelectedExplorerItemUnderThePointer) {
    BarDesk d;
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    CUITreeBrowser* tree = e->GetBrowser();
    auto* notes = RegisterTreeItem(new CUIAdvBranchBrowseable("Notes", "notes", nullptr));
    auto* other = RegisterTreeItem(new CUIAdvBrowseable("Other", "", "other", true));
    tree->AddItem(notes, tree->GetRoot(), kAddLastChild);
    tree->AddItem(other, tree->GetRoot(), kAddLastChild);
    tree->SelectQuietly(notes);
    // Pointer elsewhere: the key goes on.
    EXPECT_EQ(d.Key(EV_KEYDOWN, kDel), 1);
    const TRect16 r = tree->Rect();
    d.env.Mouse(EV_MOUSEMOVE, static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2));
    EXPECT_EQ(d.Key(EV_KEYDOWN, kDel), 0);
    EXPECT_EQ(d.Key(EV_KEYUP, kDel), 0);
    EXPECT_EQ(d.hooks.deleted, (std::vector<std::string>{"notes", "notes"}));
    tree->SelectQuietly(other);
    EXPECT_EQ(d.Key(EV_KEYDOWN, kDel), 1);
}

TEST(EditorWindows, ToggleAndRefreshFollowTheHiddenBits) {
    BarDesk d;
    d.MakeTools();
    d.hooks.zoom = new CWindow(d.env.desktop, nullptr, WS_VISIBLE);
    CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(-1, -1);
    ToggleEditorWindows(kWndAll, true);
    EXPECT_EQ(EditorHiddenWindows(), kWndAll);
    EXPECT_FALSE(d.hooks.tools->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(d.hooks.zoom->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(e->HasStyle(WS_VISIBLE));
    // A new explorer shows what the toggle hid.
    CUIAdvExplorerDlg* second = OpenAdvExplorerDlg(-1, -1);
    EXPECT_EQ(EditorHiddenWindows(), 0u);
    EXPECT_TRUE(e->HasStyle(WS_VISIBLE) && second->HasStyle(WS_VISIBLE) && d.hooks.tools->HasStyle(WS_VISIBLE));

    // Alone, the map tools and the zoom map flip each on its own; a missing zoom map is made.
    ToggleEditorWindows(kWndMapTools, false);
    EXPECT_FALSE(d.hooks.tools->HasStyle(WS_VISIBLE));
    EXPECT_EQ(EditorHiddenWindows(), 0u);
    EXPECT_TRUE(RunEditorCommand(kCmdMapTools));
    EXPECT_TRUE(d.hooks.tools->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(RunEditorCommand(kCmdZoomMap));
    EXPECT_FALSE(d.hooks.zoom->HasStyle(WS_VISIBLE));
    delete d.hooks.zoom;
    d.hooks.zoom = nullptr;
    EXPECT_TRUE(RunEditorCommand(kCmdZoomMap));
    EXPECT_EQ(d.hooks.zoomMade, 1);
    EXPECT_FALSE(RunEditorCommand(4102));
}

TEST(EditorWindows, CyclingGoesThroughExplorersThenPropertyWindows) {
    BarDesk d;
    CUIAdvExplorerDlg* a = OpenAdvExplorerDlg(-1, -1);
    CUIAdvExplorerDlg* b = OpenAdvExplorerDlg(-1, -1);
    auto* p = new CUIDialog(d.env.desktop, TRect16{0, 0, 99, 99}, WS_VISIBLE);
    RegisterPropertyWindow(p);
    std::vector<CWindow*> tops;
    for (int i = 0; i < 4; ++i) {
        CycleEditorWindows();
        tops.push_back(d.env.desktop->FirstChild());
    }
    // p, the last property window, was on top: the first explorer comes, then the next, then
    // from the last explorer the first property window.
    EXPECT_EQ(tops, (std::vector<CWindow*>{a, b, p, a}));
    UnregisterPropertyWindow(p);
    delete p;
    CycleEditorWindows();
    EXPECT_EQ(d.env.desktop->FirstChild(), b);
}

TEST(EditorCommands, NewExplorersTakeTheFirstFreeStep) {
    BarDesk d;
    // 64 explorers on the steps 0 .. 63 from the centred place: the next goes to step 64.
    const int32_t left = (1024 - kExplorerWidth - 1) / 2, top = (768 - kExplorerHeight - 1) / 2;
    auto place = [&](CWindow* e, int32_t dx, int32_t dy) {
        e->SetRect(TRect16{static_cast<int16_t>(left + dx), static_cast<int16_t>(top + dy),
                           static_cast<int16_t>(left + dx + kExplorerWidth), static_cast<int16_t>(top + dy + kExplorerHeight)},
                   0, 0);
    };
    std::vector<CUIAdvExplorerDlg*> many;
    for (int k = 0; k < 64; ++k) {
        auto* e = new CUIAdvExplorerDlg(d.env.desktop, nullptr, 1);
        place(e, 25 * k + 3, 25 * k + 24);
        many.push_back(e);
    }
    TPoint16 at = NextExplorerPlace(d.env.desktop);
    EXPECT_EQ(at.x, 1600);
    EXPECT_EQ(at.y, 1600);
    // A gap is taken first; a window at different steps across and down takes none.
    place(many[5], 125, 150);
    at = NextExplorerPlace(d.env.desktop);
    EXPECT_EQ(at.x, 125);
    EXPECT_EQ(at.y, 125);
    for (auto* e : many) delete e;

    // The command opens them one step apart.
    EXPECT_EQ(NextExplorerPlace(d.env.desktop).x, 0);
    EXPECT_TRUE(RunEditorCommand(kCmdNewExplorer));
    EXPECT_TRUE(RunEditorCommand(kCmdNewExplorer));
    ASSERT_EQ(OpenExplorers().size(), 2u);
    EXPECT_EQ(OpenExplorers()[1]->Rect().left - OpenExplorers()[0]->Rect().left, 25);
    EXPECT_EQ(OpenExplorers()[1]->Rect().top - OpenExplorers()[0]->Rect().top, 25);
}

TEST(EditorCommands, NextSeason) {
    const int32_t cases[][2] = {{1, 2}, {2, 3}, {3, 1}, {0, 1}, {7, 1}, {-1, 1}};
    for (const auto& c : cases) EXPECT_EQ(NextSeason(c[0]), c[1]) << c[0];
}

TEST(EditorView, CentringPutsTheObjectInTheMiddleOnAFourPixelColumn) {
    BarDesk d;
    EditorCenterViewOnObject(nullptr);
    EXPECT_TRUE(d.hooks.scrolled.empty());
    d.hooks.objX = 1001;
    d.hooks.objY = 512;
    d.hooks.objH = 10;
    d.hooks.view[0] = 0, d.hooks.view[1] = 0, d.hooks.view[2] = 799, d.hooks.view[3] = 599;
    EditorCenterViewOnObject(reinterpret_cast<CZRMapObj*>(&d));
    // Row (512 x 181) >> 8 = 362, less the height: 352. dx = 1001 - 399 = 602, dy = 352 - 299 = 53;
    // the left edge 602 becomes 600.
    EXPECT_EQ(d.hooks.scrolled, (std::vector<int32_t>{600, 53, 1399, 652}));
}

TEST(EditorBars, LieOverTheTopAndBottomAndTheirButtonsAreCommands) {
    BarDesk d;
    CreateEditorBars(d.env.desktop);
    ASSERT_NE(EditorCmdBar(), nullptr);
    ASSERT_NE(EditorInfoBar(), nullptr);
    EXPECT_EQ(EditorCmdBar()->Rect().top, 0);
    EXPECT_EQ(EditorCmdBar()->Rect().bottom, kCmdBarHeight);
    EXPECT_EQ(EditorInfoBar()->Rect().top, 767 - kInfoBarHeight);
    EXPECT_EQ(EditorInfoBar()->Rect().bottom, 767);
    EXPECT_EQ(EditorCmdBar()->Rect().right, 1023);
    for (uint32_t id : {kCmdZoomMapImage, kCmdRandomMap, kCmdMapTools, kCmdZoomMap, kCmdNewExplorer, kCmdProperties,
                        kCmdHideShowAll, kCmdNewScenario, kCmdNewAdventure, kCmdOpenAdventure, kCmdOpenScenario, kCmdSave,
                        kCmdSaveAs, kCmdTestMap, kCmdQuit, kCmdNextSeason}) {
        auto* button = ZrCast<CUIControl>(EditorCmdBar()->FindChild(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_NE(button->GetHelpText(), nullptr) << id;
    }
    TEvent click;
    click.code = BN_CLICK;
    click.p1 = kCmdNewExplorer;
    EditorCmdBar()->OnEvent(&click);
    EXPECT_EQ(OpenExplorers().size(), 1u);
    DestroyEditorBars();
    EXPECT_EQ(EditorCmdBar(), nullptr);
}

namespace {
class HelpLine : public IZRPresentation {
public:
    void SetHelpLine(const char* text) override {
        shown.emplace_back(text);
    }
    std::vector<std::string> shown;
};
}  // namespace

TEST(EditorBars, ThePointerOverAButtonShowsItsHelpTextOnce) {
    BarDesk d;
    HelpLine help;
    SetPresentation(&help);
    CreateEditorBars(d.env.desktop);
    CWindow* button = EditorCmdBar()->FindChild(kCmdNewExplorer);
    ASSERT_NE(button, nullptr);
    const TRect16 r = button->Rect();
    const TPoint16 over{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
    EditorCmdBar()->OnMouse(EV_MOUSEMOVE + EV_PARENT_OFFSET, over);
    EditorCmdBar()->OnMouse(EV_MOUSEMOVE + EV_PARENT_OFFSET, over);
    // Off the buttons the line empties, once; leaving empties nothing more.
    EditorCmdBar()->OnMouse(EV_MOUSEMOVE + EV_PARENT_OFFSET, TPoint16{2, 2});
    EditorCmdBar()->OnMouse(MN_LEAVE + EV_PARENT_OFFSET, TPoint16{2, 2});
    EXPECT_EQ(help.shown, (std::vector<std::string>{"Open another explorer of the adventure", ""}));
    DestroyEditorBars();
    SetPresentation(nullptr);
}

// The status line on the map view shows the status text: the text kept before the line existed at
// once, every change after, and nothing once the line is gone.
TEST(EditorStatusLine, ShowsTheStatusTextWhileInstalled) {
    SetEditorStatusText("Size: 3");
    {
        CZRVisibleText line(10, 400, nullptr, CZRVisibleText::kAlignLeft);
        SetEditorStatusLine(&line);
        EXPECT_STREQ(line.GetText(), "Size: 3");
        SetEditorStatusText("Tools/Select/Select1");
        EXPECT_STREQ(line.GetText(), "Tools/Select/Select1");
        // The line holds what fits it; the status text stays whole.
        const std::string longText(300, 'x');
        SetEditorStatusText(longText);
        EXPECT_EQ(std::string(line.GetText()), longText.substr(0, CZRVisibleText::kMaxBytes));
        EXPECT_EQ(EditorStatusText(), longText);
        SetEditorStatusLine(nullptr);
        SetEditorStatusText("after");
        EXPECT_EQ(std::string(line.GetText()), longText.substr(0, CZRVisibleText::kMaxBytes));
    }
    EXPECT_EQ(EditorStatusLine(), nullptr);
    SetEditorStatusText("");
}

// The brush size text has a line of its own beside the status line; each shows only its text.
TEST(EditorStatusLine, TheBrushSizeTextHasItsOwnLine) {
    CZRVisibleText status(10, 400, nullptr, CZRVisibleText::kAlignLeft);
    CZRVisibleText size(565, 390, nullptr, CZRVisibleText::kAlignLeft);
    SetEditorStatusLine(&status);
    SetEditorBrushSizeText("Size: 2");
    SetEditorBrushSizeLine(&size);
    EXPECT_STREQ(size.GetText(), "Size: 2");  // set before the line existed
    SetEditorStatusText("Terrain [ Grass ]");
    SetEditorBrushSizeText("Size: 5");
    EXPECT_STREQ(status.GetText(), "Terrain [ Grass ]");
    EXPECT_STREQ(size.GetText(), "Size: 5");
    SetEditorBrushSizeLine(nullptr);
    SetEditorStatusLine(nullptr);
    SetEditorBrushSizeText("");
    SetEditorStatusText("");
}
