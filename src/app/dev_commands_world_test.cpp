#include "app/dev_commands.h"
#include "app/dev_commands_test_util.h"
#include "app/dev_commands_world.h"

#include "ai/global_ai_game.h"
#include "engine/core/debug_trace.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/map/decors.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/player.h"
#include "game/world/ports/console.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "object/handle_table.h"
#include "script/game/script_modules.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"
#include "view/map_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dev_commands_world_test {

namespace fs = std::filesystem;
using dev_commands_test_util::CLines;
using dev_commands_test_util::CPeers;
using V = std::vector<std::string>;

// The view as the commands reach it: a fixed visible rectangle and the last point centred on.
struct CView : IZRMapView {
    bool GetVisibleRect(TRect* rect) const override {
        *rect = TRect{0, 0, 639, 479};
        return true;
    }
    void CentreOnMapPoint(TPoint p) override { centred.push_back(p); }
    void InvalidateRect(const TRect& rect) override { dirty.push_back(rect); }
    std::vector<TPoint> centred;
    std::vector<TRect> dirty;
};

struct CHost : IZRUserInputHost {
    void Post(IEventTarget*, uint32_t, uint32_t, uint32_t) override {}
    void Cancel(IEventTarget*, uint32_t) override {}
    bool Shift() override { return false; }
    bool Ctrl() override { return false; }
    CZRView* View() override { return nullptr; }
    void SendCmd(CZRCmdBase* cmd) override { sent.emplace_back(cmd); }
    uint32_t NormalRandom(uint32_t) override { return 0; }
    bool ConstantText(const char*, const char*, std::string*) override { return false; }
    std::vector<std::unique_ptr<CZRCmdBase>> sent;
};

bool SwitchOn() { return true; }

// Every script object of a class on the map with its owner and position.
struct TPlaced {
    int32_t player;
    TPoint at;
    bool operator==(const TPlaced&) const = default;
};
std::vector<TPlaced> ObjectsOfClass(const char* cls) {
    std::vector<TPlaced> out;
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
        auto* so = ZrCast<CZRScriptObj>(ResolveObjRef({static_cast<uint16_t>(h), 0}));
        if (so && so->GetScriptClass() && so->GetScriptClass()->GetName() == cls)
            out.push_back({so->GetPlayer(), TPoint{so->x, so->y}});
    }
    return out;
}

