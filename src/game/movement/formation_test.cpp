/*
 * Checks army formations in three stages: reading types from XML, turning lists of places into
 * offsets, and moving places off blocked or shared cells. The type tests send a small document
 * through LoadDoc into a new CZRFCRegistry, then look at what it holds or which error comes back.
 * The layout tests run formation_layout functions on the places of a TLayout and compare
 * whole-number coordinates. The collision tests block rectangles in a movetest::World and read the
 * grid or the samples that TZRFormUnitCollisionSystem leaves. Type and collision tests make their
 * World first, because classes and blocked ground come from it; the layout tests need none.
 */
#include "game/movement/formation.h"
#include "game/movement/formation_types.h"
#include "game/movement/movement_world_test.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

namespace formation_test {

// Forms the chain Walker, Archer, Longbow, which is deep enough to show that entries are ordered
// by ancestry and not by their place in the document.
const std::vector<std::pair<std::string, std::string>> kClassFiles = {
    {"classes/Archer.sc.xml", "<class id=\"Archer\" parent=\"Walker\" cpp_class=\"CZRUnit\"/>"},
    {"classes/Longbow.sc.xml", "<class id=\"Longbow\" parent=\"Archer\" cpp_class=\"CZRUnit\"/>"},
};

// The Default element names Line whether or not the body defines such a type; withDefault = false
// leaves it out to provoke the missing-default error.
std::string Doc(const std::string& body, bool withDefault = true) {
    return std::string("<Formations>") + (withDefault ? "<Default Name=\"Line\"/>" : "") + body + "</Formations>";
}

ErrName LoadDoc(CZRFCRegistry& reg, const std::string& text) { return reg.LoadBuffer(text.data(), text.size()); }

TEST(FormationTypes, ReadsTypesWithDefaultsClampsAndOverrides) {
    movetest::World w(kClassFiles);
    CZRFCRegistry reg(GetSCRegistry());
    ASSERT_EQ(LoadDoc(reg, Doc("<FormationClass Name=\"Line\" Width=\"3\" Description=\"a line\" Unknown=\"7\""
                               " BonusAttack=\"1500\" BonusRange=\"-5\" BonusDefenceSlash=\"4\" BonusDefence=\"30\""
                               " BonusDefencePierce=\"12\" OffsetWingsByX=\"-8\"/>"
                               "<Other><FormationClass Name=\"Wedge\" Height=\"2\" BonusDefence=\"30\""
                               " BonusDefenceSlash=\"10\"/></Other>")),
              nullptr);
    EXPECT_EQ(reg.GetDefaultName(), "Line");
    // Wedge sits inside an Other element and is still counted: the registry skips Other itself but
    // goes on receiving the elements below it.
    ASSERT_EQ(reg.GetCount(), 2u);
    const CZRFormationClass* line = reg.GetClass("Line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->width, 3);
    EXPECT_EQ(line->height, 1);  // no Height: 1
    EXPECT_EQ(line->description, "a line");
    // 1500 is cut to the upper bound 1000, and the range bonus of -5 below is raised to 0; neither
    // fails the load.
    EXPECT_EQ(line->bonusAttack, 1000);
    EXPECT_EQ(line->bonusRange, 0);
    // BonusDefence overwrites the earlier slash half; the later pierce half overrides it.
    EXPECT_EQ(line->bonusDefenceSlash, 30);
    EXPECT_EQ(line->bonusDefencePierce, 12);
    // Offsets are signed and not clamped, unlike the bonuses, so -8 survives.
    EXPECT_EQ(line->offsetWingsByX, -8);
    const CZRFormationClass* wedge = reg.GetClass("Wedge");
    ASSERT_NE(wedge, nullptr);
    EXPECT_EQ(wedge->width, 1);
    EXPECT_EQ(wedge->height, 2);
    // BonusDefence sets both halves to 30, then the later slash attribute lowers that half to 10.
    EXPECT_EQ(wedge->bonusDefencePierce, 30);
    EXPECT_EQ(wedge->bonusDefenceSlash, 10);
    EXPECT_EQ(reg.GetClass("line"), nullptr);  // names compare exactly
}

TEST(FormationTypes, EntriesOfDerivedClassesComeFirst) {
    movetest::World w(kClassFiles);
    CZRFCRegistry reg(GetSCRegistry());
    // The list grows as Walker; Archer, Walker; Archer, Enemy, Walker; and Longbow then goes
    // before Archer, its first listed ancestor. Archer is no ancestor of Enemy, so Enemy passes it
    // and stops at Walker.
    ASSERT_EQ(LoadDoc(reg, Doc("<FormationClass Name=\"Line\">"
                               "<Class Name=\"Walker\" CentralBlock=\"1\"/>"
                               "<Class Name=\"Archer\" FrontLine=\"2\" Wings=\"4\"/>"
                               "<Class Name=\"Enemy\" Wings=\"1\"/>"
                               "<Class Name=\"Longbow\" CentralBlock=\"3\"/>"
                               "</FormationClass>")),
              nullptr);
    const CZRFormationClass* t = reg.GetClass("Line");
    ASSERT_NE(t, nullptr);
    std::vector<std::string> order;
    for (const TFormationEntry& e : t->entries) order.push_back(e.cls->GetName());
    // Enemy derives from Walker too: it goes before it.
    EXPECT_EQ(order, (std::vector<std::string>{"Longbow", "Archer", "Enemy", "Walker"}));
    // Index 1 is Archer after sorting. Its CentralBlock attribute is absent, so that weight keeps
    // its default of 0.
    EXPECT_EQ(t->entries[1].frontLine, 2);
    EXPECT_EQ(t->entries[1].wings, 4);
    EXPECT_EQ(t->entries[1].centralBlock, 0);
}

// Many rows put a valid Line type before the faulty element, so they show that types already
// accepted are removed too, and not just that the bad one is refused.
TEST(FormationTypes, EveryFailureLeavesNoType) {
    movetest::World w(kClassFiles);
    const std::string good = "<FormationClass Name=\"Line\" Width=\"2\"/>";
    struct TCase {
        const char* what;
        std::string text;
        // Null means that some error must come back without saying which, as for the broken
        // document, where the error is the XML reader's own.
        ErrName error;
    };
    const TCase cases[] = {
        {"duplicate name", Doc(good + good), ERR_FORM_DUPLICATEFORMATIONCLASS},
        {"no Default", Doc(good, false), ERR_FORM_BADXML},
        {"no type", Doc("<Something/>"), ERR_FORM_BADXML},
        {"empty name", Doc(good + "<FormationClass Width=\"2\"/>"), ERR_FORM_BADXML},
        {"width 0", Doc(good + "<FormationClass Name=\"A\" Width=\"0\"/>"), ERR_FORM_BADXML},
        {"negative width", Doc(good + "<FormationClass Name=\"A\" Width=\"-3\"/>"), ERR_FORM_BADXML},
        {"negative height", Doc(good + "<FormationClass Name=\"A\" Height=\"-1\"/>"), ERR_FORM_BADXML},
        {"unknown class", Doc("<FormationClass Name=\"Line\"><Class Name=\"Nobody\"/></FormationClass>"),
         ERR_FORM_UNKNOWNUNITCLASS},
        {"negative weight", Doc("<FormationClass Name=\"Line\"><Class Name=\"Walker\" Wings=\"-1\"/></FormationClass>"),
         ERR_FORM_BADXML},
        {"other child", Doc("<FormationClass Name=\"Line\"><Row/></FormationClass>"), ERR_FORM_BADXML},
        {"broken document", "<Formations><Default Name=\"Line\"/>" + good, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new registry for each row, because a load does not reset the default name: a name left
        // by an earlier row would hide the missing Default.
        CZRFCRegistry reg(GetSCRegistry());
        const ErrName err = LoadDoc(reg, c.text);
        if (c.error) EXPECT_EQ(err, c.error);
        else EXPECT_NE(err, nullptr);
        EXPECT_EQ(reg.GetCount(), 0u);
        EXPECT_EQ(reg.GetClass("Line"), nullptr);
    }
}

TEST(FormationTypes, TheShippedTypesLoad) {
    // The chain Unit, Military, Ranged has to exist before the load, since a type that lists an
    // unknown class fails the whole document.
    movetest::World w({{"classes/Unit.sc.xml", "<class id=\"Unit\" parent=\"Walker\" cpp_class=\"CZRUnit\"/>"},
                       {"classes/Military.sc.xml", "<class id=\"Military\" parent=\"Unit\" cpp_class=\"CZRUnit\"/>"},
                       {"classes/Ranged.sc.xml", "<class id=\"Ranged\" parent=\"Military\" cpp_class=\"CZRUnit\"/>"}});
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/data/formations.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stops here if the file could not be opened or is empty, so that a wrong path is not mistaken
    // for a parsing error.
    ASSERT_FALSE(text.empty());
    CZRFCRegistry reg(GetSCRegistry());
    ASSERT_EQ(LoadDoc(reg, text), nullptr);
    // The loader checks that a default name is given but not that a type bears it, so the shipped
    // data is checked for that here.
    ASSERT_NE(reg.GetClass(reg.GetDefaultName()), nullptr);
    for (const auto& [name, type] : reg.GetTypes()) {
        ASSERT_FALSE(type->entries.empty()) << name;
        EXPECT_EQ(type->entries.front().cls->GetName(), "Ranged") << name;  // the most specific first
    }
}

// ---- layouts ----

struct TLayout {
    // Owns the places, while `places` points into it. Resizing this vector, or copying a TLayout,
    // would leave pointers that do not belong to the new storage.
    std::vector<TFormPlace> storage;
    std::vector<TFormPlace*> places;
    TFormLayoutState st;
    explicit TLayout(size_t n) : storage(n) {
        for (auto& p : storage) places.push_back(&p);
    }
    // Results come in storage order, so the comparisons also fix which place gets which position,
    // not just the set of positions.
    std::vector<TPoint> Offsets() const {
        std::vector<TPoint> out;
        for (const auto& p : storage) out.push_back(p.orig);
        return out;
    }
};

TEST(FormationLayout, CentralBlockRings) {
    // Places of no class have radius 0: the spacing is the shape distance, 20; hero radius 10.
    {
        TLayout l(5);
        int32_t w = 0, h = 0;
        formation_layout::CentralBlockLayout(l.places, 10, 20, false, l.st, &w, &h);
        // One partial ring: the front side takes the fifth place, then the four corners.
        EXPECT_EQ(l.Offsets(), (std::vector<TPoint>{{0, -30}, {-30, 30}, {30, 30}, {-30, -30}, {30, -30}}));
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 30);
        // The corners are the furthest places: 30 * 30 + 30 * 30 = 1800, kept as a square so no
        // root is needed.
        EXPECT_EQ(l.st.largestSq, 1800);
    }
    const std::vector<TPoint> ring1 = {{0, 30}, {-30, 0}, {30, 0}, {0, -30}, {-30, 30}, {30, 30}, {-30, -30}, {30, -30}};
    {
        // The first ring takes 8 of the 10 places, and the other 2 open a second ring at 30 + 20 =
        // 50. Only the extent on the axis where they stand grows to 50.
        TLayout l(10);
        int32_t w = 0, h = 0;
        formation_layout::CentralBlockLayout(l.places, 10, 20, true, l.st, &w, &h);
        std::vector<TPoint> want = ring1;
        want.push_back({-50, 0});  // with a front line: beside the hero
        want.push_back({50, 0});
        EXPECT_EQ(l.Offsets(), want);
        EXPECT_EQ(w, 50);
        EXPECT_EQ(h, 30);
    }
    {
        TLayout l(10);
        int32_t w = 0, h = 0;
        formation_layout::CentralBlockLayout(l.places, 10, 20, false, l.st, &w, &h);
        std::vector<TPoint> want = ring1;
        want.push_back({0, -50});  // without: ahead and behind
        want.push_back({0, 50});
        EXPECT_EQ(l.Offsets(), want);
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 50);
    }
    {
        // With no places the block still reports hero radius plus spacing, 10 + 20 = 30, on both
        // axes.
        TLayout l(0);
        int32_t w = 0, h = 0;
        formation_layout::CentralBlockLayout(l.places, 10, 20, false, l.st, &w, &h);
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 30);
    }
}

