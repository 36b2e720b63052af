// mp_session.h -- what the multiplayer menus need of a network session and of a game locator,
// and the records they exchange through them.
//
// The set-up menu talks to its session only through IZRMPSession and the lobby to its locators
// only through IZRGameLocator; the network layer supplies both (the factories below), tests
// supply fakes. Session events reach the menus through OnGameShellEvent and locator events
// through the callback a locator is made with, both on the main thread.
//
// Every player of a session carries 24 bytes of set-up data behind the session's own part of its
// record: ready, slot state, colour, race, team and bonus script, six little-endian i32. Values a
// peer sends are range-checked when they are read: a record out of range is refused.
#pragma once

#include "engine/core/errors.h"
#include "menus/multi_game_desc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr size_t kMPPlayerDataSize = 24;
constexpr int32_t kMPPlayerLimit = 8;

struct TZRMPPlayerData {
    int32_t ready = 0, state = 0, colour = 0, race = 0, team = 0, bonus = 0;
    bool operator==(const TZRMPPlayerData&) const = default;
};

void MPPlayerDataToBytes(const TZRMPPlayerData& data, uint8_t out[kMPPlayerDataSize]);
// From exactly 24 bytes; false (nothing kept) for another size or a value out of range: state
// 0..4, colour 0..11, race 0..2, team 0..4, bonus 0..bonusRows-1 (0 always allowed).
bool MPPlayerDataFromBytes(const uint8_t* data, size_t size, int32_t bonusRows, TZRMPPlayerData* out);

// Session events as the session reports them.
enum : int32_t {
    kSessionPlayerJoined = 1,
    kSessionHostLost = 3,
    kSessionPlayerDropped = 4,
    kSessionData = 5,
    kSessionListComplete = 7,
    kSessionPlayerChanged = 8,
    kSessionSlotFree = 10,
    kSessionRecordChanged = 11,
    kSessionStart = 12,
    kSessionSlotTaken = 13,
};

class IZRMPSession {
public:
    virtual ~IZRMPSession() = default;
    virtual bool IsHost() const = 0;
    // The local player's index among the session's players.
    virtual int32_t LocalIndex() const = 0;
    // Whether the player's record is there (taken and its data arrived).
    virtual bool HasPlayer(int32_t index) const = 0;
    virtual std::string PlayerName(int32_t index) const = 0;
    // The player's set-up data; false when the player has none or it is out of range.
    virtual bool GetPlayerData(int32_t index, TZRMPPlayerData* out) const = 0;
    // Keeps the data as the player's and sends the record to every peer.
    virtual ErrName SetPlayerData(int32_t index, const TZRMPPlayerData& data) = 0;
    // The player's IPv4 address, most significant byte first (0: not known). For the local
    // player its own address on the session's connection.
    virtual uint32_t PlayerAddress(int32_t index) const = 0;
    virtual bool GetDescription(TZRMultiGameDesc* out) const = 0;
    // Keeps the description in the session record and sends the record to every peer.
    virtual ErrName SetDescription(const TZRMultiGameDesc& desc) = 0;
    // Sends a chat line (the receivers put the sender's name in front).
    virtual ErrName SendChat(const std::string& text) = 0;
    virtual ErrName DropPlayer(int32_t index) = 0;
    // Tells the guests that the game starts (host only).
    virtual ErrName StartGame() = 0;
    // The per-game key of the lockstep transport as text once the game has started (the host's
    // start, the guest's start event); empty before and without a network.
    virtual std::string LockstepKey() const { return {}; }
};

// A game a locator found: the host's session record and address.
struct TZRFoundGame {
    std::string name;  // the host player's name
    uint16_t maxPlayers = 0, players = 0;
    uint32_t sessionId = 0;
    TZRMultiGameDesc desc;
    uint32_t address = 0;  // IPv4, most significant byte first
    // Whether the host's game data equals ours (the network layer compares the digest it
    // announces; true when it announces none).
    bool sameData = true;
};

// Locator events.
enum : int32_t {
    kLocatorSearchEnded = 2,
    kLocatorJoinFailed = 3,
    kLocatorJoined = 4,
};

class IZRGameLocator;
// code 2, 3 or 4; with 4 the joined session, whose ownership passes to the callee.
using TLocatorCallback = std::function<void(IZRGameLocator* locator, int32_t code, std::unique_ptr<IZRMPSession> joined)>;

class IZRGameLocator {
public:
    virtual ~IZRGameLocator() = default;
    // Starts a search at the address text (empty: the broadcast address); a negative time-out
    // ends the search at the first answer. The previous results are dropped.
    virtual ErrName Search(const std::string& address, int32_t timeoutMs) = 0;
    virtual void StopSearch() = 0;
    virtual const std::vector<TZRFoundGame>& Found() const = 0;
    // Adds a game to the found list (a game with the same session id is replaced); its index.
    virtual int32_t AddFound(const TZRFoundGame& game) = 0;
    // Joins the found game without password under the player's name.
    virtual ErrName Join(int32_t index, const std::string& playerName) = 0;
};

// Session callback of the set-up menus (mp_game_menu.cpp). For kSessionData `b` points to the
// sender's text, NUL-terminated.
void OnGameShellEvent(IZRMPSession* session, int32_t code, intptr_t a, intptr_t b);

struct TZRHostParams {
    uint32_t sessionId = 0;
    std::string gameName, playerName;
    TZRMultiGameDesc desc;
    int32_t playerLimit = kMPPlayerLimit;
};

// The network layer installs these; without them there is no locator and no session.
struct TZRMPNetFactory {
    std::function<std::unique_ptr<IZRGameLocator>(TLocatorCallback)> makeLocator;
    // Null with the error in *error when the session cannot be made.
    std::function<std::unique_ptr<IZRMPSession>(const TZRHostParams&, ErrName* error)> hostSession;
    // Moves the network on (command-line joins poll while they wait).
    std::function<void()> poll;
};
void SetMPNetFactory(TZRMPNetFactory factory);
const TZRMPNetFactory& GetMPNetFactory();

// The lockstep key of the network game the set-up menu has just started; the program takes it
// (and so clears it) when it makes that game. Empty: no network game was started.
void SetStartedNetworkKey(std::string key);
std::string TakeStartedNetworkKey();