// A game of the shipped content (the settings file's) with the developer commands in their slot,
// a controller whose selection the commands read, the console and the view captured.
class DevWorldGame : public ::testing::Test {
protected:
    virtual const char* SettingsFile() const { return "data/settings.xml"; }
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_devworld_");
        fs::create_directories(root / "developer");
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        FillDevCommandModuleSlot();
        SetDevCommandSwitchSource(SwitchOn);
        ASSERT_EQ(StartGameProgram(), nullptr);
        ASSERT_EQ(LoadSettingsFile(SettingsFile(), &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        game = GetCurrentGame();
        ASSERT_NE(game, nullptr);
        map = GetWorld().GetMap();
        ASSERT_NE(map, nullptr);
        input.SetHost(&host);
        input.SetupForPlayer(0);
        SetUserInputController(&input);
    }
    void TearDown() override {
        SetUserInputController(nullptr);
        if (CZRBasicGame* g = GetCurrentGame()) {
            if (g->mapLoaded) g->End();
            g->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        ResetScriptModuleSlots();
        SetDevCommandSwitchSource(nullptr);
        FreeMounts();
        fs::remove_all(root);
    }
    V Run(const char* statement) {
        console.lines.clear();
        const ErrName err = game->Prompt(statement);
        EXPECT_EQ(err, nullptr) << statement << ": " << (err ? err : "");
        return console.lines;
    }
    // The first unit and the first building of a player record.
    CZRScriptObj* First(uint32_t flag, int32_t player) {
        for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
            auto* so = ZrCast<CZRScriptObj>(ResolveObjRef({static_cast<uint16_t>(h), 0}));
            if (so && (so->dwFlags & flag) && so->GetPlayer() == player) return so;
        }
        return nullptr;
    }
    void Select(CZRMapObj* o) {
        input.ClearSelection(false);
        if (o) input.AddToSelection(o, false);
    }
    uint32_t Relation(int32_t from, int32_t to) { return game->GetPlayer(from)->GetRelation(to); }

    fs::path root;
    CZRBasicGame* game = nullptr;
    CZRMap* map = nullptr;
    CLines console;
    CView view;
    CHost host;
    CZRUserInput input;
};

TEST_F(DevWorldGame, DiplomacyChangesBothDirectionsOnlyForTwoDifferentPlayers) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    // Players 3 and 4 start without relations between them in the demo.
    ASSERT_EQ(Relation(2, 3), 0u);
    ASSERT_EQ(Relation(3, 2), 0u);
    uint32_t before[kGamePlayerCount][kGamePlayerCount];
    for (int32_t a = 0; a < kGamePlayerCount; ++a)
        for (int32_t b = 0; b < kGamePlayerCount; ++b) before[a][b] = Relation(a, b);
    for (const char* bad : {"_PlayersAlly(3, 3)", "_PlayersAlly(0, 3)", "_PlayersAlly(3, 17)", "_PlayersShareView(17, 3)",
                            "_PlayersMakeEnemies(-1, 2)"}) {
        const V lines = Run(bad);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_NE(lines[0].find("are not two different numbers from 1 to 16"), std::string::npos) << lines[0];
    }
    for (int32_t a = 0; a < kGamePlayerCount; ++a)
        for (int32_t b = 0; b < kGamePlayerCount; ++b) ASSERT_EQ(Relation(a, b), before[a][b]) << a << " " << b;

    struct Case {
        const char* statement;
        uint32_t want;
    };
    const Case cases[] = {
        {"_PlayersAlly(3, 4)", 0x01},         {"_PlayersShareControl(4, 3)", 0x21}, {"_PlayersShareView(3, 4)", 0x31},
        {"_PlayersShareSupport(3, 4)", 0x35}, {"_PlayersMakeEnemies(4, 3)", 0x34},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.statement), V{}) << c.statement;
        EXPECT_EQ(Relation(2, 3), c.want) << c.statement;
        EXPECT_EQ(Relation(3, 2), c.want) << c.statement;
    }
    // Others are left alone.
    EXPECT_EQ(Relation(2, 4), before[2][4]);
    EXPECT_EQ(Relation(4, 3), before[4][3]);
}

