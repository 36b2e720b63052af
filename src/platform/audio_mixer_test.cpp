#include "platform/audio_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::shared_ptr<TAudioClip> Clip(std::vector<int16_t> samples, uint32_t rate, uint16_t channels) {
    auto c = std::make_shared<TAudioClip>();
    c->samples = std::move(samples);
    c->rate = rate;
    c->channels = channels;
    return c;
}

std::vector<int16_t> MixFrames(CAudioMixer& m, uint32_t frames) {
    std::vector<int16_t> out(frames * 2, 0x5A5A);
    m.Mix(out.data(), frames);
    return out;
}

std::vector<TAudioNotice> Notices(CAudioMixer& m) {
    std::vector<TAudioNotice> all(CAudioMixer::kNoticeCapacity);
    all.resize(m.TakeNotices(all.data(), all.size()));
    return all;
}

int CountKind(const std::vector<TAudioNotice>& n, uint64_t cookie, uint8_t kind) {
    int c = 0;
    for (const TAudioNotice& x : n) c += x.cookie == cookie && x.kind == kind;
    return c;
}

}  // namespace

// Volume is a gain of 10^(v/2000); pan attenuates the other side by |pan| hundredths of a dB.
TEST(CAudioMixer, VolumeAndPanGiveTheGains) {
    struct Case {
        int32_t volume, pan;
        float left, right;
    };
    const Case cases[] = {
        {0, 0, 1.0f, 1.0f},          {-1000, 0, 0.31623f, 0.31623f}, {-2000, 0, 0.1f, 0.1f},
        {0, 10000, 0.00001f, 1.0f},  {0, -10000, 1.0f, 0.00001f},    {0, 2000, 0.1f, 1.0f},
        {-1000, -2000, 0.31623f, 0.031623f}, {0, 30000, 0.00001f, 1.0f},  // held at the end of the range
    };
    CAudioMixer m;
    const int bus = m.OpenBus();
    for (const Case& c : cases) {
        m.SetVolume(bus, c.volume);
        m.SetPan(bus, c.pan);
        float l, r;
        m.GetGains(bus, &l, &r);
        EXPECT_NEAR(l, c.left, c.left * 1e-3) << c.volume << " " << c.pan;
        EXPECT_NEAR(r, c.right, c.right * 1e-3) << c.volume << " " << c.pan;
    }
}

// A mono clip reaches both sides; a full pan silences one; the sum of buses saturates.
TEST(CAudioMixer, MixesPansAndSaturates) {
    CAudioMixer m;
    const int a = m.OpenBus(), b = m.OpenBus();
    ASSERT_TRUE(m.Play(a, Clip(std::vector<int16_t>(100, 30000), 44100, 1), 1, false, false));
    std::vector<int16_t> out = MixFrames(m, 10);
    EXPECT_EQ(out[0], 30000);
    EXPECT_EQ(out[1], 30000);

    m.SetPan(a, 10000);
    out = MixFrames(m, 10);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 30000);

    m.SetPan(a, 0);
    ASSERT_TRUE(m.Play(b, Clip(std::vector<int16_t>(100, 30000), 44100, 1), 2, false, false));
    out = MixFrames(m, 10);
    EXPECT_EQ(out[0], 32767);  // not 60000 wrapped to a negative number
    m.Play(a, Clip(std::vector<int16_t>(100, -30000), 44100, 1), 3, false, false);
    m.Play(b, Clip(std::vector<int16_t>(100, -30000), 44100, 1), 4, false, false);
    out = MixFrames(m, 10);
    EXPECT_EQ(out[0], -32768);
}

// A 22.05 kHz clip lasts twice as many output frames, its samples interpolated in between; a
// stereo clip keeps its sides apart.
TEST(CAudioMixer, ResamplesByInterpolation) {
    CAudioMixer m;
    const int bus = m.OpenBus();
    ASSERT_TRUE(m.Play(bus, Clip({0, 100, 200, 300}, 22050, 1), 7, false, false));
    std::vector<int16_t> out = MixFrames(m, 10);
    const int16_t expected[] = {0, 50, 100, 150, 200, 250, 300, 300, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
    std::vector<TAudioNotice> n = Notices(m);
    EXPECT_EQ(CountKind(n, 7, AUDIO_NOTICE_END), 1);

    ASSERT_TRUE(m.Play(bus, Clip({1000, -1000, 2000, -2000}, 44100, 2), 8, false, false));
    out = MixFrames(m, 3);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], -1000);
    EXPECT_EQ(out[2], 2000);
    EXPECT_EQ(out[3], -2000);
    EXPECT_EQ(out[4], 0);
}

