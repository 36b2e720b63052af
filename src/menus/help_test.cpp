/*
 * Tests the help document on strings in memory, then the help window, the title ornaments and the
 * confirm dialog on a desktop with the shipped layouts. HelpEnv mounts the content beside a
 * temporary help.xml, after which the tests drive the window through ShowHelpTopic, button clicks
 * and events. The window saves its history, scroll and place in globals that outlive it, so
 * HelpEnv resets them both before and after a test.
 */
#include "menus/confirm_dialog.h"
#include "menus/data_paths.h"
#include "menus/help_doc.h"
#include "menus/help_window.h"
#include "menus/title_ornaments.h"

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
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"
#include "platform/os_file.h"
#include "session/presentation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace help_test {

namespace fs = std::filesystem;
using window_test::DesktopEnv;

std::string Normalised(const std::string& text) {
    std::string out;
    NormaliseHelpText(text.data(), text.size(), out);
    return out;
}

// A tab at an end is dropped as a blank but kept between words, because only space, CR and LF
// separate. In the third row two CR LF pairs with spaces around them make two line feeds.
TEST(HelpText, NormalisationKeepsParagraphsAndShrinksSpaces) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  \t one   two \r\n", "one two"},
        {"one\n\ntwo", "one\n\ntwo"},
        {"one  \r\n   \r\n  two", "one\n\ntwo"},
        {"one\n\rtwo", "one\ntwo"},
        {"one\r\rtwo", "one\n\ntwo"},
        {"one\ttwo", "one\ttwo"},
        {"one \n two", "one\ntwo"},
        {"", ""},
        {" \r\n ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Normalised(c.in), c.out) << c.in;
}

// The plain loop the fast one must agree with.
std::string NormalisedSlowly(const std::string& text) {
    // Trimming takes control bytes as well as spaces; the unsigned cast keeps bytes from 0x80 up
    // out of it where char is signed.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    auto separator = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    std::string out;
    for (size_t i = begin; i < end;) {
        if (!separator(text[i])) {
            out += text[i++];
            continue;
        }
        int breaks = 0;
        while (i < end && separator(text[i])) {
            const char s = text[i++];
            if (s == ' ') continue;
            ++breaks;
            // CR LF or LF CR is one break, so its second byte is swallowed. CR CR LF gives two:
            // the first CR alone, then the pair.
            if (i < end && (text[i] == '\r' || text[i] == '\n') && text[i] != s) ++i;
        }
        out.append(breaks ? breaks : 1, breaks ? '\n' : ' ');
    }
    return out;
}

TEST(HelpText, NormalisationAgreesWithThePlainLoop) {
    // Words longer and shorter than eight bytes, every separator mix, high and control bytes.
    const char alphabet[] = {' ', '\r', '\n', '\t', 'a', 'b', '\x80', '\x01', 'x', 'y', 'z', 'q'};
    uint32_t seed = 7;
    for (int t = 0; t < 20000; ++t) {
        std::string text;
        const uint32_t length = (seed = seed * 1103515245u + 12345u) >> 8 & 63;
        // Odd rounds draw from the whole alphabet, even ones from its first 4 to 12 characters.
        // Round 0 uses 4, all of them blanks, so its text shrinks to nothing; round 2 adds a and
        // b.
        const uint32_t letters = t % 2 ? 12 : 4 + t % 9;
        for (uint32_t i = 0; i < length; ++i) text += alphabet[((seed = seed * 1103515245u + 12345u) >> 8) % letters];
        // The prefix shows that the function appends, and that trimming does not reach back into
        // what the string already held.
        std::string appended = "kept";
        NormaliseHelpText(text.data(), text.size(), appended);
        ASSERT_EQ(appended, "kept" + NormalisedSlowly(text)) << t;
    }
}

// By their start tags the topics are Game 1, Sub 2, Other 3, GamePlay 4 and Leaf 5, the numbers
// used below. Game is also a prefix of GamePlay, so a match by prefix would show.
const char kDoc[] = R"(<help language="test" vspacing="6">
  <topic id="Game" vcenter="1">
    <entry>first</entry>
    <entry vcenter="0" font="LARGE" vspacing="3" image3="a.bmp" link="/GamePlay">second</entry>
    <topic id="Sub"><entry>sub</entry></topic>
    <topic id="Other"/>
  </topic>
  <TOPIC id="GamePlay" hcenter="1"><ENTRY image="b.bmp">play</ENTRY></TOPIC>
  <topic id="Leaf"/>
