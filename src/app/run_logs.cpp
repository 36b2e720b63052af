/*
 * Builds the run folder's name and the global log path in two fixed buffers, and joins both into
 * the names of copied log files. Appending extends the name in place, so a copy made between two
 * appends carries only the parts added so far. Clearing out old files works from a folder listing
 * alone and reads neither buffer.
 */
#include "app/run_logs.h"

#include "engine/core/crash_report.h"
#include "platform/os_file.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace run_logs_detail {

char g_FolderName[256] = "";
char g_GlobalLogPath[4096] = "";

char FoldAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name equal to the tail also matches; a shorter one cannot.
bool EndsWithFolded(const std::string& name, const char* tail) {
    const size_t n = std::strlen(tail);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (FoldAZ(name[name.size() - n + i]) != FoldAZ(tail[i])) return false;
    return true;
}

// Compares as unsigned bytes, so bytes above 127 sort after ASCII whether or not char is signed.
bool FoldedLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(FoldAZ(x)) < static_cast<unsigned char>(FoldAZ(y));
    });
}

}  // namespace run_logs_detail

using namespace run_logs_detail;

void AppendLogFolderName(const char* text) {
    if (!text) return;
    const size_t used = std::strlen(g_FolderName);
    // After "21-04-09", used is 8 and 248 bytes remain, terminator included.
    CrashFormat(g_FolderName + used, sizeof g_FolderName - used, "%s%s", used ? "-" : "", text);
}

const char* GetLogFolderName() { return g_FolderName; }
void ResetLogFolderName() { g_FolderName[0] = 0; }

int RemoveOldLogs(const std::string& logsFolder) {
    std::vector<os::TDirEntry> entries;
    if (logsFolder.empty() || os::ListFolder(logsFolder, &entries) != 0) return 0;
    std::sort(entries.begin(), entries.end(),
              [](const os::TDirEntry& a, const os::TDirEntry& b) { return FoldedLess(a.name, b.name); });
    int removed = 0;
    for (const os::TDirEntry& e : entries) {
        if (e.isDir || !e.ownerWritable || EndsWithFolded(e.name, ".log.xml")) continue;
        if (os::RemoveFile(logsFolder + "/" + e.name) == 0) ++removed;
    }
    return removed;
}

void SetGlobalLogPath(const char* path) {
    g_GlobalLogPath[0] = 0;
    // The path was cleared first, so one that is refused also drops the earlier path instead of
    // leaving it in force.
    if (!path || std::strlen(path) >= sizeof g_GlobalLogPath) return;
    CrashFormat(g_GlobalLogPath, sizeof g_GlobalLogPath, "%s", path);
}

const char* GetGlobalLogPath() { return g_GlobalLogPath; }

bool CopyToGlobalLogPath(const char* filePath) {
    if (!g_GlobalLogPath[0] || !filePath) return true;
    const char* name = filePath;
    for (const char* c = filePath; *c; ++c)
        if (*c == '/') name = c + 1;
    char target[4096 + 512];
    const size_t n = CrashFormat(target, sizeof target, "%s%sDEBUG%s", g_GlobalLogPath, g_FolderName, name);
    // A result that fills the buffer counts as cut off: 4607 characters are already refused, so no
    // copy lands under a shortened name.
    if (n + 1 >= sizeof target) return false;
    return PlatformRawCopyFile(filePath, target);
}
