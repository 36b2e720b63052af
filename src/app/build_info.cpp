#include "app/build_info.h"

#include "app/application.h"
#include "menus/multi_game_desc.h"
#include "session/game.h"
#include "session/replay_file.h"

#include <cstdio>

// One version everywhere: the game console's "version 1.009", this text, and the build word that
// the install record, replays and network game descriptions carry (major in the high 16 bits).
constexpr uint32_t kVersionWord = (static_cast<uint32_t>(kGameVersionMajor) << 16) | static_cast<uint32_t>(kGameVersionMinor);
static_assert(kProgramVersion == kVersionWord && kReplayBuild == kVersionWord && kGameDescBuild == kVersionWord,
              "the program's version words must follow the game version");

const char* ZrProductName() { return "Tarnquill"; }

const char* ZrVersion() {
    static char text[16];
    if (!text[0]) std::snprintf(text, sizeof text, "%d.%03d", kGameVersionMajor, kGameVersionMinor);
    return text;
}
