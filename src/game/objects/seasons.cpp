/*
 * Converts between season numbers and names, fills the season into file paths and guards the
 * season number held in the world's values. A path is handled in two passes, one counting
 * placeholders to size the buffer and one copying, and both must recognise and step over
 * placeholders in the same way. Numbers are checked before they index the name table.
 */
#include "game/objects/seasons.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/text.h"
#include "game/world/world.h"

#include <cstdint>
#include <cstring>

namespace {

// Indexed by season number, so the order must follow the enum. Each name must stay shorter than
// the 8 characters of the placeholder, or the size computed in TranslateSeason no longer holds.
const char* const kSeasonNames[] = {"invalid", "spring", "autumn", "winter"};
constexpr size_t kPlaceholderLength = 8;  // "%season%"

bool IsPlaceholderAt(const char* p) {
    return MemCompareNoCase(p, "%season%", kPlaceholderLength) == 0;
}

// Compares at most up to the text's end: MemCompareNoCase would read past a short text.
bool StartsWithPlaceholder(const char* p) {
    // For "%sea" the count stops at 4 and the comparison is not made.
    size_t n = 0;
    while (n < kPlaceholderLength && p[n]) ++n;
    return n == kPlaceholderLength && IsPlaceholderAt(p);
}

} // namespace

// For example "a/%SEASON%/b.x" with season 2 has 14 characters and one placeholder: 14 - 1 * (8 -
// 6) + 1 = 13 bytes, which is "a/autumn/b.x" and its end.
char* TranslateSeason(const char* path, int season) {
    if (!path) return nullptr;
    if (season < kSeasonSpring || season > kSeasonWinter) {
        LogMessage("Invalid Season Used in TranslateSeason");
        return nullptr;
    }
    const char* name = kSeasonNames[season];
    const size_t nameLength = std::strlen(name);
    const size_t pathLength = std::strlen(path);

    uint64_t count = 0;
    for (const char* p = std::strchr(path, '%'); p; p = std::strchr(p, '%')) {
        if (StartsWithPlaceholder(p)) {
            ++count;
            // Skips the closing '%' too, so it cannot open another placeholder: "%season%season%"
            // counts once.
            p += kPlaceholderLength;
        } else {
            // Steps past a lone '%'; otherwise strchr would find the same one again without end.
            ++p;
        }
    }
    // Every name is shorter than the placeholder, so the result never outgrows the path.
    const uint64_t size = pathLength - count * (kPlaceholderLength - nameLength) + 1;
    char* out = static_cast<char*>(GetMemoryManager()->Alloc(static_cast<size_t>(size)));
    if (!out) return nullptr;
    char* w = out;
    for (const char* p = path; *p;) {
        if (*p == '%' && StartsWithPlaceholder(p)) {
            std::memcpy(w, name, nameLength);
            w += nameLength;
            p += kPlaceholderLength;
        } else {
            *w++ = *p++;
        }
    }
    *w = 0;
    return out;
}

const char* GetSeasonName(int season) {
    if (season < kSeasonNone || season > kSeasonWinter) return kSeasonNames[kSeasonNone];
    return kSeasonNames[season];
}

int ParseSeasonName(const char* text) {
    if (!text) return kSeasonNone;
    // Lower case, because the text is folded to lower case before comparing, and in season order,
    // because the index plus 1 is the result.
    static const char* const kPrefixes[] = {"spr", "aut", "win"};
    for (int i = 0; i < 3; ++i) {
        size_t n = 0;
        while (n < 3 && text[n] && FoldLower(text[n]) == kPrefixes[i][n]) ++n;
        if (n == 3) return i + 1;
    }
    return kSeasonNone;
}

ErrName CheckSeasonNumber(int season) {
    return (season >= kSeasonSpring && season <= kSeasonWinter) ? nullptr : ERR_INVALIDFORMAT;
}

int GetGameSeason() { return GetWorld().Values().season; }

ErrName SetGameSeason(int season) {
    // A non-null result means the number was refused; the caller gets a different error name for
    // it.
    if (CheckSeasonNumber(season)) return ERR_BADPARAMS;
    GetWorld().Values().season = season;
    return nullptr;
}

// Writes the value directly, since SetGameSeason refuses 0.
void ResetGameSeason() { GetWorld().Values().season = kSeasonNone; }
