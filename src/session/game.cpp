#include "session/game.h"

#include "session/player_data.h"

#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/map/map.h"
#include "game/map/victory.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"
#include "object/thread_manager.h"
#include "scenario/note_log.h"
#include "game/map/sequence_manager.h"
#include "session/game_loop.h"
#include "session/game_natives.h"
#include "session/game_settings.h"
#include "session/player_data.h"
#include "session/presentation.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

const char kGameSignature[] = "ZRGAME";

namespace game_detail {

bool NameIs(const char* name, const char* expected) { return name && std::strcmp(name, expected) == 0; }

// Runs a stream over a file: opens it, runs the game's Persist, closes it. A thrown error name
// becomes the answer; the stream is closed (and the file released) on every path.
ErrName RunPersistFile(CZRGame& game, CZRPersistStream& stream, const char* fileName) {
    return PersistCatch([&] {
        stream.Open(fileName);
        try {
            game.Persist(stream);
        } catch (...) {
            try {
                stream.Close();
            } catch (...) {
            }
            throw;
        }
        stream.Close();
    });
}

}  // namespace game_detail

CZRGame::CZRGame() = default;

// Hides the paused dialog and forgets the replay being recorded or played.
CZRGame::~CZRGame() {
    HidePausedDialog();
    Replays().Clear();
}

bool CZRGame::IsKindOf(const char* className) const {
    return game_detail::NameIs(className, "CZRGame") || CZRBasicGame::IsKindOf(className);
}

bool CZRGameSingle::IsKindOf(const char* className) const {
    return game_detail::NameIs(className, "CZRGameSingle") || CZRGame::IsKindOf(className);
}

bool CZRGameMultiplayer::IsKindOf(const char* className) const {
    return game_detail::NameIs(className, "CZRGameMultiplayer") || CZRGame::IsKindOf(className);
}

ErrName CZRGame::Start(TZRBasicGameSettings* settings) {
    CScopeEntry scope("Game::Start");
    // The first frames that may draw clear it (Play).
    m_HoldDrawing = true;
    GetPresentation().SetHoldDrawing(true);
    m_GameSettings = dynamic_cast<TZRGameSettings*>(settings);
    GetShell().leaveRequest = false;
    playingDemo = IsPlayingDemo(settings);
    // A new game keeps the settings it starts from for its replay; a replay brings its own, and a
    // restored game has none (its start lies before the saved game).
    if (m_GameSettings && !playingDemo) {
        Replays().Clear();
        std::unique_ptr<TZRBasicGameSettings> copy(settings->restoring ? nullptr : m_GameSettings->Clone());
        Replays().SetSettings(std::unique_ptr<TZRGameSettings>(static_cast<TZRGameSettings*>(copy.release())));
    }
    if (m_GameSettings) {
        GetWorld().State().syncRandom.SetSeed(static_cast<uint32_t>(m_GameSettings->syncseed));
        NormalRandom().SetSeed(static_cast<uint32_t>(m_GameSettings->normalseed));
    }
    if (settings && !IsEditor()) {
        // Every computer of a network game runs the computer players as its host does.
        const TZRGameMultiSettings* multi = ZrCast<TZRGameMultiSettings>(settings);
        GetWorld().Ports().ai->CompileAtGameStart(settings->restoring == 0, multi ? multi->aiEnabled : -1);
    }
    if (ErrName err = CZRBasicGame::Start(settings)) return err;
    // Outside adventures players 15 and 16 wear the colour table's last colour.
    if (!adventure) {
        LoadPlayerColors();
        const int32_t last = PlayerColorTo15(GetPlayerColor(kPlayerColorCount - 1));
        for (int32_t i = 14; i < 16; ++i)
            if (CZRPlayer* p = GetPlayer(i)) {
                p->color = last;
                p->BuildShades();
            }
    }
    return nullptr;
}

int32_t CZRGame::End() {
    CScopeEntry scope("Game::EndGame");
    GetWorld().Ports().ai->DoneGame();
    const int32_t result = CZRBasicGame::End();
    m_HoldDrawing = false;
    GetPresentation().SetHoldDrawing(false);
    return result;
}

ErrName CZRGame::StartMapScripts() {
    CZRMap* map = GetCurrentMap();
    if (!map || IsEditor()) return nullptr;
    // Of the players 1..8 that are not disabled, those who hold something on the map at the start
    // take part in victory and defeat; the victory script decides when one of them is out.
    uint32_t holders = 0;
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (auto* o = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g)); o && o->GetPlayer() >= 0 && o->GetPlayer() < 8)
                    holders |= 1u << o->GetPlayer();
    if (TZRBasicGameSettings* settings = GetSettings())
        for (int32_t i = 0; i < 8; ++i)
            if (CZRPlayer* p = GetPlayer(i); p && (holders >> i & 1) && settings->playerdata[i].control != kPlayerDisabled)
                p->status = kPlayerInGame;
    TVictoryCondition& condition = GetVictoryCondition();
    condition.name = gameDesc.victorycond;
    condition.param = gameDesc.victorythresh;
    condition.source = gameName + "/game.xml";
    if (!condition.name.empty())
        if (ErrName err = map->CompileVictoryScripts()) return err;
    if (CZRSequenceManager* sequences = map->GetSequenceManager()) sequences->Tick();
    return nullptr;
}

