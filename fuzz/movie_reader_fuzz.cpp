// The movie reader over arbitrary bytes: the headers, then every picture (each drawn into a small
// 5-5-5 and a 5-6-5 bitmap) and the sound, to the end. A movie that opens must describe a picture
// and a rate inside the reader's limits and sound of one or two channels; pictures count up from
// 0 and the sound comes in whole frames.
#include "app/movie_reader.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
// Large pictures decode slowly: of those only the first few are taken, of small ones many.
constexpr int64_t kLargeArea = 640 * 480;
constexpr int64_t kManyPictures = 300, kFewPictures = 3;
constexpr int kSoundPieces = 200;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMovieReader reader;
    std::string why;
    if (!reader.Open(std::make_unique<CGrowableMemFile>(std::string(reinterpret_cast<const char*>(data), size), FILE_READ),
                     &why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    const TMovieFormat& f = reader.Format();
    if (f.width < 1 || f.height < 1 || f.width > CMovieReader::kMaxSide || f.height > CMovieReader::kMaxSide) std::abort();
    if (!f.fpsNumerator || !f.fpsDenominator) std::abort();
    if (f.soundRate && f.soundChannels != 1 && f.soundChannels != 2) std::abort();
    CBitmap small, odd;
    if (small.Create(48, 36, PIXEL_555, nullptr, 1) || odd.Create(7, 61, PIXEL_565, nullptr, 1)) std::abort();
    const int64_t limit = int64_t{f.width} * f.height > kLargeArea ? kFewPictures : kManyPictures;
    int64_t frame = -1, count = 0;
    while (count < limit && reader.NextPicture(&frame)) {
        if (frame != count) std::abort();
        ++count;
        reader.DrawPicture(&small, small.GetBounds());
        reader.DrawPicture(&odd, TRect16{-3, 5, 9, 70});
        if (reader.FrameTimeMs(frame) < 0) std::abort();
    }
    std::vector<int16_t> pcm;
    for (int i = 0; i < kSoundPieces; ++i) {
        pcm.clear();
        if (!reader.NextSound(&pcm, 1024)) break;
        if (pcm.empty() || pcm.size() > 1024u * f.soundChannels || pcm.size() % f.soundChannels) std::abort();
    }
    return 0;
}
