#include "net/peer_cmds.h"

#include "game/world/world.h"
#include "net/cmd_test_util.h"
#include "session/cmd_pump.h"

using cmdtest::CmdFixture;
using cmdtest::Hex;
using cmdtest::Unhex;

namespace {

// The network's command classes over the game's command pump.
class PeerCommands : public CmdFixture {
protected:
    CZRCmdPump& Pump() { return GetBasicGame().Pump(); }
    template <class T> T* New(int32_t player) {
        T* c = new T();
        c->BindToPlayer(Player(player));
        return c;
    }
    CZRCmdSetSpeed* Speed(int32_t player, int32_t speed) {
        auto* c = New<CZRCmdSetSpeed>(player);
        c->speed = speed;
        return c;
    }
    template <class F> std::string SaveWith(F&& persist) {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { persist(s); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
};

}  // namespace

// The lockstep payload: the local player's pending commands, framed, no count.
TEST_F(PeerCommands, APeerSpeaksOnlyForItsOwnPlayer) {
    GetWorld().State().localPlayer = 2;
    GetBasicGame().SendCmd(Speed(2, 77));
    GetBasicGame().SendCmd(New<CZRCmdSelFilter>(2));
    GetBasicGame().SendCmd(New<CZRCmdSelFilter>(5));  // another player's: not this computer's to send
    const std::string payload = SaveWith([&](CZRPersistStream& s) { Pump().WriteLocalCommands(s); });
    EXPECT_EQ(Hex(payload), "03000000" "02" "4d000000" "04000000" "02");
    EXPECT_EQ(Pump().Pending().lists[2].size(), 2u);  // they stay pending

    const TZRSockAddr peer = TZRSockAddr::FromIPv4(0x0A000002u, 40446);
    CZRCmdPump remote;
    EXPECT_EQ(ReadPeerCommands(payload.data(), payload.size(), 2, peer, remote), nullptr);
    EXPECT_EQ(remote.Current().lists[2].size(), 2u);
    // The same bytes from the computer of player 4 are refused whole.
    CZRCmdPump other;
    EXPECT_EQ(ReadPeerCommands(payload.data(), payload.size(), 4, peer, other), ERR_BADPARAMS);
    EXPECT_EQ(other.Current().CommandCount(), 0u);
    // A command without a player, a broken tail, an unknown class: refused whole.
    for (const std::string& bad : {payload + Unhex("04000000 10"), payload + Unhex("04000000"),
                                   payload + Unhex("0b000000 02")}) {
        CZRCmdPump p;
        EXPECT_NE(ReadPeerCommands(bad.data(), bad.size(), 2, peer, p), nullptr);
        EXPECT_EQ(p.Current().CommandCount(), 0u);
    }
    // A quit names only the sending computer and its own player.
    auto quitBytes = [&](int32_t player, const TZRSockAddr& addr) {
        CZRPlayerWantsToQuit q;
        q.BindToPlayer(Player(2));
        q.playerNumber = player;
        q.address = std::make_unique<TZRSockAddr>(addr);
        return Save(&q);
    };
    CZRCmdPump q;
    const std::string own = quitBytes(2, peer);
    EXPECT_EQ(ReadPeerCommands(own.data(), own.size(), 2, peer, q), nullptr);
    for (const std::string& bad : {quitBytes(2, TZRSockAddr::FromIPv4(0x0A000003u, 40446)), quitBytes(3, peer)}) {
        CZRCmdPump p;
        EXPECT_EQ(ReadPeerCommands(bad.data(), bad.size(), 2, peer, p), ERR_BADPARAMS);
    }
    CZRCmdPump empty;
    EXPECT_EQ(ReadPeerCommands(nullptr, 0, 2, peer, empty), nullptr);
    EXPECT_EQ(ReadPeerCommands(nullptr, 0, 16, peer, empty), ERR_BADPARAMS);
}
