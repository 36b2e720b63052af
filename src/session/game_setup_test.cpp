#include "session/game_setup.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/bfhp.h"
#include "engine/files/compressed_file.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/rl_cache.h"
#include "game/movement/formation_types.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/units/attack_bonus.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "script/environment.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "session/basic_game.h"

#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace game_setup_test {

namespace fs = std::filesystem;

using session_test_util::Capture;
using session_test_util::CountLines;
std::vector<std::string>& g_Lines = session_test_util::CapturedLines();

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(const char* path) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(path, FILE_READ, &err);
    if (!f) return std::string("<") + (err ? err : "null") + ">";
    std::string text(f->GetSize(), '\0');
    uint32_t got = 0;
    f->Read(text.data(), static_cast<uint32_t>(text.size()), &got);
    return text;
}

// A copy of the shipped content in a folder of its own, mounted as the root of the file layer;
// each test changes what it needs.
class GameSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_game_setup_");
        g_Lines.clear();
        oldSink = SetDebugOutputSink(Capture);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
    }
    void TearDown() override {
        if (moduleStarted) EndGameModule();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        SetDebugOutputSink(oldSink);
        fs::remove_all(root);
    }
    void StartModule() {
        ASSERT_EQ(StartGameModule(), nullptr);
        moduleStarted = true;
    }
    // Nothing that InitGame makes is left.
    void ExpectNothingLeft(const char* what) {
        EXPECT_EQ(GetAttackBonusTable(), nullptr) << what;
        EXPECT_EQ(GetFormationRegistry(), nullptr) << what;
        EXPECT_EQ(GetEnvironment(), nullptr) << what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(GetGameScheduler(i), nullptr) << what;
        EXPECT_EQ(GetBasicGame().GetScheduler(0), nullptr) << what;
        EXPECT_EQ(session_test_util::CountHandleLeaks(), 0u) << what;
    }

    fs::path root;
    DebugOutputSink oldSink = nullptr;
    bool moduleStarted = false;
};

// The program's services: the configured mounts, the compressed opener and the scope trace come
// up together and go again.
TEST_F(GameSetUp, ServicesMountTheConfigurationAndInstallTheCompressedOpener) {
    CHashIni config(32, 128);
    config.SetString("mount", "pk/", "Trans data/");
    const FileOpenerFn previous = GetFileOpener();
    const int mounts = GetMountCount();
    EXPECT_EQ(StartGameServices(&config), nullptr);
    EXPECT_EQ(GetFileOpener(), &CompressedFileOpen);
    EXPECT_NE(GetScopeTrace(), nullptr);
    EXPECT_EQ(GetMountCount(), mounts + 1);
    EXPECT_EQ(ReadAll("pk/settings.xml"), ReadAll("data/settings.xml"));
    StopGameServices(&config);
    EXPECT_EQ(GetFileOpener(), previous);
    EXPECT_EQ(GetMountCount(), mounts);
    EXPECT_EQ(GetScopeTrace(), nullptr);
    DeleteRLCache();

    // A mount that fails is answered; the other services still come up.
    CHashIni bad(32, 128);
    bad.SetString("mount", "nowhere/", "HPFS no-such-pack.bfhp");
    EXPECT_NE(StartGameServices(&bad), nullptr);
    EXPECT_EQ(GetFileOpener(), &CompressedFileOpen);
    StopGameServices(&bad);
    DeleteRLCache();
}

// The module registers every callback of the list in order: the list's last module's natives are
// the last ones, and the command descriptions are installed.
TEST_F(GameSetUp, ModuleStartRegistersTheListAndTheCommands) {
    StartModule();
    EXPECT_NE(GetClassRegistry(), nullptr);
    ASSERT_NE(GetWorld().GetCmdRegistry(), nullptr);
    EXPECT_NE(GetSCRegistry(), nullptr);
    const CScriptEngine& e = GetScriptEngine();
    EXPECT_EQ(e.Names()->NativeName(e.NativeCount() - 1), "bool Hero::IsArmyOutside(Hero)");
    EndGameModule();
    moduleStarted = false;
    EXPECT_EQ(GetWorld().GetCmdRegistry(), nullptr);
    EXPECT_EQ(GetSCRegistry(), nullptr);
    EXPECT_EQ(GetClassRegistry(), nullptr);

    // Without the command descriptions the start fails with the reader's error; the end still
    // undoes what was made.
    fs::remove(root / "data/commands.xml");
    EXPECT_NE(StartGameModule(), nullptr);
    EXPECT_EQ(GetWorld().GetCmdRegistry(), nullptr);
    EndGameModule();
    EXPECT_EQ(GetSCRegistry(), nullptr);
}

