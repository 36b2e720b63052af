#include "game/buildings/item_holder.h"

#include "game/buildings/building_world_test.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "script/builtin_types.h"
#include "script/script_errors.h"
#include "script/script_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace item_holder_test {

std::vector<std::string> g_Reports;
void Sink(const char* m) { g_Reports.emplace_back(m); }

struct THolderWorld {
    // The item types the tests name.
    THolderWorld() {
        ResetItemRegistries();
        for (const char* type : {"a", "apple", "b", "c", "d", "e", "A", "B", "C", "D", "E", "gem", "nut", "pear", "x", "y", "z"})
            GetStandardItemRegistry().AddType(type);
    }
    ~THolderWorld() { ResetItemRegistries(); }
    // The chest class: `capacity` items, the respawn type and period, delete_empty.
    CZRItemHolder* Chest(int32_t capacity, const char* respawn, int32_t period, int32_t deleteEmpty) {
        CZRScriptClass* c = w.Class("Footman");
        c->m_inventory_size = capacity;
        c->m_respawn_item = respawn;
        c->m_respawn_time = period;
        c->m_delete_empty = deleteEmpty;
        auto* h = new CZRItemHolder(c, 1);
        h->SetPos({2000, 2000}, true, true);
        h->StartScripts();
        return h;
    }
    static void Fill(CZRScriptObj* o, std::initializer_list<const char*> types) {
        for (const char* t : types) {
            auto* item = new CZRItem(t);
            if (!o->AddItem(item)) delete item;
        }
    }
    static std::vector<std::string> Types(CZRScriptObj* o) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < o->GetItemCount(); ++i) out.push_back(o->GetItem(i)->GetTypeName());
        return out;
    }
    buildingtest::World w;
};

// Calls one item holder native: the holder, then an optional type text.
struct TCall {
    TCall(const char* name, CZRItemHolder* h, const char* type) {
        size_t n = 0;
        const TModuleNative* rows = GetItemHolderNatives(&n);
        ScriptNative fn = nullptr;
        for (size_t i = 0; i < n; ++i)
            if (!std::strcmp(rows[i].name, name)) fn = rows[i].fn;
        st.base = frame;
        st.size = sizeof frame;
        st.PushRef(ScriptRef{h ? static_cast<uint16_t>(h->GetHandle()) : kNullScriptHandle, 0});
        if (type) PushScriptStr(st, NewScriptString(type));
        const ScriptErrorSink old = SetScriptErrorSinkForTests(Sink);
        g_Reports.clear();
        EXPECT_NE(fn, nullptr) << name;
        if (fn) fn(st, ScriptOperand{});
        SetScriptErrorSinkForTests(old);
    }
    CScriptStack st;
    alignas(8) uint8_t frame[64] = {};
};

TEST(CZRItemHolder, RespawnsOnlyWhenNoneOfItsTypeIsLeft) {
    THolderWorld k;
    CZRItemHolder* h = k.Chest(3, "apple", 1000, 0);
    k.Fill(h, {"pear", "apple", "nut"});
    k.w.Run(1500);  // full: nothing grows
    EXPECT_EQ(h->GetItemCount(), 3);
    h->RemoveItemAt(2, true);  // room, but an apple is left
    k.w.Run(2500);
    EXPECT_EQ(h->GetItemCount(), 2);
    h->RemoveItemAt(1, true);  // the apple goes
    k.w.Run(3500);
    EXPECT_EQ(k.Types(h), (std::vector<std::string>{"pear", "apple"}));
    k.w.Run(6500);  // one apple at a time
    EXPECT_EQ(h->GetItemCount(), 2);
}

TEST(CZRItemHolder, AZeroPeriodStillAdvancesTheClock) {
    THolderWorld k;
    CZRItemHolder* h = k.Chest(3, "apple", 0, 0);
    k.w.Run(50);  // would never return with a zero period
    EXPECT_EQ(k.Types(h), (std::vector<std::string>{"apple"}));
}

