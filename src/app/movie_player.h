// movie_player.h -- an Ogg Theora movie played in real time: its pictures drawn by the window
// that shows it, its sound through the program's mixer.
//
// The clock is the sound's: the frames the mixer has played (between two of the device's pulls
// the wall clock fills in, at most 50 ms ahead). Without sound -- no mixer, no sound stream, or
// once the sound has played out -- the wall clock goes on from where the sound left it. A device
// that stops taking frames for a second while some are queued loses the sound (logged once) and
// the wall clock takes over, so a movie always ends.
//
// A picture is drawn when the clock reaches its frame; one whose successor is due as well is
// decoded (the next pictures build on it) but not drawn, and counted as dropped. The movie has
// finished once its last picture's time has passed and its sound has played out.
//
// The sound is decoded about half a second ahead into a stream of the mixer. While any movie
// player exists the program starts no music of its own (program_sound.h).
#pragma once

#include "app/splash_screen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAudioMixer;
class CBitmap;
class CMovieReader;

class COggMoviePlayer : public CMoviePlayer {
public:
    // The wall clock in milliseconds (any origin).
    using Clock = std::function<int64_t()>;

    // Opens the movie (a mounted path) for a window of width x height and decodes its first
    // picture; null with the reason in *why when it cannot be played. `mixer` null: silent.
    static std::unique_ptr<COggMoviePlayer> Open(const char* path, int32_t width, int32_t height, CAudioMixer* mixer,
                                                 Clock clock, std::string* why);
    ~COggMoviePlayer() override;

    void Play(bool wait) override;
    void Pause(bool wait) override;
    void Stop(bool wait) override;
    bool IsRunning(uint32_t timeoutMs) override { return (void)timeoutMs, m_State == 2; }
    bool IsPaused(uint32_t timeoutMs) override { return (void)timeoutMs, m_State == 1; }
    bool IsStopped(uint32_t timeoutMs) override { return (void)timeoutMs, m_State == 0; }
    bool IsFinished() override;
    bool Advance() override;
    uint32_t NextFrameDelay() override;
    void Draw(CDC* dc, const TRect16& area) override;

    // Where the picture goes in a window at (0, 0).
    const TRect16& PictureRect() const { return m_Dest; }
    // The picture last drawn (555, the size of PictureRect), or null before the first.
    const CBitmap* Picture() const;
    // The movie's time in milliseconds.
    int64_t Position();
    uint32_t FramesShown() const { return m_Shown; }
    uint32_t FramesDropped() const { return m_Dropped; }
    // The frame number last drawn, -1 before the first.
    int64_t FrameShown() const { return m_FrameShown; }
    bool HasSound() const { return m_Bus >= 0; }

private:
    COggMoviePlayer() = default;
    void FeedSound();
    void LoseSound(const char* why);
    void ShowPending();

    std::unique_ptr<CMovieReader> m_Reader;
    std::string m_Path;
    Clock m_Clock;
    int m_State = 0;
    TRect16 m_Dest{1, 1, 0, 0};
    std::unique_ptr<CBitmap> m_Frame;
    bool m_HavePicture = false;
    bool m_HoldsSound = false;  // the program's own sound held while this player exists

    // The video side: a decoded picture waiting for its time.
    bool m_Pending = false;
    int64_t m_PendingFrame = 0;
    bool m_VideoEnded = false;
    int64_t m_LastFrame = -1;
    int64_t m_FrameShown = -1;
    uint32_t m_Shown = 0, m_Dropped = 0;

    // The clock: the position and the wall time of its last anchor.
    int64_t m_Position = 0;
    int64_t m_WallAnchor = 0;
    bool m_Started = false;

    // The sound side.
    CAudioMixer* m_Mixer = nullptr;
    int m_Bus = -1;
    uint32_t m_Rate = 0;
    uint16_t m_Channels = 0;
    bool m_SoundEof = false;
    bool m_SoundMaster = false;  // the sound's frames are the clock
    uint64_t m_Played = 0;
    int64_t m_PlayedWall = 0;  // wall time when m_Played last changed
    std::vector<int16_t> m_Waiting;  // decoded, not yet taken by the mixer
};
