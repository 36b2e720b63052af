// zrdev config show: every key the program reads from a configuration file (default
// "Config.ini" below the root) with the value the program uses, marked "default" (not in the
// file), "set, the default" (in the file with the default value) or "set".
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "app/config.h"
#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
const char kConfigUsage[] = "usage: zrdev config show [--root DIR] [FILE]\n";
}

int CmdConfig(int argc, char** argv) {
    const char* root = nullptr;
    const std::vector<const char*> args = SplitRootArgument(argc, argv, &root);
    if (args.empty() || args.size() > 2 || std::strcmp(args[0], "show") != 0) {
        std::fputs(kConfigUsage, stderr);
        return 2;
    }
    const char* typed = args.size() == 2 ? args[1] : "Config.ini";
    if (!MountToolRoot("config show", root)) return 1;
    std::string path;
    if (!ReachTypedPath("config show", root, typed, false, &path)) {
        FreeMounts();
        return 1;
    }
    CHashIni ini(32, 128);
    ErrName err = ini.Load(path.c_str());
    const char* words = err == ERR_ACCESSDENIED ? ExplainAccessDenied(typed, path) : nullptr;
    FreeMounts();
    if (err) return ReportFailure("config show", typed, err, words);
    std::string section;
    for (const TConfigLine& line : DescribeConfig(ini)) {
        if (line.section != section) {
            std::printf("%s[%s]\n", section.empty() ? "" : "\n", line.section.c_str());
            section = line.section;
        }
        const char* how = !line.set ? "default" : (line.isDefault ? "set, the default" : "set");
        std::printf("%s=%s ;%s\n", line.key.c_str(), line.value.c_str(), how);
    }
    return 0;
}
