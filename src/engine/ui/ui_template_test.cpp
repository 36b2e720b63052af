/*
 * Checks how CUITemplate expands INI values and how the free parsers read items, numbers, points,
 * colours and style words. The expansion tests store a value under [Ctl], read it through a reader
 * standing on that section and compare the text or the error. Others move a reader between
 * sections and watch the lock count of a second INI file, or take images from a loader that serves
 * memory. The resource cache, the debug flag and the collected trace lines are global, so tests
 * that use them set them up afresh.
 */
#include "engine/ui/ui_template.h"

#include "engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace ui_template_test {

using ui_test::CacheScope;
using ui_test::TraceScope;

// Self grows by two characters per round, Bare expands to itself, and Loop1 and Loop2 name each
// other. RectWH gives a position and a size, so [Btn] covers 10..39 by 20..59. W stands in [Dlg
// Params] and in its template [ParamBase]; the 40 the tests expect shows that the section's own
// key wins.
constexpr const char kMain[] =
    "[Dlg Params]\n"
    "W = 40\n"
    "Long = abcdefghij\n"
    "Twice = %W%+%W%\n"
    "Self = ab%Self%\n"
    "Bare = %Bare%\n"
    "Loop1 = x%Loop2%\n"
    "Loop2 = %Loop1%\n"
    "Template = ParamBase\n"
    "[ParamBase]\n"
    "H = 7\n"
    "W = 99\n"
    "[Btn]\n"
    "RectWH = 10, 20, 30, 40\n"
    "Id = 77\n"
    "[Lazy]\n"
    "Rect = #left(Btn)#, 0, 10, 10\n"
    "[Ctl]\n"
    "Plain = 1, 2, 3, 4\n"
    "[LocalBase]\n"
    "Color = 9, 8, 7\n"
    "Shared = local\n"
    "[FromLocal]\n"
    "Template = LocalBase\n"
    "Shared = own\n"
    "[FromFile]\n"
    "Template = other.ini, Base\n"
    "[BadTemplate]\n"
    "Template = NoSuchSection\n"
    "[Ids]\n"
    "Hex = 0x20\n"
    "Named = Btn\n"
    "Empty =\n"
    "Missing = NoSuchSection\n"
    "Word = Lazy\n";

// Base has a Template key of its own, so Deep would be found if templates were followed further
// than one level.
constexpr const char kOther[] =
    "[Base]\n"
    "Color = 1, 2, 3\n"
    "Template = Deeper\n"
    "[Deeper]\n"
    "Deep = 1\n";

// Holds an INI with kMain and a cache that can load other.ini. The loader text must be in place
// before a test builds a reader, because the reader resolves the Template key as soon as it is put
// on a section.
struct Fixture {
    Fixture() {
        cache.loader->inis["other.ini"] = kOther;
        ini.ReadText(kMain, std::strlen(kMain));
    }
    // The expansion of one value read through the reader standing on [Ctl].
    ErrName Expand(const char* value, std::string* out, uint32_t size = 0) {
        ini.SetString("Ctl", "V", value);
        CUITemplate t(&ini, "Dlg Params", "Ctl");
        // Size 0 picks the std::string overload; other sizes go through a fixed buffer, where the
        // length limits apply.
        if (size == 0) return t.GetString("V", out);
        std::string buffer(size, '?');
        ErrName err = t.GetString("V", buffer.data(), size);
        *out = buffer.c_str();
        return err;
    }
    // Declared before ini, so the cache is set up first and deleted last.
    CacheScope cache;
    CHashIni ini{32, 128};
};