void CZRGame::BeginStatistics() {
    CZRGameStats& stats = Stats();
    stats.Reset();
    const bool multi = IsKindOf("CZRGameMultiplayer");
    CZRPlayerStats& common = stats.Common();
    common.Begin(multi, 0);
    CZRMap* map = GetCurrentMap();
    const TRect bounds = map ? map->GetBounds() : TRect{};
    const uint32_t mapsize = map ? static_cast<uint32_t>(bounds.right - bounds.left + 1) : 0;
    for (int32_t i = 0; i < kGamePlayerCount; ++i) {
        CZRPlayer* p = GetPlayer(i);
        CZRPlayerStats& r = stats.GetRecord(i);
        // One game, one id and one start time for every record.
        r = common;
        r.race = static_cast<uint32_t>(p->race);
        r.player_id = static_cast<uint32_t>(i);
        r.mapsize = mapsize;
        if (p->status != kPlayerInGame) continue;
        for (int32_t j = 0; j < 8; ++j) {
            if (j == i || GetPlayer(j)->status != kPlayerInGame) continue;
            if (p->GetRelation(j) & kRelationAllied) ++r.allies;
            else ++r.enemies;
        }
    }
    common.mapsize = mapsize;
    // The counting starts from these values; what the map's loading counted is gone.
    StatsFeed().Seed(stats);
}

void CZRGame::StartComputerPlayers() {
    TZRAIGameStart start;
    if (TZRBasicGameSettings* settings = GetSettings())
        for (int32_t i = 0; i < 16; ++i) {
            const CZRPlayerData& slot = settings->playerdata[i];
            start.slots[i] = TZRAIGameSlot{slot.control == kPlayerComputer, slot.aiscript, slot.difficulty};
        }
    GetWorld().Ports().ai->InitGame(start);
}

void CZRGame::ShowLocalTown() {
    CZRMap* map = GetCurrentMap();
    if (!map) return;
    const int32_t local = GetLocalPlayerIndex();
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell) {
                auto* o = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g));
                const CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
                if (!cls || o->GetPlayer() != local || !cls->IsHeirOf("BaseTownhall")) continue;
                LogMessage("The view shows the town of player %d at (%d, %d)", local + 1, o->GetPos().x, o->GetPos().y);
                CenterViewOn(o->GetPos(), false);
                return;
            }
}

ErrName CZRGame::LoadMap(const char* mapName, int32_t flag, bool fresh, int32_t season,
                         CZRRandomMapSettings* randomMap) {
    if (ErrName err = CZRBasicGame::LoadMap(mapName, flag, fresh, season, randomMap)) return err;
    if (fresh) {
        if (CZRPlayer* local = GetLocalPlayer()) local->status = kPlayerInGame;
        // A random map and a map tried from the editor have no opening view of their own, and a
        // map's opening view shows its first player's land: the game opens on the player's town
        // there and in a network game, before any script of the map moves the view.
        const TZRBasicGameSettings* settings = GetSettings();
        const bool network = ZrCast<TZRGameMultiSettings>(settings) != nullptr;
        if (!IsEditor() && !adventure && ((settings && settings->random) || localIsTestRun || network)) ShowLocalTown();
        // A map's opening script may look at its first player's land: in a network game another
        // player's view goes to its own town again once the scripts have taken their first step.
        m_LocalTownAfterOpening = network && !IsEditor() && !adventure && GetLocalPlayerIndex() != 0;
        if (ErrName err = StartMapScripts()) return err;
        BeginStatistics();
        if (!IsEditor()) StartComputerPlayers();
    }
    char line[64];
    const char* format = "Tarnquill version %d.%03d";
    if (CTextTable* texts = GetLanguageList()->GetMainTable()) format = texts->Translate(format);
    std::snprintf(line, sizeof line, format, kGameVersionMajor, kGameVersionMinor);
    GetWorld().Console().Print("%s", line);
    return nullptr;
}

ErrName CZRGame::Play() {
    CScopeEntry scope("Play");
    const uint32_t gameTime = Clock().GetGameTime();
    if (m_LocalTownAfterOpening && gameTime > 0) {
        m_LocalTownAfterOpening = false;
        ShowLocalTown();
    }
    // The first frames of a single-player game show the scene as it starts; once the game time
    // has moved (or at once in the editor and with a transport) the hold is dropped, and that
    // frame draws nothing.
    const bool mayRelease = IsEditor() || gameTime > 1 || HasTransport();
    if (mayRelease && m_HoldDrawing) {
        m_HoldDrawing = false;
        GetPresentation().SetHoldDrawing(false);
    } else if (DrawView()) {
        ++m_FrameCount;
    }

    const uint32_t now = GameMsNow();
    if (!m_RealTimeStarted) {
        m_RealTimeStarted = true;
        m_RealTimeStart = now;
    }
    if (CZRThreadManager* realTime = GetScheduler(2)) realTime->RunUntil(now - m_RealTimeStart);
    return nullptr;
}

