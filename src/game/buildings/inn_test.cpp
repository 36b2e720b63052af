// Inn records in the environment store, their four script functions and the town hall's check
// of its record when it is loaded.
#include "game/buildings/inn.h"

#include "game/buildings/town_hall_test_util.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"
#include "script/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using halltest::THallTown;

namespace inn_test_detail {

// The hall world with a store, the map in play "valley" and a map table.
struct TInnWorld {
    // The store must exist before records are made, since without one nothing is written. The map
    // in play is set here too, because CreateInnRecord stores it as the record's map folder.
    TInnWorld() {
        CreateEnvironment();
        GetWorld().State().mapName = "valley";
        maps = {{"valley", "Green Valley"}, {"hills", "High Hills"}};
        // Only a pointer to the member is handed over, so the destructor must take it back before
        // `maps` is gone.
        SetInnMapTable(&maps);
        town = t.town.Make(0, 0, 1, 10, 20);
    }
    // The body runs before the members are destroyed. Objects go first, while the registries and
    // the store still stand; then the globals are put back so that the next test starts with no
    // map table, no map name and no records.
    ~TInnWorld() {
        t.town.w.ClearObjects();
        ReleaseNameRegistries();
        SetInnMapTable(nullptr);
        GetWorld().State().mapName = "";
        DeleteEnvironment();
    }
    CZRTownHall* Inn(TPoint p) { return t.Place<CZRTownHall>("RoadInn", town, p); }
    // The value of every Mark made by the script.
    std::vector<int32_t> Run(const char* text, const CHandleObject* a, const CHandleObject* b = nullptr) {
        halltest::RunWith(text, a, b);
        return halltest::TakeMarkValues();
    }

    THallTown t;
    std::map<std::string, std::string> maps;
    CZRSettlement* town = nullptr;
};

}  // namespace inn_test_detail

using inn_test_detail::TInnWorld;

// Follows the slots through one store: three halls start without records, asking makes the first,
// setting makes the other two, and the middle one is freed and filled again. The count goes 0, 1,
// 3 and then stays 3.
TEST(InnRecords, TheFirstAskMakesAHiddenRecordAndFreedSlotsAreReused) {
    TInnWorld w;
    EXPECT_EQ(GetInnCount(), 0);
    // A count of 0 could also be a stored 0, so the entries are searched to show that reading it
    // wrote no key.
    EXPECT_EQ(GetEnvironment()->Entries().count("/Inns/"), 0u);
    std::vector<CZRTownHall*> inns;
    for (int i = 0; i < 3; ++i) inns.push_back(w.Inn({1000 + 500 * i, 1000}));
    // The read itself creates the record, which is why a getter can raise the count from 0 to 1.
    EXPECT_EQ(w.Run("Mark(a, GetInnState(a));", inns[0]), std::vector<int32_t>{kInnHidden});
    // Slot 0 is a valid slot, so a hall without a record needs -1 rather than 0.
    EXPECT_EQ(inns[0]->data, 0);
    EXPECT_EQ(GetInnCount(), 1);
    const std::string path = GetInnPath(0);
    ASSERT_EQ(path, "/Inns/0/");
    EXPECT_EQ(GetInnMapFolder(path), "valley");
    EXPECT_EQ(GetInnName(path), "");
    EXPECT_EQ(GetInnDisplayName(path), "");
    EXPECT_EQ(GetInnPos(path), (TPoint{0, 0}));
    EXPECT_EQ(GetInnMapDisplayName(path), "Green Valley");
    // Asking again uses the record.
    EXPECT_EQ(w.Run("SetInnState(a, 1); Mark(a, GetInnState(a));", inns[0]), std::vector<int32_t>{kInnOpen});
    EXPECT_EQ(GetInnCount(), 1);

    // A record made by setting takes the set state at once.
    w.Run("SetInnState(a, 2); SetInnState(b, 1);", inns[1], inns[2]);
    // The script sets a before b, so a takes slot 1 and b slot 2.
    EXPECT_EQ(inns[1]->data, 1);
    EXPECT_EQ(inns[2]->data, 2);
    EXPECT_EQ(ReadInnState(GetInnPath(1)), kInnClosed);
    EXPECT_EQ(GetInnCount(), 3);

    // Slot 1 freed: its fields go, the count stays, and the next record takes slot 1.
    SetInnPos(GetInnPath(1), {300, 400});
    // The position was written just before, so x and y are sure to be among the fields that have
    // to go.
    DeleteInnRecord(GetInnPath(1));
    EXPECT_EQ(GetInnPath(1), "");
    EXPECT_EQ(GetEnvironment()->ReadInt("/Inns/1"), 0);
    for (const char* field : {"map_folder", "name", "display_name", "state", "x", "y"})
        EXPECT_EQ(GetEnvironment()->Entries().count(std::string("/Inns/1/") + field), 0u) << field;
    // Slot 2 is still in use, so a count lowered to 2 would no longer cover it.
    EXPECT_EQ(GetInnCount(), 3);
    CZRTownHall* fourth = w.Inn({3000, 3000});
    // Called directly, without a script. The free slot 1 is preferred to a new slot 3.
    EXPECT_EQ(CreateInnRecord(fourth), "/Inns/1/");
    EXPECT_EQ(fourth->data, 1);
    EXPECT_EQ(GetInnCount(), 3);
    // The old record in this slot was closed (2); the new one starts hidden (3) and inherits
    // nothing.
    EXPECT_EQ(ReadInnState(GetInnPath(1)), kInnHidden);
}

