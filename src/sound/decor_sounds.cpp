/*
 * Marks the decoration types whose texts hold either of two fragments and answers later lookups
 * from those marks; each classification replaces the earlier ones.
 */
#include "sound/decor_sounds.h"

#include <bitset>

namespace decor_sounds_detail {

std::bitset<256> g_Ambient;

bool Names(const std::string* text) {
    // Matches anywhere and minds case: "Tree" and "tree" count, "TREE" does not, and "Green" does.
    return text && (text->find("ree") != std::string::npos || text->find("ush") != std::string::npos);
}

}  // namespace decor_sounds_detail

int ClassifyDecorSounds(const TDecorSoundNames (&types)[256]) {
    using namespace decor_sounds_detail;
    g_Ambient.reset();
    for (uint32_t t = 0; t < 256; ++t) {
        const TDecorSoundNames& n = types[t];
        if (Names(n.name) || Names(n.group) || Names(n.subgroup)) g_Ambient.set(t);
    }
    return static_cast<int>(g_Ambient.count());
}

bool IsAmbientDecorType(uint32_t type) { return type < 256 && decor_sounds_detail::g_Ambient.test(type); }
