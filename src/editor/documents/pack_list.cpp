#include "editor/documents/pack_list.h"

#include "engine/core/text.h"
#include "engine/files/mounts.h"

std::vector<std::string> ListFilesWithExtension(const char* folder, const char* extension) {
    std::vector<std::string> names;
    TFindData fd;
    ErrName err = FileFindFirst(&fd, folder ? folder : "");
    for (; !err; err = FileFindNext(&fd)) {
        if (!fd.name || (fd.attributes & FILE_ATTR_DIRECTORY)) continue;
        const std::string name = fd.name;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        if (StrCompareNoCase(name.c_str() + dot + 1, extension ? extension : "") != 0) continue;
        // Cut at the dot itself, so that an extension of any length shows the whole name.
        names.push_back(name.substr(0, dot));
    }
    FileFindClose(&fd);
    return names;
}