TEST(FormationLayout, FrontLineGridAndRows) {
    CZRFormationClass type(nullptr);
    type.width = 3;
    type.height = 1;
    int32_t c = 0, r = 0;
    // 3 x 1 holds 7 places only after growing to 6 x 2; 3 columns of 2 rows hold 6: 4 stay.
    formation_layout::FrontLineGrid(3, 1, 7, &c, &r);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(r, 2);
    // Proportions far beyond the places end at once.
    formation_layout::FrontLineGrid(2000000000, 1, 7, &c, &r);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(r, 1);
    // The same limit on the other axis: 3 places end up in a single column of 3 rows.
    formation_layout::FrontLineGrid(1, 2000000000, 3, &c, &r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 3);

    TLayout l(7);
    int32_t w2 = 0, f = 0;
    // The 7 places use the 4 by 2 grid from above. Four places 20 apart span 60, which gives the
    // half width of 30, and the outer row lies at 10 + 2 * 20 = 50.
    formation_layout::FrontLineLayout(l.places, type, 10, 10, 20, l.st, &w2, &f);
    EXPECT_EQ(w2, 30);
    EXPECT_EQ(f, 50);
    // The 3 places behind are spread over the same span of 60 as the 4 in front, so they stand 30
    // apart instead of 20.
    EXPECT_EQ(l.Offsets(), (std::vector<TPoint>{{-10, -50}, {10, -50}, {-30, -50}, {30, -50},  // 4 in front
                                                {0, -30}, {-30, -30}, {30, -30}}));           // 3 behind
}

