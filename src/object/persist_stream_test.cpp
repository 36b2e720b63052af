/*
 * Checks the binary streams entirely in memory, so what is compared is the bytes themselves and
 * the objects rebuilt from them. Single values go through SaveValues and LoadValues, which put a
 * memory port under a stream; whole object graphs go through SaveToBytes and LoadFromBytes. Loaded
 * objects end up in the test arena, which is shared state: tests that load repeatedly empty it
 * between loads, and TearDown empties it at the end. Failures come back as error names, with
 * nullptr for success, rather than as exceptions.
 */
#include "object/persist_stream_bin.h"

#include "engine/core/failure_note.h"
#include "object/class_registry.h"
#include "object/persist_fixture_test.h"
#include "object/threadable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

namespace {

class PersistStream : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        RegisterTestClasses();
    }
    // Undoes SetUp in reverse, with the arena first: the objects go while their classes are still
    // registered.
    void TearDown() override {
        ResetTestArena();
        DestroyPersistentClasses();
        ResetHandleTable();
    }
};

// Takes ints so that values such as 0xFF can stand in the braces without a narrowing error. Zero
// bytes are kept, since the string counts its characters.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// Saves a sequence of values written by `fn`.
template <class F> std::string SaveValues(F fn) {
    // The cast relies on the port attached two lines below still being in place, so `fn` must not
    // attach another. The bytes are copied out before the stream and its port go.
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { fn(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

// Answers the error name, or nullptr when `fn` ran through. The stream is gone on return, so `fn`
// has to leave its results in variables captured from the caller.
template <class F> ErrName LoadValues(const std::string& bytes, F fn) {
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { fn(l); });
}

// The caller owns the result. Negative numbers, values with the top bit set and bytes that differ
// from each other make a lost sign or a swapped byte order show up. `node` is left for the caller
// to set.
CTestAll* MakeFull() {
    auto* t = new CTestAll;
    t->c = -5;
    t->by = 200;
    t->w = 0xBEEF;
    t->h = 0xFFFF;
    t->f = 1.5f;
    t->dw = 0xDEADBEEF;
    t->i = -123456;
    t->e = 3;
    t->pt.x = -7;
    t->pt.y = 1 << 30;
    // Copied by count because the second byte is zero, where a string copy would stop.
    std::memcpy(t->mem, "\x01\x00\xFF\x7F\x80", 5);
    t->str = "hello";
    // Must come from malloc, as loading a heap text releases the old one with the C heap.
    t->text = strdup("heap text");
    t->member.inner = 42;
    return t;
}

// The fields of a default CTestAll (without its class id).
std::string SaveAll() {
    CTestAll t;
    std::string bytes;
    SaveToBytes(&t, &bytes);
    // Drops the u16 class id at the front, so a test can put an id of its own before the fields.
    return bytes.substr(2);
}

} // namespace

TEST_F(PersistStream, EveryValueKindRoundTrips) {
    std::unique_ptr<CTestAll> src(MakeFull());
    auto* node = new CTestNode;
    // The arena takes the node over because CTestAll does not delete what `node` points to; other
    // tests hand it a node on the stack.
    TestArena().emplace_back(node);
    node->value = 9;
    node->name = "n";
    src->node = node;
    std::string bytes;
    // The expected size adds up to 80 bytes: 65 for the outer object up to its member, then 15 for
    // the node written inline in place of the pointer. The node's two null links take 2 bytes
    // each, and each text costs 4 bytes more than its characters.
    ASSERT_EQ(SaveToBytes(src.get(), &bytes), nullptr);
    // id, handle, c, by, w, h, f, dw, i, e, pt, mem, str, text, member, node (id, value, name, a, b)
    EXPECT_EQ(bytes.size(), 2u + 2 + 1 + 1 + 2 + 2 + 4 + 4 + 4 + 4 + 8 + 5 + (4 + 5) + (4 + 9) + 4 + (2 + 4 + 5 + 2 + 2));

    CZRPersistent* root = nullptr;
    ASSERT_EQ(LoadFromBytes(bytes, &root), nullptr);
    auto* t = ZrCast<CTestAll>(static_cast<CObject*>(root));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->c, -5);
    EXPECT_EQ(t->by, 200);
    EXPECT_EQ(t->w, 0xBEEF);
    EXPECT_EQ(t->h, 0xFFFF);
    EXPECT_EQ(t->f, 1.5f);
    EXPECT_EQ(t->dw, 0xDEADBEEFu);
    EXPECT_EQ(t->i, -123456);
    EXPECT_EQ(t->e, 3);
    EXPECT_EQ(t->pt.x, -7);
    EXPECT_EQ(t->pt.y, 1 << 30);
    EXPECT_EQ(std::memcmp(t->mem, src->mem, 5), 0);
    EXPECT_EQ(t->str, "hello");
    EXPECT_STREQ(t->text, "heap text");
    EXPECT_EQ(t->member.inner, 42);
    ASSERT_NE(t->node, nullptr);
    EXPECT_EQ(t->node->value, 9);
    EXPECT_EQ(t->node->name, "n");
    // The source was given no handle, and loading must not assign one on its own.
    EXPECT_EQ(t->GetHandle(), kNoHandle);
}

