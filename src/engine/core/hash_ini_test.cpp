/*
 * Feeds small INI texts to CHashIni and checks both what the lookups answer and the exact bytes
 * written back. The tests that parse do so from memory through the Read helper, except one that
 * loads and saves files in a scratch folder. WriteText is the main probe, because its bytes show
 * record order, comments and empty lines at once. Tables with a single bucket force different
 * names into one chain, and a counting pool shows how many records are taken and given back.
 */
#include "engine/core/hash_ini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Passes the size along with the bytes, so a text with zero bytes inside arrives whole;
// ZeroByteEndsTheLineText depends on that.
void Read(CHashIni& ini, const std::string& text) { ini.ReadText(text.data(), text.size()); }

} // namespace

// Blanks around a key or value are dropped, while a comment keeps its own, so "Some Value\t ;
// remark kept " comes back as "Some Value ;  remark kept ". "Flag" gains the "=" it lacked. "= no
// key here" has neither key nor comment and vanishes, whereas "=gone ;but this stays" loses only
// its value and lives on as a comment line. The bare LF ends of [Other] come out as CR LF.
TEST(CHashIni, RoundTripKeepsCommentsInFixedLayout) {
    CHashIni ini(32, 128);
    Read(ini,
         "stray = before any section\r\n"
         "[Sys] ; the system\r\n"
         "  Name  =  Some Value\t ;  remark kept \r\n"
         "; only a remark\r\n"
         "\r\n"
         "Flag\r\n"
         "= no key here\r\n"
         "=gone ;but this stays\r\n"
         "[Other]\n"
         "a=1\n");
    EXPECT_EQ(ini.WriteText(),
              "[Sys] ; the system\r\n"
              "Name=Some Value ;  remark kept \r\n"
              "; only a remark\r\n"
              "Flag=\r\n"
              ";but this stays\r\n"
              "\r\n"
              "[Other]\r\n"
              "a=1\r\n"
              "\r\n");
    EXPECT_STREQ(ini.GetValue("sys", "NAME"), "Some Value");
    EXPECT_STREQ(ini.GetValue("Sys", "Flag"), "");
    // The stray line stood before the first header, so it must not slip into the section that
    // follows it.
    EXPECT_EQ(ini.GetValue("Sys", "stray"), nullptr);
}

// "[Sec]" and "[SEC]" stay two records in the list and are not merged. The lookup lands on the
// second section, which is why "k" gives "second" and FindSection equals the first section's
// successor.
TEST(CHashIni, LaterDuplicateAnswersIgnoringCase) {
    CHashIni ini(32, 128);
    Read(ini, "[Sec]\nk=first\n[SEC]\nK=second\n");
    EXPECT_STREQ(ini.GetValue("sec", "k"), "second");
    EXPECT_EQ(ini.FindSection("sEc"), ini.GetFirstSection()->next);
}

// Pins the exact numbers, not just equality between spellings, so a change to the formula shows up
// here even if lookups still work.
TEST(CHashIni, HashesAgreeWithTheStoredFormula) {
    // "A" = 65: w = 65, sum = 65, then 65<<8, 65<<16, 65<<24.
    EXPECT_EQ(CHashIni::TextValue("a"), 65u + (65u << 8) + (65u << 16) + (65u << 24));
    EXPECT_EQ(CHashIni::TextValue("Ab"), CHashIni::TextValue("aB"));
    // Bytes above 127 count as negative.
    uint32_t w = static_cast<uint32_t>(-23);  // 0xE9
    uint32_t sum = w;
    // Repeats the four shifts of the formula in unsigned arithmetic, where the negative start
    // value wraps modulo 2^32 in a defined way.
    for (int i = 0; i < 4; ++i) { w *= 256u; sum += w; }
    EXPECT_EQ(CHashIni::TextValue("\xE9"), sum);
}

