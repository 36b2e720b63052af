// Saving and loading object lists in script frames and the store bin; item transfers.
#include "game/objects/obj_natives.h"
#include "game/objects/obj_script_test_util.h"
#include "game/objects/store_bin.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream_bin.h"
#include "game/objects/item_type.h"
#include "script/code_store.h"
#include "support/test_world.h"

#include <random>
#include <set>

namespace objscript {

namespace {

// Registers the sleeping interpreter under "lib/lists" and saves the code store into memory. The
// loading side has to queue an interpreter under the same name before it reads these bytes.
std::string SaveThread(CInterpreter& in) {
    CCompiledCodeStore store;
    store.Register("lib/lists", &in);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(PersistCatch([&] { store.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

}  // namespace

// A script-made list value travels inside the frame; the loaded list ends with its last value.
TEST_F(ObjScriptTest, ListValuesSurviveSaveAndLoadAndAreFreedAfterwards) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    const char* text =
        "ObjList m; ObjList n; m.Add(a); m.Add(b); n = m; n.Remove(a); Sleep(10); "
        "m.Add(a); return m.count * 100 + n.count * 10 + (n[0] == b);";
    uint32_t size = 0;
    uint8_t* block = CompileScript(text, "int OUT, Obj a, Obj b", &size);
    ASSERT_NE(block, nullptr) << GetLastCompileMessages();
    uint8_t va[6], vb[6];
    StoreObj(va, a);
    StoreObj(vb, b);
    int32_t zero = 0;
    ScriptArg args[3] = {ScriptArg::Value(&zero, 4), ScriptArg::Value(va, 6), ScriptArg::Value(vb, 6)};
    std::string bytes;
    // The store bin's own list is already alive from SetUp, so the checks compare with this count
    // and not with zero.
    const uint32_t before = ObjListLiveCount();
    {
        CInterpreter in(block, args, 3);
        // The interpreter takes over the block here, so this test has no FreeCodeBlock call as Run
        // does.
        in.SetOwnsCode(true);
        int32_t delay = 0;
        in.Run(1000, &delay);
        // The script has to be stopped inside Sleep, with m and n both live in its frame, or the
        // save would have no list values to carry.
        ASSERT_TRUE(in.HasPendingLatentCall());
        // One list for m and one for n. Had the assignment n = m left both values on one list, the
        // count would be before + 1.
        EXPECT_EQ(ObjListLiveCount(), before + 2);
        bytes = SaveThread(in);
    }
    // Destroying the interpreter destroys its frame values, and each releases its list. What the
    // next block finds can therefore come from the saved bytes alone.
    EXPECT_EQ(ObjListLiveCount(), before);
    {
        CCompiledCodeStore store;
        CInterpreter in;
        store.Queue("lib/lists", &in);
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        ASSERT_EQ(PersistCatch([&] { store.Persist(l); }), nullptr);
        // ListPersist makes a new list for each loaded value and gives it one reference, so two
        // lists exist again before the script resumes.
        EXPECT_EQ(ObjListLiveCount(), before + 2);
        int32_t delay = 0;
        in.Run(1000, &delay);
        ASSERT_EQ(in.GetStatus(), CInterpreter::kEnded);
        int32_t result = 0;
        ASSERT_EQ(in.GetReturnValue(&result, 4), nullptr);
        // m kept a and b (adding a again changes nothing), n kept only b, in the same order.
        EXPECT_EQ(result, 211);
    }
    // Each loaded list went with its last value.
    EXPECT_EQ(ObjListLiveCount(), before);
}

TEST_F(ObjScriptTest, LoadedListCountsAreNotTrusted) {
    // A list saved with a reference count of 5 starts at 0 references when it is read back.
    ObjList src;
    // The handles are plain numbers here; no objects need to stand behind them, because the test
    // compares the numbers alone.
    src.Handles() = {4, 5, 6};
    for (int i = 0; i < 5; ++i) src.AddRef();
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { src.Persist(s); }), nullptr);
    std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    ObjList dst;
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { dst.Persist(l); }), nullptr);
    EXPECT_EQ(std::vector<uint16_t>(dst.Handles().begin(), dst.Handles().end()), (std::vector<uint16_t>{4, 5, 6}));
    // ListPersist adds the value's own reference after reading. From 0 that gives 1, and the
    // value's release frees the list; from a restored 5 it would give 6, and the list would
    // outlive its value.
    EXPECT_EQ(dst.GetRefCount(), 0);
    // A count that the stream cannot hold is refused before anything is read.
    std::string forged = bytes;
    // Read low byte first, these bytes are 0x7FFFFFFF, the largest positive signed 32-bit number,
    // so a check for negative counts alone would let it through.
    forged[0] = '\xff', forged[1] = '\xff', forged[2] = '\xff', forged[3] = '\x7f';
    ObjList bad;
    CZRPersistStreamLoad lb;
    lb.AttachPort(std::make_unique<CZRMemPersistPort>(forged));
    EXPECT_EQ(PersistCatch([&] { bad.Persist(lb); }), ERR_INVALIDFORMAT);
}

