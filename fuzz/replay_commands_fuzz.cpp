// A whole replay file over arbitrary bytes, as LoadReplay reads it, with the game's commands
// known: the command classes installed and the registry filled from the shipped "data/commands.xml",
// so records that carry commands are read command by command. Every failure must be an error name;
// a replay that reads has its records in increasing game time, ends no earlier than its last
// record and no later than a replay may last, has no byte after its end, and every command it
// holds saves back to bytes that read again to the same bytes.
#include "engine/core/log.h"
#include "game/objects/cmd_registry.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "object/class_registry.h"
#include "session/persistent_classes.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "session/basic_game.h"
#include "session/cmd_pump.h"
#include "session/game_persist.h"
#include "session/game_settings.h"
#include "session/replay_file.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace replay_commands_fuzz_detail {

std::string SaveCmd(CCmdRegistry& reg, CZRCmdBase* cmd) {
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    if (PersistCatch([&] {
            if (ErrName e = reg.PersistCmd(s, cmd)) throw CZRPersistException(e);
        }))
        std::abort();  // whatever loaded must save
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

CCmdRegistry& Registry() {
    static CCmdRegistry* reg = [] {
        auto* r = new CCmdRegistry;
        std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/data/commands.xml", std::ios::binary);
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (xml.empty() || r->RegisterCmdsFromBuffer(xml.data(), xml.size())) std::abort();
        return r;
    }();
    return *reg;
}

}  // namespace replay_commands_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace replay_commands_fuzz_detail;
    static const bool ready = (SetDebugOutputSink([](const char*) {}), RegisterPersistentClasses() == nullptr);
    if (!ready) std::abort();
    GetWorld().Ports().commands.Install(&NetCmdClasses());
    GetWorld().ResetState();
    ResetBasicGame();
    CCmdRegistry& reg = Registry();
    GetWorld().SetCmdRegistry(&reg);
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    CZRReplayList list;
    if (!PersistCatch([&] {
            ReadReplayHead(load, list);
            PersistReplayRecords(load, list);
        })) {
        if (load.GetPort()->Remaining() != 0) std::abort();
        for (size_t i = 0; i < list.Count(); ++i) {
            const CZRReplayTick& r = list.At(i);
            if (r.hash != kReplayTickTag) std::abort();
            if (i > 0 && r.tickExecTime <= list.At(i - 1).tickExecTime) std::abort();
            if (r.tickExecTime > list.GetSavedTime()) std::abort();
            for (int32_t p = 0; p < 16; ++p)
                for (const auto& cmd : r.cmds.lists[p]) {
                    if (cmd->GetPlayerIndex() != p) std::abort();
                    const std::string once = SaveCmd(reg, cmd.get());
                    CZRPersistStreamLoad l;
                    l.AttachPort(std::make_unique<CZRMemPersistPort>(once));
                    CZRCmdBase* back = nullptr;
                    if (PersistCatch([&] {
                            if (ErrName e = reg.PersistCmd(l, back)) throw CZRPersistException(e);
                        }))
                        std::abort();
                    std::unique_ptr<CZRCmdBase> owned(back);
                    if (SaveCmd(reg, back) != once) std::abort();
                }
        }
        if (list.GetSavedTime() > kMaxReplayGameTime) std::abort();
    }
    GetWorld().SetCmdRegistry(nullptr);
    ResetBasicGame();
    return 0;
}