bool CZRGame::DrawView() { return GetPresentation().PaintView(); }

// The banner itself is the program's (the game's paused-dialog hooks); without them nothing shows.
int32_t CZRGame::ShowPausedDialog() {
    m_PausedDialog = true;
    return hooks.showPausedDialog ? hooks.showPausedDialog() : 0;
}

int32_t CZRGame::HidePausedDialog() {
    m_PausedDialog = false;
    return hooks.hidePausedDialog ? hooks.hidePausedDialog() : 0;
}

void CZRGame::Persist(CZRPersistStream& stream) {
    std::string signature = kGameSignature;
    stream.PersistString(signature, "signature");
    if (stream.IsLoading && signature != kGameSignature) throw CZRPersistException(ERR_INVALIDFORMAT);
    CZRBasicGame::Persist(stream);

    {
        // The centre of the view; a loaded game builds its interface and looks there again.
        CZRPersistSection section(stream, "ViewPos");
        const TRect view = GetPresentation().GetViewWindowRect();
        int32_t vx = (view.left + view.right) / 2;
        int32_t vy = (view.top + view.bottom) / 2;
        stream.PersistInt(vx, "vx");
        stream.PersistInt(vy, "vy");
        if (stream.IsLoading) {
            if (ErrName err = CreateInterface()) throw CZRPersistException(err);
        }
    }

    // The input controller: its selections and whether input was blocked.
    if (!stream.IsLoading || GetWorld().State().loadedVersion >= kSaveVersionUserInput)
        GetPresentation().PersistInterface(stream);
    // The notes given so far, by id.
    if (stream.IsLoading ? GetWorld().State().loadedVersion >= kSaveVersionNotes : persistNotes) {
        if (CZRNoteLog* log = GetNoteLog()) {
            log->Persist(stream);
        } else {
            CZRNoteLog none;
            none.Persist(stream);
        }
    }

    // Saved games before this field follow nothing.
    if (stream.IsLoading && GetWorld().State().loadedVersion < kSaveVersionFollowedUnit) {
        viewFollowHandle = 0xFFFF;
    } else {
        stream.PersistWord(viewFollowHandle, "followed_unit");
    }

    // An adventure's recorded ticks stay out of its saves: it writes an empty set.
    if (!stream.IsLoading && adventure) {
        CZRReplayList none;
        none.Persist(stream, nullptr);
    } else {
        Replays().Persist(stream, nullptr);
    }
}

ErrName CZRGame::Save(const char* fileName) {
    CZRPersistStreamSave stream;
    return game_detail::RunPersistFile(*this, stream, fileName);
}

ErrName CZRGame::Load(const char* fileName) {
    if (mapLoaded) End();
    CZRPersistStreamLoad stream;
    return game_detail::RunPersistFile(*this, stream, fileName);
}

ErrName CZRGame::SaveXML(const char* fileName) {
    CZRPersistStreamSaveXML stream;
    return game_detail::RunPersistFile(*this, stream, fileName);
}

void RunSingleTickStep(CZRBasicGame& game, uint32_t now) {
    CZRGameTime& clock = game.Clock();
    clock.Update(now);
    // Paused or not, the ticks go on and the players' commands run.
    if (clock.TickDue()) {
        clock.NewTick(CZRGameTime::kSingleTickMs, 0);
        game.Pump().Tick();
    }
}

ErrName CZRGameSingle::Start(TZRBasicGameSettings* settings) {
    return CZRGame::Start(settings);
}

ErrName CZRGameSingle::Play() {
    if (ErrName err = CZRGame::Play()) return err;
    // A replay played to its end stops the game where it ended, without the paused dialog.
    // The end comes after the last record and after the tick in which the replay was saved: a
    // recording whose last order came early still shows the rest of the game as it was played.
    const CZRReplayList& replay = Replays();
    const uint32_t now = Clock().GetGameTime();
    if (playingDemo && (replay.Count() == 0 || now >= replay.At(replay.Count() - 1).tickExecTime) &&
        now > replay.GetSavedTime()) {
        Pause(0);
        HidePausedDialog();
    }
    const uint32_t before = Clock().GetGameTime();
    RunSingleTickStep(*this, GameMsNow());
    AddPlayingTime(*this, Clock().GetGameTime() - before);
    return nullptr;
}

ErrName CZRGameMultiplayer::Play() {
    if (ErrName err = CZRGame::Play()) return err;
    const uint32_t before = Clock().GetGameTime();
    RunSingleTickStep(*this, GameMsNow());
    AddPlayingTime(*this, Clock().GetGameTime() - before);
    return nullptr;
}
