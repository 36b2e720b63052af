// network.h -- the lockstep transport as the game session reaches it: whether a multiplayer game
// still has peers connected.
//
// The network installs its own while a multiplayer game runs; the null one has no peers, as a
// game alone on this machine.
#pragma once

class IZRNetwork {
public:
    virtual ~IZRNetwork() = default;
    // Peers are still connected (a game with peers cannot be saved).
    virtual bool HasConnectedPeers() const { return false; }
};