// Checks how the display name follows the name, and that a search needs both the exact folder and
// the exact name.
TEST(InnRecords, NamesAndLookUps) {
    TInnWorld w;
    // A null hall is accepted: the record is made, but no object remembers its slot. The
    // declarations run left to right, so a, b and c are slots 0, 1 and 2.
    const std::string a = CreateInnRecord(nullptr), b = CreateInnRecord(nullptr), c = CreateInnRecord(nullptr);
    SetInnName(a, "Stag");
    EXPECT_EQ(GetInnDisplayName(a), "Stag");  // an empty display name follows the name
    SetInnDisplayName(b, "The Boar");
    SetInnName(b, "Stag");
    EXPECT_EQ(GetInnDisplayName(b), "The Boar");  // a display name set stays
    SetInnName(c, "Stag");
    // Two inns of one name on one map: the lower slot.
    EXPECT_EQ(FindInnPath("valley", "Stag"), a);
    DeleteInnRecord(a);
    // Two records still match, in slots 1 and 2. The search passes the freed slot 0 and again
    // answers the lower one.
    EXPECT_EQ(FindInnPath("valley", "Stag"), b);
    EXPECT_EQ(FindInnPath("valley", "stag"), "");  // exact names
    EXPECT_EQ(FindInnPath("hills", "Stag"), "");
    // A map the table does not know has no display name.
    GetEnvironment()->WriteString((c + "map_folder").c_str(), "caves");
    EXPECT_EQ(GetInnMapDisplayName(c), "");
}

// The two-text form takes the map's display name, not its folder: 'Green Valley' leads to
// "valley", and the inn is then sought there by name. Unlike the object form, it never makes a
// record here.
TEST(InnRecords, ScriptFunctionsByMapAndInnName) {
    TInnWorld w;
    const std::string hostel = CreateInnRecord(nullptr);
    SetInnName(hostel, "Hostel");
    WriteInnState(hostel, kInnClosed);
    halltest::Reports().clear();
    // The four marks are 2 as stored, 1 after the set, then 3 twice: an unknown map and an unknown
    // inn both read as hidden.
    EXPECT_EQ(w.Run("Mark(a, GetInnState('Green Valley', 'Hostel'));\n"
                    "SetInnState('Green Valley', 'Hostel', 1);\n"
                    "Mark(a, GetInnState('Green Valley', 'Hostel'));\n"
                    "Mark(a, GetInnState('X', 'Y'));\n"
                    "SetInnState('X', 'Y', 1);\n"
                    "Mark(a, GetInnState('Green Valley', 'Nobody'));\n"
                    "SetInnState('High Hills', 'Hostel', 2);\n",
                    w.town->GetCentralBuilding()),
              (std::vector<int32_t>{kInnClosed, kInnOpen, kInnHidden, kInnHidden}));
    // The last call asks for state 2 on the other map, where no Hostel exists, so the 1 set
    // earlier must survive.
    EXPECT_EQ(ReadInnState(hostel), kInnOpen);
    EXPECT_EQ(GetInnCount(), 1);  // nothing made
    // One line for each failing call, in call order. An unknown map is reported as such, before
    // any inn is looked for.
    EXPECT_EQ(halltest::Reports(), (std::vector<std::string>{
                                       "GetInnState: Cannot find a map named X",
                                       "SetInnState: Cannot find a map named X",
                                       "GetInnState called for nonexisting inn (Green Valley, Nobody)",
                                       "SetInnState called for nonexisting inn (High Hills, Hostel)",
                                   }));
}

