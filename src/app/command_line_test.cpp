/*
 * Pins the start-up record for good and malformed command lines. A table covers the grammar on
 * plain text; separate tests cover the limit on host addresses and the way from an argument array
 * through JoinCommandLine and ParseCommandLine to the byte order of the settings.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LineCase {
    const char* text;
    int32_t mode;
    const char* name;
    int32_t role;
    int32_t count;
    std::vector<uint32_t> addresses;
};

// 10.0.0.N with the first number in the most significant byte.
constexpr uint32_t Ten(uint32_t n) { return 0x0A000000u | n; }

// Each row gives a text and the record expected from it. Rows with mode 2 must keep the default
// name "noname" even where the text holds a well-quoted name, since that name is taken over only
// with a complete line.
TEST(CommandLine, GrammarTable) {
    const LineCase cases[] = {
        {"-name \"Bob\" -join 10.0.0.7", 1, "Bob", 1, 1, {167772167u}},
        {"  -name \"Bob\"   -join 10.0.0.7  ", 1, "Bob", 1, 1, {Ten(7)}},
        // A bad address keeps the front end and the default name; the role stays set.
        {"-name \"Bob\" -join 10.0.0.300", 2, "noname", 1, 0, {}},
        {"-name \"Bob\" -join 10.0.0", 2, "noname", 1, 0, {}},
        {"-name \"Bob\" -join 10.0.0.7x", 2, "noname", 1, 0, {}},
        {"-name \"Ann Lee\" -host \"10.0.0.2 10.0.0.3\"", 1, "Ann Lee", 0, 3, {Ten(2), Ten(3)}},
        {"-name \"Ann\" -host \"\"", 1, "Ann", 0, 1, {}},
        // The list ends at the first address it cannot read.
        {"-name \"Ann\" -host \"10.0.0.2 10.0.0.300 10.0.0.4\"", 1, "Ann", 0, 2, {Ten(2)}},
        {"-name \"Ann\" -host \"10.0.0.2 x 10.0.0.4\"", 1, "Ann", 0, 2, {Ten(2)}},
        {"-name \"Ann\" -host 10.0.0.2", 2, "noname", 0, 0, {}},
        {"-name \"Ann\" -host \"10.0.0.2", 2, "noname", 0, 0, {}},
        {"-edit", 0, "noname", 2, 0, {}},
        {"   -edit   ", 0, "noname", 2, 0, {}},
        {"-editor", 2, "noname", 2, 0, {}},
        {"-edits", 2, "noname", 2, 0, {}},
        {"", 2, "noname", 2, 0, {}},
        {"-name Bob -join 10.0.0.7", 2, "noname", 2, 0, {}},
        {"-name \"Bob -join 10.0.0.7", 2, "noname", 2, 0, {}},
        {"-name \"Bob\"x -join 10.0.0.7", 2, "noname", 2, 0, {}},
        {"-name \"Bob\" -play 10.0.0.7", 2, "noname", 2, 0, {}},
        {"-joinx \"Bob\"", 2, "noname", 2, 0, {}},
        {"something else", 2, "noname", 2, 0, {}},
    };
    for (const LineCase& c : cases) {
        const TCommandLine cl = ParseCommandLine(c.text, "noname");
        EXPECT_EQ(cl.mode, c.mode) << c.text;
        EXPECT_EQ(cl.playerName, c.name) << c.text;
        EXPECT_EQ(cl.role, c.role) << c.text;
        EXPECT_EQ(cl.addressCount, c.count) << c.text;
        // Compares only the addresses the row lists; the slots after them are not looked at.
        for (size_t i = 0; i < c.addresses.size(); ++i) EXPECT_EQ(cl.addresses[i], c.addresses[i]) << c.text << " #" << i;
    }
    // A null text gives the front end with the default name, just as an empty one does.
    EXPECT_EQ(ParseCommandLine(nullptr, "Zed").mode, 2);
    EXPECT_EQ(ParseCommandLine(nullptr, "Zed").playerName, "Zed");
}

// Eighteen addresses are offered. Reading stops after sixteen, so the count is 16 + 1 = 17 and the
// last slot, index 15, holds the sixteenth address.
TEST(CommandLine, HostReadsAtMostSixteenAddresses) {
    std::string list;
    for (int i = 1; i <= 18; ++i) list += "10.0.0." + std::to_string(i) + " ";
    const TCommandLine cl = ParseCommandLine(("-name \"H\" -host \"" + list + "\"").c_str(), "noname");
    EXPECT_EQ(cl.mode, 1);
    EXPECT_EQ(cl.addressCount, 17);
    EXPECT_EQ(cl.addresses[15], Ten(16));
}

TEST(CommandLine, ArgumentsGetTheirQuotesBackAndAddressesTurnToSettingsOrder) {
    const char* argv[] = {"-name", "Bob Smith", "-host", "192.168.1.2 192.168.1.3"};
    // The join must quote both the name and the list again; without the quotes the parser would
    // stop at the name and stay in mode 2.
    const TCommandLine cl = ParseCommandLine(JoinCommandLine(4, argv).c_str(), "noname");
    EXPECT_EQ(cl.mode, 1);
    EXPECT_EQ(cl.playerName, "Bob Smith");
    EXPECT_EQ(cl.addressCount, 3);
    EXPECT_EQ(cl.addresses[0], 0xC0A80102u);
    // The settings keep the first dotted number in the lowest byte.
    EXPECT_EQ(CommandLineAddressToSettings(cl.addresses[0]), 0x0201A8C0u);
    const char* edit[] = {"-edit"};
    EXPECT_EQ(ParseCommandLine(JoinCommandLine(1, edit).c_str(), "noname").mode, 0);
    // "-host" at the end hosts with no addresses.
    const char* host[] = {"-name", "A", "-host"};
    // The join appends an empty quoted list here. Without it the parser would find no opening
    // quote after "-host" and stay in mode 2.
    const TCommandLine h = ParseCommandLine(JoinCommandLine(3, host).c_str(), "noname");
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.role, 0);
    EXPECT_EQ(h.playerName, "A");
}

}  // namespace
