/*
 * Tests a map template from its XML text to finished heights, first one step at a time and then as
 * a whole. LoadText fills the settings, Rasterize turns a 512 x 512 picture into meanings, labels
 * and a land mask, and WriteHeights turns the mask into heights and the region points into map
 * units. Region collection has to come before ridge building, because ridges join the collected
 * mountain points. Random draws come from a list the test fills, so it can choose the outcome and
 * count the draws. The last tests run Generate over candidate pictures, then the generator's own
 * template stage.
 */
#include "randommap/map_template.h"

#include "engine/core/failure_note.h"
#include "game/world/game_state.h"
#include "game/world/world.h"
#include "randommap/fractal_noise.h"
#include "randommap/map_template_test_util.h"
#include "randommap/random_map_generator.h"
#include "randommap/random_map_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <set>

namespace map_template_test_detail {

using namespace tmpltest;

// A 0 asks for a number and -1 marks an empty slot. In the third case 1 and 2 are already taken,
// so the zeros become 0, 3 and 4 in slot order. The -1 before the last player stays, because slot
// positions must not shift, and the two after it are cut.
TEST(MapTemplate, TeamsOfZeroTakeTheLowestFreeNumbersAndTrailingEmptySlotsGo) {
    const struct {
        std::vector<int32_t> in, out;
    } cases[] = {
        {{0, 0, 3, -1, -1, -1, -1, -1}, {0, 1, 3}},
        {{1, 2, -1, -1, -1, -1, -1, -1}, {1, 2}},
        {{0, 1, 0, 2, -1, 0, -1, -1}, {0, 1, 3, 2, -1, 4}},
        {{-1, -1, -1, -1, -1, -1, -1, -1}, {}},
    };
    // Only a bare pointer is passed, with no length, so each input spells out all eight slots.
    for (const auto& c : cases) EXPECT_EQ(CZRMapTemplate::NormaliseTeams(c.in.data()), c.out);
}

TEST(MapTemplate, ReadsTheFileWhateverTheCaseAndLocaleAndSkipsBadColourCodes) {
    // A comma-decimal locale must not change how "0.25" reads (where the system has one).
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string this pointer refers to, so it is copied
    // before the locale changes.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    CListRandom random;
    CZRMapTemplate t(random);
    // A null answer means the whole text was accepted: the unreadable numbers and the unusable
    // colour codes in it do not stop the load. Element and attribute names are written in mixed
    // case on purpose.
    ASSERT_EQ(t.LoadText("<map-template name=\"Test\"><limit map-size=\"small\" max-players=\"4\"/>"
                         "<BITMAP File=\"isles\\\\a.bmp\"/>"
                         "<transform allow-rotate=\"1\" allow-mirror=\"x\"/>"
                         "<distortion amp=\"0.25\" first-oct=\"3\" number-octs=\"4\" persist=\"0.5\"/>"
                         "<distortion amp=\"none\"/>"
                         "<color-code meaning=\"sea\" red=\"1\" green=\"2\" blue=\"3\"/>"
                         "<color-code meaning=\"sea\" red=\"4\" green=\"5\" blue=\"6\"/>"
                         "<color-code meaning=\"land\" red=\"300\" green=\"5\" blue=\"6\"/>"
                         "<color-code meaning=\"swamp\" red=\"7\" green=\"7\" blue=\"7\"/>"
                         "<color-code red=\"8\" green=\"8\" blue=\"8\"/>"
                         "<Color-Code Meaning=\"Mountain\" red=\"9\" green=\"10\" blue=\"11\" dummy=\"12\"/>"
                         "</map-template>"),
              nullptr);
    std::setlocale(LC_NUMERIC, saved.c_str());
    // The text holds two backslashes between folder and file, and the reader gives back one.
    EXPECT_EQ(t.GetBitmapPath(), "isles\\a.bmp");
    EXPECT_EQ(t.GetAllowRotate(), 1);
    EXPECT_EQ(t.GetAllowMirror(), 0);  // no number reads as 0
    EXPECT_EQ(t.GetAmp(), 0.25f);      // a float that is no number keeps the earlier value
    EXPECT_EQ(t.GetFirstOct(), 3);
    EXPECT_EQ(t.GetNumberOcts(), 4);
    uint8_t c[4];
    ASSERT_TRUE(t.GetColour(kTmplSea, c));
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{6, 5, 4, 0}));  // the later one, blue first
    EXPECT_FALSE(t.GetColour(kTmplLand, c));                                // 300 is no byte
    ASSERT_TRUE(t.GetColour(kTmplMountain, c));
    // The optional dummy attribute fills the fourth byte; the sea colour above, which has none,
    // got 0 there.
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{11, 10, 9, 12}));
    for (int32_t m : {kTmplPlayerStronghold, kTmplIndStronghold, kTmplVillage}) EXPECT_FALSE(t.GetColour(m, c));

    // What the handler answers for the two skipped colour codes.
    TXMLAttribute swamp[] = {{"meaning", "swamp"}, {"red", "1"}, {"green", "1"}, {"blue", "1"}};
    TXMLAttribute none[] = {{"red", "1"}, {"green", "1"}, {"blue", "1"}};
    // The handler answers an error for these elements although LoadText above returned null for
    // the same kinds, so such an error skips the element without ending the load. The arrays decay
    // to pointers inside the pair, so the attribute counts, 4 and 3, have to travel with them.
    for (auto [attrs, count] : {std::pair{swamp, 4u}, std::pair{none, 3u}}) {
        TXMLElement e{"color-code", 0, "", 1, nullptr, nullptr, nullptr, count, attrs, 1, 1};
        EXPECT_STREQ(t.OnElement(nullptr, &e), ERR_INVALIDFORMAT);
    }
}

