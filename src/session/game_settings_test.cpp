/*
 * Checks the settings classes and the functions that fill them: class casts and clones, the binary
 * save and load, the settings text, the game folder, and the two combined. The helpers in
 * game_settings_test parse a text, pass one object through an in-memory stream, or write a small
 * game folder into a scratch directory. Values travel from text or bytes into a settings object,
 * which the tests then compare with literals or with the object that was saved. The stream test
 * must register the persistent classes before it loads anything and destroys them at its end. In
 * the folder tests order matters too, since a file written earlier stays in the scratch folder and
 * affects later reads.
 */
#include "session/game_settings.h"

#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <string>

namespace game_settings_test {

// Hands back whatever settings were built even when `*error` is set, because a failing text can
// still yield an object. Callers therefore have to check both results.
std::unique_ptr<TZRBasicGameSettings> Parse(const std::string& text, ErrName* error, int32_t* thisPlayer = nullptr) {
    std::unique_ptr<TZRBasicGameSettings> s;
    *error = ParseSettingsText(text.data(), text.size(), &s, thisPlayer);
    return s;
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only be used in a function returning
// void. The bytes are returned as a string of their own, since the port goes away with `save`. The
// downcast holds because the port attached here is a CZRMemPersistPort.
std::string SaveObject(TZRBasicGameSettings* s) {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { save.PersistObject(s, "settings", 0); }), nullptr);
    return static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
}

// Passes no object to PersistObject, so the stream has to create one from the class id in the
// bytes. The caller owns the result and must delete it.
CZRPersistent* LoadObject(const std::string& bytes, ErrName* error) {
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRPersistent* p = nullptr;
    *error = PersistCatch([&] { p = load.PersistObject(nullptr, "settings", 0); });
    // A failed load leaves its half-made objects to the caller.
    if (*error)
        for (CZRPersistent* o : load.LoadedObjects()) delete o;
    // Still null after a failure, because `p` is only assigned once PersistObject has returned.
    // The caller's unique_ptr thus never deletes an object that the loop above has already
    // deleted.
    return p;
}

// Start positions depend on the id so that slots can be told apart: id 1 gives startx 100 * (1 +
// 1) = 200. The AI "folder_ai" and difficulty 9 match neither the settings file's values nor the
// slot defaults the tests expect, so a folder value that wrongly survives shows up.
std::string PlayerFile(int32_t id, const char* race, const char* name) {
    return std::string("<playerdata id=\"") + std::to_string(id) + "\" name=\"" + name + "\" race=\"" + race +
           "\" control=\"Human\" AI=\"folder_ai\" difficulty=\"9\" startx=\"" + std::to_string(100 * (id + 1)) +
           "\" starty=\"50\" color=\"1\" allied=\"1\" bonus=\"2\" relations=\"" + std::string(128, '0') + "\"/>";
}

// A game folder "games/demo" with two player files and a start map.
void WriteFolder(CScratchFolder& dir, bool adventure, bool singleOnly) {
    // A failed ASSERT here leaves only this helper, and the calling test carries on. Calling the
    // helper again rewrites these four files but removes nothing else from the folder.
    ASSERT_TRUE(dir.WriteFile("games/demo/game.xml",
                              std::string("<game><properties name=\"Demo\" start_map=\"m1\" start_player=\"0\" adventure=\"") +
                                  (adventure ? "1" : "0") + "\" single_only=\"" + (singleOnly ? "1" : "0") +
                                  "\" season=\"winter\"/></game>"));
    ASSERT_TRUE(dir.WriteFile("games/demo/player0.xml", PlayerFile(0, "Gaul", "Ambiorix")));
    ASSERT_TRUE(dir.WriteFile("games/demo/player1.xml", PlayerFile(1, "Roman", "Caesar")));
    ASSERT_TRUE(dir.WriteFile("games/demo/Maps/m1/map.xml", "<map name=\"m1\"><size x=\"512\" y=\"512\"/></map>"));
}

}  // namespace game_settings_test

