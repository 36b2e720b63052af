// The lockstep transport of a game started in the network set-up: whose addresses, which slot,
// which port and key.
#include "app/lobby_network.h"

#include "net/lockstep_game.h"
#include "net/lockstep_wire.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

namespace lobby_network_test {

constexpr char kKey[] = "00112233445566778899aabbccddeeff";

// The set-up's settings of a guest in player 2: the host (player 0) at 10.0.0.1, a computer in
// player 1, this guest at 10.0.0.7.
TZRGameMultiSettings GuestSettings() {
    TZRGameMultiSettings s;
    s.gamedata.startplayer = 2;
    s.addresses[0] = 0x0100000Au;  // 10.0.0.1, the first number in the lowest byte
    s.addresses[2] = 0x0700000Au;
    return s;
}

TEST(NetworkGame, TheSettingsGiveThePeersTheSlotThePortAndTheKey) {
    const TZRGameMultiSettings settings = GuestSettings();
    struct {
        TLobbyNetworkOptions lobby;
        uint32_t own;   // this computer's address for the transport
        uint16_t port;  // the transport's port
    } const cases[] = {
        {{}, 0x0A000007u, 40446},                         // the settings' address, the config's port
        {{0x7F000002u, 31000}, 0x7F000002u, 31002},       // the lobby's bind address, its port + 2
        {{0, 31000}, 0x0A000007u, 31002},
    };
    for (const auto& c : cases) {
        TZRLockstepOptions options;
        ASSERT_TRUE(NetworkGameOptions(settings, kKey, c.lobby, &options));
        EXPECT_EQ(options.slot, 2);
        EXPECT_EQ(options.addresses[0], 0x0A000001u);
        EXPECT_EQ(options.addresses[1], 0u);  // a computer player: no address
        EXPECT_EQ(options.addresses[2], c.own);
        EXPECT_EQ(options.config.transPort, c.port);
        EXPECT_TRUE(options.config.hasSharedKey);
        const lockstep::TKey key = lockstep::KeyFromText(kKey, sizeof kKey - 1);
        EXPECT_EQ(options.config.sharedKey.k0, key.k0);
        EXPECT_EQ(options.config.sharedKey.k1, key.k1);
    }
}

TEST(NetworkGame, WithoutAKeyOrAStartPlayerThereIsNoTransport) {
    TZRGameMultiSettings settings = GuestSettings();
    TZRLockstepOptions options;
    EXPECT_FALSE(NetworkGameOptions(settings, "", {}, &options));
    for (int32_t player : {-1, 8}) {
        settings.gamedata.startplayer = player;
        EXPECT_FALSE(NetworkGameOptions(settings, kKey, {}, &options)) << player;
    }
    EXPECT_FALSE(options.config.hasSharedKey);
    EXPECT_EQ(options.addresses[0], 0u);
    // No network set-up started a game: the settings' game plays alone.
    EXPECT_EQ(MakeNetworkGame(GuestSettings()), nullptr);
}

}  // namespace lobby_network_test
