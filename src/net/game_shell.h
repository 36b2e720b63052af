// game_shell.h -- the multiplayer lobby's session: the host's and the guests' session shells,
// finding hosted games and joining one.
//
// How a lobby drives it
// ---------------------
// Host:   shell = CreateTCPGameShell(callback, value, name, hostName, 24, 240, desc, &err, 8,
//                                    password, options);
//         The host is slot 0; it answers discovery queries at once. It edits its own slot with
//         MutablePlayer(0) (lobby data) then SendPlayerInfo(0, -1, false); it edits the game
//         description with SetDescription(...) then SendSessionInfo(-1). DropPlayer(slot) kicks
//         a guest. StartGame() (ignored below 2 players) sends the per-game key and the start to
//         every guest; the host then reads GameKey() for the lockstep transport.
// Search: locator = new CTCPGameLocator(locatorCallback, shellCallback, options);
//         locator->Search("" or "a.b.c.d", timeout) ... callback code 2 when the time is over
//         (a = found count); FoundCount()/Found(i) list the games (one entry per session value,
//         Found(i).sameData false: another version of the game data). StopSearch() ends it.
// Join:   locator->Join(i, password or null). Callback 4 hands over the new guest shell
//         (a = CNGameShell*, the lobby owns it from then on), callback 3 reports failure
//         (a = 1 when the host refused the game data: "different game data", else 0).
// Guest:  the guest fills MutablePlayer(OwnSlot()) (name, lobby data) and calls
//         SendPlayerInfo(OwnSlot(), -1, false); event 7 says the player list is complete.
//         Ready flags, colours and the like travel in the lobby data or as data messages.
// Chat and lobby data: SendData(bytes, -1, length) (length 0xFFFF: a text and its NUL); every
//         other computer receives event 5 with the sender's slot and the payload.
// Events (the shell callback, code, a, b), see the kEv* constants below: 1 joined, 3 host lost,
//         4 dropped (b = the slot; on a guest b == OwnSlot() means it was kicked, and 3 follows
//         when the host closes the connection), 5 data
//         (a = slot, b = const uint8_t* payload; DataLength() its length), 7 list complete,
//         8 player changed, 10 slot free, 11 session record changed, 12 game starts (guest;
//         GameKey() is set), 13 slot taken but not yet joined.
// Leave:  a guest calls DropPlayer(OwnSlot()) then deletes the shell; the host deletes it (its
//         guests see their connection close: event 3). Shells and locators may be deleted from
//         inside their own callbacks.
// Data:   options.dataDigest = DigestGameData({"data", <the chosen map pack>}) (data_digest.h)
//         on every computer; a host and a guest that differ cannot play together. At the start
//         GameKeyText(shell->GameKey()) is the lockstep run's shared key.
// Poll:   everything arrives from PollNetwork() on the main thread; timers (pings, search
//         time-out) come from the options' event queue, which the caller dispatches.
//
// Wire formats (little-endian): stream messages are an 8-byte header {type u32, player index
// u16, length u16} and length bytes; each type has a fixed or bounded size, and a message that
// breaks its bound, names a slot beyond the limit, or acts for another player's slot closes the
// connection it came on. Discovery answers are 337-byte datagrams.
#pragma once

#include "net/net_addr.h"
#include "net/net_gate.h"
#include "net/net_shell.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CEventQueue;
class CNGameShell;
class CNGameLocator;

