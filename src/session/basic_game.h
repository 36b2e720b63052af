// basic_game.h -- the game as the commands see it: the sixteen player records, the game's
// viewing switches (fog, speed), the shared-control flag, the game's command pump, its replay
// list and state hashes, and the hooks through which commands reach the parts of the game that
// live above this layer (quitting, a player leaving, the diplomacy window, notifications, the
// lockstep transport).
//
// One game for the whole process, reached through GetBasicGame(); ResetBasicGame() starts it
// afresh (a new game, and tests). Hooks left null do nothing, so a game runs without a window.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "ingame/selection.h"
#include "session/player.h"
#include "net/cmd_pump.h"
#include "net/sock_addr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZRMapObj;
class CCmdRegistry;
class CZRSCRegistry;

struct TZRGameHooks {
    void (*quit)() = nullptr;
    void (*playerLeaves)(int32_t player, bool surrender) = nullptr;
    // Extends the exploration of `player` at once by the sight of the objects of both players.
    void (*shareView)(int32_t player, int32_t other) = nullptr;
    void (*refreshDiplomacyWindow)() = nullptr;
    void (*showNotification)(int32_t type, const char* text, TPoint mapPt) = nullptr;
    TPoint (*screenToMap)(TPoint projected) = nullptr;
    // The lockstep transport: marks the peer with that address as dropped and announces it.
    void (*peerDropped)(const TZRSockAddr& address) = nullptr;
    // The game's tick trace.
    void (*tickTrace)(const char* line) = nullptr;
    // The in-game interface: brings itself up to date after a change of the local selection.
    void (*selectionChanged)(int32_t flag) = nullptr;
    // Whether the object holds items (an item holder); null: objects of the class "CZRItemHolder".
    bool (*isItemHolder)(CZRMapObj* object) = nullptr;
    // The handles of the units a hero leads, in army order.
    void (*heroArmy)(CZRMapObj* hero, std::vector<uint16_t>* out) = nullptr;
};

// Notification type of a chat line that points at a place.
constexpr int32_t kNotifyLocationMessage = 7;
constexpr int32_t kMinGameSpeed = 1;
constexpr int32_t kMaxGameSpeed = 100000;
constexpr int32_t kNormalGameSpeed = 1000;

class CZRBasicGame {
public:
    CZRBasicGame();
    ~CZRBasicGame();
    CZRBasicGame(const CZRBasicGame&) = delete;
    CZRBasicGame& operator=(const CZRBasicGame&) = delete;

    // The game state's player records 0..15; null otherwise.
    CZRPlayer* GetPlayer(int32_t index);
    CZRPlayer* GetLocalPlayer() { return GetPlayer(GetLocalPlayerIndex()); }
    int32_t GetLocalPlayerIndex() const;
    // Hands a command that a player issued to the pump (which owns it from then on).
    void SendCmd(CZRCmdBase* cmd);

    bool IsFogOff() const { return m_FogOff; }
    void SetFogOff() { m_FogOff = true; }
    void SetFogOn() { m_FogOff = false; }
    int32_t GetSpeed() const { return m_Speed; }
    void SetSpeed(int32_t speed) { m_Speed = speed; }
    bool IsEditor() const;

    bool sharedControl = false;  // read by the selection command; nothing here sets it
    bool adventure = false;
    bool playingDemo = false;
    TZRSockAddr localAddress;
    TZRGameHooks hooks;

    // Game start: makes the command registry from the descriptions file ("data/commands.xml")
    // and makes it the one registry; the reader's error name on failure (no registry then).
    ErrName CreateCmdRegistry(const char* fileName);
    // Once the script classes are loaded: completes the registry. A non-zero error count is
    // logged, and the game goes on. Answers the count.
    int32_t ResolveCmdRegistry(CZRSCRegistry& classes);
    CCmdRegistry* GetCmdRegistryOwned() const { return m_Registry.get(); }

    CZRCmdPump& Pump() { return *m_Pump; }
    CZRGameHashes& Hashes() { return m_Hashes; }
    CZRReplayList& Replays() { return m_Replays; }

    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool m_FogOff = false;
    int32_t m_Speed = kNormalGameSpeed;
    CZRGameHashes m_Hashes;
    CZRReplayList m_Replays;
    std::unique_ptr<CCmdRegistry> m_Registry;
    std::unique_ptr<CZRCmdPump> m_Pump;
};

CZRBasicGame& GetBasicGame();
void ResetBasicGame();
