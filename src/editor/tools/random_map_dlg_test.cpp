#include "editor/tools/random_map_dlg.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/tools/edit_game_desktop_test_support.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "game/buildings/building.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/random_map_settings.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "menus/setup_catalogues.h"
#include "randommap/random_map.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/headless_game.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace random_map_dlg_test {

namespace fs = std::filesystem;

// Answers every question with `g_Answer` and records the texts shown.
int32_t g_Answer = kAnswerNo;
std::vector<std::string> g_Asked;
int32_t Answer(const char*, const char* text) {
    g_Asked.emplace_back(text ? text : "");
    return g_Answer;
}

int32_t IndexOfTemplate(const CZRRandomMapDlg& d, const char* file) {
    const std::vector<std::string>& paths = d.TemplatePaths();
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i].size() >= std::strlen(file) && paths[i].compare(paths[i].size() - std::strlen(file), std::string::npos, file) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

std::vector<std::string> Entries(CUIComboBox* combo) {
    std::vector<std::string> out;
    CUISList* list = combo ? combo->List() : nullptr;
    for (uint32_t i = 0; list && i < list->ItemCount(); ++i) out.emplace_back(list->Item(static_cast<int32_t>(i))->text);
    return out;
}

struct DialogDesk : editor_test::EditorDesktop {
    DialogDesk() {
        ResetSetupCatalogues();
        g_Asked.clear();
        SetEditorQuestionHook(Answer);
    }
    ~DialogDesk() {
        CloseRandomMapDialog();
        SetEditorQuestionHook(nullptr);
        ResetSetupCatalogues();
    }
    // Selects an entry as the user does: the combo's notice reaches the dialog through the queue.
    void Choose(CZRRandomMapDlg* d, uint32_t id, int32_t index) {
        d->Combo(id)->SetSelection(index, 1);
        Advance(0);
    }
    int32_t Selected(CZRRandomMapDlg* d, uint32_t id) { return d->Combo(id)->GetSelection(); }
};

uint32_t StateId(int32_t row) { return kIdRmStateFirst + static_cast<uint32_t>(row); }
uint32_t TeamId(int32_t row) { return kIdRmTeamFirst + static_cast<uint32_t>(row); }

