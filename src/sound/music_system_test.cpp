/*
 * Drives the music system without an audio device: the tests mix frames by hand, then have the
 * queued notices delivered and look at what the hook recorded. The fixture writes one short beep
 * under several file names, diverts the log into a string and starts the system offline. Mixing
 * moves sounds on and queues their notices, but a channel drops an ended sound only during
 * delivery, so tests mix first, deliver second and check last. One test leaves the delivery to the
 * notification thread and an event queue, and the last one uses a system that was never
 * initialised.
 */
#include "sound/music_system.h"

#include "engine/core/log.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/event_queue.h"
#include "sound/sound_errors.h"
#include "sound/sound_maker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The log sink is a plain function without an object, so its text collects in a global. SetUp
// empties it, and tests clear it again just before the step whose lines they check.
std::string g_Log;
void CaptureLog(const char* text) { g_Log += text; }

// 0.06 s of tone at 22.05 kHz: 1323 frames, 2646 output frames at 44.1 kHz.
const char kBeep[] = "sound rate=22050 channels=1 length=0.06\ntone freq=880 at=0 length=0.06 amp=0.5\n";

// The segment number is copied because an ended sound is deleted right after the hook returns;
// from then on the sound pointer may only be compared, not followed. A notice without a sound is
// stored as segment 0.
struct TSeen {
    uint32_t option;
    CMusicChannel* channel;
    CMusicSound* sound;
    uint64_t segment;
};

class CRecordingSystem : public CMusicSystem {
public:
    std::vector<TSeen> seen;
    // When set, the end of a sound on a channel starts this file on the same channel.
    std::string restartWith;
    uint64_t restarted = 0;

    void OnSegmentEvent(uint32_t option, CMusicChannel* channel, CMusicSound* sound) override {
        seen.push_back({option, channel, sound, sound ? sound->Segment() : 0});
        // The ended sound is still linked at this point. The new one goes in at the head, and
        // delivery then removes the old one from behind it.
        if (option == MUSIC_SEGMENT_END && channel && !restartWith.empty()) {
            auto next = std::make_unique<CMusicSound>();
            ASSERT_EQ(next->Load(restartWith.c_str()), nullptr);
            // Read before Play, which takes the sound over and leaves `next` null.
            restarted = next->Segment();
            ASSERT_EQ(channel->Play(next, 0), nullptr);
            // Cleared so that only one restart happens; otherwise the end of the new sound would
            // start the file yet again.
            restartWith.clear();
        }
    }
    // Notices that came without a sound carry segment 0, so they are not counted for a loaded
    // sound.
    int Count(uint32_t option, uint64_t segment) const {
        int n = 0;
        for (const TSeen& s : seen) n += s.option == option && s.segment == segment;
        return n;
    }
};

// Members are destroyed in reverse order, so the system shuts down before the scratch folder that
// holds its files goes.
class MusicSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bytes, error;
        ASSERT_TRUE(MakeSound(kBeep, "beep.ogg", &bytes, &error)) << error;
        ASSERT_TRUE(m_Folder.WriteFile("beep.ogg", bytes));
        ASSERT_TRUE(m_Folder.WriteFile("Beep2.OGG", bytes));
        ASSERT_TRUE(MakeSound(kBeep, "beep.wav", &bytes, &error)) << error;
        ASSERT_TRUE(m_Folder.WriteFile("beep.wav", bytes));
        // Where the file system ignores case this overwrites beep.wav, which does no harm as the
        // bytes are the same.
        ASSERT_TRUE(m_Folder.WriteFile("beep.Wav", bytes));
        // Holds good wave data, so a refusal of this file can come only from its ending.
        ASSERT_TRUE(m_Folder.WriteFile("beep.wave", bytes));
        g_Log.clear();
        m_OldSink = SetDebugOutputSink(CaptureLog);
        ASSERT_EQ(m_System.InitOffline(), nullptr);
    }
    void TearDown() override { SetDebugOutputSink(m_OldSink); }

    // Rounds up to whole blocks of 4096 frames: 0.1 s takes two blocks, 8192 frames or about 0.186
    // s, well past the 2646 output frames of one beep.
    void MixSeconds(double seconds) {
        std::vector<int16_t> out(4096 * 2);
        for (double done = 0; done < seconds; done += 4096.0 / 44100) m_System.Mixer()->Mix(out.data(), 4096);
    }
    std::unique_ptr<CMusicSound> Loaded(const char* name) {
        auto s = std::make_unique<CMusicSound>();
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failed load the caller still gets a sound, with segment 0.
        EXPECT_EQ(s->Load(name), nullptr) << name;
        return s;
    }

    CScratchFolder m_Folder;
    DebugOutputSink m_OldSink = nullptr;
    CRecordingSystem m_System;
};

}  // namespace