TEST_F(PersistStream, ValuesAreBareLittleEndian) {
    struct Case {
        const char* what;
        std::string bytes;
        std::function<void(CZRPersistStream&)> write;
    };
    // The Persist methods take references even when saving, so each case needs a named local. The
    // bytes can be worked out by hand: -2 is 0xFFFFFFFE, stored from the low byte as FE FF FF FF,
    // and 1.5f is 0x3FC00000, stored as 00 00 C0 3F. The cstring case may pass a stack buffer
    // because saving does not free the text.
    std::vector<Case> cases = {
        {"string abc", Bytes({3, 0, 0, 0, 'a', 'b', 'c'}), [](CZRPersistStream& s) { std::string t = "abc"; s.PersistString(t, "t"); }},
        {"empty string", Bytes({0, 0, 0, 0}), [](CZRPersistStream& s) { std::string t; s.PersistString(t, "t"); }},
        {"null reference", Bytes({0xFF, 0xFF}), [](CZRPersistStream& s) { s.PersistObject(nullptr, "p", 0); }},
        {"word", Bytes({0x34, 0x12}), [](CZRPersistStream& s) { uint16_t w = 0x1234; s.PersistWord(w, "w"); }},
        {"int", Bytes({0xFE, 0xFF, 0xFF, 0xFF}), [](CZRPersistStream& s) { int32_t i = -2; s.PersistInt(i, "i"); }},
        {"float", Bytes({0, 0, 0xC0, 0x3F}), [](CZRPersistStream& s) { float f = 1.5f; s.PersistFloat(f, "f"); }},
        {"point", Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), [](CZRPersistStream& s) { int32_t x = 1, y = -1; s.PersistPoint(x, y, "p"); }},
        {"cstring", Bytes({2, 0, 0, 0, 'h', 'i'}), [](CZRPersistStream& s) { char buf[] = "hi"; char* p = buf; s.PersistCString(p, "t"); }},
    };
    for (const Case& c : cases) EXPECT_EQ(SaveValues(c.write), c.bytes) << c.what;
}

TEST_F(PersistStream, CyclicReferencesAreWrittenOnceAndComeBackLinked) {
    CTestNode a, b;
    a.value = 1;
    b.value = 2;
    a.a = &b;
    b.a = &a;  // back to A from inside B
    b.b = &b;  // and to itself
    std::string bytes;
    ASSERT_EQ(SaveToBytes(&a, &bytes), nullptr);
    // B is written inline at the spot of A.a, before A is finished, which is why A.b comes last. A
    // already holds index 0 by then, so B can refer back to it, and B holds index 1 while its own
    // fields are written.
    const std::string expect = Bytes({0x00, 0x80, 1, 0, 0, 0, 0, 0, 0, 0,     // A: id, value, name
                                      0x00, 0x80, 2, 0, 0, 0, 0, 0, 0, 0,     // B: id, value, name
                                      0xFE, 0xFF, 0, 0, 0, 0,                 // B.a -> index 0
                                      0xFE, 0xFF, 1, 0, 0, 0,                 // B.b -> index 1
                                      0xFF, 0xFF});                           // A.b null
    EXPECT_EQ(bytes, expect);

    CZRPersistent* root = nullptr;
    ASSERT_EQ(LoadFromBytes(bytes, &root), nullptr);
    auto* la = ZrCast<CTestNode>(static_cast<CObject*>(root));
    ASSERT_NE(la, nullptr);
    ASSERT_NE(la->a, nullptr);
    EXPECT_EQ(la->a->value, 2);
    EXPECT_EQ(la->a->a, la);
    EXPECT_EQ(la->a->b, la->a);
    EXPECT_EQ(la->b, nullptr);
    // Two objects for four non-null references, counting the root: a back reference must not
    // create another object.
    EXPECT_EQ(TestArena().size(), 2u);
}

TEST_F(PersistStream, SharedReferenceLoadsAsOneObject) {
    CTestNode root, shared;
    shared.name = "shared";
    root.a = &shared;
    root.b = &shared;
    std::string bytes;
    ASSERT_EQ(SaveToBytes(&root, &bytes), nullptr);
    CZRPersistent* r = nullptr;
    ASSERT_EQ(LoadFromBytes(bytes, &r), nullptr);
    auto* lr = ZrCast<CTestNode>(static_cast<CObject*>(r));
    ASSERT_NE(lr->a, nullptr);
    // `root.a` carries the object inline and `root.b` a back reference to index 1, so both must
    // give the same address, not two equal copies.
    EXPECT_EQ(lr->a, lr->b);
    EXPECT_EQ(lr->a->name, "shared");
}