</help>)";

TEST(HelpDoc, TopicsAndEntriesKeepTheDocumentOrderAndTheirAttributes) {
    CZRHelpDoc doc;
    EXPECT_EQ(doc.Parse(kDoc, sizeof kDoc - 1), nullptr);
    EXPECT_EQ(doc.Language(), "test");
    EXPECT_EQ(doc.DefaultSpacing(), 6);
    ASSERT_EQ(doc.TopicCount(), 5u);
    const THelpTopic* game = doc.GetTopic(1);
    EXPECT_STREQ(doc.Text(game->name), "Game");
    // The link goes to the next sibling, not the next number: Game's is 4, because 2 and 3 are its
    // children.
    EXPECT_EQ(game->next, 4u);
    EXPECT_EQ(game->firstChild, 2u);
    EXPECT_EQ(doc.GetTopic(2)->next, 3u);
    EXPECT_EQ(doc.GetTopic(2)->parent, 1u);
    EXPECT_EQ(doc.GetTopic(4)->next, 5u);
    EXPECT_EQ(doc.GetTopic(0), nullptr);
    EXPECT_EQ(doc.GetTopic(6), nullptr);

    const THelpEntry* first = doc.GetEntry(game->firstEntry);
    EXPECT_STREQ(doc.Text(first->text), "first");
    // The entry has no attributes, so the flag comes from its topic and the spacing of 6 from the
    // root's vspacing.
    EXPECT_EQ(first->flags, uint32_t{kHelpVCentre});
    EXPECT_EQ(first->spacing, 6);
    const THelpEntry* second = doc.GetEntry(first->next);
    EXPECT_STREQ(doc.Text(second->text), "second");
    // The entry's vcenter of 0 cancels what the topic hands down; LARGE gives the bold flag and
    // image3 the three frames.
    EXPECT_EQ(second->flags, uint32_t{kHelpBold | kHelpThreeFrames});
    EXPECT_EQ(second->spacing, 3);
    EXPECT_STREQ(doc.Text(second->image), "a.bmp");
    EXPECT_STREQ(doc.Text(second->link), "/GamePlay");
    EXPECT_EQ(second->next, 0u);
    const THelpEntry* play = doc.GetEntry(doc.GetTopic(4)->firstEntry);
    EXPECT_EQ(play->flags, uint32_t{kHelpHCentre});
    EXPECT_STREQ(doc.Text(play->image), "b.bmp");
}