TEST_F(DevWorldGame, PlayersAndTheSelectionReaders) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    EXPECT_EQ(Run("pr(CurPlayer())"), V{"1"});
    for (const char* bad : {"SetPlayer(0)", "SetPlayer(17)", "SetPlayer(-5)"}) {
        const V lines = Run(bad);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_NE(lines[0].find("is not a player number from 1 to 16"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(game->GetLocalPlayerIndex(), 0);
    Run("SetPlayer(2)");
    EXPECT_EQ(game->GetLocalPlayerIndex(), 1);
    EXPECT_EQ(Run("pr(CurPlayer())"), V{"2"});
    Run("SetPlayer(1)");

    CZRScriptObj* unit = First(kMapObjUnit, 0);
    CZRScriptObj* building = First(kMapObjBuilding, 0);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(building, nullptr);
    const std::string u = std::to_string(unit->GetHandle());
    const char* readers = "pr(selu().IsValid); pr(selb().IsValid); pr(sels().IsValid);";
    Select(nullptr);
    EXPECT_EQ(Run(readers), (V{"false", "false", "false"}));
    EXPECT_EQ(Run("USR"), V{"UnitScriptRunning: no selection, man!"});
    EXPECT_EQ(Run("DebugSelected"), V{"The first selected object is not an unit!!!"});
    Select(unit);
    EXPECT_EQ(Run(readers), (V{"true", "false", "false"}));
    const V usr = Run("USR");
    ASSERT_EQ(usr.size(), 1u);
    EXPECT_EQ(usr[0].rfind("unit " + u + "(" + unit->GetScriptClass()->GetName() + ") is running ", 0), 0u) << usr[0];
    EXPECT_EQ(Run("DebugSelected"), V{});
    EXPECT_EQ(std::string(DebugTraceLast()).rfind("[Hnd:" + u + ", Pos:(", 0), 0u) << DebugTraceLast();
    const V lines = Run("DumpStats(selu())");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Max health = " + std::to_string(unit->maxhealth));
    EXPECT_EQ(lines[1], "Attack = (" + std::to_string(unit->minattack) + "-" + std::to_string(unit->maxattack) + ")");
    EXPECT_EQ(lines[5].rfind("Level = ", 0), 0u);
    EXPECT_EQ(lines[6], "");

    // A building: its settlement, and no stats.
    Select(building);
    EXPECT_EQ(Run(readers), (V{"false", "true", "true"}));
    EXPECT_EQ(Run("DumpStats(selb())"), V{});
}

TEST_F(DevWorldGame, PlacingNeedsAClassThatMakesAnObjectAndSpawnNeedsRoomForItsSquares) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    TZRPortScope<IZRMapView> views(GetWorld().Ports().view, &view);
    // No class, or a class whose objects have nothing to stand on the map with (no entity).
    const size_t areas = ObjectsOfClass("Area").size();
    for (const char* s : {"_Place(\"NoSuchClass\", 100, 100)", "_Place(\"Area\", 100, 100)"})
        EXPECT_EQ(Run(s), V{"Could not create object!"}) << s;
    EXPECT_EQ(ObjectsOfClass("Area").size(), areas);
    EXPECT_EQ(Run("_Place(\"GAxeman\", 100, 120)"), V{});
    EXPECT_EQ(ObjectsOfClass("GAxeman"), (std::vector<TPlaced>{{0, {100, 120}}}));
    // The demo map is 2048 units wide: the squares from x 2500 would stand nowhere.
    for (const char* s : {"Spawn(0, 2)", "Spawn(2147483647, 0)", "Spawn(-3, 2)"})
        EXPECT_EQ(Run(s), V{"Spawn: the squares do not fit on this map"}) << s;
    EXPECT_EQ(ObjectsOfClass("GAxeman").size(), 1u);
    EXPECT_TRUE(view.centred.empty());
}

class DevWorldLargeGame : public DevWorldGame {
protected:
    const char* SettingsFile() const override { return "data/marchlands.xml"; }
};

TEST_F(DevWorldLargeGame, SpawnMakesTheSquaresOfBothSidesAndCentresTheView) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    TZRPortScope<IZRMapView> views(GetWorld().Ports().view, &view);
    EXPECT_EQ(Run("Spawn(0, 2)"), V{});
    EXPECT_EQ(ObjectsOfClass("GAxeman"),
              (std::vector<TPlaced>{{0, {2500, 1700}}, {0, {2500, 1755}}, {0, {2555, 1700}}, {0, {2555, 1755}}}));
    EXPECT_EQ(view.centred, (std::vector<TPoint>{TPoint{3000, 1700}}));
    EXPECT_EQ(Run("Spawn(1, 0)"), V{});
    const std::vector<TPlaced> all = ObjectsOfClass("GAxeman");
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back(), (TPlaced{1, {3500, 1700}}));

    // The spawned units can be inspected like any other.
    CZRUnit* u = nullptr;
    for (uint32_t h = 0; h < kSyncHandleLimit && !u; ++h) {
        auto* o = ZrCast<CZRUnit>(ResolveObjRef({static_cast<uint16_t>(h), 0}));
        if (o && o->x == 2500 && o->y == 1700) u = o;
    }
    ASSERT_NE(u, nullptr);
    Select(u);
    ASSERT_EQ(Run("pr(selu().IsValid)"), V{"true"});
    const V anim = Run("pr(Unit::GetAnimState(selu()))");
    ASSERT_EQ(anim.size(), 1u);
    EXPECT_EQ(anim[0], std::to_string(u->IsAnimIdle() ? u->GetAnim() : u->GetAnimState().TargetAnim));
}

