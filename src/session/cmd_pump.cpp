/*
 * Carries commands from the pending lists through the current lists into execution and on into a
 * replay record, and runs such records again during playback. Tick drives this: it folds the
 * hashes first, runs or replays commands next and promotes the pending ones last. Saves, replays
 * and the local player's outgoing commands share the registry's framing. Stream code reports
 * errors by throwing CZRPersistException, while the text dump returns an error name.
 */
#include "session/cmd_pump.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/object_lines.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "session/basic_game.h"
#include "session/game_settings.h"

#include <cstdio>
#include <cstring>

// The class index is shifted past the low byte, which leaves that byte to the player index (0 to
// 15). The rotation makes order count: from 0, class 6 of player 0 gives 0x600, then class 14 of
// player 2 gives 0xC00 XOR 0xE02 = 0x202; the reverse order gives 0x1A04.
uint32_t FoldCmdHash(uint32_t netcmds, int32_t classIndex, int32_t playerIndex) {
    return FoldHashWord(netcmds, (static_cast<uint32_t>(classIndex) << 8) ^ static_cast<uint32_t>(playerIndex));
}

// ---- one tick's lists ----

namespace {

// A stream cannot go on without a registry, so its absence becomes an exception here; Tick and
// PlayRecordedTick test for null instead and carry on.
CCmdRegistry& Registry() {
    CCmdRegistry* r = GetWorld().GetCmdRegistry();
    if (!r) throw CZRPersistException(ERR_NOTREADY);
    return *r;
}

void WriteCmd(CZRPersistStream& s, CZRCmdBase* cmd) {
    if (ErrName err = Registry().PersistCmd(s, cmd)) throw CZRPersistException(err);
}

}  // namespace

std::unique_ptr<CZRCmdBase> ReadFramedCmd(CZRPersistStream& s) {
    CZRCmdBase* cmd = nullptr;
    if (ErrName err = Registry().PersistCmd(s, cmd)) throw CZRPersistException(err);
    return std::unique_ptr<CZRCmdBase>(cmd);
}

void TZRTickCmdLists::Persist(CZRPersistStream& s) {
    hashes.Persist(s);
    for (int32_t p = 0; p < 16; ++p) {
        TCmdList& list = lists[p];
        // When saving this is the list's length; when loading PersistDword overwrites it, so
        // commands already in the list are not counted.
        uint32_t size = static_cast<uint32_t>(list.size());
        {
            CZRPersistXMLSection section(s, "NetTick");
            s.PersistDword(size, "size");
        }
        if (s.IsLoading) {
            // Each command reads at least its index, so a count beyond the bytes left ends in a
            // short read; nothing is reserved from it.
            // A command sits in its own player's list; one that names another player (or none)
            // would later be moved or run under the wrong index.
            for (uint32_t i = 0; i < size; ++i) {
                std::unique_ptr<CZRCmdBase> cmd = ReadFramedCmd(s);
                if (cmd->GetPlayerIndex() != p) throw CZRPersistException(ERR_INVALIDFORMAT);
                list.push_back(std::move(cmd));
            }
        } else {
            for (auto& cmd : list) WriteCmd(s, cmd.get());
        }
    }
}

size_t TZRTickCmdLists::CommandCount() const {
    size_t n = 0;
    for (const TCmdList& l : lists) n += l.size();
    return n;
}

// Leaves the hashes as they are.
void TZRTickCmdLists::Clear() {
    for (TCmdList& l : lists) l.clear();
}

void CZRReplayTick::Persist(CZRPersistStream& s) {
    cmds.Persist(s);
    s.PersistDword(tickExecTime, "tick_exec_time");
    s.PersistDword(hash, "hash");
}

// Defined here, where game_settings.h is included, because the unique_ptr member needs the
// complete TZRGameSettings to delete it.
CZRReplayList::CZRReplayList() = default;
CZRReplayList::~CZRReplayList() = default;

void CZRReplayList::SetSettings(std::unique_ptr<TZRGameSettings> settings) { m_Settings = std::move(settings); }
std::unique_ptr<TZRGameSettings> CZRReplayList::TakeSettings() { return std::move(m_Settings); }

void CZRReplayList::Clear() {
    m_Records.clear();
    m_Pos = 0;
}