TEST(RandomMapDialog, OpensFilledAndOnlyOnce) {
    DialogDesk d;
    CZRRandomMapDlg* dlg = OpenRandomMapDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(OpenRandomMapDialog(), dlg);
    EXPECT_EQ(d.env.desktop->FirstChild(), dlg);
    // Every template of the folder by its name, the boxes at their first entries.
    EXPECT_EQ(Entries(dlg->Combo(kIdRmTemplate)), (std::vector<std::string>{"Continent", "Highlands", "Isles"}));
    EXPECT_EQ(Entries(dlg->Combo(kIdRmSize)), (std::vector<std::string>{"Small", "Medium", "Large"}));
    EXPECT_EQ(d.Selected(dlg, kIdRmSize), 0);
    EXPECT_EQ(d.Selected(dlg, kIdRmSeason), 0);
    // Continent allows four players on a small map; the count starts at its second entry.
    EXPECT_EQ(Entries(dlg->Combo(kIdRmPlayerCount)), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(d.Selected(dlg, kIdRmPlayerCount), 1);
    for (int32_t row = 0; row < kRandomMapRows; ++row) {
        EXPECT_EQ(d.Selected(dlg, TeamId(row)), 0) << row;
        EXPECT_EQ(d.Selected(dlg, StateId(row)), row < 2 ? kRmNewRowState : 0) << row;
        EXPECT_EQ(dlg->Combo(StateId(row))->HasStyle(WS_DISABLED), row >= 2) << row;
    }
    for (uint32_t i = 0; i < 12; ++i) EXPECT_NE(dlg->GetControlAs<CUIButton>(kIdRmSwitchFirst + i)->ToggleState(), 0) << i;

    // The bar's command opens it through the editor hooks; closing hides it.
    dlg->Close();
    EXPECT_FALSE(dlg->HasStyle(WS_VISIBLE));
    InstallRandomMapDialog();
    EXPECT_TRUE(RunEditorCommand(kCmdRandomMap));
    SetRandomMapDialogOpener(nullptr);
    EXPECT_EQ(GetRandomMapDialog(), dlg);
    EXPECT_TRUE(dlg->HasStyle(WS_VISIBLE));
    dlg->SendEvent(dlg, BN_CLICK, kIdRmClose, 0);
    EXPECT_FALSE(dlg->HasStyle(WS_VISIBLE));
}

TEST(RandomMapDialog, TheTemplateAndSizeLimitThePlayerCount) {
    DialogDesk d;
    CZRRandomMapDlg* dlg = OpenRandomMapDialog();
    ASSERT_NE(dlg, nullptr);
    const int32_t continent = IndexOfTemplate(*dlg, "Continent.rm.xml");
    const int32_t highlands = IndexOfTemplate(*dlg, "Highlands.rm.xml");
    const int32_t isles = IndexOfTemplate(*dlg, "Isles.rm.xml");
    ASSERT_GE(continent, 0);
    ASSERT_GE(highlands, 0);
    ASSERT_GE(isles, 0);
    struct Case {
        int32_t templ, size, countBefore;  // the count's index chosen before the template
        int32_t entries, countAfter;
    };
    const Case cases[] = {
        {continent, 1, 7, 2, 1},  // Highlands small: 1 and 2, the last when 8 was chosen
        {continent, 1, 0, 2, 0},  // a choice still offered stays
        {isles, 1, 2, 4, 2},      // Highlands medium: 4 players
        {isles, 1, 7, 6, 5},      // Highlands large: 6
    };
    const int32_t sizes[] = {0, 0, 1, 2};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        d.Choose(dlg, kIdRmTemplate, c.templ);
        d.Choose(dlg, kIdRmSize, c.size);
        d.Choose(dlg, kIdRmPlayerCount, c.countBefore);
        ASSERT_EQ(d.Selected(dlg, kIdRmPlayerCount), c.countBefore) << i;
        d.Choose(dlg, kIdRmSize, sizes[i]);
        d.Choose(dlg, kIdRmTemplate, highlands);
        EXPECT_EQ(Entries(dlg->Combo(kIdRmPlayerCount)).size(), static_cast<size_t>(c.entries)) << i;
        EXPECT_EQ(d.Selected(dlg, kIdRmPlayerCount), c.countAfter) << i;
        // The rows follow the count.
        for (int32_t row = 0; row < kRandomMapRows; ++row)
            EXPECT_EQ(dlg->Combo(StateId(row))->HasStyle(WS_DISABLED), row > c.countAfter) << i << " row " << row;
    }
}

