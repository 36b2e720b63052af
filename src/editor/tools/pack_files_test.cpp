/*
 * Tests the pack helpers against real files in a scratch folder. The import test builds two packs
 * through the same mount layer that the import uses and reads the copies back by path. The
 * settings tests cover both routes of StoreLastMap: straight into the file, and through an open
 * menu frame that writes the file when it is deleted.
 */
#include "editor/tools/pack_files.h"

#include "engine/core/hash_ini.h"
#include "engine/files/bfhp.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "menus/menu_frame.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A new pack with one file "Maps/<map>/map.xml" per map, mounted at `prefix` (the caller
// unmounts it, which writes it out).
void MakePack(const char* path, const char* prefix, std::initializer_list<const char*> maps) {
    std::unique_ptr<CFile> file = FileOpen(path, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_NE(file, nullptr);
    auto pool = std::make_unique<CBFHP>();
    ASSERT_EQ(pool->Create(std::move(file), 512), nullptr);
    ASSERT_EQ(MountFileService(prefix, std::make_unique<CHPFS>(std::move(pool))), nullptr);
    const std::string root = prefix;
    ASSERT_EQ(FileMkDir(root.c_str(), "Maps"), nullptr);
    for (const char* map : maps) {
        ASSERT_EQ(FileMkDir((root + "Maps/").c_str(), map), nullptr);
        std::unique_ptr<CFile> f = FileOpen((root + "Maps/" + map + "/map.xml").c_str(), FILE_READ | FILE_WRITE | FILE_CREATE);
        ASSERT_NE(f, nullptr);
        // The content is the folder's own name, so a test can tell which source folder ended up
        // under which number.
        ASSERT_EQ(f->Write(map, static_cast<uint32_t>(std::strlen(map))), nullptr);
    }
}

}  // namespace

// The highest number among "1", "2", "7" and "intro" is 7, so the two imported maps must become 8
// and 9, with no folder 10.
TEST(PackFiles, ImportNumbersOnFromTheHighestMapFolder) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.MakeFolder("scenarios"));
    MakePack("edited.bfhp", "CurrentGame/", {"1", "2", "7", "intro"});
    MakePack("scenarios/source.bfhp", "Source/", {"north", "south"});
    // The source must be written out and released before the import opens the same file. The
    // edited pack stays mounted, since it is the target of the copy.
    UnmountFileService("Source/");

    ASSERT_EQ(ImportMapsFromPack("source", false), nullptr);
    auto read = [](const char* path) {
        std::unique_ptr<CFile> f = FileOpen(path, FILE_READ);
        // A file that could not be opened gives an empty text, so the comparison below fails
        // instead of reading through a null pointer.
        std::string text(f ? f->GetSize() : 0, '\0');
        if (f) f->Read(text.data(), static_cast<uint32_t>(text.size()));
        return text;
    };
    EXPECT_EQ(read("CurrentGame/Maps/8/map.xml"), "north");
    EXPECT_EQ(read("CurrentGame/Maps/9/map.xml"), "south");
    EXPECT_FALSE(FileExists("CurrentGame/Maps/10/map.xml"));
    // The source is unmounted again; an unknown pack or a name that leaves the folder is refused.
    size_t length = 0;
    // Looks up a path below the import prefix. A mount left behind would match with the 9
    // characters of "Temp2398/".
    FindMount("Temp2398/x", nullptr, &length);
    EXPECT_NE(length, std::strlen(kImportMount));
    // This name passes the name check and fails only when the pack is opened, so any error will
    // do; the next one must be stopped by the check itself.
    EXPECT_NE(ImportMapsFromPack("missing", false), nullptr);
    EXPECT_EQ(ImportMapsFromPack("../scenarios/source", false), ERR_BADPARAMS);
    UnmountFileService("CurrentGame/");
}

// Covers each refused kind of character as well as blanks and a byte above 0x7F, which are
// allowed. Two dots are refused even inside a name, as in "x..y".
TEST(PackFiles, TypedNamesNameOneFileOfTheFolder) {
    const struct {
        const char* text;
        bool plain;
    } cases[] = {{"Fordvale", true}, {"my map 2", true}, {"caf\xE9", true}, {"", false}, {"a/b", false},
                 {"a\\b", false}, {"..", false}, {"x..y", false}, {"tab\there", false}, {"c:x", false}};
    for (const auto& c : cases) EXPECT_EQ(IsPlainPackName(c.text), c.plain) << c.text;
    EXPECT_FALSE(IsPlainPackName(nullptr));
}

TEST(PackFiles, TheLastPackIsRememberedInTheSettingsFile) {
    CScratchFolder scratch;
    // The unrelated section shows that storing the key loads the file and keeps its other
    // contents.
    ASSERT_TRUE(scratch.WriteFile("zrSettings.ini", "[Other]\r\nKey=1\r\n"));
    ASSERT_EQ(StoreLastMap("scenarios/Fordvale"), nullptr);
    CHashIni ini(32, 128);
    ASSERT_EQ(ini.Load("zrSettings.ini"), nullptr);
    char buffer[256] = {};
    ASSERT_EQ(ini.GetString("Editor", "LastMap", buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "scenarios/Fordvale");
    ASSERT_EQ(ini.GetString("Other", "Key", buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "1");
}

// While the front end's frame holds the user settings, the key goes into them: the file changes
// when the frame writes them, and the frame does not write an older copy over it.
TEST(PackFiles, TheLastPackGoesIntoTheOpenFramesSettings) {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("zrSettings.ini", "[Editor]\r\nLastMap=scenarios/Old\r\n"));
    std::unique_ptr<TZRBasicGameSettings> chosen;
    auto* frame = new CZRUIMenuFrame(nullptr, &chosen);
    SetMenuFrame(frame);
    ASSERT_EQ(StoreLastMap("adventures/Quest"), nullptr);
    char buffer[256] = {};
    ASSERT_EQ(frame->UserSettings()->GetString("Editor", "LastMap", buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "adventures/Quest");
    EXPECT_NE(scratch.ReadFile("zrSettings.ini").find("scenarios/Old"), std::string::npos) << "not yet written";
    // The frame is taken out of the global pointer before it is deleted, so that no lookup can
    // find a dead frame. The deletion then writes the settings that are loaded again below.
    SetMenuFrame(nullptr);
    delete frame;
    CHashIni ini(32, 128);
    ASSERT_EQ(ini.Load("zrSettings.ini"), nullptr);
    ASSERT_EQ(ini.GetString("Editor", "LastMap", buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "adventures/Quest");
}
