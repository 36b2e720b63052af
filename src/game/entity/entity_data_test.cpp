/*
 * Tests the entity reader, the record's animation storage and the path cache. Most cases run on a
 * fixture that mounts a folder of sample files and clears the state shared by the process before
 * and after each test. Small inputs are written as XML strings and parsed from memory, while the
 * knight file and the shipped content go through the mounted file layer. Throughout, a null error
 * name means success, and numbers that start at 1 in the XML are checked as indexes that start at
 * 0.
 */
#include "game/entity/entity_data.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/xml_reader.h"
#include "game/entity/entity.h"
#include "game/entity/zr_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

namespace {

// Mounts and the entity cache belong to the process, so both are reset on each side of a test;
// otherwise a record cached by one test could answer a load in the next.
class EntityDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMountsForTests();
        ResetEntityCache();
        // Mounted at the empty prefix, so "knight/knight.ent.xml" is looked up directly in the
        // fixtures folder.
        ASSERT_EQ(MountOSFolder("", std::string(ZR_SOURCE_DIR) + "/tests/fixtures/entities"), nullptr);
    }
    void TearDown() override {
        ResetEntityCache();
        ResetMountsForTests();
    }
};

// The default path gives images the folder "units/", so their path is not empty even with an empty
// file name. A test that needs an empty image path must pass a path without a folder. Footprints
// are not opened unless asked for.
ErrName Parse(const std::string& text, std::unique_ptr<Entity>* out, const char* path = "units/test.ent.xml",
              bool footprint = false) {
    return ParseEntity(text.data(), text.size(), path, footprint, out);
}

}  // namespace

