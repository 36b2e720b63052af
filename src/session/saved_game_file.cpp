#include "session/saved_game_file.h"

#include "engine/core/crash_report.h"
#include "engine/core/crc32.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/core/le.h"
#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "game/map/map.h"
#include "game/map/settlement_base.h"
#include "game/objects/map_obj.h"
#include "game/world/ports/network.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_file_blob.h"
#include "object/persist_stream_bin.h"
#include "object/persistent.h"
#include "object/threadable.h"
#include "script/script_engine.h"
#include "script/script_value.h"
#include "session/adventure_pack.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_persist.h"
#include "session/game_settings.h"
#include "session/presentation.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace saved_game_file_detail {

std::string g_LastLoadedPath;

// A language index that the language list can take: none (-1) or one of its folders.
bool IsKnownLanguage(const TLanguageState& state) {
    if (state.index == -1) return true;
    return state.index >= 0 && static_cast<size_t>(state.index) < GetLanguageList()->GetLanguages().size();
}

// Objects of a failed load that nothing can hold and that have no place in the handle table (a
// command or a building whose own read failed, or that its reader refused) go while everything
// they may have linked themselves into (the map's slots, a settlement) still stands, before the
// game ends. Those standing in the handle table are left to DeleteLooseObjects. Answers what went.
std::unordered_set<const CZRPersistent*> DeleteUnheldObjects(const CZRPersistStreamLoad& load) {
    std::unordered_set<const CZRPersistent*> gone;
    for (CZRPersistent* unheld : load.UnheldObjects()) {
        auto* h = ZrCast<CHandleObject>(PersistentAsObject(unheld));
        if (h && h->GetHandle() != kNoHandle && GetHandleObject(h->GetHandle()) == h) continue;
        if (auto* threads = ZrCast<CZRThreadable>(PersistentAsObject(unheld))) threads->KillAllThreads();
        gone.insert(unheld);
        delete unheld;
    }
    return gone;
}

// After a failed load has ended its game, the objects the stream made that no owner took and
// that still stand in the handle table go now: map objects (which take their paths, commands,
// items and fire with them) first, then settlements (their holders and stores), then the rest.
// Each pass takes them in the order of their handles. A deletion frees the handles of what it
// took along and makes nothing, so each candidate of a pass's one search of the table is deleted
// only while it still stands in its slot. `gone`: what DeleteUnheldObjects deleted already.
void DeleteLooseObjects(const std::vector<CZRPersistent*>& loaded, const std::unordered_set<const CZRPersistent*>& gone) {
    std::unordered_set<const CZRPersistent*> made;
    for (const CZRPersistent* p : loaded)
        if (p && !gone.count(p)) made.insert(p);
    auto pass = [&](auto accept) {
        std::vector<std::pair<uint32_t, CHandleObject*>> found;
        for (uint32_t h = NextUsedHandle(0, kNoHandle); h < kNoHandle; h = NextUsedHandle(h + 1, kNoHandle)) {
            auto* object = static_cast<CHandleObject*>(GetHandleObject(h));
            if (!object || !made.count(object) || IsScriptBlockHandle(static_cast<uint16_t>(h))) continue;
            if (accept(PersistentAsObject(object))) found.emplace_back(h, object);
        }
        for (const auto& [h, object] : found) {
            if (GetHandleObject(h) != object || !made.count(object)) continue;
            made.erase(object);
            delete object;
        }
    };
    pass([](CObject* o) { return ZrCast<CZRMapObj>(o) != nullptr; });
    pass([](CObject* o) { return ZrCast<CZRSettlementBase>(o) != nullptr; });
    pass([](CObject*) { return true; });
}

// The game and what it made go, as after a game's normal end: End when its start ran, DoneGame,
// then the object. `load`: the stream of a failed load, whose unheld objects go before the game
// ends and whose loose objects go before the schedulers they may still name.
void DiscardGame(CZRBasicGame* game, bool started, CZRPersistStreamLoad* load = nullptr) {
    if (!game) return;
    std::unordered_set<const CZRPersistent*> gone;
    if (load) gone = DeleteUnheldObjects(*load);
    if (started || game->mapLoaded) game->End();
    if (load) DeleteLooseObjects(load->LoadedObjects(), gone);
    game->DoneGame();
    SetBasicGame(nullptr);
}

