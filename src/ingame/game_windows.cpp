#include "ingame/game_windows.h"

#include "engine/core/log.h"
#include "session/game_loop.h"

namespace {

TZRGameWindowOpeners g_Openers;

// A word of a file name stays one component of the path.
std::string FileWord(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    if (out == "." || out == "..") out = "_";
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
