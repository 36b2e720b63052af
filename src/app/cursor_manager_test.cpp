/*
 * Checks the cursor table, its fallback to "default", and the pictures behind the cursor
 * resources. The table tests write small XML files into a scratch folder and mostly run without a
 * window, looking only at what the manager reports. One test adds a window system on a fake video
 * layer to see that a chosen cursor reaches the screen side with the right pixels. The last test
 * leaves the manager out and asks the platform's picture functions directly.
 */
#include "app/cursor_manager.h"

#include "engine/files/scratch_folder.h"
#include "engine/graphics/event_queue.h"
#include "engine/graphics/os_window.h"
#include "engine/graphics/window_test_support.h"
#include "platform/cursor_pictures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const char kSix[] =
    "<cursors>\n"
    "  <cursor name=\"default\" id=\"IDC_DEFAULT\" file=\"a.cur\" hotx=\"1\" hoty=\"1\"/>\n"
    "  <Cursor name=\"wait\" id=\"IDC_WAIT\"/>\n"
    "  <cursor name=\"select\" id=\"IDC_SELECT\"/>\n"
    "  <cursor name=\"attack\" id=\"IDC_ATTACK\"/>\n"
    "  <pointer name=\"ignored\" id=\"IDC_WAIT\"/>\n"
    "  <cursor name=\"work\" id=\"IDC_DO_SOMETHING\"/>\n"
    "  <cursor name=\"move\" id=\"IDC_MOVE_IN_FIGHT\"/>\n"
    "</cursors>\n";

TEST(CursorManager, LoadsNamedCursorsAndFallsBackToDefault) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("cursors/cursors.xml", kSix));
    // Without a window SetCursor still updates Current, which is what these checks read.
    CZRCursorManager m(nullptr);
    EXPECT_EQ(m.Load("cursors/cursors.xml"), nullptr);
    EXPECT_EQ(m.Count(), 6u);  // "pointer" is not a cursor element; "Cursor" is
    EXPECT_EQ(m.Find("ignored"), nullptr);
    ASSERT_NE(m.Current(), nullptr);
    EXPECT_STREQ(m.Current()->Resource(), "IDC_DEFAULT");

    EXPECT_EQ(m.SetCursor("wait"), nullptr);
    EXPECT_STREQ(m.Current()->Resource(), "IDC_WAIT");
    // An unknown name shows "default" and says so; names compare exactly.
    EXPECT_STREQ(m.SetCursor("no such cursor"), ERR_NOTFOUND);
    EXPECT_STREQ(m.Current()->Resource(), "IDC_DEFAULT");
    // Moves away from "default" first, so that the fallback after "WAIT" is a real change of
    // cursor.
    m.SetCursor("select");
    EXPECT_STREQ(m.SetCursor("WAIT"), ERR_NOTFOUND);
    EXPECT_EQ(m.Current(), m.Find("default"));
}

TEST(CursorManager, TheSecondElementOfANameWins) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("c.xml",
                                  "<c><cursor name=\"default\" id=\"IDC_DEFAULT\"/>"
                                  "<cursor name=\"default\" id=\"IDC_SELECT\"/><cursor id=\"IDC_WAIT\"/></c>"));
    // The nameless element in this file goes under the empty name and leaves the two "default"
    // elements alone.
    CZRCursorManager m(nullptr);
    EXPECT_EQ(m.Load("c.xml"), nullptr);
    EXPECT_STREQ(m.Current()->Resource(), "IDC_SELECT");
    EXPECT_STREQ(m.Find("")->Resource(), "IDC_WAIT");  // no "name": the empty name
}

