/*
 * Checks typed pack names, records the last used pack and copies the map folders of one pack into
 * the edited one. The import refuses a bad name before touching any file, then opens the pack and
 * mounts it under a temporary prefix, so that source and target are both reached through ordinary
 * paths. The mount lasts until the copy loop ends, whether it finished or stopped on an error.
 */
#include "editor/tools/pack_files.h"

#include "engine/core/hash_ini.h"
#include "engine/files/bfhp.h"
#include "engine/files/file_utils.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "menus/menu_frame.h"

#include <cstdlib>
#include <memory>
#include <vector>

const char kScenarioPackFolder[] = "scenarios/";
const char kAdventurePackFolder[] = "adventures/";
const char kPackExtension[] = "bfhp";
const char kEditorSettingsFile[] = "zrSettings.ini";
const char kImportMount[] = "Temp2398/";

bool IsPlainPackName(const char* text) {
    if (!text || !*text) return false;
    const std::string name = text;
    if (name.find("..") != std::string::npos) return false;
    // The unsigned type matters: the byte 0xE9 of an accented letter would be negative as a signed
    // char, fall below 0x20 and be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

ErrName StoreLastMap(const char* path) {
    // While the front end's frame is open it holds the user settings and writes them when it
    // goes: the key goes there, or the frame would write its older copy over the file.
    if (CZRUIMenuFrame* frame = GetMenuFrame())
        if (CHashIni* settings = frame->UserSettings()) return settings->SetString("Editor", "LastMap", path ? path : "");
    CHashIni ini(32, 128);
    // A missing settings file is made with this one key.
    ini.Load(kEditorSettingsFile);
    // A null path is stored as an empty value, as in the frame's branch above.
    if (ErrName err = ini.SetString("Editor", "LastMap", path ? path : "")) return err;
    return ini.SaveReplacing(kEditorSettingsFile);
}

namespace pack_files_detail {

// The numbered map folders of the edited pack: the highest number (0 when there are none).
long HighestMapNumber() {
    long highest = 0;
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, "CurrentGame/Maps/"); !err; err = FileFindNext(&fd)) {
        if (!(fd.attributes & FILE_ATTR_DIRECTORY) || !fd.name) continue;
        char* end = nullptr;
        const long n = std::strtol(fd.name, &end, 10);
        // A name counts when strtol reads it to its end: "7" gives 7, while "intro" and "12a"
        // leave characters over and are passed over.
        if (end && *end == 0 && n > highest) highest = n;
    }
    FileFindClose(&fd);
    return highest;
}

}  // namespace pack_files_detail

ErrName ImportMapsFromPack(const char* name, bool fromAdventure) {
    using namespace pack_files_detail;
    if (!IsPlainPackName(name)) return ERR_BADPARAMS;
    const std::string path = std::string(fromAdventure ? kAdventurePackFolder : kScenarioPackFolder) + name + "." + kPackExtension;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path.c_str(), FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
    if (!file) return err ? err : ERR_FILENOTFOUND;
    auto pool = std::make_unique<CBFHP>();
    if ((err = pool->Open(std::move(file)))) return err;
    auto fs = std::make_unique<CHPFS>(std::move(pool));
    if ((err = fs->GetInitError())) return err;
    if ((err = MountFileService(kImportMount, std::move(fs)))) return err;

    // The names are collected first, so the search is closed before the copying creates folders.
    std::vector<std::string> maps;
    TFindData fd;
    const std::string source = std::string(kImportMount) + "Maps/";
    for (ErrName e = FileFindFirst(&fd, source.c_str()); !e; e = FileFindNext(&fd))
        if ((fd.attributes & FILE_ATTR_DIRECTORY) && fd.name) maps.emplace_back(fd.name);
    FileFindClose(&fd);

    long number = HighestMapNumber();
    for (const std::string& map : maps) {
        const std::string from = source + map;
        const std::string to = "CurrentGame/Maps/" + std::to_string(++number);
        // Leaves the loop rather than the function, so that the unmount below still runs. Without
        // any map folder, err keeps the null of the mount call and the import succeeds.
        if ((err = CopyDirectoryTree(from.c_str(), to.c_str(), true))) break;
    }
    UnmountFileService(kImportMount);
    return err;
}
