// music_system.h -- the engine side of sound: channels with their own volume and pan, sounds
// loaded from ".wav" and ".ogg" files, and the notices of sounds that start, loop, end or stop.
//
// The one CMusicSystem owns a fixed array of 101 channel slots, filled from slot 0 without gaps;
// slot 100 is never filled, so an empty slot always ends a scan. A channel plays one sound at a
// time on its own mixer bus: a newly started sound replaces whatever plays there. Every sound
// started on a channel is linked at the head of the channel's list (the head is the current
// sound) and stays there until its end notice, until its channel is stopped or until the
// channel goes. Sounds started with the primary flag (music) are at most one at a time; the
// others are secondary and play side by side on their own channels.
//
// Threads and locks. Every operation of this file runs under the music lock, a re-entrant lock
// that lives for the whole process. The audio device's thread only mixes (it takes no lock of
// this file and calls nothing of the game) and queues the notices. A notification thread waits
// for new notices (1000 ms at a time) and posts one engine event; on the main thread that event
// runs DeliverNotifications, which calls OnSegmentEvent under the music lock for every notice
// and then removes the ended sound from its channel. Lock order: the music lock, then the
// memory manager's (the Ogg stream takes it), then the mixer's; never the other way.
//
// Without a successful Init there is no device, no thread and no channel: sound stays silent.
// Sound is local: nothing here reaches synchronised game state.
#pragma once

#include "engine/core/crit_sect.h"
#include "engine/core/errors.h"
#include "engine/core/object.h"
#include "platform/audio_mixer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CEventQueue;
class CMusicChannel;
class IAudioOutput;

// Flags of CMusicChannel::Play.
enum : uint32_t {
    MUSIC_PLAY_SECONDARY = 0x80,     // toggled by Play: pass it for a primary sound, 0 for a secondary one
    MUSIC_PLAY_LOOP = 0x80000000u,   // the sound repeats without end
};

// Notice options handed to OnSegmentEvent.
enum : uint32_t {
    MUSIC_SEGMENT_START = 0,
    MUSIC_SEGMENT_END = 1,
    MUSIC_SEGMENT_LOOP = 3,
    MUSIC_SEGMENT_ABORT = 4,
};

// The engine event the notification thread posts to the main thread.
constexpr uint32_t kMusicNoticeEvent = 0x2DF5A00;

// The lock around every operation of the music system, its channels and sounds.
CCritSect& GetMusicLock();

// One sound: the clip decoded from its file (the "segment"), its loop flag and its place in a
// channel's list. Each load gets a segment number of its own, never reused in the process.
class CMusicSound {
public:
    CMusicSound() = default;
    CMusicSound(const CMusicSound&) = delete;
    CMusicSound& operator=(const CMusicSound&) = delete;
    virtual ~CMusicSound();

    // Loads the file, chosen by its last four characters in any case: ".ogg" through the Ogg
    // stream, ".wav" through the file stream. A file that does not open, an unknown ending or
    // data that cannot be read logs "DirectMusic error: Cannot create stream: NAME" and the error
    // name, and answers it ("SOUNDFAIL" when the stream could not be made at all); the sound
    // keeps what it held.
    virtual ErrName Load(const char* fileName);
    // Whether the sound can play on the channel's bus: "SOUNDFAIL" when nothing is loaded or the
    // channel has no bus.
    virtual ErrName Download(CMusicChannel* channel);
    virtual ErrName Unload(CMusicChannel* channel);
    // Repeats without end when set; "SOUNDFAIL" when nothing is loaded.
    virtual ErrName SetLoop(bool loop);

    // 0 when nothing is loaded.
    uint64_t Segment() const { return m_SegmentId; }
    const TAudioClip* Clip() const { return m_Segment.get(); }
    bool Loops() const { return m_Loop; }
    const std::string& Name() const { return m_Name; }
    CMusicSound* Next() const { return m_pNext.get(); }

private:
    friend class CMusicChannel;
    friend class CMusicSystem;

    std::shared_ptr<const TAudioClip> m_Segment;
    uint64_t m_SegmentId = 0;
    bool m_Loop = false;
    bool m_Linked = false;
    std::unique_ptr<CMusicSound> m_pNext;
    std::string m_Name;
};

class CMusicChannel {
public:
    explicit CMusicChannel(uint16_t type) : m_Type(type) {}
    CMusicChannel(const CMusicChannel&) = delete;
    CMusicChannel& operator=(const CMusicChannel&) = delete;
    // Removes every sound, then frees the bus.
    virtual ~CMusicChannel();

    // The kind of bus for a channel type; the type itself here. 30000 or more: the kind is the
    // result minus 30000 (two channel types may share one kind).
    virtual int32_t GetPathType(uint16_t channelType) { return channelType; }