TEST(FormationLayout, WingRowsGoOutward) {
    CZRFormationClass type(nullptr);
    type.offsetWingsByX = 5;
    type.offsetWingsByY = 10;
    TLayout l(5);
    // The inner column stands at -30 - 20 - 5 = -55 and the next one 20 further out. The first row
    // is at -(50 + 10) = -60, and later rows step back by 20.
    formation_layout::WingLayout(l.places, type, -30, 50, 20, -1, l.st);
    // q = 2: 2 columns, 3 rows holding 2, 2 and 1.
    EXPECT_EQ(l.Offsets(), (std::vector<TPoint>{{-55, -60}, {-75, -60}, {-55, -40}, {-75, -40}, {-55, -20}}));
    // Side 1 mirrors x: 30 + 20 + 5 = 55, with the same first row.
    TLayout r(1);
    formation_layout::WingLayout(r.places, type, 30, 50, 20, 1, r.st);
    EXPECT_EQ(r.Offsets(), (std::vector<TPoint>{{55, -60}}));
}

TEST(FormationLayout, JitterStaysWithinTheChaos) {
    TLayout l(50);
    l.st.chaos = 7;
    for (auto* p : l.places) formation_layout::JitterPlace(p, 100, -100, l.st);
    // The range checks alone would also pass if the jitter did nothing, so at least one place has
    // to leave its exact position.
    bool moved = false;
    for (const TPoint& p : l.Offsets()) {
        EXPECT_GE(p.x, 93);
        EXPECT_LE(p.x, 107);
        EXPECT_GE(p.y, -107);
        EXPECT_LE(p.y, -93);
        moved = moved || !(p == TPoint{100, -100});
    }
    EXPECT_TRUE(moved);
}

