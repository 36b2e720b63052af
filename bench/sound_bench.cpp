// The sound engine's two hot paths beside their outside yardsticks.
//
// Mixer: 64 channels (half 22.05 kHz mono, half 44.1 kHz stereo, each with its own volume and
// pan) mixed into 44.1 kHz stereo, 1024 frames per call, beside a memcpy of the same output.
// The "core_%" column is the share of one core that mixing in real time takes (goal: under 2).
//
// Ogg: a 3-minute stereo 44.1 kHz file (made once at the first run) decoded whole through the
// WAVE view of the Ogg stream, beside vorbisfile's ov_read on the same file with the same reads
// (goal: the stream adds under 5 %).
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "platform/audio_mixer.h"
#include "sound/ogg_stream.h"
#include "sound/sound_maker.h"

#include <vorbis/vorbisfile.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 1024;
constexpr int kChannels = 64;
constexpr uint32_t kReadSize = 1u << 16;

void RealTimeShare(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
    // Time over seconds of sound mixed, as a percentage.
    state.counters["core_%"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / 44100.0 / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Mixer64Channels(benchmark::State& state) {
    CAudioMixer mixer;
    std::mt19937 rng(5);
    for (int i = 0; i < kChannels; ++i) {
        auto clip = std::make_shared<TAudioClip>();
        const bool low = i % 2 == 0;
        clip->rate = low ? 22050 : 44100;
        clip->channels = low ? 1 : 2;
        clip->samples.resize(clip->rate * clip->channels);  // one second, looping
        for (int16_t& s : clip->samples) s = static_cast<int16_t>(rng() % 8000) - 4000;
        const int bus = mixer.OpenBus();
        mixer.SetVolume(bus, -static_cast<int32_t>(rng() % 2000));
        mixer.SetPan(bus, static_cast<int32_t>(rng() % 20001) - 10000);
        mixer.Play(bus, clip, static_cast<uint64_t>(i + 1), true, false);
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        mixer.Mix(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    RealTimeShare(state);
}
BENCHMARK(BM_Mixer64Channels);

void BM_MixerMemcpyOfTheOutput(benchmark::State& state) {
    std::vector<int16_t> in(kFrames * 2, 7), out(kFrames * 2);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    RealTimeShare(state);
}
BENCHMARK(BM_MixerMemcpyOfTheOutput);

// The 3-minute file, made once per process in a folder of its own mounted as the root, and
// removed at exit.
const std::filesystem::path& BenchFolder() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zr_sound_bench_" + std::to_string(std::random_device()()));
    return dir;
}

const std::string& LongOgg() {
    static const std::string path = [] {
        const std::filesystem::path& dir = BenchFolder();
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(BenchFolder(), ec);
        });
        const std::filesystem::path file = dir / "long.ogg";
        {
            std::string text = "sound rate=44100 channels=2 length=180 quality=0.3 serial=77\n"
                               "notes wave=triangle at=0 beat=0.5 amp=0.3 pan=-0.4 play=C4+E4+G4:90,A3+C4+E4:90,F3+A3+C4:90,G3+B3+D4:90\n"
                               "noise seed=4 filter=bandpass cutoff=2000 lfo=2 depth=0.8 at=0 length=180 amp=0.1\n"
                               "notes wave=saw at=0 beat=0.25 amp=0.15 pan=0.4 play=C5";
            for (int i = 1; i < 720; ++i) text += i % 4 == 1 ? ",E5" : i % 4 == 2 ? ",G5" : i % 4 == 3 ? ",E5" : ",C5";
            text += "\n";
            std::string bytes, error;
            if (MakeSound(text, "long.ogg", &bytes, &error)) std::ofstream(file, std::ios::binary) << bytes;
        }
        InitMounts();
        MountOSFolder("", dir.string());
        return file.string();
    }();
    return path;
}

void BM_OggThroughStream(benchmark::State& state) {
    LongOgg();
    std::vector<uint8_t> buffer(kReadSize);
    uint64_t total = 0;
    for (auto _ : state) {
        COggIStream s("long.ogg", FILE_READ);
        uint32_t got = 0;
        total = 0;
        for (;;) {
            ErrName err = s.Read(buffer.data(), kReadSize, &got);
            total += got;
            if (err || got < kReadSize) break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_OggThroughStream)->Unit(benchmark::kMillisecond);

void BM_OggWithOvRead(benchmark::State& state) {
    const std::string path = LongOgg();
    std::vector<char> buffer(kReadSize);
    uint64_t total = 0;
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_fopen(path.c_str(), &vf) != 0) {
            state.SkipWithError("the file did not open");
            return;
        }
        total = 0;
        int link = 0;
        uint32_t filled = 0;
        for (;;) {
            const long got = ov_read(&vf, buffer.data() + filled, static_cast<int>(kReadSize - filled), 0, 2, 1, &link);
            if (got <= 0) break;
            filled += static_cast<uint32_t>(got);
            total += static_cast<uint64_t>(got);
            if (filled == kReadSize) filled = 0;
        }
        ov_clear(&vf);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_OggWithOvRead)->Unit(benchmark::kMillisecond);

}  // namespace
