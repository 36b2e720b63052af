// The items and notes part of `zrdev scenario check`: the standard item types ("data/items.xml")
// and the game's own ("CurrentGame/itemsCustom.xml") as a game reads them, with every type's
// fields and whether its use script compiled, and the notes files of the game and of each map as
// the editor reads them (lists, with their numbers). `--save OUT` writes the game's custom item
// types back (the standard ones when the game has none) as the editor would.
#include "cmd_scenario_items.h"

#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/objects/item_type.h"
#include "scenario/notes.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

int PrintItemTypes(const char* label, const char* path, CZRItemRegistry& registry, bool required) {
    const ErrName err = registry.Load(path);
    if (err && !required && (err == ERR_NOTFOUND || err == ERR_FILENOTFOUND)) {
        std::printf("%s %s: none\n", label, path);
        return 0;
    }
    int problems = 0;
    std::printf("%s %s: %d type(s)%s%s\n", label, path, registry.GetTypeCount(), err ? ", cannot be read: " : "",
                err ? err : "");
    if (err) ++problems;
    for (int32_t i = 0; i < registry.GetTypeCount(); ++i) {
        const CZRItemType* t = registry.GetType(i);
        const char* script = t->usescript.empty() ? "no use script" : t->compiled ? "use script compiles" : "use script does not compile";
        std::printf("  item %d %s: target %s, uses %d, level %d, important %s, cursed %d, image %s%s, %s\n", t->number,
                    t->id.c_str(), GetItemTargetText(t->scripttarget), t->usecount, t->level, t->important ? "yes" : "no",
                    t->cursed, t->image.empty() ? "(none)" : t->image.c_str(),
                    t->image.empty() || FileExists(t->image.c_str()) ? "" : " (missing)", script);
        const TItemBonus& b = t->bonus;
        if (!(b == TItemBonus{}))
            std::printf("    bonus health %d attack %d maxattack %d defense_slash %d defense_pierce %d level %d experience %d\n",
                        b.health, b.attack, b.maxattack, b.defense_slash, b.defense_pierce, b.level, b.experience);
        if (!t->usescript.empty() && !t->compiled) ++problems;
        if (!t->image.empty() && !FileExists(t->image.c_str())) ++problems;
    }
    return problems;
}

}  // namespace

int CheckScenarioItems(const char* saveOut) {
    int problems = PrintItemTypes("items", kStandardItemsFile, GetStandardItemRegistry(), true);
    problems += PrintItemTypes("custom items", kCustomItemsFile, GetCustomItemRegistry(), false);
    if (saveOut) {
        CZRItemRegistry& r = GetCustomItemRegistry().GetTypeCount() ? GetCustomItemRegistry() : GetStandardItemRegistry();
        // OUT is a path of the operating system: its folder is mounted for the write.
        const std::filesystem::path out = std::filesystem::absolute(saveOut);
        const char* mount = "ScenarioSaveOut/";
        ErrName err = MountOSFolder(mount, out.parent_path().string());
        if (!err) {
            err = r.Save((std::string(mount) + out.filename().string()).c_str());
            UnmountFileService(mount);
        }
        if (err) {
            std::printf("cannot write %s: %s\n", saveOut, err);
            ++problems;
        } else {
            std::printf("saved %d type(s) to %s\n", r.GetTypeCount(), saveOut);
        }
    }
    return problems;
}

int CheckScenarioNotes(const char* label, const char* path, const std::string& mapName) {
    CZRNoteRegistry notes;
    const ErrName err = notes.Load(path, true, false);
    if (err == ERR_NOTFOUND || err == ERR_FILENOTFOUND) {
        std::printf("%s notes: none\n", label);
        return 0;
    }
    int problems = err ? 1 : 0;
    std::printf("%s notes %s: %zu note(s)%s%s\n", label, path, notes.List().size(), err ? ", cannot be read: " : "",
                err ? err : "");
    std::map<std::string, int> seen;
    for (const auto& [note, id] : notes.List()) {
        std::printf("  note %d %s: \"%s\"", note->number, id.c_str(), note->text.c_str());
        if (note->HasLocation())
            std::printf(" at %d,%d on %s", note->location.x, note->location.y, note->map.empty() ? "(no map)" : note->map.c_str());
        else std::printf(" without place");
        if (!note->icon.empty()) std::printf(", icon %s%s", note->icon.c_str(), FileExists(note->icon.c_str()) ? "" : " (missing)");
        std::printf("\n");
        if (++seen[id] == 2) std::printf("  note id %s is given more than once: the later one counts\n", id.c_str());
        if (note->HasLocation() && !note->icon.empty() && !FileExists(note->icon.c_str())) ++problems;
        if (note->HasLocation() && !mapName.empty() && note->map != mapName)
            std::printf("  note %s lies on another map (%s)\n", id.c_str(), note->map.c_str());
    }
    return problems;
}
