#include "sound/file_stream.h"
#include "sound/ogg_stream.h"
#include "sound/sound_errors.h"
#include "sound/sound_maker.h"
#include "sound/wave_reader.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/scratch_folder.h"

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kMono[] = "sound rate=22050 channels=1 length=0.5 serial=9\n"
                     "tone wave=sine freq=440 at=0 length=0.5 amp=0.5\n";
const char kStereo[] = "sound rate=44100 channels=2 length=0.3\n"
                       "tone wave=triangle freq=330,415 at=0 length=0.3 pan=-0.5\n"
                       "noise seed=3 filter=lowpass cutoff=2000 at=0.1 length=0.2 amp=0.2 pan=0.5\n";
const char kSilent[] = "sound rate=44100 channels=1 length=0\n";

std::string Make(const char* description, const char* outName) {
    std::string bytes, error;
    EXPECT_TRUE(MakeSound(description, outName, &bytes, &error)) << error;
    return bytes;
}

// The samples as vorbisfile's own reader gives them, for comparison.
std::string DecodeDirectly(const std::string& path) {
    OggVorbis_File vf;
    std::string pcm;
    if (ov_fopen(path.c_str(), &vf) != 0) return pcm;
    char buffer[4096];
    int link = 0;
    long got;
    while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link)) > 0) pcm.append(buffer, static_cast<size_t>(got));
    ov_clear(&vf);
    return pcm;
}

std::string ReadAll(ISoundStream& s) {
    std::string all(static_cast<size_t>(s.Size()), '\0');
    uint32_t got = 0;
    EXPECT_EQ(s.Read(all.data(), static_cast<uint32_t>(all.size()), &got), nullptr);
    all.resize(got);
    return all;
}

class OggStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.WriteFile("mono.ogg", Make(kMono, "mono.ogg")));
        ASSERT_TRUE(m_Folder.WriteFile("stereo.ogg", Make(kStereo, "stereo.ogg")));
        ASSERT_TRUE(m_Folder.WriteFile("silent.ogg", Make(kSilent, "silent.ogg")));
    }
    CScratchFolder m_Folder;
};

}  // namespace

// The header describes the decoded samples exactly as a WAVE file of the same samples would.
TEST_F(OggStreamTest, HeaderIsTheWaveHeaderOfTheSamples) {
    COggIStream s("mono.ogg", FILE_READ | FILE_SHARE_READ);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.FrameCount(), 11025u);
    TSoundDescription d;
    ASSERT_TRUE(ParseSoundDescription(kMono, &d, nullptr));
    const std::string wave = EncodeWave(RenderSound(d), 22050, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Header()), 44), wave.substr(0, 44));
    const uint8_t* h = s.Header();
    EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
    EXPECT_EQ(LoadLE32(h + 4), 11025u * 2 + 36);
    EXPECT_EQ(LoadLE32(h + 24), 22050u);
    EXPECT_EQ(LoadLE32(h + 28), 44100u);
    EXPECT_EQ(LoadLE32(h + 40), 11025u * 2);
    EXPECT_EQ(s.Size(), 44u + 22050u);
}

// Every byte after the header is what vorbisfile's own reader delivers.
TEST_F(OggStreamTest, SamplesAreThoseOfTheDecoder) {
    for (const char* name : {"mono.ogg", "stereo.ogg"}) {
        COggIStream s(name, FILE_READ);
        ASSERT_TRUE(s.IsOpen()) << name;
        const std::string all = ReadAll(s);
        const std::string direct = DecodeDirectly(m_Folder.Path() + "/" + name);
        ASSERT_FALSE(direct.empty());
        EXPECT_EQ(all.substr(44), direct) << name;
    }
}

// A read across the header's end gives its last bytes, then samples; the end is the total size.
TEST_F(OggStreamTest, ReadsAcrossTheHeaderAndStopsAtTheEnd) {
    COggIStream s("mono.ogg", FILE_READ);
    const std::string direct = DecodeDirectly(m_Folder.Path() + "/mono.ogg");
    uint64_t pos = 0;
    ASSERT_EQ(s.Seek(40, FILE_SEEK_BEGIN, &pos), nullptr);
    EXPECT_EQ(pos, 40u);
    uint8_t buf[10];
    uint32_t got = 0;
    ASSERT_EQ(s.Read(buf, 10, &got), nullptr);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::memcmp(buf, s.Header() + 40, 4), 0);
    EXPECT_EQ(std::memcmp(buf + 4, direct.data(), 6), 0);
    EXPECT_EQ(s.Position(), 50u);

    ASSERT_EQ(s.Seek(0, FILE_SEEK_END, &pos), nullptr);
    EXPECT_EQ(pos, s.Size());
    EXPECT_EQ(s.Read(buf, 10, &got), ERR_EOF);
    EXPECT_EQ(got, 0u);

    // A request past the end delivers what is left and fails.
    ASSERT_EQ(s.Seek(-4, FILE_SEEK_END, nullptr), nullptr);
    EXPECT_EQ(s.Read(buf, 10, &got), ERR_EOF);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::memcmp(buf, direct.data() + direct.size() - 4, 4), 0);

    // Before the start, beyond the end, or from an unknown origin: refused, the position kept.
    EXPECT_EQ(s.Seek(-1, FILE_SEEK_BEGIN, nullptr), ERR_SEEKFAIL);
    EXPECT_EQ(s.Seek(s.Size() + 2, FILE_SEEK_BEGIN, nullptr), ERR_SEEKFAIL);
    EXPECT_EQ(s.Seek(0, 7, nullptr), ERR_SEEKFAIL);
    EXPECT_EQ(s.Position(), s.Size());
}