// The ending picks the stream in any case; anything else is refused with the stream line.
TEST_F(MusicSystemTest, LoadChoosesTheStreamByItsEnding) {
    for (const char* name : {"beep.ogg", "Beep2.OGG", "beep.wav", "beep.Wav"}) {
        CMusicSound s;
        EXPECT_EQ(s.Load(name), nullptr) << name;
        // Frames are counted at the file's own rate, before any conversion to the output rate.
        EXPECT_EQ(s.Clip()->Frames(), 1323u) << name;
        EXPECT_NE(s.Segment(), 0u);
    }
    struct Case {
        const char* name;
        ErrName err;
    };
    // "beep" is four characters without a dot and "ogg" is shorter than an ending; the "none"
    // names have good endings but no file behind them.
    const Case refused[] = {
        {"beep.wave", ERR_SOUNDFAIL}, {"beep", ERR_SOUNDFAIL}, {"ogg", ERR_SOUNDFAIL}, {"none.ogg", ERR_SOUNDFAIL},
        {"none.wav", ERR_SOUNDFAIL},
    };
    for (const Case& c : refused) {
        g_Log.clear();
        CMusicSound s;
        EXPECT_EQ(s.Load(c.name), c.err) << c.name;
        EXPECT_EQ(s.Segment(), 0u);
        EXPECT_NE(g_Log.find(std::string("DirectMusic error: Cannot create stream: ") + c.name), std::string::npos)
            << g_Log;
        EXPECT_NE(g_Log.find("DirectMusic error: SOUNDFAIL"), std::string::npos);
    }
}

// Unreadable data is refused the same way, with its own name, and the sound keeps what it had.
TEST_F(MusicSystemTest, BadDataIsRefusedAndChangesNothing) {
    ASSERT_TRUE(m_Folder.WriteFile("cut.ogg", m_Folder.ReadFile("beep.ogg").substr(0, 200)));
    std::string wave = m_Folder.ReadFile("beep.wav");
    // In the usual wave layout, with the format chunk first, byte 20 is the low byte of the format
    // tag.
    wave[20] = 3;  // not PCM
    ASSERT_TRUE(m_Folder.WriteFile("bad.wav", wave));
    CMusicSound s;
    ASSERT_EQ(s.Load("beep.wav"), nullptr);
    const uint64_t segment = s.Segment();
    EXPECT_EQ(s.Load("cut.ogg"), ERR_SOUNDFAIL);
    g_Log.clear();
    EXPECT_EQ(s.Load("bad.wav"), ERR_AUDIO_BADWAVE);
    EXPECT_NE(g_Log.find("DirectMusic error: Cannot create stream: bad.wav"), std::string::npos) << g_Log;
    EXPECT_NE(g_Log.find("DirectMusic error: AUDIO_BADWAVE"), std::string::npos) << g_Log;
    // Checked after both refusals, so neither the cut Ogg nor the bad wave may have replaced the
    // loaded clip or its number.
    EXPECT_EQ(s.Segment(), segment);
    EXPECT_EQ(s.Name(), "beep.wav");
}

// Channels fill the slots from 0; count 0 makes none; the slots end at 100 with slot 100 empty.
TEST_F(MusicSystemTest, CreateChannelsFillsTheSlotsInOrder) {
    EXPECT_EQ(m_System.CreateChannels(3, 0), nullptr);
    EXPECT_EQ(m_System.GetChannel(0), nullptr);
    ASSERT_EQ(m_System.CreateChannels(1, 2), nullptr);
    ASSERT_EQ(m_System.CreateChannels(30005, 3), nullptr);
    EXPECT_EQ(m_System.GetChannel(0)->Type(), 1);
    EXPECT_EQ(m_System.GetChannel(2)->Type(), 30005);
    // 30005 is at least 30000, so the kind of bus is 30005 - 30000 = 5.
    EXPECT_EQ(m_System.GetChannel(2)->PathType(), 5);
    EXPECT_EQ(m_System.GetChannel(5), nullptr);
    EXPECT_EQ(m_System.FindIdleChannel(30005), m_System.GetChannel(2));
    EXPECT_EQ(m_System.FindIdleChannel(9), nullptr);

    g_Log.clear();
    // Five slots are taken, so 95 of the 200 channels fit, in slots 5 to 99. The call then fails,
    // but those 95 stay.
    EXPECT_EQ(m_System.CreateChannels(2, 200), ERR_AUDIO_NOROOM);
    EXPECT_NE(g_Log.find("DirectMusic: Error creating channel"), std::string::npos);
    EXPECT_NE(m_System.GetChannel(99), nullptr);
    EXPECT_EQ(m_System.GetChannel(100), nullptr);
    EXPECT_EQ(m_System.GetChannel(101), nullptr);
}