// On the fixture folder (which has no "data/scdebug.xml") the game's managers come up, the data
// is loaded, and DoneGame takes everything down again.
TEST_F(GameSetUp, InitGameAndDoneGameOnAFixtureFolder) {
    ASSERT_FALSE(fs::exists(root / "data/scdebug.xml"));
    StartModule();
    CZRBasicGame& game = GetBasicGame();
    ASSERT_EQ(game.InitGame(), nullptr);
    ASSERT_NE(GetAttackBonusTable(), nullptr);
    ASSERT_NE(GetFormationRegistry(), nullptr);
    EXPECT_GT(GetFormationRegistry()->GetCount(), 0u);
    EXPECT_NE(GetEnvironment(), nullptr);
    EXPECT_EQ(GetGameScheduler(0), game.GetScheduler(0));
    EXPECT_EQ(GetGameScheduler(1), game.GetScheduler(1));
    EXPECT_NE(GetScriptLibrary().Find("data/pathfinderinit.zs"), nullptr);
    EXPECT_NE(GetSCRegistry()->FindClass("Worker"), nullptr);
    EXPECT_EQ(CountLines("Errors while resolving CmdMaps"), 0u);
    EXPECT_EQ(game.DoneGame(), 0);
    ExpectNothingLeft("after a successful set-up");
}

TEST_F(GameSetUp, ABrokenCommandMapIsLoggedOnceAndTheGameGoesOn) {
    const fs::path commands = root / "data/commands.xml";
    std::ifstream in(commands);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("target=\"Unit\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "target=\"NoSuchClass\"");
    WriteFile(commands, text);
    StartModule();
    CZRBasicGame& game = GetBasicGame();
    EXPECT_EQ(game.InitGame(), nullptr);
    EXPECT_EQ(CountLines("Errors while resolving CmdMaps : The game can be resumed, but some commands may not work as expected"),
              1u);
    game.DoneGame();
}

// Each failing step answers its error at once; DoneGame afterwards leaves no manager, scheduler or
// handle behind, and the game module stays usable for the next game.
TEST_F(GameSetUp, AFailedSetUpIsUndoneByDoneGame) {
    struct Case {
        const char* what;
        std::string path;     // removed, or replaced by `content`
        const char* content;  // null: removed
        ErrName expected;     // null: any error
    };
    const Case cases[] = {
        {"no class folder", "data/classes", nullptr, nullptr},
        {"no bonus table", "data/bonus.xml", nullptr, nullptr},
        {"broken formations", "data/formations.xml", "<Formations><FormationClass", nullptr},
        {"no path finder script", "data/pathfinderinit.zs", nullptr, ERR_WHATAMESS},
    };
    const fs::path saved = root.string() + "_saved";
    fs::remove_all(saved);
    fs::copy(root / "data", saved, fs::copy_options::recursive);
    StartModule();
    for (const Case& c : cases) {
        fs::remove_all(root / "data");
        fs::copy(saved, root / "data", fs::copy_options::recursive);
        if (c.content) WriteFile(root / c.path, c.content);
        else fs::remove_all(root / c.path);
        // A new registry for each game: the class files are read once per registry.
        CreateSCRegistry();
        ResetBasicGame();
        CZRBasicGame& game = GetBasicGame();
        const ErrName err = game.InitGame();
        EXPECT_NE(err, nullptr) << c.what;
        if (c.expected) {
            EXPECT_EQ(err, c.expected) << c.what;
        }
        game.DoneGame();
        ExpectNothingLeft(c.what);
    }
    fs::remove_all(saved);
}

namespace {

// A folder whose files can be read but not opened for writing, as a read-only file is for the
// program.
class CReadOnlyFolder : public COSFileService {
public:
    using COSFileService::COSFileService;
    std::unique_ptr<CFile> Open(const char* name, uint16_t mode, ErrName* outErr) override {
        if (mode & (FILE_WRITE | FILE_CREATE)) {
            if (outErr) *outErr = ERR_ACCESSDENIED;
            return nullptr;
        }
        return COSFileService::Open(name, mode, outErr);
    }
};

// A block file with "game.xml" and a folder "Maps" in its tree, made through the mounts.
void MakePack(const char* path) {
    auto pool = std::make_unique<CBFHP>();
    ASSERT_EQ(pool->CreateFile(path, 1024), nullptr);
    CHPFS hp(std::move(pool));
    ASSERT_EQ(hp.GetInitError(), nullptr);
    ASSERT_EQ(hp.MkDir("", "Maps"), nullptr);
    std::unique_ptr<CFile> f = hp.Open("game.xml", FILE_WRITE | FILE_CREATE | FILE_REPLACE);
    ASSERT_NE(f, nullptr);
    uint32_t written = 0;
    ASSERT_EQ(f->Write("<game name=\"Packed\"/>", 21, &written), nullptr);
}

}  // namespace