// Transform draws r: the old cell that lands on row i, column j.
TEST(MapTemplate, RefusesNumbersThatAreNotFiniteOrBeyondWhatTheTemplateTakes) {
    // Each refused attribute, and the words the refusal names it by.
    const std::pair<const char*, const char*> cases[] = {
        {"<distortion amp=\"inf\" first-oct=\"3\" number-octs=\"4\" persist=\"0.5\"/>", "amp=\"inf\" is not a finite number"},
        {"<distortion amp=\"nan\" first-oct=\"3\" number-octs=\"4\" persist=\"0.5\"/>", "amp=\"nan\" is not a finite number"},
        {"<distortion amp=\"1e38\" persist=\"0.5\"/>", "amp=\"1e38\" is not in -2..2"},
        {"<distortion amp=\"1e39\" persist=\"0.5\"/>", "amp=\"1e39\" is not a finite number"},
        {"<distortion number-octs=\"2147483647\" persist=\"0.5\"/>", "number-octs=\"2147483647\" is not in 0..13"},
        {"<distortion first-oct=\"2147483647\" number-octs=\"4\"/>", "first-oct=\"2147483647\" is not in 0..12"},
        {"<distortion first-oct=\"-1\"/>", "first-oct=\"-1\" is not in 0..12"},
        {"<distortion persist=\"-inf\"/>", "persist=\"-inf\" is not a finite number"},
        {"<transform allow-rotate=\"99999999999\"/>", "allow-rotate=\"99999999999\" is not in"},
    };
    // Template and failure note start fresh for each case, so a note left by an earlier refusal
    // cannot satisfy the checks. 1e38 still fits a float and fails on the range, while 1e39 is
    // beyond the largest float, about 3.4e38, and fails as not finite.
    for (const auto& [element, words] : cases) {
        CListRandom random;
        CZRMapTemplate t(random);
        ClearFailureNote();
        EXPECT_STREQ(t.LoadText(std::string("<map-template name=\"x\">") + element + "</map-template>"), ERR_OUTOFRANGE)
            << element;
        EXPECT_NE(FailureNote().find(words), std::string::npos) << FailureNote();
        // rfind with start position 0 can match only at the beginning, so this checks that the
        // note opens with these words.
        EXPECT_EQ(FailureNote().rfind("the template: <", 0), 0u) << FailureNote();
    }
    // Within range, and text that is no number, read as before.
    CListRandom random;
    CZRMapTemplate t(random);
    // The limits themselves are allowed: -2, 12 and 13 all pass. A leading blank is skipped and
    // "13x" reads as 13. Each number is checked on its own here; whether first octave and octave
    // count fit together is decided in BuildDistortion.
    ASSERT_EQ(t.LoadText("<t><distortion amp=\" -2\" first-oct=\"12\" number-octs=\"13x\" persist=\"8\"/></t>"), nullptr);
    EXPECT_EQ(t.GetAmp(), -2.0f);
    EXPECT_EQ(t.GetFirstOct(), 12);
    EXPECT_EQ(t.GetNumberOcts(), 13);
}

