// Whole-file reads, file and tree copies, tree removal and the step-by-step copier.
#include "engine/files/file_utils.h"

#include "engine/files/compressed_file.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace file_utils_test {

// Gives the tree tests two folder levels, an empty file and a file larger than a few bytes. It
// returns void because the ASSERT macros need that, so a failure here ends only this helper.
void MakeTree(const CScratchFolder& s) {
    ASSERT_TRUE(s.WriteFile("src/a.txt", "aaa"));
    ASSERT_TRUE(s.WriteFile("src/b.bin", std::string(3000, 'b')));
    ASSERT_TRUE(s.WriteFile("src/sub/c.txt", "ccc"));
    ASSERT_TRUE(s.WriteFile("src/sub/deep/d.txt", "d"));
    ASSERT_TRUE(s.WriteFile("src/empty.txt", ""));
}

TEST(ReadWholeFile, ReadsWithTrailingZeroAndReportsErrors) {
    CScratchFolder s;
    ASSERT_TRUE(s.WriteFile("x.txt", "hello"));
    // Starts as an error, so the null expected below proves that a successful read writes *outErr.
    ErrName err = ERR_UNKNOWN;
    uint32_t size = 0;
    auto buf = ReadWholeFile("x.txt", &err, &size);
    ASSERT_TRUE(buf);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(size, 5u);
    // The comparison relies on the zero byte placed behind the five bytes read.
    EXPECT_STREQ(buf.get(), "hello");
    EXPECT_FALSE(ReadWholeFile("missing.txt", &err));
    EXPECT_EQ(err, ERR_FILENOTFOUND);
}

TEST(ReadWholeFile, ReadsContainersThroughTheOpener) {
    CScratchFolder s;
    // The opener has to be installed before ReadWholeFile runs, so that FileOpen delivers the
    // unpacked view of the container.
    InstallCompressedOpener();
    {
        auto raw = FileOpen("c.lzs", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE);
        ASSERT_TRUE(raw);
        auto f = CLzssFile::Create(raw.release(), 1024, 0xC4, true);
        ASSERT_TRUE(f);
        const std::string text(5000, 'q');
        // `f` is destroyed at the end of this block, before the container is opened again for
        // reading.
        ASSERT_EQ(f->Write(text.data(), 5000), nullptr);
    }
    ErrName err = nullptr;
    uint32_t size = 0;
    auto buf = ReadWholeFile("c.lzs", &err, &size);
    ASSERT_TRUE(buf) << err;
    // The size is that of the unpacked text, not of the stored container.
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(std::string(buf.get()), std::string(5000, 'q'));
    RemoveCompressedOpener();
}

TEST(CopyFile, CopiesAndCreatesEmptyDestination) {
    CScratchFolder s;
    ASSERT_TRUE(s.WriteFile("big.bin", std::string(100000, 'z')));
    ASSERT_TRUE(s.WriteFile("empty.bin", ""));
    // 100000 bytes in chunks of 4096 take 24 full rounds (98304 bytes) and a last one of 1696, so
    // the short final chunk is covered too.
    EXPECT_EQ(CopyFile("big.bin", "copy.bin", 4096), nullptr);
    EXPECT_EQ(s.ReadFile("copy.bin"), std::string(100000, 'z'));
    EXPECT_EQ(CopyFile("empty.bin", "copy2.bin", 4096), nullptr);
    EXPECT_TRUE(FileExists("copy2.bin"));
    EXPECT_EQ(s.ReadFile("copy2.bin"), "");
    EXPECT_EQ(CopyFile("missing.bin", "copy3.bin", 4096), ERR_FILENOTFOUND);
}

TEST(CopyDirectoryTree, CopiesRecursivelyOrOnlyTheFirstLevel) {
    CScratchFolder s;
    MakeTree(s);
    ASSERT_EQ(CopyDirectoryTree("src", "all", true), nullptr);
    EXPECT_EQ(s.ReadFile("all/a.txt"), "aaa");
    EXPECT_EQ(s.ReadFile("all/b.bin"), std::string(3000, 'b'));
    EXPECT_EQ(s.ReadFile("all/sub/deep/d.txt"), "d");
    EXPECT_TRUE(FileExists("all/empty.txt"));

    // The trailing "/" checks that the source path works with or without one.
    ASSERT_EQ(CopyDirectoryTree("src/", "flat", false), nullptr);
    EXPECT_EQ(s.ReadFile("flat/a.txt"), "aaa");
    TFindData fd;
    std::string names;
    for (ErrName e = FileFindFirst(&fd, "flat/"); !e; e = FileFindNext(&fd)) {
        names += fd.name;
        names += (fd.attributes & FILE_ATTR_DIRECTORY) ? "/ " : " ";
    }
    FileFindClose(&fd);
    // "sub" must be absent: without `recursive` not even an empty folder is made for it. The
    // comparison also fixes the order in which the entries are listed.
    EXPECT_EQ(names, "a.txt b.bin empty.txt ");
}

TEST(CopyDirectoryTree, ExistingDestinationAnswersItsCreationError) {
    CScratchFolder s;
    MakeTree(s);
    ASSERT_TRUE(s.MakeFolder("dst"));
    const ErrName err = CopyDirectoryTree("src", "dst", true);
    EXPECT_NE(err, nullptr);
    // Repeating the creation on the same existing folder yields the expected error without naming
    // it here.
    EXPECT_EQ(err, FileMkDir("", "dst"));
    EXPECT_FALSE(FileExists("dst/a.txt"));
}