// Covers one complete file: truncation, clamping, the shift from 1-based to 0-based numbers, and
// values that the reader computes itself.
TEST_F(EntityDataTest, TheFixtureReadsWithItsAnimationsAndPoints) {
    std::unique_ptr<Entity> e;
    ASSERT_EQ(LoadEntityFile("knight/knight.ent.xml", &e), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "KnightOfTheLong");  // cut to 15 characters
    EXPECT_EQ(e->type, "unit");
    EXPECT_EQ(e->fileName, "knight.ent.xml");
    EXPECT_EQ(e->variations, 8);
    EXPECT_EQ(e->directions, 8);

    // Animations: durations are the sums of the frames, the step as given.
    const TEntityAnim* walk = e->GetAnim(0);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->name, "walk");
    EXPECT_EQ(walk->frames, 6);
    // Five frames of 80 and one of 120 make 520.
    EXPECT_EQ(walk->duration, 80u * 5 + 120);
    EXPECT_EQ(walk->step, 48);
    EXPECT_EQ(e->Step(0), 48);
    EXPECT_EQ(walk->startState, 0);
    EXPECT_EQ(walk->endState, 0);
    const TEntityAnim* attack = e->GetAnim(4);  // kind 4 is the attack (file idx 5)
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->duration, 150u);  // 100 + 0 + 50; the file's 9999 is replaced
    EXPECT_EQ(attack->frameDurations, (std::vector<int32_t>{100, 0, 50}));
    EXPECT_EQ(attack->actionTime, 100u);
    EXPECT_EQ(attack->step, 1);
    EXPECT_EQ(attack->startState, 1);
    // Image 3 in the file is index 2 here. Layer index 1 has no replacement and answers -1.
    EXPECT_EQ(attack->ReplaceImage(0), 2);
    EXPECT_EQ(attack->ReplaceOffset(0), (TPoint{-40, -64}));
    EXPECT_EQ(attack->ReplaceImage(1), -1);
    const TEntityAnim* idle = e->GetAnim(12);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->frames, 64);  // 100 cut to 64
    // No start state is stored as -1, not as state 0.
    EXPECT_EQ(idle->startState, -1);
    EXPECT_EQ(idle->duration, 7u);
    EXPECT_EQ(e->Duration(12), 7u);
    EXPECT_FALSE(e->HasAnim(1));
    EXPECT_EQ(e->Duration(1), 0u);
    // The highest number given, not how many exist: index 12 is number 13 in the file, while index
    // 1 is a gap.
    EXPECT_EQ(e->animCount, 13);

    // Points: the one before the entity element is ignored; types outside 1..15 read as 0.
    EXPECT_EQ(e->pointCount, 7);
    EXPECT_EQ(e->points[0].type, 1);
    EXPECT_EQ(e->points[0].y, 20);
    EXPECT_EQ(e->points[5].type, 0);
    EXPECT_EQ(e->points[6].type, 0);
    EXPECT_TRUE(e->HasPointType(3));
    EXPECT_TRUE(e->HasPointType(4));
    EXPECT_FALSE(e->HasPointType(9));
    TPoint hits[4];
    // Must be an ASSERT, because the hits read below are only filled when two points were found.
    ASSERT_EQ(e->GetPointsOfType(4, hits, 4), 2);
    EXPECT_EQ(hits[0], (TPoint{5, -30}));
    EXPECT_EQ(hits[1], (TPoint{-5, -25}));
    // With room for one, the search stops at the first match even though a second exists.
    EXPECT_EQ(e->GetPointsOfType(4, hits, 1), 1);

    // States, layers and images by name.
    EXPECT_EQ(e->stateCount, 2);
    EXPECT_EQ(e->states[0].image, 0);
    EXPECT_EQ(e->states[0].row, 0);
    EXPECT_EQ(e->states[0].anim, -1);
    EXPECT_EQ(e->states[0].animFrame, 0);
    // An anim_idx of 5 in the file becomes 4, the attack checked above.
    EXPECT_EQ(e->states[1].anim, 4);
    EXPECT_EQ(e->states[1].animFrame, 0);  // anim_frame 1 and 0 both start at frame 0
    EXPECT_EQ(e->layers[0].offsetX, -32);
    EXPECT_EQ(e->layers[0].sortOffsetY, 4);
    EXPECT_EQ(e->layers[1].percent, 50);
    EXPECT_EQ(e->layers[1].image, 1);
    EXPECT_EQ(e->imageCount, 4);
    // The folder of the entity file has been put in front of the image's name.
    EXPECT_EQ(e->images[0].file, "knight/knight_body.rle");
    EXPECT_EQ(e->images[0].rows, 6);
    EXPECT_EQ(e->images[1].drawMode, 4);
    EXPECT_EQ(e->images[2].drawMode, 2);
    EXPECT_EQ(e->images[2].remap, 1);
    EXPECT_EQ(e->images[3].drawMode, 0);  // "Shadow": exact match only
    EXPECT_EQ(e->images[3].remap, 0);

    // The footprint: 2048 x 2048 units in 16-unit cells.
    ASSERT_NE(e->footprint, nullptr);
    EXPECT_EQ(e->footprint->GetWidth(), 2048u);
    // Position 992, 1008 lies in cell 62, 63 and is marked; the neighbouring cell at 976, 1008 is
    // not.
    EXPECT_EQ(e->footprint->Get(62 * 16, 63 * 16), 1u);
    EXPECT_EQ(e->footprint->Get(61 * 16, 63 * 16), 0u);
    EXPECT_EQ(e->footprintBounds[0], 1);
}

