// lockstep.h -- the lockstep transport: every computer runs the whole game, only the players'
// commands travel.
//
// For every tick each computer sends the commands its player issued to every other computer
// over one UDP socket, collects the others' data for the same tick and lets the game advance
// only when the data of every live peer is complete. Lost datagrams are asked for again by
// negative acknowledgements (NACK rounds on a timer of the engine's event queue): first the
// silent peer, from the fourth round on every peer on its behalf; after 55 rounds (about a
// minute) the silent peers are dropped. The tick advance feeds the peers' commands to the
// command pump, chooses the next tick length from the delays the peers measured, toggles pause
// two ticks after it was asked for, and compares the state hashes of the tick before; a
// difference writes "desync.txt" and raises the end-game flag.
//
// Every datagram carries a tag under the game's shared key (lockstep_wire.h); one whose tag does
// not match is dropped and counted (ForgedCount), never acted on. Every datagram also carries the
// game nonces of its sender and receiver, so that datagrams of another game under the same key are
// dropped and counted too (OtherGameCount); the first refusal of each kind is said at once. Every tick's data carries the
// eight hash words beside their XOR, so that the desynchronisation report names the words that
// differ; the report also holds the words of the last ticks on this computer and the game's
// state description (the host's DumpState).
//
// The transport talks to the game through ILockstepHost and to the network through
// ILockstepPort, so that several transports can share one process in tests; lockstep_game.h
// has the real ones. Everything runs on the main thread.
#pragma once

#include "engine/core/errors.h"
#include "engine/graphics/event_queue.h"
#include "net/lockstep_wire.h"
#include "game/world/state_hashes.h"
#include "session/sock_addr.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CHashIni;

class CFile;
class CZRCmdBase;
class CZRPersistStream;

// The network side: one UDP socket.
class ILockstepPort {
public:
    virtual ~ILockstepPort() = default;
    // Address and port in host byte order; address 0 is any address.
    virtual ErrName Bind(uint32_t address, uint16_t port) = 0;
    virtual ErrName SendTo(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port) = 0;
    // One waiting datagram: true with its bytes (at most `capacity`), length and sender; false
    // when nothing waits.
    virtual bool ReceiveFrom(uint8_t* buffer, uint32_t capacity, uint32_t* length, uint32_t* address,
                             uint16_t* port) = 0;
};

// What the transport needs of the player records.
struct TLockstepPlayer {
    std::string name;
    int32_t status = 0;  // 1: a human player in the game
    bool outOfGame = false;
};

// The game side.
class ILockstepHost {
public:
    virtual ~ILockstepHost() = default;
    // The window system's millisecond clock.
    virtual uint32_t Now() = 0;
    // The eight state hash words that tick `tick` carries, taken once per advance, as the tick
    // begins (their XOR is the state hash the computers compare).
    virtual CZRGameHashes StateHashes(uint32_t tick) = 0;
    virtual bool IsPaused() = 0;
    virtual void SetPaused(bool paused) = 0;
    // Starts the game clock's next tick of length + delay real ms.
    virtual void NewTick(uint32_t length, uint32_t delay) = 0;
    // The clock's test before an advance (false only writes a log line).
    virtual bool IsAdvanceExpected() = 0;
    // The clock's tick time value printed in the "[TICKCHANGE]" line.
    virtual uint32_t TickTimeValue() = 0;
    virtual void TickLog(const char* line) = 0;
    // The game's state description (beyond the hash words) into an open file.
    virtual ErrName DumpState(CFile* file) = 0;
    virtual void ConsolePrint(const char* line) = 0;
    virtual void MessageBox(const char* title, const char* text) = 0;
    // The translated text of `key` with its numbered parameters "%s1" and "%d2" filled in.
    virtual std::string Translate(const char* key, const char* s1, int32_t d2) = 0;
    // The run's log folder name and its extension by "-" and `text`.
    virtual std::string RunName() = 0;
    virtual void AppendToRunName(const char* text) = 0;
    virtual void CopyToDebugMirror(const char* path) = 0;
    // The player of slot 0..7; false when there is none.
    virtual bool GetPlayer(int32_t slot, TLockstepPlayer* out) = 0;
    // The computer takes over the player (default profile and difficulty).
    virtual void StartComputerPlayer(int32_t slot) = 0;

