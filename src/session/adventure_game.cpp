#include "session/adventure_game.h"

#include "engine/core/log.h"
#include "engine/files/bfhp.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/named_file_service.h"
#include "engine/files/os_files.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "session/adventure_pack.h"
#include "session/game_loop.h"
#include "session/game_natives.h"
#include "session/game_settings.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

const char kAdventureStoreMount[] = "AdvSave/";
const char kAdventureSaveGameMount[] = "AdvSaveGame/";

namespace adventure_game_detail {

constexpr uint32_t kPackBlockSize = 4096;
constexpr uint32_t kCopyChunk = 4096;

bool g_PackFolderMounted = false;

// Makes or opens a handle-pool pack and mounts a file service over it at `prefix`. The pack
// object is answered in `pool` (owned by the mount). "ALLOCFAIL" for anything that fails; no
// mount is left then.
ErrName MountPack(const char* file, bool create, const char* prefix, CBFHP** pool) {
    *pool = nullptr;
    auto pack = std::make_unique<CBFHP>();
    ErrName err = create ? pack->CreateFile(file, kPackBlockSize) : pack->OpenFile(file);
    if (err) {
        LogMessage("Cannot %s the pack %s (%s)", create ? "create" : "open", file, err);
        return ERR_ALLOCFAIL;
    }
    // A new pack's user value stays 0: the file system over it makes its root folder there.
    CBFHP* raw = pack.get();
    auto service = std::make_unique<CHPFS>(std::move(pack));
    if (service->GetInitError()) return ERR_ALLOCFAIL;
    if (MountFileService(prefix, std::move(service))) return ERR_ALLOCFAIL;
    *pool = raw;
    return nullptr;
}

void UnmountPack(const char* prefix) { UnmountFileService(prefix); }

CZRGameAdv* CurrentAdventure() { return dynamic_cast<CZRGameAdv*>(GetCurrentGame()); }

void FlushCurrentAdventure() {
    if (CZRGameAdv* adv = CurrentAdventure()) adv->FlushStore();
}

}  // namespace adventure_game_detail

using namespace adventure_game_detail;

ErrName MountAdventurePackFolder(const std::string& folder) {
    if (folder.empty()) return nullptr;
    UnmountAdventurePackFolder();
    if (ErrName err = MountFileService(kAdventurePackFile, std::make_unique<CNamedFileService>(folder, kAdventurePackFile)))
        return err;
    g_PackFolderMounted = true;
    return nullptr;
}

void UnmountAdventurePackFolder() {
    if (!g_PackFolderMounted) return;
    UnmountFileService(kAdventurePackFile);
    g_PackFolderMounted = false;
}

ErrName CopyAdventureFile(const char* destination, const char* source) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> in = FileOpen(source, FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
    if (!in) return err ? err : ERR_OPENFAIL;
    std::unique_ptr<CFile> out = FileOpen(destination, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!out) return err ? err : ERR_OPENFAIL;
    const uint32_t size = in->GetSize();
    std::vector<uint8_t> chunk(kCopyChunk);
    uint32_t copied = 0;
    while (copied < size) {
        const uint32_t want = std::min<uint32_t>(kCopyChunk, size - copied);
        uint32_t got = 0;
        if ((err = in->Read(chunk.data(), want, &got))) return err;
        // A source that ends before its size would leave a cut copy: that is no copy.
        if (got == 0) return ERR_READFAIL;
        uint32_t written = 0;
        if ((err = out->Write(chunk.data(), got, &written))) return err;
        if (written != got) return ERR_WRITEFAIL;
        copied += got;
    }
    return out->Flush();
}

bool CZRPartyList::IsKindOf(const char* name) const { return name && std::strcmp(name, "CZRPartyList") == 0; }

CZRGameAdv::CZRGameAdv() { SetAdventurePackFlushHook(FlushCurrentAdventure); }

CZRGameAdv::~CZRGameAdv() {
    m_PartyList.reset();
    if (m_StorePool) UnmountPack(kAdventureStoreMount);
    m_StorePool = nullptr;
}

bool CZRGameAdv::IsKindOf(const char* className) const {
    return (className && std::strcmp(className, "CZRGameAdv") == 0) || CZRGame::IsKindOf(className);
}

ErrName CZRGameAdv::MountGameFolder(const char* path) {
    if (ErrName err = CZRGame::MountGameFolder(path)) return err;
    if (m_StorePool) {
        UnmountPack(kAdventureStoreMount);
        m_StorePool = nullptr;
    }
    // A saved adventure brings its pack back before the game is read; a new one starts empty.
    const bool restoring = GetWorld().State().loading || (GetSettings() && GetSettings()->restoring);
    return MountPack(kAdventurePackFile, !restoring, kAdventureStoreMount, &m_StorePool);
}

void CZRGameAdv::UnmountGameFolder() {
    if (m_StorePool) UnmountPack(kAdventureStoreMount);
    m_StorePool = nullptr;
    CZRGame::UnmountGameFolder();
}

ErrName CZRGameAdv::FlushStore() { return m_StorePool ? m_StorePool->Commit() : nullptr; }

ErrName CZRGameAdv::Start(TZRBasicGameSettings* settings) {
    if (settings && settings->gamedata.startplayer >= 0 && settings->gamedata.startplayer < 16)
        settings->playerdata[settings->gamedata.startplayer].race = settings->gamedata.ui ? 1 : 0;
    adventure = true;
    GetWorld().State().adventure = true;
    if (ErrName err = CZRGame::Start(settings)) return err;
    adventure = true;
    GetWorld().State().adventure = true;
    m_PartyList.reset();
    if (settings && !settings->restoring) GetWorld().Ports().view->CentreOnMapPoint(TPoint{mapDesc.startx, mapDesc.starty});
    return nullptr;
}

