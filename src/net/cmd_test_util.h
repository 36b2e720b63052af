// cmd_test_util.h -- helpers of the command tests: the order tests' registry fixture with the
// network's command classes installed and a fresh game, and commands saved to and loaded from
// memory. Test code only.
#pragma once

#include "game/orders/cmd_test_util.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "object/persist_stream_bin.h"
#include "session/basic_game.h"

#include <memory>
#include <string>

namespace cmdtest {

class CmdFixture : public CmdRegistryFixture {
protected:
    void SetUp() override {
        GetWorld().Ports().commands.Install(&NetCmdClasses());
        ResetBasicGame();
        CmdRegistryFixture::SetUp();
    }
    void TearDown() override {
        CmdRegistryFixture::TearDown();
        ResetBasicGame();
        GetWorld().Ports().commands.Remove(&NetCmdClasses());
    }

    static CZRPlayer* Player(int32_t i) { return GetBasicGame().GetPlayer(i); }

    std::string Save(CZRCmdBase* cmd) {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ErrName err = PersistCatch([&] { EXPECT_EQ(registry.PersistCmd(s, cmd), nullptr); });
        EXPECT_EQ(err, nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    // The loaded command (null on failure) and the error name.
    std::unique_ptr<CZRCmdBase> Load(const std::string& bytes, ErrName* outErr = nullptr) {
        CZRPersistStreamLoad l;
        l.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
        CZRCmdBase* cmd = nullptr;
        ErrName err = PersistCatch([&] {
            if (ErrName e = registry.PersistCmd(l, cmd)) throw CZRPersistException(e);
        });
        if (outErr) *outErr = err;
        if (err) {
            delete cmd;
            return nullptr;
        }
        return std::unique_ptr<CZRCmdBase>(cmd);
    }
};

}  // namespace cmdtest
