#include "app/crash_handler.h"

#include "engine/core/crash_report.h"
#include "engine/core/map_symbols.h"
#include "engine/core/scope_trace.h"
#include "platform/crash_signals.h"
#include "platform/system_info.h"
#include "script/environment.h"
#include "script/script_line_trace.h"

namespace {

char g_ReportPath[4096] = "";

// Script lines the report shows, the latest last.
constexpr uint32_t kCrashScriptLines = 30;

// Runs inside the signal handler: see crash_report.h for what it may call.
void OnCrash(const TPlatformCrashInfo& info) {
    CrashReportReset();
    CrashReportSystemInfo();
    CScopeTrace* trace = GetScopeTrace();
    CrashReportException(info, trace ? trace->GetText() : nullptr);
    DumpLastScriptLines(kCrashScriptLines);
    CrashReportWriteFile(g_ReportPath);
    // The store is a tree that the failed code may have been changing: walking it could fault, and
    // a fault here ends the process at once. So the report is on disk before, and written again
    // with the store's listing after.
    if (const CZREnvironment* env = GetEnvironment()) {
        env->Dump();
        CrashReportWriteFile(g_ReportPath);
    }
}

} // namespace

bool SetCrashReportFolder(const char* reportFolder) {
    if (!reportFolder || !reportFolder[0]) reportFolder = ".";
    const size_t n = CrashFormat(g_ReportPath, sizeof g_ReportPath, "%s/zr.log", reportFolder);
    if (n + 1 >= sizeof g_ReportPath) {
        g_ReportPath[0] = 0;
        return false;
    }
    return true;
}

bool InstallCrashHandler(const char* reportFolder) {
    if (!SetCrashReportFolder(reportFolder)) return false;
    if (!PlatformInstallCrashSignals(&OnCrash)) return false;
    // The program path is known once the install has gathered the system values.
    char map[4096];
    const size_t n = CrashFormat(map, sizeof map, "%s.map", PlatformProgramPath());
    SetMapFileLocation(PlatformProgramPath()[0] && n + 1 < sizeof map ? map : "");
    return true;
}

const char* CrashReportPath() { return g_ReportPath; }
