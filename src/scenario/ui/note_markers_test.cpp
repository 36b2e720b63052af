#include "scenario/ui/note_markers.h"

#include "game/map/exploration.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "scenario/note_log.h"
#include "support/test_world.h"
#include "view/zrImage/zr_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zrtest;

namespace {

// A headless game with the game's notes of one map, "Vale".
class NoteMarkersOfTheLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.SetupScripts(), nullptr);
        world.MakeMap(TRect{0, 0, 8191, 8191});
        world.StartScheduler();
        InstallMapExplorationHooks();
        GetWorld().State().mapName = "Vale";
        world.WriteFile("CurrentGame/Notes.xml",
                        "<notes><note id='ford' text='Find the ford' map='Vale' icon='art/flag.rle'"
                        " locationx='2000' locationy='3000'/></notes>");
        CreateGameNotes();
        LoadGameNotes();
    }
    void TearDown() override {
        DeleteGameNotes();
        SetExplorationHooks(TExplorationHooks{});
    }

    CTestWorld world;
};

// The demo's marker: its eight frames in turn while the note is active, one marker a note, gone
// with the note.
TEST_F(NoteMarkersOfTheLog, StepThroughTheirFramesAndGoWithTheirNotes) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/assets/notes/ford.rle", std::ios::binary);
    world.WriteFile("art/flag.rle", std::string(std::istreambuf_iterator<char>(in), {}));
    CZRNoteMarkers markers;
    const uint32_t sync = GetLastSyncHandle();
    ASSERT_EQ(markers.Add("ford", "art/flag.rle", TPoint{2000, 3000}), nullptr);
    ASSERT_EQ(markers.Add("ford", "art/flag.rle", TPoint{2000, 3000}), nullptr);
    EXPECT_EQ(GetLastSyncHandle(), sync);  // markers are local: no synchronised handle
    ASSERT_EQ(markers.Markers().size(), 1u);
    const CZRNoteMarker& m = *markers.Markers()[0];
    EXPECT_EQ(m.GetImage()->GetColumns(), 8);
    GetNoteLog()->GiveNote("ford", true);
    auto active = [](const std::string& id) { return GetNoteLog()->IsNoteActive(id); };
    std::vector<int32_t> frames;
    for (int i = 0; i < 9; ++i) {
        markers.Animate(active);
        frames.push_back(markers.Markers()[0]->GetFrame());
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 0, 1}));
    GetNoteLog()->ClearNotes();
    markers.Animate(active);
    EXPECT_TRUE(markers.Markers().empty());
}

// A marker steps through its row every step and goes once its note is no longer active.
TEST(NoteMarkers, StepWhileTheNoteIsActiveAndGoWithIt) {
    CZRNoteMarkers markers;
    EXPECT_NE(markers.Add("a", "missing.rle", TPoint{1, 2}), nullptr);
    EXPECT_EQ(markers.Add("a", "../outside.rle", TPoint{1, 2}), ERR_ACCESSDENIED);
    EXPECT_TRUE(markers.Markers().empty());
    CZRNoteMarker marker("a", nullptr, TPoint{1, 2});
    bool active = true;
    auto isActive = [&](const std::string& id) { return active && id == "a"; };
    EXPECT_TRUE(marker.Animate(isActive));
    EXPECT_EQ(marker.GetFrame(), 0);  // no image: no frames to step through
    active = false;
    EXPECT_FALSE(marker.Animate(isActive));
}

}  // namespace