TEST(MapTemplate, TransformTurnsAndMirrorsByTheDrawAndDrawsNothingWhenBothAreOff) {
    CListRandom random;
    CZRMapTemplate t(random);
    // Clears the labels and sets one cell off both centre lines and both diagonals, so that the
    // eight possible transforms put it in eight different places.
    auto mark = [&] {
        std::memset(t.Labels(), 0, 512 * 512);
        t.LabelAt(10, 3) = 5;  // column 10, row 3
    };
    mark();
    t.SetTransform(0, 0);
    t.RandomTransform();
    // With both switches off no random number may be used up, or the draws that follow would
    // shift.
    EXPECT_EQ(random.draws, 0);
    EXPECT_EQ(t.LabelAt(10, 3), 5);

    // Where the mark lands for each r, as (column, row).
    const TPoint lands[8] = {{10, 3}, {501, 3}, {3, 501}, {3, 10}, {501, 508}, {10, 508}, {508, 10}, {508, 501}};
    // The table fits a mirror when bit 0 is set, x to 511 - x, followed by r / 2 quarter turns,
    // each taking (x, y) to (y, 511 - x). For r = 3 the mark (10, 3) mirrors to (501, 3) and one
    // turn takes it to (3, 10).
    t.SetTransform(1, 1);
    for (int32_t r = 0; r < 8; ++r) {
        mark();
        // CListRandom returns a listed value as it stands, without fitting it to the requested
        // range, so the transform sees exactly this r.
        random.values = {r};
        t.RandomTransform();
        EXPECT_EQ(t.LabelAt(lands[r].x, lands[r].y), 5) << "r = " << r;
        // Only the label was marked. The mask stays 0 where the mark lands, so the transform does
        // not derive the mask from the labels.
        EXPECT_EQ(t.Mask()[static_cast<size_t>(lands[r].y) * 512 + static_cast<size_t>(lands[r].x)], 0.0f);
    }
    // Mirror only keeps bit 0: 7 mirrors left to right; rotate only drops it: 7 turns as 6.
    for (auto [rotate, mirror, r, want] : {std::tuple{0, 1, 7, 1}, std::tuple{0, 1, 6, 0}, std::tuple{1, 0, 7, 6}}) {
        mark();
        t.SetTransform(rotate, mirror);
        random.values = {r};
        t.RandomTransform();
        EXPECT_EQ(t.LabelAt(lands[want].x, lands[want].y), 5) << rotate << mirror << r;
    }
}

// Members are built in the order they are declared, so random exists before t is constructed with
// it. The map size of 16384 over 512 cells makes one cell 32 units.
class MapTemplateFiles : public ::testing::Test {
protected:
    MapTemplateFiles() : t(random) {
        SetTestColours(t);
        t.SetMapSize(16384);
    }
    // A failed ASSERT returns from this helper only, and the calling test goes on.
    void Write(const std::string& path, const std::string& bytes) { ASSERT_TRUE(world.folder.WriteFile(path, bytes)); }
    std::string Meanings() const {
        std::string s;
        for (int32_t y = 0; y < 512; y += 128)
            for (int32_t x = 0; x < 512; x += 128) s += static_cast<char>('0' + t.GetMeanings()[static_cast<size_t>(y) * 512 + x]);
        return s;
    }

    zrtest::CTestWorld world;
    CListRandom random;
    CZRMapTemplate t;
};