TEST(CHashIni, LongLineIsKeptWhole) {
    CHashIni ini(32, 128);
    std::string value(1500, 'v');
    Read(ini, "[S]\nk=" + value + "\n");
    EXPECT_EQ(std::string(ini.GetValue("S", "k")), value);
    EXPECT_EQ(ini.WriteText(), "[S]\r\nk=" + value + "\r\n\r\n");
}

// The end of the text must close a pending line just as a line end would, for a header as well as
// for a key. The last two cases show that empty input and blank lines produce no records, so
// nothing is written for them.
TEST(CHashIni, LastLineWithoutLineEnd) {
    struct Case { const char* text; const char* written; };
    const Case cases[] = {
        {"[Only]", "[Only]\r\n\r\n"},
        {"[A]\nk=v", "[A]\r\nk=v\r\n\r\n"},
        {"[A]\n[B]", "[A]\r\n\r\n[B]\r\n\r\n"},
        {"", ""},
        {"\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        CHashIni ini(32, 128);
        Read(ini, c.text);
        EXPECT_EQ(ini.WriteText(), c.written) << c.text;
    }
}

TEST(CHashIni, ReadAcrossChunkBoundaries) {
    // More than one 4097-byte chunk, with lines straddling the boundaries.
    std::string text = "[S]\n";
    // The lines add up to 9384 bytes with the header, which is two full chunks of 4097 and part of
    // a third. Their lengths vary from 12 to 16 bytes, so chunk ends do not fall into step with
    // line ends.
    for (int i = 0; i < 600; ++i) text += "key" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
    CHashIni ini(100, 1000);
    Read(ini, text);
    // Samples 17 keys from 0 to 592, spread over the whole text, and asks for them in upper case
    // so the case-blind lookup is covered too.
    for (int i = 0; i < 600; i += 37)
        EXPECT_STREQ(ini.GetValue("S", ("KEY" + std::to_string(i)).c_str()), ("value" + std::to_string(i)).c_str());
}

// Only a lower-case "x" makes a hex prefix: "0X10" reads the digit 0, stops at "X" and fails with
// 0. A failure still stores what was read, so "12ab" leaves 12 and "-3x" leaves -3. Blanks before
// the sign and after the digits are accepted.
TEST(CHashIni, GetInt) {
    struct Case { const char* value; const char* err; int32_t out; };
    const Case cases[] = {
        {"42", nullptr, 42},
        {" \t-17", nullptr, -17},
        {"+5", nullptr, 5},
        {"0x1aF", nullptr, 0x1AF},
        {"-0x10", nullptr, -16},
        {"", nullptr, 0},
        {"0X10", ERR_INVALIDFORMAT, 0},
        {"12ab", ERR_INVALIDFORMAT, 12},
        {"-3x", ERR_INVALIDFORMAT, -3},
        {"7  ", nullptr, 7},
    };
    for (const Case& c : cases) {
        CHashIni ini(32, 128);
        ini.SetString("S", "k", c.value);
        // Starts at a value that no case expects, so a call that leaves the output untouched is
        // caught, also in the failing cases.
        int32_t out = 99;
        EXPECT_EQ(ini.GetInt("S", "k", &out), c.err) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
    CHashIni ini(32, 128);
    int32_t out = 0;
    EXPECT_EQ(ini.GetInt("S", "missing", &out), ERR_NOTFOUND);
}

TEST(CHashIni, GetRGBAndPoint) {
    CHashIni ini(32, 128);
    // Each key covers one shape: "c" has blanks on both sides of its commas, "bad" has no comma at
    // all, "p" has a negative part and "q" lacks the second number. "long" puts 2000 blanks before
    // its green part, so a parser working through a short fixed buffer would lose the 2.
    Read(ini, "[S]\nc = 10 , 20 ,30\nbad=1 2 3\np= -4, 7\nq=5\nlong=1," + std::string(2000, ' ') + "2,3\n");
    TIniRGB rgb;
    ASSERT_EQ(ini.GetRGB("S", "c", &rgb), nullptr);
    // The text order is red, green, blue, while the record stores blue first, so each field is
    // checked by name.
    EXPECT_EQ(rgb.red, 10);
    EXPECT_EQ(rgb.green, 20);
    EXPECT_EQ(rgb.blue, 30);
    EXPECT_EQ(rgb.zero, 0);
    EXPECT_EQ(ini.GetRGB("S", "bad", &rgb), ERR_INVALIDFORMAT);
    EXPECT_EQ(ini.GetRGB("S", "none", &rgb), ERR_NOTFOUND);
    ASSERT_EQ(ini.GetRGB("S", "long", &rgb), nullptr);
    EXPECT_EQ(rgb.green, 2);
    int16_t x = 0, y = 0;
    ASSERT_EQ(ini.GetPoint("S", "p", &x, &y), nullptr);
    EXPECT_EQ(x, -4);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(ini.GetPoint("S", "q", &x, &y), ERR_INVALIDFORMAT);
}

TEST(CHashIni, GetString) {
    CHashIni ini(32, 128);
    ini.SetString("S", "k", "abcdef");
    char buf[8];
    // The length counts the terminator: 4 leaves room for "abc" and the zero.
    EXPECT_EQ(ini.GetString("S", "k", buf, 4), nullptr);
    EXPECT_STREQ(buf, "abc");
    // With -1 nothing limits the copy, so the caller must know that the buffer is large enough;
    // here 6 characters and the terminator fit into 8.
    EXPECT_EQ(ini.GetString("S", "k", buf, -1), nullptr);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(ini.GetString("S", "k", buf, 0), ERR_UNKNOWN);
    EXPECT_EQ(ini.GetString("S", "k", nullptr, 8), ERR_UNKNOWN);
    EXPECT_EQ(ini.GetString("S", "x", buf, 8), ERR_NOTFOUND);
}

// Changing "x" through other spellings keeps the stored name, its place and its note. The comment
// line goes before "y" because that key is named, while "z" and then "w" go to the end of the
// section in call order. The text " inserted" brings its own blank, since the writer puts only ";"
// in front of it. "New" did not exist, so it is added after [A].
TEST(CHashIni, SettersKeepPositionAndComments) {
    CHashIni ini(32, 128);
    Read(ini, "[A]\nx=1 ;note\ny=2\n");
    ini.SetString("a", "X", "10");
    ini.SetInt("A", "z", -3);
    ini.SetString("New", "k", "v");
    ini.SetComment("A", "", nullptr, " inserted", "y");
    ini.SetComment("A", "w", "4", nullptr);
    EXPECT_EQ(ini.WriteText(),
              "[A]\r\nx=10 ;note\r\n; inserted\r\ny=2\r\nz=-3\r\nw=4\r\n\r\n"
              "[New]\r\nk=v\r\n\r\n");
    EXPECT_STREQ(ini.GetValue("A", "w"), "4");
}

TEST(CHashIni, SectionsAddDeleteAndEnumerate) {
    CHashIni ini(1, 1);  // one bucket: every lookup walks past the others
    Read(ini, "[A]\na=1\n[B]\nb=2\n[C]\nc=3\n");
    // "B" sits between two other sections in both the list and the single chain, so both must be
    // closed around it. Its key has to leave the key table as well, or the lookup two lines on
    // would still find it.
    EXPECT_EQ(ini.DeleteSection("b"), nullptr);
    EXPECT_EQ(ini.DeleteSection("b"), ERR_NOTFOUND);
    EXPECT_EQ(ini.GetValue("B", "b"), nullptr);
    EXPECT_STREQ(ini.GetValue("C", "c"), "3");
    ini.AddSection("First", ini.GetFirstSection());
    std::string names;
    for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNextKey(s)) names += CHashIni::GetSectionName(s);
    EXPECT_EQ(names, "FirstAC");
    EXPECT_EQ(CHashIni::GetKeyName(ini.GetFirstKey("c")), std::string("c"));
    // Section "C" has one key, so GetNextKey answers null and GetKeyValue passes that null on;
    // callers can chain these calls without checking in between.
    EXPECT_EQ(CHashIni::GetKeyValue(CHashIni::GetNextKey(ini.GetFirstKey("C"))), nullptr);
    EXPECT_EQ(CHashIni::GetSectionName(nullptr), nullptr);
    EXPECT_EQ(ini.GetFirstKey("none"), nullptr);
    ini.Clear();
    EXPECT_EQ(ini.GetFirstSection(), nullptr);
    EXPECT_EQ(ini.WriteText(), "");
}

#include "engine/files/scratch_folder.h"

// The round trip has the same effects on disk as in memory: "junk" is lost, "missing" gains its
// "=", and a section added by SetString follows the loaded one.
TEST(CHashIni, LoadAndSaveThroughTheFileLayer) {
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("cfg/Config.ini", "junk\n[System] ;main\nLogFile = zr.log\n; remark\nmissing\n"));
    CHashIni ini(32, 128);
    ASSERT_EQ(ini.Load("CFG/config.INI"), nullptr);  // paths resolve without case
    EXPECT_STREQ(ini.GetValue("system", "logfile"), "zr.log");
    ini.SetString("Mount", "data/", "Pack data.pak");
    ASSERT_EQ(ini.Save("cfg/out.ini"), nullptr);
    EXPECT_EQ(dir.ReadFile("cfg/out.ini"),
              "[System] ;main\r\nLogFile=zr.log\r\n; remark\r\nmissing=\r\n\r\n[Mount]\r\ndata/=Pack data.pak\r\n\r\n");
    // A second save replaces the file instead of appending.
    ASSERT_EQ(ini.Save("cfg/out.ini"), nullptr);
    // The expected text above is 86 bytes long, 54 for [System] and 32 for [Mount], each with its
    // closing empty line. Appending would have given 172.
    EXPECT_EQ(dir.ReadFile("cfg/out.ini").size(), 86u);

    // A missing file answers the open error and keeps the content.
    ErrName err = ini.Load("cfg/none.ini");
    // Load opens the file before it touches the content, so the failed call leaves the section
    // added earlier in place.
    EXPECT_NE(err, nullptr);
    EXPECT_STREQ(ini.GetValue("Mount", "data/"), "Pack data.pak");
    EXPECT_EQ(ini.Read(nullptr), ERR_BADPARAMS);
    EXPECT_EQ(ini.Write(nullptr), ERR_BADPARAMS);
}