TEST(RandomMapDialog, RowsFollowTheCountAndTheirState) {
    DialogDesk d;
    CZRRandomMapDlg* dlg = OpenRandomMapDialog();
    ASSERT_NE(dlg, nullptr);
    d.Choose(dlg, kIdRmSize, 1);  // Continent medium: 8 players
    // Row 1 chosen as Roman, then the count raised from 2 to 4: only the new rows take the
    // fourth entry, rows beyond stay disabled and "Disabled".
    d.Choose(dlg, StateId(0), 2);
    d.Choose(dlg, kIdRmPlayerCount, 3);
    const int32_t states[] = {2, kRmNewRowState, kRmNewRowState, kRmNewRowState, 0, 0, 0, 0};
    for (int32_t row = 0; row < kRandomMapRows; ++row) {
        EXPECT_EQ(d.Selected(dlg, StateId(row)), states[row]) << row;
        EXPECT_EQ(dlg->Combo(TeamId(row))->HasStyle(WS_DISABLED), row >= 4) << row;
        EXPECT_EQ(dlg->FindChild(TeamId(row) + kIdRmTeamTextOffset)->HasStyle(WS_DISABLED), row >= 4) << row;
    }
    // Lowering the count disables the rows again.
    d.Choose(dlg, kIdRmPlayerCount, 0);
    EXPECT_EQ(d.Selected(dlg, StateId(0)), 2);
    EXPECT_EQ(d.Selected(dlg, StateId(1)), 0);
    EXPECT_TRUE(dlg->Combo(StateId(1))->HasStyle(WS_DISABLED));

    // A state change shows or hides the row's team box, on its page and across page changes.
    dlg->ShowPage(2);
    d.Choose(dlg, kIdRmPlayerCount, 1);
    EXPECT_TRUE(dlg->Combo(TeamId(1))->HasStyle(WS_VISIBLE));
    d.Choose(dlg, StateId(1), 0);
    EXPECT_FALSE(dlg->Combo(TeamId(1))->HasStyle(WS_VISIBLE));
    dlg->ShowPage(1);
    dlg->ShowPage(2);
    EXPECT_FALSE(dlg->Combo(TeamId(1))->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(dlg->Combo(TeamId(0))->HasStyle(WS_VISIBLE));
    dlg->ShowPage(1);
    d.Choose(dlg, StateId(1), 1);
    dlg->ShowPage(2);
    EXPECT_TRUE(dlg->Combo(TeamId(1))->HasStyle(WS_VISIBLE));
}

TEST(RandomMapDialog, TheControlsMakeTheSettings) {
    DialogDesk d;
    CZRRandomMapDlg* dlg = OpenRandomMapDialog();
    ASSERT_NE(dlg, nullptr);
    d.Choose(dlg, kIdRmTemplate, IndexOfTemplate(*dlg, "Isles.rm.xml"));
    d.Choose(dlg, kIdRmSize, 2);
    d.Choose(dlg, kIdRmPlayerCount, 2);
    d.Choose(dlg, StateId(0), 1);
    d.Choose(dlg, TeamId(0), 2);
    d.Choose(dlg, StateId(1), 2);
    CZRRandomMapSettings s;
    dlg->BuildSettings(&s);
    EXPECT_EQ(s.templateName, dlg->TemplatePaths()[static_cast<size_t>(IndexOfTemplate(*dlg, "Isles.rm.xml"))]);
    EXPECT_EQ(s.mapsize, 32768);
    const uint8_t races[] = {0, 1, 2, 255, 255, 255, 255, 255};
    const uint8_t teams[] = {2, 0, 0, 255, 255, 255, 255, 255};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s.race[i], races[i]) << i;
        EXPECT_EQ(s.teams[i], teams[i]) << i;
    }
    // Every ticked button leaves its content in; with none ticked every switch is on.
    for (int32_t v : s.switches) EXPECT_EQ(v, 0);
    dlg->GetControlAs<CUIButton>(kIdRmSwitchFirst + 9)->SetToggleState(0, 1);
    dlg->BuildSettings(&s);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(s.switches[i], i == 9 ? 1 : 0) << i;
    for (uint32_t i = 0; i < 12; ++i) dlg->GetControlAs<CUIButton>(kIdRmSwitchFirst + i)->SetToggleState(0, 1);
    dlg->BuildSettings(&s);
    for (int32_t v : s.switches) EXPECT_EQ(v, 1);
    EXPECT_EQ(CheckRandomMapSettings(s), nullptr);
}

TEST(RandomMapDialog, NoToTheQuestionGeneratesNothing) {
    DialogDesk d;
    CZRRandomMapDlg* dlg = OpenRandomMapDialog();
    ASSERT_NE(dlg, nullptr);
    g_Answer = kAnswerNo;
    CZRMap* before = GetWorld().GetMap();
    dlg->SendEvent(dlg, BN_CLICK, kIdRmGenerate, 0);
    ASSERT_EQ(g_Asked.size(), 1u);
    EXPECT_EQ(g_Asked[0], kRandomMapQuestion);
    EXPECT_EQ(GetWorld().GetMap(), before);
    EXPECT_FALSE(IsEditorModified());
    // The dialog stays open for another choice.
    EXPECT_TRUE(dlg->HasStyle(WS_VISIBLE));
}

// ---- generating in a running edit game

uint32_t Fnv(const std::string& bytes, uint32_t h) {
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

// The current map as the map writers write it (grids and objects), hashed file by file in name
// order: names and bytes, as `zrdev map random` hashes the folder it writes.
uint32_t MapHash() {
    const fs::path dir = fs::temp_directory_path() / ("zr_rmhash_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    uint32_t h = 2166136261u;
    CZRMap* map = GetWorld().GetMap();
    if (map && MountOSFolder("MapOut/", dir.string()) == nullptr) {
        CZRMapFiles files(*map);
        EXPECT_EQ(files.Save("MapOut/terrain"), nullptr);
        EXPECT_EQ(WriteMapObjXMLFile("MapOut/map.obj.xml"), nullptr);
        UnmountFileService("MapOut/");
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path());
        std::sort(names.begin(), names.end());
        for (const fs::path& f : names) {
            std::ifstream in(f, std::ios::binary);
            h = Fnv(f.filename().string(), h);
            h = Fnv(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), h);
        }
    }
    fs::remove_all(dir);
    return h;
}

