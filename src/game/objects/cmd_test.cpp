#include "game/objects/cmd.h"

#include "game/objects/obj_list.h"
#include "game/objects/script_obj.h"
#include "game/objects/script_obj_world_test.h"
#include "game/world/world.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using objtest::World;

namespace {

constexpr uint32_t kSaveTime = 100;
constexpr uint32_t kEndTime = 4000;

struct TRun {
    uint32_t checksum = 0;
    uint32_t syncChecksum = 0;
    std::vector<objtest::Marked> marks;  // after the save time
    std::string queue;                    // the queue's debug text at the save time
};

std::string QueueText(CZRScriptObj* o) {
    std::string s;
    for (int32_t i = 0; i < o->GetCmdCount(); ++i) {
        s += o->GetCommand(i)->GetClassName();
        s += ": ";
        o->GetCommand(i)->DebugPrint(s);
    }
    return s;
}

// Two objects; the first runs an attack on the second and has one command of every other kind
// queued behind it.
void MakeQueue(World& w, CZRScriptObj** outA, CZRScriptObj** outB) {
    CZRScriptObj* a = w.Spawn("Base", TPoint{1000, 1000}, 0);
    CZRScriptObj* b = w.Spawn("Base", TPoint{1200, 1000}, 1);
    w.Run(10);
    const uint16_t hb = static_cast<uint16_t>(b->GetHandle());
    // An owned list with two references: the list command copies all three.
    ObjList list;
    list.Handles() = {hb, static_cast<uint16_t>(a->GetHandle())};
    list.SetOwned(true);
    list.AddRef();
    list.AddRef();
    TCmdArgs args;
    args.pt = TPoint{700, 800};
    args.target = hb;
    args.item = hb;
    args.list = &list;
    ASSERT_EQ(a->AddCommand(CZRCmd::Create(a, "attack", 2, args), false), 1);
    for (auto [method, shape] : {std::pair{"work", 0}, {"walk", 1}, {"give", 3}, {"drop", 4}, {"gather", 5}})
        ASSERT_EQ(a->AddCommand(CZRCmd::Create(a, method, shape, args), false), 1) << method;
    ASSERT_EQ(a->GetCmdCount(), 6);
    *outA = a;
    *outB = b;
}

void SaveGame(World& w, CZRScriptObj* a, CZRScriptObj* b, std::string* bytes) {
    *bytes = zrtest::SaveRunningGame(w, [&](CZRPersistStream& s) {
        s.PersistObject(a, "a", 0);
        s.PersistObject(b, "b", 0);
    });
}

ErrName LoadGame(World& w, const std::string& bytes, CZRScriptObj** outA) {
    auto objects = [&](CZRPersistStream& s) {
        CZRScriptObj* a = nullptr;
        CZRScriptObj* b = nullptr;
        PersistObjPtr(a, s, "a");
        PersistObjPtr(b, s, "b");
        *outA = a;
    };
    // What the game does with a failed load: objects on the map go with the map (and their
    // queues with them); a command caught half-read belongs to nobody and is deleted here.
    auto failed = [](const std::vector<CZRPersistent*>& loadedObjects) {
        std::vector<CZRCmd*> queued, loose;
        for (CZRPersistent* p : loadedObjects) {
            if (auto* o = ZrCast<CZRScriptObj>(PersistentAsObject(p)))
                for (int32_t i = 0; i < o->GetCmdCount(); ++i) queued.push_back(o->GetCommand(i));
            else if (auto* c = ZrCast<CZRCmd>(PersistentAsObject(p)))
                loose.push_back(c);
        }
        for (CZRCmd* c : loose)
            if (std::find(queued.begin(), queued.end(), c) == queued.end()) delete c;
    };
    return zrtest::LoadRunningGame(w, bytes, objects, failed);
}

TRun Finish(World& w, CZRScriptObj* a) {
    TRun r;
    r.queue = QueueText(a);
    objtest::g_Marks.clear();
    w.Run(kEndTime);
    r.checksum = w.checksum;
    r.syncChecksum = GetWorld().State().syncChecksum;
    r.marks = objtest::g_Marks;
    return r;
}

}  // namespace