    // Plays the sound on this channel, replacing what plays there, and links it at the head of
    // the list, which takes it over (`sound` is null afterwards). Bit 31 of the flags makes it
    // loop; the flags are XORed with MUSIC_PLAY_SECONDARY, so 0 plays a secondary sound and
    // MUSIC_PLAY_SECONDARY a primary one. On failure the error is logged and answered, and the
    // caller keeps the sound.
    ErrName Play(std::unique_ptr<CMusicSound>& sound, uint32_t flags);
    // Unlinks the sound from this channel's list and deletes it; "SOUNDFAIL" (logged) when it is
    // not on the channel.
    ErrName RemoveSound(CMusicSound* sound);
    // Hundredths of a decibel, at once; "AUDIO_NOTINIT" without a bus.
    ErrName SetVolume(int32_t volume);
    // -10000 (left) to 10000 (right); "AUDIO_NOTINIT" without a bus.
    ErrName SetPan(int32_t pan);

    // The current sound, the head of the list (null when empty).
    CMusicSound* Sounds() const { return m_pSounds.get(); }
    CMusicSound* FindSound(uint64_t segment) const;
    uint16_t Type() const { return m_Type; }
    int32_t PathType() const { return m_PathType; }
    int Bus() const { return m_Bus; }

private:
    friend class CMusicSystem;

    int m_Bus = -1;
    int32_t m_PathType = 0;
    std::unique_ptr<CMusicSound> m_pSounds;
    uint16_t m_Type;
};

class CMusicSystem : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    static constexpr int kChannelSlots = 101;
    static constexpr uint16_t kNoChannel = 0xFFFF;

    // Becomes the music system (GetMusicSystem); opens nothing yet.
    CMusicSystem();
    CMusicSystem(const CMusicSystem&) = delete;
    CMusicSystem& operator=(const CMusicSystem&) = delete;
    // Deletes the channels, closes the device, stops and joins the notification thread.
    ~CMusicSystem() override;

    // Opens the audio device (SDL's choice of driver) and starts the notification thread. On
    // failure logs "DirectMusic error: AUDIO_NODEVICE" and answers it; nothing stays open.
    ErrName Init();
    // The same with a named SDL driver and device ("disk" and an output file, for instance).
    ErrName InitWithDriver(const char* driver, const char* device);
    // Without a device: frames move only when the caller mixes them (Mixer()->Mix), for tests and
    // tools that render without a clock.
    ErrName InitOffline();
    bool IsInitialised() const { return m_Mixer != nullptr; }
    // Null before Init.
    CAudioMixer* Mixer() const { return m_Mixer.get(); }
    // While held, the device mixes nothing, so that sounds started meanwhile begin on the same
    // frame (music and its ambience, a chord of effects). Each hold needs its release.
    void HoldOutput(bool hold);

    virtual std::unique_ptr<CMusicChannel> NewChannel(uint16_t type);
    // Appends `count` channels of the type after the last filled slot. On a failure logs
    // "DirectMusic error: NAME" and "DirectMusic: Error creating channel" and answers the name;
    // the channels made before stay. Count 0 makes nothing and answers null.
    virtual ErrName CreateChannels(uint16_t type, uint16_t count);
    // The first channel of the type whose list is empty, or null.
    virtual CMusicChannel* FindIdleChannel(uint16_t type);
    // The first channel holding a sound of the segment, or null.
    virtual CMusicChannel* FindChannelBySegment(uint64_t segment);
    // Stops the channel's current sound and removes every sound of its list; the channel stays.
    // An empty slot, an index past the slots or an empty list: nothing.
    virtual void StopChannel(uint16_t index);
    virtual void StopChannelsOfType(uint16_t type);
    // Called on the main thread, under the music lock, for every notice; channel and sound are
    // null when no channel holds the segment any more. It may start and stop sounds.
    virtual void OnSegmentEvent(uint32_t option, CMusicChannel* channel, CMusicSound* sound);

    CMusicChannel* GetChannel(uint16_t index) const {
        return index < kChannelSlots ? m_Channels[index].get() : nullptr;
    }

    // Hands every waiting notice to OnSegmentEvent in order; a sound whose end it reports is
    // then removed from its channel. Main thread only.
    void DeliverNotifications();
    // The engine queue on which the notification thread asks the main thread to deliver (null:
    // none, and the owner calls DeliverNotifications itself).
    void SetEventQueue(CEventQueue* queue);

private:
    class CNoticeTarget;

    ErrName StartWith(std::unique_ptr<IAudioOutput> output);
    void NotificationThread();
    void HandleNotice(const TAudioNotice& notice);

    std::unique_ptr<CAudioMixer> m_Mixer;
    std::unique_ptr<IAudioOutput> m_Output;
    std::unique_ptr<CMusicChannel> m_Channels[kChannelSlots];

    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::unique_ptr<CNoticeTarget> m_Target;
    std::mutex m_PostLock;  // guards m_Queue and m_Posted between the thread and the main thread
    CEventQueue* m_Queue = nullptr;
    bool m_Posted = false;
};

// The one music system, or null.
CMusicSystem* GetMusicSystem();