// A sound that plays to its end is reported once and then leaves its channel.
TEST_F(MusicSystemTest, OneEndNoticePerSound) {
    ASSERT_EQ(m_System.CreateChannels(6, 1), nullptr);
    CMusicChannel* ch = m_System.GetChannel(0);
    std::unique_ptr<CMusicSound> s = Loaded("beep.ogg");
    const uint64_t segment = s->Segment();
    ASSERT_EQ(ch->Play(s, 0), nullptr);
    EXPECT_FALSE(s);
    EXPECT_EQ(ch->Sounds()->Segment(), segment);
    EXPECT_EQ(m_System.FindChannelBySegment(segment), ch);
    EXPECT_EQ(m_System.FindIdleChannel(6), nullptr);
    // The first round already plays the beep to its end; the other two would show a second end
    // notice if one were queued.
    for (int i = 0; i < 3; ++i) {
        MixSeconds(0.1);
        m_System.DeliverNotifications();
    }
    EXPECT_EQ(m_System.Count(MUSIC_SEGMENT_START, segment), 1);
    EXPECT_EQ(m_System.Count(MUSIC_SEGMENT_END, segment), 1);
    ASSERT_FALSE(m_System.seen.empty());
    // The end notice still names the channel, since the sound is unlinked only after the hook has
    // run.
    EXPECT_EQ(m_System.seen.back().channel, ch);
    EXPECT_EQ(ch->Sounds(), nullptr);
    EXPECT_EQ(m_System.FindIdleChannel(6), ch);
}

// A sound started by the hook when another ends stays linked, at the head, and plays.
TEST_F(MusicSystemTest, SoundStartedInTheHookStaysLinked) {
    ASSERT_EQ(m_System.CreateChannels(2, 1), nullptr);
    CMusicChannel* ch = m_System.GetChannel(0);
    std::unique_ptr<CMusicSound> s = Loaded("beep.wav");
    const uint64_t first = s->Segment();
    ASSERT_EQ(ch->Play(s, 0), nullptr);
    // Set before delivery, because the hook reads it while the end notice is being handled.
    m_System.restartWith = "beep.ogg";
    MixSeconds(0.1);
    m_System.DeliverNotifications();
    ASSERT_NE(m_System.restarted, 0u);
    ASSERT_NE(ch->Sounds(), nullptr);
    EXPECT_EQ(ch->Sounds()->Segment(), m_System.restarted);
    EXPECT_EQ(ch->FindSound(first), nullptr);
    EXPECT_EQ(ch->Sounds()->Next(), nullptr);
    // Nothing was mixed since the hook started the new sound, so it cannot have ended yet.
    EXPECT_TRUE(m_System.Mixer()->IsPlaying(ch->Bus()));
}

// Stopping removes every sound; the late abort notice finds no channel and no sound.
TEST_F(MusicSystemTest, StopChannelAndNoticesOfUnknownSegments) {
    ASSERT_EQ(m_System.CreateChannels(1, 1), nullptr);
    m_System.StopChannel(0);  // no sounds
    m_System.StopChannel(7);  // empty slot
    m_System.StopChannel(500);
    EXPECT_EQ(g_Log, "");
    CMusicChannel* ch = m_System.GetChannel(0);
    std::unique_ptr<CMusicSound> a = Loaded("beep.ogg"), b = Loaded("beep.wav");
    const uint64_t sa = a->Segment(), sb = b->Segment();
    // Play flips bit 0x80: the loop flag alone becomes 0x80000080, a looping secondary sound,
    // while 0x80 in the next call becomes 0, a primary one.
    ASSERT_EQ(ch->Play(a, MUSIC_PLAY_LOOP), nullptr);
    ASSERT_EQ(ch->Play(b, MUSIC_PLAY_SECONDARY), nullptr);
    EXPECT_EQ(ch->Sounds()->Segment(), sb);
    // The replaced sound is silent but stays linked behind the new head, because its notice has
    // not been delivered yet.
    EXPECT_EQ(ch->Sounds()->Next()->Segment(), sa);
    EXPECT_TRUE(ch->Sounds()->Next()->Loops());
    m_System.StopChannelsOfType(1);
    EXPECT_EQ(ch->Sounds(), nullptr);
    m_System.DeliverNotifications();
    // Both sounds were deleted before delivery, so their abort notices are recorded with segment 0
    // and cannot match `sa`.
    EXPECT_EQ(m_System.Count(MUSIC_SEGMENT_ABORT, sa), 0);  // reported without a sound
    bool unknown = false;
    for (const TSeen& s : m_System.seen) unknown |= s.option == MUSIC_SEGMENT_ABORT && !s.channel && !s.sound;
    EXPECT_TRUE(unknown);
    EXPECT_NE(m_System.GetChannel(0), nullptr);  // the channel stays
}

