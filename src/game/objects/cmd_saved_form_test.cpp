// The saved form of every command kind, byte for byte. Round trips cannot see a field moved or
// renamed in writer and reader alike; these bytes are written out from the save format: a
// command is its class id, the kind's fields, then the base's method, object, id and command
// index, each value little-endian with no padding.
#include "game/objects/cmd.h"

#include "game/objects/obj_list.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Bytes {
    std::string s;
    Bytes& U16(uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
        return *this;
    }
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Bytes& Point(int32_t x, int32_t y) { return I32(x).I32(y); }
    Bytes& Text(const std::string& t) {
        U32(static_cast<uint32_t>(t.size()));
        s += t;
        return *this;
    }
    // The base part: method, no object (0xFFFF), id, no command description (-1).
    Bytes& Base(const std::string& method, uint32_t id) { return Text(method).U16(0xFFFF).U32(id).I32(-1); }
};

class CmdSavedForm : public ::testing::Test {
protected:
    void SetUp() override {
        GetWorld().ResetState();
        ASSERT_EQ(zrtest::RegisterGameClasses(), nullptr);
    }
    void TearDown() override {
        DestroyPersistentClasses();
        GetWorld().ResetState();
    }

    static std::string Save(CZRCmd& cmd) {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { s.PersistObject(&cmd, "cmd", 0); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    static std::string SaveXml(CZRCmd& cmd) {
        CZRPersistStreamSaveXML s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { s.PersistObject(&cmd, "cmd", 0); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // Loads the bytes as one command; null when the load fails.
    static std::unique_ptr<CZRCmd> Load(const std::string& bytes) {
        CZRPersistStreamLoad s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRPersistent* p = nullptr;
        if (PersistCatch([&] { p = s.PersistObject(nullptr, "cmd", 0); })) return nullptr;
        return std::unique_ptr<CZRCmd>(ZrCast<CZRCmd>(PersistentAsObject(p)));
    }
    template <class T> static std::unique_ptr<T> Make(const char* method) {
        GetWorld().State().commandCounter = 7;
        return std::make_unique<T>(method, "", nullptr);
    }
};

TEST_F(CmdSavedForm, EveryKindWritesItsFieldsBeforeTheBase) {
    auto v = Make<CZRCmdVoid>("work");
    auto p = Make<CZRCmdPoint>("walk");
    p->pt = TPoint{700, -800};
    auto o = Make<CZRCmdObject>("attack");
    o->target = 0x0123;
    auto io = Make<CZRCmdItemObject>("give");
    io->item = 0x0045;
    io->target = 0x0123;
    auto ip = Make<CZRCmdItemPt>("drop");
    ip->item = 0x0045;
    ip->pt = TPoint{700, -800};
    struct Case {
        CZRCmd* cmd;
        std::string bytes;
    } cases[] = {
        {v.get(), Bytes().U16(32).Base("work", 7).s},
        {p.get(), Bytes().U16(33).Point(700, -800).Base("walk", 7).s},
        {o.get(), Bytes().U16(34).U16(0x0123).Base("attack", 7).s},
        {io.get(), Bytes().U16(35).U16(0x0045).U16(0x0123).Base("give", 7).s},
        {ip.get(), Bytes().U16(31).U16(0x0045).Point(700, -800).Base("drop", 7).s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Save(*c.cmd), c.bytes) << c.cmd->GetClassName();
        // The same bytes read back give the same command.
        std::unique_ptr<CZRCmd> back = Load(c.bytes);
        ASSERT_NE(back, nullptr) << c.cmd->GetClassName();
        EXPECT_STREQ(back->GetClassName(), c.cmd->GetClassName());
        EXPECT_EQ(back->GetMethod(), c.cmd->GetMethod());
        EXPECT_EQ(back->GetId(), 7u);
        EXPECT_EQ(Save(*back), c.bytes) << c.cmd->GetClassName();
    }
}

// The list command holds the list object's own saved form: count, handles, owned flag and
// reference count, between the list flag and the point.
TEST_F(CmdSavedForm, TheListCommandHoldsTheListsOwnForm) {
    auto c = Make<CZRCmdObjListPoint>("gather");
    c->pt = TPoint{700, 800};
    c->list = NewObjList();
    c->list->Handles() = {0x0123, 0x0045};
    c->list->AddRef();
    c->list->AddRef();
    const std::string bytes = Bytes()
                                  .U16(87)
                                  .I32(1)                   // pobjlist
                                  .U32(2)                   // count
                                  .U16(0x0123).U16(0x0045)  // obj_handle, in list order
                                  .I32(0)                   // owned
                                  .I32(2)                   // refcount
                                  .Point(700, 800)
                                  .Base("gather", 7)
                                  .s;
    EXPECT_EQ(Save(*c), bytes);

    std::unique_ptr<CZRCmd> back = Load(bytes);
    ASSERT_NE(back, nullptr);
    auto* l = ZrCast<CZRCmdObjListPoint>(back.get());
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->list, nullptr);
    EXPECT_EQ(std::deque<uint16_t>(l->list->Handles()), (std::deque<uint16_t>{0x0123, 0x0045}));
    EXPECT_EQ(l->pt, (TPoint{700, 800}));
    // The loaded copy counts no reference: no script value refers to it yet.
    EXPECT_EQ(l->list->GetRefCount(), 0);
    EXPECT_FALSE(l->list->IsOwned());

    // Without a list only the flag stands before the point.
    auto none = Make<CZRCmdObjListPoint>("gather");
    none->pt = TPoint{1, 2};
    const std::string empty = Bytes().U16(87).I32(0).Point(1, 2).Base("gather", 7).s;
    EXPECT_EQ(Save(*none), empty);
    back = Load(empty);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ZrCast<CZRCmdObjListPoint>(back.get())->list, nullptr);
}

// The listing shows the list under the list's own section and tags.
TEST_F(CmdSavedForm, TheListCommandsListingUsesTheListsSections) {
    auto c = Make<CZRCmdObjListPoint>("gather");
    c->pt = TPoint{3, 4};
    c->list = NewObjList();
    c->list->Handles() = {5};
    c->list->SetOwned(true);
    EXPECT_EQ(SaveXml(*c), "<pid>87</pid>\n"
                           "<cmd>\r\n"
                           "<pobjlist>1</pobjlist>\n"
                           "<objlist>\r\n"
                           "<properties>\r\n"
                           "<count>1</count>\n"
                           "</properties>\r\n"
                           "<object>\r\n"
                           "<obj_handle>5</obj_handle>\n"
                           "</object>\r\n"
                           "</objlist>\r\n"
                           "<owned>1</owned>\n"
                           "<refcount>0</refcount>\n"
                           "point<point>3,4</point>\n"
                           "</cmd>\r\n"
                           "<cmd>\r\n"
                           "<method>gather</method>\n"
                           "<pid>65535</pid>\n"
                           "<id>7</id>\n"
                           "<cmdidx>-1</cmdidx>\n"
                           "</cmd>\r\n");
}

}  // namespace
