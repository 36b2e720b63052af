/*
 * Judges a path by its text alone, without touching the disk; null and empty paths are refused
 * too.
 */
#include "menus/data_paths.h"

#include <cstring>

bool DataPathInside(const char* path) {
    if (!path || !*path || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':')) return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Exactly two dots fail: "a/../b" is refused, "a..b" passes.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') return true;
            part = p + 1;
        }
    }
}
