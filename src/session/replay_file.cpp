#include "session/replay_file.h"

#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "session/basic_game.h"
#include "session/cmd_pump.h"
#include "session/game.h"
#include "session/game_loop.h"
#include "session/game_persist.h"
#include "session/game_settings.h"
#include "session/saved_game_file.h"

#include <algorithm>
#include <memory>
#include <string>

namespace replay_file_detail {

void PersistHead(CZRPersistStream& s) {
    uint32_t magic = kSavedGameMagic, build = kReplayBuild;
    int32_t type = kSavedGameReplay;
    s.PersistDword(magic, "magic");
    if (s.IsLoading && magic != kSavedGameMagic) throw CZRPersistException(ERR_INVALIDFORMAT);
    s.PersistDword(build, "build");
    if (s.IsLoading && build != kReplayBuild) {
        NoteFailure("it was recorded by build %u, this is build %u", build, kReplayBuild);
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    s.PersistInt(type, "gametype");
    if (s.IsLoading && type != kSavedGameReplay) throw CZRPersistException(ERR_INVALIDFORMAT);
}

// The game being recorded: a played game outside the editor.
CZRBasicGame* RecordingGame() {
    CZRBasicGame* game = GetCurrentGame();
    if (!game || !game->IsKindOf("CZRGame") || game->IsEditor()) return nullptr;
    return game;
}

}  // namespace replay_file_detail

void PersistReplaySettings(CZRPersistStream& s, CZRReplayList& list) {
    TZRGameSettings* settings = list.GetSettings();
    try {
        PersistObjPtr(settings, s, "game_settings");
    } catch (const CZRPersistException&) {
        // Settings whose own read failed, or of a refused class, belong to nobody: they go here.
        if (auto* load = dynamic_cast<CZRPersistStreamLoad*>(&s))
            for (CZRPersistent* unheld : load->UnheldObjects()) delete unheld;
        throw;
    }
    if (s.IsLoading && settings != list.GetSettings()) list.SetSettings(std::unique_ptr<TZRGameSettings>(settings));
}

void PersistReplayRecords(CZRPersistStream& s, CZRReplayList& list) {
    list.Persist(s, nullptr);
    if (!s.IsLoading) return;
    // The records come in the order they were played, each in a tick of its own: a record at or
    // before the one ahead of it would never be played, and would hold back every one after it.
    for (size_t i = 1; i < list.Count(); ++i)
        if (list.At(i).tickExecTime <= list.At(i - 1).tickExecTime) {
            NoteFailure("record %zu is not later than the one before it (game time %u after %u)", i + 1,
                        list.At(i).tickExecTime, list.At(i - 1).tickExecTime);
            throw CZRPersistException(ERR_INVALIDFORMAT);
        }
    const uint32_t end = list.GetSavedTime();
    const uint32_t last = list.Count() ? list.At(list.Count() - 1).tickExecTime : 0;
    if (end < last) {
        NoteFailure("it ends at game time %u, before its last record at %u", end, last);
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    if (end > kMaxReplayGameTime || last > kMaxReplayGameTime) {
        NoteFailure("it ends at game time %u ms, beyond the %u ms a replay may last", std::max(end, last), kMaxReplayGameTime);
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    // The file ends with its saved time.
    if (CZRPersistPort* port = s.GetPort(); port && port->Remaining() != 0 && port->Remaining() != UINT64_MAX) {
        NoteFailure("%llu bytes follow its end", static_cast<unsigned long long>(port->Remaining()));
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
}

void SaveReplayToStream(CZRPersistStream& s) {
    CZRBasicGame* game = replay_file_detail::RecordingGame();
    if (!game) return;
    if (!game->Replays().GetSettings()) throw CZRPersistException(ERR_NOTREADY);
    replay_file_detail::PersistHead(s);
    PersistReplaySettings(s, game->Replays());
    PersistReplayRecords(s, game->Replays());
}

ErrName SaveReplay(const char* path) {
    if (!replay_file_detail::RecordingGame()) return nullptr;
    return SaveStreamReplacing(path, SaveReplayToStream);
}

void ReadReplayHead(CZRPersistStream& s, CZRReplayList& list) {
    replay_file_detail::PersistHead(s);
    PersistReplaySettings(s, list);
    TZRGameSettings* loaded = list.GetSettings();
    if (!ZrCast<TZRGameSingleSettings>(loaded)) throw CZRPersistException(ERR_INVALIDFORMAT);
    // The settings name the folder to mount: the same rule as a saved game's.
    if (!IsSavedGameFolderName(loaded->gamepath)) {
        NoteFailure("the game folder it names is not a plain relative path: %.200s", loaded->gamepath.c_str());
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
}

void LoadReplayFromStream(CZRPersistStream& s) {
    // Everything up to the records is read and checked while the running game still plays.
    CZRReplayList local;
    ReadReplayHead(s, local);
    TZRGameSettings* loaded = local.GetSettings();
    std::unique_ptr<TZRBasicGameSettings> clone(loaded->Clone());
    auto* settings = ZrCast<TZRGameSingleSettings>(clone.get());
    if (!settings) throw CZRPersistException(ERR_INVALIDFORMAT);
    settings->playdemo = 1;
    settings->fogofwar = 0;
    settings->restoring = 0;

    // From here on the running game gives way.
    TZRShell& shell = GetShell();
    DiscardRunningGame(GetCurrentGame(), true);
    shell.settings = std::move(clone);
    shell.startedSettings.reset();
    SetBasicGame(std::make_unique<CZRGameSingle>());
    CZRBasicGame* game = GetCurrentGame();
    bool started = false;
    try {
        if (ErrName err = game->InitGame()) throw CZRPersistException(err);
        // The game owns the settings the replay was recorded from, as it would its own.
        game->Replays().SetSettings(local.TakeSettings());
        started = true;
        if (ErrName err = game->Start(shell.settings.get())) throw CZRPersistException(err);
        PersistReplayRecords(s, game->Replays());
        game->Replays().Rewind();
        // Player 10 watches: it sees and may follow everything the first eight players do.
        CZRPlayer* viewer = game->GetPlayer(kReplayViewerSlot);
        game->SetCurrentPlayer(kReplayViewerSlot);
        viewer->allied = 1;
        for (int32_t i = 0; i < 8; ++i) {
            CZRPlayer* player = game->GetPlayer(i);
            player->SetRelation(*viewer, kRelationSelf);
            viewer->SetRelation(*player, kRelationSelf);
        }
    } catch (const CZRPersistException&) {
        DiscardRunningGame(game, started);
        throw;
    }
}

ErrName LoadReplay(const char* path) {
    ClearFailureNote();
    CZRPersistStreamLoad s;
    const ErrName err = PersistCatch([&] {
        s.Open(path);
        LoadReplayFromStream(s);
        s.Close();
    });
    if (err == ERR_INVALIDFORMAT) LogMessage("Replay %s is not a replay of this build", path ? path : "");
    return err;
}
