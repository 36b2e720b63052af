// music_player.h -- the game's music: the tracks of "music/" one after another in random order.
//
// Every 2 s of real time (thread 60 on the real-time scheduler) the player looks whether music
// plays; when none does and the game time is above 100 it starts another track, chosen with the
// game's unsynchronised generator and never the one played last when there are two or more. The
// track list is the folder's listing, sorted, made when the player is. Nothing is scheduled when
// music is switched off, the folder is empty or the editor runs.
#pragma once

#include "engine/core/errors.h"  // ERR_WHATAMESS: no sound manager
#include "object/threadable.h"
#include "session/presentation.h"

#include <string>
#include <vector>

class CRandom;

constexpr uint32_t kThreadMusic = 60;
constexpr uint32_t kMusicCheckMs = 2000;
constexpr uint32_t kMusicFirstGameTime = 100;

// What the player needs of the sound and the game (the program's by default).
class IZRMusicHost {
public:
    virtual ~IZRMusicHost() = default;
    virtual bool HasSound() = 0;
    virtual bool MusicOn() = 0;
    virtual bool MusicPlaying() = 0;
    virtual ErrName PlaySound(const char* path) = 0;
    virtual uint32_t GameTime() = 0;
    virtual bool Editor() = 0;
    virtual CRandom* Random() = 0;
};

class CZRMusicPlayer : public CZRThreadable, public IZRMapScopeObject {
public:
    // On the scheduler (null: the game's real-time one), the tracks of `folder`, the host (null:
    // the program's).
    explicit CZRMusicPlayer(CZRThreadManager* scheduler = nullptr, const char* folder = "music/",
                            IZRMusicHost* host = nullptr);
    ~CZRMusicPlayer() override;
    uint32_t GetMaxThreads() override { return 1; }
    void Start() override;
    void OnThread(ThreadEntry* entry) override;
    void PlayNext();
    ErrName PlayTrack(const char* path);

    const std::vector<std::string>& Tracks() const { return m_Tracks; }
    int32_t LastIndex() const { return m_Last; }
    bool Armed() const { return m_Armed; }

private:
    IZRMusicHost* m_Host;
    std::vector<std::string> m_Tracks;
    int32_t m_Last = -1;
    bool m_Armed = false;
};

// The program's host over the sound manager and the current game.
IZRMusicHost& ProgramMusicHost();