// Each case has one fault and must give both the right error name and no entity. Numbers that are
// missing count as 0, so "image without idx" and "replace without image" fail the range test. In
// "frame 65 of 64" the file asks for 90 frames, but the count is cut to 64 before the frame is
// checked.
TEST_F(EntityDataTest, MalformedFilesAnswerAnErrorName) {
    // Opens the entity but does not close it; each case that uses it supplies its own ending.
    const std::string head = "<entity name=\"t\">";
    struct Case {
        const char* what;
        std::string text;
        ErrName expect;
    } cases[] = {
        {"duplicate image slot", head + "<image idx=\"1\" file=\"a\"/><image idx=\"1\" file=\"b\"/></entity>", ERR_BADPARAMS},
        {"image slot 33", head + "<image idx=\"33\" file=\"a\"/></entity>", ERR_BADPARAMS},
        {"image without idx", head + "<image file=\"a\"/></entity>", ERR_BADPARAMS},
        {"point 65", head + "<point idx=\"65\" type=\"1\"/></entity>", ERR_BADPARAMS},
        {"explicit point type 0", head + "<point idx=\"1\" type=\"0\"/></entity>", ERR_BADPARAMS},
        {"layer 0", head + "<layer idx=\"0\"/></entity>", ERR_BADPARAMS},
        {"state 9", head + "<state idx=\"9\"/></entity>", ERR_BADPARAMS},
        {"anim 29", head + "<anim idx=\"29\"/></entity>", ERR_BADPARAMS},
        {"frame 65 of 64", head + "<anim idx=\"1\" frames=\"90\"><frame idx=\"65\"/></anim></entity>", ERR_BADPARAMS},
        {"frame 0", head + "<anim idx=\"1\" frames=\"2\"><frame idx=\"0\"/></anim></entity>", ERR_BADPARAMS},
        {"replace layer 33", head + "<anim idx=\"1\"><replace layer=\"33\" image=\"1\"/></anim></entity>", ERR_BADPARAMS},
        {"replace without image", head + "<anim idx=\"1\"><replace layer=\"1\"/></anim></entity>", ERR_BADPARAMS},
        {"syntax", head + "<anim idx=\"1\"></entity>", ERR_EXPAT_TAG_MISMATCH},
        {"empty", "", ERR_EXPAT_NO_ELEMENTS},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Entity> e;
        // The case's label is printed on failure, since all cases share these two lines.
        EXPECT_EQ(Parse(c.text, &e), c.expect) << c.what;
        EXPECT_EQ(e, nullptr) << c.what;
    }
}

// One pointer serves all the parses: each call clears it first, so nothing from an earlier record
// can satisfy a later check.
TEST_F(EntityDataTest, EdgeCasesOfTheRecord) {
    std::unique_ptr<Entity> e;
    // An empty image path: no folder and no file.
    ASSERT_EQ(Parse("<entity><image idx=\"1\" file=\"\"/></entity>", &e, "x.ent.xml"), ERR_BADPARAMS);
    // Replace and frame outside an anim are not recognised; elements before the entity neither.
    ASSERT_EQ(Parse("<r><frame idx=\"99\"/><entity name=\"a\"><frame idx=\"99\"/><replace layer=\"99\"/></entity></r>", &e), nullptr);
    EXPECT_EQ(e->name, "a");
    // A frame without a duration takes the default (100 when absent); missing frames last 0.
    ASSERT_EQ(Parse("<entity><anim idx=\"2\" frames=\"3\"><frame idx=\"2\"/></anim></entity>", &e), nullptr);
    // Frame 2 takes 100 and frames 1 and 3 stay at 0, so the sum is 100.
    EXPECT_EQ(e->GetAnim(1)->duration, 100u);
    // A later entity element starts a new record.
    ASSERT_EQ(Parse("<r><entity name=\"a\"><point idx=\"3\" type=\"2\"/></entity><entity name=\"b\"/></r>", &e), nullptr);
    EXPECT_EQ(e->name, "b");
    // The first record had a point with idx 3; a count of 3 here would mean that it leaked into
    // the second.
    EXPECT_EQ(e->pointCount, 0);
    // Case-insensitive names.
    ASSERT_EQ(Parse("<ENTITY NAME=\"up\" Variations=\"2\"><ANIM IDX=\"1\" FRAMES=\"1\"><FRAME IDX=\"1\" DURATION=\"5\"/></ANIM></ENTITY>", &e), nullptr);
    EXPECT_EQ(e->name, "up");
    // Follows from Variations="2", whose name is matched without regard to case.
    EXPECT_EQ(e->directions, 2);
    EXPECT_EQ(e->Duration(0), 5u);
    // A footprint that cannot be read is dropped without error.
    ASSERT_EQ(Parse("<entity pass_file=\"missing.grid\"/>", &e, "knight/k.ent.xml", true), nullptr);
    // The last argument of the call above is true, so the file really is looked for and its
    // absence is tolerated.
    EXPECT_EQ(e->footprint, nullptr);
}

