// zrdev map env SRC OUT -- write a game folder's starting environment store ("env.42", the store
// a new game of that folder begins with) from its readable source: one entry per line, the key,
// then the value (in double quotes when it holds blanks); "#" starts a comment. An adventure
// keeps its inn records there, so that the inn map lists the inns of maps not yet visited.
#include "commands.h"
#include "messages.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "script/environment.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace map_env_detail {

const char kUsage[] = "usage: zrdev map env SRC OUT\n";

// Key and value of a line; false for a line that holds neither.
bool SplitLine(std::string line, std::string* key, std::string* value, std::string* why) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    const size_t end = line.find_first_of(" \t", i);
    *key = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (end == std::string::npos) {
        *why = "no value";
        return true;
    }
    std::string rest = line.substr(line.find_first_not_of(" \t", end));
    if (!rest.empty() && rest.front() == '"') {
        if (rest.size() < 2 || rest.back() != '"') {
            *why = "an unclosed quote";
            return true;
        }
        rest = rest.substr(1, rest.size() - 2);
    }
    *value = rest;
    return true;
}

}  // namespace map_env_detail

int CmdMapEnv(int argc, char** argv) {
    using namespace map_env_detail;
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return ReportFailure("map env", argv[1], ERR_FILENOTFOUND);
    CZREnvironment env;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string key, value, why;
        if (!SplitLine(line, &key, &value, &why)) continue;
        if (!why.empty()) {
            const std::string where = "line " + std::to_string(lineNo) + ": " + why;
            return ReportFailure("map env", argv[1], ERR_INVALIDFORMAT, where.c_str());
        }
        env.WriteString(key.c_str(), value.c_str());
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    InitMounts(4);
    int rc = 0;
    if (ErrName err = MountOSFolder("EnvOut/", out.parent_path().string())) {
        rc = ReportFailure("map env", out.parent_path().string(), err);
    } else if (ErrName err2 = SaveEnvironmentFile(env, ("EnvOut/" + out.filename().string()).c_str())) {
        rc = ReportFailure("map env", argv[2], err2);
    } else {
        std::printf("env %s: %zu entries written to %s\n", argv[1], env.Entries().size(), argv[2]);
    }
    FreeMounts();
    return rc;
}