namespace netsession {

constexpr uint16_t kDatagramPort = 40444;
constexpr uint16_t kStreamPort = 40445;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kDatagramSize = 337;
constexpr uint32_t kRecordFixedSize = 74;
constexpr uint32_t kMaxDescription = 255;
constexpr uint32_t kRecordMaxSize = kRecordFixedSize + kMaxDescription;  // 329
constexpr uint32_t kPlayerFixedSize = 40;
constexpr uint32_t kMaxLobbyData = 255;
constexpr uint32_t kNameSize = 16;
constexpr uint32_t kSessionNameSize = 64;
constexpr uint32_t kPasswordSize = 16;
constexpr uint32_t kDigestSize = 32;
constexpr uint32_t kKeySize = 16;
// Chat lines and lobby data: the largest data message.
constexpr uint32_t kMaxDataPayload = 1024;
constexpr uint32_t kMaxSlots = 16;

enum : uint32_t {
    MSG_START = 1,
    MSG_DATA = 2,
    MSG_DROP = 3,
    MSG_SLOTFREE = 4,
    MSG_PLAYERINFO = 5,
    MSG_REQPLAYERS = 6,
    MSG_REQRECORD = 7,
    MSG_RECORD = 8,
    MSG_JOIN = 9,
    MSG_SLOTTAKEN = 10,
    DGRAM_PING = 11,
};

// Shell callback codes.
enum : int32_t {
    kEvJoined = 1,
    kEvHostLost = 3,
    kEvDropped = 4,
    kEvData = 5,
    kEvListComplete = 7,
    kEvPlayerChanged = 8,
    kEvSlotFree = 10,
    kEvRecordChanged = 11,
    kEvStart = 12,
    kEvSlotTaken = 13,
};

// Locator callback codes.
enum : int32_t {
    kLocSearchOver = 2,
    kLocJoinFailed = 3,
    kLocJoined = 4,
};

// The session record: 74 + descSize bytes on the wire.
struct TRecord {
    char name[kSessionNameSize] = {};
    uint16_t maxPlayers = 0;
    uint16_t numPlayers = 0;
    uint32_t value = 0;
    uint8_t playerDataSize = 0;
    uint8_t descSize = 0;
    uint8_t desc[kMaxDescription] = {};

    uint32_t WireSize() const { return kRecordFixedSize + descSize; }
    // Writes WireSize() bytes.
    void Write(uint8_t* out) const;
    // False (nothing changed) unless `size` is exactly 74 + the size byte, the name ends with a
    // NUL inside its 64 bytes, and the limits are sane (1 to 16 players, count within the limit).
    bool Read(const uint8_t* in, uint32_t size);
};

// One slot's player data: 40 + the lobby data size bytes on the wire.
struct TPlayer {
    char name[kNameSize] = {};
    uint32_t flags = 0;    // 0x2: no pings; the host's slot starts with 1
    uint32_t latency = 0;  // ms
    uint8_t address[16] = {};  // socket address, family 0 while unknown
    uint8_t lobby[kMaxLobbyData] = {};

    void Write(uint8_t* out, uint32_t lobbySize) const;
    // False unless `size` is 40 + lobbySize and the name ends with a NUL inside its 16 bytes.
    bool Read(const uint8_t* in, uint32_t size, uint32_t lobbySize);
};

// Where and how the shells and locators open their sockets, and their clock. The defaults are
// the game's: any address, the fixed ports. Tests run several computers in one process on
// 127.0.0.x with ports of their own.
struct TOptions {
    uint32_t bindAddress = 0;  // host byte order; 0: any
    uint16_t datagramPort = kDatagramPort;
    uint16_t streamPort = kStreamPort;
    // Timers (pings, the search time-out); null: none are posted (no pings, no time-out).
    CEventQueue* queue = nullptr;
    // Milliseconds; null: the platform's tick counter.
    std::function<uint32_t()> clock;
    // Digest of the game data this computer runs; all zero: not compared.
    uint8_t dataDigest[kDigestSize] = {};
    // Discovery answers per source address and second at most.
    uint32_t answersPerSecond = 4;

    uint32_t Now() const;
    bool HasDigest() const;
};

}  // namespace netsession

// The reason a host gives a guest whose game data differ from its own.
extern const char NETERR_DIFFERENTDATA[];  // "different game data"

using TNGameShellCallback = std::function<void(CNGameShell* shell, int32_t code, intptr_t a, intptr_t b)>;
using TNGameLocatorCallback = std::function<void(CNGameLocator* locator, int32_t code, intptr_t a, intptr_t b)>;