// A live building that is no inn and an unset object both read as closed (2), whereas a failed
// search by names reads as hidden (3).
TEST(InnRecords, ObjectsThatAreNoInnsAnswerClosed) {
    TInnWorld w;
    CZRBuilding* city = w.t.Place("City", w.town, {2000, 2000});
    halltest::Reports().clear();
    EXPECT_EQ(w.Run("Obj none; Mark(a, GetInnState(a)); SetInnState(a, 1); Mark(a, GetInnState(none)); "
                    "SetInnState(none, 1);",
                    city),
              (std::vector<int32_t>{kInnClosed, kInnClosed}));
    // Setting a state makes a record only for an inn; here the call must leave the store without
    // one.
    EXPECT_EQ(GetInnCount(), 0);
    EXPECT_EQ(halltest::Reports(), (std::vector<std::string>{
                                       "GetInnState called for object that is not an inn!",
                                       "SetInnState called for object that is not an inn!",
                                       "The function 'GetInnState' called for an uninitialized or invalid object.",
                                       "The function 'SetInnState' called for an uninitialized or invalid object.",
                                   }));
}

// Saves a hall whose `data` is slot 0, changes one thing, loads the hall and looks at `data`. An
// inn keeps its slot only while the record exists and still carries its name and the map in play;
// otherwise `data` becomes -1.
TEST(InnRecords, ALoadedInnForgetsARecordThatIsNoLongerItsOwn) {
    enum TChange { kNone, kFreed, kRenamed, kOtherMap, kNotAnInn };
    struct TCase {
        TChange change;
        int32_t data;  // after loading
    };
    // The last row keeps 0 although its record is deleted as well, which shows that the check is
    // left out for a hall that is not an inn.
    const TCase cases[] = {{kNone, 0}, {kFreed, -1}, {kRenamed, -1}, {kOtherMap, -1}, {kNotAnInn, 0}};
    for (const TCase& c : cases) {
        TInnWorld w;
        CZRTownHall* inn = c.change == kNotAnInn ? w.t.Place<CZRTownHall>("Village", w.town, {2000, 2000})
                                                 : w.Inn({2000, 2000});
        // The object gets the same name that the record is given below. Without it the unchanged
        // case would not match either.
        FindOrCreateNamedObj(GetNamedObjRegistry(), "Hostel")->AddObj(inn);
        // A new world for each case means slot 0 every time. The record is made for the Village
        // too, as CreateInnRecord does not ask for the class.
        const std::string path = CreateInnRecord(inn);
        SetInnName(path, "Hostel");
        const std::string bytes = halltest::SaveObject(inn);
        // The names go with the saved game: an object that leaves the game leaves its named
        // query, and the load brings the saved query back.
        std::string names;
        {
            CZRPersistStreamSave save;
            save.AttachPort(std::make_unique<CZRMemPersistPort>());
            ASSERT_EQ(PersistCatch([&] { PersistNameRegistries(save); }), nullptr);
            names = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
        }
        // The hall must be gone and the registries empty, so that what the load finds comes from
        // the saved bytes alone.
        delete inn;
        ReleaseNameRegistries();
        {
            // The names return before the hall does, because the check made on loading compares
            // the hall's name with the record's.
            CZRPersistStreamLoad load;
            load.AttachPort(std::make_unique<CZRMemPersistPort>(names));
            ASSERT_EQ(PersistCatch([&] { PersistNameRegistries(load); }), nullptr);
        }
        // Each change falls between saving and loading, so the saved `data` is 0 in all cases and
        // only the check can alter it.
        if (c.change == kFreed) DeleteInnRecord(path);
        if (c.change == kRenamed) SetInnName(path, "Tavern");
        if (c.change == kNotAnInn) DeleteInnRecord(path);
        // The record still says "valley"; it is the map in play that no longer agrees.
        if (c.change == kOtherMap) GetWorld().State().mapName = "hills";
        auto* loaded = halltest::LoadObject<CZRTownHall>(bytes);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->data, c.data) << c.change;
    }
}
