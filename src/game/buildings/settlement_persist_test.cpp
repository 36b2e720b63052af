// Settlements, holders, stores and wagons saved and loaded: the pinned bytes, refused forms, and a
// settlement saved with its threads mid-run that goes on with the same checksums.
#include "game/buildings/settlement.h"

#include "game/buildings/settlement_test_util.h"
#include "game/movement/path.h"
#include "game/objects/cmd.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "game/objects/item.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using settlement_test_detail::TTown;

namespace settlement_persist_detail {

// The label "obj" has to be the one LoadOne passes when it reads these bytes back.
std::string SaveOne(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "obj");
}

// Calls the object's own Persist directly, where XmlOne goes through the stream's PersistObject.
// PersistCatch gives null when nothing was thrown.
std::string DumpOne(CZRPersistent* o) {
    std::string out;
    CZRPersistStreamDump d(out);
    EXPECT_EQ(PersistCatch([&] { o->Persist(d); }), nullptr);
    return out;
}

std::string XmlOne(CZRPersistent* o) {
    CZRPersistStreamSaveXML x;
    // The port must be attached before anything is written. The stream owns it, so the bytes are
    // copied out before x goes away, and the cast below relies on the port being this type.
    x.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { x.PersistObject(o, "obj", 0); }), nullptr);
    return static_cast<CZRMemPersistPort*>(x.GetPort())->Bytes();
}

// Xor, then multiply, wrapping modulo 2^64, so the order of the bytes counts as well as their
// values. The pinned numbers in these tests depend on both constants. The loop variable is
// unsigned so that bytes above 127 aren't sign-extended.
uint64_t Fnv(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Deletes what a load made: a settlement its holder (with its units) and store; a holder its
// units; the rest once each.
void DeleteLoaded(const std::vector<CZRPersistent*>& loaded) {
    std::set<CZRPersistent*> owned;
    for (CZRPersistent* p : loaded) {
        CObject* o = PersistentAsObject(p);
        if (auto* s = ZrCast<CZRSettlement>(o)) {
            owned.insert(s->GetHolderObject());
            owned.insert(s->GetWarehouse());
        }
        if (auto* h = ZrCast<CZRHolder>(o))
            for (uint16_t u : h->GetUnitHandles()) owned.insert(FindUnit(u));
        if (auto* so = ZrCast<CZRScriptObj>(o)) {
            for (int32_t i = 0; i < so->GetCmdCount(); ++i) owned.insert(so->GetCommand(i));
            // Items are converted to CZRPersistent because the second pass compares pointers of
            // that type.
            for (int32_t i = 0; i < so->GetItemCount(); ++i) owned.insert(AsPersistent(so->GetItem(i)));
        }
        if (auto* u = ZrCast<CZRUnit>(o); u && u->GetPath()) owned.insert(u->GetPath());
    }
    // The set may hold null or objects that aren't in the list; only membership is asked, so
    // neither matters.
    for (CZRPersistent* p : loaded)
        if (!owned.count(p)) delete p;
}

// DeleteLoaded is handed over to clear up the objects of a refused load. After a successful one
// the caller deletes the result.
template <class T> T* LoadOne(const std::string& bytes, ErrName* err = nullptr) {
    return zrtest::LoadObjectBytes<T>(bytes, "obj", err, DeleteLoaded);
}

// A town hall settlement with a loan, two damaged towers and a garrison of two, run a little.
CZRSettlement* MakeBusyTown(TTown& t) {
    CZRSettlement* s = t.Make(0, 1, 1, 40, 60, 100, 50);
    s->name = "Oakford";
    s->loan = 70;
    s->loyalty = 400;
    t.Hall(s, {3000, 3000});
    for (int i = 0; i < 2; ++i) s->AddBuilding(t.w.Spawn("Tower", {3300 + 300 * i, 3000}, 1));
    PutUnitInHolder(t.Unit("Military", {100, 100}, 1), s->GetHolderHandle(), false);
    PutUnitInHolder(t.Unit("Soldier", {100, 100}, 1), s->GetHolderHandle(), false);
    t.w.Run(0);
    // Only the towers are damaged; the hall stays whole. A handle that finds no building is passed
    // over.
    for (uint16_t h : s->GetBuildings())
        if (CZRBuilding* b = FindBuilding(h); b && b->GetScriptClass() == t.w.Class("Tower")) b->Damage(60);
    // The handles 777 and 778 are made up; they just give the store a supplied list of two entries
    // for the load test to count.
    s->GetWarehouse()->AddSupplied(CZRSupplyLink(777, 1));
    s->GetWarehouse()->AddSupplied(CZRSupplyLink(778, 0));
    return s;
}

}  // namespace settlement_persist_detail