TEST_F(GameSetUp, MountGamePackMountsABlockFileAndRefusesOthers) {
    fs::create_directories(root / "packs");
    MakePack("packs/game.bfhp");
    CBFHP* pool = nullptr;
    CFileService* service = nullptr;
    bool readOnly = true;
    const int mounts = GetMountCount();
    ASSERT_EQ(MountGamePack("packs/game", &pool, &service, &readOnly), nullptr);
    EXPECT_FALSE(readOnly);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(FindMount("CurrentGame/game.xml"), service);
    EXPECT_EQ(ReadAll("CurrentGame/game.xml"), "<game name=\"Packed\"/>");
    UnmountGamePack(&pool, &service, &readOnly);
    EXPECT_EQ(GetMountCount(), mounts);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(pool, nullptr);

    // Read-only: mounted all the same, and said so.
    ASSERT_EQ(MountFileService("ro/", std::make_unique<CReadOnlyFolder>(root.string())), nullptr);
    ASSERT_EQ(MountGamePack("ro/packs/game", &pool, &service, &readOnly), nullptr);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(ReadAll("CurrentGame/game.xml"), "<game name=\"Packed\"/>");
    UnmountGamePack(&pool, &service, &readOnly);
    EXPECT_FALSE(readOnly);

    // Refused: nothing stays mounted.
    WriteFile(root / "packs/wrong.bfhp", std::string("HPFX") + std::string(60, '\0'));
    WriteFile(root / "packs/short.bfhp", "HP");
    WriteFile(root / "packs/damaged.bfhp", std::string("HPFS") + std::string(28, '\xff'));
    struct Case {
        const char* name;
        ErrName expected;  // null: any error
    };
    const int before = GetMountCount();
    for (const Case& c : {Case{"packs/wrong", ERR_UNKNOWN}, Case{"packs/short", ERR_UNKNOWN},
                          Case{"packs/missing", ERR_FILENOTFOUND}, Case{"packs/damaged", nullptr}}) {
        const ErrName err = MountGamePack(c.name, &pool, &service, &readOnly);
        EXPECT_NE(err, nullptr) << c.name;
        if (c.expected) {
            EXPECT_EQ(err, c.expected) << c.name;
        }
        EXPECT_EQ(GetMountCount(), before) << c.name;
        EXPECT_EQ(service, nullptr) << c.name;
        EXPECT_EQ(FindMount("CurrentGame/game.xml"), FindMount("")) << c.name;
    }
}

TEST_F(GameSetUp, EnumerateMapsListsTheMapFoldersByName) {
    WriteFile(root / "game/Maps/alpha/map.xml", "<map name=\"Alpha &amp; Co\" descr=\"first\"/>");
    WriteFile(root / "game/Maps/beta/map.xml", "<MAP Name=\"Beta\"><size x=\"64\" y=\"64\"/></MAP>");
    fs::create_directories(root / "game/Maps/empty");  // no map.xml: skipped with one line
    WriteFile(root / "game/Maps/notes.txt", "not a map");
    fs::create_directories(root / "game/NoMaps");

    std::map<std::string, std::string> table = {{"alpha", "old"}, {"kept", "Kept"}};
    g_Lines.clear();
    EXPECT_EQ(EnumerateMaps("game/Maps", &table), nullptr);
    const std::map<std::string, std::string> expected = {
        {"alpha", "Alpha & Co"}, {"beta", "Beta"}, {"kept", "Kept"}};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(CountLines("Error in map enumeration"), 1u);

    std::map<std::string, std::string> unchanged = {{"x", "y"}};
    EXPECT_EQ(EnumerateMaps("game/NoMaps", &unchanged), nullptr);
    EXPECT_EQ(unchanged.size(), 1u);

    g_Lines.clear();
    EXPECT_EQ(EnumerateMaps(std::string(1024, 'a').c_str(), &unchanged), ERR_BADPARAMS);
    EXPECT_EQ(CountLines("Path too long"), 1u);

    std::string name = "before";
    EXPECT_EQ(ReadMapName("game/Maps/alpha/map.xml", &name), nullptr);
    EXPECT_EQ(name, "Alpha & Co");
    // A file that breaks off after the map element still gives the name, with the parse error.
    WriteFile(root / "game/broken.xml", "<map name=\"Cut\"><size");
    EXPECT_NE(ReadMapName("game/broken.xml", &name), nullptr);
    EXPECT_EQ(name, "Cut");
}

}  // namespace game_setup_test