class EditorRandomMap : public editor_test::EditGameOnDesktop {
protected:
    // A template whose picture is missing: it is listed, and generation fails on it.
    void PrepareContent(const fs::path& root) override {
        std::ofstream(root / "data/RandomMap/Broken.rm.xml")
            << "<map-template name=\"Broken\">\n\t<limit map-size=\"small\" max-players=\"2\"/>\n"
               "\t<bitmap file=\"missing.bmp\"/>\n</map-template>\n";
    }
    void TearDown() override {
        CloseRandomMapDialog();
        SetRandomMapSeedForTests(std::nullopt);
        EditGameOnDesktop::TearDown();
    }
    // The dialog set to a template for two players on a small map, on teams 1 and 2.
    CZRRandomMapDlg* TwoPlayers(const char* file) {
        CZRRandomMapDlg* dlg = OpenRandomMapDialog();
        if (!dlg) return nullptr;
        const int32_t t = IndexOfTemplate(*dlg, file);
        EXPECT_GE(t, 0) << file;
        dlg->Combo(kIdRmTemplate)->SetSelection(t, 0);
        dlg->OnTemplateOrSize();
        dlg->Combo(kIdRmPlayerCount)->SetSelection(1, 0);
        dlg->OnPlayerCount();
        dlg->Combo(TeamId(0))->SetSelection(1, 0);
        dlg->Combo(TeamId(1))->SetSelection(2, 0);
        return dlg;
    }
};

TEST_F(EditorRandomMap, GeneratesTheMapOfTheSettingsAndFitsTheGameToIt) {
    CZREditGame* editor = StartEditor("packs/emptyscn");
    ASSERT_NE(editor, nullptr);
    const uint32_t emptyHash = MapHash();
    CZRRandomMapDlg* dlg = TwoPlayers("Highlands.rm.xml");
    ASSERT_NE(dlg, nullptr);
    dlg->Combo(kIdRmSeason)->SetSelection(2, 0);
    // The settings are those of `zrdev map random --size 8192 --players 2` on the template.
    CZRRandomMapSettings fromDialog;
    dlg->BuildSettings(&fromDialog);
    CZRRandomMapSettings asTool;
    SetDefaultRandomMapSettings(&asTool, fromDialog.templateName);
    asTool.mapsize = 8192;
    for (int32_t i = 0; i < 8; ++i) {
        asTool.teams[i] = i < 2 ? static_cast<uint8_t>(i + 1) : CZRRandomMapSettings::kNoSlot;
        asTool.race[i] = i < 2 ? kRandomMapRaceRandom : CZRRandomMapSettings::kNoSlot;
    }
    EXPECT_TRUE(fromDialog == asTool);

    constexpr uint32_t kSeed = 4711;
    SetRandomMapSeedForTests(kSeed);
    answer = kAnswerYes;
    CZRMap* before = GetWorld().GetMap();
    dlg->SendEvent(dlg, BN_CLICK, kIdRmGenerate, 0);
    ASSERT_EQ(asked.size(), 1u) << (asked.size() > 1 ? asked[1] : "");
    CZRMap* made = GetWorld().GetMap();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, before);
    EXPECT_TRUE(IsEditorModified());
    EXPECT_FALSE(dlg->HasStyle(WS_VISIBLE));
    EXPECT_EQ(made->GetBounds().right - made->GetBounds().left + 1, 8192);
    EXPECT_EQ(editor->mapDesc.sizex, 8192);
    EXPECT_EQ(editor->GetSettings()->sizex, 8192);
    EXPECT_EQ(editor->gameDesc.season, 3);
    const uint32_t hash = MapHash();
    EXPECT_NE(hash, emptyHash);

    // Start points: each used player's town hall, its x and screen row.
    int32_t halls = 0;
    std::vector<uint16_t> handles;
    for (int32_t i = 0; i < made->GetSettlementCount(); ++i) {
        CZRSettlementBase* s = made->GetSettlement(i);
        if (!s) continue;
        s->GetBuildingHandles(&handles);
        for (uint16_t h : handles) {
            CZRBuilding* b = FindBuilding(h);
            if (!b || !b->GetScriptClass() || !b->GetScriptClass()->IsHeirOf("BaseTownhall")) continue;
            ++halls;
            const CZRPlayerData* setup = editor->GetPlayerSetup(b->GetPlayer());
            ASSERT_NE(setup, nullptr);
            EXPECT_EQ(setup->startx, b->x);
            EXPECT_EQ(setup->starty, ((b->y * 181) >> 8) - made->GetHeight(b->x, b->y));
            // The map's start point is the local player's town hall, where the map opens again.
            if (b->GetPlayer() == editor->GetLocalPlayerIndex()) {
                EXPECT_EQ(editor->mapDesc.startx, b->x);
                EXPECT_EQ(editor->mapDesc.starty, b->y);
            }
        }
    }
    EXPECT_GE(halls, 2);
    for (int32_t i = 0; i < 8; ++i) {
        const CZRPlayerData* setup = editor->GetPlayerSetup(i);
        if (i < 2) {
            EXPECT_EQ(setup->control, 2) << i;
            EXPECT_TRUE(setup->race == 0 || setup->race == 1) << i;
        } else {
            EXPECT_EQ(setup->control, 4) << i;
            EXPECT_EQ(setup->race, 2) << i;
        }
    }

    // The same settings and seed through the generator alone (as the tool runs it) make the same
    // map.
    GetWorld().State().syncRandom.SetSeed(kSeed);
    ASSERT_EQ(editor->SetSeason(1), nullptr);
    ASSERT_EQ(GenerateRandomMap(asTool), nullptr);
    ASSERT_EQ(editor->SetSeason(3), nullptr);
    EXPECT_EQ(MapHash(), hash);
}