TEST_F(DevWorldGame, TheDiagnosticsTakeTheirArgumentsAndTheStatementGoesOn) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    TZRPortScope<IZRMapView> views(GetWorld().Ports().view, &view);
    const V lines = Run("int a; a = 7; SettlementCount(); LSA(); ESG(1, 2); GS(2); gmp(); TogglePtDraw(3); "
                        "DisablePtDraw(); EnablePtDraw(); AddFD(); RemFD(); ToggleLD(); GAIKAFD(); GAIKAFD(); "
                        "BlurTerrain(1); _DbgSel(); GetItem(\"none\"); ChangeFormation(\"none\"); pr(a);");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "7");
    ASSERT_GE(lines.size(), 1u + static_cast<size_t>(map->GetSettlementCount()));
    EXPECT_EQ(lines[0], "Settlement count: " + std::to_string(map->GetSettlementCount()));
    EXPECT_EQ(lines[1], "  6 building(s)");
    // Three views marked dirty by the point-draw switches.
    EXPECT_EQ(view.dirty.size(), 3u);
}

TEST_F(DevWorldGame, TheComputerPlayersDiagnosticsNameTheAreaAtTheViewCentre) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    EXPECT_EQ(Run("ESG(1, 2); GS(2);"), (V{"ESG: no computer player analysis or no view", "GS: no computer player analysis or no view"}));
    SetGlobalAI(BuildGlobalAI(*map));
    ASSERT_NE(GetGlobalAI(), nullptr);
    TZRPortScope<IZRMapView> views(GetWorld().Ports().view, &view);
    const TPoint centre = CZRView::ScreenToMap(319, 239);
    const std::string g = std::to_string(GetGlobalAI()->GetGAIKAAt(centre.x, centre.y));
    // No squads are listed anywhere yet, and no computer player runs in this game.
    EXPECT_EQ(Run("ESG(1, 0); ESG(1, 2); GS(2);"),
              (V{"Enemy squads in GAIKA " + g + " = 0", "Enemy squads in GAIKA " + g + " = 0", "GAIKA " + g + " is running nothing"}));
    SetGlobalAI(nullptr);
}

TEST_F(DevWorldGame, HeightsLightAndFlatGround) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    CZRTerrain* t = map->GetTerrain();
    ZRGridHeight& h = t->GetHeightGrid();
    ZRGridHeight& light = t->GetLightGrid();
    ZRGridNibble& types = t->GetTerrainGrid();
    const uint32_t W = h.GetWidth(), H = h.GetHeight();

    // FlatTerrain: every height 0, the light of flat ground (16) everywhere.
    h.Set(320, 320, 40);
    light.Set(320, 320, 3);
    EXPECT_EQ(Run("FlatTerrain"), V{});
    for (uint32_t y = 0; y < H; y += 32)
        for (uint32_t x = 0; x < W; x += 32) {
            ASSERT_EQ(h.Get(x, y), 0u) << x << "," << y;
            ASSERT_EQ(light.Get(x, y), 16u) << x << "," << y;
        }

    // One raised height cell at (5, 3). Four points see it, (5,3), (6,3), (5,4) and (6,4), and in
    // each terrain cell the last point visited decides: only the cell (2, 1), whose last point is
    // (5, 3), is marked sloped; (6, 3) lies in the cell (3, 1), whose last point (7, 3) is flat.
    for (uint32_t y = 0; y < types.GetHeight(); y += 64)
        for (uint32_t x = 0; x < types.GetWidth(); x += 64) types.Set(x, y, 5);
    h.Set(5 * 32, 3 * 32, 10);
    EXPECT_EQ(Run("ShowFlatTerrain"), V{});
    for (uint32_t y = 0; y < types.GetHeight(); y += 64)
        for (uint32_t x = 0; x < types.GetWidth(); x += 64)
            ASSERT_EQ(types.Get(x, y), x == 128 && y == 64 ? 0u : 11u) << x / 64 << "," << y / 64;
    EXPECT_NE(light.Get(5 * 32, 3 * 32), 16u);  // relit from the heights

    // RayOfLight: X above 16 only refuses; otherwise the light is computed.
    Run("FlatTerrain");
    EXPECT_EQ(Run("RayOfLight(17, 0, 10, 8)"), V{"Abe ti me buzikash s tezi parametri maj,a?"});
    EXPECT_EQ(light.Get(320, 320), 16u);
    EXPECT_EQ(Run("RayOfLight(16, 0, 10, 8)"), V{"BuildLight() executed!"});
    EXPECT_EQ(Run("PreLit"), V{"BuildLight()"});
    EXPECT_EQ(Run("DeepWater(1, 2, 3)"), V{"BuildDark() cannot be executed - the source has been commented. Ask Orlund!"});
}