TEST(GameSettings, ClassesAnswerForTheirBasesMostDerivedFirst) {
    TZRGameMultiSettings multi;
    TZRGameAdvSettings adv;
    TZREditSettings edit;
    EXPECT_NE(ZrCast<TZRGameSingleSettings>(&multi), nullptr);  // so the game class tests multi first
    EXPECT_NE(ZrCast<TZRGameSettings>(&multi), nullptr);
    EXPECT_NE(ZrCast<TZRBasicGameSettings>(&adv), nullptr);
    // Adventure and single-player settings are siblings under TZRGameSettings, so neither passes
    // for the other.
    EXPECT_EQ(ZrCast<TZRGameSingleSettings>(&adv), nullptr);
    EXPECT_EQ(ZrCast<TZRGameSettings>(&edit), nullptr);

    // Defaults.
    TZRGameSingleSettings s;
    EXPECT_EQ(s.animatedecors, 1);
    EXPECT_EQ(s.worldpop, 100);
    EXPECT_EQ(s.startinggold, -1);
    EXPECT_EQ(s.gamespeed, -1);
    EXPECT_EQ(s.season, 1);
    EXPECT_EQ(s.sizex, -1);
    EXPECT_EQ(s.syncseed, 111);
    EXPECT_EQ(s.normalseed, 22);
    // Array elements are all default-constructed alike, so a slot's id has to be set by the
    // settings that hold the array.
    EXPECT_EQ(s.playerdata[5].id, 5);
    EXPECT_EQ(s.playerdata[5].relations[5], 0x35);
    EXPECT_EQ(s.gamedata.startplayer, -1);

    // Clone: null for the base; the multiplayer addresses are kept.
    TZRBasicGameSettings base;
    // Code that clones through a base pointer has to be ready for null.
    EXPECT_EQ(base.Clone(), nullptr);
    multi.addresses[7] = 0x0100007F;
    multi.syncseed = 5;
    multi.restoring = 1;
    // Clone answers with the base type and passes ownership to the caller. The cast below proves
    // that the copy has the multiplayer class and was not sliced to a base.
    std::unique_ptr<TZRBasicGameSettings> c(multi.Clone());
    auto* mc = ZrCast<TZRGameMultiSettings>(c.get());
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(mc->addresses[7], 0x0100007Fu);
    EXPECT_EQ(mc->syncseed, 5);
    std::unique_ptr<TZRBasicGameSettings> e(edit.Clone());
    EXPECT_NE(ZrCast<TZREditSettings>(e.get()), nullptr);

    EXPECT_FALSE(IsPlayingDemo(nullptr));
    EXPECT_FALSE(IsPlayingDemo(&adv));
    adv.playdemo = 1;
    EXPECT_FALSE(IsPlayingDemo(&adv));  // only single-player settings replay
    multi.playdemo = 1;
    EXPECT_TRUE(IsPlayingDemo(&multi));
}