void CZRReplayList::Persist(CZRPersistStream& s, uint32_t* savedTime) {
    uint32_t count = static_cast<uint32_t>(m_Records.size());
    s.PersistDword(count, "count");
    if (s.IsLoading) {
        // The product is taken in 64 bits because a 32-bit count times 104 can overflow. With 208
        // bytes left, a count of 2 passes and 3 (312 bytes) is refused; a stream without a port
        // skips the test.
        if (CZRPersistPort* port = s.GetPort(); port && uint64_t{count} * kMinRecordBytes > port->Remaining())
            throw CZRPersistException(ERR_INVALIDFORMAT);
        // Collected aside, so that a short read or a wrong tag leaves m_Records untouched.
        std::vector<std::unique_ptr<CZRReplayTick>> records;
        for (uint32_t i = 0; i < count; ++i) {
            auto r = std::make_unique<CZRReplayTick>();
            r->Persist(s);
            if (r->hash != kReplayTickTag) throw CZRPersistException(ERR_INVALIDFORMAT);
            records.push_back(std::move(r));
        }
        m_Records = std::move(records);
        m_Pos = 0;
    } else {
        for (auto& r : m_Records) r->Persist(s);
    }
    uint32_t time = GetWorld().GetGameTime();
    s.PersistDword(time, "saved_time");
    m_SavedTime = time;
    if (savedTime) *savedTime = time;
}

// ---- the pump ----

bool CZRCmdPump::Admit(CZRCmdBase* cmd, const char* what) {
    if (!cmd) return false;
    const int32_t player = cmd->GetPlayerIndex();
    bool ok = player >= 0 && player < 16;
    if (ok) {
        // A command-bar order whose description does not fit its one byte would reach the
        // peers and the replay as another command.
        if (cmd->IsBarOrder() && (!cmd->GetBarDesc() || cmd->GetBarDesc()->GetIndex() > kMaxCmdBarIndex)) ok = false;
    }
    if (!ok) {
        LogMessage("CZRCmdPump::%s refused a command (class %d, player %d)", what, cmd->GetClassIndex(), player);
        delete cmd;
    }
    return ok;
}

bool CZRCmdPump::AddPendingCommand(CZRCmdBase* cmd) {
    if (!Admit(cmd, "AddPendingCommand")) return false;
    m_Pending.lists[cmd->GetPlayerIndex()].emplace_back(cmd);
    return true;
}

bool CZRCmdPump::AddCommand(CZRCmdBase* cmd) {
    if (!Admit(cmd, "AddCommand")) return false;
    m_Current.lists[cmd->GetPlayerIndex()].emplace_back(cmd);
    return true;
}

// Appends, so commands already waiting in a current list run before those that arrive here. The
// player index is used without a check: Admit and the loading code keep it between 0 and 15.
void CZRCmdPump::MovePendingToCurrent() {
    for (TCmdList& list : m_Pending.lists) {
        while (!list.empty()) {
            std::unique_ptr<CZRCmdBase> cmd = std::move(list.front());
            list.pop_front();
            const int32_t player = cmd->GetPlayerIndex();
            m_Current.lists[player].push_back(std::move(cmd));
        }
    }
}

void CZRCmdPump::WriteLocalCommands(CZRPersistStream& s) {
    const int32_t local = GetBasicGame().GetLocalPlayerIndex();
    // Without a local player nothing is written at all.
    if (local < 0 || local >= 16) return;
    for (auto& cmd : m_Pending.lists[local]) WriteCmd(s, cmd.get());
}

void CZRCmdPump::FoldIntoHash(const CZRCmdBase& cmd) {
    uint32_t& h = GetBasicGame().Hashes().netcmds;
    h = FoldCmdHash(h, cmd.GetClassIndex(), cmd.GetPlayerIndex());
}

