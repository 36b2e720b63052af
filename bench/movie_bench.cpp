// Movies. One picture of the demo movie (640 x 480) decoded and drawn into a 640 x 480 5-5-5
// bitmap, beside the yardstick: a memcpy of the drawn frame's 600 KB; the same picture decoded
// only, drawn only, and decoded and drawn scaled into the 1024 x 768 of the program's usual window. Then the whole movie
// (48 pictures, 4 s of stereo sound at 44.1 kHz) played by the program's player on one thread:
// its pictures decoded and drawn, its sound decoded and mixed, a sixtieth of a second at a time on
// a simulated clock. The counter "share_of_real_time" is the processor time the thread spent over
// the movie's 4 seconds: below 1 the movie plays in real time on one core.
#include "bench_timing.h"

#include "app/movie_player.h"
#include "app/movie_reader.h"
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bitmap.h"
#include "platform/audio_mixer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace movie_bench {

const std::string& MovieBytes() {
    static const std::string bytes = [] {
        std::ifstream in(std::string(ZR_SOURCE_DIR) + "/content/movies/intro.ogv", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

std::unique_ptr<CMovieReader> OpenMovie() {
    auto reader = std::make_unique<CMovieReader>();
    std::string why;
    if (!reader->Open(std::make_unique<CGrowableMemFile>(MovieBytes(), FILE_READ), &why)) return nullptr;
    return reader;
}

// Pictures in turn, the movie opened again (untimed) after its last one.
void DecodeAndDraw(benchmark::State& state, int32_t width, int32_t height, bool draw) {
    std::unique_ptr<CMovieReader> reader = OpenMovie();
    CBitmap target;
    if (!reader || target.Create(width, height, PIXEL_555, nullptr, 1)) {
        state.SkipWithError("the demo movie cannot be read");
        return;
    }
    int64_t frame = 0;
    for (auto _ : state) {
        if (!reader->NextPicture(&frame)) {
            state.PauseTiming();
            reader = OpenMovie();
            state.ResumeTiming();
            reader->NextPicture(&frame);
        }
        if (draw) reader->DrawPicture(&target, target.GetBounds());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MovieFrameDecodeDraw(benchmark::State& state) { DecodeAndDraw(state, 640, 480, true); }
BENCHMARK(BM_MovieFrameDecodeDraw)->Unit(benchmark::kMicrosecond);

void BM_MovieFrameDecodeOnly(benchmark::State& state) { DecodeAndDraw(state, 640, 480, false); }
BENCHMARK(BM_MovieFrameDecodeOnly)->Unit(benchmark::kMicrosecond);

void BM_MovieFrameDecodeDrawScaled(benchmark::State& state) { DecodeAndDraw(state, 1024, 768, true); }
BENCHMARK(BM_MovieFrameDecodeDrawScaled)->Unit(benchmark::kMicrosecond);

// The drawing alone: one decoded picture drawn again and again.
void BM_MovieFrameDrawOnly(benchmark::State& state) {
    std::unique_ptr<CMovieReader> reader = OpenMovie();
    CBitmap target;
    int64_t frame = 0;
    if (!reader || target.Create(640, 480, PIXEL_555, nullptr, 1)) {
        state.SkipWithError("the demo movie cannot be read");
        return;
    }
    for (int i = 0; i < 24; ++i) reader->NextPicture(&frame);
    for (auto _ : state) reader->DrawPicture(&target, target.GetBounds());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MovieFrameDrawOnly)->Unit(benchmark::kMicrosecond);

void BM_MovieFrameMemcpy(benchmark::State& state) {
    std::vector<uint8_t> from(640 * 480 * 2, 3), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MovieFrameMemcpy)->Unit(benchmark::kMicrosecond);

void BM_MoviePlaysInRealTime(benchmark::State& state) {
    std::string folder = std::string(ZR_SOURCE_DIR) + "/content/movies";
    InitMounts(kDefaultMountCapacity);
    if (MountOSFolder("", folder)) {
        FreeMounts();
        state.SkipWithError("no movie folder");
        return;
    }
    constexpr uint32_t kStep = CAudioMixer::kOutputRate / 60;
    std::vector<int16_t> out(2 * kStep);
    std::vector<double> shares;
    for (auto _ : state) {
        CAudioMixer mixer;
        int64_t now = 0;
        const double start = ThreadCpuSeconds();
        std::string why;
        std::unique_ptr<COggMoviePlayer> player =
            COggMoviePlayer::Open("intro.ogv", 1024, 768, &mixer, [&now] { return now; }, &why);
        if (!player) {
            state.SkipWithError(why.c_str());
            break;
        }
        player->Play(false);
        int steps = 0;
        while (!player->IsFinished() && steps < 60 * 60) {
            player->Advance();
            mixer.Mix(out.data(), kStep);
            now = ++steps * 1000 / 60;
        }
        const double cpu = ThreadCpuSeconds() - start;
        shares.push_back(cpu / 4.0);
        state.counters["pictures_drawn"] = player->FramesShown();
        state.counters["pictures_dropped"] = player->FramesDropped();
    }
    state.counters["share_of_real_time"] = Median(shares);
    FreeMounts();
}
BENCHMARK(BM_MoviePlaysInRealTime)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace movie_bench