// The record keeps only the animations, frames and replacements the file gives; lookups of the
// others answer "none" whatever the order the file gave them in.
TEST_F(EntityDataTest, AnimationsHoldOnlyWhatTheFileGives) {
    std::unique_ptr<Entity> e;
    ASSERT_EQ(Parse("<entity name=\"still\"><state idx=\"1\"/></entity>", &e), nullptr);
    EXPECT_EQ(e->animCount, 0);
    // Covers numbers below the range, inside it but not given, just past the last index 27, and
    // far outside.
    for (int32_t n : {-1, 0, 13, 27, 28, 1000}) {
        EXPECT_FALSE(e->HasAnim(n)) << n;
        EXPECT_EQ(e->GetAnim(n), nullptr) << n;
        EXPECT_EQ(e->MutableAnim(n), nullptr) << n;
        EXPECT_EQ(e->Duration(n), 0u) << n;
        EXPECT_EQ(e->Step(n), 0) << n;
    }

    // Every animation with every frame and a replacement for every layer, written last to first.
    std::string text = "<entity name=\"full\">";
    // Written in reverse so that storage order and number differ: animation 28 takes the first
    // place and animation 1 the last. A lookup that confused the two would return the wrong values
    // below.
    for (int a = Entity::kAnimCount; a >= 1; --a) {
        // Steps, durations and offsets are all computed from the numbers a, f and l, so a mix-up
        // between animations, frames or layers shows as a wrong value.
        text += "<anim idx=\"" + std::to_string(a) + "\" name=\"a" + std::to_string(a) + "\" step=\"" +
                std::to_string(a * 10) + "\" frames=\"64\">";
        for (int f = 1; f <= TEntityAnim::kMaxFrames; ++f)
            text += "<frame idx=\"" + std::to_string(f) + "\" duration=\"" + std::to_string(a * 100 + f) + "\"/>";
        // The remainder plus 1 keeps the image number within 1..32, the range the reader accepts.
        for (int l = 1; l <= TEntityAnim::kLayers; ++l)
            text += "<replace layer=\"" + std::to_string(l) + "\" image=\"" + std::to_string((a + l) % 32 + 1) +
                    "\" offsetx=\"" + std::to_string(a) + "\" offsety=\"" + std::to_string(-l) + "\"/>";
        text += "</anim>";
    }
    text += "</entity>";
    ASSERT_EQ(Parse(text, &e), nullptr);
    EXPECT_EQ(e->animCount, Entity::kAnimCount);
    for (int32_t n = 0; n < Entity::kAnimCount; ++n) {
        const int a = n + 1;
        const TEntityAnim* anim = e->GetAnim(n);
        ASSERT_NE(anim, nullptr) << n;
        EXPECT_EQ(anim->name, "a" + std::to_string(a));
        EXPECT_EQ(e->Step(n), a * 10);
        ASSERT_EQ(anim->frameDurations.size(), 64u) << n;
        EXPECT_EQ(anim->FrameDuration(0), a * 100 + 1);
        EXPECT_EQ(anim->FrameDuration(63), a * 100 + 64);
        // One past the last frame, and below the first, answer 0 instead of reading outside the
        // list.
        EXPECT_EQ(anim->FrameDuration(64), 0);
        EXPECT_EQ(anim->FrameDuration(-1), 0);
        // The sum of a * 100 + f for f from 1 to 64. For a = 1 that is 6400 + 2080 = 8480.
        EXPECT_EQ(e->Duration(n), static_cast<uint32_t>(64 * a * 100 + 64 * 65 / 2)) << n;
        ASSERT_EQ(anim->replacements.size(), 32u) << n;
        for (int32_t l = 0; l < TEntityAnim::kLayers; ++l) {
            // The file's layer is l + 1 and its image is one more than the remainder, so the
            // 0-based image is the remainder itself: for a = 1 and l = 0 the file says 3 and the
            // record holds 2.
            EXPECT_EQ(anim->ReplaceImage(l), (a + l + 1) % 32) << n << " layer " << l;
            EXPECT_EQ(anim->ReplaceOffset(l), (TPoint{a, -(l + 1)})) << n << " layer " << l;
        }
        EXPECT_EQ(anim->ReplaceImage(32), -1);
        EXPECT_EQ(anim->ReplaceImage(-1), -1);
    }

    // Gaps stay gaps; a second element of a number starts it anew, a second replacement of a
    // layer overwrites the first, and frames without an element last 0.
    ASSERT_EQ(Parse("<entity>"
                    "<anim idx=\"7\" frames=\"3\" step=\"9\"><replace layer=\"2\" image=\"4\"/>"
                    "<frame idx=\"1\" duration=\"50\"/></anim>"
                    "<anim idx=\"3\" frames=\"2\"><replace layer=\"5\" image=\"1\" offsetx=\"3\"/>"
                    "<replace layer=\"5\" image=\"2\" offsety=\"4\"/><frame idx=\"2\" duration=\"20\"/></anim>"
                    "<anim idx=\"7\" frames=\"2\"><frame idx=\"2\" duration=\"30\"/></anim>"
                    "</entity>",
                    &e),
              nullptr);
    // Only two animations are held, but the highest number is 7.
    EXPECT_EQ(e->animCount, 7);
    // Numbers 3 and 7 in the file are indexes 2 and 6.
    for (int32_t n = 0; n < Entity::kAnimCount; ++n) EXPECT_EQ(e->HasAnim(n), n == 2 || n == 6) << n;
    const TEntityAnim* three = e->GetAnim(2);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->frameDurations, (std::vector<int32_t>{0, 20}));
    // Both replace elements name layer 5, so they share one entry.
    EXPECT_EQ(three->replacements.size(), 1u);
    EXPECT_EQ(three->ReplaceImage(4), 1);
    // The second replacement has no offsetx and therefore gives 0; the 3 from the first is not
    // carried over.
    EXPECT_EQ(three->ReplaceOffset(4), (TPoint{0, 4}));
    EXPECT_EQ(three->ReplaceImage(1), -1);
    const TEntityAnim* seven = e->GetAnim(6);
    ASSERT_NE(seven, nullptr);
    // Neither the 50 of the first element's frame 1 nor its third frame survives.
    EXPECT_EQ(seven->frameDurations, (std::vector<int32_t>{0, 30}));
    EXPECT_EQ(seven->duration, 30u);
    // The default, not the 9 of the first element, and the first element's replacement is gone as
    // well.
    EXPECT_EQ(seven->step, 1);
    EXPECT_TRUE(seven->replacements.empty());
}