TEST_F(MapTemplateFiles, NearestColourByLargestChannelDifferenceTiesToTheLowerMeaningAndUnsetSlotsMatchNothing) {
    // Halfway between sea (0,0,200) and land (0,200,0); black would be nearest to an unset slot's
    // zero bytes; a dim red is nearest to the player strongholds' red.
    Write("data/RandomMap/p.bmp", PictureBytes([](int32_t x, int32_t) {
              return x < 128 ? 0x006464u : x < 256 ? 0x000000u : x < 384 ? 0x900000u : 0x00C800u;
          }));
    CZRMapTemplate sparse(random);
    sparse.SetMapSize(16384);
    // Three of the six meanings get a colour; the others stay unset to show that they are left out
    // of the matching.
    for (int32_t m : {kTmplSea, kTmplLand, kTmplPlayerStronghold})
        sparse.SetColour(m, static_cast<uint8_t>(kColours[m] >> 16), static_cast<uint8_t>(kColours[m] >> 8),
                         static_cast<uint8_t>(kColours[m]));
    ASSERT_EQ(sparse.Rasterize("data/RandomMap/p.bmp"), nullptr);
    const auto& m = sparse.GetMeanings();
    // The colour here is (0, 100, 100). Its largest channel difference is 100 to sea and 100 to
    // land, and the tie goes to sea, the lower meaning.
    EXPECT_EQ(m[64], kTmplSea);
    EXPECT_EQ(m[200], kTmplSea);  // black: sea at 200, land at 200, the unset slots not at all
    // Red 144 differs from the strongholds' 200 by 56, while sea and land are both 200 away in
    // their own channel.
    EXPECT_EQ(m[300], kTmplPlayerStronghold);
    EXPECT_EQ(m[400], kTmplLand);
    EXPECT_EQ(sparse.Mask()[64], 0.0f);
    EXPECT_EQ(sparse.Mask()[400], 1.0f);
}

TEST_F(MapTemplateFiles, APictureOfAnotherSizeOrAMissingOneKeepsNothing) {
    Write("data/RandomMap/land.bmp", PictureBytes([](int32_t, int32_t) { return kColours[kTmplLand]; }));
    Write("data/RandomMap/small.bmp", PictureBytes([](int32_t, int32_t) { return kColours[kTmplSea]; }, 256));
    ASSERT_EQ(t.Rasterize("data/RandomMap/land.bmp"), nullptr);
    // small.bmp is all sea, so had any of it been taken over, cell 0 would no longer read as land
    // below.
    EXPECT_STREQ(t.Rasterize("data/RandomMap/small.bmp"), ERR_INVALIDFORMAT);
    EXPECT_NE(t.Rasterize("data/RandomMap/gone.bmp"), nullptr);
    EXPECT_EQ(t.Mask()[0], 1.0f);
    // The label is 2 and not the meaning for land, so Rasterize has already replaced meanings by
    // land mass numbers in the labels.
    EXPECT_EQ(t.Labels()[0], 2);  // the one land mass of land.bmp
}

TEST_F(MapTemplateFiles, RegionPointsKeepTheMarginFromTheEdgesAndLandMassesWrapAfter255) {
    // On 16384 units the margin is 37 cells: a centre at 36 is dropped, one at 37 kept.
    PaintLabels(t, {{0, 0, 511, 511, kTmplLand},
                    {35, 199, 37, 201, kTmplPlayerStronghold},
                    {36, 299, 38, 301, kTmplPlayerStronghold},
                    {473, 100, 475, 102, kTmplVillage},
                    {474, 150, 476, 152, kTmplVillage}});
    t.CollectRegions();
    // The regions are three cells wide, so their centres are 36 and 37. On the far side the last
    // column kept is 511 - 37 = 474, which drops the village centred on 475.
    EXPECT_EQ(t.RegionPoints(kTmplPlayerStronghold).size(), 1u);
    EXPECT_EQ(t.RegionPoints(kTmplPlayerStronghold)[0].x, 37);
    EXPECT_EQ(t.RegionPoints(kTmplPlayerStronghold)[0].y, 300);
    ASSERT_EQ(t.RegionPoints(kTmplVillage).size(), 1u);
    EXPECT_EQ(t.RegionPoints(kTmplVillage)[0].x, 474);
    // The list names the land mass under the one stronghold that was kept. Numbering starts at 2.
    EXPECT_EQ(t.GetStrongholdLandMasses(), (std::vector<int32_t>{2}));
    EXPECT_EQ(t.LabelAt(36, 200), 2);  // a dropped region is land all the same

    // 300 islands of one cell: the 254th gets 255, the 255th 2 again.
    std::vector<TPaint> isles;
    for (int32_t i = 0; i < 300; ++i) isles.push_back({(i % 20) * 4, (i / 20) * 4, (i % 20) * 4, (i / 20) * 4, kTmplLand});
    // The labels must be painted afresh, because CollectRegions has turned the earlier ones into
    // land mass numbers.
    PaintLabels(t, isles);
    t.CollectRegions();
    EXPECT_EQ(t.LabelAt(0, 0), 2);
    // Labels are bytes, and 2 to 255 gives 254 numbers. Island 253, counted from 0, is at (52, 48)
    // and takes the last one; the next, at (56, 48), starts again at 2. 0 stays free for water.
    EXPECT_EQ(t.LabelAt((253 % 20) * 4, (253 / 20) * 4), 255);
    EXPECT_EQ(t.LabelAt((254 % 20) * 4, (254 / 20) * 4), 2);
    EXPECT_EQ(t.LabelAt(1, 0), 0);
}