// A zero byte cuts off the rest of its line but not the lines after it. "v\0ignored" keeps "v",
// and " \0=x" shrinks to a blank line and disappears. "[T  \0]" loses its closing bracket, so it
// is no header but a key named "[T" in section S.
TEST(CHashIni, ZeroByteEndsTheLineText) {
    CHashIni ini(32, 128);
    static const char text[] = "[S]\nkey = v\0ignored\n \0=x\n[T  \0]\n";
    // Takes one off the array size to leave out the literal's own terminator while keeping the
    // zero bytes inside the text.
    Read(ini, std::string(text, sizeof text - 1));
    EXPECT_STREQ(ini.GetValue("S", "key"), "v");
    EXPECT_EQ(ini.WriteText(), "[S]\r\nkey=v\r\n[T=\r\n\r\n");
}

#include "engine/core/memory.h"

namespace {

// Hands out blocks from the memory manager and counts them.
class CountingPool : public CPtrPool {
public:
    explicit CountingPool(int* destroyed = nullptr) : m_Destroyed(destroyed) {}
    ~CountingPool() override {
        if (m_Destroyed) ++*m_Destroyed;
    }
    void* Alloc(size_t size) override {
        // Fails one request only: the comma expression resets the flag and then answers null. The
        // failed request is not counted, so both counters show successful blocks only.
        if (failNext) return failNext = false, nullptr;
        ++allocs;
        ++live;
        return GetMemoryManager()->Alloc(size);
    }
    void* Realloc(void* block, size_t size) override { return GetMemoryManager()->Realloc(block, size); }
    size_t Free(void* block) override {
        // Freeing null is harmless and must not lower the count of live blocks.
        if (block) --live;
        return GetMemoryManager()->Free(block);
    }
    // Grows with each successful request and never falls, while the live count falls again with
    // each block freed.
    int allocs = 0;
    int live = 0;
    bool failNext = false;

private:
    int* m_Destroyed;
};

} // namespace

