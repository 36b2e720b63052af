// Real samples through SDL's "disk" audio driver: the device writes what the mixer gives it to
// a file of 44.1 kHz stereo signed 16-bit frames, which is read back here.
#include "sound/music_system.h"

#include "engine/files/scratch_folder.h"
#include "sound/sound_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A 1 kHz sine at full scale, 0.2 s, at the output's own rate.
const char kTone[] = "sound rate=44100 channels=1 length=0.2\n"
                     "tone wave=sine freq=1000 at=0 length=0.2 amp=1 attack=0 release=0\n";

struct TOutput {
    std::vector<int16_t> left, right;
    int16_t Peak(const std::vector<int16_t>& side) const {
        int peak = 0;
        for (int16_t s : side) peak = std::max(peak, std::abs(static_cast<int>(s)));
        return static_cast<int16_t>(std::min(peak, 32767));
    }
    size_t Heard(const std::vector<int16_t>& side) const {
        return static_cast<size_t>(std::count_if(side.begin(), side.end(), [](int16_t s) { return s != 0; }));
    }
};

class DiskOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bytes, error;
        ASSERT_TRUE(MakeSound(kTone, "tone.wav", &bytes, &error)) << error;
        ASSERT_TRUE(m_Folder.WriteFile("tone.wav", bytes));
        m_OutPath = m_Folder.Path() + "/out.raw";
    }

    // Plays the sounds that `start` starts on a system writing to the disk driver, for about
    // `seconds`, and answers the frames written.
    template <class Start> TOutput Run(double seconds, Start start) {
        {
            CMusicSystem system;
            ErrName err = system.InitWithDriver("disk", m_OutPath.c_str());
            if (err) {
                ADD_FAILURE() << "the disk audio driver did not open: " << err;
                return {};
            }
            system.HoldOutput(true);
            start(system);
            system.HoldOutput(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        }
        std::ifstream in(m_OutPath, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TOutput out;
        for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
            int16_t l, r;
            std::memcpy(&l, &raw[i], 2);
            std::memcpy(&r, &raw[i + 2], 2);
            out.left.push_back(l);
            out.right.push_back(r);
        }
        return out;
    }

    static void PlayTone(CMusicSystem& system, uint16_t index, int32_t volume, int32_t pan, uint32_t flags) {
        CMusicChannel* ch = system.GetChannel(index);
        ASSERT_NE(ch, nullptr);
        ASSERT_EQ(ch->SetVolume(volume), nullptr);
        ASSERT_EQ(ch->SetPan(pan), nullptr);
        auto s = std::make_unique<CMusicSound>();
        ASSERT_EQ(s->Load("tone.wav"), nullptr);
        ASSERT_EQ(ch->Play(s, flags), nullptr);
    }

    CScratchFolder m_Folder;
    std::string m_OutPath;
};

}  // namespace

TEST_F(DiskOutputTest, FullRightPanSilencesTheLeftSide) {
    TOutput out = Run(0.4, [](CMusicSystem& s) {
        ASSERT_EQ(s.CreateChannels(6, 1), nullptr);
        PlayTone(s, 0, 0, 10000, 0);
    });
    ASSERT_GT(out.Heard(out.right), 8000u);
    EXPECT_EQ(out.Heard(out.left), 0u);
    EXPECT_GE(out.Peak(out.right), 32700);
}

TEST_F(DiskOutputTest, VolumeMinus1000IsAThirdOfTheAmplitude) {
    TOutput out = Run(0.4, [](CMusicSystem& s) {
        ASSERT_EQ(s.CreateChannels(6, 1), nullptr);
        PlayTone(s, 0, -1000, 0, 0);
    });
    ASSERT_GT(out.Heard(out.left), 8000u);
    EXPECT_NEAR(out.Peak(out.left) / 32767.0, 0.3162, 0.005);
    EXPECT_EQ(out.Peak(out.left), out.Peak(out.right));
}

// Two full-scale tones on two channels add up past the 16-bit range: the output holds at the
// limits (a wrapped sum would jump by about 65536 between neighbouring samples).
TEST_F(DiskOutputTest, TwoFullScaleTonesSaturate) {
    TOutput out = Run(0.4, [](CMusicSystem& s) {
        ASSERT_EQ(s.CreateChannels(6, 2), nullptr);
        PlayTone(s, 0, 0, 0, 0);
        PlayTone(s, 1, 0, 0, 0);
    });
    ASSERT_GT(out.Heard(out.left), 8000u);
    EXPECT_EQ(*std::max_element(out.left.begin(), out.left.end()), 32767);
    EXPECT_EQ(*std::min_element(out.left.begin(), out.left.end()), -32768);
    int jump = 0;
    for (size_t i = 1; i < out.left.size(); ++i) jump = std::max(jump, std::abs(out.left[i] - out.left[i - 1]));
    EXPECT_LT(jump, 20000);
}

// A looping sound is still heard after several times its length.
TEST_F(DiskOutputTest, LoopingSoundPlaysPastItsLength) {
    TOutput out = Run(0.6, [](CMusicSystem& s) {
        ASSERT_EQ(s.CreateChannels(6, 1), nullptr);
        PlayTone(s, 0, 0, 0, MUSIC_PLAY_LOOP);
    });
    EXPECT_GT(out.Heard(out.left), 2u * 8820u);
}