TEST_F(MapTemplateFiles, RidgesJoinMountainsUnder32CellsOnOneLandMassOnly) {
    // Island A with mountains 31 apart and a third 32 further on; island B's mountain is 6 cells
    // across the water from A's first.
    PaintLabels(t, {{100, 100, 300, 140, kTmplLand},
                    {100, 146, 300, 160, kTmplLand},
                    {149, 119, 151, 121, kTmplMountain},
                    {180, 119, 182, 121, kTmplMountain},
                    {212, 119, 214, 121, kTmplMountain},
                    {149, 149, 151, 151, kTmplMountain}});
    // Regions first: BuildMountainRidges works on the mountain points and land mass labels this
    // leaves behind.
    t.CollectRegions();
    ASSERT_EQ(t.RegionPoints(kTmplMountain).size(), 4u);
    t.BuildMountainRidges();
    // The centres are (150, 120), (181, 120), (213, 120) and (150, 150). 181 to 213 is exactly 32
    // and so not joined. The last is only 30 from the first, so the different land mass alone
    // keeps those two apart. The joined pair is listed once, not again in reverse.
    ASSERT_EQ(t.GetRidges().size(), 1u);
    const TTemplateRidge r = t.GetRidges()[0];
    EXPECT_EQ(std::vector<int32_t>({r.x1, r.y1, r.x2, r.y2}), (std::vector<int32_t>{150, 120, 181, 120}));
}

TEST_F(MapTemplateFiles, HeightsForEachFieldSideAndPointsInMapUnits) {
    PaintLabels(t, {{300, 300, 300, 300, kTmplLand}});
    std::fill(t.Mask(), t.Mask() + 512 * 512, 0.0f);
    t.Mask()[300 * 512 + 300] = 1.0f;
    t.RegionPoints(kTmplPlayerStronghold) = {{40, 200}, {500, 100}};
    t.RegionPoints(kTmplVillage) = {{40, 200}};
    auto small = CFractalNoise::Create(256);
    // Region points are rewritten in place, from cells to map units, so their meaning differs
    // before and after this call.
    ASSERT_EQ(t.WriteHeights(*small), nullptr);
    // A 256 field takes the mean of 2 x 2 mask cells. Cell (300, 300) is the only land among its
    // four, giving 1 / 4 at (150, 150).
    EXPECT_EQ(*small->At(150, 150), 0.25f);
    EXPECT_EQ(*small->At(151, 150), 0.0f);
    // 16 units a cell; homes clamped to 1024 .. (256 - 32) x 32.
    EXPECT_EQ(t.RegionPoints(kTmplPlayerStronghold)[0].x, 1024);
    // 500 x 16 is 8000, which is cut to 224 x 32 = 7168. The village at 40 x 16 = 640 keeps its
    // value, as only the homes are clamped.
    EXPECT_EQ(t.RegionPoints(kTmplPlayerStronghold)[1].x, 7168);
    EXPECT_EQ(t.RegionPoints(kTmplPlayerStronghold)[1].y, 1600);
    EXPECT_EQ(t.RegionPoints(kTmplVillage)[0].x, 640);

    auto odd = CFractalNoise::Create(128);
    EXPECT_STREQ(t.WriteHeights(*odd), ERR_BADPARAMS);

    // 1024: the mask enlarged by interpolation, inside 0..1, the land cell highest.
    std::fill(t.Mask(), t.Mask() + 512 * 512, 0.0f);
    for (int32_t y = 200; y < 300; ++y)
        for (int32_t x = 200; x < 300; ++x) t.Mask()[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)] = 1.0f;
    auto large = CFractalNoise::Create(1024);
    ASSERT_EQ(t.WriteHeights(*large), nullptr);
    // Each cell spans two samples here, so 500 falls in cell 250, well inside the land, and 100 in
    // cell 50, well outside.
    EXPECT_EQ(*large->At(500, 500), 1.0f);
    EXPECT_EQ(*large->At(100, 100), 0.0f);
    // Both start at the opposite end of the range, so the scan has to find the real extremes.
    float lo = 1, hi = 0;
    for (int32_t i = 0; i < 1024 * 1024; ++i) lo = std::min(lo, large->Data()[i]), hi = std::max(hi, large->Data()[i]);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
}

