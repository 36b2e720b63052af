#include "app/movie_player.h"
#include "app/movie_reader.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/memory_dc.h"
#include "platform/audio_mixer.h"
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace movie_player_test {

const std::string kDemoMovie = std::string(ZR_SOURCE_DIR) + "/content/movies/intro.ogv";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FNV-1a over a bitmap's pixels, row by row.
uint64_t PictureHash(CBitmap& b) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const uint32_t p = b.GetPixel(x, y);
            for (int i = 0; i < 2; ++i) h = (h ^ (p >> (8 * i) & 0xFF)) * 1099511628211ull;
        }
    return h;
}

std::unique_ptr<CMovieReader> OpenBytes(const std::string& bytes, std::string* why) {
    auto reader = std::make_unique<CMovieReader>();
    if (!reader->Open(std::make_unique<CGrowableMemFile>(bytes, FILE_READ), why)) return nullptr;
    return reader;
}

// The demo movie decoded to its end: its format, its 48 pictures (three of them drawn into a
// memory bitmap and compared by hash) and four seconds of stereo sound.
TEST(CMovieReader, DecodesTheDemoMovieToTheEnd) {
    std::string why;
    std::unique_ptr<CMovieReader> reader = OpenBytes(ReadBytes(kDemoMovie), &why);
    ASSERT_NE(reader, nullptr) << why;
    const TMovieFormat& f = reader->Format();
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.fpsNumerator, 12u);
    EXPECT_EQ(f.fpsDenominator, 1u);
    EXPECT_EQ(f.soundRate, 44100u);
    EXPECT_EQ(f.soundChannels, 2);
    CBitmap picture;
    ASSERT_EQ(picture.Create(640, 480, PIXEL_555, nullptr, 1), nullptr);
    std::vector<uint64_t> hashes;
    int64_t frame = -1, count = 0;
    while (reader->NextPicture(&frame)) {
        EXPECT_EQ(frame, count);
        ++count;
        if (frame == 0 || frame == 24 || frame == 47) {
            reader->DrawPicture(&picture, picture.GetBounds());
            hashes.push_back(PictureHash(picture));

        }
    }
    EXPECT_EQ(count, 48);
    EXPECT_EQ(reader->FrameTimeMs(48), 4000);
    // Greenholm fading in, the ford, Redcliff fading out.
    EXPECT_EQ(hashes, (std::vector<uint64_t>{0x59ea2b4dcacb47e3ull, 0xd84d1f484617f52aull, 0x26f19e6d294f31bdull}));
    std::vector<int16_t> pcm;
    while (reader->NextSound(&pcm, 4096)) {
    }
    EXPECT_EQ(pcm.size(), 2u * 176400u);
    EXPECT_EQ(reader->BadPackets(), 0u);
    EXPECT_FALSE(reader->NextPicture(&frame));
}

// The demo movie's first page is the picture stream's identification header: its fields patched
// (big-endian, at their offsets in the header) and the page's checksum set again.
std::string PatchedIdentHeader(std::string bytes, size_t offset, const std::vector<uint8_t>& value) {
    const size_t headerLength = 27 + static_cast<uint8_t>(bytes[26]);
    const size_t bodyLength = static_cast<uint8_t>(bytes[27]);
    for (size_t i = 0; i < value.size(); ++i) bytes[headerLength + offset + i] = static_cast<char>(value[i]);
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(bytes.data());
    page.header_len = static_cast<long>(headerLength);
    page.body = reinterpret_cast<unsigned char*>(bytes.data() + headerLength);
    page.body_len = static_cast<long>(bodyLength);
    ogg_page_checksum_set(&page);
    return bytes;
}