TEST(CZRSettlementPersist, HolderAndStoreFormsArePinned) {
    using namespace settlement_persist_detail;
    // Declared outside the block so that the bytes outlive the first town, which must be gone
    // before the second one is set up.
    std::string holderBytes, storeBytes, holderXml, storeXml;
    {
        TTown t;
        // The owner handle 0x1234 needs no settlement behind it, since the form stores just the
        // number. The values differ from field to field so that two exchanged fields would show.
        CZRHolder h(0x1234, 5, true);
        h.SetShip(0x4321);
        holderBytes = SaveOne(&h);
        holderXml = XmlOne(&h);
        CZRWarehouse w(0x1234, 1000, 500, 120, 80);
        w.preserve = 1;
        w.Boatbuildfinish = 9;
        w.SupplyTarget() = CZRSupplyLink(0x55, kResourceFood);
        w.AddSupplied(CZRSupplyLink(0x66, kResourceGold));
        w.AddSupplied(CZRSupplyLink(0x67, kResourceFood));
        storeBytes = SaveOne(&w);
        storeXml = XmlOne(&w);
    }
    // The bytes are pinned: a change of a field's width or order shows here.
    EXPECT_EQ(holderBytes.size(), 36u);
    EXPECT_EQ(Fnv(holderBytes), 13307554332622856222ull);
    EXPECT_EQ(storeBytes.size(), 72u);
    EXPECT_EQ(Fnv(storeBytes), 4014490873250407601ull);
    size_t at = 0;
    // Each search starts at the previous hit, so the loop checks the order of the tags too. It
    // starts on the hit itself, so two equal neighbours in the list would both match one tag;
    // equal names here are kept apart by others.
    for (const char* tag : {"Holder", "settlement", "ship", "maxunits", "units", "maxhealth", "health", "objlist"}) {
        at = holderXml.find(std::string("<") + tag + ">", at);
        ASSERT_NE(at, std::string::npos) << tag << "\n" << holderXml;
    }
    at = 0;
    for (const char* tag : {"Warehouse", "settlement_handle", "max_gold", "max_food", "cur_gold", "cur_food", "preserve",
                            "suspend", "wagonbuildstart", "wagonbuildfinish", "Boatbuildstart", "Boatbuildfinish",
                            "warehouse_handle", "resource_type", "supplied_list", "count", "object",
                            "warehouse_handle", "resource_type", "next_supplied", "index"}) {
        at = storeXml.find(std::string("<") + tag + ">", at);
        ASSERT_NE(at, std::string::npos) << tag << "\n" << storeXml;
    }
    TTown t;
    auto* w = LoadOne<CZRWarehouse>(storeBytes);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetSettlementHandle(), 0x1234);
    EXPECT_EQ(w->GetResource(kResourceGold), 120);
    EXPECT_EQ(w->GetMaxResource(kResourceFood), 500);
    EXPECT_EQ(w->preserve, 1);
    EXPECT_EQ(w->Boatbuildfinish, 9);
    EXPECT_EQ(w->SupplyTarget().warehouse_handle, 0x55);
    ASSERT_EQ(w->Supplied().size(), 2u);
    // The link added last is still last, so the list keeps its order through the load.
    EXPECT_EQ(w->Supplied().back().warehouse_handle, 0x67);
    EXPECT_EQ(w->GetNextSupplied(), 0u);
    EXPECT_EQ(SaveOne(w), storeBytes);
    delete w;
    auto* h = LoadOne<CZRHolder>(holderBytes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetShipHandle(), 0x4321);
    EXPECT_EQ(h->GetMaxUnits(), 5);
    EXPECT_EQ(SaveOne(h), holderBytes);
    // A loaded holder is also entered at the end of the global list of holders.
    EXPECT_EQ(GetAllHolders().back(), h->GetHandle());
    delete h;
}

