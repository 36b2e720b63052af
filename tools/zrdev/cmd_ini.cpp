/*
 * Looks up one value of an INI file under the tool's root and prints it to standard output. CmdIni
 * mounts the root, turns the typed path into a mounted one and loads the file into a hash table.
 * Wrong usage exits with 2, a failure or a missing key with 1.
 */
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
const char kIniUsage[] = "usage: zrdev ini get [--root DIR] FILE SECTION KEY\n";
}

int CmdIni(int argc, char** argv) {
    const char* root = nullptr;
    const std::vector<const char*> args = SplitRootArgument(argc, argv, &root);
    if (args.size() != 4 || std::strcmp(args[0], "get") != 0) {
        std::fputs(kIniUsage, stderr);
        return 2;
    }
    if (!MountToolRoot("ini get", root)) return 1;
    std::string path;
    if (!ReachTypedPath("ini get", root, args[1], false, &path)) {
        FreeMounts();
        return 1;
    }
    CHashIni ini(100, 1000);
    ErrName err = ini.Load(path.c_str());
    const char* words = err == ERR_ACCESSDENIED ? ExplainAccessDenied(args[1], path) : nullptr;
    // The lookup below works on the loaded table alone, so the mounts can go before the error is
    // handled.
    FreeMounts();
    if (err) return ReportFailure("ini get", args[1], err, words);
    const char* value = ini.GetValue(args[2], args[3]);
    if (!value) {
        // The answer, not a failure of the tool: scripts read it from standard output.
        std::printf("%s\n", ERR_NOTFOUND);
        return 1;
    }
    std::printf("%s\n", value);
    return 0;
}
