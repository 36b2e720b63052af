#include "ingame/game_windows.h"

#include "engine/core/log.h"
#include "session/game_loop.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

constexpr size_t kFileWordMax = 64;

TZRGameWindowOpeners g_Openers;

// A word of a file name made from data text: letters, digits, spaces, "-" and "_" only, at most
// kFileWordMax characters. A word left empty by that (and not empty before) becomes the hash of
// the text, so names of other letters still get a file of their own.
std::string FileWord(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && (std::isalnum(u) || c == ' ' || c == '-' || c == '_')) out += c;
        if (out.size() == kFileWordMax) break;
    }
    if (out.find_first_not_of(' ') == std::string::npos && !text.empty()) {
        uint32_t h = 2166136261u;
        for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", h);
        out = hex;
    }
    return out;
}

}  // namespace

void SetGameWindowOpeners(const TZRGameWindowOpeners& openers) { g_Openers = openers; }
void ResetGameWindowOpeners() { g_Openers = TZRGameWindowOpeners{}; }

void OpenSaveGameDialog(const TZRGameWindowContext& context) {
    if (g_Openers.openSaveDialog)
        g_Openers.openSaveDialog(context.adventure);
    else
        LogMessage("save dialog asked for (no save dialog)");
}

void OpenLoadGameDialog(const TZRGameWindowContext& context) {
    if (g_Openers.openLoadDialog)
        g_Openers.openLoadDialog(context.adventure);
    else
        LogMessage("load dialog asked for (no load dialog)");
}

void OpenDiplomacyWindow(const TZRGameWindowContext& context) {
    if (context.adventure) return;
    if (g_Openers.diplomacyOpen && g_Openers.diplomacyOpen()) return;
    if (g_Openers.openDiplomacy)
        g_Openers.openDiplomacy();
    else
        LogMessage("diplomacy window asked for (no diplomacy window)");
}

std::string QuickSavePath(const TZRGameWindowContext& context) {
    std::string path;
    if (!context.profileFolder.empty()) path = context.profileFolder + "/";
    path += FileWord(context.quickSaveWord.empty() ? std::string("quicksave") : context.quickSaveWord);
    if (context.adventure)
        path += "-" + FileWord(context.gameName) + ".adv";
    else
        path += ".snr";
    return path;
}

void QuickSave(const TZRGameWindowContext& context) { RequestSaveGame(QuickSavePath(context).c_str()); }
void QuickLoad(const TZRGameWindowContext& context) { RequestLoadGame(QuickSavePath(context).c_str()); }