TEST_F(PersistStream, StringsOfEveryLengthComeBackWhole) {
    for (size_t n : {size_t(0), size_t(1), size_t(2047), size_t(2048), size_t(100000)}) {
        std::string text(n, 'x');
        // The running alphabet makes a block that was lost or read twice visible: dropping 2048
        // characters, for instance, shifts the letters by 20.
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
        std::string bytes = SaveValues([&](CZRPersistStream& s) { s.PersistString(text, "t"); });
        // Starts non-empty so that length 0 proves the old content is replaced and not merely left
        // alone.
        std::string back = "old";
        ASSERT_EQ(LoadValues(bytes, [&](CZRPersistStream& s) { s.PersistString(back, "t"); }), nullptr);
        EXPECT_EQ(back, text) << n;
    }
}

TEST_F(PersistStream, SavedZeroByteCutsTheLoadedString) {
    std::string bytes = Bytes({5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0xAA});
    std::string back;
    uint8_t after = 0;
    ASSERT_EQ(LoadValues(bytes, [&](CZRPersistStream& s) {
                  s.PersistString(back, "t");
                  // Had reading stopped at the zero byte, this would fetch 'c' and all later
                  // values would be out of step.
                  s.PersistByte(after, "b");
              }),
              nullptr);
    EXPECT_EQ(back, "ab");
    EXPECT_EQ(after, 0xAA);  // the whole saved length was consumed
}

TEST_F(PersistStream, LoadedHeapTextReplacesAndFreesTheOldOne) {
    // Under the leak checker a kept old text fails the run.
    char* text = strdup("old text that must be freed");
    std::string bytes = Bytes({3, 0, 0, 0, 'n', 'e', 'w'});
    ASSERT_EQ(LoadValues(bytes, [&](CZRPersistStream& s) { s.PersistCString(text, "t"); }), nullptr);
    EXPECT_STREQ(text, "new");
    // A saved length of 0 gives an allocated empty text, not null, so the caller still has
    // something to free.
    ASSERT_EQ(LoadValues(Bytes({0, 0, 0, 0}), [&](CZRPersistStream& s) { s.PersistByteString(text, "t"); }), nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);
}

TEST_F(PersistStream, EveryTruncationAnswersReadFail) {
    std::unique_ptr<CTestAll> src(MakeFull());
    CTestNode n1, n2;
    // The two nodes point at each other so that cuts also fall inside a back reference.
    n1.a = &n2;
    n2.a = &n1;
    src->node = &n1;
    std::string bytes;
    ASSERT_EQ(SaveToBytes(src.get(), &bytes), nullptr);
    // What precedes the cut is valid, so the missing bytes are the one thing that can fail, and
    // ERR_INVALIDFORMAT would mean that half a value had been interpreted. Cut 0 is the empty
    // stream.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CZRPersistent* root = nullptr;
        EXPECT_EQ(LoadFromBytes(bytes.substr(0, cut), &root), ERR_READFAIL) << "cut at " << cut;
        ResetTestArena();
        // A load that failed half-way may leave entries in the handle table, which would carry
        // over into the next cut.
        ResetHandleTable();
    }
}