void CZRCmdPump::Tick() {
    CZRBasicGame& game = GetBasicGame();
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    const uint32_t now = GetWorld().GetGameTime();
    game.Trace("CZRCmdPump::Tick --- Time: %d\n", static_cast<int32_t>(now));
    // The synchronised generator's course up to this tick: every draw of the game shows in it.
    game.Hashes().extra = FoldHashWord(game.Hashes().extra, GetWorld().State().syncRandom.GetSeed());
    FoldObjectState();
    // Cleared only after the call above: if the transport already folded for this tick, that call
    // did nothing, and the next tick must fold anew.
    m_StateFolded = false;
    if (game.playingDemo) {
        // The recorded commands of this tick run where the recording ran them: after the fold
        // above, before anything else of the tick, so that the replay draws from the synchronised
        // generator in the recording's order.
        PlayRecordedTick();
        // Only the viewer's own speed and fog commands run; the recording brings the rest.
        game.Trace("CZRCmdPump::Tick() --- YOU SHOULD NOT BE LOOKING AT THIS TEXT\n");
        for (TCmdList& list : m_Current.lists) {
            while (!list.empty()) {
                std::unique_ptr<CZRCmdBase> cmd = std::move(list.front());
                list.pop_front();
                // Game-state commands are dropped here unexecuted, though still counted; without a
                // registry none is recognised and all run.
                if (!(reg && reg->IsGameStateCmd(cmd.get()))) cmd->Execute();
                ++m_CmdsProcessed;
            }
        }
    } else {
        auto record = std::make_unique<CZRReplayTick>();
        size_t taken = 0;
        for (int32_t p = 0; p < 16; ++p) {
            TCmdList& list = m_Current.lists[p];
            // The list is drained rather than walked, so a command that Execute adds to this or a
            // later player's current list still runs in this tick.
            while (!list.empty()) {
                std::unique_ptr<CZRCmdBase> cmd = std::move(list.front());
                list.pop_front();
                ++taken;
                if (reg && reg->IsGameStateCmd(cmd.get())) FoldIntoHash(*cmd);
                if (cmd->IsBarOrder())
                    game.Trace("CZRCmdPump::Tick() --- Cmd: %s\n", cmd->GetBarDesc() ? cmd->GetBarDesc()->GetName().c_str() : "");
                else
                    game.Trace("CZRCmdPump::Tick() --- CmdNotUI, idx: %d\n", cmd->GetClassIndex());
                cmd->Execute();
                ++m_CmdsProcessed;
                // Moving empties cmd, so this must follow its last use; in an adventure game the
                // command is deleted at the end of the pass instead.
                if (!game.adventure) record->cmds.lists[p].push_back(std::move(cmd));
            }
        }
        if (taken && !game.adventure) {
            // Copied after the commands ran, so the record's netcmds already includes them.
            record->cmds.hashes = game.Hashes();
            record->tickExecTime = now;
            record->hash = kReplayTickTag;
            game.Replays().Append(std::move(record));
        }
    }
    // Comes last, so that commands still pending now run at the next tick and not in this one.
    MovePendingToCurrent();
}

void CZRCmdPump::FoldObjectState() {
    if (m_StateFolded) return;
    m_StateFolded = true;
    uint32_t& slots = GetBasicGame().Hashes().slots;
    slots = FoldHashWord(slots, ObjectStateChecksum());
}

void CZRCmdPump::PlayRecordedTick() {
    CZRBasicGame& game = GetBasicGame();
    CZRReplayTick* record = game.Replays().Current();
    // Ticks without commands leave no record, so the current one may lie ahead and has to wait.
    // With records at 150 and 300, the first plays at 150 and nothing more plays until a tick
    // falls exactly on 300.
    if (!record || record->tickExecTime != GetWorld().GetGameTime()) return;
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    for (TCmdList& list : record->cmds.lists) {
        // Taken by reference, so the record keeps its commands and can be played again after
        // Rewind. Unlike the live lists, nothing runs here without a registry.
        for (auto& cmd : list) {
            if (reg && reg->IsGameStateCmd(cmd.get())) {
                FoldIntoHash(*cmd);
                cmd->Execute();
            }
            ++m_CmdsProcessed;
        }
    }
    game.Replays().Advance();
}

void CZRCmdPump::Persist(CZRPersistStream& s) {
    CZRPersistSection section(s, "CmdPump");
    m_Pending.Persist(s);
    m_Current.Persist(s);
    CZRPersistXMLSection property(s, "Property");
    s.PersistDword(m_CmdsProcessed, "cmdsprocessed");
}

namespace {

ErrName WriteText(CFile* file, const char* text) {
    const auto n = static_cast<uint32_t>(std::strlen(text));
    uint32_t written = 0;
    if (ErrName err = file->Write(text, n, &written)) return err;
    // A write that reports success but stores fewer bytes still counts as a failure.
    return written == n ? nullptr : ERR_WRITEFAIL;
}

// Numbering restarts for each player, so cmd0 can appear several times. The longest possible line,
// with three eleven-character numbers, is 53 characters and fits the buffer.
ErrName DumpLists(CFile* file, const TZRTickCmdLists& lists) {
    char line[96];
    for (const TCmdList& list : lists.lists) {
        int j = 0;
        for (const auto& cmd : list) {
            std::snprintf(line, sizeof line, "cmd%d = id(%d),player(%d)\n", j++, cmd->GetClassIndex(),
                          cmd->GetPlayerIndex());
            if (ErrName err = WriteText(file, line)) return err;
        }
    }
    return nullptr;
}

}  // namespace

ErrName CZRCmdPump::Dump(CFile* file) {
    char head[64];
    // The counter is printed in hexadecimal: 17 processed commands show as 00000011.
    std::snprintf(head, sizeof head, "\n[CMDPUMP]\ncmdsprocessed = %08x\n", m_CmdsProcessed);
    if (ErrName err = WriteText(file, head)) return err;
    if (ErrName err = WriteText(file, "\nLocal Commands\n")) return err;
    if (ErrName err = DumpLists(file, m_Pending)) return err;
    if (ErrName err = WriteText(file, "\nNet Commands\n")) return err;
    return DumpLists(file, m_Current);
}
