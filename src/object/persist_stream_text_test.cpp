/*
 * Feeds small persist callbacks to the XML save stream and the dump stream and compares the exact
 * text that comes out. The XML helper collects its text in a memory port, while the dump helper
 * hands the stream a local string to fill. One table runs each callback through both helpers; the
 * later tests build objects and sections whose output depends on nesting.
 */
#include "object/persist_stream_text.h"

#include "object/persist_fixture_test.h"

#include <gtest/gtest.h>

namespace {

// Writes through an XML stream into memory and answers the text.
template <class F> std::string Xml(F fn) {
    CZRPersistStreamSaveXML s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { fn(s); }), nullptr);
    // Answered by value, because the stream and the port it owns end with this function.
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

template <class F> std::string Dump(F fn) {
    std::string out;
    CZRPersistStreamDump d(out);
    EXPECT_EQ(PersistCatch([&] { fn(d); }), nullptr);
    return out;
}

// Handle part inside a shown section, as a threadable persists it.
struct CSectioned : CHandleObject {
    void Persist(CZRPersistStream& s) override {
        // This section shows in both streams, but the base's HandleObject section is XML-only, so
        // the dump lists Handle directly under Threadable.
        CZRPersistSection section(s, "Threadable");
        CHandleObject::Persist(s);
        int32_t v = 3;
        s.PersistInt(v, "after");
    }
};

} // namespace

TEST(CZRPersistStreamSaveXML, ValueFormats) {
    struct Case {
        const char* what;
        std::function<void(CZRPersistStream&)> write;
        const char* xml;
        const char* dump;
    };
    // The sign follows the persist call: 200 as a char prints as 200 - 256 = -56, as a byte it
    // stays 200, and the dword 0xFFFFFFFE prints as -2.
    const Case cases[] = {
        {"float", [](CZRPersistStream& s) { float f = 1.5f; s.PersistFloat(f, "f"); }, "<f>1.500000</f>\n", "\nf: 1.5"},
        {"point", [](CZRPersistStream& s) { int32_t x = 3, y = 4; s.PersistPoint(x, y, "pt"); }, "pt<pt>3,4</pt>\n", "\npt: [3, 4]"},
        {"char 200", [](CZRPersistStream& s) { int8_t c = static_cast<int8_t>(200); s.PersistChar(c, "c"); }, "<c>-56</c>\n", "\nc: -56"},
        {"byte 200", [](CZRPersistStream& s) { uint8_t b = 200; s.PersistByte(b, "b"); }, "<b>200</b>\n", "\nb: 200"},
        {"handle", [](CZRPersistStream& s) { uint16_t h = 65000; s.PersistHandle(h, "h"); }, "<h>65000</h>\n", "\nh: [65000]"},
        {"dword signed", [](CZRPersistStream& s) { uint32_t d = 0xFFFFFFFE; s.PersistDword(d, "d"); }, "<d>-2</d>\n", "\nd: -2"},
        {"memory", [](CZRPersistStream& s) { char m[7] = {}; s.PersistMemory(m, 7, "m"); }, "", "\nm: (memory - 7 bytes)"},
        {"text unescaped", [](CZRPersistStream& s) { std::string t = "a<&b"; s.PersistString(t, "t"); }, "<t>a<&b</t>\n", "\nt: a<&b"},
        {"null tag", [](CZRPersistStream& s) { int32_t i = 1; s.PersistInt(i, nullptr); }, "<nulltag>1</nulltag>\n", "\nnulltag: 1"},
        {"null reference", [](CZRPersistStream& s) { s.PersistObject(nullptr, "o", 0); }, "<pid>65535</pid>\n", "\no: (CZRPersistent*)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Xml(c.write), c.xml) << c.what;
        EXPECT_EQ(Dump(c.write), c.dump) << c.what;
    }
}

TEST(CZRPersistStreamSaveXML, SectionsAndObjectReferences) {
    ResetHandleTable();
    RegisterTestClasses();
    CSectioned obj;
    // The tag "o" appears nowhere in the result: an embedded object adds only its own sections and
    // fields.
    EXPECT_EQ(Xml([&](CZRPersistStream& s) { s.PersistEmbedded(obj, "o"); }),
              "<Threadable>\r\n<HandleObject>\r\n<Handle>65535</Handle>\n</HandleObject>\r\n<after>3</after>\n</Threadable>\r\n");
    EXPECT_EQ(Dump([&](CZRPersistStream& s) { obj.Persist(s); }), "\nThreadable {\n  Handle: 65535\n  after: 3\n}");

    // A node met twice: in full with its class id, then as a back reference.
    CTestNode n;
    // Pointing the node at itself makes the inner reference meet an object already being written,
    // so pid 65534 and dw 0 stand in for its fields and the recursion stops. The closing 65535 is
    // a null reference, as in the table above.
    n.a = &n;
    EXPECT_EQ(Xml([&](CZRPersistStream& s) { s.PersistObject(&n, "root", 0); }),
              "<pid>32768</pid>\n<value>0</value>\n<name></name>\n<pid>65534</pid>\n<dw>0</dw>\n<pid>65535</pid>\n");
    DestroyPersistentClasses();
}

TEST(CZRPersistStreamDump, NestedSectionsIndentAndOverClosingStaysEmpty) {
    std::string out;
    CZRPersistStreamDump d(out);
    d.BeginSection("a");
    d.BeginSection("b");
    int32_t v = 1;
    d.PersistInt(v, "v");
    d.EndSection();
    d.EndSection();
    // One close too many still prints its brace, but the indentation is already empty, so "w"
    // starts at the line's beginning.
    d.EndSection();
    d.PersistInt(v, "w");
    EXPECT_EQ(out, "\na {\n  b {\n    v: 1\n  }\n}\n}\nw: 1");
    EXPECT_EQ(d.GetContext(), 0xFFFFFFFFu);
    EXPECT_FALSE(d.IsLoading);
}
