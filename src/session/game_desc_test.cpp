/*
 * Checks how game and map descriptions are read from XML, written back and saved. Text is parsed
 * from memory or from a file in a scratch folder, and the result is compared field by field, with
 * operator== or byte by byte. The file tests also make the write fail on purpose, to see that the
 * old file survives. The persist test sends a description through in-memory streams and then feeds
 * the loader a victory condition name it must refuse.
 */
#include "session/game_desc.h"

#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "game/map/victory.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>

namespace game_desc_test {

ErrName ReadGame(TZRGameData& d, const std::string& text) {
    return ParseXMLBufferWithHandler(&d, text.data(), text.size());
}

}  // namespace game_desc_test

TEST(TZRGameData, ReadingGameXml) {
    struct Row {
        std::string properties;
        int32_t season, adventure, startPlayer;
    };
    // A season is matched by its leading letters in any case: "WINTERTIME" still gives 3, while
    // "au" is too short for autumn and gives 0. An absent season reads as 1, although a fresh
    // description holds 0. Any non-zero "adventure" becomes 1.
    const Row rows[] = {
        {"name=\"x\"", 1, 0, -1},  // no season: spring
        {"season=\"Winter\"", 3, 0, -1},
        {"season=\"WINTERTIME\"", 3, 0, -1},
        {"season=\"summer\"", 0, 0, -1},
        {"season=\"au\"", 0, 0, -1},
        {"adventure=\"2\" start_player=\"4\"", 1, 1, 4},
        {"start_player=\"four\" ADVENTURE=\"0\"", 1, 0, 0},  // no number: 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.properties);
        // A fresh description for each row, so that a value read for one row cannot pass for the
        // result of the next.
        TZRGameData d;
        ASSERT_EQ(game_desc_test::ReadGame(d, "<game><properties " + r.properties + "/></game>"), nullptr);
        EXPECT_EQ(d.season, r.season);
        EXPECT_EQ(d.adventure, r.adventure);
        EXPECT_EQ(d.startplayer, r.startPlayer);
    }
    // Attributes in any order and any case; only "properties" is read.
    TZRGameData d;
    // The elements around "properties" carry name="no", so reading either of them by mistake could
    // show up in gamename. The 7 of Single_Only comes back as 1, and the backslash escape in the
    // name as a real line break.
    ASSERT_EQ(game_desc_test::ReadGame(d, "<game name=\"no\"><PROPERTIES Single_Only=\"7\" start_map=\"m1\" "
                                          "name=\"Two\\nlines\" victory_condition=\"Conquest\"/><other name=\"no\"/></game>"),
              nullptr);
    EXPECT_EQ(d.gamename, "Two\nlines");
    EXPECT_EQ(d.singleonly, 1);
    EXPECT_EQ(d.startmap, "m1");
    EXPECT_EQ(d.victorycond, "Conquest");
}

TEST(TZRGameData, WritesGameXmlThroughATemporaryFileAndReadsItBack) {
    CScratchFolder dir;
    TZRGameData d;
    d.adventure = 1;
    // A double quote inside the value would end the attribute, so the writer spells it \' and the
    // reader turns that back into a double quote; the comparison with `back` below depends on both
    // halves.
    d.gamename = "Demo \"one\"";
    d.gameauthor = "us";
    d.startmap = "demo";
    d.victorythresh = "50";
    d.startplayer = 0;
    d.season = 2;
    d.ui = 1;
    // An old file must already be there, so that the write has to replace something.
    ASSERT_TRUE(dir.WriteFile("game.xml", "old"));
    ASSERT_EQ(d.WriteGameXML("game.xml"), nullptr);
    EXPECT_EQ(dir.ReadFile("game.xml"),
              "\t<game>\r\n\t\t<properties\r\n\t\t\tadventure=\"1\"\r\n\t\t\tname=\"Demo \\'one\\'\"\r\n"
              "\t\t\tauthor=\"us\"\r\n\t\t\tdescription=\"\"\r\n\t\t\tlast_edited_map=\"\"\r\n\t\t\tstart_map=\"demo\"\r\n"
              "\t\t\tvictory_condition=\"\"\r\n\t\t\tvictory_threshold=\"50\"\r\n\t\t\tsingle_only=\"0\"\r\n"
              "\t\t\tstart_player=\"0\"\r\n\t\t\tseason=\"autumn\"\r\n\t\t\tuser_interface=\"1\"/>\r\n\t</game>\r\n");
    EXPECT_FALSE(FileExists("game.xml.tmp"));
    EXPECT_FALSE(FileExists("game.xml.old"));  // replaced in one step: nothing moves aside
    TZRGameData back;
    ASSERT_EQ(ParseXMLFileWithHandler(&back, "game.xml"), nullptr);
    EXPECT_TRUE(back == d);

    // A season outside 1 to 3 is written as "invalid" and comes back as 0.
    d.season = 9;
    ASSERT_EQ(d.WriteGameXML("game.xml"), nullptr);
    // `back` still holds season 2 from the read above, so the 0 can only come from the word
    // "invalid" in the new file.
    ASSERT_EQ(ParseXMLFileWithHandler(&back, "game.xml"), nullptr);
    EXPECT_EQ(back.season, 0);

    // A write that cannot finish leaves the old file whole.
    const std::string before = dir.ReadFile("game.xml");
    // A folder that takes the temporary name keeps the temporary file from being created, so the
    // write fails before it reaches "game.xml".
    ASSERT_TRUE(dir.MakeFolder("game.xml.tmp"));
    EXPECT_NE(d.WriteGameXML("game.xml"), nullptr);
    EXPECT_EQ(dir.ReadFile("game.xml"), before);
    // A folder where the file should go is not replaced: the write fails and leaves nothing behind.
    ASSERT_TRUE(std::filesystem::remove(dir.Path() + "/game.xml.tmp"));
    // The folder has a child, so it is not empty and cannot be replaced by a file; this failure
    // comes after the temporary file's name is free again.
    ASSERT_TRUE(dir.MakeFolder("other.xml/x"));
    EXPECT_NE(d.WriteGameXML("other.xml"), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/other.xml/x"));
    EXPECT_FALSE(FileExists("other.xml.tmp"));
}

TEST(TZRGameData, PersistRoundTripAndTheVictoryScriptName) {
    TZRGameData d;
    d.gamename = "g";
    d.victorythresh = "3";
    d.season = 3;
    d.startplayer = 2;
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { d.Persist(s); }), nullptr);
    // The cast holds because the port attached above is a CZRMemPersistPort; the bytes are copied
    // out so that they can feed a separate load stream.
    const std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    // Each call loads from a new stream over the given bytes; PersistCatch hands back the load's
    // failure as an error name, which the refusal below is checked by.
    auto load = [](TZRGameData& into, const std::string& b) {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(b));
        return PersistCatch([&] { into.Persist(l); });
    };
    // The victory condition is empty in this round trip, so loading has no script to compile.
    TZRGameData back;
    ASSERT_EQ(load(back, bytes), nullptr);
    EXPECT_TRUE(back == d);

    // A saved description chooses the victory script: only a plain name is taken.
    EXPECT_EQ(VictoryScriptPath("Conquest_2"), "data/GameScripts/Conquest_2.zs");
    for (const char* bad : {"", "..", "../x", "a/b", "a\\b", "c:x"}) EXPECT_EQ(VictoryScriptPath(bad), "") << bad;
    // Saving takes the name as it is; the check belongs to the loading side, which answers
    // ERR_INVALIDFORMAT.
    d.victorycond = "../../etc/x";
    CZRPersistStreamSave s2;
    s2.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { d.Persist(s2); }), nullptr);
    EXPECT_EQ(load(back, static_cast<CZRMemPersistPort*>(s2.GetPort())->Bytes()), ERR_INVALIDFORMAT);
}