TEST_F(MapTemplateFiles, DistortionWithoutOctavesDisplacesNothingButTakesBothDraws) {
    ASSERT_EQ(t.LoadText("<t><distortion amp=\"0.1\" persist=\"0.5\"/></t>"), nullptr);
    // Both draws are taken even with no octaves to build, so the random numbers used up do not
    // depend on the template's octave count.
    random.values = {7, 9};
    ASSERT_EQ(t.BuildDistortion(), nullptr);
    EXPECT_EQ(random.draws, 2);
    EXPECT_EQ(*t.DistortionX().At(256, 256), 0.0f);

    // With octaves: centred on 0, nothing at the faded edges.
    ASSERT_EQ(t.LoadText("<t><distortion number-octs=\"3\" first-oct=\"2\"/></t>"), nullptr);
    ASSERT_EQ(t.BuildDistortion(), nullptr);
    // The counter runs on from the first build. The list is empty by now, so these two values come
    // from the fixed-seed generator behind it and repeat on every run.
    EXPECT_EQ(random.draws, 4);
    float lo = 1, hi = -1;
    for (int32_t y = 0; y < 512; ++y) {
        EXPECT_EQ(*t.DistortionX().At(0, y), 0.0f);
        EXPECT_EQ(*t.DistortionY().At(y, 0), 0.0f);
        for (int32_t x = 0; x < 512; ++x) lo = std::min(lo, *t.DistortionX().At(x, y)), hi = std::max(hi, *t.DistortionX().At(x, y));
    }
    EXPECT_GE(lo, -0.5f);
    EXPECT_LE(hi, 0.5f);
    // Guards against a flat field, which would pass the two range checks above.
    EXPECT_LT(lo, -0.1f);

    // Octaves beyond the noise's 13 weights are refused.
    ASSERT_EQ(t.LoadText("<t><distortion number-octs=\"4\" first-oct=\"11\"/></t>"), nullptr);
    // Both numbers passed the load because each is within its own limit; together 11 + 4 = 15 goes
    // past the 13 weights.
    EXPECT_STREQ(t.BuildDistortion(), ERR_BADPARAMS);
}

