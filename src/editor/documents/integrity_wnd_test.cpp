/*
 * Runs the integrity test against a fixture adventure on a test desktop and checks what the user
 * would be left with: the report window and its rows, the desktop's modal window, and the shell's
 * request to test the map. The fixture installs an editing host whose two flags steer each run
 * towards a counted report, an empty one or an early return. The host pointer, the shown window
 * and the shell's request are global, so setup and teardown reset them around each test.
 */
#include "editor/documents/integrity_wnd.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/integrity_driver.h"
#include "engine/ui/ui_list.h"
#include "session/game_loop.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The editing host over a fixture adventure; `noMaps` hides its maps (a clean test).
class CEditingHost : public CZRFolderIntegrityHost {
public:
    const std::map<std::string, std::string>& MapList() override {
        // Static because the method returns a reference, which has to outlive the call.
        static const std::map<std::string, std::string> kNone;
        return noMaps ? kNone : CZRFolderIntegrityHost::MapList();
    }
    bool Editing() override { return editing; }
    bool editing = true;
    bool noMaps = false;
};

class IntegrityWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The checks compile the standard item types' use scripts.
        ASSERT_EQ(world.SetupScripts(), nullptr);
        ASSERT_EQ(MountOSFolder("CurrentGame/", std::string(ZR_SOURCE_DIR) + "/tests/fixtures/adv_integrity_areas"),
                  nullptr);
        ASSERT_EQ(host.Load(), nullptr);
        // Only the raw pointer is stored, so teardown must clear it before the fixture's host is
        // destroyed.
        SetIntegrityHost(&host);
        GetShell().testRequest = false;
    }
    void TearDown() override {
        // A run that counted something leaves its window open; the destructor also resets the
        // shown pointer. With no window this deletes null, which does nothing.
        delete GetIntegrityTestWnd();
        desk.env.desktop->SetModal(nullptr);
        SetIntegrityHost(nullptr);
        GetShell().testRequest = false;
    }
    // Copies the texts, since the rows own theirs and lose them with the window; empty when no
    // window is shown.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        CUISList* list = GetIntegrityTestWnd() ? GetIntegrityTestWnd()->List() : nullptr;
        for (uint32_t i = 0; list && i < list->ItemCount(); ++i) rows.emplace_back(list->Item(i)->text);
        return rows;
    }
    zrtest::CTestWorld world;
    editor_test::EditorDesktop desk;
    CEditingHost host;
};

TEST_F(IntegrityWindow, CountedReportsStayOpenModalWithEveryLineInOrder) {
    EXPECT_EQ(GetEditorHooks().RunIntegrityTestWindow(), 1);
    CIntegrityTestWnd* wnd = GetIntegrityTestWnd();
    ASSERT_NE(wnd, nullptr);
    EXPECT_TRUE(GetEditorHooks().IntegrityWindowOpen());
    EXPECT_TRUE(desk.OnDesktop(wnd));
    EXPECT_EQ(desk.env.desktop->GetModal(), wnd);
    EXPECT_EQ(desk.env.desktop->GetFocus(), wnd);
    EXPECT_TRUE(wnd->GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(wnd->GetStyle() & DLG_MODAL);
    EXPECT_EQ(TRect::FromShorts(wnd->Rect()), TRect::FromShorts(kIntegrityTestRect));
    ASSERT_NE(wnd->FindChild(kIntegrityTestGoOn), nullptr);
    ASSERT_NE(wnd->FindChild(kIntegrityTestClose), nullptr);

    const std::vector<std::string> rows = Rows();
    // One opening line, six counted reports (the warning counts too), two map lines and the
    // summary: 1 + 6 + 2 + 1 = 10.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "Testing adventure integrity...");
    EXPECT_EQ(rows[1], "Warning: [Area] area at map 'North' has bad name");
    EXPECT_EQ(rows[2], "Error: [Area] area 'Orphan' at map 'North' has no target map but target area is present");
    EXPECT_EQ(rows[7], "Testing map 'North'");
    EXPECT_EQ(rows[8], "Testing map 'South'");
    EXPECT_EQ(rows[9], "    6 error(s) found");
}

TEST_F(IntegrityWindow, CloseKeepsEditingAndTestMapAsksForTheTest) {
    for (uint32_t button : {kIntegrityTestClose, kIntegrityTestGoOn}) {
        GetShell().testRequest = false;
        ASSERT_EQ(RunIntegrityTestWindow(), 1);
        CIntegrityTestWnd* wnd = GetIntegrityTestWnd();
        ASSERT_NE(wnd, nullptr);
        // The click deletes the window, so from here on wnd is only an address to compare and must
        // not be dereferenced.
        wnd->FindChild(button)->SendEvent(wnd, BN_CLICK, 0, 0);
        EXPECT_EQ(GetIntegrityTestWnd(), nullptr);
        EXPECT_FALSE(desk.OnDesktop(wnd));
        EXPECT_EQ(desk.env.desktop->GetModal(), nullptr);
        EXPECT_FALSE(GetEditorHooks().IntegrityWindowOpen());
        EXPECT_EQ(GetShell().testRequest, button == kIntegrityTestGoOn);
    }
}

TEST_F(IntegrityWindow, ACleanTestShowsNothing) {
    host.noMaps = true;
    // The window is built and filled even for a clean test, so the desktop's first child shows
    // whether it was removed again.
    const CWindow* before = desk.env.desktop->FirstChild();
    EXPECT_EQ(RunIntegrityTestWindow(), 0);
    EXPECT_EQ(GetIntegrityTestWnd(), nullptr);
    EXPECT_EQ(desk.env.desktop->FirstChild(), before);
    EXPECT_EQ(desk.env.desktop->GetModal(), nullptr);
}

TEST_F(IntegrityWindow, NothingIsTestedWhileAMapTestIsPlayed) {
    host.editing = false;
    EXPECT_EQ(RunIntegrityTestWindow(), 0);
    EXPECT_EQ(GetIntegrityTestWnd(), nullptr);
    SetIntegrityHost(nullptr);
    EXPECT_EQ(RunIntegrityTestWindow(), 0);
}

// A layout that does not load opens no window that could never be closed; the lines go to the
// debug trace and the count still decides.
TEST_F(IntegrityWindow, WithoutItsLayoutTheReportGoesToTheDebugTrace) {
    // The layout can no longer load, so the run returns 1 for its count alone, with no window
    // behind it.
    UnmountFileService("editorini/");
    EXPECT_EQ(RunIntegrityTestWindow(), 1);
    EXPECT_EQ(GetIntegrityTestWnd(), nullptr);
    EXPECT_EQ(desk.env.desktop->GetModal(), nullptr);
    host.noMaps = true;
    EXPECT_EQ(RunIntegrityTestWindow(), 0);
}

// The sink writes only while the window's test runs.
TEST_F(IntegrityWindow, TheWindowSinkWritesNowhereOutsideTheTest) {
    ASSERT_EQ(RunIntegrityTestWindow(), 1);
    const size_t rows = Rows().size();
    // The window is still shown, but the sink's list pointer was cleared when the run ended, so
    // this line is dropped.
    ReportToTestWindow("late", nullptr, kIntegrityInfo);
    EXPECT_EQ(Rows().size(), rows);
}

}  // namespace
