// Files the program rewrites survive a failure or a kill at every system call of the write: the
// old file or the new one is there and loads, never neither and never a cut one.
#include "session/game_desc.h"
#include "session/saved_game_file.h"

#include "engine/core/hash_ini.h"
#include "engine/files/compressed_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"
#include "object/persist_stream_bin.h"
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace save_replacing_test {

namespace fs = std::filesystem;

// What the hook does at the chosen call.
enum class TFault { NONE, FAIL, KILL };

struct THookState {
    std::vector<std::string> calls;  // "call path" of every call seen
    size_t at = 0;                   // the index of the call to fault
    TFault fault = TFault::NONE;
    std::string folder;              // the folder a kill takes a picture of
    std::string picture;             // where the picture goes
    bool killed = false;
};
THookState g_Hook;
// The scratch folder by its OS path, for the writers that take one.
std::string g_OSFolder;

void CopyFolder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

int Hook(const char* call, const std::string& path) {
    const size_t index = g_Hook.calls.size();
    g_Hook.calls.push_back(std::string(call) + " " + path);
    if (index != g_Hook.at || g_Hook.fault == TFault::NONE) return 0;
    if (g_Hook.fault == TFault::FAIL) return EIO;
    // A kill: the disk stays as it is now, whatever the program does afterwards.
    CopyFolder(g_Hook.folder, g_Hook.picture);
    g_Hook.killed = true;
    return 0;
}

// One kind of rewritten file: how it is written and read back ("" when it does not load).
struct TWriter {
    const char* name;
    const char* file;
    std::function<ErrName(const std::string& content)> write;
    std::function<std::string()> read;
};

std::string g_Content;

void WriteContent(CZRPersistStream& s) {
    uint32_t size = static_cast<uint32_t>(g_Content.size());
    s.PersistDword(size, "size");
    s.PersistMemory(g_Content.data(), size, "content");
}

std::vector<TWriter> Writers() {
    return {
        {"saved game", "keep.sav",
         [](const std::string& content) {
             g_Content = content;
             return SaveStreamReplacing("keep.sav", WriteContent);
         },
         [] {
             std::string content;
             CZRPersistStreamLoad s;
             const ErrName err = PersistCatch([&] {
                 s.Open("keep.sav");
                 uint32_t size = 0;
                 s.PersistDword(size, "size");
                 if (size > 1u << 20) throw CZRPersistException(ERR_INVALIDFORMAT);
                 content.resize(size);
                 s.PersistMemory(content.data(), size, "content");
             });
             return err ? std::string() : content;
         }},
        {"settings", "zrSettings.ini",
         [](const std::string& content) {
             CHashIni ini(8, 8);
             if (ErrName err = ini.SetString("Game", "Value", content.c_str())) return err;
             return ini.SaveReplacing("zrSettings.ini");
         },
         [] {
             CHashIni ini(8, 8);
             if (ini.Load("zrSettings.ini")) return std::string();
             const char* value = ini.GetValue("Game", "Value");
             return value ? std::string(value) : std::string();
         }},
        {"file at an OS path", "layer.bmp",
         [](const std::string& content) {
             return WriteOSFileReplacing(g_OSFolder + "/layer.bmp", [&](CFile* f) { return WriteText(f, content + "\n"); });
         },
         [] {
             std::unique_ptr<CFile> f = FileOpen("layer.bmp", FILE_READ);
             if (!f) return std::string();
             std::string text(f->GetSize(), '\0');
             if (f->Read(text.data(), static_cast<uint32_t>(text.size()))) return std::string();
             if (!text.empty() && text.back() == '\n') text.pop_back();
             return text;
         }},
        {"text file", "game.xml",
         [](const std::string& content) {
             return WriteFileReplacing("game.xml", [&](CFile* f) { return WriteText(f, content + "\n"); });
         },
         [] {
             std::unique_ptr<CFile> f = FileOpen("game.xml", FILE_READ);
             if (!f) return std::string();
             std::string text(f->GetSize(), '\0');
             if (f->Read(text.data(), static_cast<uint32_t>(text.size()))) return std::string();
             // Only a whole text ends with its line end.
             if (text.empty() || text.back() != '\n') return std::string();
             text.pop_back();
             return text;
         }},
    };
}

class ReplacingWrite : public ::testing::Test {
protected:
    // Saved games are read through the container layer, as the program reads them.
    void SetUp() override {
        InstallCompressedOpener();
        g_OSFolder = dir.Path();
    }
    void TearDown() override {
        os::SetFaultHookForTests(nullptr);
        g_Hook = THookState();
    }
    // The old file in place, nothing else in the folder, the hook recording from here on.
    void StartFrom(const TWriter& w, const std::string& old) {
        os::SetFaultHookForTests(nullptr);
        for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove_all(e.path());
        ASSERT_EQ(w.write(old), nullptr) << w.name;
        ASSERT_EQ(w.read(), old) << w.name;
        g_Hook = THookState();
        g_Hook.folder = dir.Path();
        g_Hook.picture = dir.Path() + ".picture";
        os::SetFaultHookForTests(Hook);
    }

    CScratchFolder dir;
    const std::string oldText = std::string(3000, 'o');
    const std::string newText = std::string(5000, 'n');
};

// The calls of a whole write in their order: the new bytes are synced before the rename puts them
// in place, and the folder after it.
TEST_F(ReplacingWrite, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    for (const TWriter& w : Writers()) {
        StartFrom(w, oldText);
        ASSERT_EQ(w.write(newText), nullptr) << w.name;
        const std::vector<std::string> calls = g_Hook.calls;
        os::SetFaultHookForTests(nullptr);
        EXPECT_EQ(w.read(), newText) << w.name;
        auto find = [&](const std::string& prefix) {
            for (size_t i = 0; i < calls.size(); ++i)
                if (calls[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
            return -1;
        };
        const int rename = find(std::string("rename ") + dir.Path() + "/" + w.file);
        const int lastWrite = [&] {
            int last = -1;
            for (size_t i = 0; i < calls.size(); ++i)
                if (calls[i] == "write ") last = static_cast<int>(i);
            return last;
        }();
        ASSERT_GE(rename, 0) << w.name;
        const int sync = find("fsync ");
        const int syncFolder = find("fsyncdir " + dir.Path());
        EXPECT_LT(lastWrite, sync) << w.name;
        EXPECT_LT(sync, rename) << w.name;
        EXPECT_GT(syncFolder, rename) << w.name;
        // No unlink of the old file: it is replaced, never removed first.
        EXPECT_EQ(find(std::string("unlink ") + dir.Path() + "/" + w.file), -1) << w.name;
        EXPECT_FALSE(fs::exists(dir.Path() + "/" + w.file + ".tmp")) << w.name;
    }
}

// A failure at any call: a write that answers success left the new file, any other the old or
// the new one (a failure after the rename), and no temporary file stays. A kill at any call: what is on the disk at
// that moment loads old or new once the program starts again, and the next write succeeds.
TEST_F(ReplacingWrite, AFailureOrAKillAtAnyCallLeavesTheOldOrTheNewFile) {
    for (const TWriter& w : Writers()) {
        StartFrom(w, oldText);
        ASSERT_EQ(w.write(newText), nullptr) << w.name;
        const size_t callCount = g_Hook.calls.size();
        ASSERT_GT(callCount, 3u) << w.name;
        for (TFault fault : {TFault::FAIL, TFault::KILL}) {
            for (size_t at = 0; at < callCount; ++at) {
                const std::string where = std::string(w.name) + (fault == TFault::FAIL ? " failing" : " killed") +
                                          " at call " + std::to_string(at);
                StartFrom(w, oldText);
                g_Hook.at = at;
                g_Hook.fault = fault;
                const ErrName err = w.write(newText);
                const std::string callName = at < g_Hook.calls.size() ? g_Hook.calls[at] : std::string();
                os::SetFaultHookForTests(nullptr);
                if (fault == TFault::FAIL) {
                    const std::string now = w.read();
                    if (!err) {
                        EXPECT_EQ(now, newText) << where << " (" << callName << ")";
                    }
                    EXPECT_TRUE(now == oldText || now == newText) << where << " (" << callName << ")";
                    EXPECT_FALSE(fs::exists(dir.Path() + "/" + w.file + ".tmp")) << where;
                    continue;
                }
                ASSERT_TRUE(g_Hook.killed) << where;
                // Start again on the disk as the kill left it.
                CopyFolder(g_Hook.picture, dir.Path());
                fs::remove_all(g_Hook.picture);
                const std::string now = w.read();
                EXPECT_TRUE(now == oldText || now == newText) << where << " (" << callName << ")";
                const std::string next = std::string(4000, 'x');
                EXPECT_EQ(w.write(next), nullptr) << where;
                EXPECT_EQ(w.read(), next) << where;
            }
        }
    }
}

} // namespace save_replacing_test