// Files that are no movie, or a movie of absurd size or rate, are refused with the reason; the
// reader reads no further than it must.
TEST(CMovieReader, RefusesBadFilesWithAReason) {
    const std::string movie = ReadBytes(kDemoMovie);
    ASSERT_GT(movie.size(), 100000u);
    std::string noise(300000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 2654435761u >> 13);
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "the file is empty"},
        {"text", "not a movie at all", "no Ogg file"},
        {"noise", noise, "no Ogg file"},
        {"sound only", ReadBytes(std::string(ZR_SOURCE_DIR) + "/content/sounds/fanfare.ogg"), "no Theora picture stream"},
        {"cut in the headers", movie.substr(0, 400), "the file ends inside the picture stream's headers"},
        // 320 macroblocks across, a picture 5000 wide.
        {"too wide", PatchedIdentHeader(movie, 10, {0x01, 0x40, 0x00, 0x1E, 0x00, 0x13, 0x88}),
         "a picture of 5000 x 480 (at most 4096 on a side)"},
        {"too fast", PatchedIdentHeader(movie, 22, {0, 0, 0x03, 0xE8, 0, 0, 0, 1}), "a frame rate of 1000/1"},
        {"too slow", PatchedIdentHeader(movie, 22, {0, 0, 0, 1, 0, 0, 0, 11}), "a frame rate of 1/11"},
        // No rate at all: not even a picture stream.
        {"no rate", PatchedIdentHeader(movie, 22, {0, 0, 0, 0, 0, 0, 0, 1}), "no Theora picture stream"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(OpenBytes(c.bytes, &why), nullptr) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

// A movie cut short or damaged in its middle opens and plays what it can to an end: a cut one
// loses pictures and sound, damaged pages are skipped whole.
TEST(CMovieReader, DamagedDataEndsEarlyOrIsSkipped) {
    const std::string movie = ReadBytes(kDemoMovie);
    std::string damaged = movie;
    for (size_t i = movie.size() / 3; i < movie.size() / 3 + 2000; i += 7) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    std::string zeroed = movie;
    std::fill(zeroed.begin() + static_cast<ptrdiff_t>(movie.size() / 2),
              zeroed.begin() + static_cast<ptrdiff_t>(movie.size() / 2 + 30000), '\0');
    const struct {
        const char* name;
        std::string bytes;
        bool soundCut;
    } cases[] = {{"cut", movie.substr(0, movie.size() / 2), true}, {"damaged", damaged, false}, {"zeroed", zeroed, false}};
    for (const auto& c : cases) {
        std::string why;
        std::unique_ptr<CMovieReader> reader = OpenBytes(c.bytes, &why);
        ASSERT_NE(reader, nullptr) << c.name << ": " << why;
        CBitmap picture;
        ASSERT_EQ(picture.Create(64, 48, PIXEL_565, nullptr, 1), nullptr);
        int64_t frame = 0, count = 0;
        while (reader->NextPicture(&frame)) {
            ++count;
            reader->DrawPicture(&picture, picture.GetBounds());
        }
        EXPECT_GT(count, 0) << c.name;
        EXPECT_LT(count, 48) << c.name;
        std::vector<int16_t> pcm;
        while (reader->NextSound(&pcm, 4096)) {
        }
        if (c.soundCut) EXPECT_LT(pcm.size(), 2u * 176400u) << c.name;
        else EXPECT_LE(pcm.size(), 2u * 176400u) << c.name;
    }
}

class MoviePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(os::MakeTempFolder(&m_Folder), 0);
        std::ofstream(m_Folder + "/intro.ogv", std::ios::binary) << ReadBytes(kDemoMovie);
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", m_Folder.c_str()), nullptr);
        g_Lines.clear();
        m_OldSink = SetDebugOutputSink([](const char* text) { g_Lines += text; });
    }
    void TearDown() override {
        SetDebugOutputSink(m_OldSink);
        FreeMounts();
        os::RemoveTree(m_Folder);
    }
    std::unique_ptr<COggMoviePlayer> Open(int32_t w, int32_t h, CAudioMixer* mixer = nullptr) {
        std::string why;
        std::unique_ptr<COggMoviePlayer> p = COggMoviePlayer::Open("intro.ogv", w, h, mixer, [this] { return now; }, &why);
        EXPECT_NE(p, nullptr) << why;
        return p;
    }
    static inline std::string g_Lines;
    std::string m_Folder;
    DebugOutputSink m_OldSink = nullptr;
    int64_t now = 1000;
};

// Without sound the wall clock leads: a picture is drawn once its time has come, the ones whose
// successor is due as well are dropped, a pause holds the clock, and the movie finishes after its
// last picture's time with every picture either drawn or dropped.
TEST_F(MoviePlayer, PicturesFollowTheClockAndLateOnesAreDropped) {
    std::unique_ptr<COggMoviePlayer> p = Open(640, 480);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->HasSound());
    EXPECT_TRUE(p->IsStopped(0));
    EXPECT_FALSE(p->Advance());
    p->Play(false);
    EXPECT_TRUE(p->IsRunning(0));
    EXPECT_TRUE(p->Advance());
    EXPECT_EQ(p->FrameShown(), 0);
    now += 50;
    EXPECT_FALSE(p->Advance());
    EXPECT_EQ(p->NextFrameDelay(), 33u);  // frame 1 starts at 83 ms
    now += 34;
    EXPECT_TRUE(p->Advance());
    EXPECT_EQ(p->FrameShown(), 1);
    // 384 ms: frames 2 and 3 are late, 4 (333 to 416 ms) is drawn.
    now += 300;
    EXPECT_TRUE(p->Advance());
    EXPECT_EQ(p->FrameShown(), 4);
    EXPECT_EQ(p->FramesDropped(), 2u);
    now += 16;
    p->Pause(false);
    EXPECT_TRUE(p->IsPaused(0));
    now += 5000;
    EXPECT_FALSE(p->Advance());
    EXPECT_EQ(p->Position(), 400);
    p->Play(false);
    now += 50;
    EXPECT_TRUE(p->Advance());
    EXPECT_EQ(p->FrameShown(), 5);
    while (!p->IsFinished() && now < 100000) {
        now += 20;
        p->Advance();
    }
    EXPECT_GE(p->Position(), 4000);
    EXPECT_LT(p->Position(), 4100);
    EXPECT_EQ(p->FrameShown(), 47);
    EXPECT_EQ(p->FramesShown() + p->FramesDropped(), 48u);
}