// The quotient is cut toward zero after dividing by the true root: 7 / sqrt 2 is about 4.95 and
// gives 4, where rounding the root down to 1 first would give 7. Likewise -7 / 2 = -3.5 gives -3.
// The last row needs more than 32 bits.
TEST(FormationLayout, IntegerRotationTruncatesLikeTheExactQuotient) {
    struct TCase {
        int64_t n;
        uint64_t sq;
        int64_t q;
    } const cases[] = {
        {10, 4, 5}, {-7, 4, -3}, {7, 2, 4}, {-7, 2, -4}, {0, 9, 0}, {141421, 2, 99999}, {3000000000LL, 1, 3000000000LL},
    };
    for (const auto& c : cases) EXPECT_EQ(formation_layout::DivBySqrt(c.n, c.sq), c.q) << c.n << " / sqrt " << c.sq;
    // 4294967296 squared is 2^64, one more than the largest input, so the root is 4294967295.
    EXPECT_EQ(formation_layout::ISqrt64(UINT64_MAX), 4294967295u);
}

// ---- collision ----

TEST(FormationCollision, TwoPlacesInOneCellAndOneOnBlockedGround) {
    movetest::World w;
    w.Block({1200, 1040, 1215, 1055});  // cell (75, 65)
    TFormPlace a, b, c;
    // Cells are 16 units wide: 1208 / 16 gives column 75, whose centre is 75 * 16 + 8 = 1208. The
    // sample already lies on its cell's centre, so keeping the cell leaves it unchanged.
    a.sample = b.sample = TPoint{1208, 1000};  // cell (75, 62)
    c.sample = TPoint{1205, 1050};
    TZRFormUnitCollisionSystem cs;
    cs.ComputeCollidedRect({1000, 1000}, 1024, 10, {&a, &b, &c});
    EXPECT_EQ(a.sample, (TPoint{1208, 1000}));
    // The second goes to the best other free cell: one step nearer the centre.
    EXPECT_EQ(b.sample, (TPoint{1192, 1000}));
    // The blocked cell's place moves to the nearest cell toward the centre (first in row order).
    EXPECT_EQ(c.sample, (TPoint{1192, 1032}));
}