// Records made by hand (the tests' figures, the developer natives' retiming): making an animation
// that exists answers it, removing one leaves the others where they were.
TEST(EntityRecord, MakingAndRemovingAnimations) {
    // Made out of numerical order, so the numbers 5, 0 and 27 get the places 0, 1 and 2 in
    // storage.
    Entity e;
    e.MakeAnim(5).duration = 50;
    e.MakeAnim(0).duration = 10;
    e.MakeAnim(27).duration = 270;
    // Compares addresses: asking again must return the existing animation and not add another.
    EXPECT_EQ(&e.MakeAnim(5), e.GetAnim(5));
    EXPECT_EQ(e.Duration(5), 50u);
    e.RemoveAnim(0);
    // Removing it a second time, and removing number 12 that was never made, must change nothing.
    e.RemoveAnim(0);
    e.RemoveAnim(12);
    EXPECT_FALSE(e.HasAnim(0));
    EXPECT_EQ(e.Duration(5), 50u);
    // Number 27 was stored after the removed one and moved down a place, so this fails if its slot
    // is not adjusted.
    EXPECT_EQ(e.Duration(27), 270u);
    EXPECT_EQ(e.MakeAnim(0).duration, 0u);  // made anew with default values
    EXPECT_EQ(e.GetAnim(0)->step, 1);
    EXPECT_EQ(e.Duration(27), 270u);
    const Entity copy = e;
    EXPECT_EQ(copy.Duration(27), 270u);
    // The copy holds animations of its own, so changing one record cannot alter the other.
    EXPECT_NE(copy.GetAnim(27), e.GetAnim(27));
}