TEST(CZRMapDesc, ReadingAndWritingMapXml) {
    struct Row {
        const char* size;
        ErrName error;
    };
    // Only the first row is square and non-zero. The last one leaves out y, which cannot then
    // equal 128.
    const Row rows[] = {
        {"<size x=\"128\" y=\"128\"/>", nullptr},
        {"<size x=\"128\" y=\"64\"/>", ERR_INVALIDFORMAT},
        {"<size x=\"0\" y=\"0\"/>", ERR_INVALIDFORMAT},
        {"<size x=\"128\"/>", ERR_INVALIDFORMAT},
    };
    for (const Row& r : rows) {
        CZRMapDesc m;
        const std::string text = std::string("<map name=\"a\">") + r.size + "<start_pt x=\"5\" y=\"6\"/></map>";
        EXPECT_EQ(ParseXMLBufferWithHandler(&m, text.data(), text.size()), r.error) << r.size;
        // The error stops the reading: the start point after it is not read.
        EXPECT_EQ(m.startx, r.error ? 0 : 5);
    }

    CScratchFolder dir;
    CZRMapDesc m;
    m.name = "demo";
    m.displayname = "Demo & co";
    m.descr = "two players";
    // Both sides are equal because the reader refuses any other size, and this map is read back
    // below.
    m.sizex = m.sizey = 4096;
    m.explored = "expl.bmp";
    m.NoFog = 1;
    m.startx = 100;
    m.starty = 200;
    ASSERT_EQ(m.WriteMapDescXML("map.xml"), nullptr);
    // The ampersand of "Demo & co" is written as the escape \a, and the reader has to restore it
    // for the comparison below to hold.
    EXPECT_EQ(dir.ReadFile("map.xml"),
              "\t<map\r\n\t\tname=\"demo\"\r\n\t\tdisplayname=\"Demo \\a co\"\r\n\t\tdescr=\"two players\">\r\n"
              "\t\t<size\r\n\t\t\tx=\"4096\"\r\n\t\t\ty=\"4096\"/>\r\n"
              "\t\t<user_art\r\n\t\t\texplored=\"expl.bmp\"/>\r\n"
              "\t\t<expl\r\n\t\t\tNoFog=\"1\"\r\n\t\t\tNoExplore=\"0\"/>\r\n"
              "\t\t<start_pt\r\n\t\t\tx=\"100\"\r\n\t\t\ty=\"200\"/>\r\n\t</map>\r\n");
    CZRMapDesc back;
    ASSERT_EQ(ParseXMLFileWithHandler(&back, "map.xml"), nullptr);
    EXPECT_TRUE(back == m);
    // "expl" turns any non-zero number into 1.
    const std::string expl = "<map><expl NoFog=\"5\" NoExplore=\"x\"/></map>";
    ASSERT_EQ(ParseXMLBufferWithHandler(&back, expl.data(), expl.size()), nullptr);
    EXPECT_EQ(back.NoFog, 1);
    EXPECT_EQ(back.NoExplore, 0);
}