// Two candidate pictures: "close" has two strongholds 100 cells apart on one island (every
// assignment is too close on 16384 units), "far" two 300 apart.
class MapTemplateGenerate : public MapTemplateFiles {
protected:
    // The base fixture is complete before this body runs, so its folder can be written to. The
    // upper-case extension, the text file and the folder named like a picture test which entries
    // count as candidates.
    MapTemplateGenerate() {
        Write("data/RandomMap/set/close.bmp", MeaningPicture({{60, 60, 450, 450, kTmplLand},
                                                              {149, 249, 151, 251, kTmplPlayerStronghold},
                                                              {249, 249, 251, 251, kTmplPlayerStronghold}}));
        Write("data/RandomMap/set/far.BMP", MeaningPicture({{60, 60, 450, 450, kTmplLand},
                                                            {99, 249, 101, 251, kTmplPlayerStronghold},
                                                            {399, 249, 401, 251, kTmplPlayerStronghold},
                                                            {200, 200, 202, 202, kTmplMountain},
                                                            {220, 200, 222, 202, kTmplMountain}}));
        Write("data/RandomMap/set/notes.txt", "not a picture");
        world.folder.MakeFolder("data/RandomMap/set/sub.bmp");
        world.folder.MakeFolder("data/RandomMap/empty");
    }
    static std::string File(const char* bitmap) { return TemplateText(bitmap); }
    TMapTemplateParams Params() {
        TMapTemplateParams p;
        p.mapSize = 16384;
        p.teams[0] = 1;
        p.teams[1] = 2;
        return p;
    }
};

TEST_F(MapTemplateGenerate, AFolderTriesItsPicturesInShuffledOrderUntilTheStrongholdsFit) {
    // Listed and sorted: close.bmp, far.BMP (the text file and the folder are no candidates);
    // the shuffle's one draw 0 swaps them, so "far" would come first: 1 keeps "close" first.
    for (int32_t shuffle : {1, 0}) {
        CListRandom r;
        // The first two values go to the two distortion draws, which are taken even though the
        // amplitude is 0, and the third decides the shuffle. The template has no transform
        // element, so nothing is drawn for one.
        r.values = {3, 4, shuffle};
        CZRMapTemplate g(r);
        ASSERT_EQ(g.LoadText(File("set/")), nullptr);
        auto heights = CFractalNoise::Create(512);
        // Created inside the loop so that the line counts start from zero for each order.
        CTraceLines trace;
        ASSERT_EQ(g.Generate(Params(), *heights), nullptr);
        EXPECT_EQ(g.GetCandidateCount(), 2);
        EXPECT_EQ(g.GetCandidatePath(), "data/RandomMap/set/far.BMP");
        // With "close" first, its attempt fails and "far" makes the second; with "far" first, one
        // attempt is enough.
        EXPECT_EQ(trace.Count("\nAttempting generation"), shuffle ? 2 : 1);
        // These lines come from the search on "close", which ends without a fitting assignment;
        // "far" on its own logs none.
        EXPECT_EQ(trace.Count("PLUSINF"), shuffle ? 501 : 0);
        // Map units: 32 a cell; the ridge between the two mountains, the homes in some order.
        ASSERT_EQ(g.GetRidges().size(), 1u);
        EXPECT_EQ(g.GetRidges()[0].x1, 201 * 32);
        const std::vector<TPoint>& homes = g.RegionPoints(kTmplPlayerStronghold);
        ASSERT_EQ(g.GetAssignment().size(), 2u);
        // The sum is the same whichever player got which home, and would be 6400 or 25600 if both
        // had been given the same one.
        EXPECT_EQ(homes[static_cast<size_t>(g.GetAssignment()[0])].x + homes[static_cast<size_t>(g.GetAssignment()[1])].x,
                  (100 + 400) * 32);
        EXPECT_EQ(*heights->At(256, 256), 1.0f);
        EXPECT_EQ(*heights->At(10, 10), 0.0f);
    }
}