TEST(RemoveDirectoryTree, RemovesFilesAndFailsOnFolderWithSubfolder) {
    CScratchFolder s;
    MakeTree(s);
    // The files directly in "src" go first; then removing "src" fails because "sub" is still
    // inside.
    const ErrName err = RemoveDirectoryTree("src", true, false);
    EXPECT_NE(err, nullptr);
    EXPECT_FALSE(FileExists("src/a.txt"));
    EXPECT_TRUE(FileExists("src/sub/c.txt"));
    // Works on what the failed call left behind, so a removal can be taken up again.
    EXPECT_EQ(RemoveDirectoryTree("src", true, true), nullptr);
    EXPECT_FALSE(FileExists("src/sub/c.txt"));
    TFindData fd;
    EXPECT_NE(FileFindFirst(&fd, "src/"), nullptr);
    FileFindClose(&fd);
}

TEST(TreeFunctions, PathsBeyondTheLimitAnswerBufferTooSmall) {
    CScratchFolder s;
    std::string rel = "long";
    for (int i = 0; i < 5; ++i) rel += "/" + std::string(200, static_cast<char>('a' + i));
    // This path stays 4 below the limit of 1022, while the next one is 3 above it.
    ASSERT_TRUE(s.WriteFile(rel + "/file.txt", "x"));  // 4 + 5 * 201 + 9 = 1018 characters
    ASSERT_TRUE(s.WriteFile(rel + "/longer-name.txt", "x"));  // 1025 characters
    // "copy" is as long as "long", so source and target paths reach the limit at the same entry.
    EXPECT_EQ(CopyDirectoryTree("long", "copy", true), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(RemoveDirectoryTree("long", true, true), ERR_BUFFERTOOSMALL);
}

TEST(CFileCopier, StepsThroughAFile) {
    CScratchFolder s;
    ASSERT_TRUE(s.WriteFile("in.bin", std::string(100 * 1024, 'k')));
    CFileCopier c("out.bin", "in.bin", 32 * 1024);
    EXPECT_EQ(c.GetTotal(), 100u * 1024u);
    // The steps bring the count to 32, 64 and 96 KB, each answering 1; the fourth moves the last 4
    // KB and answers 0.
    EXPECT_EQ(c.Step(), 1);
    EXPECT_EQ(c.Step(), 1);
    EXPECT_EQ(c.Step(), 1);
    EXPECT_EQ(c.Step(), 0);
    EXPECT_EQ(c.GetError(), nullptr);
    // A call after the end must change nothing and raise no error.
    EXPECT_EQ(c.Step(), 0);
    EXPECT_EQ(s.ReadFile("out.bin"), std::string(100 * 1024, 'k'));

    CFileCopier missing("out2.bin", "none.bin");
    // The constructor has already stored the open error, so the first step answers 0 without
    // copying.
    EXPECT_EQ(missing.Step(), 0);
    EXPECT_EQ(missing.GetError(), ERR_FILENOTFOUND);
}

TEST(CFileCopier, RawModeCopiesAnLzssContainerAsStored) {
    CScratchFolder s;
    InstallCompressedOpener();
    {
        auto raw = FileOpen("log.lzs", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE);
        auto f = CLzssFile::Create(raw.release(), 4096, 0xC5, true);
        ASSERT_TRUE(f);
        const std::string text(20000, 'r');
        ASSERT_EQ(f->Write(text.data(), 20000), nullptr);
    }
    const std::string stored = s.ReadFile("log.lzs");
    {
        // A bufferSize of 0 with a null buffer also exercises the default buffer that the copier
        // allocates and frees itself.
        CFileCopier raw("raw.lzs", "log.lzs", 0, nullptr, true);
        while (raw.Step()) {}
        EXPECT_EQ(raw.GetError(), nullptr);
        // Without raw mode the same source is read through the LZSS layer, so the unpacked text is
        // written.
        CFileCopier plain("plain.txt", "log.lzs");
        while (plain.Step()) {}
        EXPECT_EQ(plain.GetError(), nullptr);
    }
    // Both copiers are gone by now, so their files are closed before the contents are compared.
    EXPECT_EQ(s.ReadFile("raw.lzs"), stored);
    EXPECT_EQ(s.ReadFile("plain.txt"), std::string(20000, 'r'));
    RemoveCompressedOpener();
}

TEST(CFileStream, AnswersTrueOrFalse) {
    CScratchFolder s;
    CFileStream st;
    EXPECT_FALSE(st.Open("none.txt", FILE_READ));
    // With no file open the call answers false before the null buffer is touched.
    EXPECT_FALSE(st.Read(nullptr, 1));
    ASSERT_TRUE(st.Open("new.txt", FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE));
    EXPECT_TRUE(st.Write("abcdef", 6));
    EXPECT_EQ(st.Seek(2, FILE_SEEK_BEGIN), 2u);
    // Four zeroed bytes leave a terminator behind the three that are read.
    char buf[4] = {};
    EXPECT_TRUE(st.Read(buf, 3));
    EXPECT_EQ(std::string(buf), "cde");
    EXPECT_EQ(st.GetSize(), 6u);
    // Seeking to 2 and reading 3 left the position at 5, and the file is cut there, dropping the
    // "f".
    EXPECT_TRUE(st.Truncate());
    EXPECT_EQ(st.GetSize(), 5u);
    // The position is at the end, so none of the three bytes can be read and the answer is false.
    EXPECT_FALSE(st.Read(buf, 3));
}

} // namespace