TEST(CZRItemHolder, GiveItemsToMovesTheLastItemsWhileTheTakerHasRoom) {
    THolderWorld k;
    CZRItemHolder* h = k.Chest(5, "**Invalid**", kUnsetInt, 1);
    k.Fill(h, {"a", "b", "c", "d", "e"});
    auto* taker = new CZRItemHolder(k.w.Class("Footman"), 1);
    taker->SetPos({2500, 2000}, true, true);
    k.Fill(taker, {"x", "y", "z"});  // room for two
    EXPECT_EQ(h->GiveItemsTo(taker), 2);
    EXPECT_EQ(k.Types(h), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(k.Types(taker), (std::vector<std::string>{"x", "y", "z", "e", "d"}));
    EXPECT_FALSE(h->IsDead());
    EXPECT_EQ(h->GiveItemsTo(taker), 0);  // the taker is full

    // A taker with room for everything empties the holder, which then dies.
    taker->RemoveItemAt(0, true);
    taker->RemoveItemAt(0, true);
    taker->RemoveItemAt(0, true);
    EXPECT_EQ(h->GiveItemsTo(taker), 3);
    EXPECT_EQ(h->GetItemCount(), 0);
    EXPECT_TRUE(h->IsDead());
}

TEST(CZRItemHolder, EmptiedHolderDiesExceptInTheEditor) {
    for (bool editor : {false, true}) {
        THolderWorld k;
        CZRItemHolder* h = k.Chest(2, "**Invalid**", kUnsetInt, 1);
        k.Fill(h, {"gem"});
        GetWorld().State().editor = editor;
        TCall c("ItemHolder::RemoveItem", h, "gem");
        EXPECT_EQ(h->GetItemCount(), 0);
        EXPECT_EQ(h->IsDead(), !editor) << editor;
        GetWorld().State().editor = false;
    }
}

TEST(CZRItemHolder, ScriptFunctions) {
    THolderWorld k;
    CZRItemHolder* h = k.Chest(3, "**Invalid**", kUnsetInt, 0);
    k.Fill(h, {"A", "B", "A"});
    {
        TCall c("ItemHolder::HasItem", h, "a");  // exact letter case
        EXPECT_EQ(c.st.PopU8(), 0);
    }
    {
        TCall c("ItemHolder::RemoveAll", h, "A");
        EXPECT_EQ(c.st.sp, 0u);  // the type text was its argument
        EXPECT_EQ(k.Types(h), (std::vector<std::string>{"B"}));
    }
    {
        TCall c("ItemHolder::RemoveItem", h, "A");
        EXPECT_EQ(g_Reports, std::vector<std::string>{"ItemHolder::RemoveItem: Item A was not found!"});
    }
    {
        TCall add("ItemHolder::AddItem", h, "C");
        EXPECT_EQ(add.st.PopU8(), 1);
        TCall add2("ItemHolder::AddItem", h, "D");
        TCall full("ItemHolder::AddItem", h, "E");  // refused: answers false
        EXPECT_EQ(full.st.PopU8(), 0);
        TCall count("ItemHolder::count", h, nullptr);
        EXPECT_EQ(count.st.PopI32(), 3);
    }
    // Invalid holders answer the neutral results and report.
    struct Row {
        const char* name;
        const char* type;
        int32_t bytes;
    };
    for (const Row& r : {Row{"ItemHolder::AddItem", "C", 1}, Row{"ItemHolder::count", nullptr, 4},
                         Row{"ItemHolder::HasItem", "B", 1}, Row{"ItemHolder::RemoveItem", "B", 0},
                         Row{"ItemHolder::RemoveAll", "B", 0}}) {
        TCall c(r.name, nullptr, r.type);
        EXPECT_EQ(c.st.sp, static_cast<uint32_t>(r.bytes)) << r.name;
        if (r.bytes == 4) { EXPECT_EQ(c.st.PopI32(), 0); }
        if (r.bytes == 1) { EXPECT_EQ(c.st.PopU8(), 0); }
        EXPECT_EQ(g_Reports.size(), 1u) << r.name;
    }
}

// ---- saved and loaded ----

std::string SaveHolder(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "holder");
}