// With a mixer the sound's played frames are the clock: the wall clock alone moves the pictures
// 50 ms at most; mixing moves them. A device that takes nothing for a second loses the sound (one
// log line) and the wall clock goes on; a movie played with its sound ends with it.
TEST_F(MoviePlayer, TheSoundsPlayedFramesAreTheClock) {
    CAudioMixer mixer;
    std::unique_ptr<COggMoviePlayer> p = Open(640, 480, &mixer);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->HasSound());
    std::vector<int16_t> out(2 * 4410);
    p->Play(false);
    EXPECT_TRUE(p->Advance());
    now += 500;
    EXPECT_FALSE(p->Advance());
    EXPECT_EQ(p->Position(), 50);
    mixer.Mix(out.data(), 4410);  // 100 ms
    EXPECT_TRUE(p->Advance());
    EXPECT_EQ(p->FrameShown(), 1);
    EXPECT_NE(std::count(out.begin(), out.end(), 0), static_cast<ptrdiff_t>(out.size()));
    // The device stops taking frames.
    now += 1100;
    p->Advance();
    EXPECT_FALSE(p->HasSound());
    EXPECT_NE(g_Lines.find("Movie intro.ogv: the sound device took nothing for a second"), std::string::npos) << g_Lines;
    const int64_t at = p->Position();
    now += 200;
    EXPECT_EQ(p->Position(), at + 200);

    // Played to its end on the mixer's frames alone, 50 ms at a time.
    p = Open(640, 480, &mixer);
    ASSERT_NE(p, nullptr);
    p->Play(false);
    uint64_t mixed = 0;
    while (!p->IsFinished() && mixed < 10 * 44100) {
        p->Advance();
        mixer.Mix(out.data(), 2205);
        mixed += 2205;
        now += 50;
    }
    EXPECT_TRUE(p->IsFinished());
    EXPECT_GE(mixed, 176400u);
    EXPECT_LT(mixed, 176400u + 3 * 2205u);
    EXPECT_EQ(p->FramesShown() + p->FramesDropped(), 48u);
}

// In a window wider than 4:3 the picture keeps its proportions, centred, black on both sides; a
// stopped movie shows nothing.
TEST_F(MoviePlayer, DrawsThePictureWithItsProportionsBlackAround) {
    std::unique_ptr<COggMoviePlayer> p = Open(800, 480);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PictureRect().left, 80);
    EXPECT_EQ(p->PictureRect().right, 719);
    EXPECT_EQ(p->PictureRect().bottom, 479);
    p->Play(false);
    ASSERT_TRUE(p->Advance());
    CBitmap screen;
    ASSERT_EQ(screen.Create(820, 500, PIXEL_555, nullptr, 1), nullptr);
    for (int32_t y = 0; y < 500; ++y)
        for (int32_t x = 0; x < 820; ++x) screen.SetPixel(x, y, 0x7FFF);
    {
        CMemoryDC dc(&screen);
        p->Draw(&dc, TRect16{10, 10, 809, 489});
    }
    EXPECT_EQ(screen.GetPixel(5, 5), 0x7FFFu);     // outside the area
    EXPECT_EQ(screen.GetPixel(20, 200), 0u);       // the band left of the picture
    EXPECT_EQ(screen.GetPixel(800, 200), 0u);      // and right of it
    const CBitmap* picture = p->Picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(screen.GetPixel(90 + 300, 10 + 200), const_cast<CBitmap*>(picture)->GetPixel(300, 200));
    p->Stop(false);
    {
        CMemoryDC dc(&screen);
        p->Draw(&dc, TRect16{10, 10, 809, 489});
    }
    EXPECT_EQ(screen.GetPixel(400, 200), 0u);
}

// A file that cannot be opened is no player, and the default opener says so in one log line.
TEST_F(MoviePlayer, AMissingFileIsNamedInTheLog) {
    std::string why;
    EXPECT_EQ(COggMoviePlayer::Open("none.ogv", 640, 480, nullptr, [] { return int64_t{0}; }, &why), nullptr);
    EXPECT_EQ(why, "the file cannot be opened (FILENOTFOUND)");
    EXPECT_EQ(OpenMoviePlayer("none.ogv", 640, 480), nullptr);
    EXPECT_NE(g_Lines.find("Movie none.ogv cannot be played: the file cannot be opened"), std::string::npos) << g_Lines;
}

}  // namespace movie_player_test
