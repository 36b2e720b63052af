#include "game/objects/obj_natives.h"
#include "game/objects/obj_script_test_util.h"

#include <algorithm>
#include <random>

namespace objscript {

TEST_F(ObjScriptTest, ListArgumentsAreSharedAndAssignmentCopies) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    HeldList l;
    // Passing the variable to a native shares its list: the native changes the variable.
    EXPECT_EQ(Run("l.Add(a); l.Add(a); l.Add(b); return l.count;", a, b, l.list), "=2");
    EXPECT_EQ(l.Handles(), (std::vector<uint16_t>{H(a), H(b)}));
    // Assignment copies: adding to the copy leaves the original alone.
    EXPECT_EQ(Run("ObjList m; m = l; m.Remove(a); m.Add(a); return l.count * 100 + m.count * 10 + (m[0] == b);", a, b,
                  l.list),
              "=221");
    EXPECT_EQ(l.Handles(), (std::vector<uint16_t>{H(a), H(b)}));
    // Self-assignment keeps the handles.
    EXPECT_EQ(Run("l = l; return l.count;", a, b, l.list), "=2");
    EXPECT_EQ(l.list->GetRefCount(), 1);
}

TEST_F(ObjScriptTest, ListMembershipIndexingAndRemoval) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    const Case cases[] = {
        {"l.Add(a); return l.Contains(a) * 10 + l.Contains(b);", "=10"},
        {"l.Add(a); return l[-1].IsValid() * 100 + l[1].IsValid() * 10 + l[0].IsValid();", "=1"},
        {"l.Add(a); l.Remove(b); l.Remove(a); l.Remove(a); return l.count;", "=0"},
        // Adding a list to itself adds nothing.
        {"l.Add(a); l.Add(b); l.AddList(l); return l.count;", "=2"},
        {"ObjList m; l.Add(a); m.Add(b); m.Add(a); l.AddList(m); return l.count * 10 + (l[1] == b);", "=21"},
        {"l.Add(a); l.Clear(); return l.count;", "=0"},
        // The handle of an invalid value can be listed; it is counted but never resolves.
        {"Obj o; l.Add(o); return l.count * 10 + l[0].IsValid();", "=10"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text, a, b), c.expect) << "script: " << c.text;
}

TEST_F(ObjScriptTest, RemoveListTakesOneOccurrencePerHandle) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    HeldList l;
    l.list->Handles() = {H(a), H(b), H(a)};
    EXPECT_EQ(Run("ObjList m; m.Add(a); l.RemoveList(m); return l.count;", a, b, l.list), "=2");
    EXPECT_EQ(l.Handles(), (std::vector<uint16_t>{H(b), H(a)}));
}

TEST_F(ObjScriptTest, ClearDeadDropsMissingAndDeadEntriesInOrder) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    CZRScriptObj* c = Spawn({300, 100});
    HeldList l;
    l.list->Handles() = {H(a), H(b), H(c), 777};
    b->health = 0;
    EXPECT_EQ(Run("l.ClearDead(); return l.count;", a, b, l.list), "=2");
    EXPECT_EQ(l.Handles(), (std::vector<uint16_t>{H(a), H(c)}));
}

TEST_F(ObjScriptTest, ErasedObjectsLeaveListsHoldingStaleHandles) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* b = Spawn({200, 100});
    EXPECT_EQ(Run("l.Add(a); l.Add(b); a.Erase(); return l.count * 10 + l[0].IsValid();", a, b), "=20");
}

// The n closest of a list to a point: a bounded heap with the closest first.
TEST_F(ObjScriptTest, FilterClosestCountsAndTies) {
    std::vector<CZRScriptObj*> o;
    for (int i = 0; i < 6; ++i) o.push_back(Spawn({1000 + 100 * i, 1000}));
    HeldList l;
    // Order in the list: 3, 0, 5, 1, 4, 2 (distances from (1000, 1000): 300, 0, 500, 100, 400, 200).
    for (int i : {3, 0, 5, 1, 4, 2}) l.list->Handles().push_back(H(o[i]));
    auto closest = [&](int n) {
        std::string text = "ObjList r; int i; r = l.FilterClosest(Point(1000, 1000), " + std::to_string(n) +
                           "); for (i = 0; i < r.count; i += 1) Write(r[i].pos.x / 100 - 10); return r.count;";
        return Run(text.c_str(), nullptr, nullptr, l.list);
    };
    EXPECT_EQ(closest(0), "=0");
    EXPECT_EQ(closest(-3), "=0");
    EXPECT_EQ(closest(1), "0=1");
    // The closest is first; the rest stay in heap order, not sorted. The list's fourth entry
    // (distance 1) replaces the farthest leaf (5) and stays a leaf; the last (2) replaces 3.
    EXPECT_EQ(closest(3), "021=3");
    EXPECT_EQ(closest(2), "01=2");
    // More than the list holds: every entry as the sift-ups leave it; the missing object (first
    // in the list, its position reads as (0, 0)) sinks below every existing one.
    l.list->Handles().push_front(999);
    EXPECT_EQ(closest(10), "012-10543=7");

    // Ties keep the earlier entry at the root.
    HeldList t;
    CZRScriptObj* left = Spawn({900, 1000});
    CZRScriptObj* right = Spawn({1100, 1000});
    t.list->Handles() = {H(right), H(left)};
    EXPECT_EQ(Run("ObjList r; r = l.FilterClosest(Point(1000, 1000), 1); return r[0] == a;", right, nullptr, t.list),
              "=1");
    t.list->Handles() = {H(left), H(right)};
    EXPECT_EQ(Run("ObjList r; r = l.FilterClosest(Point(1000, 1000), 2); return r[0] == a;", left, nullptr, t.list),
              "=1");
}