TEST(CZRCmd, KindsPrintTheirFields) {
    World w;
    CZRScriptObj* a = nullptr;
    CZRScriptObj* b = nullptr;
    MakeQueue(w, &a, &b);
    const std::string text = QueueText(a);
    const int hb = static_cast<int>(b->GetHandle());
    auto has = [&](const std::string& part) { return text.find(part) != std::string::npos; };
    EXPECT_TRUE(has("CZRCmdObject: script=s/attack.zs id=")) << text;
    EXPECT_TRUE(has("cmd=Nonehandle = " + std::to_string(hb) + "\n")) << text;
    EXPECT_TRUE(has("CZRCmdVoid: script=s/work.zs")) << text;
    EXPECT_TRUE(has("point = (700,800)\n")) << text;
    EXPECT_TRUE(has("handle = " + std::to_string(hb) + " itemhandle\n")) << text;
    EXPECT_TRUE(has("itemhandle = " + std::to_string(hb) + " pt = 700, 800\n")) << text;
    EXPECT_TRUE(has("CZRCmdObjListPoint: script=s/gather.zs")) << text;
    EXPECT_TRUE(has("point=(700,800)\n")) << text;
    auto* listCmd = ZrCast<CZRCmdObjListPoint>(a->GetCommand(5));
    ASSERT_NE(listCmd, nullptr);
    ASSERT_NE(listCmd->list, nullptr);
    EXPECT_EQ(listCmd->list->Handles(), (std::deque<uint16_t>{static_cast<uint16_t>(hb), static_cast<uint16_t>(a->GetHandle())}));
    EXPECT_TRUE(listCmd->list->IsOwned());
    EXPECT_EQ(listCmd->list->GetRefCount(), 2);
    EXPECT_STREQ(CmdShapeSignature(5), "void, Obj obj, ObjList ol, point pt");
    EXPECT_EQ(CmdShapeSignature(6), nullptr);
}

TEST(CZRCmd, AQueueOfEveryKindSurvivesSaveAndLoadAndTheGameGoesOnTheSame) {
    TRun straight, loaded;
    std::string bytes;
    {
        World w;
        const uint32_t lists = ObjListLiveCount();
        CZRScriptObj* a = nullptr;
        CZRScriptObj* b = nullptr;
        MakeQueue(w, &a, &b);
        w.Run(kSaveTime);
        SaveGame(w, a, b, &bytes);
        straight = Finish(w, a);
        // The list command's copy was owned and counted; handed to its script it lives exactly
        // as long as the script's value.
        EXPECT_EQ(ObjListLiveCount(), lists);
    }
    {
        World w;
        CZRScriptObj* a = nullptr;
        ASSERT_EQ(LoadGame(w, bytes, &a), nullptr);
        ASSERT_NE(a, nullptr);
        loaded = Finish(w, a);
    }
    EXPECT_EQ(loaded.queue, straight.queue);
    EXPECT_NE(straight.queue.find("CZRCmdObjListPoint"), std::string::npos);
    EXPECT_EQ(loaded.checksum, straight.checksum);
    EXPECT_EQ(loaded.syncChecksum, straight.syncChecksum);
    EXPECT_EQ(loaded.marks, straight.marks);
    // Every queued kind ran after the load: attack's end (90), then 10, 20, 40, 50, 60.
    std::vector<int32_t> values;
    for (const auto& m : loaded.marks) values.push_back(std::get<2>(m));
    for (int32_t v : {90, 10, 20, 40, 50, 60})
        EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v;
}

TEST(CZRCmd, ADamagedQueueCountIsRefused) {
    std::string bytes;
    {
        World w;
        CZRScriptObj* a = nullptr;
        CZRScriptObj* b = nullptr;
        MakeQueue(w, &a, &b);
        SaveGame(w, a, b, &bytes);
    }
    // Cut the save in the middle of the first object's queue.
    World w;
    CZRScriptObj* a = nullptr;
    EXPECT_NE(LoadGame(w, bytes.substr(0, bytes.size() / 2), &a), nullptr);
}