TEST_F(MapTemplateGenerate, BadBitmapPathsFolderAndPicturesAnswerTheirErrors) {
    const struct {
        const char* bitmap;
        ErrName want;
    } cases[] = {
        {"/etc/passwd", ERR_BADPARAMS},         {"../secret.bmp", ERR_BADPARAMS},
        {"set\\\\..\\\\..\\\\x.bmp", ERR_BADPARAMS},  {"c:x.bmp", ERR_BADPARAMS},
        {"nowhere/", ERR_PATHNOTFOUND},         {"empty/", ERR_INVALIDFORMAT},
        {"set/close.bmp", ERR_INVALIDFORMAT},  // every assignment too close: no candidate left
    };
    // The path is only stored when the text loads, so a bad one shows up in Generate. Absolute
    // paths, steps to a parent folder and a drive prefix are refused as bad parameters, whereas a
    // well-formed path to an absent folder gets its own error. An ending slash means a folder of
    // candidates.
    for (const auto& c : cases) {
        CListRandom r;
        CZRMapTemplate g(r);
        ASSERT_EQ(g.LoadText(File(c.bitmap)), nullptr);
        auto heights = CFractalNoise::Create(512);
        EXPECT_STREQ(g.Generate(Params(), *heights), c.want) << c.bitmap;
    }
    // Too few strongholds for three players: the search is never tried.
    CListRandom r;
    CZRMapTemplate g(r);
    ASSERT_EQ(g.LoadText(File("set/far.BMP")), nullptr);
    TMapTemplateParams p = Params();
    p.teams[2] = 3;
    auto heights = CFractalNoise::Create(512);
    CTraceLines trace;
    EXPECT_STREQ(g.Generate(p, *heights), ERR_INVALIDFORMAT);
    // A search that finds nothing ends in the same error code, so the trace is what tells the two
    // cases apart.
    EXPECT_EQ(trace.Count("NO IMPROVEMENT"), 0);
}

// The generator's template stage over a file in the world's folders.
class MapTemplateStage : public rmtest::RandomMapTest {};

TEST_F(MapTemplateStage, HandsTheGeneratorHeightsRidgesAndEverySlotsHome) {
    const std::string picture = MeaningPicture({{40, 40, 470, 470, kTmplLand},
                                                {99, 99, 101, 101, kTmplPlayerStronghold},
                                                {399, 399, 401, 401, kTmplPlayerStronghold},
                                                {99, 399, 101, 401, kTmplPlayerStronghold},
                                                {300, 100, 302, 102, kTmplMountain},
                                                {320, 100, 322, 102, kTmplMountain}});
    ASSERT_TRUE(world.folder.WriteFile("data/RandomMap/one.bmp", picture));
    ASSERT_TRUE(world.folder.WriteFile("data/RandomMap/one.rm.xml", TemplateText("one.bmp")));
    settings.templateName = "data/RandomMap/one.rm.xml";
    // 0xFF marks an empty slot in the settings and comes out as team -1 in the template slots.
    settings.teams[1] = 0xFF;
    settings.teams[2] = 4;  // slot 1 empty between two players: three slots need three points
    stages.templateRelief = GenerateTemplateRelief;
    // A fixed seed makes the run repeatable; the checks below still accept any two different
    // points, whichever are chosen.
    GetWorld().State().syncRandom.SetSeed(5);
    {
    CZRRandomMapGenerator gen(*world.NewWorldMap(8192, 8192), settings, stages);
    ASSERT_STREQ(gen.Generate(), nullptr);
    const std::vector<TRmTemplateSlot>& slots = gen.GetTemplateSlots();
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].team, 1);
    EXPECT_EQ(slots[1].team, -1);
    EXPECT_EQ(slots[2].team, 4);
    // 16 units a cell on 8192: two of the three points, one each.
    const std::set<std::pair<int32_t, int32_t>> points = {{1600, 1600}, {6400, 6400}, {1600, 6400}};
    EXPECT_EQ(points.count({slots[0].home.x, slots[0].home.y}), 1u);
    EXPECT_EQ(points.count({slots[2].home.x, slots[2].home.y}), 1u);
    // The three points have the sums 3200, 12800 and 8000, so unequal sums prove that the two
    // players got different homes.
    EXPECT_NE(slots[0].home.x + slots[0].home.y, slots[2].home.x + slots[2].home.y);
    ASSERT_EQ(gen.GetRidges().size(), 1u);
    // The mountain centres are 301 and 321, 20 cells apart on the same land and so close enough
    // for a ridge.
    EXPECT_EQ(gen.GetRidges()[0].x1, 301 * 16);
    EXPECT_EQ(gen.GetRidges()[0].x2, 321 * 16);
    }

    // A template that does not exist ends the generation with the reader's error.
    settings.templateName = "data/RandomMap/none.rm.xml";
    CZRRandomMapGenerator missing(*world.NewWorldMap(8192, 8192), settings, stages);
    EXPECT_NE(missing.Generate(), nullptr);
}

}  // namespace map_template_test_detail