// FilterClosest against a sort of the same data: the same n objects, the closest first.
TEST_F(ObjScriptTest, FilterClosestAgreesWithASortedReference) {
    std::mt19937 rng(12345);
    std::vector<CZRScriptObj*> objs;
    for (int i = 0; i < 40; ++i)
        objs.push_back(Spawn({static_cast<int32_t>(rng() % 8000), static_cast<int32_t>(rng() % 8000)}));
    for (int round = 0; round < 30; ++round) {
        HeldList l;
        std::vector<uint16_t> hs;
        for (int k = 0; k < 25; ++k) hs.push_back(H(objs[rng() % objs.size()]));
        l.list->Handles().assign(hs.begin(), hs.end());
        int n = 1 + static_cast<int>(rng() % 12);
        TPoint pt{static_cast<int32_t>(rng() % 8000), static_cast<int32_t>(rng() % 8000)};
        auto dist = [&](uint16_t h) {
            TPoint p = ResolveObjRef({h, 0})->GetPos();
            int64_t dx = p.x - pt.x, dy = p.y - pt.y;
            return dx * dx + dy * dy;
        };
        std::vector<uint16_t> sorted = hs;
        std::stable_sort(sorted.begin(), sorted.end(), [&](uint16_t x, uint16_t y) { return dist(x) < dist(y); });
        std::string script = "ObjList r; int i; r = l.FilterClosest(Point(" + std::to_string(pt.x) + ", " +
                             std::to_string(pt.y) + "), " + std::to_string(n) +
                             "); l.Clear(); for (i = 0; i < r.count; i += 1) l.Add(r[i]); return r.count;";
        std::string got = Run(script.c_str(), nullptr, nullptr, l.list);
        // The list may hold a handle twice, and Add collapses duplicates: compare distances.
        std::vector<int64_t> want;
        for (int k = 0; k < n; ++k) want.push_back(dist(sorted[k]));
        std::vector<int64_t> have;
        for (uint16_t h : l.Handles()) have.push_back(dist(h));
        ASSERT_EQ(got, "=" + std::to_string(n));
        ASSERT_FALSE(have.empty());
        EXPECT_EQ(have[0], want[0]) << "round " << round;
        std::sort(have.begin(), have.end());
        // Every kept entry is among the n closest.
        for (int64_t d : have) EXPECT_LE(d, want[n - 1]) << "round " << round;
    }
}

TEST_F(ObjScriptTest, ListPlayerAndFacing) {
    CZRScriptObj* a = Spawn({100, 100}, 1);
    CZRScriptObj* b = Spawn({200, 100}, 1);
    EXPECT_EQ(Run("l.Add(a); l.Add(b); l.SetPlayer(0); l.SetPlayer(17); return a.player * 10 + b.player;", a, b),
              "=11");
    EXPECT_EQ(Run("l.Add(a); l.Add(b); l.SetPlayer(16); return a.player * 100 + b.player;", a, b), "=1616");
    EXPECT_EQ(Run("point d; l.Add(a); l.Face(Point(100, 900)); d = a.GetDir(); return d.x * 10 + (d.y > 0);", a, b),
              "=1");
}

TEST_F(ObjScriptTest, ObjListOutParameterCannotBeReadBack) {
    const ScriptTypeRecord* t = GetScriptEngine().Type(kTypeObjList);
    ASSERT_NE(t, nullptr);
    std::string out;
    uint8_t value[14] = {};
    EXPECT_FALSE(t->resultHook(value, sizeof value, out));
    // The argument hook takes a list by its index; anything else is refused.
    CScriptStack st;
    uint8_t frame[64] = {};
    st.base = frame;
    st.size = sizeof frame;
    EXPECT_FALSE(t->argHook(st, "not a number"));
    EXPECT_FALSE(t->argHook(st, "12345"));
    EXPECT_EQ(st.sp, 0u);

    // A script's ObjList result cannot be read back by native code: the generic failure.
    uint32_t size = 0;
    uint8_t* block = CompileScript("ObjList m; m.Add(a); return m;", "ObjList OUT, Obj a", &size);
    ASSERT_NE(block, nullptr) << GetLastCompileMessages();
    {
        ObjList* start = NewObjList();
        std::string index = std::to_string(start->GetIndex());
        uint8_t va[6] = {0xFF, 0xFF, 0, 0, 0, 0};
        ScriptArg args[2] = {ScriptArg::Text(index.c_str()), ScriptArg::Value(va, 6)};
        CInterpreter in(block, args, 2);
        ASSERT_EQ(in.GetError(), nullptr);
        int32_t interval = 0;
        in.Run(1000, &interval);
        EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
        char out[64];
        EXPECT_EQ(in.GetReturnValue(out, sizeof out), ERR_UNKNOWN);
    }
    FreeCodeBlock(block);
}

}  // namespace objscript