TEST(CHashIni, EveryRecordIsOneBlockOfTheGivenPool) {
    int destroyed = 0;
    auto* pool = new CountingPool(&destroyed);
    {
        CHashIni ini(32, 128, pool, true);
        Read(ini, "[S] ;about S\nk = v ;note\n; remark\n[T]\n");
        // Two sections and two keys (one of them a comment line), one block each.
        EXPECT_EQ(pool->allocs, 4);
        EXPECT_EQ(pool->live, 4);
        // A new value is a new record in the old one's place.
        EXPECT_EQ(ini.SetString("s", "K", "a much longer value than before"), nullptr);
        // The count stays at 4 because the old record is given back once the new one has taken its
        // place; 5 would mean a leak.
        EXPECT_EQ(pool->live, 4);
        EXPECT_EQ(ini.WriteText(), "[S] ;about S\r\nk=a much longer value than before ;note\r\n; remark\r\n\r\n"
                                   "[T]\r\n\r\n");
        // No room: the setter says so and nothing changes.
        pool->failNext = true;
        EXPECT_EQ(ini.SetString("T", "x", "1"), ERR_NOTENOUGHMEMORY);
        EXPECT_EQ(ini.GetValue("T", "x"), nullptr);
        EXPECT_EQ(ini.DeleteSection("S"), nullptr);
        // Section S goes with its key and its comment line, three blocks out of four, which leaves
        // the record of T.
        EXPECT_EQ(pool->live, 1);
        ini.Clear();
        EXPECT_EQ(pool->live, 0);
    }
    // Checked outside the block, since the pool is gone with the object and its own counters can
    // no longer be read.
    EXPECT_EQ(destroyed, 1);  // owned: deleted with the object
}

