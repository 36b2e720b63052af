/*
 * Splits a locator in one pass without copying: the fragment is cut off first, so that the later
 * searches stop before it, then a moving start pointer passes scheme, host and folder, and what is
 * left becomes the name.
 */
#include "engine/graphics/locator.h"

#include <cstring>

void SplitLocator(TLocatorParts* out, const char* text) {
    *out = TLocatorParts{};
    if (!text) return;
    const char* end = text + std::strlen(text);
    const char* hash = std::strchr(text, '#');
    if (hash) {
        out->fragment = {hash + 1, static_cast<size_t>(end - hash - 1)};
        end = hash;
    }
    const char* p = text;
    bool qualified = false;  // after a scheme or a host
    size_t schemeLen = std::strcspn(text, ":/#");
    if (text + schemeLen < end && text[schemeLen] == ':') {
        out->scheme = {text, schemeLen};
        p = text + schemeLen + 1;
        qualified = true;
    }
    if ((qualified || p == text) && end - p >= 2 && p[0] == '/' && p[1] == '/') {
        const char* h = p + 2;
        const char* hostEnd = h;
        while (hostEnd < end && *hostEnd != '/') ++hostEnd;
        out->host = {h, static_cast<size_t>(hostEnd - h)};
        p = hostEnd;
        qualified = true;
    }
    // For "dir/name.ini" neither condition holds, so its slash stays in the name; for "//host/n"
    // the host qualifies the rest and "/" becomes the folder.
    if (qualified || (p < end && *p == '/')) {
        const char* lastSlash = nullptr;
        for (const char* q = p; q < end; ++q)
            if (*q == '/') lastSlash = q;
        if (lastSlash) {
            out->folder = {p, static_cast<size_t>(lastSlash + 1 - p)};
            p = lastSlash + 1;
        }
    }
    if (p < end) out->name = {p, static_cast<size_t>(end - p)};
}
