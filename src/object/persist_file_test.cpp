/*
 * Runs object graphs through files in a scratch folder rather than through memory alone. The
 * fixture sets up the handle table, the test classes and the compressed opener, and each test then
 * saves, loads or damages a file and checks the result. Loaded objects come from the test
 * factories, so the arena owns them and TearDown frees them.
 */
#include "object/persist_fixture_test.h"
#include "object/persist_stream_text.h"

#include "engine/files/compressed_file.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

class PersistFile : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        RegisterTestClasses();
        InstallCompressedOpener();
    }
    // Loaded objects are freed before the persistent classes are destroyed and the handle table is
    // reset.
    void TearDown() override {
        RemoveCompressedOpener();
        ResetTestArena();
        DestroyPersistentClasses();
        ResetHandleTable();
    }
    CScratchFolder scratch;
};

} // namespace

TEST_F(PersistFile, SavedGraphIsAnLzisFileAndLoadsBack) {
    CTestNode a, b;
    a.name = std::string(300000, 'z');  // several container blocks
    // a and b point at each other, so the reference from b back to a is written as an index
    // instead of a second copy.
    a.a = &b;
    b.a = &a;
    b.value = 5;
    {
        CZRPersistStreamSave s;
        ASSERT_EQ(PersistCatch([&] {
                      s.Open("save.bin");
                      s.PersistObject(&a, "root", 0);
                      s.Close();
                  }),
                  nullptr);
    }
    const std::string raw = scratch.ReadFile("save.bin");
    ASSERT_GE(raw.size(), 4u);
    EXPECT_EQ(raw.substr(0, 4), "LZIS");
    // The name alone has 300000 bytes, so a smaller file shows that the text was compressed.
    EXPECT_LT(raw.size(), 300000u);

    CZRPersistStreamLoad l;
    CZRPersistent* root = nullptr;
    ASSERT_EQ(PersistCatch([&] {
                  l.Open("save.bin");
                  root = l.PersistObject(nullptr, "root", 0);
                  l.Close();
              }),
              nullptr);
    auto* la = ZrCast<CTestNode>(static_cast<CObject*>(root));
    ASSERT_NE(la, nullptr);
    EXPECT_EQ(la->name, a.name);
    ASSERT_NE(la->a, nullptr);
    EXPECT_EQ(la->a->value, 5);
    // The loop must close on the same object; a copy of the root would have another address.
    EXPECT_EQ(la->a->a, la);
}

TEST_F(PersistFile, TruncatedSaveFileAnswersAnErrorName) {
    CTestNode a;
    a.name = "some text";
    {
        CZRPersistStreamSave s;
        ASSERT_EQ(PersistCatch([&] {
                      s.Open("plain.bin");
                      s.PersistObject(&a, "root", 0);
                      s.Close();
                  }),
                  nullptr);
    }
    // A plain (uncompressed) file of the same values, cut short.
    std::string bytes;
    ASSERT_EQ(SaveToBytes(&a, &bytes), nullptr);
    // The node takes 23 bytes: class id 2, value 4, length 4, text 9 and two null references of 2
    // each. Cut to 20, it leaves one byte for the first reference, whose read comes up short.
    ASSERT_TRUE(scratch.WriteFile("cut.bin", bytes.substr(0, bytes.size() - 3)));
    CZRPersistStreamLoad l;
    EXPECT_EQ(PersistCatch([&] {
                  l.Open("cut.bin");
                  l.PersistObject(nullptr, "root", 0);
              }),
              ERR_READFAIL);
    CZRPersistStreamLoad missing;
    EXPECT_NE(PersistCatch([&] { missing.Open("nothing/here.bin"); }), nullptr);
}

TEST_F(PersistFile, XmlSaveWritesTheDebugFile) {
    CTestNode a;
    a.value = 7;
    CZRPersistStreamSaveXML x;
    ASSERT_EQ(PersistCatch([&] {
                  x.Open("game");
                  x.PersistObject(&a, "root", 0);
                  x.Close();
              }),
              nullptr);
    // 32768 is the test node's class id, and each 65535 is a null reference, for a and then b.
    EXPECT_EQ(scratch.ReadFile("game.debug.xml"),
              "<pid>32768</pid>\n<value>7</value>\n<name></name>\n<pid>65535</pid>\n<pid>65535</pid>\n");
}

#include "engine/files/buf_file.h"

TEST_F(PersistFile, AttachedFileIsReadAndItsShortReadsFail) {
    CTestNode a;
    a.name = "attached";
    std::string bytes;
    ASSERT_EQ(SaveToBytes(&a, &bytes), nullptr);
    // The second round lacks one byte, so everything loads up to the last null reference, which is
    // left with half its word.
    for (size_t cut : {bytes.size(), bytes.size() - 1}) {
        CBufFile file(bytes.data(), static_cast<uint32_t>(cut));
        CZRPersistStreamLoad l;
        CZRPersistent* root = nullptr;
        ErrName err = PersistCatch([&] {
            // The file is a local variable, so ownership stays here and the stream must not delete
            // it.
            l.Attach(&file, false);
            root = l.PersistObject(nullptr, "root", 0);
        });
        if (cut == bytes.size()) {
            ASSERT_EQ(err, nullptr);
            EXPECT_EQ(ZrCast<CTestNode>(static_cast<CObject*>(root))->name, "attached");
        } else {
            EXPECT_EQ(err, ERR_READFAIL);
        }
    }
}

TEST_F(PersistFile, DebugPrintWritesTheHandle) {
    // The zeroed buffer ends the text for EXPECT_STREQ even if DebugPrint writes no terminator.
    char out[32] = {};
    CBufFile file(out, sizeof out);
    CHandleObject h;
    h.DebugPrint(&file);
    EXPECT_STREQ(out, "handle=65535\n");
}