// A lookup by name finds the newest record, but removal has to hit one exact record. Here three
// keys named "k" share one chain, two of them under section names that compare equal, so unlinking
// by name alone could take the wrong one.
TEST(CHashIni, EquallyNamedRecordsAreChangedAndRemovedOneByOne) {
    CHashIni ini(1, 1);  // one bucket each: equal and different names share a chain
    Read(ini, "[A]\nk=1\nj=x\n[a]\nk=2\n[B]\nk=3\n");
    // The later of the two "A" sections answers, and its key is the one replaced.
    EXPECT_EQ(ini.SetString("A", "K", "20"), nullptr);
    EXPECT_EQ(ini.WriteText(), "[A]\r\nk=1\r\nj=x\r\n\r\n[a]\r\nk=20\r\n\r\n[B]\r\nk=3\r\n\r\n");
    // Deleting "A" takes the later section and only its keys; the earlier one answers again.
    EXPECT_EQ(ini.DeleteSection("A"), nullptr);
    // Both keys of the earlier section must have survived, although "k" has the same section name
    // and key name as the record just removed.
    EXPECT_STREQ(ini.GetValue("a", "k"), "1");
    EXPECT_STREQ(ini.GetValue("A", "j"), "x");
    EXPECT_STREQ(ini.GetValue("B", "k"), "3");
    EXPECT_EQ(ini.DeleteSection("A"), nullptr);
    EXPECT_EQ(ini.GetValue("A", "k"), nullptr);
    EXPECT_STREQ(ini.GetValue("B", "k"), "3");
}