TEST_F(DevWorldGame, PassabilityKeepsItsBorderAndDecorationCellsAreChecked) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    ZRGridPass& pass = map->GetPassGrid();
    const uint32_t W = pass.GetWidth(), H = pass.GetHeight();
    for (uint32_t y = 0; y < H; y += 16)
        for (uint32_t x = 0; x < W; x += 16) pass.Set(x, y, 1);
    EXPECT_EQ(Run("MakePassable"), V{});
    for (uint32_t y = 0; y < H; y += 16)
        for (uint32_t x = 0; x < W; x += 16) {
            const bool border = x < 16 || y < 16 || x >= W - 16 || y >= H - 16;
            ASSERT_EQ(pass.Get(x, y), border ? 1u : 0u) << x << "," << y;
        }

    // Two 16-bit cells per word, the even column in the low half.
    ZRGridDecor& decor = map->GetDecorGrid();
    const int32_t columns = static_cast<int32_t>(decor.GetWidth() / 64), rows = static_cast<int32_t>(decor.GetHeight() / 64);
    EXPECT_EQ(Run("InsDecor(4, 2, 0x1234); InsDecor(5, 2, 0xABCD);"), V{});
    const uint32_t* word = decor.GetData() + 2 * decor.GetWordsPerRow() + 2;
    EXPECT_EQ(*word, 0xABCD1234u);
    EXPECT_EQ(Run("DelDecor(4, 2)"), V{});
    EXPECT_EQ(*word, 0xABCD0000u);
    const std::vector<uint8_t> kept(reinterpret_cast<const uint8_t*>(decor.GetData()),
                                    reinterpret_cast<const uint8_t*>(decor.GetData()) + decor.GetCellBytes());
    for (const std::string& bad : std::vector<std::string>{"InsDecor(-1, 0, 7)", "InsDecor(" + std::to_string(columns) + ", 0, 7)",
                                  "InsDecor(0, " + std::to_string(rows) + ", 7)", "DelDecor(0, -1)",
                                  "DelDecor(" + std::to_string(columns) + ", " + std::to_string(rows) + ")"}) {
        const V lines = Run(bad.c_str());
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_NE(lines[0].find("is outside the decoration grid"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(std::memcmp(kept.data(), decor.GetData(), kept.size()), 0);
    EXPECT_EQ(Run("ClearDecors"), V{});
    EXPECT_EQ(*word, 0u);
}

TEST_F(DevWorldGame, ExportsGoToTheDeveloperFolderAndTheTerrainGridReadsBack) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    EXPECT_EQ(Run("ExportObjs(\"\")"), V{"ExportObjs: written to 'developer/exported.map.obj.xml'"});
    EXPECT_EQ(Run("ExportTerrain(\"\")"), V{"ExportTerrain: written to 'developer/exported.map.terrain.grid'"});
    EXPECT_EQ(Run("ExportTerrain(\"t.grid\")"), V{"ExportTerrain: written to 'developer/t.grid'"});
    EXPECT_GT(fs::file_size(root / "developer" / "exported.map.obj.xml"), 0u);

    ZRGridNibble read;
    std::unique_ptr<CFile> f = FileOpen("developer/t.grid", FILE_READ);
    ASSERT_TRUE(f);
    ASSERT_EQ(read.ReadFile(f.get()), nullptr);
    const ZRGridNibble& types = map->GetTerrain()->GetTerrainGrid();
    ASSERT_EQ(read.GetWidth(), types.GetWidth());
    ASSERT_EQ(read.GetHeight(), types.GetHeight());
    EXPECT_EQ(std::memcmp(read.GetData(), types.GetData(), types.GetCellBytes()), 0);

    for (const char* bad : {"ExportObjs(\"../x.xml\")", "ExportTerrain(\"/tmp/zr_devworld.grid\")"}) {
        const V lines = Run(bad);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_NE(lines[0].find("is not a plain file name"), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fs::exists(root / "x.xml"));
    EXPECT_FALSE(fs::exists("/tmp/zr_devworld.grid"));
}

TEST_F(DevWorldGame, WithPeersEveryLocalChangeIsRefusedAndTheFogTravelsAsACommand) {
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    CPeers peers;
    TZRPortScope<IZRNetwork> net(GetWorld().Ports().network, &peers);
    Select(First(kMapObjUnit, 0));
    const uint32_t relation = Relation(2, 3);
    ZRGridPass& pass = map->GetPassGrid();
    pass.Set(320, 320, 1);
    map->GetTerrain()->GetHeightGrid().Set(320, 320, 9);
    const size_t axemen = ObjectsOfClass("GAxeman").size();
    const char* refused[] = {
        "_Place(\"GAxeman\", 100, 100)", "Spawn(2, 2)", "SetPlayer(2)", "MakePassable", "RebuildPass",
        "FlatTerrain", "BlurTerrain(2)", "ShowFlatTerrain", "PreLit", "RayOfLight(1, 1, 1, 16)",
        "InsDecor(1, 1, 5)", "DelDecor(1, 1)", "RemoveDecors", "ClearDecors", "ExploreAll",
        "GetItem(\"x\")", "ChangeFormation(\"x\")", "_PlayersAlly(3, 4)", "_PlayersShareControl(3, 4)",
        "_PlayersShareView(3, 4)", "_PlayersShareSupport(3, 4)", "_PlayersMakeEnemies(3, 4)",
        "_SetNextSeason(\"winter\")", "_DbgSel",
    };
    const int32_t nextSeason = game->nextSeason;
    for (const char* s : refused) {
        const V lines = Run(s);
        ASSERT_EQ(lines.size(), 1u) << s;
        EXPECT_NE(lines[0].find("is not available in a network game"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(ObjectsOfClass("GAxeman").size(), axemen);
    EXPECT_EQ(game->GetLocalPlayerIndex(), 0);
    EXPECT_EQ(pass.Get(320, 320), 1u);
    EXPECT_EQ(map->GetTerrain()->GetHeightGrid().Get(320, 320), 9u);
    EXPECT_EQ(Relation(2, 3), relation);
    EXPECT_EQ(game->nextSeason, nextSeason);

    // The fog is toggled by a command of the local player that every computer runs.
    EXPECT_EQ(Run("ToggleFog"), V{});
    ASSERT_EQ(host.sent.size(), 1u);
    auto* fog = ZrCast<CZRCmdToggleFog>(host.sent[0].get());
    ASSERT_NE(fog, nullptr);
    const bool off = game->IsFogOff();
    console.lines.clear();
    fog->Execute();
    EXPECT_EQ(game->IsFogOff(), !off);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_NE(console.lines[0].find("toggles the fog"), std::string::npos) << console.lines[0];
}

}  // namespace dev_commands_world_test