// One end notice per voice, however long the mixer runs on; a looping voice never ends, goes
// round with a loop notice each time, and a clip without frames ends at once even when looping.
TEST(CAudioMixer, NoticesStartEndAndLoop) {
    CAudioMixer m;
    const int a = m.OpenBus(), b = m.OpenBus(), c = m.OpenBus();
    m.Play(a, Clip(std::vector<int16_t>(300, 1), 44100, 1), 11, false, false);
    m.Play(b, Clip(std::vector<int16_t>(300, 1), 44100, 1), 12, true, false);
    m.Play(c, Clip({}, 44100, 1), 13, true, false);
    for (int i = 0; i < 5; ++i) MixFrames(m, 700);
    std::vector<TAudioNotice> n = Notices(m);
    EXPECT_EQ(CountKind(n, 11, AUDIO_NOTICE_START), 1);
    EXPECT_EQ(CountKind(n, 11, AUDIO_NOTICE_END), 1);
    EXPECT_EQ(CountKind(n, 12, AUDIO_NOTICE_END), 0);
    EXPECT_EQ(CountKind(n, 12, AUDIO_NOTICE_LOOP), 3500 / 300);
    EXPECT_EQ(CountKind(n, 13, AUDIO_NOTICE_END), 1);
    EXPECT_FALSE(m.IsPlaying(a));
    EXPECT_TRUE(m.IsPlaying(b));
    // The looping voice is still heard after five times its length.
    EXPECT_EQ(MixFrames(m, 1)[0], 1);
}

// A new voice replaces the one on its bus (abort); a primary voice also stops the primary voice
// of another bus but leaves secondary ones alone; Stop touches only its own cookie.
TEST(CAudioMixer, ReplacesAndStopsVoices) {
    CAudioMixer m;
    const int a = m.OpenBus(), b = m.OpenBus(), c = m.OpenBus();
    auto clip = Clip(std::vector<int16_t>(1000, 5), 44100, 1);
    m.Play(a, clip, 1, false, true);
    m.Play(c, clip, 2, false, false);
    m.Play(a, clip, 3, false, true);
    m.Play(b, clip, 4, false, true);
    m.Stop(c, 99);
    std::vector<TAudioNotice> n = Notices(m);
    EXPECT_EQ(CountKind(n, 1, AUDIO_NOTICE_ABORT), 1);
    EXPECT_EQ(CountKind(n, 3, AUDIO_NOTICE_ABORT), 1);
    EXPECT_EQ(CountKind(n, 2, AUDIO_NOTICE_ABORT), 0);
    EXPECT_TRUE(m.IsPlaying(b));
    EXPECT_TRUE(m.IsPlaying(c));
    m.Stop(c, 2);
    m.CloseBus(b);
    n = Notices(m);
    EXPECT_EQ(CountKind(n, 2, AUDIO_NOTICE_ABORT), 1);
    EXPECT_EQ(CountKind(n, 4, AUDIO_NOTICE_ABORT), 1);
    EXPECT_FALSE(m.Play(b, clip, 5, false, false));  // closed
    EXPECT_FALSE(m.Play(a, nullptr, 6, false, false));
}

// The counts a waiting caller reads: every frame written, and those with a sample other than 0 on
// either side (a clip's silent stretch, a paused bus and an empty mixer count as silence).
TEST(CAudioMixer, CountsMixedAndAudibleFrames) {
    CAudioMixer m;
    MixFrames(m, 100);
    EXPECT_EQ(m.MixedFrames(), 100u);
    EXPECT_EQ(m.AudibleFrames(), 0u);
    // 10 frames heard on the right only, 10 silent ones, 5 heard on the left only.
    std::vector<int16_t> samples;
    for (int i = 0; i < 10; ++i) samples.insert(samples.end(), {0, 3000});
    for (int i = 0; i < 10; ++i) samples.insert(samples.end(), {0, 0});
    for (int i = 0; i < 5; ++i) samples.insert(samples.end(), {-3000, 0});
    const int bus = m.OpenBus();
    ASSERT_TRUE(m.Play(bus, Clip(samples, 44100, 2), 1, false, false));
    MixFrames(m, 3000);  // more than one of the mixer's chunks
    EXPECT_EQ(m.MixedFrames(), 3100u);
    EXPECT_EQ(m.AudibleFrames(), 15u);
    ASSERT_TRUE(m.Play(bus, Clip(std::vector<int16_t>(200, 3000), 44100, 1), 2, true, false));
    m.SetPaused(bus, true);
    MixFrames(m, 50);
    EXPECT_EQ(m.AudibleFrames(), 15u);
    m.SetPaused(bus, false);
    MixFrames(m, 50);
    EXPECT_EQ(m.MixedFrames(), 3200u);
    EXPECT_EQ(m.AudibleFrames(), 65u);
}

