// zrdev actions check [--root DIR] FILE: loads a shortcut table and lists it, one shortcut a line
// in action order ("  ctrl+shift+f1       undo"), or says why the file was refused.
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/files/mounts.h"
#include "ingame/action_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kActionsUsage[] = "usage: zrdev actions check [--root DIR] FILE\n";

// "ctrl+alt+shift+" and the key: 'c' for a printable ASCII character, "U+20AC" for another, a
// key name, else "vk N".
std::string Combination(const CZRActionTable::TEntry& e) {
    std::string text;
    if (e.modifiers & kActModCtrl) text += "ctrl+";
    if (e.modifiers & kActModAlt) text += "alt+";
    if (e.modifiers & kActModShift) text += "shift+";
    if (e.modifiers & kActCharEntry) {
        char c[16];
        if (e.key >= 0x20 && e.key < 0x7F) std::snprintf(c, sizeof c, "'%c'", static_cast<char>(e.key));
        else std::snprintf(c, sizeof c, "U+%04X", e.key);
        return text + c;
    }
    if (const char* name = KeyNameOf(e.key)) return text + name;
    return text + "vk " + std::to_string(e.key);
}

}  // namespace

int CmdActions(int argc, char** argv) {
    const char* root = nullptr;
    const std::vector<const char*> args = SplitRootArgument(argc, argv, &root);
    if (args.size() != 2 || std::strcmp(args[0], "check") != 0) {
        std::fputs(kActionsUsage, stderr);
        return 2;
    }
    if (!MountToolRoot("actions check", root)) return 1;
    std::string path;
    if (!ReachTypedPath("actions check", root, args[1], false, &path)) {
        FreeMounts();
        return 1;
    }
    CZRActionTable table;
    const ErrName err = table.Load(path.c_str());
    const char* words = err == ERR_ACCESSDENIED ? ExplainAccessDenied(args[1], path) : nullptr;
    FreeMounts();
    if (err) return ReportFailure("actions check", args[1], err, words);
    std::vector<CZRActionTable::TEntry> entries = table.Entries();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CZRActionTable::TEntry& a, const CZRActionTable::TEntry& b) { return a.action < b.action; });
    std::printf("actions: %s, %zu shortcut%s\n", args[1], entries.size(), entries.size() == 1 ? "" : "s");
    for (const CZRActionTable::TEntry& e : entries)
        std::printf("  %-20s %s\n", Combination(e).c_str(), ActionName(e.action));
    return 0;
}