TEST(CZRSettlementPersist, TheSettlementFormIsPinned) {
    using namespace settlement_persist_detail;
    std::string bytes;
    {
        TTown t;
        CZRSettlement* s = t.Make(2, 5, 2, 30, 40, 60, 70);
        s->name = "Mill";
        s->loan = 11;
        s->popdied = 3;
        // Saved without running the clock, because a run would change the thread times that are
        // part of the pinned bytes.
        bytes = SaveOne(s);
    }
    // The settlement (threads due at 0), its empty holder and its store, in that order.
    EXPECT_EQ(bytes.size(), 354u);
    EXPECT_EQ(Fnv(bytes), 4111776074829676589ull);
}

TEST(CZRSettlementPersist, TheSettlementFormHoldsItsHolderUnitsAndStore) {
    using namespace settlement_persist_detail;
    std::string bytes, dump, xml;
    std::vector<uint16_t> units;
    {
        TTown t;
        CZRSettlement* s = MakeBusyTown(t);
        t.w.Run(1500);
        // The handles are copied because the holder and its list are destroyed with this town.
        units.assign(s->GetHolderObject()->GetUnitHandles().begin(), s->GetHolderObject()->GetUnitHandles().end());
        bytes = SaveOne(s);
        dump = DumpOne(s);
        xml = XmlOne(s);
        // The buildings are the map's: only their handles are in the settlement's form.
        EXPECT_EQ(dump.find("building>"), std::string::npos);
    }
    size_t at = 0;
    for (const char* tag : {"Settlement", "properties", "id", "centralbuilding", "population", "firsttorepair", "maxpop",
                            "lastfired", "lastcapturequery", "deletebuildings", "name", "loan",
                            "classoffirstbuilding", "canbecaptured", "canbeattacked", "goldproduction",
                            "foodproduction", "loyalty", "loyaltycap", "lastexited", "exitinterval", "popdied",
                            "iconname", "player", "BuildingList", "objlist", "pid", "Holder", "objlist", "pid", "Unit",
                            "pid", "Warehouse"}) {
        at = xml.find(std::string("<") + tag + ">", at);
        ASSERT_NE(at, std::string::npos) << tag << "\n" << xml;
    }
    TTown t;
    // Brings the new map to the time of the save, so that the thread times in the form meet the
    // same clock.
    t.w.Run(1500);
    auto* s = LoadOne<CZRSettlement>(bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, "Oakford");
    EXPECT_EQ(s->GetBuildings().size(), 3u);
    ASSERT_NE(s->GetHolderObject(), nullptr);
    // Compares the handles as sequences: the same units, in the same order.
    EXPECT_EQ(std::vector<uint16_t>(s->GetHolderObject()->GetUnitHandles().begin(),
                                    s->GetHolderObject()->GetUnitHandles().end()),
              units);
    // The link must hold in both directions: the holder lists the unit, and the unit names the
    // holder.
    for (uint16_t u : units) {
        ASSERT_NE(FindUnit(u), nullptr);
        EXPECT_EQ(FindUnit(u)->GetHolderHandle(), s->GetHolderHandle());
    }
    EXPECT_EQ(s->GetWarehouse()->Supplied().size(), 2u);
    EXPECT_EQ(s->GetWarehouse()->GetSettlement(), s);
    // The same form again, but for the queue positions of the threads: the buildings' threads,
    // which shared the queue, were not loaded here.
    const std::string again = DumpOne(s);
    // The comparison starts at the id field, past the thread part. That text must occur in both
    // dumps, since substr throws when find gives npos.
    EXPECT_EQ(again.substr(again.find("\n  id: ")), dump.substr(dump.find("\n  id: ")));
    // Just the length is compared, since differing queue positions change bytes but not the size.
    EXPECT_EQ(SaveOne(s).size(), bytes.size());
    // The loaded settlement is not in this map's table: it goes by hand.
    delete s;
    // Deleting the settlement took its holder and the units inside it, so their handles find
    // nothing.
    for (uint16_t u : units) EXPECT_EQ(FindUnit(u), nullptr);
}