// Clears a flag when the scope ends, whichever way it ends.
class CClearOnExit {
public:
    explicit CClearOnExit(std::function<void()> clear) : m_Clear(std::move(clear)) {}
    ~CClearOnExit() { m_Clear(); }
    CClearOnExit(const CClearOnExit&) = delete;
    CClearOnExit& operator=(const CClearOnExit&) = delete;

private:
    std::function<void()> m_Clear;
};

// Whether the stream can say how much of it remains and that is no more than a saved game holds.
bool RestFitsInMemory(CZRPersistStream& s) {
    CZRPersistPort* port = s.GetPort();
    return port && port->Remaining() != UINT64_MAX && port->Remaining() <= kMaxSavedGameSize;
}

// Reads everything that remains of the stream (RestFitsInMemory said it may).
std::string ReadRestOfStream(CZRPersistStream& s) {
    std::string rest(static_cast<size_t>(s.GetPort()->Remaining()), '\0');
    if (!rest.empty()) s.PersistMemory(rest.data(), static_cast<uint32_t>(rest.size()), "body");
    return rest;
}

// Compares the check word with everything that remains of the stream, then lets the stream read
// those bytes from memory.
void CheckRestOfStream(CZRPersistStream& s, uint32_t check) {
    if (!RestFitsInMemory(s)) throw CZRPersistException(ERR_INVALIDFORMAT);
    std::string rest = ReadRestOfStream(s);
    if (Crc32(rest.data(), rest.size()) != check) {
        NoteFailure("its check value does not match its %zu bytes: the file is damaged or cut", rest.size());
        throw CZRPersistException(ERR_BADFILEFORMAT);
    }
    s.AttachPort(std::make_unique<CZRMemPersistPort>(std::move(rest)));
}

void PersistLanguage(CZRPersistStream& s, TLanguageState& language) {
    s.PersistInt(language.index, "Language_index");
    s.PersistInt(language.found, "Language_found");
}

}  // namespace saved_game_file_detail

void ReadSavedGameHead(CZRPersistStream& s, TSavedGameHead* head, bool withSeason) {
    uint32_t magic = 0;
    s.PersistDword(magic, "magic");
    if (magic != kSavedGameMagic) throw CZRPersistException(ERR_INVALIDFORMAT);
    s.PersistDword(head->version, "version");
    // Newer files have a layout this build does not know; older ones carry state it cannot read.
    if (head->version < kOldestSavedGameVersion || head->version > kSavedGameVersion)
        throw CZRPersistException(ERR_INVALIDFORMAT);
    if (head->version >= kSavedGameCheckVersion) {
        uint32_t check = 0;
        s.PersistDword(check, "check");
        saved_game_file_detail::CheckRestOfStream(s, check);
    } else if (saved_game_file_detail::RestFitsInMemory(s)) {
        // A file without the check word is read from memory as well: the readers take it a few
        // bytes at a time, and a plain file would answer each with a read of its own.
        s.AttachPort(std::make_unique<CZRMemPersistPort>(saved_game_file_detail::ReadRestOfStream(s)));
    }
    if (head->version >= kSavedGameNativesVersion) {
        uint32_t natives = 0;
        s.PersistDword(natives, "natives");
        const uint32_t own = GetScriptEngine().NativeFingerprint();
        if (natives != own) {
            NoteFailure("it was saved by a build whose script functions differ (native table %08X, this build %08X): "
                        "its scripts would call the wrong functions",
                        natives, own);
            throw CZRPersistException(ERR_INVALIDFORMAT);
        }
    }
    GetWorld().State().loadedVersion = head->version;
    s.PersistInt(head->type, "gametype");
    if (head->type == kSavedGameAdventure) head->settings = std::make_unique<TZRGameAdvSettings>();
    else if (head->type == kSavedGameSingle) head->settings = std::make_unique<TZRGameSingleSettings>();
    else throw CZRPersistException(ERR_INVALIDFORMAT);
    head->settings->Persist(s);
    if (withSeason && head->version >= kSavedGameSeasonVersion)
        s.PersistInt(head->settings->gamedata.season, "season");
}