    // The command pump. Writes the local player's pending commands, whole, as long as they fit in
    // `limit` bytes; those that do not fit are held back until the pump has run (RunPumpTick or
    // MovePendingToCurrent) and go with the next tick.
    virtual void WriteLocalCommands(CZRPersistStream& stream, uint32_t limit) = 0;
    // A peer's payload of one tick: null, or the error that refuses it whole.
    virtual ErrName AddPeerCommands(const uint8_t* data, uint32_t size, int32_t slot, const TZRSockAddr& address) = 0;
    virtual void RunPumpTick() = 0;
    virtual void MovePendingToCurrent() = 0;
};

// The usual WriteLocalCommands over a pump: the commands of `player` that fit within `limit`
// bytes are written, the rest move from the pending list into `heldBack`; RestoreHeldBack puts
// them back in front of the pending list once the pump has moved the others on.
class CZRCmdPump;
void WriteCommandsWithin(CZRCmdPump& pump, int32_t player, CZRPersistStream& stream, uint32_t limit,
                         std::list<std::unique_ptr<CZRCmdBase>>* heldBack);
void RestoreHeldBack(CZRCmdPump& pump, int32_t player, std::list<std::unique_ptr<CZRCmdBase>>* heldBack);

// "Config.ini": "NetWork" for the two tick sizes, "Network" for the rest.
struct TLockstepConfig {
    uint32_t minTickSize = 100;
    uint32_t maxTickSize = 2000;
    uint16_t transPort = 40446;
    uint32_t debugDumpTick = 0;
    uint32_t delayPercent = 20;
    uint32_t lambdaPercent = 50;
    uint32_t boundPercent = 80;  // read and kept; nothing uses it
    uint32_t printNacks = 0;
    uint32_t tickPercent = 100;
    uint32_t fwDebugEnable = 0;
    uint32_t log = 0;
    // The tags' key from "SharedKey" (the text itself is not kept).
    bool hasSharedKey = false;
    lockstep::TKey sharedKey;
    // The NACK timer's intervals in percent of the usual ones (tests only: not read from the file).
    uint32_t nackScalePercent = 100;

    // Reads the keys that are present; false when the file cannot be read (the defaults stay).
    bool Read(const char* fileName = "Config.ini");
    // The same from an INI object already read.
    void ReadIni(const CHashIni& ini);
};

// The words of a CZRGameHashes in the order of kStateHashWords, and back.
void HashWords(const CZRGameHashes& hashes, uint32_t out[lockstep::kWordCount]);
CZRGameHashes HashesOfWords(const uint32_t words[lockstep::kWordCount]);

// The transport's own data of one tick.
struct TTickBuffer {
    uint32_t tick = 0;
    uint32_t stateHash = 0;
    uint32_t suggestedLength = 1000;
    uint32_t startTime = 1000;
    uint32_t completionTime = 1000;
    uint8_t payload[lockstep::kMaxPayload] = {};
    uint32_t payloadLength = 0;
    uint32_t pauseFlag = 0;
    uint32_t announceFlag = 0;
    uint32_t tickLength = 0;
    uint32_t lastArrival = 0;
    uint32_t words[lockstep::kWordCount] = {};  // the state hash's words
};

// One peer's data of one tick.
struct TPeerTick {
    uint8_t payload[lockstep::kMaxPayload] = {};
    uint8_t fragments[lockstep::kMaxFragments] = {};
    uint32_t firstArrival = 0;
    uint8_t arrived = 0;
    uint32_t tick = 0, totalLength = 0, stateHash = 0, fragCount = 0, suggestedLength = 0, payloadCrc = 0,
             pauseFlag = 0, emptyFlag = 0;
    uint32_t words[lockstep::kWordCount] = {};  // the peer's state hash words of the tick

    bool IsComplete() const;
};

struct TNetPeer {
    uint32_t address = 0;  // host order
    uint16_t port = 0;
    int32_t slot = -1;  // index in the game's address list: the peer's player
    std::vector<std::unique_ptr<TPeerTick>> ticks;
    uint32_t dropped = 0;
    bool split = false;      // dropped for its silence: the games went apart
    bool left = false;       // dropped because its player asked to leave
    bool announced = false;  // its player was handed to the computer
    // The peer's game nonce as last heard (0: nothing heard yet); sent back in every datagram to
    // it. `confirmed`: a datagram that carried this computer's own nonce proved it is this game's.
    uint64_t nonce = 0;
    bool confirmed = false;
    // Tagged datagrams that came before the peer had heard of this computer, kept until its nonce
    // is confirmed (a few; older ones go first).
    std::vector<std::vector<uint8_t>> early;