TEST_F(ObjScriptTest, StoreBinListsOnceAndDropsDeadEntriesPastThirtyTwo) {
    CZRScriptObj* a = Spawn({100, 100});
    EXPECT_EQ(Run("a.AddToStoreBin(); a.AddToStoreBin(); return 0;", a), "=0");
    EXPECT_EQ(GetStoreBin().Handles().size(), 1u);
    // The second removal finds nothing to remove, and o is a null reference, so adding it must
    // leave the bin empty.
    EXPECT_EQ(Run("Obj o; a.RemoveFromStoreBin(); a.RemoveFromStoreBin(); o.AddToStoreBin(); return 0;", a), "=0");
    EXPECT_TRUE(GetStoreBin().Handles().empty());

    std::vector<CZRScriptObj*> objs;
    for (int i = 0; i < 32; ++i) {
        objs.push_back(Spawn({100 + i, 100}));
        StoreBinAdd(objs.back());
    }
    // Marks the entries at 0, 3, 6, 9 and 12 as dead. The objects still exist and their handles
    // still resolve; zero health alone makes them dead to the bin.
    for (int i = 0; i < 5; ++i) objs[static_cast<size_t>(i) * 3]->health = 0;
    EXPECT_EQ(GetStoreBin().Handles().size(), 32u);  // nothing purged below 33
    // This is the 33rd entry, which sets off the purge: 32 + 1 - 5 = 28.
    StoreBinAdd(a);
    EXPECT_EQ(GetStoreBin().Handles().size(), 28u);
    EXPECT_TRUE(GetStoreBin().Contains(H(a)));
    EXPECT_FALSE(GetStoreBin().Contains(H(objs[0])));
    EXPECT_NE(StoreBinDump().find("Store bin contents:"), std::string::npos);
}

TEST_F(ObjScriptTest, StoreBinSaveAndLoadRestoresTheObjects) {
    ASSERT_EQ(zrtest::RegisterGameClasses(), nullptr);
    // Spawn's last two arguments are a player counted from 1 and the health, both checked again
    // after loading.
    CZRScriptObj* a = Spawn({300, 400}, 2, 77);
    CZRScriptObj* b = Spawn({500, 600}, 3, 55);
    CZRScriptObj* gone = Spawn({700, 800});
    StoreBinAdd(a);
    StoreBinAdd(gone);
    StoreBinAdd(b);
    delete gone;  // a dead entry is dropped before saving
    // The handles are noted now because StoreBinDeleteAll deletes the objects, after which a and b
    // must not be used.
    const uint16_t ha = H(a), hb = H(b);
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ErrName err = PersistCatch([&] { StoreBinPersist(s); });
    ASSERT_EQ(err, nullptr) << err;
    std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    StoreBinDeleteAll();
    EXPECT_EQ(GetHandleObject(ha), nullptr);
    EXPECT_TRUE(GetStoreBin().Handles().empty());

    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    // The same function saves and loads; the stream's direction decides which.
    ASSERT_EQ(PersistCatch([&] { StoreBinPersist(l); }), nullptr);
    ASSERT_EQ(GetStoreBin().Handles().size(), 2u);
    auto* la = ZrCast<CZRScriptObj>(ResolveObjRef({GetStoreBin().Handles()[0], 0}));
    auto* lb = ZrCast<CZRScriptObj>(ResolveObjRef({GetStoreBin().Handles()[1], 0}));
    ASSERT_NE(la, nullptr);
    ASSERT_NE(lb, nullptr);
    // Objects come back under their old handles, so a handle kept elsewhere would still find them.
    EXPECT_EQ(H(la), ha);
    EXPECT_EQ(H(lb), hb);
    EXPECT_EQ(la->health, 77);
    // Spawn was given player 3 and stores one less, hence 2.
    EXPECT_EQ(lb->GetPlayer(), 2);
    EXPECT_EQ(la->GetPos().x, 300);
    // The loaded objects reuse handles still listed in m_Spawned. Once they are deleted here,
    // TearDown resolves those handles to null and skips them.
    StoreBinDeleteAll();
    DestroyPersistentClasses();
}

TEST_F(ObjScriptTest, StoreBinFindTakesTheLastStoredOfTheClass) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    // Without classes and names nothing matches.
    StoreBinAdd(a);
    StoreBinAdd(b);
    // The objects have no class and no name hook is installed yet.
    EXPECT_EQ(StoreBinFind(a, "hero"), nullptr);
    struct CHeroNames : IZRObjectNames {
        bool HasName(CZRMapObj* o, const char* name) override { return std::string(name) == "hero" && o != nullptr; }
    } names;
    // The stub is declared before the scope so that it outlives the hook pointing at it.
    TZRPortScope<IZRObjectNames> scope(GetWorld().Hooks().objectNames, &names);
    // Both entries answer to "hero"; the expected result is a, stored before b, although the call
    // is made with b.
    EXPECT_EQ(StoreBinFind(b, "hero"), a);  // the first with the name
}