TEST(CursorManager, WithoutDefaultTheCursorStaysAsItIs) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("none.xml", "<c><cursor name=\"wait\" id=\"IDC_WAIT\"/></c>"));
    // The cursor tag is not closed before the next one opens, so the parse must fail without
    // leaving a "default" in the table.
    ASSERT_TRUE(scratch.WriteFile("broken.xml", "<c><cursor name=\"default\" id=\"IDC_DEFAULT\" <x/></c>"));
    CZRCursorManager m(nullptr);
    EXPECT_STREQ(m.Load("none.xml"), ERR_INVALIDFORMAT);
    EXPECT_EQ(m.Current(), nullptr);
    EXPECT_EQ(m.SetCursor("wait"), nullptr);
    // Kept to compare the pointer itself after the failed call.
    CWinCursor* wait = m.Current();
    EXPECT_STREQ(m.SetCursor("attack"), ERR_NOTFOUND);
    EXPECT_EQ(m.Current(), wait);
    // A file that cannot be parsed (or read) ends without a default too; one that gave a
    // default before keeps it.
    CZRCursorManager b(nullptr);
    EXPECT_STREQ(b.Load("broken.xml"), ERR_INVALIDFORMAT);
    EXPECT_STREQ(b.Load("missing.xml"), ERR_INVALIDFORMAT);
    ASSERT_TRUE(scratch.WriteFile("good.xml", "<c><cursor name=\"default\" id=\"IDC_DEFAULT\"/></c>"));
    EXPECT_EQ(b.Load("good.xml"), nullptr);
    // The table outlives a failed read, so "default" from good.xml is found again.
    EXPECT_EQ(b.Load("missing.xml"), nullptr);
}

TEST(CursorManager, TheWindowShowsTheResourceAsAColourCursor) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("cursors.xml", kSix));
    window_test::FakeVideoState state;
    CEventQueue queue(64, 4);
    COSWindowSystem ws(&queue, std::make_unique<window_test::FakeVideo>(&state));
    auto* win = ZrCast<COSWindow>(ws.CreateSystemWindow());
    win->SetRect(TRect16{0, 0, 99, 99}, 1);
    ASSERT_EQ(win->Create(), nullptr);
    {
        // The manager lives in an inner scope because its destructor calls the window and the
        // window system, which must still exist then.
        CZRCursorManager m(win);
        SetCursorManager(&m);
        ASSERT_EQ(m.Load("cursors.xml"), nullptr);
        EXPECT_GE(state.shownCursor, 0x2000u);  // a colour cursor, not the arrow
        TCursorPicture expected;
        ASSERT_TRUE(PlatformCursorPicture("IDC_DEFAULT", &expected));
        EXPECT_EQ(state.lastColourCursor, expected.argb);
        // Remembered so that the switch to "wait" can be seen as a different handle, besides the
        // different pixels.
        const uintptr_t shownDefault = state.shownCursor;
        SetGameCursor("wait");
        EXPECT_NE(state.shownCursor, shownDefault);
        ASSERT_TRUE(PlatformCursorPicture("IDC_WAIT", &expected));
        EXPECT_EQ(state.lastColourCursor, expected.argb);
        // Cleared while m is still alive, so that the global pointer does not outlast it.
        SetCursorManager(nullptr);
    }
    SetGameCursor("wait");  // no manager: nothing happens
}

TEST(CursorPictures, SixDistinctPicturesWithTheirHotSpotOnThePicture) {
    int count = 0;
    const char* const* names = PlatformCursorResources(&count);
    ASSERT_EQ(count, 6);
    // Equal pictures collapse into one entry, so a size of 6 at the end proves that no two are
    // alike.
    std::set<std::vector<uint32_t>> distinct;
    for (int i = 0; i < count; ++i) {
        TCursorPicture p;
        ASSERT_TRUE(PlatformCursorPicture(names[i], &p)) << names[i];
        ASSERT_EQ(p.argb.size(), size_t{32 * 32});
        size_t opaque = 0;
        // The top byte of a pixel is its alpha, and 0xFF counts as fully opaque.
        for (uint32_t px : p.argb) opaque += (px >> 24) == 0xFF;
        EXPECT_GT(opaque, 40u) << names[i];
        EXPECT_TRUE(p.hotX >= 0 && p.hotX < 32 && p.hotY >= 0 && p.hotY < 32) << names[i];
        distinct.insert(p.argb);
    }
    EXPECT_EQ(distinct.size(), 6u);
    // Both failing calls get this picture, which must still be empty afterwards.
    TCursorPicture untouched;
    EXPECT_FALSE(PlatformCursorPicture("IDC_ARROW", &untouched));
    EXPECT_FALSE(PlatformCursorPicture(nullptr, &untouched));
    EXPECT_TRUE(untouched.argb.empty());
}

}  // namespace