int32_t CZRGameAdv::End() {
    m_PartyList.reset();
    m_MapChangePending = false;
    return CZRGame::End();
}

ErrName CZRGameAdv::Play() {
    if (ErrName err = CZRGame::Play()) return err;
    const uint32_t before = Clock().GetGameTime();
    const uint32_t now = GameMsNow();
    // The adventure's ticks are always 150 ms and run paused or not; there is no transport.
    RunSingleTickStep(*this, now);
    // A change of map asked for waits for the frame in which a tick begins: the game loop then
    // carries it out before the next frame, at the last game time of the tick before, whatever
    // the frames' pace. Carried out at any frame, it would happen at a game time that depends on
    // where the frames fall in the ticks, which a loaded game does not keep (the clock's saved form
    // holds game times only), and the adventure would go on otherwise after a load.
    if (m_MapChangePending && Clock().GetTickCount() != m_PendingSinceTick) {
        m_MapChangePending = false;
        RequestChangeMap(m_PendingMap.c_str());
    }
    const uint32_t passed = Clock().GetGameTime() - before;
    StatsRecordFor(GetLocalPlayerIndex()).duration += passed;
    UpdateRateLine(now);
    return nullptr;
}

void CZRGameAdv::UpdateRateLine(uint32_t now) {
    ++frameCounter;
    if (now - rateTime <= 1000) return;
    const uint32_t elapsed = now - rateTime;
    const uint32_t rate = static_cast<uint32_t>(static_cast<uint64_t>(frameCounter - rateFrames) * 100000u / elapsed);
    framesPerSecond = static_cast<int32_t>(rate);
    char line[128];
    std::snprintf(line, sizeof line, "FPS: %u.%02u Mem: %d K Tick: %u", rate / 100, rate % 100, 0,
                  Clock().GetTickEnd() - Clock().GetTickStart());
    rateLine = IsFrameRateShown() ? line : "";
    rateTime = now;
    rateFrames = frameCounter;
}

ErrName CZRGameAdv::Save(const char* fileName) {
    if (!fileName || !*fileName) return ERR_BADPARAMS;
    CBFHP* pool = nullptr;
    if (ErrName err = MountPack(fileName, true, kAdventureSaveGameMount, &pool)) return err;
    const std::string inside = std::string(kAdventureSaveGameMount) + fileName;
    ErrName err = CZRGame::Save(inside.c_str());
    if (!err) err = FlushStore();
    if (!err) err = CopyAdventureFile((std::string(kAdventureSaveGameMount) + kAdventurePackFile).c_str(), kAdventurePackFile);
    if (!err) err = pool->Commit();
    UnmountPack(kAdventureSaveGameMount);
    return err;
}

ErrName CZRGameAdv::Load(const char* fileName) {
    if (!fileName || !*fileName) return ERR_BADPARAMS;
    CBFHP* pool = nullptr;
    if (ErrName err = MountPack(fileName, false, kAdventureSaveGameMount, &pool)) return err;
    const std::string packInside = std::string(kAdventureSaveGameMount) + kAdventurePackFile;
    // The saved pack is copied beside the running one first (a missing or cut copy fails here,
    // with the running game untouched); the running adventure then lets go of its pack, and the
    // copy takes its place whole.
    const std::string temp = std::string(kAdventurePackFile) + ".tmp";
    ErrName err = CopyAdventureFile(temp.c_str(), packInside.c_str());
    if (!err) {
        // A change of map asked for in the game left behind is none of the loaded one's.
        m_MapChangePending = false;
        if (mapLoaded) End();
        if (m_StorePool) UnmountGameFolder();
        err = FileCommitReplacing(temp.c_str(), kAdventurePackFile);
    }
    if (err) FileDelete(temp.c_str());
    TGameState& state = GetWorld().State();
    const bool wasLoading = state.loading;
    state.loading = true;
    if (!err) err = CZRGame::Load((std::string(kAdventureSaveGameMount) + fileName).c_str());
    state.loading = wasLoading;
    UnmountPack(kAdventureSaveGameMount);
    return err;
}

void CZRGameAdv::Persist(CZRPersistStream& stream) {
    {
        CZRPersistSection maps(stream, "maps");
        int32_t count = static_cast<int32_t>(m_Visited.size());
        {
            CZRPersistSection properties(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            m_Visited.clear();
            // A map name holds at least one byte: more names than bytes left is no saved game.
            if (count < 0 || count > 4096) throw CZRPersistException(ERR_INVALIDFORMAT);
        }
        for (int32_t i = 0; i < count; ++i) {
            CZRPersistSection object(stream, "object");
            std::string name = stream.IsLoading ? std::string() : m_Visited[static_cast<size_t>(i)];
            stream.PersistString(name, "map");
            if (stream.IsLoading) m_Visited.push_back(name);
        }
    }
    CZRGame::Persist(stream);
}

void CZRGameAdv::RequestMapChange(const char* mapKey, const char* entry) {
    m_EntryName = entry ? entry : "";
    m_PendingMap = mapKey ? mapKey : "";
    m_PendingSinceTick = Clock().GetTickCount();
    m_MapChangePending = true;
}