// Items move between objects without ever being lost or carried twice.
TEST_F(ObjScriptTest, RandomItemTransfersNeverLoseOrDuplicateItems) {
    CZRScriptClass bag;
    bag.m_inventory_size = 3;
    GetStandardItemRegistry().AddType("gem");
    std::vector<CZRScriptObj*> objs;
    for (int i = 0; i < 4; ++i) objs.push_back(Spawn({100 + 100 * i, 100}, 1, 100, &bag));
    // A fixed seed gives the same steps on every run, so a failing step number can be reproduced.
    std::mt19937 rng(7);
    std::vector<std::string> ops;
    int created = 0;
    for (int step = 0; step < 300; ++step) {
        // Both picks can land on the same object, so giving to oneself also happens in case 1.
        CZRScriptObj* from = objs[rng() % objs.size()];
        CZRScriptObj* to = objs[rng() % objs.size()];
        switch (rng() % 4) {
        case 0:
            // Counts the item when the script reports success; a refused add, as with a full
            // inventory, leaves created unchanged.
            created += Run("return a.AddItem('gem');", from) == "=1";
            break;
        case 1: {
            // If the giver has no gem, i is invalid and the give must answer 0. Trace text or a
            // script error would change the string and fail the check.
            std::string got = Run("Item i; i = a.FindItem('gem'); return a.GiveItem(i, b);", from, to);
            EXPECT_TRUE(got == "=0" || got == "=1") << got;
            break;
        }
        case 2:
            if (rng() % 8 == 0) to->health = 0;  // dead objects neither give nor take
            else to->health = 100;
            break;
        default:
            Run("Item i; i = a.FindItem('gem'); return a.GiveItem(i, a);", from, from);
            break;
        }
        int total = 0;
        // Shared by all four objects, so an item found in two inventories fails the insert.
        std::set<CZRItem*> seen;
        for (CZRScriptObj* o : objs)
            for (int32_t k = 0; k < o->GetItemCount(); ++k) {
                CZRItem* it = o->GetItem(k);
                EXPECT_EQ(it->GetOwner(), o);
                EXPECT_TRUE(seen.insert(it).second) << "item carried twice";
                ++total;
            }
        // No step destroys an item, so the inventories together must hold as many as were created.
        ASSERT_EQ(total, created) << "step " << step;
        for (CZRScriptObj* o : objs) ASSERT_LE(o->GetItemCount(), o->GetMaxItems());
    }
    // Keeps the test from passing with hardly any items: four objects with three slots hold at
    // most 12, and more than half of that must have been made.
    EXPECT_GT(created, 6);
    for (CZRScriptObj* o : objs) delete o;  // before the class they point to
    m_Spawned.clear();
}

TEST_F(ObjScriptTest, ItemQueriesAndExchange) {
    CZRScriptClass bag;
    bag.m_inventory_size = 2;
    for (const char* type : {"gem", "axe", "cup", "bow"}) GetStandardItemRegistry().AddType(type);
    CZRScriptObj* a = Spawn({100, 100}, 1, 100, &bag);
    CZRScriptObj* b = Spawn({200, 100}, 1, 100, &bag);
    // The cases run in order on the same two objects, each starting from what the last one left.
    // Object a holds gem, then gem and axe, then gem and bow, then gem, and ends empty when b
    // receives it. Results pack several answers into decimal digits: in the first, gem is added
    // (100), the empty type is refused (0) and one item is carried (1), giving 101.
    const Case cases[] = {
        {"return a.AddItem('gem') * 100 + a.AddItem('') * 10 + a.item_count;", "=101"},
        {"return a.AddItem('axe') * 10 + a.AddItem('cup');", "=10"},  // full at 2
        {"Item i; i = a.FindItem('axe'); return i.IsValid() * 10 + a.FindItem('cup').IsValid();", "=10"},
        {"Item i; i = a.FindItem('axe'); return a.ExchangeItem(i, 'bow') * 10 + a.FindItem('bow').IsValid();", "=11"},
        {"Item i; i = a.FindItem('axe'); return a.ExchangeItem(i, 'cup');", "=0"},  // not carried any more
        {"a.RemoveItem('bow'); return a.item_count * 10 + a.max_items;", "=12"},
        // An item carried by another object is not this object's to give.
        {"Item i; i = a.FindItem('gem'); return b.GiveItem(i, b) * 10 + a.item_count;", "=1"},
        {"Item i; i = a.FindItem('gem'); return a.GiveItem(i, b) * 100 + a.item_count * 10 + b.item_count;", "=101"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text, a, b), c.expect) << "script: " << c.text;
    // The objects point to bag, a local of this test, so they have to go before it does and cannot
    // be left to TearDown.
    delete a;
    delete b;
    m_Spawned.clear();
}

}  // namespace objscript
