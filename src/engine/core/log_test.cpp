#include "engine/core/log.h"

#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_Debug;  // everything sent to the debugger output
void CaptureDebug(const char* text) { g_Debug += text; }

// A file that keeps what is written, counts flushes and can be told to fail writes.
class CMemoryFile : public CFile {
public:
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount) override {
        if (failWrites) return ERR_WRITEFAIL;
        bytes.append(static_cast<const char*>(data), count);
        if (outCount) *outCount = count;
        return nullptr;
    }
    ErrName Flush() override {
        flushSizes.push_back(bytes.size());
        return nullptr;
    }
    ~CMemoryFile() override { *alive = false; }

    std::string bytes;
    std::vector<size_t> flushSizes;
    bool failWrites = false;
    bool* alive = nullptr;
};

CMemoryFile* g_Opened = nullptr;
bool g_OpenedAlive = false;
std::unique_ptr<CFile> MemoryOpener(const char*, uint16_t, ErrName*) {
    auto f = std::make_unique<CMemoryFile>();
    g_Opened = f.get();
    g_OpenedAlive = true;
    f->alive = &g_OpenedAlive;
    return f;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Debug.clear();
        m_OldSink = SetDebugOutputSink(CaptureDebug);
        DeleteLog();
    }
    void TearDown() override {
        DeleteLog();
        SetFileOpener(nullptr);
        SetDebugOutputSink(m_OldSink);
    }
    // Opens the global log on a memory file.
    CMemoryFile* OpenOnMemory() {
        SetFileOpener(MemoryOpener);
        EXPECT_EQ(GetLog()->Open("zr.log"), nullptr);
        return g_Opened;
    }
    DebugOutputSink m_OldSink = nullptr;
    CScratchFolder m_Dir;
};

} // namespace

TEST_F(LogTest, MessagesStartOnANewIndentedLine) {
    CMemoryFile* f = OpenOnMemory();
    LogMessage("first %d", 1);
    LogMessage("two\nlines\n");
    LogMessage("three\r\nparts\nhere");
    GetLog()->PrintLines("one line\n");
    GetLog()->PrintLines("a\n\nb");
    const char* expected =
        "\r\n first 1"
        "\r\n two\r\n lines"
        "\r\n three\r\r\n parts\r\n here"
        "one line\n"
        "a\r\n \r\n b";
    EXPECT_EQ(f->bytes, expected);
    EXPECT_EQ(g_Debug, expected);
}

TEST_F(LogTest, FlushesEveryTenthWrite) {
    CMemoryFile* f = OpenOnMemory();
    for (int i = 0; i < 25; ++i) GetLog()->WriteRaw("x");
    EXPECT_EQ(f->flushSizes, (std::vector<size_t>{10, 20}));
}

TEST_F(LogTest, FailedWriteDropsTheFile) {
    CMemoryFile* f = OpenOnMemory();
    GetLog()->WriteRaw("kept");
    f->failWrites = true;
    GetLog()->WriteRaw("lost");
    EXPECT_FALSE(g_OpenedAlive);
    EXPECT_FALSE(GetLog()->HasFile());
    GetLog()->WriteRaw("later");
    EXPECT_EQ(g_Debug, "keptlostCannot write to log file!later");
}

TEST_F(LogTest, LongMessagesAreCut) {
    CMemoryFile* f = OpenOnMemory();
    std::string big(40000, 'm');
    GetLog()->Print("%s", big.c_str());
    LogMessage("%s\n%s", big.c_str(), big.c_str());
    EXPECT_EQ(f->bytes.substr(0, CLog::kLineBufferSize - 1), big.substr(0, CLog::kLineBufferSize - 1));
    EXPECT_EQ(f->bytes.size(), (CLog::kLineBufferSize - 1) * 2 + 3);
}

TEST_F(LogTest, OpenMovesAnExistingFileAside) {
    ASSERT_TRUE(m_Dir.WriteFile("zr.log", "old run"));
    ASSERT_EQ(GetLog()->Open("zr.log"), nullptr);
    LogMessage("new");
    DeleteLog();
    EXPECT_EQ(m_Dir.ReadFile("zr.log"), "\r\n new");
    TFindData fd;
    std::vector<std::string> names;
    for (ErrName e = FileFindFirst(&fd, ""); !e; e = FileFindNext(&fd)) names.push_back(fd.name);
    FileFindClose(&fd);
    std::string aside;
    for (const std::string& n : names)
        if (n != "zr.log") aside = n;
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(aside.size(), 11u) << aside;
    EXPECT_EQ(aside.substr(0, 7), "zr.log_");
    int n = std::stoi(aside.substr(7));
    EXPECT_TRUE(n >= 1000 && n <= 9999) << aside;
    EXPECT_EQ(m_Dir.ReadFile(aside), "old run");
}

TEST_F(LogTest, OpenEndsWhenEveryAsideNameIsTaken) {
    ASSERT_TRUE(m_Dir.WriteFile("zr.log", "old"));
    for (int n = 1000; n <= 9999; ++n)
        if (n != 4321) {
            ASSERT_TRUE(m_Dir.WriteFile("zr.log_" + std::to_string(n), ""));
        }
    // One free name: found even though random picks may never hit it.
    ASSERT_EQ(GetLog()->Open("zr.log"), nullptr);
    EXPECT_EQ(m_Dir.ReadFile("zr.log_4321"), "old");
    // None free: the search stops and the open fails.
    GetLog()->Close();
    ASSERT_TRUE(m_Dir.WriteFile("zr.log", "old"));
    EXPECT_EQ(GetLog()->Open("zr.log"), ERR_OPENFAIL);
    EXPECT_NE(g_Debug.find("Problem with FileRename"), std::string::npos);
    EXPECT_EQ(m_Dir.ReadFile("zr.log"), "old");
}

TEST_F(LogTest, WithoutAFileMessagesReachTheDebuggerOutputOnly) {
    EXPECT_EQ(GetLog()->Open("no/such/folder/zr.log"), ERR_OPENFAIL);
    EXPECT_EQ(g_Debug, "Cannot open log file");
    g_Debug.clear();
    EXPECT_TRUE(GetLog()->IsEnabled());
    LogMessage("still %s", "here");
    EXPECT_EQ(g_Debug, "\r\n still here");
}
