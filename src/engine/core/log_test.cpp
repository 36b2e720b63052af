#include "engine/core/log.h"

#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

namespace log_rotation_test {

// Every file call of an open, and a failure or a kill at one of them (a kill keeps a picture of
// the folder as it stands at that call: what the next start finds).
struct TLogFault {
    std::vector<std::string> calls;
    size_t at = SIZE_MAX;
    bool kill = false;
    std::string folder, picture;
    bool killed = false;
    size_t openCalls = 0;  // the calls of the open alone
};
TLogFault g_Fault;

void CopyFiles(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

int LogFaultHook(const char* call, const std::string& path) {
    const size_t index = g_Fault.calls.size();
    g_Fault.calls.push_back(std::string(call) + " " + path);
    if (index != g_Fault.at) return 0;
    if (!g_Fault.kill) return EIO;
    CopyFiles(g_Fault.folder, g_Fault.picture);
    g_Fault.killed = true;
    return 0;
}

// Name -> bytes of every file in the folder.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// How many files hold exactly `bytes`.
int Holding(const std::map<std::string, std::string>& files, const std::string& bytes) {
    int n = 0;
    for (const auto& [name, content] : files) n += content == bytes;
    return n;
}

class LogRotation : public LogTest {
protected:
    void TearDown() override {
        os::SetFaultHookForTests(nullptr);
        g_Fault = TLogFault();
        std::filesystem::remove_all(m_Dir.Path() + ".picture");
        LogTest::TearDown();
    }
    // The folder holds the old log alone; the hook records from here on.
    void StartFromOldLog() {
        os::SetFaultHookForTests(nullptr);
        DeleteLog();
        for (const auto& e : std::filesystem::directory_iterator(m_Dir.Path())) std::filesystem::remove_all(e.path());
        ASSERT_TRUE(m_Dir.WriteFile("zr.log", "old run"));
        g_Fault = TLogFault();
        g_Fault.folder = m_Dir.Path();
        g_Fault.picture = m_Dir.Path() + ".picture";
        os::SetFaultHookForTests(LogFaultHook);
    }
    // Opens the log, writes one message and closes it; the open's answer.
    ErrName OpenAndWrite() {
        const ErrName err = GetLog()->Open("zr.log");
        g_Fault.openCalls = g_Fault.calls.size();
        LogMessage("new");
        DeleteLog();
        return err;
    }
};

// The old log's bytes reach the disk before the move, and the move before the new log is made.
TEST_F(LogRotation, TheMoveAsideIsSyncedBeforeTheNewLogIsMade) {
    StartFromOldLog();
    ASSERT_EQ(OpenAndWrite(), nullptr);
    const std::vector<std::string> calls = g_Fault.calls;
    auto first = [&](const std::string& prefix) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
        return -1;
    };
    const int sync = first("fsync ");
    const int move = first("rename " + m_Dir.Path() + "/zr.log_");
    const int syncFolder = first("fsyncdir " + m_Dir.Path());
    int newLog = -1;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "open " + m_Dir.Path() + "/zr.log") newLog = static_cast<int>(i);
    ASSERT_GE(sync, 0);
    EXPECT_LT(sync, move);
    EXPECT_LT(move, syncFolder);
    EXPECT_LT(syncFolder, newLog);
    const auto files = FolderFiles(m_Dir.Path());
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("zr.log"), "\r\n new");
    EXPECT_EQ(Holding(files, "old run"), 1);
}

// A failure at any call of the open: the old log is whole under one name and nowhere cut; an open that
// answers success has the new log in place. A kill at any call: what is on the disk then keeps
// the old log whole, and the next start opens its log and keeps it still.
TEST_F(LogRotation, AFailureOrAKillAtAnyCallKeepsTheOldLogWhole) {
    StartFromOldLog();
    ASSERT_EQ(OpenAndWrite(), nullptr);
    const size_t callCount = g_Fault.openCalls;
    ASSERT_GE(callCount, 4u);
    for (bool kill : {false, true}) {
        for (size_t at = 0; at < callCount; ++at) {
            SCOPED_TRACE((kill ? "killed at call " : "failing at call ") + std::to_string(at));
            StartFromOldLog();
            g_Fault.at = at;
            g_Fault.kill = kill;
            const ErrName err = OpenAndWrite();
            os::SetFaultHookForTests(nullptr);
            SCOPED_TRACE(at < g_Fault.calls.size() ? g_Fault.calls[at] : std::string("?"));
            if (!kill) {
                const auto files = FolderFiles(m_Dir.Path());
                EXPECT_EQ(Holding(files, "old run"), 1);
                if (!err) {
                    EXPECT_EQ(files.count("zr.log") ? files.at("zr.log") : "", "\r\n new");
                }
                continue;
            }
            ASSERT_TRUE(g_Fault.killed);
            CopyFiles(g_Fault.picture, m_Dir.Path());
            EXPECT_EQ(Holding(FolderFiles(m_Dir.Path()), "old run"), 1);
            EXPECT_EQ(OpenAndWrite(), nullptr);
            const auto files = FolderFiles(m_Dir.Path());
            EXPECT_EQ(Holding(files, "old run"), 1);
            EXPECT_EQ(files.count("zr.log") ? files.at("zr.log") : "", "\r\n new");
        }
    }
}

} // namespace log_rotation_test

TEST_F(LogTest, WithoutAFileMessagesReachTheDebuggerOutputOnly) {
    EXPECT_EQ(GetLog()->Open("no/such/folder/zr.log"), ERR_OPENFAIL);
    EXPECT_EQ(g_Debug, "Cannot open log file");
    g_Debug.clear();
    EXPECT_TRUE(GetLog()->IsEnabled());
    LogMessage("still %s", "here");
    EXPECT_EQ(g_Debug, "\r\n still here");
}
