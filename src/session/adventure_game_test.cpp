// The demo adventure Twinvales on a copy of the content: its pack of left maps, the party's travel
// from Hillford to the inn of Riverend and back (the first map restored with the party's old
// handles), refused keys and missing entries, the adventure's own save packs, and a saved
// adventure that goes on with the same hashes once loaded.
#include "session/adventure_game.h"

#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/files/bfhp.h"
#include "engine/files/file.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/store_bin.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/queries/party_query.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/units/unit_links.h"
#include "game/world/player.h"
#include "game/map/exploration.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "game/objects/obj_list.h"
#include "scenario/note_log.h"
#include "session/adventure_pack.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/headless_game.h"
#include "session/presentation.h"
#include "session/saved_game_file.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/objects/obj_script_types.h"

namespace adventure_game_test {

namespace fs = std::filesystem;
using session_test_util::Capture;
using session_test_util::CountLines;

uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

CZRMapObj* ObjectOf(uint16_t handle) { return ResolveObjRef({handle, 0}); }

int64_t Distance(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return static_cast<int64_t>(ISqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

CZRMapObj* Named(const char* name) {
    CZRNamedObjQuery* q = GetNamedObjRegistry().FindNamedObj(name);
    return q ? q->GetObject() : nullptr;
}

std::vector<uint16_t> Party() { return GetWorld().State().partyList; }

class Adventure : public ::testing::Test {
protected:
    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_adventure_");
        session_test_util::CapturedLines().clear();
        oldSink = SetDebugOutputSink(Capture);
        session_test_util::ResetSessionProcess();
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        // The pack lives apart from the content, as in the user's data folder.
        fs::create_directories(root / "user");
        ASSERT_EQ(MountAdventurePackFolder((root / "user").string()), nullptr);
        SetPresentation(&presentation);
        ASSERT_EQ(StartGameProgram(), nullptr);
        programStarted = true;
        g_Now = 5000;
        SetGameMsClock(FakeNow);
    }
    void TearDown() override {
        if (CZRBasicGame* game = GetCurrentGame()) {
            if (game->mapLoaded) game->End();
            game->DoneGame();
        }
        SetGameMsClock(nullptr);
        if (programStarted) StopGameProgram();
        SetPresentation(nullptr);
        UnmountAdventurePackFolder();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        SetDebugOutputSink(oldSink);
        fs::remove_all(root);
    }

    CZRGameAdv* Start() {
        EXPECT_EQ(LoadSettingsFile("data/adventure.xml", &GetShell().settings), nullptr);
        EXPECT_EQ(CreateGameForSettings(), nullptr);
        EXPECT_EQ(StartCurrentGame(), nullptr);
        return dynamic_cast<CZRGameAdv*>(GetCurrentGame());
    }
    static uint32_t TickNumber(CZRBasicGame& game) {
        return game.Clock().GetTickEnd() / (static_cast<uint32_t>(game.Clock().GetSpeed()) * 150 / 1000);
    }
    // Plays frames of 50 ms for `ticks` more ticks; the hashes of each tick that began.
    static std::map<uint32_t, uint32_t> Play(CZRBasicGame& game, uint32_t ticks) {
        std::map<uint32_t, uint32_t> out;
        uint32_t count = game.Clock().GetTickCount();
        const uint32_t until = count + ticks;
        while (game.Clock().GetTickCount() < until) {
            g_Now += 50;
            EXPECT_EQ(game.Play(), nullptr);
            if (game.Clock().GetTickCount() != count) {
                count = game.Clock().GetTickCount();
                out[TickNumber(game)] = game.Hashes().Combined();
            }
        }
        return out;
    }
    // As the game loop changes maps: paused while the maps change, resumed after.
    ErrName Travel(CZRGameAdv& adv, const char* key, const char* entry) {
        adv.SetEntryName(entry);
        adv.Pause(0);
        const ErrName err = adv.ChangeMap(key);
        adv.Resume(0);
        return err;
    }
    std::string UserFile(const char* name) const {
        std::ifstream in(root / "user" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root;
    DebugOutputSink oldSink = nullptr;
    IZRPresentation presentation;
    bool programStarted = false;
};

// To Riverend (fresh) at the inn and back to Hillford at the gate: the party is placed by the
// entry's rules, Hillford comes back as it was left, and the returning members take back their
// old handles while their stand-ins in Hillford's store bin go.
TEST_F(Adventure, TravelsToAFreshMapAndBackRestoringTheFirst) {
    CZRGameAdv* adv = Start();
    ASSERT_NE(adv, nullptr);
    EXPECT_TRUE(GetWorld().State().adventure);
    const std::vector<uint16_t> party = Party();
    ASSERT_EQ(party.size(), 3u);
    CZRMapObj* leader = Named("Leader");
    ASSERT_NE(leader, nullptr);
    const uint16_t leaderHandle = static_cast<uint16_t>(leader->GetHandle());
    CZRGroupQuery* halls = GetGroupRegistry().FindGroup("TownHalls1");
    ASSERT_NE(halls, nullptr);
    const std::vector<uint16_t> hallHandles(halls->Handles().begin(), halls->Handles().end());
    // The player's numbered group 3 holds the party; it travels with it.
    CZRPlayer* me = adv->GetCurrentPlayer();
    ASSERT_NE(me, nullptr);
    me->groups[3].Clear();
    for (uint16_t h : party) me->groups[3].Add(h);
    auto sorted = [](std::vector<uint16_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    auto group3 = [&] { return sorted(me->groups[3].GetHandles()); };
    ASSERT_EQ(group3(), sorted(party));
    Play(*adv, 5);

    ASSERT_EQ(Travel(*adv, "Riverend", "RiverInn"), nullptr);
    EXPECT_EQ(adv->mapName, "Riverend");
    EXPECT_EQ(adv->GetVisitedMaps(), std::vector<std::string>{"Hillford"});
    EXPECT_TRUE(FileExists("AdvSave/Hillford.svg"));
    EXPECT_EQ(adv->GetPartyList(), nullptr);
    CZRMapObj* inn = Named("RiverInn");
    ASSERT_NE(inn, nullptr);
    const int32_t sight = inn->GetScriptClass()->m_sight, radius = inn->GetScriptClass()->m_radius;
    ASSERT_EQ(Party().size(), 3u);
    std::vector<TPoint> placed;
    for (uint16_t h : Party()) {
        CZRMapObj* o = ObjectOf(h);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->dwFlags & kMapObjPartyMember);
        EXPECT_LE(Distance(o->GetPos(), inn->GetPos()), sight);
        EXPECT_GE(Distance(o->GetPos(), inn->GetPos()), radius);
        placed.push_back(o->GetPos());
    }
    // Every member within 500 of one point: no two further apart than twice that.
    for (TPoint a : placed)
        for (TPoint b : placed) EXPECT_LE(Distance(a, b), 2 * kPartySpread);
    EXPECT_EQ(group3(), sorted(Party()));
    // The leader keeps its name on the new map.
    ASSERT_NE(Named("Leader"), nullptr);
    EXPECT_TRUE(Named("Leader")->dwFlags & kMapObjPartyMember);
    Play(*adv, 5);

    ASSERT_EQ(Travel(*adv, "Hillford", "HillGate"), nullptr);
    EXPECT_EQ(adv->mapName, "Hillford");
    EXPECT_EQ((adv->GetVisitedMaps()), (std::vector<std::string>{"Hillford", "Riverend"}));
    // Hillford as it was: its town hall group, the members' old handles, no stand-in left.
    halls = GetGroupRegistry().FindGroup("TownHalls1");
    ASSERT_NE(halls, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(halls->Handles().begin(), halls->Handles().end()), hallHandles);
    std::vector<uint16_t> back = Party();
    std::vector<uint16_t> sortedParty = party;
    std::sort(back.begin(), back.end());
    std::sort(sortedParty.begin(), sortedParty.end());
    EXPECT_EQ(back, sortedParty);
    EXPECT_EQ(Named("Leader"), ObjectOf(leaderHandle));
    for (uint16_t h : party) EXPECT_FALSE(GetStoreBin().Contains(h)) << h;
    EXPECT_EQ(group3(), sorted(party));
    CZRMapObj* gate = Named("HillGate");
    ASSERT_NE(gate, nullptr);
    for (uint16_t h : Party()) {
        ASSERT_NE(ObjectOf(h), nullptr);
        EXPECT_LE(Distance(ObjectOf(h)->GetPos(), gate->GetPos()), 300);
    }
    EXPECT_EQ(Play(*adv, 5).size(), 5u);
}

// The two soldiers of the party follow its hero. On the way their ties are cut; on arrival each is
// given "attach" with the hero and is back in the hero's army a few ticks later, on the fresh map
// and again on the way back.
TEST_F(Adventure, MembersAttachedToTheHeroFollowItAgainAfterArrival) {
    CZRGameAdv* adv = Start();
    ASSERT_NE(adv, nullptr);
    auto soldiers = [] {
        std::vector<CZRUnit*> out;
        for (uint16_t h : Party())
            if (auto* u = ZrCast<CZRUnit>(ObjectOf(h)); u && u != Named("Leader")) out.push_back(u);
        return out;
    };
    auto* hero = ZrCast<CZRUnit>(Named("Leader"));
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->AsArmyLeader(), nullptr);
    ASSERT_EQ(soldiers().size(), 2u);
    for (CZRUnit* u : soldiers()) ASSERT_EQ(u->AttachHero(hero), 1);
    Play(*adv, 3);

    for (const auto& [key, entry] : {std::pair{"Riverend", "RiverInn"}, std::pair{"Hillford", "HillGate"}}) {
        ASSERT_EQ(Travel(*adv, key, entry), nullptr);
        hero = ZrCast<CZRUnit>(Named("Leader"));
        ASSERT_NE(hero, nullptr);
        auto attached = [&] {
            int n = 0;
            for (CZRUnit* u : soldiers())
                if (u->GetHero() == hero && hero->AsArmyLeader()->HasArmyMember(static_cast<uint16_t>(u->GetHandle())))
                    ++n;
            return n;
        };
        EXPECT_EQ(attached(), 0) << key;  // the ties wait for the command to run
        for (int tick = 0; tick < 100 && attached() < 2; ++tick) Play(*adv, 1);
        EXPECT_EQ(attached(), 2) << key;
    }
}

// What the computer players hear while the party is stored.
struct TAIRecorder : IZRComputerPlayer {
    void OnObjectAdded(CZRMapObj* o) override { added.push_back(o); }
    void OnObjectRemoved(CZRMapObj* o) override { removed.push_back(o); }
    std::vector<CZRMapObj*> added, removed;
};

// Storing the party: the stand-ins left in the store bin are never announced to the computer
// players (both they and the travellers leave their player), and a follower of the hero that
// stays behind is let go instead of following the hero's stand-in.
TEST_F(Adventure, StoringThePartyHidesTheStandInsAndLetsTheHerosOtherFollowersGo) {
    CZRGameAdv* adv = Start();
    ASSERT_NE(adv, nullptr);
    auto* hero = ZrCast<CZRHero>(Named("Leader"));
    ASSERT_NE(hero, nullptr);
    const auto heroHandle = static_cast<uint16_t>(hero->GetHandle());
    std::vector<CZRUnit*> soldiers;
    for (uint16_t h : Party())
        if (auto* u = ZrCast<CZRUnit>(ObjectOf(h)); u && u != hero) soldiers.push_back(u);
    ASSERT_EQ(soldiers.size(), 2u);
    // The second soldier is no member: it stays on the map when the party leaves.
    CZRUnit* stays = soldiers[1];
    RemoveFromParty(stays);
    for (CZRUnit* u : soldiers) ASSERT_EQ(u->AttachHero(hero), 1);
    Play(*adv, 3);
    ASSERT_EQ(stays->GetHero(), hero);
    const std::vector<uint16_t> members = Party();
    ASSERT_EQ(members.size(), 2u);

    TAIRecorder ai;
    CZRPartyList party;
    {
        TZRPortScope<IZRComputerPlayer> scope(GetWorld().Ports().ai, &ai);
        adv->StoreParty(party);
    }
    GetWorld().State().partyList.clear();
    ASSERT_EQ(party.stored.size(), 2u);
    for (uint16_t h : members) {
        CZRMapObj* standIn = ObjectOf(h);
        ASSERT_NE(standIn, nullptr);
        EXPECT_TRUE(GetStoreBin().Contains(h)) << h;
        EXPECT_EQ(std::count(ai.added.begin(), ai.added.end(), standIn), 0) << h;
        EXPECT_GE(std::count(ai.removed.begin(), ai.removed.end(), standIn), 1) << h;
    }
    for (const CZRPartyList::TStored& s : party.stored)
        EXPECT_GE(std::count(ai.removed.begin(), ai.removed.end(), s.unit), 1);
    EXPECT_TRUE(ai.added.empty());

    // The follower left behind has no hero, and neither the traveller nor its stand-in counts it.
    EXPECT_EQ(stays->GetHeroHandle(), 0xFFFF);
    EXPECT_EQ(stays->GetHero(), nullptr);
    EXPECT_FALSE(hero->HasArmyMember(static_cast<uint16_t>(stays->GetHandle())));
    auto* standInHero = ZrCast<CZRHero>(ObjectOf(heroHandle));
    ASSERT_NE(standInHero, nullptr);
    EXPECT_NE(standInHero, hero);
    EXPECT_FALSE(standInHero->HasArmyMember(static_cast<uint16_t>(stays->GetHandle())));
    EXPECT_TRUE(stays->IsOnMap());
}

// A key the game does not know changes nothing; an entry that names nothing puts the party
// around the map's start point instead of losing it.
TEST_F(Adventure, UnknownKeyAndMissingEntryKeepThePartyWhole) {
    CZRGameAdv* adv = Start();
    ASSERT_NE(adv, nullptr);
    const std::vector<uint16_t> party = Party();
    Play(*adv, 3);
    EXPECT_EQ(Travel(*adv, "Nowhere", "RiverInn"), nullptr);
    EXPECT_EQ(adv->mapName, "Hillford");
    EXPECT_EQ(Party(), party);
    for (uint16_t h : party) EXPECT_TRUE(ObjectOf(h) && ObjectOf(h)->IsOnMap());
    EXPECT_TRUE(adv->GetVisitedMaps().empty());
    EXPECT_FALSE(FileExists("AdvSave/Hillford.svg"));

    session_test_util::CapturedLines().clear();
    ASSERT_EQ(Travel(*adv, "Riverend", "NoSuchEntry"), nullptr);
    EXPECT_EQ(adv->mapName, "Riverend");
    EXPECT_GE(CountLines("NoSuchEntry"), 1u);
    ASSERT_EQ(Party().size(), 3u);
    const TPoint start{adv->mapDesc.startx, adv->mapDesc.starty};
    for (uint16_t h : Party()) {
        ASSERT_NE(ObjectOf(h), nullptr);
        EXPECT_LE(Distance(ObjectOf(h)->GetPos(), start), kPartySpread);
    }
    EXPECT_EQ(Play(*adv, 3).size(), 3u);
}

// The pack of left maps: a new adventure starts it empty; the adventure's own save is a pack
// holding the game and a copy of it; a save without the copy is refused with the copy's error
// before the running adventure is touched.
TEST_F(Adventure, PacksAreMadeAnewSavedWithTheGameAndRequiredOnLoad) {
    {
        std::ofstream old(root / "user" / kAdventurePackFile, std::ios::binary);
        old << std::string(100000, 'x');
    }
    CZRGameAdv* adv = Start();
    ASSERT_NE(adv, nullptr);
    EXPECT_TRUE(adv->HasStore());
    EXPECT_FALSE(fs::exists(root / kAdventurePackFile)) << "the pack belongs in the user's folder";
    ASSERT_EQ(adv->FlushStore(), nullptr);
    const std::string fresh = UserFile(kAdventurePackFile);
    EXPECT_LT(fresh.size(), 100000u);
    EXPECT_EQ(fresh.substr(0, 4), "HPFS");
    Play(*adv, 3);
    ASSERT_EQ(Travel(*adv, "Riverend", "RiverInn"), nullptr);

    const int mounts = GetMountCount();
    ASSERT_EQ(adv->Save("whole.adv"), nullptr);
    EXPECT_EQ(GetMountCount(), mounts);
    {
        CBFHP* pool = new CBFHP;
        ASSERT_EQ(pool->OpenFile("whole.adv"), nullptr);
        CHPFS pack{std::unique_ptr<CHandlePool>(pool)};
        EXPECT_TRUE(pack.Exists("whole.adv"));
        EXPECT_TRUE(pack.Exists(kAdventurePackFile));
    }
    {
        // A pack with the game's file alone.
        CBFHP* pool = new CBFHP;
        ASSERT_EQ(pool->CreateFile("nopack.adv", 4096), nullptr);
        CHPFS pack{std::unique_ptr<CHandlePool>(pool)};
        ErrName err = nullptr;
        auto f = pack.Open("nopack.adv", FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        ASSERT_TRUE(f) << err;
    }
    const std::string before = UserFile(kAdventurePackFile);
    const ErrName refused = adv->Load("nopack.adv");
    EXPECT_NE(refused, nullptr);
    EXPECT_EQ(GetMountCount(), mounts);
    EXPECT_TRUE(adv->mapLoaded);
    EXPECT_EQ(adv->mapName, "Riverend");
    EXPECT_EQ(UserFile(kAdventurePackFile), before);
    EXPECT_EQ(adv->Load("no-such.adv"), ERR_ALLOCFAIL);
    EXPECT_EQ(adv->Save(""), ERR_BADPARAMS);
    EXPECT_EQ(GetMountCount(), mounts);
}

// A file service whose one file claims more bytes than it gives.
class CShortFile : public CFile {
public:
    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount) override {
        const uint32_t n = m_Pos >= 5000 ? 0 : std::min(count, 5000 - m_Pos);
        std::memset(buffer, 'a', n);
        m_Pos += n;
        if (outCount) *outCount = n;
        return nullptr;
    }
    uint32_t GetSize() override { return 20000; }
    uint32_t GetPos() override { return m_Pos; }

private:
    uint32_t m_Pos = 0;
};
class CShortService : public CFileService {
public:
    std::unique_ptr<CFile> Open(const char*, uint16_t, ErrName*) override { return std::make_unique<CShortFile>(); }
};

TEST_F(Adventure, CopyingRefusesASourceThatEndsEarly) {
    ASSERT_EQ(MountFileService("short/", std::make_unique<CShortService>()), nullptr);
    EXPECT_EQ(CopyAdventureFile("copy.bin", "short/file"), ERR_READFAIL);
    EXPECT_NE(CopyAdventureFile("copy.bin", "no-such-file"), nullptr);
    {
        std::ofstream f(root / "whole.bin", std::ios::binary);
        f << std::string(10000, 'b');
    }
    ASSERT_EQ(CopyAdventureFile("copy.bin", "whole.bin"), nullptr);
    EXPECT_EQ(fs::file_size(root / "copy.bin"), 10000u);
    UnmountFileService("short/");
}

// Saved on the second map and loaded again: the same maps visited, the same hashes tick after
// tick, and the pack of the save (not the one in use at the load) behind the next change of map.
TEST_F(Adventure, SavedOnTheSecondMapGoesOnAlikeOnceLoaded) {
    CZRGameAdv* adv = Start();
    ASSERT_NE(adv, nullptr);
    Play(*adv, 4);
    ASSERT_EQ(Travel(*adv, "Riverend", "RiverInn"), nullptr);
    Play(*adv, 6);
    ASSERT_EQ(SaveGame("onriver.sav"), nullptr);
    const std::map<uint32_t, uint32_t> played = Play(*adv, 12);
    // The pack in use changes before the load: Riverend's state joins it.
    ASSERT_EQ(Travel(*adv, "Hillford", "HillGate"), nullptr);

    ASSERT_EQ(LoadGame("onriver.sav"), nullptr);
    auto* loaded = dynamic_cast<CZRGameAdv*>(GetCurrentGame());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mapName, "Riverend");
    EXPECT_EQ(loaded->GetVisitedMaps(), std::vector<std::string>{"Hillford"});
    EXPECT_TRUE(FileExists("AdvSave/Hillford.svg"));
    EXPECT_FALSE(FileExists("AdvSave/Riverend.svg"));
    loaded->Resume(0);
    EXPECT_EQ(Play(*loaded, 12), played);
    ASSERT_EQ(Travel(*loaded, "Hillford", "HillGate"), nullptr);
    EXPECT_EQ(Party().size(), 3u);
}

// A note of the adventure placed on the next map: given on the first map it is active without a
// marker; once the party reaches its map the marker comes and its place is explored, without a
// second announcement.
struct TMarkers : IZRInterface {
    void AddNoteMarker(const char* id, const char*, int32_t x, int32_t y) override {
        markers.push_back(std::string(id) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    std::vector<std::string> markers;
};

TEST_F(Adventure, NotesOfTheNextMapGetTheirMarkersWhenThePartyArrives) {
    {
        std::ofstream f(root / "games" / "Twinvales" / "Notes.xml", std::ios::binary);
        f << "<notes><note id='weir' text='The old weir' map='Riverend' locationx='1900' locationy='150'/>"
             "<note id='hill' text='The hill fort' map='Hillford' locationx='300' locationy='300'/></notes>";
    }
    CZRGameAdv* adv = Start();
    ASSERT_NE(adv, nullptr);
    TMarkers shown;
    TZRPortScope<IZRInterface> ui{GetWorld().Ports().ui, &shown};
    ASSERT_NE(GetNoteLog(), nullptr);
    GetNoteLog()->GiveNote("weir", false);
    EXPECT_TRUE(GetNoteLog()->IsNoteActive("weir"));
    EXPECT_TRUE(shown.markers.empty());
    GetNoteLog()->GiveNote("hill", true);
    EXPECT_EQ(shown.markers, std::vector<std::string>{"hill 300,300"});
    Play(*adv, 3);

    shown.markers.clear();
    ASSERT_EQ(Travel(*adv, "Riverend", "RiverInn"), nullptr);
    EXPECT_EQ(shown.markers, std::vector<std::string>{"weir 1900,150"});
    const int32_t me = adv->GetCurrentPlayer()->id;
    EXPECT_TRUE(IsExplored(TPoint{1900, 150}, me));
    EXPECT_TRUE(GetNoteLog()->IsNoteActive("hill"));

    shown.markers.clear();
    ASSERT_EQ(Travel(*adv, "Hillford", "HillGate"), nullptr);
    EXPECT_EQ(shown.markers, std::vector<std::string>{"hill 300,300"});
}

}  // namespace adventure_game_test