TEST(GameSettings, EveryClassThroughTheBinaryStreams) {
    // Loading creates objects from class ids, so the classes must be registered before the first
    // load.
    ASSERT_EQ(RegisterPersistentClasses(), nullptr);
    TZRBasicGameSettings basic;
    TZREditSettings edit;
    TZRGameSettings game;
    TZRGameSingleSettings single;
    TZRGameAdvSettings adv;
    TZRGameMultiSettings multi;
    // Must stay in the order of the class ids 70 to 75, because the check of the first byte below
    // computes the expected id from the index.
    TZRBasicGameSettings* all[] = {&basic, &edit, &game, &single, &adv, &multi};
    const char* names[] = {"TZRBasicGameSettings", "TZREditSettings", "TZRGameSettings", "TZRGameSingleSettings",
                           "TZRGameAdvSettings", "TZRGameMultiSettings"};
    for (int i = 0; i < 6; ++i) {
        TZRBasicGameSettings* s = all[i];
        SCOPED_TRACE(names[i]);
        // The values compared after the load differ from the defaults, so a field that is skipped
        // in saving or loading cannot pass by chance.
        s->gamepath = "games/demo";
        s->random = 1;
        s->rmsettings.templateName = "islands";
        s->rmsettings.teams[2] = 0xFF;
        s->rmsettings.switches[11] = 1;
        s->playerdata[3].name = "Three";
        s->playerdata[3].relations[9] = 0x11;
        s->gamedata.gamename = "Demo";
        s->gamedata.season = 2;
        s->startinggold = 500;
        s->sizex = s->sizey = 4096;
        s->restoring = 1;  // never saved
        // Null for the basic and the editor settings, which lack these four fields; the other four
        // classes take this branch.
        if (auto* g = ZrCast<TZRGameSettings>(s)) {
            g->colorize = 1;
            g->syncseed = 9;
            g->normalseed = 8;
            g->playdemo = 1;
        }
        if (auto* m = ZrCast<TZRGameMultiSettings>(s)) m->addresses[0] = 0x0A00A8C0;  // never saved

        const std::string bytes = game_settings_test::SaveObject(s);
        // Index 2, TZRGameSettings, must give 72. Changing an id breaks the reading of bytes saved
        // earlier.
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 70 + i);  // the class id comes first
        ErrName err = nullptr;
        std::unique_ptr<CZRPersistent> loaded(game_settings_test::LoadObject(bytes, &err));
        ASSERT_EQ(err, nullptr);
        auto* back = ZrCast<TZRBasicGameSettings>(PersistentAsObject(loaded.get()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetClassName(), s->GetClassName());
        EXPECT_EQ(back->gamepath, "games/demo");
        EXPECT_TRUE(back->rmsettings == s->rmsettings);
        for (int j = 0; j < 16; ++j) EXPECT_TRUE(back->playerdata[j] == s->playerdata[j]) << j;
        EXPECT_TRUE(back->gamedata == s->gamedata);
        EXPECT_EQ(back->startinggold, 500);
        EXPECT_EQ(back->sizey, 4096);
        // The loaded object is a new one, so a field that is not in the stream keeps its default,
        // here 0 although 1 was set before saving.
        EXPECT_EQ(back->restoring, 0);
        if (auto* g = ZrCast<TZRGameSettings>(back)) {
            EXPECT_EQ(g->colorize, 1);
            EXPECT_EQ(g->syncseed, 9);
            EXPECT_EQ(g->normalseed, 8);
            EXPECT_EQ(g->playdemo, 1);
        }
        if (auto* m = ZrCast<TZRGameMultiSettings>(back)) {
            EXPECT_EQ(m->addresses[0], 0u);
        }
        // Cut anywhere, the load fails instead of reading past the end.
        for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t(3)}) {
            // The three cuts lose just the last byte, lose the second half, or leave three bytes.
            // LoadObject overwrites `err` each time, so no result carries over from the cut
            // before.
            std::unique_ptr<CZRPersistent> part(game_settings_test::LoadObject(bytes.substr(0, cut), &err));
            EXPECT_NE(err, nullptr) << cut;
        }
    }
    DestroyPersistentClasses();
}

