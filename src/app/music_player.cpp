/*
 * Keeps background music going by checking at intervals whether a track is still playing. The
 * constructor lists the folder's tracks once, Start arms a scheduler thread if music can play, and
 * OnThread calls PlayNext when the music has stopped. Sound, settings and game time are asked of a
 * host, whose default version looks up the program's globals afresh on each call.
 */
#include "app/music_player.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "sound/sound_manager.h"

#include <algorithm>


namespace music_player_detail {

constexpr uint32_t kMusicInvalidThread = 0x12345678u;

class CProgramMusicHost : public IZRMusicHost {
public:
    bool HasSound() override { return g_pSoundManager != nullptr; }
    bool MusicOn() override { return g_pSoundManager && g_pSoundManager->IsSoundOn() && g_pSoundManager->IsMusicOn(); }
    bool MusicPlaying() override { return g_pSoundManager && g_pSoundManager->CountPlaying(kSoundMusic) > 0; }
    // Uses the sound manager without a test, so HasSound must be asked first, as PlayTrack does.
    ErrName PlaySound(const char* path) override {
        return g_pSoundManager->CreateSound(path, 500, kSoundMusic, -1, -1, 0, 100);
    }
    uint32_t GameTime() override {
        CZRBasicGame* g = GetCurrentGame();
        // Without a game the time stays 0, which keeps OnThread from starting a track.
        return g ? g->Clock().GetGameTime() : 0;
    }
    bool Editor() override {
        CZRBasicGame* g = GetCurrentGame();
        return GetShell().editorMode || (g && g->IsEditor());
    }
    CRandom* Random() override {
        CZRBasicGame* g = GetCurrentGame();
        return g ? &g->NormalRandom() : nullptr;
    }
};

// The name is appended directly, so `folder` must end in its separator. The find calls return zero
// on success; a folder that cannot be listed gives an empty list.
std::vector<std::string> ListTracks(const char* folder) {
    std::vector<std::string> tracks;
    TFindData fd;
    if (!FileFindFirst(&fd, folder)) {
        do {
            if (!fd.name || !*fd.name || (fd.attributes & FILE_ATTR_DIRECTORY)) continue;
            tracks.push_back(std::string(folder) + fd.name);
        } while (!FileFindNext(&fd));
    }
    FileFindClose(&fd);
    // The listing's order is the file system's: sorted, every computer plays the same list.
    std::sort(tracks.begin(), tracks.end());
    return tracks;
}

}  // namespace music_player_detail

using namespace music_player_detail;

IZRMusicHost& ProgramMusicHost() {
    static CProgramMusicHost host;
    return host;
}

CZRMusicPlayer::CZRMusicPlayer(CZRThreadManager* scheduler, const char* folder, IZRMusicHost* host)
    : CZRThreadable(scheduler ? scheduler : GetGameScheduler(2), true, false),
      m_Host(host ? host : &ProgramMusicHost()), m_Tracks(ListTracks(folder)) {}

CZRMusicPlayer::~CZRMusicPlayer() {
    if (m_Armed) KillThread(kThreadMusic);
}

void CZRMusicPlayer::Start() {
    IZRMapScopeObject::Start();
    AllocThreadSlots();
    // Tested only here: music switched on later does not arm a player already started.
    if (m_Host->MusicOn() && !m_Tracks.empty() && !m_Host->Editor() && GetScheduler()) {
        m_Armed = true;
        Schedule(kThreadMusic, 0);
    }
}

void CZRMusicPlayer::OnThread(ThreadEntry* entry) {
    if (entry->id == kMusicInvalidThread) {
        LogMessage("Invalid thread ID: %d", static_cast<int>(entry->id));
        return;
    }
    if (entry->id != kThreadMusic) return;
    if (!m_Host->MusicPlaying() && m_Host->GameTime() > kMusicFirstGameTime) PlayNext();
    // Runs whether or not a track began, so after a failed start the next check tries again.
    Reschedule(entry, kMusicCheckMs);
}

void CZRMusicPlayer::PlayNext() {
    if (m_Tracks.empty()) return;
    // A single track is handled apart because the random loop below could never draw a different
    // one and would not end.
    if (m_Tracks.size() == 1) {
        PlayTrack(m_Tracks[0].c_str());
        m_Last = 0;
        return;
    }
    CRandom* random = m_Host->Random();
    const int32_t last = static_cast<int32_t>(m_Tracks.size()) - 1;
    int32_t i = m_Last;
    // Never the same track twice in a row; without a generator the next one in the list.
    if (random) {
        while (i == m_Last) i = random->Random(0, last);
    } else {
        // With three tracks, 1 is followed by 2, and 2 wraps to 0.
        i = m_Last >= last ? 0 : m_Last + 1;
    }
    PlayTrack(m_Tracks[static_cast<size_t>(i)].c_str());
    m_Last = i;
}

ErrName CZRMusicPlayer::PlayTrack(const char* path) {
    if (!m_Host->HasSound()) return ERR_WHATAMESS;
    return m_Host->PlaySound(path);
}