// References in percent signs are replaced first and the expressions between hash signs are
// computed afterwards, so #%Twice%# becomes #40+40# and then 80.
TEST(CUITemplate, ExpandsReferencesAndExpressions) {
    Fixture f;
    struct Case {
        const char* value;
        const char* expanded;  // null: the error below
        ErrName error;
    };
    // Operators have no precedence: 1 + 2 * 3 is (1 + 2) * 3 = 9, and 6 | 1 & 3 is 7 & 3 = 3.
    // Numbers wrap at 32 bits, so 4294967297 is 1, and a minus sign is an operator, so #-1# fails.
    // right(Btn) is 10 + 30 - 1 = 39, and BOTTOM(Btn) - Top(btn) is 59 - 20 = 39 whatever the
    // letter case.
    const Case cases[] = {
        {"50%%", "50%", nullptr},
        {"a##b", "a#b", nullptr},
        {"100%", "100%", nullptr},
        {"#2+2#%", "#2+2#%", nullptr},  // the unmatched percent sign ends everything
        {"#%W% * 2 + 1#", "81", nullptr},
        {"x%Nowhere%y", "xy", nullptr},
        {"%H%", "7", nullptr},  // from the parameter section's template
        {"#%Twice%#", "80", nullptr},
        {"%W%%%", "40%", nullptr},
        {"#1#2#", "12#", nullptr},
        {"#1 + 2 * 3#", "9", nullptr},
        {"#10 - 20#", "-10", nullptr},
        {"#6 | 1 & 3#", "3", nullptr},
        {"#7 / 0#", "0", nullptr},
        {"#7 %% 0#", "0", nullptr},  // a percent sign in a value is written doubled
        {"#7 % 0#", "#7 % 0#", nullptr},  // a single one ends the expansion before the expressions
        {"#7 %% 2#", "1", nullptr},
        {"#-7 / 2#", nullptr, ERR_INVALIDFORMAT},
        {"#0 - 7 / 2#", "-3", nullptr},
        {"#0x80000000 / 0xFFFFFFFF#", "-2147483648", nullptr},
        {"#0x10#", "16", nullptr},
        {"#0X1f#", "31", nullptr},
        {"#0x#", "0", nullptr},
        {"#4294967297#", "1", nullptr},
        {"#  #", "0", nullptr},
        {"#-1#", nullptr, ERR_INVALIDFORMAT},
        {"#2 ^ 3#", nullptr, ERR_INVALIDFORMAT},
        {"#1 +#", nullptr, ERR_INVALIDFORMAT},
        {"#right(Btn)#", "39", nullptr},
        {"#width( Btn)#", "30", nullptr},
        {"#height(Btn)#", "40", nullptr},
        {"#BOTTOM(Btn) - Top(btn)#", "39", nullptr},
        {"#id(Btn) + 1#", "78", nullptr},
        {"#left Btn#", nullptr, ERR_INVALIDFORMAT},
        {"#left(Btn#", nullptr, ERR_INVALIDFORMAT},
        {"#left()#", nullptr, ERR_INVALIDFORMAT},
        {"#left(Nowhere)#", nullptr, ERR_INVALIDFORMAT},
        {"#id(Lazy)#", nullptr, ERR_INVALIDFORMAT},
        {"#left(Lazy)#", nullptr, ERR_INVALIDFORMAT},  // its Rect holds an expression never read
        {"#width(Btn )#", nullptr, ERR_INVALIDFORMAT},  // the blank belongs to the name
    };
    for (const Case& c : cases) {
        std::string out;
        ErrName err = f.Expand(c.value, &out);
        if (c.expanded) {
            EXPECT_EQ(err, nullptr) << c.value;
            EXPECT_EQ(out, c.expanded) << c.value;
        } else {
            EXPECT_EQ(err, c.error) << c.value;
        }
    }
}

// Calls the evaluator without the expansion around it, so a single percent sign reaches it as the
// remainder operator.
TEST(CUITemplate, EvaluatesExpressionsLeftToRight) {
    CHashIni ini(4, 4);
    int32_t v = -1;
    EXPECT_EQ(EvaluateTemplateExpression(&ini, "7 % 0", &v), nullptr);
    EXPECT_EQ(v, 0);
    // (0 - 7) % 4 is -7 % 4 = -3: the remainder keeps the sign of the left side.
    EXPECT_EQ(EvaluateTemplateExpression(&ini, "0 - 7 % 4", &v), nullptr);
    EXPECT_EQ(v, -3);
    // The lowest 32-bit number with -1 is undefined as a plain C++ int remainder; the evaluator
    // must still answer 0.
    EXPECT_EQ(EvaluateTemplateExpression(&ini, "0x80000000 % 0xFFFFFFFF", &v), nullptr);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(EvaluateTemplateExpression(&ini, "2147483647 + 1", &v), nullptr);
    EXPECT_EQ(v, INT_MIN);
    EXPECT_EQ(EvaluateTemplateExpression(&ini, "", &v), nullptr);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(EvaluateTemplateExpression(&ini, "1 2", &v), ERR_INVALIDFORMAT);
    EXPECT_EQ(EvaluateTemplateExpression(nullptr, "left(A)", &v), ERR_INVALIDFORMAT);
}