void WriteSavedGameHead(CZRPersistStream& s, int32_t type, TZRGameSettings& settings, int32_t season) {
    uint32_t magic = kSavedGameMagic, version = kSavedGameVersion;
    s.PersistDword(magic, "magic");
    s.PersistDword(version, "version");
    uint32_t check = 0;
    s.PersistDword(check, "check");
    uint32_t natives = GetScriptEngine().NativeFingerprint();
    s.PersistDword(natives, "natives");
    s.PersistInt(type, "gametype");
    settings.Persist(s);
    s.PersistInt(season, "season");
}

void SealSavedGame(std::string& bytes) {
    constexpr size_t kCheckAt = 8, kBodyAt = 12;
    if (bytes.size() < kBodyAt) return;
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    if (LoadLE32(raw) != kSavedGameMagic || LoadLE32(raw + 4) < kSavedGameCheckVersion) return;
    uint8_t check[4];
    StoreLE32(check, Crc32(raw + kBodyAt, bytes.size() - kBodyAt));
    bytes.replace(kCheckAt, 4, reinterpret_cast<const char*>(check), 4);
}

void DiscardRunningGame(CZRBasicGame* game, bool started) { saved_game_file_detail::DiscardGame(game, started); }

const std::string& GetLastLoadedSavedGamePath() { return saved_game_file_detail::g_LastLoadedPath; }
void ClearLastLoadedSavedGamePath() { saved_game_file_detail::g_LastLoadedPath.clear(); }

std::string ReadSavedGamePath(const char* path) {
    using namespace saved_game_file_detail;
    CZRPersistStreamLoad s;
    TSavedGameHead head;
    std::string gamePath;
    const ErrName err = PersistCatch([&] {
        s.Open(path);
        ReadSavedGameHead(s, &head, false);
        gamePath = head.settings->gamepath;
    });
    return err ? std::string() : gamePath;
}

void SaveGameToStream(CZRPersistStream& out) {
    using namespace saved_game_file_detail;
    CZRPersistStreamSave s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    CZRBasicGame* game = GetCurrentGame();
    if (!game) throw CZRPersistException(ERR_WHATAMESS);
    int32_t type = 0;
    if (game->IsKindOf("CZRGameAdv")) {
        type = kSavedGameAdventure;
    } else if (game->IsKindOf("CZRGameSingle")) {
        type = kSavedGameSingle;
    } else if (game->IsKindOf("CZRGameMultiplayer") && !GetWorld().Ports().network->HasConnectedPeers()) {
        // Alone once every peer has left (the lockstep transport's port): it goes on as a
        // single-player game.
        type = kSavedGameSingle;
    } else {
        throw CZRPersistException(ERR_WHATAMESS);
    }
    auto* settings = dynamic_cast<TZRGameSettings*>(GetShell().settings.get());
    CZRMap* map = GetWorld().GetMap();
    if (!settings || !map) throw CZRPersistException(ERR_WHATAMESS);
    // The restoring start builds an empty map of this size before the state fills it.
    const TRect& bounds = map->GetBounds();
    settings->sizex = bounds.right - bounds.left + 1;
    settings->sizey = bounds.bottom - bounds.top + 1;
    WriteSavedGameHead(s, type, *settings, game->gameDesc.season);
    // An adventure carries its store of the maps it left.
    if (type == kSavedGameAdventure) PersistAdventurePack(s);
    TLanguageState language = GetLanguageList()->GetPersistState();
    PersistLanguage(s, language);
    // The pause state is left alone: nothing the game writes depends on it, and a loaded game
    // starts paused whatever it was.
    game->Persist(s);
    std::string bytes = static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    SealSavedGame(bytes);
    if (bytes.size() > kMaxSavedGameSize) throw CZRPersistException(ERR_WHATAMESS);
    out.PersistMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "savedgame");
}

ErrName SaveStreamReplacing(const char* path, void (*write)(CZRPersistStream& stream)) {
    const std::string target = path ? path : "";
    const std::string temp = target + ".tmp";
    ErrName err = nullptr;
    {
        CZRPersistStreamSave s;
        err = PersistCatch([&] {
            s.Open(temp.c_str());
            write(s);
            s.Close();
        });
    }
    // The complete new file replaces the previous one in one step.
    if (!err) return FileCommitReplacing(temp.c_str(), target.c_str());
    if (FileExists(temp.c_str())) FileDelete(temp.c_str());
    return err;
}

ErrName SaveGame(const char* path) { return SaveStreamReplacing(path, SaveGameToStream); }