TEST(GameSettings, TheSettingsFile) {
    using game_settings_test::Parse;
    struct Row {
        std::string text;
        ErrName error;
        const char* className;  // null: no settings
    };
    // The type's case does not matter. "Adventure" gives single-player settings here because the
    // text alone does not tell what the folder's description says. An unknown or absent type is no
    // error but yields no settings, so a null error does not promise an object. Player ids count
    // from 1 to 16, and colour parts run from 0 to 255.
    const Row rows[] = {
        {"<x><game name=\"g\" type=\"Adventure\"/></x>", nullptr, TZRGameSingleSettings::s_ClassName},
        {"<x><game name=\"g\" type=\"single\"/></x>", nullptr, TZRGameSingleSettings::s_ClassName},
        {"<x><game name=\"g\" type=\"MULTI\"/></x>", nullptr, TZRGameMultiSettings::s_ClassName},
        {"<x><game name=\"g\" type=\"edit\"/></x>", nullptr, TZREditSettings::s_ClassName},
        {"<x><game name=\"g\" type=\"other\"/></x>", nullptr, nullptr},
        {"<x><game name=\"g\"/></x>", nullptr, nullptr},
        // A bad colour or id fails the file, but the settings read so far are still made.
        {"<x><game type=\"single\"/><player id=\"1\" red=\"256\"/></x>", ERR_BADPARAMS, TZRGameSingleSettings::s_ClassName},
        {"<x><game type=\"single\"/><player id=\"1\" blue=\"-1\"/></x>", ERR_BADPARAMS, TZRGameSingleSettings::s_ClassName},
        {"<x><game type=\"single\"/><player id=\"17\"/></x>", ERR_BADPARAMS, TZRGameSingleSettings::s_ClassName},
        {"<x><game type=\"single\"/><player/></x>", ERR_BADPARAMS, TZRGameSingleSettings::s_ClassName},
        {"<x><game type=\"multi\"/><thisplayer id=\"0\"/></x>", ERR_UNKNOWN, TZRGameMultiSettings::s_ClassName},
        {"<x><game type=\"multi\"/><thisplayer/></x>", ERR_UNKNOWN, TZRGameMultiSettings::s_ClassName},
        {"<x><player id=\"1\" red=\"256\"/></x>", ERR_BADPARAMS, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        ErrName err = nullptr;
        auto s = Parse(r.text, &err);
        EXPECT_EQ(err, r.error);
        // Compares two pointers, not their text, so it relies on GetClassName returning the very
        // s_ClassName of the class.
        EXPECT_EQ(s ? s->GetClassName() : nullptr, r.className);
    }

    // Switches default to on; any word but "yes" turns them off.
    ErrName err = nullptr;
    auto s = Parse("<x><game name=\"g\" type=\"single\"/><settings syncseed=\"7\" normseed=\"8\"/></x>", &err);
    auto* g = ZrCast<TZRGameSettings>(s.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->animatedecors, 1);
    // The class default is 0, but a settings element without the attribute turns colorize on.
    EXPECT_EQ(g->colorize, 1);
    EXPECT_EQ(g->syncseed, 7);
    EXPECT_EQ(g->normalseed, 8);
    EXPECT_EQ(g->gamepath, "g");
    s = Parse("<x><game name=\"g\" type=\"single\"/><settings decoranims=\"YES\" colorize=\"no\"/></x>", &err);
    g = ZrCast<TZRGameSettings>(s.get());
    // "YES" counts as yes, so the word is compared without regard to case.
    EXPECT_EQ(g->animatedecors, 1);
    EXPECT_EQ(g->colorize, 0);
    s = Parse("<x><game name=\"\" type=\"single\"/><settings decoranims=\"true\"/></x>", &err);
    EXPECT_EQ(s->animatedecors, 0);
    EXPECT_EQ(s->random, 1);  // an empty name asks for a random map
    // The empty name is replaced by this fixed path, so gamepath is not left empty for a random
    // map.
    EXPECT_EQ(s->gamepath, "randommap.bfhp");

    // Players: colour, control from "ai", difficulty 2 by default; addresses for players 1 to 8.
    int32_t thisPlayer = -1;
    s = Parse("<x><game name=\"g\" type=\"multi\"/>"
              "<player id=\"1\" red=\"255\" green=\"255\" blue=\"255\" ip=\"192.168.0.10\"/>"
              "<player id=\"2\" red=\"8\" green=\"16\" blue=\"24\" ai=\"hard\" difficulty=\"4\"/>"
              "<player id=\"9\" ip=\"10.0.0.9\"/><player id=\"3\" ip=\"300.1.1.1\"/><thisplayer id=\"2\"/></x>",
              &err, &thisPlayer);
    ASSERT_EQ(err, nullptr);
    auto* m = ZrCast<TZRGameMultiSettings>(s.get());
    ASSERT_NE(m, nullptr);
    // Each colour part drops from eight bits to five and red goes highest: 255 / 8 = 31, and 31 <<
    // 10 | 31 << 5 | 31 = 0x7FFF.
    EXPECT_EQ(m->playerdata[0].color, 0x7FFF);
    EXPECT_EQ(m->playerdata[0].control, 0);
    EXPECT_EQ(m->playerdata[0].difficulty, 2);
    // Red 8, green 16 and blue 24, each divided by 8, give 1, 2 and 3.
    EXPECT_EQ(m->playerdata[1].color, (1 << 10) | (2 << 5) | 3);
    // Control is 1 because the player has an "ai" attribute; player 1 has none and gets 0.
    EXPECT_EQ(m->playerdata[1].control, 1);
    EXPECT_EQ(m->playerdata[1].aiscript, "hard");
    EXPECT_EQ(m->playerdata[1].difficulty, 4);
    EXPECT_EQ(m->addresses[0], 0x0A00A8C0u);  // first number in the lowest byte
    // 300 does not fit in a byte, so the text is refused. The slot stays 0 and the file still
    // parses without an error.
    EXPECT_EQ(m->addresses[2], 0u);           // not an address: ignored
    // The file counts players from 1 and the slots count from 0, so id 2 becomes 1.
    EXPECT_EQ(thisPlayer, 1);
    // 0x0900000A is 10.0.0.9. Player 9 would need index 8, one past the end of the array, so the
    // address has to be dropped rather than stored.
    for (uint32_t a : m->addresses) EXPECT_NE(a, 0x0900000Au);  // player 9 has no address slot
}

TEST(GameSettings, GameFolderSettings) {
    CScratchFolder dir;
    game_settings_test::WriteFolder(dir, false, false);
    // The translation file's name below is joined as "local" + path with no separator, which
    // supposes that this path begins with a slash.
    const std::string path = dir.Path() + "/games/demo";

    // The folder's description and slots; a missing player file gets the reduced defaults.
    TZRGameData desc;
    CZRPlayerData slots[16];
    CZRMapDesc map;
    // Taken before the read, so that the later comparison shows that the temporary "CurrentGame/"
    // mount is gone.
    const int mounts = GetMountCount();
    ASSERT_EQ(ReadGameFolder(path.c_str(), &desc, slots, &map), nullptr);
    EXPECT_EQ(desc.gamename, "Demo");
    // The word "winter" in game.xml becomes 3.
    EXPECT_EQ(desc.season, 3);
    EXPECT_EQ(map.sizex, 512);
    EXPECT_EQ(slots[1].name, "Caesar");
    EXPECT_EQ(slots[7].id, 7);
    EXPECT_EQ(slots[7].relations[7], 0x35);
    // The default name counts from 1 while the id counts from 0, so slot 7 is "Player 8".
    EXPECT_EQ(slots[7].name, "Player 8");
    EXPECT_EQ(GetMountCount(), mounts);  // unmounted again

    // The game's own translation table translates its name.
    ASSERT_TRUE(dir.WriteFile("local" + path + "/" + GetLanguageList()->Current() + "/adventure.loc.xml",
                              "<t><translationtableentry text=\"Demo\" result=\"La demo\"/></t>"));
    // Without a map description the start map is not asked for. The translation file stays on
    // disk, which is why the settings created further down also carry "La demo".
    ASSERT_EQ(ReadGameFolder(path.c_str(), &desc, slots, nullptr), nullptr);
    EXPECT_EQ(desc.gamename, "La demo");

    struct Row {
        bool adventure, singleOnly;
        int32_t type;
        ErrName error;
        const char* className;
    };
    // Type 0 lets the folder's adventure flag choose the class. Single-only refuses just the
    // multiplayer type, so the editor can still open such a game. A type outside the known ones is
    // refused and leaves no settings.
    const Row rows[] = {
        {false, false, kSettingsSingle, nullptr, TZRGameSingleSettings::s_ClassName},
        {true, false, kSettingsSingle, nullptr, TZRGameAdvSettings::s_ClassName},
        {false, false, kSettingsMulti, nullptr, TZRGameMultiSettings::s_ClassName},
        {false, true, kSettingsMulti, ERR_UNKNOWN, nullptr},
        {false, true, kSettingsEdit, nullptr, TZREditSettings::s_ClassName},
        {false, false, 5, ERR_UNKNOWN, nullptr},
    };
    for (const Row& r : rows) {
        // Rewrites game.xml with the row's flags; the translation file written above is left in
        // place.
        game_settings_test::WriteFolder(dir, r.adventure, r.singleOnly);
        std::unique_ptr<TZRBasicGameSettings> s;
        EXPECT_EQ(CreateGameSettings(path.c_str(), &s, r.type, nullptr), r.error) << r.type;
        EXPECT_EQ(s ? s->GetClassName() : nullptr, r.className);
        if (s) {
            EXPECT_EQ(s->gamepath, path);
            EXPECT_EQ(s->playerdata[0].name, "Ambiorix");
            EXPECT_EQ(s->gamedata.gamename, "La demo");
        }
    }
    std::unique_ptr<TZRBasicGameSettings> s;
    EXPECT_NE(CreateGameSettings((dir.Path() + "/games/none").c_str(), &s, kSettingsSingle, nullptr), nullptr);
    // A bad player file fails the folder.
    game_settings_test::WriteFolder(dir, false, false);
    // The file's number says slot 4 but its id says 5. The two have to agree, and one mismatch
    // fails the whole folder rather than just that slot.
    ASSERT_TRUE(dir.WriteFile("games/demo/player4.xml", game_settings_test::PlayerFile(5, "Gaul", "x")));
    EXPECT_EQ(CreateGameSettings(path.c_str(), &s, kSettingsSingle, nullptr), ERR_BADPARAMS);
}

TEST(GameSettings, SettingsFileWithItsGameFolder) {
    CScratchFolder dir;
    game_settings_test::WriteFolder(dir, true, false);
    const std::string path = dir.Path() + "/games/demo";
    ASSERT_TRUE(dir.WriteFile("data/settings.xml",
                              "<settings><game name=\"" + path + "\" type=\"adventure\"/>"
                              "<player id=\"2\" red=\"255\" ai=\"hard\" difficulty=\"1\"/>"
                              "<thisplayer id=\"2\"/></settings>"));
    std::unique_ptr<TZRBasicGameSettings> s;
    // Reads the settings text first and then the folder it names, so the checks below show which
    // source wins for each field.
    ASSERT_EQ(LoadSettingsFile("data/settings.xml", &s), nullptr);
    // An adventure folder started from the file runs as an adventure.
    ASSERT_NE(ZrCast<TZRGameAdvSettings>(s.get()), nullptr);
    EXPECT_EQ(s->gamedata.gamename, "Demo");
    EXPECT_EQ(s->gamedata.adventure, 1);
    // The folder's slot, but control, AI, difficulty and colour come from the file.
    const CZRPlayerData& p = s->playerdata[1];
    EXPECT_EQ(p.name, "Caesar");
    EXPECT_EQ(p.race, 1);
    // From PlayerFile: 100 * (1 + 1) for id 1. Name, race, start position and bonus keep the
    // folder's values.
    EXPECT_EQ(p.startx, 200);
    EXPECT_EQ(p.bonus, 2);
    EXPECT_EQ(p.control, 1);
    EXPECT_EQ(p.aiscript, "hard");
    EXPECT_EQ(p.difficulty, 1);
    // Only red is given, so green and blue count as 0, and 255 / 8 = 31 lands in the top five
    // bits. The folder's colour 1 is gone.
    EXPECT_EQ(p.color, 31 << 10);
    // Slot 0 was not named by the file: its defaults win over the folder's file likewise.
    EXPECT_EQ(s->playerdata[0].name, "Ambiorix");
    EXPECT_EQ(s->playerdata[0].aiscript, "");
    // A slot the file never mentions has difficulty 3, whereas a player element without a
    // difficulty gets 2. Either way the folder's 9 is replaced.
    EXPECT_EQ(s->playerdata[0].difficulty, 3);
    // The local player chosen by "thisplayer" outlives the folder's description (start_player 0).
    EXPECT_EQ(s->gamedata.startplayer, 1);

    // A folder that cannot be read: its error, the settings kept.
    ASSERT_TRUE(dir.WriteFile("data/settings.xml", "<s><game name=\"nowhere\" type=\"single\"/></s>"));
    EXPECT_NE(LoadSettingsFile("data/settings.xml", &s), nullptr);
    EXPECT_NE(s, nullptr);
    EXPECT_NE(LoadSettingsFile("data/none.xml", &s), nullptr);
}

// The shipped settings start a two-player game on the demo map.
TEST(GameSettings, ShippedSettingsFile) {
    std::unique_ptr<TZRBasicGameSettings> s;
    ErrName err = nullptr;
    // ZR_SOURCE_DIR comes from the build, so the file is found whatever the working directory is.
    const std::string path = std::string(ZR_SOURCE_DIR) + "/content/data/settings.xml";
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::string text;
    char buf[4096];
    // fread returns 0 at the end of the file, which ends the loop. Appending exactly n bytes keeps
    // stale data of the buffer out of a short last block.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    // Parses only the text, so the game folder it names is neither mounted nor read.
    err = ParseSettingsText(text.data(), text.size(), &s);
    ASSERT_EQ(err, nullptr);
    // Multiplayer settings would pass as well, since they derive from the single-player class.
    ASSERT_NE(ZrCast<TZRGameSingleSettings>(s.get()), nullptr);
    // rfind with position 0 can match only at the very start, so 0 means the path begins with
    // "games/"; otherwise it answers npos.
    EXPECT_EQ(s->gamepath.rfind("games/", 0), 0u) << s->gamepath;
    EXPECT_EQ(s->playerdata[0].control, 0);
    EXPECT_EQ(s->playerdata[1].control, 1);
}