    TPeerTick* Find(uint32_t tick) const;
};

// The UDP socket with its send queue.
class CZRNetEndpoint {
public:
    static constexpr uint32_t kSendSlots = 128;

    explicit CZRNetEndpoint(std::unique_ptr<ILockstepPort> port, const lockstep::TKey& key = {});

    // This computer's nonce of the game, put into every datagram's game stamp.
    void SetNonce(uint64_t nonce) { m_Nonce = nonce; }
    uint64_t Nonce() const { return m_Nonce; }

    ErrName Bind(uint32_t address, uint16_t port);
    // The sender every queued datagram is tagged for (this computer's address and port).
    void SetSender(uint32_t address, uint16_t port) {
        m_FromAddr = address;
        m_FromPort = port;
    }
    // `words`: the eight hash words of the tick (null: all 0).
    void QueueData(uint32_t tick, uint32_t suggested, uint32_t hash, uint32_t pause, const uint8_t* payload,
                   uint32_t length, bool resent, uint32_t regardedAddr, uint16_t regardedPort,
                   const uint32_t* words = nullptr);
    void QueueNack(uint32_t tick, uint32_t regardedAddr, uint16_t regardedPort);
    void QueueEnd(uint32_t tick);
    // Sends every datagram of the last queued batch to the peer, sealed with the peer's nonce as
    // heard; the first error.
    ErrName SendBatch(const TNetPeer& peer);
    // Appends copies of the datagrams of the last queued batch, sealed for a peer whose nonce is
    // `peerNonce`.
    void CopyBatch(std::vector<std::vector<uint8_t>>* out, uint64_t peerNonce = 0) const;
    // Reads one waiting datagram into a receive record; false when none waits.
    bool ReadDatagram();
    // The filled record with the highest index, or false.
    bool NextReceived(uint32_t* index, uint32_t* address, uint16_t* port);
    void Release(uint32_t index);
    const uint8_t* RecordData(uint32_t index) const { return m_Records[index].data; }
    uint32_t RecordLength(uint32_t index) const { return m_Records[index].length; }

    uint32_t FreeSlots() const;
    ILockstepPort* Port() { return m_Port.get(); }
    ErrName LastError() const { return m_LastError; }

private:
    struct TSlot {
        uint8_t data[lockstep::kDatagramSize] = {};  // header and fragment, sealed when sent
        uint32_t words[lockstep::kWordCount] = {};
        uint32_t stamp = 0;  // 0: free
        uint32_t length = 0;
    };
    uint32_t Sealed(const TSlot& slot, uint64_t peerNonce, uint8_t out[lockstep::kDatagramSize]) const;
    struct TRecord {
        uint8_t data[lockstep::kDatagramSize] = {};
        uint32_t length = 0;
        uint32_t address = 0;
        uint16_t port = 0;
        uint32_t state = 0;  // 0 free, 2 holds a datagram
    };
    uint32_t NewStamp();
    void Put(const lockstep::THeader& header, const uint8_t* fragment, uint32_t length, const uint32_t* words);

    std::unique_ptr<ILockstepPort> m_Port;
    lockstep::TKey m_Key;
    uint32_t m_FromAddr = 0;
    uint16_t m_FromPort = 0;
    uint64_t m_Nonce = 0;
    TSlot m_Slots[kSendSlots];
    uint32_t m_Stamp = 1;
    std::vector<TRecord> m_Records;
    ErrName m_LastError = nullptr;
};

// Timer event of the NACK rounds: code 2 with this id in p1.
constexpr uint32_t kNackTimerCode = 2;
constexpr intptr_t kNackTimerId = 0x1922ADD6;

class CZRNetTransport : public IEventTarget {
public:
    enum : uint32_t { EV_DATA = 0, EV_NACK = 1, EV_END = 2, EV_TICK_OVER = 3, EV_TIMER = 4 };
    static constexpr uint32_t kSplitRound = 55;

    struct TOptions {
        TLockstepConfig config;
        // This computer's IPv4 addresses (host order); empty: the network shell's list.
        std::vector<uint32_t> localAddresses;
        // The socket is bound to the local address instead of 0.0.0.0 (several computers on one
        // host, each on its own loopback address).
        bool bindLocal = false;
        // The key of the datagrams' tags (the game's shared key, lockstep::KeyFromText).
        lockstep::TKey key;
        // This computer's nonce of the game (0: a random one, drawn for every transport).
        uint64_t nonce = 0;
    };