class CNGameShell : public CNetCallback, public IEventTarget {
    ZR_DECLARE_CLASS()
public:
    // Host. Takes ownership of both gates (they may be null only in tests that never poll).
    CNGameShell(TNGameShellCallback callback, uint32_t sessionValue, const char* sessionName, const char* hostName,
                CNetGate* datagramGate, CNetGate* streamGate, uint8_t lobbyDataSize, uint8_t descSize,
                const uint8_t* desc, uint16_t playerLimit, const char* password,
                const netsession::TOptions& options = {});
    // Guest, over the accepted join connection. Takes ownership of both gates.
    CNGameShell(TNGameShellCallback callback, CNetGate* datagramGate, CNetGate* streamGate, const CNetAddr& hostAddress,
                uint16_t ownSlot, const netsession::TRecord& record, const netsession::TOptions& options = {});
    ~CNGameShell() override;

    // Host only ("Bad network operation arguments" otherwise); nothing below 2 players.
    ErrName StartGame();
    // originator -1: the own slot; length 0xFFFF: the text's length and its NUL.
    ErrName SendData(const void* data, int32_t originator, uint32_t length);
    ErrName DropPlayer(int32_t slot);
    // slot -1: every slot; to -1: everyone.
    ErrName SendPlayerInfo(int32_t slot, int32_t to, bool includeTarget);
    ErrName SendSessionInfo(int32_t to);

    intptr_t OnNetEvent(TNetEvent* event) override;
    intptr_t OnEvent(TEvent* event) override;  // the ping timer

    // The lobby's view.
    bool IsHost() const { return m_IsHost; }
    uint16_t OwnSlot() const { return m_OwnSlot; }
    bool GameStarted() const { return m_Started; }
    bool WaitingForList() const { return m_WaitingForList; }
    bool HostLost() const { return m_DisconnectReported; }
    const netsession::TRecord& Record() const { return m_Record; }
    uint16_t PlayerLimit() const { return m_Record.maxPlayers; }
    uint16_t PlayerCount() const { return m_Record.numPlayers; }
    bool IsPresent(int32_t slot) const;
    bool IsJoined(int32_t slot) const;
    // Null for a slot beyond the limit.
    const netsession::TPlayer* Player(int32_t slot) const;
    // The lobby edits its own slot (and the host any) before SendPlayerInfo.
    netsession::TPlayer* MutablePlayer(int32_t slot);
    // Host: a new game description (at most 255 bytes) for the next SendSessionInfo.
    void SetDescription(const uint8_t* desc, uint8_t size);
    // The payload length of the data event being delivered.
    uint32_t DataLength() const { return m_DataLength; }
    // The per-game key of the lockstep tags: the host draws it at StartGame, a guest receives it
    // with the start.
    const uint8_t* GameKey() const { return m_Key; }
    // The host's address (guest side) as "a.b.c.d".
    const CNetAddr* HostAddress() const { return m_HostAddress.get(); }
    // Refused or dropped messages and datagrams, for tests and the log.
    uint32_t RefusedCount() const { return m_Refused; }
    // Slots still owed pings.
    uint32_t PingsOwed() const;

    // For tests: every key the host's StartGame would draw.
    void SetKeyForTest(const uint8_t key[netsession::kKeySize]);

private:
    struct TSlot {
        bool present = false;
        bool joined = false;
        uint8_t pingsOwed = 0;
        uint32_t pingTotal = 0;
        uint32_t pingAnswers = 0;
        CNetGate* gate = nullptr;
        uint32_t acceptedAt = 0;  // ms
        // The message being received: the header, then its payload.
        int64_t msgType = -1;
        uint16_t msgPlayer = 0xFFFF;
        uint16_t msgLength = 0;
        uint8_t header[netsession::kHeaderSize] = {};
        std::vector<uint8_t> payload;
    };
    struct TBuffer {
        std::vector<uint8_t> bytes;
        uint32_t locks = 0;
    };

