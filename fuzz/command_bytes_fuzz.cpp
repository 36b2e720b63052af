// Commands read from bytes, as peers send them and replays and saved games store them. The first
// byte chooses the reader: one framed command after another, a peer's payload for player 2, one
// tick's command lists, or a whole pump. Every command that loads must save back to bytes that
// load to the same bytes again, and a chat line must decode within its own length.
#include "engine/core/log.h"
#include "engine/graphics/text_encoding.h"
#include "game/objects/cmd_registry.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "net/peer_cmds.h"
#include "object/persist_stream_bin.h"
#include "session/basic_game.h"
#include "session/cmd_pump.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string SaveCmd(CCmdRegistry& reg, CZRCmdBase* cmd) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    if (PersistCatch([&] {
            if (ErrName e = reg.PersistCmd(s, cmd)) throw CZRPersistException(e);
        }))
        std::abort();  // whatever loaded must save
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

void CheckCommand(CCmdRegistry& reg, CZRCmdBase* cmd) {
    const std::string once = SaveCmd(reg, cmd);
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(once));
    CZRCmdBase* back = nullptr;
    if (PersistCatch([&] {
            if (ErrName e = reg.PersistCmd(l, back)) throw CZRPersistException(e);
        }))
        std::abort();
    std::unique_ptr<CZRCmdBase> owned(back);
    if (SaveCmd(reg, back) != once) std::abort();
    if (auto* chat = ZrCast<CZRChatMessage>(cmd)) {
        std::vector<char16_t> wide(chat->message.size() + 1);
        Utf8ToWide(wide.data(), static_cast<int32_t>(wide.size()), chat->message.data(), chat->message.size(), -1);
    }
}

void ReadCommands(CCmdRegistry& reg, const std::string& bytes) {
    CZRPersistStreamLoad l;
    l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    PersistCatch([&] {
        while (l.GetPort()->Remaining() > 0) {
            CZRCmdBase* cmd = nullptr;
            if (ErrName e = reg.PersistCmd(l, cmd)) throw CZRPersistException(e);
            std::unique_ptr<CZRCmdBase> owned(cmd);
            CheckCommand(reg, cmd);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool quiet = (SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;
    GetWorld().Ports().commands.Install(&NetCmdClasses());
    GetWorld().ResetState();
    ResetBasicGame();
    CCmdRegistry reg;
    static const char kXml[] = "<commands><cmd name=\"a\"/><cmd name=\"b\"/><cmd name=\"c\"/></commands>";
    reg.RegisterCmdsFromBuffer(kXml, sizeof kXml - 1);
    GetWorld().SetCmdRegistry(&reg);
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        ReadCommands(reg, bytes);
        break;
    case 1: {
        CZRCmdPump pump;
        ReadPeerCommands(bytes.data(), bytes.size(), 2, TZRSockAddr::FromIPv4(0x0A000002u, 40446), pump);
        for (TCmdList& list : pump.Current().lists)
            for (auto& cmd : list) CheckCommand(reg, cmd.get());
        break;
    }
    case 2: {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRReplayList replays;
        PersistCatch([&] { replays.Persist(l, nullptr); });
        break;
    }
    default: {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRCmdPump pump;
        if (!PersistCatch([&] { pump.Persist(l); })) {
            // A loaded pump runs a tick: every command in it has a player.
            pump.Tick();
        }
        break;
    }
    }
    GetWorld().SetCmdRegistry(nullptr);
    ResetBasicGame();
    return 0;
}