TEST_F(EntityDataTest, TheLibraryReadsEachPathOnce) {
    Entity* a = nullptr;
    Entity* b = nullptr;
    ASSERT_EQ(LoadEntityCached("knight/knight.ent.xml", &a), nullptr);
    ASSERT_EQ(LoadEntityCached("knight/knight.ent.xml", &b), nullptr);
    // The same address shows that the second call was answered from the cache.
    EXPECT_EQ(a, b);
    Entity* missing = nullptr;
    EXPECT_NE(LoadEntityCached("knight/none.ent.xml", &missing), nullptr);
    // A failed load leaves the caller with null, not with an earlier entity.
    EXPECT_EQ(missing, nullptr);
}

// Every entity that a shipped class names loads from the class entity folder; the walking
// figures walk, strike and fall in time, and their walk carries them.
TEST_F(EntityDataTest, EveryShippedClassEntityLoads) {
    // Swaps the fixtures for the shipped content. The cache is still empty from SetUp, so no
    // fixture record can stand in for a shipped one.
    ResetMountsForTests();
    ASSERT_EQ(MountOSFolder("", std::string(ZR_SOURCE_DIR) + "/content"), nullptr);
    // Matches the plain attribute and its three seasonal forms. The first group is the optional
    // season suffix, so the name is group 2.
    const std::regex named("entity(_spring|_autumn|_winter)?=\"([^\"]+)\"");
    int checked = 0;
    for (const auto& f : std::filesystem::directory_iterator(std::string(ZR_SOURCE_DIR) + "/content/data/classes")) {
        std::ifstream in(f.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A default-constructed sregex_iterator marks the end of the matches.
        for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m) {
            const std::string name = (*m)[2];
            Entity* e = nullptr;
            ASSERT_EQ(LoadClassEntity(name.c_str(), &e), nullptr) << name << " of " << f.path();
            ASSERT_NE(e, nullptr);
            ++checked;
            // The checks on movement and combat below apply to units only; other entities just
            // have to load.
            if (e->type != "unit") continue;
            for (int anim : {0, 4, 8}) EXPECT_GT(e->Duration(anim), 0u) << name << " animation " << anim + 1;
            // A missing step reads as 1, so a greater value shows that the file gives one.
            EXPECT_GT(e->Step(0), 1) << name;
            // Stops the test here if the attack is missing, as the next line dereferences it.
            ASSERT_TRUE(e->HasAnim(4)) << name;
            EXPECT_GT(e->GetAnim(4)->actionTime, 0u) << name;
        }
    }
    // Guards against passing on nothing, for example if the pattern stopped matching the class
    // files.
    EXPECT_GT(checked, 10);
    Entity* e = nullptr;
    EXPECT_EQ(LoadClassEntity("", &e), ERR_BADPARAMS);
    EXPECT_EQ(LoadClassEntity("units\\soldier", &e), ERR_BADPARAMS);
    // This name passes the checks on its form and fails only when the file is loaded, so any error
    // name is accepted.
    EXPECT_NE(LoadClassEntity("nobody", &e), nullptr);
    // Has no backslash, so it gets past the name check; the ".." has to be refused further down,
    // when the path is opened.
    EXPECT_NE(LoadClassEntity("../data/classes/Unit", &e), nullptr);
    EXPECT_EQ(e, nullptr);
}
