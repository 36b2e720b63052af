/*
 * Passes the local player's commands to the running game and, while a log is open, first writes a
 * line of text for each. SendLocalCommand has DescribeSentCommand read the command before it goes
 * to the game, because the pointer must not be used after that. SetCommandLog opens or closes the
 * file, which is shared through one global pointer.
 */
#include "ingame/sent_commands.h"

#include "engine/files/file.h"
#include "engine/files/os_files.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"

#include <filesystem>
#include <memory>

namespace {
std::unique_ptr<CFile> g_CommandLog;
}  // namespace

void SendLocalCommand(CZRCmdBase* cmd) {
    if (g_CommandLog && cmd) {
        const std::string line = DescribeSentCommand(cmd) + "\n";
        g_CommandLog->Write(line.data(), static_cast<uint32_t>(line.size()));
        // Flushed after each line, so that no line waits in a buffer until the log closes.
        g_CommandLog->Flush();
    }
    if (CZRBasicGame* game = GetCurrentGame())
        game->SendCmd(cmd);
    else
        delete cmd;
}

std::string DescribeSentCommand(CZRCmdBase* cmd) {
    std::string player = "-", target = "-", x = "-", y = "-", replace = "-", modifier = "-", handle = "-", number = "-";
    // Index 0 is written as 1 and index 2 as 3; a negative index becomes 0.
    player = std::to_string(cmd->GetPlayerIndex() < 0 ? 0 : cmd->GetPlayerIndex() + 1);
    if (auto* u = dynamic_cast<CZRCmdUser*>(cmd)) {
        target = std::to_string(u->target);
        x = std::to_string(u->x);
        y = std::to_string(u->y);
        replace = std::to_string(u->replace);
        modifier = std::to_string(u->modifier);
    }
    if (auto* a = dynamic_cast<CZRCmdSelAdd*>(cmd)) handle = std::to_string(a->handle);
    if (auto* r = dynamic_cast<CZRCmdSelRemove*>(cmd)) handle = std::to_string(r->handle);
    if (auto* n = dynamic_cast<CZRCmdSelSetNum*>(cmd)) number = std::to_string(n->number);
    if (auto* n = dynamic_cast<CZRCmdSelShortcut*>(cmd)) {
        number = std::to_string(n->number);
        modifier = std::to_string(n->add);
    }
    return std::string(cmd->GetClassName()) + " player " + player + " target " + target + " point " + x + " " + y +
           " replace " + replace + " modifier " + modifier + " handle " + handle + " number " + number;
}

bool SetCommandLog(const std::string& path) {
    // The old log is closed first, so a failed open leaves no log at all and an empty path simply
    // ends logging.
    g_CommandLog.reset();
    if (path.empty()) return true;
    const std::filesystem::path p(path);
    COSFileService folder(p.parent_path().string());
    ErrName err = nullptr;
    g_CommandLog = folder.Open(p.filename().string().c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (err) g_CommandLog.reset();
    return g_CommandLog != nullptr;
}

