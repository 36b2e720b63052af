// The binary load stream over a few registered stand-in classes: graph nodes with references,
// an object with one field of every value kind and a handle, and a threadable with scheduled
// and suspended threads, with and without saved queue positions. Roots are read until the input
// is used up or the stream fails; every failure must be an error name, never a crash, an
// over-read or a leak.
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream_bin.h"
#include "object/threadable.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::vector<std::unique_ptr<CZRPersistent>> g_Arena;

class CFuzzNode : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    void Persist(CZRPersistStream& s) override {
        s.PersistInt(value, "value");
        s.PersistString(name, "name");
        PersistObjPtr(a, s, "a");
        PersistObjPtr(b, s, "b");
    }
    int32_t value = 0;
    std::string name;
    CFuzzNode* a = nullptr;
    CFuzzNode* b = nullptr;
};
ZR_IMPLEMENT_CLASS(CFuzzNode, CZRPersistent, "CFuzzNode")

class CFuzzAll : public CHandleObject {
    ZR_DECLARE_CLASS()
public:
    ~CFuzzAll() override { std::free(text); }
    void Persist(CZRPersistStream& s) override {
        CHandleObject::Persist(s);
        s.PersistChar(c, "c");
        s.PersistByte(by, "by");
        s.PersistWord(w, "w");
        s.PersistHandle(h, "h");
        s.PersistFloat(f, "f");
        s.PersistDword(dw, "dw");
        s.PersistPoint(x, y, "pt");
        s.PersistMemory(mem, sizeof mem, "mem");
        s.PersistCString(text, "text");
        PersistObjPtr(node, s, "node");
    }
    int8_t c = 0;
    uint8_t by = 0;
    uint16_t w = 0, h = 0;
    float f = 0;
    uint32_t dw = 0;
    int32_t x = 0, y = 0;
    uint8_t mem[6] = {};
    char* text = nullptr;
    CFuzzNode* node = nullptr;
};
ZR_IMPLEMENT_CLASS(CFuzzAll, CHandleObject, "CFuzzAll")

class CFuzzThreadable : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    uint32_t GetMaxThreads() override { return 4; }
    void OnThread(ThreadEntry* e) override {
        if (e->dwParam1 & 1) Reschedule(e, e->dwParam2 % 50);
        e->dwParam1 >>= 1;
    }
};
ZR_IMPLEMENT_CLASS(CFuzzThreadable, CZRThreadable, "CFuzzThreadable")

template <class T> CZRPersistent* Make() {
    T* t = new (std::nothrow) T;
    if (t) g_Arena.emplace_back(t);
    return t;
}

struct TSetUp {
    TSetUp() {
        SetObjectLogSink([](const char*) {});
        CZRClassRegistry* reg = CreateEmptyClassRegistry();
        reg->Register(11, CHandleObject::s_ClassName, Make<CHandleObject>);
        reg->Register(kFirstTestClassId, CFuzzNode::s_ClassName, Make<CFuzzNode>);
        reg->Register(kFirstTestClassId + 1, CFuzzAll::s_ClassName, Make<CFuzzAll>);
        reg->Register(kFirstTestClassId + 2, CFuzzThreadable::s_ClassName, Make<CFuzzThreadable>);
        SetGameSchedulers(&sync, &ui, &view);
    }
    CZRThreadManager sync{1000, 32}, ui{1000, 32}, view{16, 16};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TSetUp setUp;
    ResetHandleTable();
    {
        CZRPersistStreamLoad load;
        load.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
        PersistCatch([&] {
            while (load.GetPort()->Remaining() > 0) load.PersistObject(nullptr, "root", 0);
        });
    }
    // Deliver what was loaded for a short while, then take everything down again.
    setUp.sync.RunUntil(setUp.sync.GetTime() + 100);
    g_Arena.clear();
    setUp.sync.RunUntil(0);
    setUp.ui.RunUntil(0);
    ResetHandleTable();
    return 0;
}
