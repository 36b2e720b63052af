/*
 * Checks log clean-up, folder naming and global copies against real files in a temporary folder
 * made anew for each test. The folder name and the global path are process-wide, so TearDown
 * clears them and each test starts with both empty. Results are read back from disk as sets of
 * names and whole file contents.
 */
#include "app/run_logs.h"

#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace run_logs_test {

class RunLogs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(os::MakeTempFolder(&m_Folder), 0); }
    void TearDown() override {
        ResetLogFolderName();
        SetGlobalLogPath("");
        os::RemoveTree(m_Folder);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next call looks at it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(m_Folder + "/" + name) << text; }
    // A set makes the comparison independent of listing order.
    std::set<std::string> Names(const std::string& folder) const {
        std::vector<os::TDirEntry> entries;
        os::ListFolder(folder, &entries);
        std::set<std::string> names;
        for (const auto& e : entries) names.insert(e.name);
        return names;
    }
    // Binary mode keeps each byte as stored. A file that cannot be opened reads as an empty
    // string.
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string m_Folder;
};

// Only plain, writable files that are no XML log go; earlier run folders stay with their files.
TEST_F(RunLogs, RemoveOldLogsKeepsFoldersReadOnlyFilesAndXmlLogs) {
    Write("old.txt", "x");
    Write("zr.log", "x");
    Write("profile.log.xml", "x");
    Write("OTHER.LOG.XML", "x");
    Write("kept.txt", "x");
    // The write permission is all that separates this file from old.txt, which must go.
    ASSERT_EQ(os::SetOwnerWritable(m_Folder + "/kept.txt", false), 0);
    ASSERT_EQ(os::MakeFolder(m_Folder + "/12-00-01"), 0);
    std::ofstream(m_Folder + "/12-00-01/zr.log") << "report";

    // The two are old.txt and zr.log. The zr.log inside 12-00-01 stays because the clean-up does
    // not descend into folders.
    EXPECT_EQ(RemoveOldLogs(m_Folder), 2);
    EXPECT_EQ(Names(m_Folder), (std::set<std::string>{"12-00-01", "OTHER.LOG.XML", "kept.txt", "profile.log.xml"}));
    EXPECT_EQ(Names(m_Folder + "/12-00-01"), std::set<std::string>{"zr.log"});
    EXPECT_EQ(RemoveOldLogs(m_Folder + "/missing"), 0);
    EXPECT_EQ(RemoveOldLogs(""), 0);
    os::SetOwnerWritable(m_Folder + "/kept.txt", true);
}

TEST_F(RunLogs, FolderNameGrowsWithDashes) {
    EXPECT_STREQ(GetLogFolderName(), "");
    AppendLogFolderName("21-04-09");
    EXPECT_STREQ(GetLogFolderName(), "21-04-09");
    AppendLogFolderName("host");
    EXPECT_STREQ(GetLogFolderName(), "21-04-09-host");
    // "21-04-09-host" has 13 characters and the dash makes 14, so 241 of the 400 letters fit
    // before the limit of 255.
    AppendLogFolderName(std::string(400, 'a').c_str());
    EXPECT_EQ(std::string(GetLogFolderName()).size(), 255u);
}

// The copy's name is the global path, the run folder's name, "DEBUG" and the file's own name,
// joined as they stand.
TEST_F(RunLogs, CopiesGoToTheGlobalLogPath) {
    // One mebibyte and 17 bytes: a copy in blocks of 4 KiB, for instance, has to handle a short
    // last block.
    Write("zr.log", std::string(0x100000 + 17, 'r'));
    AppendLogFolderName("08-15-00");
    EXPECT_TRUE(CopyToGlobalLogPath((m_Folder + "/zr.log").c_str()));  // no global path: nothing
    EXPECT_EQ(Names(m_Folder), std::set<std::string>{"zr.log"});

    ASSERT_EQ(os::MakeFolder(m_Folder + "/global"), 0);
    SetGlobalLogPath((m_Folder + "/global/").c_str());
    EXPECT_STREQ(GetGlobalLogPath(), (m_Folder + "/global/").c_str());
    EXPECT_TRUE(CopyToGlobalLogPath((m_Folder + "/zr.log").c_str()));
    EXPECT_EQ(Names(m_Folder + "/global"), std::set<std::string>{"08-15-00DEBUGzr.log"});
    EXPECT_EQ(Read(m_Folder + "/global/08-15-00DEBUGzr.log"), Read(m_Folder + "/zr.log"));
    // First the source is missing, then the target folder: both count as a copy that was due and
    // failed.
    EXPECT_FALSE(CopyToGlobalLogPath((m_Folder + "/none.log").c_str()));
    SetGlobalLogPath((m_Folder + "/nowhere/").c_str());
    EXPECT_FALSE(CopyToGlobalLogPath((m_Folder + "/zr.log").c_str()));
    // The valid path set before must not survive the refused one.
    SetGlobalLogPath(std::string(5000, 'g').c_str());  // too long: no copies
    EXPECT_STREQ(GetGlobalLogPath(), "");
}

}  // namespace run_logs_test