    void BuildSlots();
    int32_t SlotOfGate(const CNetGate* gate) const;
    // Host: a connection that was accepted but has not joined yet. It holds no slot: the slot is
    // given when its join (password and game data) is accepted, so that a peer that is refused
    // never takes a slot another one needs.
    TSlot* WaitingOfGate(const CNetGate* gate);
    void OnWaitingReceived(TSlot& waiting, TNetEvent* event);
    // Accepts or refuses the join read on a waiting connection; the connection leaves the waiting
    // list either way (into a slot, or closed).
    void OnWaitingJoin(TSlot& waiting);
    // Closes a waiting connection and forgets it.
    void DropWaiting(TSlot& waiting);
    // Sends one message on the given connections.
    ErrName SendOn(const std::vector<CNetGate*>& gates, uint32_t type, uint16_t player, const uint8_t* payload,
                   uint32_t length);
    // Sends one message to a slot's connection (host) or to the host (guest). Counts the send
    // against the buffer; answers the send's error.
    ErrName SendMessage(uint32_t type, uint16_t player, const uint8_t* payload, uint32_t length, int32_t to,
                        int32_t except);
    ErrName SendTo(CNetGate* gate, uint64_t handle);
    void ReleaseBuffer(uintptr_t handle);
    void PostHeaderReceive(int32_t slot);
    void OnStreamReceived(int32_t slot, TNetEvent* event);
    void OnHostMessage(int32_t s, uint32_t type, uint16_t e, const uint8_t* payload, uint32_t length);
    void OnGuestMessage(uint32_t type, uint16_t e, const uint8_t* payload, uint32_t length);
    bool PayloadSizeOk(uint32_t type, uint32_t length) const;
    void OnDatagram();
    void OnConnectionClosed(int32_t slot, ErrName error);
    void Refuse(int32_t slot, const char* why);
    void DetachAndClose(int32_t slot);
    void OwePings(int32_t slot);
    // The slot empties (present or not), its player data and pings forgotten; counts follow.
    void ResetSlot(int32_t slot, bool present);
    // Posts the shell's own timer event `id` once; *posted stays set until it is delivered.
    void PostTimer(intptr_t id, uint32_t delayMs, bool* posted);
    void PostPingTimer();
    void PostJoinSweep();
    void SweepUnjoined();
    // Closes the connections that stopped reading; false when the callback deleted the shell.
    bool CloseStalled();
    void RecomputeLatency();
    void RecountPlayers();
    void CheckListComplete(uint16_t e);
    // False when the callback deleted the shell.
    bool Report(int32_t code, intptr_t a, intptr_t b);
    bool AllowAnswer(uint32_t address);

    std::vector<TSlot> m_Slots;
    // Host: the connections waiting for their join to be read and checked (kept by pointer: a
    // pending receive writes into the entry's header).
    std::vector<std::unique_ptr<TSlot>> m_Waiting;
    std::vector<netsession::TPlayer> m_Players;
    netsession::TRecord m_Record;
    TNGameShellCallback m_Callback;
    char m_Password[netsession::kPasswordSize] = {};
    bool m_IsHost = false;
    bool m_Accepting = false;
    bool m_DisconnectReported = false;
    bool m_WaitingForList = false;
    bool m_Started = false;
    bool m_Closing = false;
    uint16_t m_OwnSlot = 0;
    CNetGate* m_DatagramGate = nullptr;
    CNetGate* m_StreamGate = nullptr;
    std::unique_ptr<CNetAddr> m_HostAddress;
    netsession::TOptions m_Options;
    std::map<uintptr_t, TBuffer> m_Buffers;
    uintptr_t m_NextHandle = 1;
    bool m_PingTimerPosted = false;
    bool m_SweepPosted = false;
    std::vector<CNetGate*> m_Stalled;
    uint32_t m_DataLength = 0;
    uint8_t m_Key[netsession::kKeySize] = {};
    bool m_KeyForTest = false;
    uint32_t m_Refused = 0;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    // Discovery answers: per source address, the second and the answers given in it.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_AnswerBudget;
    // One byte more than the largest datagram, so that a longer one shows as such.
    uint8_t m_Datagram[netsession::kDatagramSize + 1] = {};
};