// A seek inside a sample frame keeps the position; the data continues from the frame's start.
TEST_F(OggStreamTest, SeekInsideAFrame) {
    COggIStream s("stereo.ogg", FILE_READ);
    const std::string direct = DecodeDirectly(m_Folder.Path() + "/stereo.ogg");
    const uint64_t frame = 5000;
    uint64_t pos = 0;
    ASSERT_EQ(s.Seek(44 + frame * 4 + 2, FILE_SEEK_BEGIN, &pos), nullptr);
    EXPECT_EQ(pos, 44 + frame * 4 + 2);
    uint8_t buf[8];
    uint32_t got = 0;
    ASSERT_EQ(s.Read(buf, 8, &got), nullptr);
    EXPECT_EQ(std::memcmp(buf, direct.data() + frame * 4, 8), 0);
    // Back into the header: the decoder starts again at frame 0.
    ASSERT_EQ(s.Seek(42, FILE_SEEK_BEGIN, nullptr), nullptr);
    ASSERT_EQ(s.Read(buf, 8, &got), nullptr);
    EXPECT_EQ(std::memcmp(buf, s.Header() + 42, 2), 0);
    EXPECT_EQ(std::memcmp(buf + 2, direct.data(), 6), 0);
}

// An Ogg of no frames is a 44-byte file: the header reads whole, one more byte fails.
TEST_F(OggStreamTest, ZeroFramesIsAHeaderAlone) {
    COggIStream s("silent.ogg", FILE_READ);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Size(), 44u);
    EXPECT_EQ(LoadLE32(s.Header() + 40), 0u);
    uint8_t buf[64];
    uint32_t got = 0;
    EXPECT_EQ(s.Read(buf, 44, &got), nullptr);
    EXPECT_EQ(got, 44u);
    ASSERT_EQ(s.Seek(0, FILE_SEEK_BEGIN, nullptr), nullptr);
    EXPECT_NE(s.Read(buf, 45, &got), nullptr);
    EXPECT_EQ(got, 44u);
}

// A clone starts where its original stands and then moves on its own.
TEST_F(OggStreamTest, CloneReadsFromTheSamePosition) {
    COggIStream s("stereo.ogg", FILE_READ | FILE_SHARE_READ);
    ASSERT_EQ(s.Seek(1000, FILE_SEEK_BEGIN, nullptr), nullptr);
    ErrName err = ERR_UNKNOWN;
    std::unique_ptr<ISoundStream> copy = s.Clone(&err);
    ASSERT_TRUE(copy);
    EXPECT_EQ(err, nullptr);
    uint8_t a[100], b[100];
    uint32_t got = 0;
    ASSERT_EQ(s.Read(a, 100, &got), nullptr);
    ASSERT_EQ(copy->Read(b, 100, &got), nullptr);
    EXPECT_EQ(std::memcmp(a, b, 100), 0);
    // A file opened without sharing cannot be opened a second time for a clone.
    COggIStream alone("mono.ogg", FILE_READ);
    EXPECT_FALSE(alone.Clone(&err));
    EXPECT_EQ(err, ERR_SOUNDFAIL);
}

// Reads of any size, ending inside sample frames, give the same bytes as one whole read.
TEST_F(OggStreamTest, ReadsEndingInsideFrames) {
    COggIStream s("stereo.ogg", FILE_READ);
    const std::string direct = DecodeDirectly(m_Folder.Path() + "/stereo.ogg");
    std::string pieces;
    uint8_t buf[7];
    uint32_t got = 0, step = 1;
    ASSERT_EQ(s.Seek(44, FILE_SEEK_BEGIN, nullptr), nullptr);
    while (s.Read(buf, step, &got) == nullptr) {
        pieces.append(reinterpret_cast<const char*>(buf), got);
        step = step % 7 + 1;
    }
    pieces.append(reinterpret_cast<const char*>(buf), got);
    EXPECT_EQ(pieces, direct);
}