TEST(CZRSettlementPersist, TheWagonFormIsTheUnitsAndItsLoad) {
    using namespace settlement_persist_detail;
    std::string bytes, dump;
    {
        TTown t;
        auto* w = ZrCast<CZRWagon>(t.w.SpawnObj("Trader", {1000, 1000}, 2));
        t.w.Run(300);
        w->SetType(kResourceFood);
        w->SetAmount(17);
        bytes = SaveOne(w);
        dump = DumpOne(w);
    }
    EXPECT_LT(dump.find("Wagon"), dump.find("Unit"));
    TTown t;
    t.w.Run(300);
    auto* w = LoadOne<CZRWagon>(bytes);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetAmount(), 17);
    EXPECT_EQ(w->GetType(), kResourceFood);
    // The food flag must agree with the loaded type, and the wagon's command bar thread must have
    // come back with it.
    EXPECT_NE(w->dwFlags & kMapObjCarriesFood, 0u);
    EXPECT_NE(w->FindThread(kThreadWagonCommandBar), nullptr);
    // Unlike the settlement's, this dump is compared whole, with its thread part.
    EXPECT_EQ(DumpOne(w), dump);
    EXPECT_EQ(SaveOne(w), bytes);
    // The load comes last: amount 17, food.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\x11\0\0\0\x01\0\0\0", 8));
    // Pinned with the unit's form inside it (the combat call's 24 bytes included).
    EXPECT_EQ(bytes.size(), 381u);
    EXPECT_EQ(Fnv(bytes), 0x2ef08aaa336dde5bull);
}

TEST(CZRSettlementPersist, DamagedFormsAreRefusedWithoutLeaks) {
    using namespace settlement_persist_detail;
    std::string bytes;
    {
        TTown t;
        CZRSettlement* s = MakeBusyTown(t);
        bytes = SaveOne(s);
    }
    std::vector<size_t> cuts;
    // Cuts at 1, 18, 35 and so on end inside many different fields without trying every length.
    // The extra cut removes only the last byte, the shortest possible damage.
    for (size_t cut = 1; cut < bytes.size(); cut += 17) cuts.push_back(cut);
    cuts.push_back(bytes.size() - 1);
    for (size_t cut : cuts) {
        // A new town for each cut, so nothing left by one refused load can affect the next.
        TTown t;
        ErrName err = nullptr;
        LoadOne<CZRSettlement>(bytes.substr(0, cut), &err);
        EXPECT_NE(err, nullptr) << cut;
    }
}

TEST(CZRSettlementPersist, AHolderOrStoreOfAnotherSettlementIsRefused) {
    using namespace settlement_persist_detail;
    std::string bytes;
    uint16_t settlement = 0, holder = 0, store = 0;
    {
        TTown t;
        CZRSettlement* s = t.Make(0, 1, 1, 10, 10);
        settlement = static_cast<uint16_t>(s->GetHandle());
        holder = s->GetHolderHandle();
        store = s->GetWarehouseHandle();
        bytes = SaveOne(s);
    }
    // Writes a handle the way the stream does, low byte first, so 22 becomes the bytes 16 00 in
    // hexadecimal.
    auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    // Class id, own handle, then the owner's handle: 22 for the holder, 30 for the store.
    for (auto [classId, handle] : {std::pair<uint16_t, uint16_t>{22, holder}, {30, store}}) {
        const std::string head = le16(classId) + le16(handle) + le16(settlement);
        // Looks for the six-byte head instead of using a fixed offset, so a change to earlier
        // fields doesn't misplace the edit.
        const size_t at = bytes.find(head);
        ASSERT_NE(at, std::string::npos) << classId;
        std::string forged = bytes;
        // Offset 4 skips the class id and the object's own handle. The length stays the same, so
        // the wrong owner is the only thing the load can object to.
        forged.replace(at + 4, 2, le16(static_cast<uint16_t>(settlement + 100)));
        TTown t;
        ErrName err = nullptr;
        LoadOne<CZRSettlement>(forged, &err);
        EXPECT_EQ(err, ERR_INVALIDFORMAT) << classId;
    }
}

