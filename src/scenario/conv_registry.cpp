/*
 * Lists the names of conversation files in a folder through the file layer's find calls. Each load
 * starts from an empty list, and a folder without entries counts as success, not as an error.
 */
#include "scenario/conv_registry.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"

#include <cstring>

namespace {
// Only s is folded to lower case, so tail must be given in lower case: "A.CONV.XML" matches
// ".conv.xml".
bool EndsWithNoCase(const char* s, const char* tail) {
    const size_t n = std::strlen(s), m = std::strlen(tail);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i) {
        char a = s[n - m + i], b = tail[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}
}  // namespace

ErrName CZRConvRegistry::Load(const char* folder) {
    m_Files.clear();
    TFindData fd;
    if (ErrName err = FileFindFirst(&fd, folder)) {
        if (err != ERR_NOMOREFILES) return ERR_NOTFOUND;
        FileFindClose(&fd);  // an empty folder
        return nullptr;
    }
    do {
        if (fd.name && !(fd.attributes & FILE_ATTR_DIRECTORY) && EndsWithNoCase(fd.name, ".conv.xml"))
            m_Files.emplace_back(fd.name);
    } while (!FileFindNext(&fd));
    FileFindClose(&fd);
    return nullptr;
}