    // Why datagrams of a peer's address are being refused: a tag that does not match this game's
    // key, the game stamp of another game, or a peer whose player was dropped (the games split).
    enum class ERefusal { WrongKey, OtherGame, Dropped };

    // What the desynchronisation report said (tick 0: no report).
    struct TDesync {
        uint32_t tick = 0;
        uint32_t peerAddress = 0;
        std::string firstWord;  // the first differing hash word's name
        std::string path;       // the report's file
    };
    // The number of ticks whose hash words the report lists.
    static constexpr uint32_t kHistoryLength = 16;

    // `addresses`: the game's 8 player addresses (host order, 0 = none), in slot order.
    CZRNetTransport(const uint32_t addresses[8], CEventQueue* queue, ILockstepHost& host,
                    std::unique_ptr<ILockstepPort> port, const TOptions& options);
    ~CZRNetTransport() override;
    CZRNetTransport(const CZRNetTransport&) = delete;
    CZRNetTransport& operator=(const CZRNetTransport&) = delete;

    void Stop();
    // Handles every datagram waiting on the socket; once per frame.
    void ProcessDatagrams();
    ErrName OnTickEvent(uint32_t kind, uint32_t tick, int32_t peer, int32_t regarded);
    intptr_t OnEvent(TEvent* event) override;

    ErrName AdvanceTick();
    int32_t CheckDesync(const TTickBuffer& buffer);
    // Address and port in host order; the first peer with both equal.
    void MarkPeerDropped(uint32_t address, uint16_t port);
    void MarkPeerDropped(const TZRSockAddr& address);
    void AnnounceDroppedPlayers();
    bool IsLocalAddress(uint32_t address) const;
    // The player of the address: the local player or the player of the slot holding it.
    bool PlayerForAddress(uint32_t address, TLockstepPlayer* out, int32_t* slot = nullptr);

    // Pause requests of the game: consumed at the next advance.
    void RequestPause(bool announce) {
        m_PauseRequest = 1;
        m_AnnounceRequest = announce ? 1 : 0;
    }

    // The game loop's two flags; each Take clears its flag and answers whether it was raised.
    bool TakeEndGame() { return Take(m_EndGame); }
    bool TakePlayersDropped() { return Take(m_PlayersDropped); }
    bool EndGameRaised() const { return m_EndGame; }
    // A state-hash difference was reported (the end-game flag was raised for it).
    bool Desynchronised() const { return m_Desynchronised; }
    const TDesync& DesyncReport() const { return m_Desync; }
    // The error of binding the socket, or null.
    ErrName BindError() const { return m_BindError; }
    bool PlayersDroppedRaised() const { return m_PlayersDropped; }

    // Reading.
    const TTickBuffer& Current() const { return *m_Cur; }
    const TTickBuffer& Previous() const { return *m_Prev; }
    uint32_t CurrentTick() const { return m_Cur->tick; }
    bool IsWaiting() const { return m_Waiting != 0; }
    bool IsInert() const { return m_Inert != 0; }
    uint32_t NackRound() const { return m_NackRound; }
    uint32_t NackCount() const { return m_NackCount; }
    const std::vector<TNetPeer>& Peers() const { return m_Peers; }
    uint32_t LocalAddress() const { return m_LocalAddr; }
    uint16_t LocalPort() const { return m_LocalPort; }
    int32_t LocalSlot() const { return m_LocalSlot; }
    const TLockstepConfig& Config() const { return m_Config; }
    CZRNetEndpoint& Endpoint() { return *m_Endpoint; }
    // Datagrams refused (not a peer, bad header, unexpected tick, header differing from the
    // tick's first datagram, a dropped peer's).
    uint32_t RefusedCount() const { return m_Refused; }
    // Datagrams of peers' addresses whose tag did not match: dropped unread.
    uint32_t ForgedCount() const { return m_Forged; }
    // Datagrams with a good tag whose game stamp is of another game (recorded in an earlier game
    // under the same key, or sent by a computer playing another one): dropped unread.
    uint32_t OtherGameCount() const { return m_OtherGame; }
    uint64_t Nonce() const { return m_Nonce; }
    // Called at once, the first time datagrams of a peer's address are refused for each reason
    // (after the log line and the console line that say so).
    std::function<void(ERefusal reason, uint32_t address, uint16_t port)> onRefusing;
    // The text of the log and console line for that.
    static std::string RefusalText(ERefusal reason, uint32_t address, uint16_t port);
    bool IsTickComplete(uint32_t tick) const;
    bool IsPeerComplete(const TNetPeer& peer, uint32_t tick) const;

