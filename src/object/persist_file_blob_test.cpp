/*
 * Sends files through PersistFileBlob and back over an in-memory port, then checks the refusals.
 * SaveBlob and LoadBlob each run one direction and turn a throw into its error name, so the tests
 * can compare both the bytes and the errors.
 */
#include "object/persist_file_blob.h"

#include "object/persist_stream_bin.h"

#include "engine/core/le.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

std::string SaveBlob(const char* path, ErrName* err) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    *err = PersistCatch([&] { PersistFileBlob(s, path); });
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

ErrName LoadBlob(const char* path, const std::string& bytes) {
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { PersistFileBlob(l, path); });
}

} // namespace

TEST(PersistFileBlob, CarriesFilesOfEverySizeWhole) {
    CScratchFolder scratch;
    // These sizes hit the edges of the chunk loop: no chunk, a partial one, exactly one, and one
    // with a 3-byte tail.
    for (size_t size : {size_t(0), size_t(5), size_t(kFileBlobChunk), size_t(kFileBlobChunk) + 3}) {
        std::string content(size, '\0');
        // Without i / 251 the bytes would repeat every 256 and the tail would equal the start;
        // with it the byte at 1 << 20 is 81, not 0.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
        ASSERT_TRUE(scratch.WriteFile("in.bin", content));
        ErrName err = nullptr;
        const std::string bytes = SaveBlob("in.bin", &err);
        ASSERT_EQ(err, nullptr);
        ASSERT_EQ(bytes.size(), 4 + size);  // the size word, then the raw chunks
        EXPECT_EQ(LoadLE32(bytes.data()), size);
        ASSERT_TRUE(scratch.WriteFile("out.bin", "old content, longer than some of the new files"));
        ASSERT_EQ(LoadBlob("out.bin", bytes), nullptr);
        EXPECT_EQ(scratch.ReadFile("out.bin"), content) << size;
    }
}

TEST(PersistFileBlob, RefusesMissingFilesAndSizesBeyondTheStream) {
    CScratchFolder scratch;
    ErrName err = nullptr;
    SaveBlob("missing.bin", &err);
    EXPECT_NE(err, nullptr);
    // A carried size of 4 GB - 1 with three bytes behind it.
    EXPECT_EQ(LoadBlob("out.bin", std::string("\xFF\xFF\xFF\xFF" "abc", 7)), ERR_READFAIL);
    // Four bytes promised and three present is the smallest overshoot.
    EXPECT_EQ(LoadBlob("out.bin", std::string("\x04\x00\x00\x00" "abc", 7)), ERR_READFAIL);
}