uint64_t HolderFnv(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string Le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A chest of 3 holding a pear and a nut that regrows an apple every 1000 ms: the apple came at
// 1000 and was taken at 1200, so at 1500 the next one is due at 2000.
CZRItemHolder* RespawningChest(THolderWorld& k) {
    CZRItemHolder* h = k.Chest(3, "apple", 1000, 0);
    k.Fill(h, {"pear", "nut"});
    k.w.Run(1200);
    EXPECT_EQ(k.Types(h), (std::vector<std::string>{"pear", "nut", "apple"}));
    h->RemoveItemAt(2, true);
    k.w.Run(1500);
    return h;
}

TEST(CZRItemHolder, TheSavedFormIsPinned) {
    std::string bytes, xml;
    {
        THolderWorld k;
        CZRItemHolder* h = RespawningChest(k);
        bytes = SaveHolder(h);
        CZRPersistStreamSaveXML x;
        x.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { x.PersistObject(h, "holder", 0); }), nullptr);
        xml = static_cast<CZRMemPersistPort*>(x.GetPort())->Bytes();
    }
    // The script object's form and nothing more: a change of a field's width or order shows here.
    EXPECT_EQ(bytes.size(), 304u);
    EXPECT_EQ(HolderFnv(bytes), 15279048875254709455ull);
    // The respawn thread is saved with its id and due time, and both items by type.
    EXPECT_NE(bytes.find(Le32(2000) + Le32(kThreadItemRespawn)), std::string::npos);
    for (const char* type : {"pear", "nut"}) EXPECT_NE(bytes.find(type), std::string::npos) << type;
    EXPECT_EQ(bytes.find("apple"), std::string::npos);
    // Class id 23; in the text form the thread and the items in their order.
    EXPECT_EQ(xml.rfind("<pid>23</pid>", 0), 0u) << xml;
    size_t at = 0;
    for (const char* tag : {"<Time>2000</Time>", "<id>44</id>", "<str>pear</str>", "<str>nut</str>"}) {
        at = xml.find(tag, at);
        ASSERT_NE(at, std::string::npos) << tag << "\n" << xml;
    }
}

struct THolderRun {
    std::vector<std::string> samples;
    uint32_t checksum = 0, syncChecksum = 0;
    std::string bytes;
};

// Samples the items every 250 ms to 6000; at 3000 every item is taken, so only the apple grows.
THolderRun FinishHolderRun(THolderWorld& k, uint16_t handle) {
    THolderRun r;
    for (uint32_t time = 1750; time <= 6000; time += 250) {
        k.w.Run(time);
        auto* h = ZrCast<CZRItemHolder>(ResolveObjRef({handle, 0}));
        if (!h) {
            r.samples.push_back("gone");
            continue;
        }
        if (time == 3000)
            while (h->GetItemCount() > 0) h->RemoveItemAt(0, true);
        std::string line = std::to_string(time) + ":";
        for (const std::string& t : k.Types(h)) line += t + ",";
        r.samples.push_back(line);
    }
    r.checksum = k.w.checksum;
    r.syncChecksum = GetWorld().State().syncChecksum;
    if (auto* h = ZrCast<CZRItemHolder>(ResolveObjRef({handle, 0}))) r.bytes = SaveHolder(h);
    return r;
}

TEST(CZRItemHolder, AHolderSavedMidRespawnGoesOnLikeTheUnsavedRun) {
    THolderRun straight, loaded;
    std::string game;
    uint16_t handle = 0xFFFF;
    {
        THolderWorld k;
        CZRItemHolder* h = RespawningChest(k);
        handle = static_cast<uint16_t>(h->GetHandle());
        game = zrtest::SaveRunningGame(k.w, [&](CZRPersistStream& st) { st.PersistObject(h, "holder", 0); });
        straight = FinishHolderRun(k, handle);
    }
    {
        THolderWorld k;
        // The class as the first world had it (class properties are not part of the object).
        CZRScriptClass* c = k.w.Class("Footman");
        c->m_inventory_size = 3;
        c->m_respawn_item = "apple";
        c->m_respawn_time = 1000;
        c->m_delete_empty = 0;
        CZRItemHolder* h = nullptr;
        const ErrName e =
            zrtest::LoadRunningGame(k.w, game, [&](CZRPersistStream& st) { PersistObjPtr(h, st, "holder"); });
        ASSERT_EQ(e, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->GetHandle(), handle);
        EXPECT_EQ(k.Types(h), (std::vector<std::string>{"pear", "nut"}));
        loaded = FinishHolderRun(k, handle);
    }
    EXPECT_EQ(loaded.samples, straight.samples);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.syncChecksum, straight.syncChecksum);
    EXPECT_EQ(loaded.bytes, straight.bytes);
    // The apple grew back at 2000, and after the clear at 3000 only the apple returned at 4000.
    ASSERT_GE(straight.samples.size(), 17u);
    EXPECT_EQ(straight.samples[1], "2000:pear,nut,apple,");
    EXPECT_EQ(straight.samples.back(), "6000:apple,");
}

}  // namespace item_holder_test