// Removing a sound that is not on the channel fails; a sound cannot be linked twice; a loop
// plays on past its length.
TEST_F(MusicSystemTest, ChannelRefusals) {
    ASSERT_EQ(m_System.CreateChannels(1, 2), nullptr);
    CMusicChannel* a = m_System.GetChannel(0);
    CMusicChannel* b = m_System.GetChannel(1);
    CMusicSound stray;
    EXPECT_EQ(a->RemoveSound(&stray), ERR_SOUNDFAIL);
    EXPECT_EQ(stray.SetLoop(true), ERR_SOUNDFAIL);
    std::unique_ptr<CMusicSound> empty = std::make_unique<CMusicSound>();
    EXPECT_EQ(a->Play(empty, 0), ERR_SOUNDFAIL);
    EXPECT_TRUE(empty);  // the caller keeps it
    std::unique_ptr<CMusicSound> s = Loaded("beep.ogg");
    ASSERT_EQ(a->Play(s, MUSIC_PLAY_LOOP), nullptr);
    // Six blocks make 24576 frames; at 2646 frames a pass the loop wraps nine times, comfortably
    // above the five asked for below.
    MixSeconds(0.5);
    m_System.DeliverNotifications();
    // A loop wrap is no end, so delivery leaves the sound linked.
    EXPECT_NE(a->Sounds(), nullptr);
    EXPECT_TRUE(m_System.Mixer()->IsPlaying(a->Bus()));
    EXPECT_GE(m_System.Count(MUSIC_SEGMENT_LOOP, a->Sounds()->Segment()), 5);
    EXPECT_EQ(b->RemoveSound(a->Sounds()), ERR_SOUNDFAIL);
    // Hundredths of a decibel: -1000 is 10 dB quieter. The pan of 500 is slightly right on a scale
    // that ends at 10000.
    EXPECT_EQ(a->SetVolume(-1000), nullptr);
    EXPECT_EQ(a->SetPan(500), nullptr);
}

// The notification thread asks the main thread through the engine queue; the hook runs there.
TEST_F(MusicSystemTest, NoticesArriveThroughTheEventQueue) {
    CEventQueue queue(64, 2);
    m_System.SetEventQueue(&queue);
    ASSERT_EQ(m_System.CreateChannels(1, 1), nullptr);
    std::unique_ptr<CMusicSound> s = Loaded("beep.ogg");
    const uint64_t segment = s->Segment();
    ASSERT_EQ(m_System.GetChannel(0)->Play(s, 0), nullptr);
    MixSeconds(0.1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The notification thread posts in its own time, so the test polls, and the deadline turns a
    // lost notice into a failure instead of a hang. The hook runs inside DispatchDue on this
    // thread, so `seen` is read and written by one thread only.
    while (m_System.Count(MUSIC_SEGMENT_END, segment) == 0 && std::chrono::steady_clock::now() < deadline) {
        queue.DispatchDue(0xFFFFFFFFu, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(m_System.Count(MUSIC_SEGMENT_END, segment), 1);
    EXPECT_EQ(m_System.GetChannel(0)->Sounds(), nullptr);
    // The queue is local and dies before the fixture's system, whose notification thread must not
    // be left with a pointer to it.
    m_System.SetEventQueue(nullptr);
}

// Without a device nothing is made and nothing plays.
TEST(MusicSystem, SilentWithoutInit) {
    // Made outside the fixture, so that no Init of any kind has run; the constructor alone
    // registers it as the music system.
    CMusicSystem system;
    EXPECT_EQ(GetMusicSystem(), &system);
    EXPECT_FALSE(system.IsInitialised());
    EXPECT_EQ(system.CreateChannels(1, 2), ERR_AUDIO_NOTINIT);
    EXPECT_EQ(system.GetChannel(0), nullptr);
    // Both calls must simply return when there is no channel and no mixer.
    system.StopChannel(0);
    system.DeliverNotifications();
}