TEST(CAudioMixer, BusesRunOut) {
    CAudioMixer m;
    for (int i = 0; i < CAudioMixer::kMaxBuses; ++i) ASSERT_EQ(m.OpenBus(), i);
    EXPECT_EQ(m.OpenBus(), -1);
    m.CloseBus(5);
    EXPECT_EQ(m.OpenBus(), 5);
}

// A waiter sees notices queued after it last looked, and a wake ends its wait at once.
TEST(CAudioMixer, WaitsForNewNotices) {
    CAudioMixer m;
    uint64_t seen = 0;
    EXPECT_FALSE(m.WaitForNotices(&seen, std::chrono::milliseconds(1)));
    const int bus = m.OpenBus();
    m.Play(bus, Clip({1}, 44100, 1), 1, false, false);
    EXPECT_TRUE(m.WaitForNotices(&seen, std::chrono::milliseconds(1)));
    EXPECT_FALSE(m.WaitForNotices(&seen, std::chrono::milliseconds(1)));
    m.Wake();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.WaitForNotices(&seen, std::chrono::milliseconds(5000)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

// A stream plays what is queued, in order, across the ring's end; dry, it plays silence and keeps
// its place; ended, it plays out and stops. Paused, it mixes nothing. No notices.
TEST(CAudioMixer, StreamsPlayWhatIsQueued) {
    CAudioMixer m;
    const int bus = m.OpenBus();
    ASSERT_TRUE(m.PlayStream(bus, CAudioMixer::kOutputRate, 1, 8));
    EXPECT_EQ(m.StreamState(bus).queued, 0u);
    // Dry: silence, nothing played.
    EXPECT_EQ(MixFrames(m, 4), std::vector<int16_t>(8, 0));
    const int16_t first[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(m.QueueStream(bus, first, 6), 6u);
    const int16_t more[] = {7, 8, 9, 10, 11};
    // Two fit in a ring of 8.
    EXPECT_EQ(m.QueueStream(bus, more, 5), 2u);
    // The last queued frame waits for the one after it (to interpolate towards).
    std::vector<int16_t> out = MixFrames(m, 10);
    const std::vector<int16_t> want = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(out, want);
    EXPECT_EQ(m.StreamState(bus).played, 7u);
    EXPECT_EQ(m.StreamState(bus).queued, 1u);
    // The ring wraps.
    EXPECT_EQ(m.QueueStream(bus, more + 2, 3), 3u);
    m.SetPaused(bus, true);
    EXPECT_EQ(MixFrames(m, 3), std::vector<int16_t>(6, 0));
    EXPECT_EQ(m.StreamState(bus).played, 7u);
    m.SetPaused(bus, false);
    m.EndStream(bus);
    EXPECT_EQ(m.QueueStream(bus, first, 1), 0u);
    out = MixFrames(m, 6);
    EXPECT_EQ(out, (std::vector<int16_t>{8, 8, 9, 9, 10, 10, 11, 11, 0, 0, 0, 0}));
    const CAudioMixer::TStreamState s = m.StreamState(bus);
    EXPECT_EQ(s.played, 11u);
    EXPECT_EQ(s.queued, 0u);
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(m.IsPlaying(bus));
    EXPECT_TRUE(Notices(m).empty());
    // Bad formats and buses are refused; a clip replaces a stream.
    EXPECT_FALSE(m.PlayStream(bus, 0, 1, 8));
    EXPECT_FALSE(m.PlayStream(bus, 22050, 3, 8));
    EXPECT_FALSE(m.PlayStream(-1, 22050, 1, 8));
    ASSERT_TRUE(m.PlayStream(bus, 22050, 2, 100));
    EXPECT_TRUE(m.Play(bus, Clip({100, 100}, CAudioMixer::kOutputRate, 1), 5, false, false));
    EXPECT_EQ(MixFrames(m, 1), (std::vector<int16_t>{100, 100}));
    EXPECT_EQ(m.QueueStream(bus, first, 2), 0u);
}

// A stream at half the output rate is stretched by interpolation, stereo sides kept apart.
TEST(CAudioMixer, StreamsAreResampled) {
    CAudioMixer m;
    const int bus = m.OpenBus();
    ASSERT_TRUE(m.PlayStream(bus, CAudioMixer::kOutputRate / 2, 2, 16));
    const int16_t pcm[] = {0, 1000, 100, 900, 200, 800};
    EXPECT_EQ(m.QueueStream(bus, pcm, 3), 3u);
    m.EndStream(bus);
    const std::vector<int16_t> out = MixFrames(m, 7);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 1000, 50, 950, 100, 900, 150, 850, 200, 800, 200, 800, 0, 0}));
    EXPECT_EQ(m.StreamState(bus).played, 3u);
}