TEST(FormationCollision, FloodStartsOnABlockedCentre) {
    movetest::World w;
    w.Block({992, 992, 1007, 1007});  // the centre's cell (62, 62)
    // Covers column 80 and rows 56 to 68, so the wall has open ends above and below the centre's
    // row 62.
    w.Block({1280, 900, 1295, 1100});   // a wall east of the centre
    TZRFormUnitCollisionSystem cs;
    cs.BuildGrid({1000, 1000}, 1024);
    cs.FloodDistances();
    // The blocked centre holds no distance itself, yet its neighbours are counted from it as if it
    // were 0.
    EXPECT_EQ(cs.Value(62, 62), TZRFormUnitCollisionSystem::kNone);
    EXPECT_EQ(cs.Value(63, 62), TZRFormUnitCollisionSystem::kStraight);
    EXPECT_EQ(cs.Value(63, 63), TZRFormUnitCollisionSystem::kDiagonal);
    EXPECT_EQ(cs.Value(64, 62), 2 * TZRFormUnitCollisionSystem::kStraight);
    EXPECT_EQ(cs.Value(80, 62), TZRFormUnitCollisionSystem::kNone);  // the wall
    // Behind the wall the way goes round it.
    EXPECT_GT(cs.Value(81, 62), 19 * TZRFormUnitCollisionSystem::kStraight);
    EXPECT_NE(cs.Value(81, 62), TZRFormUnitCollisionSystem::kNone);
    // Far corners lie beyond the radius.
    const TRect r = cs.GetRect();
    EXPECT_EQ(r, (TRect{0, 0, 62 + 64, 62 + 64}));  // clipped to the map
    EXPECT_EQ(cs.Value(r.left, r.top), TZRFormUnitCollisionSystem::kNone);

    TFormPlace centre, off;
    centre.sample = TPoint{1000, 1000};
    off.sample = TPoint{-50, 1000};  // off the map: treated as blocked
    TZRFormUnitCollisionSystem moved;
    moved.ComputeCollidedRect({1000, 1000}, 1024, 10, {&centre, &off});
    EXPECT_NE(centre.sample, (TPoint{1000, 1000}));
    // Neighbouring cell centres are 16 away and the next ones 32, so a limit of 24 accepts just
    // the cells that touch the centre's.
    EXPECT_LE(std::abs(centre.sample.x - 1000), 24);
    EXPECT_LE(std::abs(centre.sample.y - 1000), 24);
    EXPECT_GE(off.sample.x, 0);
}

TEST(FormationCollision, AnEnclosedCentreSendsPlacesToTheFallback) {
    movetest::World w;
    // Blocks 5 by 5 cells, columns and rows 60 to 64, so all neighbours of the centre cell (62,
    // 62) are blocked and the flood cannot get out.
    w.Block({960, 960, 1039, 1039});
    TFormPlace p;
    p.sample = TPoint{1100, 1100};  // free but unreachable from the centre
    TZRFormUnitCollisionSystem cs;
    cs.ComputeCollidedRect({1000, 1000}, 1024, 10, {&p});
    // No free cell reachable: the place stays in its own cell's centre.
    EXPECT_EQ(p.sample, (TPoint{1096, 1096}));
}

}  // namespace formation_test