    // The transport the game plays with (for the quit command), or null.
    static CZRNetTransport* Global();
    static void SetGlobal(CZRNetTransport* transport);

    // The lengths of the first ten ticks.
    static constexpr uint32_t kFirstTicks[10] = {50, 100, 200, 400, 400, 400, 400, 400, 400, 400};
    // The NACK timer's interval by round (1000 from round 7 on).
    static uint32_t NackInterval(uint32_t round);
    // The same at the configured scale (tests run the rounds faster).
    static uint32_t NackInterval(uint32_t round, const TLockstepConfig& config);
    // From a tick's time running out to the silent peers being dropped: every NACK interval up
    // to the last round (ms).
    static uint32_t SplitDelay(const TLockstepConfig& config);
    // The length that follows a tick of `previous` ms when the highest suggestion is `high`
    // (unsigned, truncating; within the configured smallest and largest length).
    static uint32_t NextTickLength(uint32_t previous, uint32_t high, const TLockstepConfig& config);
    // The local delay of a computer whose own suggestion is `own` when the lowest is `low`.
    static uint32_t LocalDelay(uint32_t own, uint32_t low, uint32_t length, const TLockstepConfig& config);
    // Whether the waiting message is shown in the round whose waited time is `waitedMs`.
    static bool ShowsWaitingMessage(uint32_t waitedMs);

private:
    static bool Take(bool& flag) {
        const bool was = flag;
        flag = false;
        return was;
    }
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t LogTime();
    int32_t FindPeer(uint32_t address, uint16_t port);
    void ParseDatagram(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port);
    // Whether a tagged datagram of peer `sender` is of this game; one that is not yet known to be
    // is kept (TNetPeer::early) or counted and refused.
    bool OfThisGame(int32_t sender, const uint8_t* data, uint32_t length);
    void Refusing(ERefusal reason, uint32_t address, uint16_t port);
    ErrName SendTick();
    ErrName NackRound(bool regarding, uint32_t waitedMs);
    void ShowWaiting(const TNetPeer& peer, uint32_t waitedMs);
    void PostTimer(uint32_t delay);
    void CancelTimers();
    void SplitNetwork();
    void LoadPeerCommands(uint32_t tick);
    void DropPeer(TNetPeer& peer);
    ErrName WriteReport(CFile* file, const TTickBuffer& buffer, const TPeerTick& peer, const std::string& differing);

    struct THashRecord {
        uint32_t tick = 0;
        CZRGameHashes hashes;
    };

    ILockstepHost& m_Host;
    CEventQueue* m_Queue;
    TLockstepConfig m_Config;
    std::vector<uint32_t> m_LocalAddresses;
    bool m_UseShellAddresses = false;
    uint32_t m_Waiting = 0;
    uint32_t m_LocalAddr = 0;
    uint16_t m_LocalPort = 0;
    int32_t m_LocalSlot = -1;
    uint32_t m_Addresses[8] = {};
    std::vector<TNetPeer> m_Peers;
    std::unique_ptr<CZRNetEndpoint> m_Endpoint;
    std::unique_ptr<TTickBuffer> m_Cur, m_Prev;
    uint32_t m_NackRound = 0;
    uint32_t m_Inert = 1;
    uint8_t m_PauseRequest = 0;
    uint8_t m_AnnounceRequest = 0;
    uint32_t m_NackCount = 0;
    uint32_t m_LogOrigin = 0;
    bool m_PlayersDropped = false;
    bool m_EndGame = false;
    bool m_Desynchronised = false;
    int32_t m_LastPeer = 0;
    uint32_t m_Refused = 0;
    uint32_t m_Forged = 0;
    uint32_t m_OtherGame = 0;
    bool m_Said[3] = {};
    uint64_t m_Nonce = 0;
    lockstep::TKey m_Key;
    ErrName m_BindError = nullptr;
    TDesync m_Desync;
    // The words of the last ticks on this computer, oldest first.
    std::deque<THashRecord> m_History;
    std::unique_ptr<CFile> m_LogFile;
    std::vector<uint32_t> m_ProbeAddresses;
};