TEST(HelpDoc, PathsMatchWholeSegments) {
    CZRHelpDoc doc;
    doc.Parse(kDoc, sizeof kDoc - 1);
    // Each row holds the shown topic, the path and the expected topic. From topic 1 only its
    // children are searched, so Game is not found but /Game is. Leaf has no child for the empty
    // path to name. Unlike tags, topic names keep their case.
    const struct {
        uint32_t shown;
        const char* path;
        uint32_t topic;
    } cases[] = {
        {0, "Game", 1},     {0, "GamePlay", 4}, {0, "Gam", 0},     {0, "GamePlayX", 0},
        {0, "Game/Sub", 2}, {0, "Game/Other", 3}, {0, "Sub", 0},   {0, "", 1},
        {1, "Sub", 2},      {1, "", 2},           {1, "Game", 0},  {1, "/Game", 1},
        {2, "/", 1},        {2, "/Leaf", 5},      {5, "", 0},      {0, "Game/Sub/x", 0},
        {0, "game", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(doc.FindTopic(c.shown, c.path), c.topic) << c.shown << " " << c.path;
}

TEST(HelpDoc, AnXmlErrorKeepsWhatWasReadBefore) {
    // The text stops inside an entry while topic B is open. That entry has no end tag and is not
    // stored; B is, linked behind A and holding its finished entry.
    const char cut[] = R"(<help><topic id="A"><entry>one</entry></topic><topic id="B"><entry>two</entry><entry>th)";
    CZRHelpDoc doc;
    EXPECT_NE(doc.Parse(cut, sizeof cut - 1), nullptr);
    EXPECT_TRUE(doc.Loaded());
    ASSERT_EQ(doc.TopicCount(), 2u);
    EXPECT_EQ(doc.GetTopic(1)->next, 2u);
    EXPECT_EQ(doc.FindTopic(0, "B"), 2u);
    const THelpEntry* two = doc.GetEntry(doc.GetTopic(2)->firstEntry);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(doc.Text(two->text), "two");
    // Topics and entries outside their places are not taken.
    const char stray[] = R"(<help><entry>x</entry><other><topic id="C"/></other><topic id="D"/></help>)";
    CZRHelpDoc strayDoc;
    strayDoc.Parse(stray, sizeof stray - 1);
    EXPECT_EQ(strayDoc.TopicCount(), 1u);
    EXPECT_EQ(strayDoc.EntryCount(), 0u);
}

TEST(HelpDoc, AttributeEscapesAreUndoneAndTheFirstSpellingCounts) {
    // The raw string passes its backslashes to the parser: an escaped apostrophe becomes a double
    // quote, two backslashes become one. Attribute names match in either case and the first
    // occurrence wins, so LINK beats link and spacing 4 beats 9.
    const char doc[] = R"(<help><topic id="T\'q\'"><entry LINK="/a\\b" link="/other" Image="x.bmp" VSPACING="4" vspacing="9">t</entry></topic></help>)";
    CZRHelpDoc help;
    ASSERT_EQ(help.Parse(doc, sizeof doc - 1), nullptr);
    EXPECT_STREQ(help.Text(help.GetTopic(1)->name), "T\"q\"");
    const THelpEntry* entry = help.GetEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(help.Text(entry->link), "/a\\b");
    EXPECT_STREQ(help.Text(entry->image), "x.bmp");
    EXPECT_EQ(entry->spacing, 4);
}

TEST(HelpDoc, AFileThatCannotBeOpenedIsNotLoaded) {
    ResetMountsForTests();
    InitMounts(4);
    CZRHelpDoc doc("CurrentLang/none.xml");
    EXPECT_FALSE(doc.Loaded());
    EXPECT_EQ(doc.TopicCount(), 0u);
    ResetMountsForTests();
}

TEST(DataPaths, PathsFromDataStayInside) {
    EXPECT_TRUE(DataPathInside("gameini/Help/a.bmp"));
    // Dots within a name are accepted. What is refused below is a whole segment of two dots, even
    // in a\..\b, which would end up inside again.
    EXPECT_TRUE(DataPathInside("a..b/c.bmp"));
    for (const char* bad : {"", "/etc/passwd", "\\x", "c:/x", "a/../../x", "..", "a\\..\\b"})
        EXPECT_FALSE(DataPathInside(bad)) << bad;
    EXPECT_FALSE(DataPathInside(nullptr));
}

// The shipped layouts over a temporary language folder, and a desktop.
struct HelpEnv {
    // The desktop in env is built before this body runs. The mounts must be in place before a
    // window loads its layout and help.xml.
    explicit HelpEnv(const std::string& helpXml) {
        std::string path;
        EXPECT_EQ(os::MakeTempFolder(&path), 0);
        folder = path;
        ResetMountsForTests();
        InitMounts(8);
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("menuini/", content + "/menuini");
        MountOSFolder("data/", content + "/data");
        MountOSFolder("gameini/", content + "/gameini");
        MountOSFolder("CurrentLang/", folder.string());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read. An empty string writes no file, which makes opening the help fail.
        if (!helpXml.empty()) std::ofstream(folder / "help.xml") << helpXml;
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        ResetHelpState();
    }
    ~HelpEnv() {
        // The window goes first, while desktop and loaders still exist. Its destructor saves
        // history and place, so the state can be reset only afterwards.
        delete GetHelpWindow();
        ResetHelpState();
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    CZRUIHelpWnd* Window() { return GetHelpWindow(); }
    // The click comes from the button itself, because the window checks that the source is its own
    // child. Close deletes the window, so nothing here uses it after the event.
    void Click(uint32_t id) {
        CWindow* b = Window()->FindChild(id);
        ASSERT_NE(b, nullptr) << id;
        b->SendEvent(Window(), BN_CLICK, id, 0);
        env.ws.Pump();
    }
    bool Enabled(uint32_t id) {
        CWindow* b = Window()->FindChild(id);
        return b && !b->HasStyle(WS_DISABLED);
    }
    std::string Shown() { return Window()->Doc()->Text(Window()->Doc()->GetTopic(Window()->ShownTopic())->name); }

    DesktopEnv env{800, 600};
    fs::path folder;
};

// Long enough to scroll: every entry is several lines.
std::string LongTopic(const char* id, int entries) {
    // Each double line feed survives normalisation, so an entry has at least seven lines and
    // twelve entries at least 84.
    std::string t = std::string("<topic id=\"") + id + "\">";
    for (int i = 0; i < entries; ++i) t += "<entry>line one\n\nline two\n\nline three\n\nline four</entry>";
    return t + "</topic>";
}

std::string ThreeTopics() {
    return "<help>" + LongTopic("A", 12) + LongTopic("B", 12) + "<topic id=\"C\"><entry link=\"/A\">to A</entry></topic></help>";
}

TEST(HelpWindow, HistoryButtonsFollowThePairs) {
    HelpEnv h(ThreeTopics());
    // With a null path and no saved history, the first topic is shown and recorded, so the history
    // starts with one pair.
    ASSERT_EQ(ShowHelpTopic(h.env.desktop, nullptr), nullptr);
    ASSERT_NE(h.Window(), nullptr);
    EXPECT_EQ(h.Shown(), "A");
    EXPECT_EQ(h.Window()->History().size(), 1u);
    EXPECT_FALSE(h.Enabled(kHelpBack));
    EXPECT_FALSE(h.Enabled(kHelpForward));
    EXPECT_FALSE(h.Enabled(kHelpFirst));
    EXPECT_FALSE(h.Enabled(kHelpPrevious));
    EXPECT_TRUE(h.Enabled(kHelpNext));
    EXPECT_FALSE(h.Enabled(kHelpParent));

    ASSERT_EQ(ShowHelpTopic(h.env.desktop, "/B"), nullptr);
    EXPECT_EQ(h.Shown(), "B");
    EXPECT_TRUE(h.Enabled(kHelpBack));
    EXPECT_FALSE(h.Enabled(kHelpForward));
    EXPECT_TRUE(h.Enabled(kHelpPrevious));

    // The shown topic again by path is one more pair.
    ASSERT_EQ(ShowHelpTopic(h.env.desktop, "/B"), nullptr);
    EXPECT_EQ(h.Window()->History().size(), 3u);
    EXPECT_EQ(h.Window()->HistoryIndex(), 2);

    // The step from index 2 to 1 stays on B, since both pairs name it; the second step reaches A.
    h.Click(kHelpBack);
    h.Click(kHelpBack);
    EXPECT_EQ(h.Shown(), "A");
    EXPECT_EQ(h.Window()->HistoryIndex(), 0);
    EXPECT_FALSE(h.Enabled(kHelpBack));
    EXPECT_TRUE(h.Enabled(kHelpForward));
    h.Click(kHelpForward);
    EXPECT_EQ(h.Shown(), "B");

    // A new topic after going back drops the pairs after the current one.
    h.Click(kHelpNext);
    EXPECT_EQ(h.Shown(), "C");
    // The pairs were A, B, B with the first B current. The last B is dropped and C takes its
    // place, so the size is three again.
    EXPECT_EQ(h.Window()->History().size(), 3u);
    EXPECT_FALSE(h.Enabled(kHelpForward));
    h.Click(kHelpFirst);
    EXPECT_EQ(h.Shown(), "A");
}

TEST(HelpWindow, AClosedWindowReopensTheLastPairAtItsScrollAndPlace) {
    HelpEnv h(ThreeTopics());
    ASSERT_EQ(ShowHelpTopic(h.env.desktop, "B"), nullptr);
    CZRUIHelpWnd* w = h.Window();
    ASSERT_GT(w->ContentHeight(), w->Viewport()->Rect().bottom - w->Viewport()->Rect().top + 1);
    // Three wheel notches down from the top, then one back up.
    TEvent wheel;
    wheel.code = EV_WHEEL + EV_PARENT_OFFSET;
    wheel.p2 = -3;
    w->OnEvent(&wheel);
    wheel.p2 = 1;
    w->OnEvent(&wheel);
    // A notch is 80 pixels: 240 down and 80 back leave 160.
    EXPECT_EQ(w->Scroll(), 160);
    EXPECT_EQ(w->List()->Rect().top, w->Viewport()->Rect().top - 160);
    // The scroll bar's notifications move the list too; a position past the end is held to it.
    CUIScroll* bar = w->GetControlAs<CUIScroll>(kHelpScroll);
    ASSERT_NE(bar, nullptr);
    bar->SendEvent(w, SB_DRAG, 40, 0);
    EXPECT_EQ(w->Scroll(), 40);
    EXPECT_EQ(w->List()->Rect().top, w->Viewport()->Rect().top - 40);
    bar->SendEvent(w, SB_PAGE, 100000, 0);
    EXPECT_EQ(w->Scroll(), bar->Maximum());
    bar->SendEvent(w, SB_STEP, 160, 0);
    EXPECT_EQ(w->Scroll(), 160);
    const TRect16 moved = OffsetRect16(w->Rect(), -30, -20);
    w->SetRect(moved, 1, 1);
    h.Click(kHelpClose);
    EXPECT_EQ(h.Window(), nullptr);

    ASSERT_EQ(ShowHelpTopic(h.env.desktop, nullptr), nullptr);
    EXPECT_EQ(h.Shown(), "B");
    EXPECT_EQ(h.Window()->Scroll(), 160);
    EXPECT_EQ(h.Window()->Rect(), moved);
    EXPECT_EQ(h.Window()->History().size(), 1u);
}

TEST(HelpWindow, LinksEscapeAndFallbacks) {
    HelpEnv h(ThreeTopics());
    // A path that names nothing shows the first topic of the first level.
    ASSERT_EQ(ShowHelpTopic(h.env.desktop, "Nowhere"), nullptr);
    // Nothing was shown yet, so the empty path that ShowHelpTopic falls back to was searched on
    // the first level.
    EXPECT_EQ(h.Shown(), "A");
    ASSERT_EQ(ShowHelpTopic(h.env.desktop, "/C"), nullptr);
    CUISList* list = h.Window()->List();
    ASSERT_EQ(list->ItemCount(), 1u);
    list->SelectItem(0, 1, 1, 1);
    h.env.ws.Pump();
    EXPECT_EQ(h.Shown(), "A");
    // Releasing Escape closes the window.
    h.Window()->OnKey(EV_KEYUP, kKeyEscape, 0);
    EXPECT_EQ(h.Window(), nullptr);
}

TEST(HelpWindow, MissingFilesAndPicturesFailQuietly) {
    {
        // Without help.xml Init fails and ShowHelpTopic deletes the new window. The inner scope
        // ends this environment before the next one mounts its own folder.
        HelpEnv h("");
        EXPECT_EQ(ShowHelpTopic(h.env.desktop, "A"), ERR_UNKNOWN);
        EXPECT_EQ(h.Window(), nullptr);
    }
    {
        // The first picture does not exist, the second has a path that leaves the data folders,
        // the third is shipped. All three rows stay, two of them with text alone.
        HelpEnv h("<help><topic id=\"A\"><entry image=\"gameini/Help/none.bmp\">x</entry>"
                  "<entry image=\"../escape.bmp\">y</entry><entry image=\"gameini/Help/shield.bmp\">z</entry></topic></help>");
        ASSERT_EQ(ShowHelpTopic(h.env.desktop, "A"), nullptr);
        const auto& rows = h.Window()->Rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].image, nullptr);
        EXPECT_EQ(rows[1].image, nullptr);
        EXPECT_NE(rows[2].image, nullptr);
    }
}

TEST(TitleOrnaments, ACentredTitleKeepsBothOrnamentsAtTheSameDistance) {
    HelpEnv h(ThreeTopics());
    ASSERT_EQ(ShowHelpTopic(h.env.desktop, "A"), nullptr);
    CZRUIHelpWnd* w = h.Window();
    CUITextW* title = w->GetControlAs<CUITextW>(kHelpTitle);
    ASSERT_NE(title, nullptr);
    for (const char* text : {"Help", "A much longer title for the window"}) {
        title->SetText(text, 0);
        ASSERT_TRUE(FitDialogToText(w, kHelpTitle, kTitleOrnamentLeft, kTitleOrnamentRight));
        // The gaps run from the edges of the text, not of the control it is centred in. Bounds are
        // inclusive, hence the plus 1: an ornament ending at 99 and text starting at 110 are 10
        // pixels apart.
        int32_t start = 0, end = 0;
        title->GetCharPos(0, &start, nullptr, nullptr, nullptr);
        title->GetCharPos(title->Length(), &end, nullptr, nullptr, nullptr);
        const TRect16 l = w->GetControl(kTitleOrnamentLeft, CUIControl::s_ClassName)->Rect();
        const TRect16 r = w->GetControl(kTitleOrnamentRight, CUIControl::s_ClassName)->Rect();
        const int32_t gapLeft = title->Rect().left + start - (l.right + 1);
        const int32_t gapRight = r.left - (title->Rect().left + end);
        EXPECT_NEAR(gapLeft, kTitleOrnamentGap, 1) << text;
        EXPECT_NEAR(gapRight, kTitleOrnamentGap, 1) << text;
        EXPECT_EQ(l.bottom - l.top, r.bottom - r.top);
        EXPECT_EQ(l.top - title->Rect().top, r.top - title->Rect().top);
    }
    // Id 1 plays a missing ornament. Without the left one the call fails, without the right one it
    // still succeeds, and a null dialog is refused.
    EXPECT_FALSE(FitDialogToText(w, kHelpTitle, 1, kTitleOrnamentRight));
    EXPECT_TRUE(FitDialogToText(w, kHelpTitle, kTitleOrnamentLeft, 1));
    EXPECT_FALSE(FitDialogToText(static_cast<CUITemplateDialog*>(nullptr), kHelpTitle, kTitleOrnamentLeft, kTitleOrnamentRight));
}

// Records the answers it gets.
class AnswerWindow : public CWindow {
public:
    explicit AnswerWindow(CWindow* parent) : CWindow(parent, nullptr, WS_VISIBLE) {}
    intptr_t OnEvent(TEvent* e) override {
        if (e->code == kConfirmAnswerEvent) answers.push_back({e->p1, e->p2});
        return 0;
    }
    std::vector<std::pair<intptr_t, intptr_t>> answers;
};

// A game presentation whose map view is one window.
class ViewPresentation : public IZRPresentation {
public:
    CWindow* GetViewFocusWindow() override { return view; }
    CWindow* view = nullptr;
};

TEST(Confirm, EachAnswerCarriesItsOwnValueAndTheDialogGoes) {
    HelpEnv h("");
    auto* owner = new AnswerWindow(h.env.desktop);
    ViewPresentation presentation;
    presentation.view = new AnswerWindow(h.env.desktop);
    SetPresentation(&presentation);
    // The first round answers No with 7, the second Yes with 9. The value comes back in p2, while
    // p1 is 1 for No and 0 for Yes.
    for (const auto& [value, button] : {std::pair<intptr_t, uint32_t>{7, kConfirmNo}, {9, kConfirmYes}}) {
        auto* dialog = new CZRUIConfirm(h.env.desktop, value);
        ASSERT_EQ(dialog->LoadTemplate(), nullptr);
        ASSERT_TRUE(dialog->Show("Do you really want to quit?", owner));
        EXPECT_TRUE(dialog->HasStyle(DLG_MODAL));
        EXPECT_NE(ZrCast<CZRUIConfirm>(static_cast<CObject*>(dialog)), nullptr);
        const TRect16 d = h.env.desktop->Rect(), r = dialog->Rect();
        EXPECT_EQ((d.left + d.right) / 2 - (r.left + r.right) / 2, 0);
        EXPECT_EQ((d.top + d.bottom) / 2 - (r.top + r.bottom) / 2, 0);
        CWindow* b = dialog->FindChild(button);
        ASSERT_NE(b, nullptr);
        // Focus starts on the dialog, so finding it on the map view later shows that closing moved
        // it.
        h.env.desktop->SetFocus(dialog);
        b->SendEvent(dialog, BN_CLICK, button, 0);
        h.env.ws.Pump();
        // The dialog is looked for by type among the desktop's children, as its own pointer must
        // not be used once it is deleted.
        for (CWindow* w = h.env.desktop->FirstChild(); w; w = w->Next())
            EXPECT_EQ(ZrCast<CZRUIConfirm>(static_cast<CObject*>(w)), nullptr) << "the dialog is still there";
        // The map view has the focus again.
        EXPECT_EQ(h.env.desktop->GetFocus(), presentation.view);
    }
    // The presentation is a local object, so the global pointer to it is cleared before it goes
    // out of scope.
    SetPresentation(nullptr);
    ASSERT_EQ(owner->answers.size(), 2u);
    EXPECT_EQ(owner->answers[0], (std::pair<intptr_t, intptr_t>{1, 7}));
    EXPECT_EQ(owner->answers[1], (std::pair<intptr_t, intptr_t>{0, 9}));
}

}  // namespace help_test