TEST_F(EditorRandomMap, AFailingTemplateLeavesTheMapAndThePack) {
    CZREditGame* editor = StartEditor("Scenarios/Fordvale");
    ASSERT_NE(editor, nullptr);
    CZRMap* before = GetWorld().GetMap();
    const uint32_t hash = MapHash();
    const std::string pack = editor->GetPackName();
    const int32_t season = editor->gameDesc.season;
    CZRPlayerData setup0 = *editor->GetPlayerSetup(0);

    CZRRandomMapDlg* dlg = TwoPlayers("Broken.rm.xml");
    ASSERT_NE(dlg, nullptr);
    dlg->Combo(kIdRmSeason)->SetSelection(2, 0);
    // No to the question: nothing happens.
    answer = kAnswerNo;
    EXPECT_FALSE(dlg->Generate());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(GetWorld().GetMap(), before);
    EXPECT_EQ(MapHash(), hash);
    // Yes, and the template fails: the message, and everything as it was.
    answer = kAnswerYes;
    EXPECT_FALSE(dlg->Generate());
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], kRandomMapFailedText);
    EXPECT_EQ(GetWorld().GetMap(), before);
    EXPECT_EQ(MapHash(), hash);
    EXPECT_EQ(editor->GetPackName(), pack);
    EXPECT_EQ(editor->mapName, "Fordvale");
    EXPECT_EQ(editor->gameDesc.season, season);
    EXPECT_EQ(editor->GetPlayerSetup(0)->startx, setup0.startx);
    EXPECT_EQ(editor->GetPlayerSetup(0)->control, setup0.control);
    EXPECT_FALSE(IsEditorModified());
    EXPECT_FALSE(GetShell().loadRequest);
    // The map still saves into the open pack.
    EXPECT_EQ(editor->SaveMap(), nullptr);

    // A record the generator refuses touches nothing either.
    CZRRandomMapSettings bad;
    SetDefaultRandomMapSettings(&bad, dlg->TemplatePaths()[0]);
    bad.mapsize = 1000;
    const uint32_t state = GetWorld().State().syncRandom.GetSeed();
    EXPECT_EQ(GenerateEditorRandomMap(*editor, bad, 2), ERR_BADPARAMS);
    EXPECT_EQ(GetWorld().GetMap(), before);
    EXPECT_EQ(GetWorld().State().syncRandom.GetSeed(), state);
    EXPECT_EQ(MapHash(), hash);
}

}  // namespace random_map_dlg_test
