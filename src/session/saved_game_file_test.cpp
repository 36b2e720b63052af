// The saved-game file's head: its exact bytes, the refusals that come before anything of the
// running game is touched, and the version switches.
#include "session/saved_game_file.h"

#include "engine/core/crc32.h"
#include "engine/core/failure_note.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/persist_stream_bin.h"
#include "script/script_engine.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace saved_game_file_test {

std::string SettingsBytes(TZRGameSettings& settings) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { settings.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

std::string Le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string HeadBytes(int32_t type, TZRGameSettings& settings, int32_t season) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { WriteSavedGameHead(s, type, settings, season); }), nullptr);
    std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    SealSavedGame(bytes);
    return bytes;
}

ErrName ReadHead(const std::string& bytes, TSavedGameHead* head, bool withSeason = true) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { ReadSavedGameHead(s, head, withSeason); });
}

class SavedGameHead : public ::testing::Test {
protected:
    void SetUp() override {
        GetWorld().ResetState();
        if (!GetClassRegistry()) {
            ASSERT_EQ(RegisterPersistentClasses(), nullptr);
        }
        settings.gamepath = "games/demo";
        settings.syncseed = 4242;
        settings.gamedata.season = 1;
    }
    void TearDown() override { GetWorld().ResetState(); }

    TZRGameSingleSettings settings;
};

}  // namespace saved_game_file_test

using saved_game_file_test::HeadBytes;
using saved_game_file_test::SavedGameHead;
using saved_game_file_test::Le32;
using saved_game_file_test::ReadHead;
using saved_game_file_test::SettingsBytes;

TEST_F(SavedGameHead, GoldenBytes) {
    const std::string bytes = HeadBytes(kSavedGameSingle, settings, 2);
    // "zrsg" backwards, version 128, the CRC-32 of the rest, the native fingerprint, type 2, the
    // settings as they save alone, the season.
    const std::string body = Le32(GetScriptEngine().NativeFingerprint()) + std::string("\x02\0\0\0", 4) +
                             SettingsBytes(settings) + std::string("\x02\0\0\0", 4);
    const std::string expected =
        std::string("gsrz", 4) + std::string("\x80\0\0\0", 4) + Le32(Crc32(body.data(), body.size())) + body;
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.substr(0, 8), std::string("gsrz\x80\0\0\0", 8));
}

TEST_F(SavedGameHead, ReadsBackByTypeWithTheSeason) {
    for (int32_t type : {kSavedGameAdventure, kSavedGameSingle}) {
        SCOPED_TRACE(type);
        TSavedGameHead head;
        ASSERT_EQ(ReadHead(HeadBytes(type, settings, 3), &head), nullptr);
        EXPECT_EQ(head.version, kSavedGameVersion);
        EXPECT_EQ(head.type, type);
        ASSERT_TRUE(head.settings);
        if (type == kSavedGameAdventure) {
            EXPECT_NE(ZrCast<TZRGameAdvSettings>(head.settings.get()), nullptr);
        } else {
            EXPECT_NE(ZrCast<TZRGameSingleSettings>(head.settings.get()), nullptr);
        }
        EXPECT_EQ(head.settings->gamepath, "games/demo");
        EXPECT_EQ(head.settings->syncseed, 4242);
        EXPECT_EQ(head.settings->gamedata.season, 3);  // the season word wins over the settings'
    }
}

// Versions 112 to 114 have no season word: the settings' own season stays, and what follows the
// settings is read as the next item.
TEST_F(SavedGameHead, OlderVersionsHaveNoSeasonWord) {
    for (uint32_t version : {112u, 114u}) {
        SCOPED_TRACE(version);
        settings.gamedata.season = 2;
        std::string bytes = std::string("gsrz", 4) + Le32(version) + Le32(kSavedGameSingle) + SettingsBytes(settings) +
                            Le32(7);  // the language index in such a file
        TSavedGameHead head;
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        int32_t next = 0;
        ASSERT_EQ(PersistCatch([&] {
                      ReadSavedGameHead(s, &head);
                      s.PersistInt(next, "Language_index");
                  }),
                  nullptr);
        EXPECT_EQ(head.settings->gamedata.season, 2);
        EXPECT_EQ(next, 7);
        EXPECT_EQ(GetWorld().State().loadedVersion, version);
    }
}

