/*
 * Implements the test classes and the helpers that carry one root object to bytes and back. The
 * factories put each object they make into a shared arena, which keeps it alive until
 * ResetTestArena, whether or not its load succeeded. RegisterTestClasses has to run before a save
 * or load, since both look classes up in the registry.
 */
#include "object/persist_fixture_test.h"

#include <new>

ZR_IMPLEMENT_CLASS(CTestNode, CZRPersistent, "CTestNode")
ZR_IMPLEMENT_CLASS(CTestMember, CZRPersistent, "CTestMember")
ZR_IMPLEMENT_CLASS(CTestAll, CHandleObject, "CTestAll")

void CTestNode::Persist(CZRPersistStream& s) {
    // The binary form has no tags, so this order is the format: a field moved here would read
    // another field's bytes.
    s.PersistInt(value, "value");
    s.PersistString(name, "name");
    PersistObjPtr(a, s, "a");
    PersistObjPtr(b, s, "b");
}

void CTestMember::Persist(CZRPersistStream& s) { s.PersistInt(inner, "inner"); }

void CTestAll::Persist(CZRPersistStream& s) {
    CHandleObject::Persist(s);
    s.PersistChar(c, "c");
    s.PersistByte(by, "by");
    s.PersistWord(w, "w");
    s.PersistHandle(h, "h");
    s.PersistFloat(f, "f");
    s.PersistDword(dw, "dw");
    s.PersistInt(i, "i");
    s.PersistEnum(e, "e");
    s.PersistPoint(pt, "pt");
    s.PersistMemory(mem, sizeof mem, "mem");
    s.PersistString(str, "str");
    s.PersistCString(text, "text");
    s.PersistEmbedded(member, "member");
    PersistObjPtr(node, s, "node");
}

std::vector<std::unique_ptr<CZRPersistent>>& TestArena() {
    static std::vector<std::unique_ptr<CZRPersistent>> arena;
    return arena;
}

void ResetTestArena() { TestArena().clear(); }

namespace {
template <class T> CZRPersistent* Make() {
    T* t = new (std::nothrow) T;
    // The arena takes the object before its fields are read, so a load that throws halfway does
    // not leak it.
    if (t) TestArena().emplace_back(t);
    return t;
}
} // namespace

void RegisterTestClasses() {
    // CTestMember gets no id: it is embedded, so its Persist is called directly and no factory has
    // to make it.
    CZRClassRegistry* reg = CreateEmptyClassRegistry();
    RegisterObjectModelClasses(*reg);
    reg->Register(kTestNodeId, CTestNode::s_ClassName, Make<CTestNode>);
    reg->Register(kTestAllId, CTestAll::s_ClassName, Make<CTestAll>);
}

// After a failure, out holds the bytes written before the throw.
ErrName SaveToBytes(CZRPersistent* root, std::string* out) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    ErrName err = PersistCatch([&] { s.PersistObject(root, "root", 0); });
    *out = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    return err;
}

ErrName LoadFromBytes(const std::string& bytes, CZRPersistent** root) {
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    *root = nullptr;
    return PersistCatch([&] { *root = s.PersistObject(nullptr, "root", 0); });
}