void LoadGameFromStream(CZRPersistStream& s) {
    using namespace saved_game_file_detail;
    // Everything before the game part is read and checked while the running game still plays.
    TSavedGameHead head;
    ReadSavedGameHead(s, &head);
    // An adventure's store of left maps is read beside the one in use; it takes that one's place
    // only once the running game has let go of it.
    const std::string packTemp = std::string(kAdventurePackFile) + ".load";
    CClearOnExit dropPackTemp([&packTemp] {
        if (FileExists(packTemp.c_str())) FileDelete(packTemp.c_str());
    });
    if (head.type == kSavedGameAdventure) PersistFileBlob(s, packTemp.c_str());
    // The file names the folder to mount: only a plain relative path under the file layer's root,
    // never an absolute path or one that climbs out of it.
    if (!IsSavedGameFolderName(head.settings->gamepath)) {
        NoteFailure("the game folder it names is not a plain relative path: %.200s", head.settings->gamepath.c_str());
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    TLanguageState language;
    PersistLanguage(s, language);
    if (!IsKnownLanguage(language)) throw CZRPersistException(ERR_INVALIDFORMAT);

    // From here on the running game gives way: it ends as a game ends, and the new game is set
    // up from scratch (InitGame) before its restoring start builds the empty map.
    TZRShell& shell = GetShell();
    DiscardGame(GetCurrentGame(), false);
    if (head.type == kSavedGameAdventure) {
        if (ErrName err = FileCommitReplacing(packTemp.c_str(), kAdventurePackFile)) throw CZRPersistException(err);
    }
    shell.settings = std::move(head.settings);
    // A restart of the loaded game starts anew from the settings it was saved with.
    shell.startedSettings.reset();
    TZRBasicGameSettings* settings = shell.settings.get();
    settings->restoring = 1;
    CClearOnExit clearRestoring([settings] { settings->restoring = 0; });
    if (ErrName err = CreateGameForSettings()) throw CZRPersistException(err);
    CZRBasicGame* game = GetCurrentGame();
    bool started = false;
    try {
        if (ErrName err = game->InitGame()) throw CZRPersistException(err);
        if (ErrName err = GetLanguageList()->SetPersistState(language)) throw CZRPersistException(err);
        if (ErrName err = game->Start(settings)) {
            started = true;  // a failed start may have mounted the folder or made the map
            throw CZRPersistException(err);
        }
        started = true;
        GetWorld().State().loading = true;
        CClearOnExit clearLoading([] { GetWorld().State().loading = false; });
        game->Persist(s);
    } catch (const CZRPersistException&) {
        // Nothing half-read stays: the new game goes as a failed start goes.
        DiscardGame(game, started, dynamic_cast<CZRPersistStreamLoad*>(&s));
        throw;
    }
}

ErrName LoadGame(const char* path) {
    saved_game_file_detail::g_LastLoadedPath = path ? path : "";
    ClearFailureNote();
    CZRPersistStreamLoad s;
    const ErrName err = PersistCatch([&] {
        s.Open(path);
        LoadGameFromStream(s);
        s.Close();
    });
    if (err == ERR_BADFILEFORMAT)
        LogMessage("Saved game %s is damaged: its check value does not match its bytes", path ? path : "");
    // A crash report names the saved game the running game came from.
    CrashReportSetLastSavedGame(err ? nullptr : path, err ? 0 : static_cast<int32_t>(GetWorld().State().loadedVersion));
    return err;
}

ErrName SaveThumbnail(const char* path) {
    CBitmap screen;
    if (!GetPresentation().DrawViewPicture(screen) || screen.Width() <= 0 || screen.Height() <= 0) return ERR_BADPARAMS;
    CBitmap thumb;
    if (ErrName err = thumb.Create(kThumbnailWidth, kThumbnailHeight, PIXEL_555, nullptr, 1)) return err;
    if (!thumb.Lock()) return ERR_BMPNOMEM;
    if (!screen.Lock()) {
        thumb.Unlock();
        return ERR_BMPNOMEM;
    }
    for (int32_t y = 0; y < kThumbnailHeight; ++y)
        for (int32_t x = 0; x < kThumbnailWidth; ++x)
            thumb.SetPixel(x, y, screen.GetPixel(x * screen.Width() / kThumbnailWidth, y * screen.Height() / kThumbnailHeight));
    screen.Unlock();
    thumb.Unlock();
    return WriteBitmapPath(path, &thumb, 1);
}
