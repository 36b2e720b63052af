#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio_mixer_detail {

// Frames mixed per pass through the float accumulator.
constexpr uint32_t kChunk = 512;
constexpr uint64_t kOne = 1ull << 32;  // one input frame in 32.32 fixed point
constexpr float kFracScale = 1.0f / 4294967296.0f;
constexpr int32_t kPanLimit = 10000;

float GainOf(int32_t hundredthsOfDb) { return static_cast<float>(std::pow(10.0, hundredthsOfDb / 2000.0)); }

inline int16_t Saturate(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::lrint(v));
}

}  // namespace audio_mixer_detail

using namespace audio_mixer_detail;

CAudioMixer::CAudioMixer() : m_Accumulator(2 * kChunk), m_Notices(kNoticeCapacity) {}

CAudioMixer::~CAudioMixer() = default;

int CAudioMixer::OpenBus() {
    std::lock_guard<std::mutex> hold(m_Lock);
    for (int i = 0; i < kMaxBuses; ++i) {
        if (m_Buses[i].open) continue;
        m_Buses[i] = TBus();
        m_Buses[i].open = true;
        return i;
    }
    return -1;
}

void CAudioMixer::CloseBus(int bus) {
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

void CAudioMixer::StopLocked(TBus& b) {
    if (!b.playing) return;
    b.playing = false;
    b.primary = false;
    PushNotice(b.cookie, AUDIO_NOTICE_ABORT);
}

bool CAudioMixer::Play(int bus, std::shared_ptr<const TAudioClip> clip, uint64_t cookie, bool loop, bool primary) {
    if (!clip || clip->rate == 0 || (clip->channels != 1 && clip->channels != 2)) return false;
    std::shared_ptr<const TAudioClip> release;
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return false;
    TBus& b = m_Buses[bus];
    StopLocked(b);
    if (primary) {
        for (TBus& other : m_Buses)
            if (other.open && other.playing && other.primary) StopLocked(other);
    }
    release = std::move(b.clip);  // freed after the lock, on this thread
    b.clip = std::move(clip);
    b.cookie = cookie;
    b.loop = loop;
    b.primary = primary;
    b.position = 0;
    b.step = (static_cast<uint64_t>(b.clip->rate) << 32) / kOutputRate;
    b.playing = true;
    PushNotice(cookie, AUDIO_NOTICE_START);
    return true;
}

void CAudioMixer::Stop(int bus, uint64_t cookie) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (bus < 0 || bus >= kMaxBuses || !m_Buses[bus].open) return;
    if (m_Buses[bus].cookie == cookie) StopLocked(m_Buses[bus]);
}

bool CAudioMixer::IsPlaying(int bus) const {
    std::lock_guard<std::mutex> hold(m_Lock);
    return bus >= 0 && bus < kMaxBuses && m_Buses[bus].open && m_Buses[bus].playing;
}

bool CAudioMixer::MixBus(TBus& b, float* acc, uint32_t frames) {
    const TAudioClip& clip = *b.clip;
    const uint64_t count = clip.Frames();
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
            b.position %= end;
            PushNotice(b.cookie, AUDIO_NOTICE_LOOP);
        }
        uint32_t run = 0;
        if (b.position < safeEnd)
            run = static_cast<uint32_t>(std::min<uint64_t>((safeEnd - b.position + b.step - 1) / b.step, frames - i));
        float* a = acc + 2 * i;
        if (run) {
            uint64_t pos = b.position;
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
    return b.loop || b.position < end;
}

void CAudioMixer::Mix(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> hold(m_Lock);
    while (frames) {
        const uint32_t chunk = std::min(frames, kChunk);
        float* acc = m_Accumulator.data();
        std::fill(acc, acc + 2 * chunk, 0.0f);
        for (TBus& b : m_Buses) {
            if (!b.open || !b.playing) continue;
            if (!MixBus(b, acc, chunk)) {
                b.playing = false;
                b.primary = false;
                PushNotice(b.cookie, AUDIO_NOTICE_END);
            }
        }
        for (uint32_t k = 0; k < 2 * chunk; ++k) out[k] = Saturate(acc[k]);
        out += 2 * chunk;
        frames -= chunk;
    }
}

void CAudioMixer::PushNotice(uint64_t cookie, uint8_t kind) {
    {
        std::lock_guard<std::mutex> hold(m_NoticeLock);
        if (m_NoticeCount == kNoticeCapacity) {
            ++m_Dropped;
            return;
        }
        m_Notices[(m_NoticeHead + m_NoticeCount) % kNoticeCapacity] = TAudioNotice{cookie, kind};
        ++m_NoticeCount;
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
    m_NoticeWake.wait_for(hold, timeout, [&] { return m_Woken || m_NoticeSerial != *seen; });
    const bool fresh = m_NoticeSerial != *seen;
    *seen = m_NoticeSerial;
    return fresh;
}

void CAudioMixer::Wake() {
    {
        std::lock_guard<std::mutex> hold(m_NoticeLock);
        m_Woken = true;
    }
    m_NoticeWake.notify_all();
}

uint64_t CAudioMixer::DroppedNotices() const {
    std::lock_guard<std::mutex> hold(m_NoticeLock);
    return m_Dropped;
}