// Each refusal answers its error name and notes what it met and where, for the message that
// names the file.
TEST_F(PersistStream, CorruptStreamsAnswerTheirErrorNames) {
    struct Case {
        const char* what;
        std::string bytes;
        ErrName expect;
        const char* note;  // null: none expected
    };
    // Offsets in the notes point at the start of the refused value. A node is a 2-byte id, a
    // 4-byte value and a text length, so the length sits at byte 6 and the first link at byte 10.
    // Link 1 is refused there because the node being read is object 0 and no other exists yet. The
    // wrong-class case supplies complete fields, so the object itself reads well and its type is
    // what fails.
    const Case cases[] = {
        {"text length beyond the stream", Bytes({0x00, 0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), ERR_READFAIL,
         "a length of 4294967295 at byte 6 runs past the end"},
        {"text length one past the end", Bytes({0x00, 0x80, 0, 0, 0, 0, 2, 0, 0, 0, 'a'}), ERR_READFAIL,
         "a length of 2 at byte 6 runs past the end"},
        {"back reference to the object being read", Bytes({0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 1, 0, 0, 0}),
         ERR_INVALIDFORMAT, "a link to object 1 at byte 10, when 1 objects were read"},
        {"back reference before any object", Bytes({0xFE, 0xFF, 0, 0, 0, 0}), ERR_INVALIDFORMAT,
         "a link to object 0 at byte 0, when 0 objects were read"},
        {"unassigned class id 10", Bytes({10, 0}), ERR_INVALIDFORMAT, "unknown class id 10 at byte 0"},
        {"class id 87 without a factory", Bytes({87, 0}), ERR_INVALIDFORMAT, "unknown class id 87 at byte 0"},
        {"class id of a class not built yet", Bytes({16, 0}), ERR_INVALIDFORMAT, "unknown class id 16 at byte 0"},
        {"cut inside a value", Bytes({0x00, 0x80, 0, 0}), ERR_READFAIL, "the data ends at byte 4"},
        // A node field that holds another registered class than the field's.
        {"object of the wrong class", Bytes({0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x80}) + SaveAll(), ERR_INVALIDFORMAT,
         nullptr},
    };
    for (const Case& c : cases) {
        CZRPersistent* root = nullptr;
        // Otherwise a note left by the previous case could pass for this one.
        ClearFailureNote();
        EXPECT_EQ(LoadFromBytes(c.bytes, &root), c.expect) << c.what;
        if (c.note) { EXPECT_EQ(FailureNote(), c.note) << c.what; }
        ResetTestArena();
    }
}

// Each 10-byte piece is a node with an empty name, and the next piece falls where its first link
// is expected, so 2058 pieces nest 2058 levels deep. The data also ends there, so without the
// depth check the answer would be ERR_READFAIL.
TEST_F(PersistStream, DeepNestingIsRefusedBeforeTheStackRunsOut) {
    std::string bytes;
    for (uint32_t i = 0; i < CZRPersistStreamLoad::kMaxObjectDepth + 10; ++i)
        bytes += Bytes({0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0});
    CZRPersistent* root = nullptr;
    EXPECT_EQ(LoadFromBytes(bytes, &root), ERR_INVALIDFORMAT);
}

TEST_F(PersistStream, SavingAnUnregisteredClassWritesNothingOfIt) {
    CTestMember member;  // a member class: never written by pointer
    std::string bytes;
    // The class is looked up before its id is written; a stray id would leave the stream
    // unreadable from that point.
    EXPECT_EQ(SaveToBytes(&member, &bytes), ERR_BADPARAMS);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(PersistStream, LoadStreamRefusesAContext) {
    // The empty input shows that the refusal comes without reading anything.
    EXPECT_EQ(LoadValues("", [](CZRPersistStream& s) { s.SetContext(1); }), ERR_WHATAMESS);
    CZRPersistStreamSave s;
    s.SetContext(77);
    EXPECT_EQ(s.GetContext(), 77u);
}

TEST_F(PersistStream, RandomGraphsRoundTrip) {
    // The fixed seed gives the same graphs on each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        const int n = 1 + static_cast<int>(rng() % 40);
        std::vector<std::unique_ptr<CTestNode>> nodes;
        for (int i = 0; i < n; ++i) {
            nodes.push_back(std::make_unique<CTestNode>());
            nodes.back()->value = i;
            nodes.back()->name = std::string(rng() % 5, static_cast<char>('a' + i % 26));
        }
        // Links are set once all nodes exist, so they can point forward, backward or at the node
        // itself. About one in four is null.
        for (auto& nd : nodes) {
            nd->a = rng() % 4 ? nodes[rng() % n].get() : nullptr;
            nd->b = rng() % 4 ? nodes[rng() % n].get() : nullptr;
        }
        std::string bytes;
        ASSERT_EQ(SaveToBytes(nodes[0].get(), &bytes), nullptr);
        CZRPersistent* root = nullptr;
        ASSERT_EQ(LoadFromBytes(bytes, &root), nullptr);
        // Walk both graphs side by side: the shapes must match node for node.
        std::map<const CTestNode*, const CTestNode*> seen;
        std::vector<std::pair<const CTestNode*, const CTestNode*>> todo = {{nodes[0].get(), ZrCast<CTestNode>(static_cast<CObject*>(root))}};
        // `seen` pairs each original with its loaded counterpart. Meeting an original again must
        // lead to the same counterpart, and stopping there keeps cycles from looping forever.
        while (!todo.empty()) {
            auto [o, l] = todo.back();
            todo.pop_back();
            ASSERT_EQ(o == nullptr, l == nullptr);
            if (!o) continue;
            auto it = seen.find(o);
            if (it != seen.end()) {
                ASSERT_EQ(it->second, l);
                continue;
            }
            seen[o] = l;
            ASSERT_EQ(o->value, l->value);
            ASSERT_EQ(o->name, l->name);
            todo.push_back({o->a, l->a});
            todo.push_back({o->b, l->b});
        }
        // Nodes that the root does not reach are not saved, so the count is compared with the
        // nodes visited and not with `n`.
        EXPECT_EQ(TestArena().size(), seen.size());
        ResetTestArena();
    }
}
