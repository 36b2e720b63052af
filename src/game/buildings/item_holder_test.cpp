#include "game/buildings/item_holder.h"

#include "game/buildings/building_world_test.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "scenario/item.h"
#include "script/builtin_types.h"
#include "script/script_errors.h"
#include "script/script_string.h"
#include "session/game_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace item_holder_test {

std::vector<std::string> g_Reports;
void Sink(const char* m) { g_Reports.emplace_back(m); }

struct THolderWorld {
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
        GetGameState().editor = editor;
        TCall c("ItemHolder::RemoveItem", h, "gem");
        EXPECT_EQ(h->GetItemCount(), 0);
        EXPECT_EQ(h->IsDead(), !editor) << editor;
        GetGameState().editor = false;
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
        if (r.bytes == 4) EXPECT_EQ(c.st.PopI32(), 0);
        if (r.bytes == 1) EXPECT_EQ(c.st.PopU8(), 0);
        EXPECT_EQ(g_Reports.size(), 1u) << r.name;
    }
}

}  // namespace item_holder_test