// Files that are missing, cut short or not Vorbis give streams that are not open and refuse
// every operation.
TEST_F(OggStreamTest, BadFilesDoNotOpen) {
    const std::string ogg = Make(kMono, "x.ogg");
    ASSERT_TRUE(m_Folder.WriteFile("cut.ogg", ogg.substr(0, 100)));
    ASSERT_TRUE(m_Folder.WriteFile("wave.ogg", Make(kMono, "x.wav")));
    ASSERT_TRUE(m_Folder.WriteFile("empty.ogg", ""));
    for (const char* name : {"none.ogg", "cut.ogg", "wave.ogg", "empty.ogg"}) {
        COggIStream s(name, FILE_READ);
        EXPECT_FALSE(s.IsOpen()) << name;
        uint8_t buf[4];
        uint32_t got = 7;
        EXPECT_EQ(s.Read(buf, 4, &got), ERR_SOUNDFAIL) << name;
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(s.Seek(0, FILE_SEEK_BEGIN, nullptr), ERR_SOUNDFAIL);
        ErrName err = nullptr;
        EXPECT_FALSE(s.Clone(&err));
        EXPECT_EQ(err, ERR_SOUNDFAIL);
    }
}

// The plain file stream reads the file as it stands; a short read answers the file's "EOF".
TEST_F(OggStreamTest, FileStreamReadsSeeksAndClones) {
    const std::string wave = Make(kMono, "x.wav");
    ASSERT_TRUE(m_Folder.WriteFile("a.wav", wave));
    CFileIStream s("a.wav", FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Size(), wave.size());
    uint64_t pos = 0;
    ASSERT_EQ(s.Seek(-10, FILE_SEEK_END, &pos), nullptr);
    EXPECT_EQ(pos, wave.size() - 10);
    std::unique_ptr<ISoundStream> copy = s.Clone(nullptr);
    ASSERT_TRUE(copy);
    char buf[16];
    uint32_t got = 0;
    EXPECT_EQ(s.Read(buf, 16, &got), ERR_EOF);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(buf, 10), wave.substr(wave.size() - 10));
    EXPECT_EQ(copy->Position(), wave.size() - 10);
    EXPECT_EQ(s.Seek(-1, FILE_SEEK_BEGIN, nullptr), ERR_SEEKFAIL);

    CFileIStream missing("none.wav", FILE_READ);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Read(buf, 4, &got), ERR_SOUNDFAIL);
}

// The WAVE reader takes what the file stream and the Ogg stream present, and refuses headers
// it cannot play.
TEST_F(OggStreamTest, WaveReaderReadsBothStreamsAndRefusesBadHeaders) {
    const std::string wave = Make(kStereo, "x.wav");
    ASSERT_TRUE(m_Folder.WriteFile("a.wav", wave));
    CFileIStream file("a.wav", FILE_READ);
    TAudioClip fromFile;
    ASSERT_EQ(ReadWave(file, &fromFile), nullptr);
    EXPECT_EQ(fromFile.rate, 44100u);
    EXPECT_EQ(fromFile.channels, 2);
    EXPECT_EQ(fromFile.Frames(), 13230u);
    COggIStream ogg("stereo.ogg", FILE_READ);
    TAudioClip fromOgg;
    ASSERT_EQ(ReadWave(ogg, &fromOgg), nullptr);
    EXPECT_EQ(fromOgg.Frames(), fromFile.Frames());

    // Eight-bit samples become 16-bit ones around zero.
    std::string eight = wave.substr(0, 44) + std::string("\x00\x80\xff\x40", 4);
    StoreLE32(&eight[4], 40);
    StoreLE16(&eight[22], 1);
    StoreLE16(&eight[32], 1);
    StoreLE16(&eight[34], 8);
    StoreLE32(&eight[40], 4);
    ASSERT_TRUE(m_Folder.WriteFile("eight.wav", eight));
    CFileIStream e("eight.wav", FILE_READ);
    TAudioClip clip;
    ASSERT_EQ(ReadWave(e, &clip), nullptr);
    EXPECT_EQ(clip.samples, (std::vector<int16_t>{-32768, 0, 32512, -16384}));

    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
    };
    const Case bad[] = {
        {"not RIFF", 0, "RIFX"},
        {"not WAVE", 8, "AVI "},
        {"compressed format", 20, std::string("\x02\x00", 2)},
        {"three channels", 22, std::string("\x03\x00", 2)},
        {"rate 0", 24, std::string(4, '\0')},
        {"block size wrong", 32, std::string("\x03\x00", 2)},
        {"12-bit", 34, std::string("\x0c\x00", 2)},
        {"data larger than the file", 40, std::string("\xff\xff\xff\x00", 4)},
        {"fmt chunk larger than the file", 16, std::string("\xff\xff\xff\x7f", 4)},
        {"no fmt before data", 12, "data"},
    };
    for (const Case& c : bad) {
        std::string broken = wave;
        broken.replace(c.offset, c.bytes.size(), c.bytes);
        ASSERT_TRUE(m_Folder.WriteFile("bad.wav", broken));
        CFileIStream b("bad.wav", FILE_READ);
        TAudioClip out;
        out.rate = 123;
        EXPECT_EQ(ReadWave(b, &out), ERR_AUDIO_BADWAVE) << c.what;
        EXPECT_EQ(out.rate, 123u) << c.what;  // untouched
    }
    ASSERT_TRUE(m_Folder.WriteFile("short.wav", wave.substr(0, 30)));
    CFileIStream shortFile("short.wav", FILE_READ);
    EXPECT_EQ(ReadWave(shortFile, &clip), ERR_AUDIO_BADWAVE);
}