// One game found by a search.
struct TNFoundGame {
    netsession::TRecord record;
    std::unique_ptr<CNetAddr> address;  // the host's datagram address
    bool sameData = true;               // false: the host runs other game data
};

class CNGameLocator : public CNetCallback, public IEventTarget {
    ZR_DECLARE_CLASS()
public:
    CNGameLocator(TNGameLocatorCallback callback, TNGameShellCallback shellCallback,
                  const netsession::TOptions& options = {});
    ~CNGameLocator() override;

    intptr_t OnNetEvent(TNetEvent* event) override;
    intptr_t OnEvent(TEvent* event) override;  // the search time-out
    // Address text empty or null: the broadcast address. Time-out 0: 5000 ms and report when it
    // passes; negative: report at the first game found.
    virtual ErrName Search(const char* address, int32_t timeout);
    virtual void StopSearch();
    // password null or empty: none.
    virtual ErrName Join(uint16_t index, const char* password);
    virtual void CancelJoin();
    virtual CNetGate* NewGate(uint8_t kind) = 0;
    virtual CNetAddr* NewAddress() = 0;
    // Adds or updates the entry of the record's session value; takes the address; answers the
    // entry's index. A search adds at most kMaxFoundGames entries (0xFFFF: not added).
    uint16_t AddFound(const netsession::TRecord& record, CNetAddr* address, bool report, bool sameData = true);

    enum : uint32_t { kIdle = 0, kSearching = 1, kJoining = 3 };
    static constexpr size_t kMaxFoundGames = 256;
    uint32_t State() const { return m_State; }
    uint16_t FoundCount() const { return static_cast<uint16_t>(m_Found.size()); }
    const TNFoundGame& Found(uint16_t index) const { return m_Found[index]; }
    const CNetAddr* SearchAddress() const { return m_SearchAddress.get(); }
    uint32_t QueriesSent() const { return m_QueriesSent; }
    const netsession::TOptions& Options() const { return m_Options; }

protected:
    void Init();
    void SendQuery();
    void OnSearchReadable();
    void OnJoinEvent(TNetEvent* event);
    void FinishSearchTimer();

    TNGameLocatorCallback m_Callback;
    TNGameShellCallback m_ShellCallback;
    netsession::TOptions m_Options;
    std::vector<TNFoundGame> m_Found;
    std::unique_ptr<CNetAddr> m_SearchAddress;
    uint32_t m_State = kIdle;
    CNetGate* m_SearchGate = nullptr;
    CNetGate* m_JoinGate = nullptr;
    uint8_t m_Buffer[netsession::kDatagramSize] = {};
    uint32_t m_JoinLength = 0;
    uint8_t m_QueriesLeft = 0;
    uint32_t m_QueriesSent = 0;
    int32_t m_JoinIndex = -1;
    bool m_WaitForTimeout = true;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

class CTCPGameLocator : public CNGameLocator {
    ZR_DECLARE_CLASS()
public:
    CTCPGameLocator(TNGameLocatorCallback callback, TNGameShellCallback shellCallback,
                    const netsession::TOptions& options = {});
    ~CTCPGameLocator() override;
    CNetGate* NewGate(uint8_t kind) override;
    CNetAddr* NewAddress() override;
};

// The host's shell over a datagram socket and a listening stream socket bound to the options'
// address and ports; null with *error set when a socket cannot be bound.
CNGameShell* CreateTCPGameShell(TNGameShellCallback callback, uint32_t sessionValue, const char* sessionName,
                                const char* hostName, uint8_t lobbyDataSize, uint8_t descSize, const uint8_t* desc,
                                ErrName* error, uint16_t playerLimit, const char* password,
                                const netsession::TOptions& options = {});
