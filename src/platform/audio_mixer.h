// audio_mixer.h -- the program's own mixer: buses that each play one PCM clip at a time, mixed
// into 44.1 kHz stereo signed 16-bit frames for the audio device.
//
// A bus has a volume in hundredths of a decibel (gain 10^(volume / 2000)) and a pan from -10000
// (left) to 10000 (right), applied as an attenuation of the other side by |pan| hundredths of a
// decibel, so pan 10000 silences the left side. Clips of any rate are resampled by linear
// interpolation; mono clips go to both sides. The sum of all buses saturates at the 16-bit range
// instead of wrapping.
//
// A bus may instead play a stream: PCM that the main thread queues piece by piece as it decodes it
// (a movie's sound). A stream that runs dry plays silence and holds its place until more comes;
// once its source has ended (EndStream) it plays out what is queued and stops. Streams queue no
// notices: their owner reads how far they have played (StreamState), which is the clock it keeps
// its pictures to. A paused bus, clip or stream, mixes nothing and keeps its place.
//
// Threads: the device's thread calls Mix; the main thread starts, stops and sets the buses. One
// mutex guards the buses and is held only for a short mix or a field update; it takes no other
// lock but the notice queue's. Voice notices (start, end, loop, abort) are queued under that
// second mutex, always taken after the first; waiting for notices holds only the second. Clips
// are released on the main thread only (when a bus gets a new clip or is closed), never by Mix.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Interleaved signed 16-bit samples of one or two channels at `rate` frames per second.
struct TAudioClip {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint64_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// What a notice says about a voice, by its cookie.
enum : uint8_t {
    AUDIO_NOTICE_START = 0,  // the voice was started
    AUDIO_NOTICE_END = 1,    // a voice that does not loop reached its end
    AUDIO_NOTICE_LOOP = 3,   // a looping voice went back to its start
    AUDIO_NOTICE_ABORT = 4,  // the voice was stopped or replaced before its end
};

struct TAudioNotice {
    uint64_t cookie = 0;
    uint8_t kind = 0;
};

class CAudioMixer {
public:
    static constexpr uint32_t kOutputRate = 44100;
    static constexpr int kMaxBuses = 128;
    static constexpr size_t kNoticeCapacity = 4096;

    CAudioMixer();
    CAudioMixer(const CAudioMixer&) = delete;
    CAudioMixer& operator=(const CAudioMixer&) = delete;
    ~CAudioMixer();

    // A free bus at volume 0 and pan 0, or -1 when all kMaxBuses are open.
    int OpenBus();
    // Stops the bus's voice (an abort notice when it was playing) and frees the bus.
    void CloseBus(int bus);
    bool IsOpen(int bus) const;

    // Both take effect at the next mixed frame.
    void SetVolume(int bus, int32_t volume);
    void SetPan(int bus, int32_t pan);
    // The bus's gains for the left and right side, for tests.
    void GetGains(int bus, float* left, float* right) const;

    // Starts `clip` on the bus from its first frame, replacing whatever plays there (an abort
    // notice for it). A primary voice also stops the primary voice of every other bus: one
    // primary plays at a time. Queues the start notice. False when the bus is not open or the
    // clip is null (nothing changes).
    bool Play(int bus, std::shared_ptr<const TAudioClip> clip, uint64_t cookie, bool loop, bool primary);
    // Stops the bus's voice when it is the one of `cookie` (an abort notice); otherwise nothing.
    void Stop(int bus, uint64_t cookie);
    // Whether the bus's voice is still playing.
    bool IsPlaying(int bus) const;

    // Starts a stream on the bus (replacing its voice, an abort notice for a clip that played) at
    // `rate` frames per second, 1 or 2 channels, queueing at most `capacity` frames at a time.
    // False when the bus is not open or the format is not one of those.
    bool PlayStream(int bus, uint32_t rate, uint16_t channels, uint32_t capacity);
    // Appends up to `frames` frames of interleaved samples; answers how many were taken (0 when
    // the bus plays no stream or its queue is full).
    size_t QueueStream(int bus, const int16_t* samples, size_t frames);
    // No more frames will come: the stream ends once what is queued has played.
    void EndStream(int bus);
    struct TStreamState {
        uint64_t played = 0;   // input frames played since PlayStream
        uint32_t queued = 0;   // input frames waiting
        bool playing = false;  // false once an ended stream has played out (or without a stream)
    };
    TStreamState StreamState(int bus) const;
    // A paused bus mixes nothing and keeps its place.
    void SetPaused(int bus, bool paused);

    // Writes `frames` stereo frames (left, right) into `out`. Any thread; the device's calls it.
    void Mix(int16_t* out, uint32_t frames);
    // How many frames Mix has written since the mixer was made, and how many of them were not
    // silent (a sample of either side other than 0): what a caller waits on to know that sound
    // has reached the device, however long a loaded computer keeps the device's thread waiting.
    uint64_t MixedFrames() const;
    uint64_t AudibleFrames() const;

    // Moves up to `max` waiting notices, oldest first, into `out`; answers how many.
    size_t TakeNotices(TAudioNotice* out, size_t max);
    // Waits until a notice has been queued since the caller last saw `*seen` (updated), until
    // `timeout` passes or Wake has been called. Answers whether new notices were queued.
    bool WaitForNotices(uint64_t* seen, std::chrono::milliseconds timeout);
    // Ends the current wait and every later one at once (for shut-down).
    void Wake();
    // Notices lost because the queue was full.
    uint64_t DroppedNotices() const;

private:
    struct TBus {
        bool open = false;
        bool playing = false;
        bool loop = false;
        bool primary = false;
        int32_t volume = 0;
        int32_t pan = 0;
        float gainLeft = 1.0f;
        float gainRight = 1.0f;
        std::shared_ptr<const TAudioClip> clip;
        uint64_t cookie = 0;
        uint64_t position = 0;  // in input frames, 32.32 fixed point
        uint64_t step = 0;      // input frames per output frame, 32.32
        bool paused = false;
        // A stream: a ring of queued frames; `position` counts from its oldest frame.
        bool stream = false;
        bool streamEnded = false;
        uint16_t streamChannels = 0;
        std::vector<int16_t> ring;
        uint32_t ringFrames = 0;  // capacity
        uint32_t ringHead = 0;    // the oldest queued frame
        uint32_t ringCount = 0;
        uint64_t streamPlayed = 0;
    };

    void UpdateGains(TBus& bus);
    void StopLocked(TBus& bus);
    // Adds `frames` frames of the bus into the float accumulator; answers false when the voice ended.
    bool MixBus(TBus& bus, float* acc, uint32_t frames);
    // The same for a stream; answers false once an ended stream has played out.
    bool MixStream(TBus& bus, float* acc, uint32_t frames);
    void PushNotice(uint64_t cookie, uint8_t kind);

    mutable std::mutex m_Lock;
    TBus m_Buses[kMaxBuses];
    std::vector<float> m_Accumulator;
    uint64_t m_MixedFrames = 0;
    uint64_t m_AudibleFrames = 0;

    mutable std::mutex m_NoticeLock;
    std::condition_variable m_NoticeWake;
    std::vector<TAudioNotice> m_Notices;  // a ring of kNoticeCapacity
    size_t m_NoticeHead = 0;
    size_t m_NoticeCount = 0;
    uint64_t m_NoticeSerial = 0;
    bool m_Woken = false;
    uint64_t m_Dropped = 0;
};