// Refused heads: a wrong magic, a version this build cannot read (before the loaded version is
// touched), an unknown or replay type, and a file cut short anywhere in the head.
TEST_F(SavedGameHead, RefusesBadHeads) {
    const std::string good = HeadBytes(kSavedGameSingle, settings, 1);
    // Changed or cut, then sealed again: the check passes and the head's own rules refuse.
    auto sealed = [](std::string bytes) {
        SealSavedGame(bytes);
        return bytes;
    };
    auto with = [&](size_t at, const std::string& word) { return sealed(good.substr(0, at) + word + good.substr(at + 4)); };
    struct Case {
        const char* what;
        std::string bytes;
        ErrName error;
        bool versionTouched;
    };
    const Case cases[] = {
        {"magic in reading order", with(0, "zrsg"), ERR_INVALIDFORMAT, false},
        {"no magic at all", with(0, Le32(0)), ERR_INVALIDFORMAT, false},
        {"version 111", with(4, Le32(111)), ERR_INVALIDFORMAT, false},
        {"a later version", with(4, Le32(kSavedGameVersion + 1)), ERR_INVALIDFORMAT, false},
        // Compiled script code of another native table would call the wrong functions.
        {"other native table", with(12, Le32(GetScriptEngine().NativeFingerprint() ^ 1)), ERR_INVALIDFORMAT, false},
        {"type 0", with(16, Le32(0)), ERR_INVALIDFORMAT, true},
        {"replay type", with(16, Le32(kSavedGameReplay)), ERR_INVALIDFORMAT, true},
        {"type 4", with(16, Le32(4)), ERR_INVALIDFORMAT, true},
        {"empty", "", ERR_READFAIL, false},
        {"cut in the version", good.substr(0, 6), ERR_READFAIL, false},
        {"cut in the check word", good.substr(0, 10), ERR_READFAIL, false},
        {"cut in the settings", sealed(good.substr(0, 40)), ERR_READFAIL, true},
        {"cut before the season", sealed(good.substr(0, good.size() - 4)), ERR_READFAIL, true},
        // Not sealed again: the check refuses before anything behind it is read.
        {"cut, not sealed", good.substr(0, good.size() - 1), ERR_BADFILEFORMAT, false},
        {"one more byte", good + "x", ERR_BADFILEFORMAT, false},
        {"check word changed", good.substr(0, 8) + Le32(0) + good.substr(12), ERR_BADFILEFORMAT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetWorld().State().loadedVersion = 99;
        TSavedGameHead head;
        ErrName err = ReadHead(c.bytes, &head);
        ASSERT_NE(err, nullptr);
        // Error names compare by address; a cut text length may also read as a bad format.
        if (c.error == ERR_READFAIL) {
            EXPECT_TRUE(err == ERR_READFAIL || err == ERR_INVALIDFORMAT) << err;
        } else {
            EXPECT_EQ(err, c.error) << err;
        }
        EXPECT_EQ(GetWorld().State().loadedVersion, c.versionTouched ? kSavedGameVersion : 99u);
    }
}


// A file saved under another native table is refused before its settings are read, with a line
// that says why.
TEST_F(SavedGameHead, AnotherNativeTableIsRefusedWithAClearLine) {
    std::string bytes = HeadBytes(kSavedGameSingle, settings, 1);
    const std::string other = Le32(GetScriptEngine().NativeFingerprint() + 1);
    bytes.replace(12, 4, other);
    SealSavedGame(bytes);
    ClearFailureNote();
    TSavedGameHead head;
    EXPECT_EQ(ReadHead(bytes, &head), ERR_INVALIDFORMAT);
    EXPECT_NE(FailureNote().find("script functions differ"), std::string::npos) << FailureNote();
    EXPECT_FALSE(head.settings);
}

// A sealed head with any one bit changed behind the version is refused by the check, before the
// loaded version or anything else is touched. A version 117 file has no check word and reads as
// it did: the same change goes through to the readers.
TEST_F(SavedGameHead, TheCheckWordRefusesAnyChangedByteAndOlderFilesReadWithoutIt) {
    const std::string good = HeadBytes(kSavedGameSingle, settings, 1);
    for (size_t at = 8; at < good.size(); ++at) {
        for (uint8_t bit : {0x01, 0x80}) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ bit);
            GetWorld().State().loadedVersion = 99;
            TSavedGameHead head;
            EXPECT_EQ(ReadHead(bad, &head), ERR_BADFILEFORMAT) << "byte " << at;
            EXPECT_EQ(GetWorld().State().loadedVersion, 99u);
        }
    }
    // The same head as version 117 wrote it: no check word, no native fingerprint.
    const std::string old = good.substr(0, 4) + Le32(117) + good.substr(16);
    TSavedGameHead head;
    ASSERT_EQ(ReadHead(old, &head), nullptr);
    EXPECT_EQ(head.version, 117u);
    EXPECT_EQ(head.settings->gamepath, "games/demo");
    std::string changed = old;
    changed[old.size() - 4] = 3;  // the season word
    ASSERT_EQ(ReadHead(changed, &head), nullptr);
    EXPECT_EQ(head.settings->gamedata.season, 3);
}
