/*
 * Mixes the open buses into interleaved 16-bit stereo. Play and PlayStream load a bus under
 * m_Lock; Mix then walks the buses chunk by chunk, MixBus or MixStream adds each playing one into
 * the shared float accumulator, and only the finished sum is rounded and clamped. Each bus carries
 * a 32.32 fixed-point position that advances by its step per output frame, so a voice resumes
 * exactly where the last chunk left it. Clip voices report through PushNotice into a second ring
 * with its own lock, which TakeNotices empties while WaitForNotices sleeps on its serial number.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio_mixer_detail {

// Frames mixed per pass through the float accumulator.
constexpr uint32_t kChunk = 512;
constexpr uint64_t kOne = 1ull << 32;  // one input frame in 32.32 fixed point
// 2^-32: turns the low 32 bits of a position into the weight of the next input frame, so
// 0x80000000 gives 0.5.
constexpr float kFracScale = 1.0f / 4294967296.0f;
constexpr int32_t kPanLimit = 10000;

// Hundredths of a decibel to an amplitude factor: 0 gives 1, -2000 gives 0.1, and positive values
// amplify.
float GainOf(int32_t hundredthsOfDb) { return static_cast<float>(std::pow(10.0, hundredthsOfDb / 2000.0)); }

// The limits are tested before the conversion because a sum such as 40000 does not fit in int16_t;
// it becomes 32767. Values in range are rounded, not truncated.
inline int16_t Saturate(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::lrint(v));
}

}  // namespace audio_mixer_detail

using namespace audio_mixer_detail;

// Both buffers get their full size here and keep it, so neither mixing nor queueing a notice
// allocates.
CAudioMixer::CAudioMixer() : m_Accumulator(2 * kChunk), m_Notices(kNoticeCapacity) {}

CAudioMixer::~CAudioMixer() = default;

int CAudioMixer::OpenBus() {
    std::lock_guard<std::mutex> hold(m_Lock);
    for (int i = 0; i < kMaxBuses; ++i) {
        if (m_Buses[i].open) continue;
        // A fresh TBus drops whatever the slot held; its default gains of 1 already match volume 0
        // and pan 0, so UpdateGains need not run.
        m_Buses[i] = TBus();
        m_Buses[i].open = true;
        return i;
    }
    return -1;
}

void CAudioMixer::CloseBus(int bus) {
    // Declared outside the locked block, so that if this is the last reference the samples are
    // freed after the device's thread can take the lock again.
    std::shared_ptr<const TAudioClip> release;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return;
        StopLocked(m_Buses[bus]);
        release = std::move(m_Buses[bus].clip);
        m_Buses[bus] = TBus();
    }
}

bool CAudioMixer::IsOpen(int bus) const {
    std::lock_guard<std::mutex> hold(m_Lock);
    return bus >= 0 && bus < kMaxBuses && m_Buses[bus].open;
}

// Must run after each change of volume or pan, since the mixing loops read only the two gains. The
// stored pan may lie outside the limits; it is clamped here. With volume 0 and pan 10000 the left
// gain is 10^-5, which brings a full-scale 32767 down to about 0.33, rounded to 0.
void CAudioMixer::UpdateGains(TBus& b) {
    const float gain = GainOf(b.volume);
    const int32_t pan = std::clamp(b.pan, -kPanLimit, kPanLimit);
    // The side away from the pan loses |pan| hundredths of a decibel.
    b.gainLeft = pan > 0 ? gain * GainOf(-pan) : gain;
    b.gainRight = pan < 0 ? gain * GainOf(pan) : gain;
}

void CAudioMixer::SetVolume(int bus, int32_t volume) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return;
    m_Buses[bus].volume = volume;
    UpdateGains(m_Buses[bus]);
}

void CAudioMixer::SetPan(int bus, int32_t pan) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return;
    m_Buses[bus].pan = pan;
    UpdateGains(m_Buses[bus]);
}

void CAudioMixer::GetGains(int bus, float* left, float* right) const {
    std::lock_guard<std::mutex> hold(m_Lock);
    const bool ok = bus >= 0 && bus < kMaxBuses && m_Buses[bus].open;
    *left = ok ? m_Buses[bus].gainLeft : 0.0f;
    *right = ok ? m_Buses[bus].gainRight : 0.0f;
}

// The caller holds m_Lock. A voice that has already ended returns early, so it never gets an abort
// after its end notice. The clip stays on the bus, because this may not be the place to free it;
// Play, PlayStream and CloseBus move it out.
void CAudioMixer::StopLocked(TBus& b) {
    if (!b.playing) return;
    b.playing = false;
    b.primary = false;
    if (!b.stream) PushNotice(b.cookie, AUDIO_NOTICE_ABORT);
}

bool CAudioMixer::Play(int bus, std::shared_ptr<const TAudioClip> clip, uint64_t cookie, bool loop, bool primary) {
    if (!clip || clip->rate == 0 || (clip->channels != 1 && clip->channels != 2)) return false;
    // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
    // mutex is released first and the old clip after it.
    std::shared_ptr<const TAudioClip> release;
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return false;
    TBus& b = m_Buses[bus];
    // Has to come before the fields below are overwritten, as it reads the old voice's cookie and
    // stream flag. It also clears `playing`, so the loop over primaries cannot abort this bus a
    // second time.
    StopLocked(b);
    if (primary) {
        for (TBus& other : m_Buses)
            if (other.open && other.playing && other.primary) StopLocked(other);
    }
    release = std::move(b.clip);  // freed after the lock, on this thread
    b.stream = false;
    b.paused = false;
    b.clip = std::move(clip);
    b.cookie = cookie;
    b.loop = loop;
    b.primary = primary;
    b.position = 0;
    // Widened to 64 bits before the shift. A 22050 Hz clip gets 0x80000000, half an input frame
    // per output frame; a 44100 Hz clip gets exactly kOne, which MixBus has a faster path for.
    b.step = (static_cast<uint64_t>(b.clip->rate) << 32) / kOutputRate;
    b.playing = true;
    PushNotice(cookie, AUDIO_NOTICE_START);
    return true;
}

void CAudioMixer::Stop(int bus, uint64_t cookie) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return;
    // The cookie test keeps a late stop for a replaced voice from cutting off its successor.
    if (m_Buses[bus].cookie == cookie) StopLocked(m_Buses[bus]);
}

bool CAudioMixer::IsPlaying(int bus) const {
    std::lock_guard<std::mutex> hold(m_Lock);
    return bus >= 0 && bus < kMaxBuses && m_Buses[bus].open && m_Buses[bus].playing;
}

// Alternates between runs, where both frames to interpolate are known to exist, and single steps
// over the last input frame. The caller holds m_Lock and has checked that the bus is playing a
// clip.
bool CAudioMixer::MixBus(TBus& b, float* acc, uint32_t frames) {
    const TAudioClip& clip = *b.clip;
    const uint64_t count = clip.Frames();
    // An empty clip ends at once even when looping; the modulo below would otherwise divide by
    // zero.
    if (count == 0) return false;
    const int16_t* s = clip.samples.data();
    const bool stereo = clip.channels == 2;
    const float gl = b.gainLeft, gr = b.gainRight;
    const uint64_t end = count << 32;
    // Below this position the frame after the current one exists, so a run needs no checks.
    const uint64_t safeEnd = (count - 1) << 32;
    uint32_t i = 0;
    while (i < frames) {
        if (b.position >= end) {
            if (!b.loop) return false;
            // The remainder keeps the overshoot, so the loop does not drift: with 3 frames,
            // position 3.5 continues at 0.5. The wrap waits until another output frame is needed,
            // and so does its notice.
            b.position %= end;
            PushNotice(b.cookie, AUDIO_NOTICE_LOOP);
        }
        // Counts the steps that start below safeEnd, rounded up and limited to the frames still
        // wanted. With 3 input frames and a step of 0.5, safeEnd is 2 and the run is 4 (0, 0.5, 1,
        // 1.5); positions 2 and 2.5 are left to the single-step code. A one-frame clip has safeEnd
        // 0 and never gets a run.
        uint32_t run = 0;
        if (b.position < safeEnd)
            run = static_cast<uint32_t>(std::min<uint64_t>((safeEnd - b.position + b.step - 1) / b.step, frames - i));
        float* a = acc + 2 * i;
        if (run) {
            uint64_t pos = b.position;
            // Equal rates on a whole frame need no interpolation, and the fraction stays 0 for the
            // whole run.
            if (b.step == kOne && (pos & 0xFFFFFFFFu) == 0) {
                const int16_t* p = s + (pos >> 32) * clip.channels;
                if (stereo) {
                    for (uint32_t k = 0; k < run; ++k) {
                        a[2 * k] += p[2 * k] * gl;
                        a[2 * k + 1] += p[2 * k + 1] * gr;
                    }
                } else {
                    for (uint32_t k = 0; k < run; ++k) {
                        const float v = p[k];
                        a[2 * k] += v * gl;
                        a[2 * k + 1] += v * gr;
                    }
                }
                pos += static_cast<uint64_t>(run) << 32;
            } else if (stereo) {
                for (uint32_t k = 0; k < run; ++k, pos += b.step) {
                    const int16_t* p = s + (pos >> 32) * 2;
                    const float f = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
                    a[2 * k] += (p[0] + (p[2] - p[0]) * f) * gl;
                    a[2 * k + 1] += (p[1] + (p[3] - p[1]) * f) * gr;
                }
            } else {
                for (uint32_t k = 0; k < run; ++k, pos += b.step) {
                    const int16_t* p = s + (pos >> 32);
                    const float f = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
                    const float v = p[0] + (p[1] - p[0]) * f;
                    a[2 * k] += v * gl;
                    a[2 * k + 1] += v * gr;
                }
            }
            b.position = pos;
            i += run;
            continue;
        }
        // The last input frame: towards the first one when looping, held otherwise.
        const uint64_t idx = b.position >> 32;
        // Blending towards frame 0 closes the seam of a loop: a last sample of 100 and a first of
        // 300 give 200 halfway between them.
        const uint64_t next = b.loop ? 0 : idx;
        const float f = static_cast<float>(static_cast<uint32_t>(b.position)) * kFracScale;
        const int c = clip.channels;
        const float l = s[idx * c] + (s[next * c] - s[idx * c]) * f;
        const float r = stereo ? s[idx * c + 1] + (s[next * c + 1] - s[idx * c + 1]) * f : l;
        a[0] += l * gl;
        a[1] += r * gr;
        b.position += b.step;
        ++i;
    }
    // Tested here too, so a voice whose last frame falls on the end of a chunk finishes in this
    // pass, not the next.
    return b.loop || b.position < end;
}

// Reads frames relative to the ring's oldest one, then drops those passed. While the stream is
// open its last queued frame is held back as the left side of the next interpolation, so a dry
// stream still reports one frame queued.
bool CAudioMixer::MixStream(TBus& b, float* acc, uint32_t frames) {
    const uint32_t capacity = b.ringFrames;
    const int c = b.streamChannels;
    const int16_t* ring = b.ring.data();
    auto at = [&](uint64_t frame, int channel) { return ring[((b.ringHead + frame) % capacity) * c + channel]; };
    const float gl = b.gainLeft, gr = b.gainRight;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t idx = b.position >> 32;
        if (idx >= b.ringCount) break;
        uint64_t next = idx + 1;
        // The frame after is needed to interpolate: wait for it, unless none will come.
        if (next >= b.ringCount) {
            if (!b.streamEnded) break;
            next = idx;
        }
        const float f = static_cast<float>(static_cast<uint32_t>(b.position)) * kFracScale;
        const float l = at(idx, 0) + (at(next, 0) - at(idx, 0)) * f;
        const float r = c == 2 ? at(idx, 1) + (at(next, 1) - at(idx, 1)) * f : l;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
        b.position += b.step;
    }
    // The whole frames passed leave the ring.
    const uint64_t used = std::min<uint64_t>(b.position >> 32, b.ringCount);
    // `used` is limited to what was queued, and any excess stays in `position`. With 3 frames
    // queued and position 4, all 3 leave and position 1 remains, so the next frame to be queued is
    // skipped as the step demands.
    b.ringHead = static_cast<uint32_t>((b.ringHead + used) % capacity);
    b.ringCount -= static_cast<uint32_t>(used);
    b.streamPlayed += used;
    b.position -= used << 32;
    return !(b.streamEnded && b.ringCount == 0);
}

bool CAudioMixer::PlayStream(int bus, uint32_t rate, uint16_t channels, uint32_t capacity) {
    if (rate == 0 || (channels != 1 && channels != 2) || capacity == 0) return false;
    // Allocated before the lock is taken, so that the device's thread does not wait for it.
    std::vector<int16_t> ring(static_cast<size_t>(capacity) * channels);
    std::shared_ptr<const TAudioClip> release;
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return false;
    TBus& b = m_Buses[bus];
    StopLocked(b);
    release = std::move(b.clip);
    b.ring.swap(ring);  // the old ring goes with `ring`, on this thread
    b.stream = true;
    b.streamEnded = false;
    b.streamChannels = channels;
    b.ringFrames = capacity;
    b.ringHead = b.ringCount = 0;
    b.streamPlayed = 0;
    b.cookie = 0;
    b.loop = b.primary = b.paused = false;
    b.position = 0;
    b.step = (static_cast<uint64_t>(rate) << 32) / kOutputRate;
    b.playing = true;
    return true;
}

size_t CAudioMixer::QueueStream(int bus, const int16_t* samples, size_t frames) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open || !samples) return 0;
    TBus& b = m_Buses[bus];
    if (!b.stream || b.streamEnded || !b.playing) return 0;
    // ringCount never exceeds ringFrames, so the free room cannot go below 0; frames beyond it are
    // left for the caller to offer again.
    const size_t n = std::min<size_t>(frames, b.ringFrames - b.ringCount);
    const int c = b.streamChannels;
    for (size_t done = 0; done < n;) {
        // The copy splits where the ring wraps. With 8 frames of capacity, head 5 and count 1,
        // queueing 4 writes 2 at index 6, then 2 at index 0.
        const uint32_t tail = (b.ringHead + b.ringCount) % b.ringFrames;
        const size_t run = std::min<size_t>(n - done, b.ringFrames - tail);
        std::memcpy(b.ring.data() + static_cast<size_t>(tail) * c, samples + done * c, run * c * sizeof(int16_t));
        b.ringCount += static_cast<uint32_t>(run);
        done += run;
    }
    return n;
}

void CAudioMixer::EndStream(int bus) {
    std::lock_guard<std::mutex> hold(m_Lock);
    // Only sets the flag; MixStream plays out the rest and Mix then clears `playing`. From here on
    // QueueStream takes nothing.
    if (bus >= 0 && bus < kMaxBuses && m_Buses[bus].open && m_Buses[bus].stream) m_Buses[bus].streamEnded = true;
}

CAudioMixer::TStreamState CAudioMixer::StreamState(int bus) const {
    std::lock_guard<std::mutex> hold(m_Lock);
    TStreamState s;
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open || !m_Buses[bus].stream) return s;
    const TBus& b = m_Buses[bus];
    s.played = b.streamPlayed;
    s.queued = b.ringCount;
    s.playing = b.playing;
    return s;
}

void CAudioMixer::SetPaused(int bus, bool paused) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus >= 0 && bus < kMaxBuses && m_Buses[bus].open) m_Buses[bus].paused = paused;
}

// Holds m_Lock for the whole call. The work is cut to the accumulator's size: 1200 frames go as
// 512, 512 and 176.
void CAudioMixer::Mix(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> hold(m_Lock);
    while (frames) {
        const uint32_t chunk = std::min(frames, kChunk);
        float* acc = m_Accumulator.data();
        std::fill(acc, acc + 2 * chunk, 0.0f);
        for (TBus& b : m_Buses) {
            if (!b.open || !b.playing || b.paused) continue;
            if (b.stream) {
                if (!MixStream(b, acc, chunk)) b.playing = false;
                continue;
            }
            if (!MixBus(b, acc, chunk)) {
                b.playing = false;
                b.primary = false;
                PushNotice(b.cookie, AUDIO_NOTICE_END);
            }
        }
        // Clamping waits for the full sum, so loud voices that cancel each other are not
        // distorted: 30000 + 20000 - 20000 comes out as 30000.
        for (uint32_t k = 0; k < 2 * chunk; ++k) out[k] = Saturate(acc[k]);
        for (uint32_t k = 0; k < chunk; ++k) m_AudibleFrames += (out[2 * k] | out[2 * k + 1]) != 0;
        m_MixedFrames += chunk;
        out += 2 * chunk;
        frames -= chunk;
    }
}

uint64_t CAudioMixer::MixedFrames() const {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_MixedFrames;
}

uint64_t CAudioMixer::AudibleFrames() const {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_AudibleFrames;
}

// Callers hold m_Lock, so code under m_NoticeLock must never take m_Lock. When the ring is full
// the new notice is the one lost, and neither the serial nor a waiter is touched.
void CAudioMixer::PushNotice(uint64_t cookie, uint8_t kind) {
    {
        std::lock_guard<std::mutex> hold(m_NoticeLock);
        if (m_NoticeCount == kNoticeCapacity) {
            ++m_Dropped;
            return;
        }
        m_Notices[(m_NoticeHead + m_NoticeCount) % kNoticeCapacity] = TAudioNotice{cookie, kind};
        ++m_NoticeCount;
        // Counts notices ever queued and is not lowered by TakeNotices, so a waiter can tell new
        // ones even if another call has already emptied the ring.
        ++m_NoticeSerial;
    }
    m_NoticeWake.notify_all();
}

size_t CAudioMixer::TakeNotices(TAudioNotice* out, size_t max) {
    std::lock_guard<std::mutex> hold(m_NoticeLock);
    const size_t n = std::min(max, m_NoticeCount);
    for (size_t i = 0; i < n; ++i) {
        out[i] = m_Notices[m_NoticeHead];
        m_NoticeHead = (m_NoticeHead + 1) % kNoticeCapacity;
    }
    m_NoticeCount -= n;
    return n;
}

bool CAudioMixer::WaitForNotices(uint64_t* seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_NoticeLock);
    // The condition is tested before sleeping, so a notice queued between two calls returns at
    // once, and a spurious wake-up goes back to waiting.
    m_NoticeWake.wait_for(hold, timeout, [&] { return m_Woken || m_NoticeSerial != *seen; });
    const bool fresh = m_NoticeSerial != *seen;
    *seen = m_NoticeSerial;
    return fresh;
}

void CAudioMixer::Wake() {
    {
        std::lock_guard<std::mutex> hold(m_NoticeLock);
        // Set under the lock, so a waiter cannot test the flag, miss the change and then sleep
        // through the notification.
        m_Woken = true;
    }
    m_NoticeWake.notify_all();
}

uint64_t CAudioMixer::DroppedNotices() const {
    std::lock_guard<std::mutex> hold(m_NoticeLock);
    return m_Dropped;
}
