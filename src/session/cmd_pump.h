// cmd_pump.h -- the command pump: the queue between the players and the game state.
//
// Every command a player issues waits in that player's pending list. At each tick the pump
// executes the current lists of players 0 to 15 in that order (within a player in the order
// queued), folds every game-state command into the `netcmds` hash, records what ran as one
// replay record, and then moves the pending commands into the current lists. A command issued
// between two ticks therefore runs at the second tick after it was issued. In multiplayer the
// lockstep transport adds the peers' commands to the current lists before the tick
// (net/peer_cmds.h); since every computer runs the same lists in the same order, the game stays
// the same everywhere.
//
// A command must have a player to enter a list: the pump refuses (and deletes) a command without
// one, and a command-bar command whose description index does not fit its one byte. The pump
// owns every command in its lists; a replay record owns the commands it keeps.
//
// Persisted form of one tick's lists: the eight hashes, then for each player index 0..15 the u32
// count of its list ("size", in the XML section "NetTick") followed by the commands, each as the
// registry frames it (u32 class index, then the command's fields). Loading appends to the lists and
// refuses a command that is not in its own player's list.
#pragma once

#include "engine/core/errors.h"
#include "game/objects/cmd_base.h"
#include "game/world/state_hashes.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class CFile;
class CZRPersistStream;

// "Orlu", first character in the most significant byte.
constexpr uint32_t kReplayTickTag = 0x4F726C75u;

// netcmds = rotl(netcmds, 1) XOR (class index << 8) XOR player index.
uint32_t FoldCmdHash(uint32_t netcmds, int32_t classIndex, int32_t playerIndex);

// One command framed as the registry frames it (u32 class index, then the fields), read through
// the world's command registry. Throws CZRPersistException: "NOTREADY" without a registry, the
// registry's error for an index without a class, the stream's for the fields.
std::unique_ptr<CZRCmdBase> ReadFramedCmd(CZRPersistStream& stream);

using TCmdList = std::list<std::unique_ptr<CZRCmdBase>>;

struct TZRTickCmdLists {
    TCmdList lists[16];
    CZRGameHashes hashes;

    // Loading appends to the lists.
    void Persist(CZRPersistStream& stream);
    size_t CommandCount() const;
    void Clear();
};

struct CZRReplayTick {
    TZRTickCmdLists cmds;
    uint32_t tickExecTime = 0;
    uint32_t hash = kReplayTickTag;

    void Persist(CZRPersistStream& stream);
};

class TZRGameSettings;

// The game's replay list: the records in order, a play position, the settings the game started
// with (a clone the list owns; null for a game that did not start from settings, such as a
// loaded saved game) and the game time at which the list was last saved or loaded.
class CZRReplayList {
public:
    CZRReplayList();
    ~CZRReplayList();
    CZRReplayList(const CZRReplayList&) = delete;
    CZRReplayList& operator=(const CZRReplayList&) = delete;
    TZRGameSettings* GetSettings() const { return m_Settings.get(); }
    void SetSettings(std::unique_ptr<TZRGameSettings> settings);
    std::unique_ptr<TZRGameSettings> TakeSettings();
    uint32_t GetSavedTime() const { return m_SavedTime; }

    void Append(std::unique_ptr<CZRReplayTick> record) { m_Records.push_back(std::move(record)); }
    // The record at the play position, or null after the last one.
    CZRReplayTick* Current() const { return m_Pos < m_Records.size() ? m_Records[m_Pos].get() : nullptr; }
    void Advance() { ++m_Pos; }
    size_t GetPlayPos() const { return m_Pos; }
    void Rewind() { m_Pos = 0; }
    size_t Count() const { return m_Records.size(); }
    const CZRReplayTick& At(size_t i) const { return *m_Records[i]; }
    void Clear();

    // "count", the records, then "saved_time" (the game time when saved). Loading replaces
    // the list and answers the saved time through `savedTime` (may be null). A count that the
    // stream's remaining bytes cannot hold is refused ("INVALIDFORMAT") before any record is made.
    void Persist(CZRPersistStream& stream, uint32_t* savedTime);
    // Bytes of the smallest record: the eight hashes, sixteen empty list counts, two words.
    static constexpr uint64_t kMinRecordBytes = 8 * 4 + 16 * 4 + 2 * 4;

private:
    std::vector<std::unique_ptr<CZRReplayTick>> m_Records;
    size_t m_Pos = 0;
    std::unique_ptr<TZRGameSettings> m_Settings;
    uint32_t m_SavedTime = 0;
};

class CZRCmdPump {
public:
    CZRCmdPump() = default;
    ~CZRCmdPump() = default;
    CZRCmdPump(const CZRCmdPump&) = delete;
    CZRCmdPump& operator=(const CZRCmdPump&) = delete;

    // Takes the command into its player's pending (current) list; false when refused, the
    // command then being deleted.
    bool AddPendingCommand(CZRCmdBase* cmd);
    bool AddCommand(CZRCmdBase* cmd);
    void MovePendingToCurrent();
    // The local player's pending commands, each framed by the registry, no count; they stay.
    void WriteLocalCommands(CZRPersistStream& stream);
    void Tick();
    // Folds the synchronised objects' state (ObjectStateChecksum) into the "slots" word, once per
    // tick: the lockstep transport does it as it takes the tick's hashes, and the tick that
    // follows then leaves it out; a tick whose hashes nobody took does it as it begins.
    void FoldObjectState();
    void PlayRecordedTick();
    void Persist(CZRPersistStream& stream);
    // The text dump of the game's state description; the first failed write's error, or null.
    ErrName Dump(CFile* file);

    uint32_t GetCmdsProcessed() const { return m_CmdsProcessed; }
    TZRTickCmdLists& Current() { return m_Current; }
    TZRTickCmdLists& Pending() { return m_Pending; }

private:
    static bool Admit(CZRCmdBase* cmd, const char* what);
    static void FoldIntoHash(const CZRCmdBase& cmd);

    uint32_t m_CmdsProcessed = 0;
    bool m_StateFolded = false;
    TZRTickCmdLists m_Current;
    TZRTickCmdLists m_Pending;
};
