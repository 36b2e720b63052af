/*
 * Feeds short texts to the two benchmark readers and checks the parsed values and the exact error
 * line and wording. Each reader has its accepted input and a table of malformed inputs, one
 * problem per entry. The messages are compared in full, so rewording one in the readers means
 * changing it here too.
 */
#include "game/movement/path_bench_io.h"

#include <gtest/gtest.h>

namespace path_bench_io_test {

using path_bench_io::ParseOctileMap;
using path_bench_io::ParseScenario;
using path_bench_io::TOctileMap;
using path_bench_io::TParseError;
using path_bench_io::TScenQuery;

TEST(PathBenchIo, MapCellsHeaderOrderAndLineEnds) {
    TOctileMap m;
    TParseError e;
    // One text covers several freedoms at once: width before type, a blank line inside the header,
    // "\r\n" endings and a blank line after the last row.
    ASSERT_TRUE(ParseOctileMap("width 6\r\n\r\ntype octile\r\nheight 2\r\nmap\r\n.G@OTS\r\nW.....\r\n\r\n", &m, &e)) << e.message;
    ASSERT_EQ(m.width, 6);
    ASSERT_EQ(m.height, 2);
    // The row ".G@OTS" gives 0 0 1 1 1 1 and "W....." gives 1 0 0 0 0 0, so each terrain letter
    // the reader knows appears once or more.
    const uint8_t want[12] = {0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.blocked[static_cast<size_t>(i)], want[i]) << i;
    // Cells outside the map count as blocked, and the test for it comes before the cell array is
    // indexed.
    EXPECT_TRUE(m.Blocked(-1, 0));
    EXPECT_TRUE(m.Blocked(6, 0));
    EXPECT_FALSE(m.Blocked(1, 1));
}

TEST(PathBenchIo, MalformedMapsNameTheLine) {
    // When the text ends too early, the expected line is the last one read: three header lines
    // without "map" give 3, and an empty text gives 0. The twenty-digit width is refused by its
    // length, before any arithmetic.
    const struct {
        const char* text;
        int32_t line;
        const char* message;
    } cases[] = {
        {"", 0, "the file ends before the \"map\" line"},
        {"type octile\nheight 1\nwidth 1\n", 3, "the file ends before the \"map\" line"},
        {"type tile\nheight 1\nwidth 1\nmap\n.\n", 1, "the map type is 'tile', not octile"},
        {"type octile\nheight 1\nheight 1\n", 3, "a second \"height\" line"},
        {"type octile\nheight +1\n", 2, "height '+1' is not a number from 1 to 2044"},
        {"type octile\nwidth 2045\n", 2, "width '2045' is not a number from 1 to 2044"},
        {"type octile\nwidth 99999999999999999999\n", 2, "width '99999999999999999999' is not a number from 1 to 2044"},
        {"type octile\nlength 3\n", 2, "unknown header line 'length 3'"},
        {"type octile height 1\n", 1, "expected \"type octile\", \"height H\", \"width W\" or \"map\", found 'type octile height 1'"},
        {"type octile\nwidth 1\nmap\n", 3, "the header before \"map\" lacks the height line"},
        {"type octile\nheight 3\nwidth 2\nmap\n..\n..\n", 6, "the file ends after 2 of 3 rows"},
        {"type octile\nheight 1\nwidth 2\nmap\n. \n", 5, "unknown terrain ' ' at column 1"},
    };
    for (const auto& c : cases) {
        TOctileMap m;
        // Fresh for each case, so a line or message left by the case before cannot satisfy the
        // checks.
        TParseError e;
        EXPECT_FALSE(ParseOctileMap(c.text, &m, &e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.message, c.message) << c.text;
    }
}

TEST(PathBenchIo, QueriesAndTheirChecks) {
    std::vector<TScenQuery> q;
    TParseError e;
    ASSERT_TRUE(ParseScenario("version 1\n\n7\tm.map\t10\t4\t0\t3\t9\t0\t9.82842712\n0 m.map 10 4 5 1 5 1 0\n", &q, &e)) << e.message;
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].line, 3);
    EXPECT_EQ(q[0].bucket, 7);
    EXPECT_EQ(q[0].map, "m.map");
    EXPECT_EQ(q[0].width, 10);
    EXPECT_EQ(q[0].height, 4);
    EXPECT_EQ(q[0].sx, 0);
    EXPECT_EQ(q[0].sy, 3);
    EXPECT_EQ(q[0].gx, 9);
    EXPECT_EQ(q[0].gy, 0);
    EXPECT_DOUBLE_EQ(q[0].optimal, 9.82842712);
    EXPECT_EQ(q[1].line, 4);
    // Start and goal are both (5, 1) here; an optimal length of 0 is the lower end of the accepted
    // range.
    EXPECT_EQ(q[1].optimal, 0.0);

    // The tabs of the second entry come back as "?" because Quote replaces control bytes. Start y
    // 4 fails on a map of height 4, where the last row is 3.
    const struct {
        const char* text;
        int32_t line;
        const char* message;
    } cases[] = {
        {"", 0, "empty file: no \"version 1\" line"},
        {"0\tm.map\t10\t4\t0\t3\t9\t0\t9\n", 1, "expected \"version 1\", found '0?m.map?10?4?0?3?9?0?9'"},
        {"version 1\n0 m 10 4 0 3 9 0 9 1\n", 2, "expected 9 fields, found 10"},
        {"version 1\n-1 m 10 4 0 3 9 0 9\n", 2, "bucket '-1' is not a number"},
        {"version 1\n0 m 0 4 0 0 0 0 0\n", 2, "map width '0' is not a number from 1 to 2044"},
        {"version 1\n0 m 10 4 0 4 9 0 9\n", 2, "start y '4' is not a number from 0 to 3"},
        {"version 1\n0 m 10 4 0 3 0x1 0 9\n", 2, "goal x '0x1' is not a number from 0 to 9"},
        {"version 1\n0 m 10 4 0 3 9 0 1e999\n", 2, "optimal length '1e999' is not a number from 0 to 1e7"},
        {"version 1\n0 m 10 4 0 3 9 0 .5\n", 2, "optimal length '.5' is not a number from 0 to 1e7"},
        {"version 1\n0 m 10 4 0 3 9 0 5..1\n", 2, "optimal length '5..1' is not a number from 0 to 1e7"},
    };
    // The vector q is reused on purpose-free terms: ParseScenario empties it at the start of each
    // call.
    for (const auto& c : cases) {
        TParseError err;
        EXPECT_FALSE(ParseScenario(c.text, &q, &err)) << c.text;
        EXPECT_EQ(err.line, c.line) << c.text;
        EXPECT_EQ(err.message, c.message) << c.text;
    }
}

}  // namespace path_bench_io_test