// Expansion has to stop by itself when a value leads back to itself. The error tells which bound
// was met: ERR_INVALIDFORMAT when the text may grow, ERR_BUFFERTOOSMALL when a fixed buffer runs
// out before that.
TEST(CUITemplate, SelfReferencesEndInAnErrorInsteadOfLooping) {
    Fixture f;
    std::string out;
    EXPECT_EQ(f.Expand("%Self%", &out), ERR_INVALIDFORMAT);
    EXPECT_EQ(f.Expand("%Bare%", &out), ERR_INVALIDFORMAT);  // grows by nothing at all
    EXPECT_EQ(f.Expand("%Loop1%", &out), ERR_INVALIDFORMAT);  // through another key
    // A small buffer fills up first.
    EXPECT_EQ(f.Expand("%Self%", &out, 32), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(out, "");
    // A key used twice side by side is no loop.
    EXPECT_EQ(f.Expand("%W%%W%", &out), nullptr);
    EXPECT_EQ(out, "4040");
}

// The unexpanded text must fit as well as the result: %W%%W% is 6 characters and needs 7 bytes,
// although 4040 alone would need 5.
TEST(CUITemplate, BufferLimitsCountTheTerminator) {
    Fixture f;
    std::string out;
    EXPECT_EQ(f.Expand("abcd", &out, 5), nullptr);
    EXPECT_EQ(out, "abcd");
    EXPECT_EQ(f.Expand("abcde", &out, 5), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(out, "");
    // The value is copied first, then expanded in place.
    EXPECT_EQ(f.Expand("%W%%W%", &out, 6), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(f.Expand("%W%%W%", &out, 7), nullptr);
    EXPECT_EQ(out, "4040");
    EXPECT_EQ(f.Expand("%Long%", &out, 10), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(f.Expand("%Long%", &out, 11), nullptr);
    EXPECT_EQ(out, "abcdefghij");
    EXPECT_EQ(f.Expand("#99999*99#", &out, 11), nullptr);
    EXPECT_EQ(out, "9899901");
    CUITemplate t(&f.ini, nullptr, "Ctl");
    char c = 'x';
    // With size 0 not even a terminator may be written, so c keeps its value.
    EXPECT_EQ(t.GetString("Plain", &c, 0), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(c, 'x');
}

// An expanded value is stored beside the original, under the key with a leading semicolon, and the
// raw text stays readable. The rectangle functions use the stored form, so the order of reads
// matters: they fail on [Lazy] until its Rect has been read once.
TEST(CUITemplate, ExpandedValuesAreCachedForLaterExpressions) {
    Fixture f;
    CUITemplate t(&f.ini, "Dlg Params", "Ctl");
    std::string out;
    ASSERT_EQ(t.GetString("Plain", &out), nullptr);
    EXPECT_EQ(f.ini.GetValue("Ctl", ";Plain"), nullptr);  // nothing was replaced
    ASSERT_EQ(t.SetSection("Lazy"), nullptr);
    ASSERT_EQ(t.GetString("Rect", &out), nullptr);
    EXPECT_EQ(out, "10, 0, 10, 10");
    EXPECT_STREQ(f.ini.GetValue("Lazy", ";Rect"), "10, 0, 10, 10");
    EXPECT_STREQ(f.ini.GetValue("Lazy", "Rect"), "#left(Btn)#, 0, 10, 10");
    // Now the expanded rectangle serves expressions.
    EXPECT_EQ(f.Expand("#width(Lazy)#", &out), nullptr);
    // Rect holds edges, not a size: 10, 0, 10, 10 has left and right at 10, so the width is 10 -
    // 10 + 1 = 1.
    EXPECT_EQ(out, "1");
}

// A Template key names a section, or a file and a section. The reader keeps one lock on the other
// file while it stands on such a section and gives it back when it is moved or destroyed, which
// the counts 1 and 0 follow.
TEST(CUITemplate, TemplateKeysReachOneLevelIntoThisOrAnotherFile) {
    Fixture f;
    std::string out;
    {
        CUITemplate t(&f.ini, nullptr, "FromFile");
        EXPECT_EQ(t.TemplateSection(), "Base");
        ASSERT_NE(t.TemplateIni(), nullptr);
        EXPECT_EQ(GetRLCache()->LockCount(RES_INI, "other.ini"), 1);
        EXPECT_EQ(t.GetString("Color", &out), nullptr);
        EXPECT_EQ(out, "1, 2, 3");
        // The template's own "Template" is not followed.
        EXPECT_EQ(t.GetString("Deep", &out), ERR_NOTFOUND);
        // Repositioning gives the file back.
        EXPECT_EQ(t.SetSection("FromLocal"), nullptr);
        EXPECT_EQ(GetRLCache()->LockCount(RES_INI, "other.ini"), 0);
        EXPECT_EQ(t.TemplateIni(), nullptr);
        EXPECT_EQ(t.GetString("Color", &out), nullptr);
        EXPECT_EQ(out, "9, 8, 7");
        EXPECT_EQ(t.GetString("Shared", &out), nullptr);
        EXPECT_EQ(out, "own");
        EXPECT_EQ(t.SetSection("BadTemplate"), ERR_NOTFOUND);
        EXPECT_EQ(t.SetSection("NoSuchSection"), ERR_NOTFOUND);
        // After a failed SetSection the reader stands nowhere, so a read reports ERR_UNKNOWN and
        // not ERR_NOTFOUND.
        EXPECT_EQ(t.GetString("Color", &out), ERR_UNKNOWN);
        EXPECT_EQ(t.SetSection(nullptr), ERR_UNKNOWN);
    }
    {
        CUITemplate t(&f.ini, nullptr, "FromFile");
        EXPECT_EQ(GetRLCache()->LockCount(RES_INI, "other.ini"), 1);
    }
    EXPECT_EQ(GetRLCache()->LockCount(RES_INI, "other.ini"), 0);
    CUITemplate none(nullptr, nullptr, "Ctl");
    EXPECT_EQ(none.GetString("Plain", &out), ERR_UNKNOWN);
}

// GetId takes a number or the name of a section whose Id is then used: Named leads to [Btn] and
// 77. Failed reads return 0 and leave the variable alone, which the 5 set halfway makes visible.
TEST(CUITemplate, ReadsNumbersColoursAndIds) {
    Fixture f;
    CUITemplate t(&f.ini, "Dlg Params", "Ids");
    uint32_t id = 5;
    EXPECT_EQ(t.GetId("Hex", &id), 1);
    EXPECT_EQ(id, 0x20u);
    EXPECT_EQ(t.GetId("Named", &id), 1);
    EXPECT_EQ(id, 77u);
    id = 5;
    EXPECT_EQ(t.GetId("Empty", &id), 0);  // an empty value is no number
    EXPECT_EQ(t.GetId("Missing", &id), 0);
    EXPECT_EQ(t.GetId("Word", &id), 0);  // a section without Id
    EXPECT_EQ(t.GetId("NoKey", &id), 0);
    EXPECT_EQ(id, 5u);
    ASSERT_EQ(t.SetSection("FromLocal"), nullptr);
    TColor c;
    EXPECT_EQ(t.GetColor("Color", &c), 1);
    EXPECT_EQ(c.red, 9);
    EXPECT_EQ(c.green, 8);
    EXPECT_EQ(c.blue, 7);
    ASSERT_EQ(t.SetSection("Btn"), nullptr);
    int16_t s = 0;
    int32_t l = 0;
    EXPECT_EQ(t.GetShort("Id", &s), 1);
    EXPECT_EQ(s, 77);
    EXPECT_EQ(t.GetSignedLong("RectWH", &l), 1);
    EXPECT_EQ(l, 10);
}

TEST(CUITemplate, ImagesAndResourcesComeFromTheCache) {
    Fixture f;
    f.cache.loader->bitmaps["thumb.bmp"] = 4;
    f.ini.SetString("Ctl", "Image", "thumb.bmp, 2, x");
    f.ini.SetString("Ctl", "Gone", "gone.bmp, 1, 1");
    CUITemplate t(&f.ini, nullptr, "Ctl");
    CBitmap* b = reinterpret_cast<CBitmap*>(1);
    TPoint16 key{-5, -5};
    ASSERT_EQ(t.GetImage("Image", &b, &key), 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 4);
    EXPECT_EQ(key.x, 2);
    EXPECT_EQ(key.y, -5);  // "x" is no number
    // The loader hands bitmaps out as CObject pointers, so Free gets the address of a pointer of
    // that type and not the address of b.
    void* object = static_cast<CObject*>(b);
    GetRLCache()->Free(RES_BITMAP_OPTIONS, &object);
    EXPECT_EQ(f.cache.loader->bitmapFrees, 1);
    EXPECT_EQ(t.GetImage("Gone", &b, &key), 0);
    EXPECT_EQ(b, nullptr);
    // Starts non-null, so the null expected below must come from the failed call.
    void* r = reinterpret_cast<void*>(1);
    EXPECT_EQ(t.GetResource("Plain", RES_BITMAP, &r), 0);
    EXPECT_EQ(r, nullptr);
}

// The debug state outlives a reader, so it is reset before and after. Two reads of Plain in the
// same section must give one [Ctl] heading.
TEST(CUITemplate, DebugListingPrintsEachSectionOnceAndReportsFailedLookups) {
    Fixture f;
    TraceScope trace;
    ResetTemplateDebug();
    SetTemplateDebug(true);
    {
        CUITemplate t(&f.ini, "Dlg Params", "Ctl");
        std::string out;
        t.GetString("Plain", &out);
        t.GetString("Plain", &out);
        f.ini.SetString("Ctl", "V", "#left(Lazy)#");
        EXPECT_EQ(t.GetString("V", &out), ERR_INVALIDFORMAT);
        f.ini.SetString("Ctl", "V", "#id(Lazy)#");
        EXPECT_EQ(t.GetString("V", &out), ERR_INVALIDFORMAT);
    }
    ResetTemplateDebug();
    int headers = 0;
    for (const std::string& l : TraceScope::Lines()) headers += l == "\n[Ctl]\n";
    EXPECT_EQ(headers, 1);
    EXPECT_TRUE(trace.Has("Plain = 1, 2, 3, 4\n"));
    EXPECT_TRUE(trace.Has("Constant rect not found in section [Lazy]\n"));
    EXPECT_TRUE(trace.Has("Id not fount in section [Lazy]\n"));
    // Without the flag the failed look-up stays quiet.
    TraceScope::Lines().clear();
    std::string out;
    EXPECT_EQ(f.Expand("#left(Lazy)#", &out), ERR_INVALIDFORMAT);
    EXPECT_TRUE(TraceScope::Lines().empty());
}

// NextToken skips blanks before an item but keeps those behind it, cuts at a comma or semicolon
// and returns true when it met one. The number variables start at 9 to tell an untouched output
// from a written one. Longs out of range saturate, while bytes out of range are refused.
TEST(TemplateParsers, CutItemsAndReadNumbers) {
    std::string_view item, rest;
    EXPECT_TRUE(NextToken("  a b ,\t c; d", &item, &rest));
    EXPECT_EQ(item, "a b ");
    EXPECT_EQ(rest, "c; d");
    EXPECT_FALSE(NextToken("last", &item, &rest));
    EXPECT_EQ(item, "last");
    EXPECT_TRUE(rest.empty());

    uint32_t u = 9;
    int32_t l = 9;
    int16_t s = 9;
    uint8_t b = 9;
    EXPECT_EQ(ParseLong("", &u), 0);
    EXPECT_EQ(ParseLong("x1", &u), 0);
    EXPECT_EQ(u, 9u);
    EXPECT_EQ(ParseLong("12abc", &u), 1);
    EXPECT_EQ(u, 12u);
    EXPECT_EQ(ParseLong("0x1F", &u), 1);
    EXPECT_EQ(u, 0x1Fu);
    EXPECT_EQ(ParseLong("0X1F", &u), 1);  // the prefix is lower case only: decimal 0
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(ParseLong("-1", &u), 1);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_EQ(ParseLong("99999999999", &u), 1);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_EQ(ParseSignedLong("-1", &l), 1);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(ParseSignedLong("99999999999", &l), 1);
    EXPECT_EQ(l, INT_MAX);
    EXPECT_EQ(ParseSignedLong("-99999999999", &l), 1);
    EXPECT_EQ(l, INT_MIN);
    EXPECT_EQ(ParseShort("0xFFFF", &s), 1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(ParseShort("-300", &s), 1);
    EXPECT_EQ(s, -300);
    EXPECT_EQ(ParseByte("255", &b), 1);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(ParseByte("256", &b), 0);
    EXPECT_EQ(ParseByte("0x100", &b), 0);
    EXPECT_EQ(ParseByte("-1", &b), 0);
    EXPECT_EQ(b, 255);
}

// Items are stored one by one until one fails, so a result of 0 can still leave earlier items
// written: 1, 2, 300 sets red and green and stops at 300, which does not fit a byte.
TEST(TemplateParsers, PointsAndColoursMayBePartlyWritten) {
    int16_t x = 0, y = 0;
    EXPECT_EQ(ParsePoint("3, -4", &x, &y), 1);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
    EXPECT_EQ(ParsePoint("5", &x, &y), 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -4);
    EXPECT_EQ(ParsePoint("q, 6", &x, &y), 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -4);

    TColor c;
    c.reserved = 7;
    EXPECT_EQ(ParseColor("255, 0", &c), 0);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.reserved, 0);
    c = TColor{};
    EXPECT_EQ(ParseColor("1, 2, 300", &c), 0);
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 2);
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(ParseColor("1;2,0x3", &c), 1);
    EXPECT_EQ(c.blue, 3);
}

// Items change the given style and do not replace it: from 0x2, TRANSPARENT, !HIDDEN sets 0x1 and
// clears 0x2, leaving 0x1. Unknown items are traced and skipped, and the call still returns 1.
TEST(TemplateParsers, ParseStyleSetsClearsAndReportsUnknownItems) {
    const TStyleWord words[] = {{"TRANSPARENT", 0x1}, {"HIDDEN", 0x2}, {"HSCROLL", 0}, {"Twice", 0x4}, {"TWICE", 0x8}};
    const TStyleTable table{words, 5};
    TraceScope trace;
    uint32_t style = 0x2;
    EXPECT_EQ(ParseStyle("TRANSPARENT, !HIDDEN", &style, &table), 1);
    EXPECT_EQ(style, 0x1u);
    style = 0;
    EXPECT_EQ(ParseStyle("transparent ,HIDDEN", &style, &table), 1);
    EXPECT_EQ(style, 0x2u);
    EXPECT_TRUE(trace.Has("Unknown style: transparent \n"));
    style = 0;
    EXPECT_EQ(ParseStyle("0x10; twice", &style, &table), 1);
    EXPECT_EQ(style, 0x18u);  // the last matching word counts
    EXPECT_EQ(ParseStyle("!0x10", &style, &table), 1);
    EXPECT_EQ(style, 0x8u);
    EXPECT_EQ(ParseStyle("HSCROLL, 0, !Nothing", &style, &table), 1);
    EXPECT_EQ(style, 0x8u);
    EXPECT_TRUE(trace.Has("Unknown style: HSCROLL\n"));
    EXPECT_TRUE(trace.Has("Unknown style: 0\n"));
    EXPECT_TRUE(trace.Has("Unknown style: !Nothing\n"));
    EXPECT_EQ(ParseStyle(nullptr, &style, &table), 0);
}

}  // namespace ui_template_test