namespace settlement_persist_detail {

constexpr uint32_t kSaveTime = 3500;
constexpr uint32_t kEndTime = 12000;

struct TRun {
    uint32_t checksum = 0, syncChecksum = 0;
    std::vector<std::string> samples;
    std::string dump;
};

// One line of state per time step. Checksums tell that two runs differ; the samples also tell when
// and in which value.
std::string Sample(CZRSettlement* s) {
    std::string out = std::to_string(s->population) + "/" + std::to_string(s->loan) + "/" +
                      std::to_string(s->GetResource(kResourceGold)) + "/" + std::to_string(s->loyalty) + "/" +
                      std::to_string(s->loyaltycap) + "/" + std::to_string(s->firsttorepair);
    for (uint16_t h : s->GetBuildings())
        if (CZRBuilding* b = FindBuilding(h)) out += ":" + std::to_string(b->health);
    return out;
}

TRun Finish(TTown& t, CZRSettlement* s) {
    TRun r;
    // Starts at the next full 500 after now: from 3500 that is 4000, and up to 12000 it makes 17
    // samples. Both runs therefore sample at the same times.
    for (uint32_t time = (t.w.Now() / 500 + 1) * 500; time <= kEndTime; time += 500) {
        t.w.Run(time);
        r.samples.push_back(Sample(s));
    }
    r.checksum = t.w.checksum;
    r.syncChecksum = GetWorld().State().syncChecksum;
    r.dump = DumpOne(s);
    return r;
}

// The game: the clock and checksums, the handle counters, the buildings and the settlement.
std::string SaveGame(TTown& t, CZRSettlement* s) {
    return zrtest::SaveRunningGame(t.w, [&](CZRPersistStream& st) {
        uint32_t count = static_cast<uint32_t>(s->GetBuildings().size());
        st.PersistDword(count, "buildings");
        for (uint16_t h : s->GetBuildings()) st.PersistObject(FindBuilding(h), "b", 0);
        st.PersistObject(s, "s", 0);
    });
}

CZRSettlement* LoadGame(TTown& t, const std::string& bytes) {
    CZRSettlement* s = nullptr;
    EXPECT_EQ(zrtest::LoadRunningGame(t.w, bytes,
                                      [&](CZRPersistStream& st) {
                                          uint32_t count = 0;
                                          st.PersistDword(count, "buildings");
                                          // The buildings' pointers aren't kept, since the
                                          // settlement finds them by handle; only the settlement's
                                          // pointer is returned.
                                          for (uint32_t i = 0; i < count; ++i)
                                              st.PersistObject(nullptr, "b", 0);
                                          PersistObjPtr(s, st, "s");
                                      }),
              nullptr);
    return s;
}

}  // namespace settlement_persist_detail

TEST(CZRSettlementPersist, ASettlementSavedMidRunGoesOnWithTheSameChecksums) {
    using namespace settlement_persist_detail;
    TRun straight, loaded;
    std::string bytes;
    {
        TTown t;
        CZRSettlement* s = MakeBusyTown(t);
        t.w.Run(kSaveTime);
        bytes = SaveGame(t, s);
        // The run goes on in the town that was just saved, so a save that disturbed the running
        // game would show as a difference too.
        straight = Finish(t, s);
    }
    {
        TTown t;
        CZRSettlement* s = LoadGame(t, bytes);
        ASSERT_NE(s, nullptr);
        loaded = Finish(t, s);
        // The loaded settlement is deleted by hand while its town still exists; the one from
        // MakeBusyTown is left to its town.
        delete s;
    }
    EXPECT_EQ(loaded.samples, straight.samples);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.syncChecksum, straight.syncChecksum);
    EXPECT_EQ(loaded.dump, straight.dump);
    // Something did happen after the save: the loan was repaid, the towers repaired, the
    // population grew.
    ASSERT_GE(straight.samples.size(), 2u);
    // Without this, the equalities above would also hold for a town in which nothing moves. Two
    // samples are needed for front and back to be different ones.
    EXPECT_NE(straight.samples.front(), straight.samples.back());
}
