// Game images. Sprites: 500 sprites of 64 x 64 (a disc, about 78 % of the cell opaque, in runs)
// drawn onto a 1024 x 768 15-bit bitmap in each drawing mode, beside two yardsticks over the same
// number of pixels: memcpy of the sprites' rows, and a plain 256-entry lookup loop from 8-bit
// indices to 15-bit pixels (the goal: opaque indexed drawing within 2x of that loop). Items are
// pixels drawn.
// Loading: 3000 image files (2 or 16 frames of 48 x 48 15-bit pixels each) read one file at a
// time, and the same images read through "rle.mmp" and their companion files; each also with the
// files' cached contents dropped before every pass (the "Cold" runs: the bytes come from the disk
// again, as at a game's first start; folders and file records stay cached). Dropping needs a disk
// file system: on one kept in memory the cold runs read warm.
#include "engine/files/mem_file.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/bitmap.h"
#include "rle/rle_image.h"
#include "view/palette_shader.h"
#include "view/zrImage/image_container.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrameW = 1024, kFrameH = 768, kSprites = 500, kSide = 64;

std::unique_ptr<CBitmap> Disc(int type, std::mt19937& rng) {
    auto b = std::make_unique<CBitmap>();
    b->Create(kSide, kSide, type, nullptr, 1);
    const uint32_t key = type == PIXEL_555 ? 0x7C1F : 0xFF00FF;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int dx = x - 32, dy = y - 32;
            const bool in = dx * dx + dy * dy < 32 * 32 && (x || y);
            const uint32_t c = 0x100 + rng() % 200;  // 200 colours, never the key
            b->SetPixel(x, y, in ? (type == PIXEL_555 ? (c & 0x3FF) : (c * 0x010203u) & 0x7F7F7F) : key);
        }
    return b;
}

struct Sprites {
    Sprites() {
        InitImageSystem();
        target = std::make_unique<CBitmap>();
        target->Create(kFrameW, kFrameH, PIXEL_555, nullptr, 1);
        std::memset(target->Lock(), 0x21, target->Size());
        target->Unlock();
        std::mt19937 rng(71);
        hicolor = Make(Disc(PIXEL_555, rng).get(), ZRIMAGE_HICOLOR);
        indexed = Make(Disc(PIXEL_RGB24, rng).get(), ZRIMAGE_INDEX);
        shadow = Make(Disc(PIXEL_555, rng).get(), ZRIMAGE_SHADOW);
        clouds = Make(Disc(PIXEL_555, rng).get(), ZRIMAGE_CLOUDS);
        // A player-colour image: the indexed one with its mode changed in its file.
        CGrowableMemFile f;
        indexed->Save(&f, false);
        std::string bytes = f.Bytes();
        bytes[6] = 2;
        const uint32_t n = indexed->Palette()->Count();
        bytes.append(2 * n, '\x11');
        CGrowableMemFile g(bytes, FILE_READ);
        std::unique_ptr<CZRImage> p;
        ReadZRImageFile(&g, &p, false);
        player.reset(static_cast<CZRRLEImage*>(p.release()));
        for (int i = 0; i < kSprites; ++i)
            places.push_back({static_cast<int>(rng() % (kFrameW - kSide)), static_cast<int>(rng() % (kFrameH - kSide))});
        indices.resize(kSide * kSide);
        for (uint8_t& i : indices) i = static_cast<uint8_t>(rng());
        for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint16_t>(rng() & 0x7FFF);
    }
    static std::unique_ptr<CZRRLEImage> Make(CBitmap* b, int mode) {
        auto image = std::make_unique<CZRRLEImage>();
        image->CreateFromBitmap(b, 1, 1, mode);
        return image;
    }
    static int64_t CountOpaque(const CRLEImage& r) {
        int64_t n = 0;
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) n += !r.IsTransparent(x, y);
        return n;
    }
    std::unique_ptr<CBitmap> target;
    std::unique_ptr<CZRRLEImage> hicolor, indexed, player, shadow, clouds;
    std::vector<std::pair<int, int>> places;
    std::vector<uint8_t> indices;
    uint16_t lut[256];
};

Sprites& GetSprites() {
    static Sprites s;
    return s;
}

// range(0): 0 mode 0, 1 mode 1 opaque, 2 mode 1 at 50 %, 3 mode 2, 4 mode 4, 5 mode 5.
void BM_ZRImageSprites(benchmark::State& state) {
    Sprites& s = GetSprites();
    CZRRLEImage* images[] = {s.hicolor.get(), s.indexed.get(), s.indexed.get(), s.player.get(), s.shadow.get(),
                             s.clouds.get()};
    CZRRLEImage* image = images[state.range(0)];
    CZRPaletteShader shader;
    if (state.range(0) == 2) shader.opacity = 50;
    shader.clouds = 60;
    for (auto _ : state) {
        for (const auto& [x, y] : s.places) image->DrawToBitmap(s.target.get(), x, y, &shader);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprites * Sprites::CountOpaque(*image->Frames()[0].record));
}
BENCHMARK(BM_ZRImageSprites)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_ZRImageMemcpyRows(benchmark::State& state) {
    Sprites& s = GetSprites();
    std::vector<uint16_t> source(kSide * kSide, 0x1234);
    uint8_t* base = s.target->Lock();
    for (auto _ : state) {
        for (const auto& [x, y] : s.places)
            for (int r = 0; r < kSide; ++r)
                std::memcpy(s.target->AddressIn(base, x, y + r), &source[r * kSide], kSide * 2);
        benchmark::ClobberMemory();
    }
    s.target->Unlock();
    state.SetItemsProcessed(state.iterations() * kSprites * kSide * kSide);
}
BENCHMARK(BM_ZRImageMemcpyRows)->Unit(benchmark::kMicrosecond);

void BM_ZRImageLookupLoop(benchmark::State& state) {
    Sprites& s = GetSprites();
    uint8_t* base = s.target->Lock();
    for (auto _ : state) {
        for (const auto& [x, y] : s.places)
            for (int r = 0; r < kSide; ++r) {
                uint16_t* d = reinterpret_cast<uint16_t*>(s.target->AddressIn(base, x, y + r));
                const uint8_t* src = &s.indices[r * kSide];
                for (int i = 0; i < kSide; ++i) d[i] = s.lut[src[i]];
            }
        benchmark::ClobberMemory();
    }
    s.target->Unlock();
    state.SetItemsProcessed(state.iterations() * kSprites * kSide * kSide);
}
BENCHMARK(BM_ZRImageLookupLoop)->Unit(benchmark::kMicrosecond);

// ---- loading ----

constexpr int kFiles = 3000;

// 3000 image files of `frames` 48 x 48 frames, and their container.
struct Files {
    explicit Files(int frames) : frames(frames) {
        std::mt19937 rng(3);
        CBitmap picture;
        picture.Create(48 * frames, 48, PIXEL_555, nullptr, 1);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48 * frames; ++x)
                picture.SetPixel(x, y, (x || y) && (x + y) % 11 ? 1 + rng() % 0x7000 : 0);
        CZRRLEImage image;
        image.CreateFromBitmap(&picture, frames, 1, ZRIMAGE_HICOLOR);
        CGrowableMemFile f;
        image.Save(&f, false);
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "assets/%02d/img%04d.rle", i / 100, i);
            dir.WriteFile(name, f.Bytes());
            names.push_back(name);
        }
        ConvertRLEImagesToMMP();
        // Mapped once, as the game maps it for its whole run.
        mapping = CZRMappedBlobFile::Open(kImageContainerName);
    }
    int frames;
    CScratchFolder dir;
    std::vector<std::string> names;
    std::shared_ptr<const CZRMappedBlobFile> mapping;
};

Files& GetFiles(int frames) {
    // The mount table must outlive the files, whose scratch folder unmounts itself at exit:
    // statics end in the reverse order of their making.
    static const int mountsFirst = GetMountCount();
    (void)mountsFirst;
    static std::unique_ptr<Files> f;
    if (!f || f->frames != frames) {
        f.reset();
        f = std::make_unique<Files>(frames);
    }
    return *f;
}

// Drops what the system caches of one file's contents (written out first, so nothing is kept).
void DropCached(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fdatasync(fd);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// range(0): frames per image. `cold`: every image file, companion and the container are dropped
// from the cache before each pass, outside the time measured. The container stays mapped, as in
// the game; its pixel pages are read only when drawn.
void LoadAll(benchmark::State& state, bool container, bool cold = false) {
    Files& f = GetFiles(static_cast<int>(state.range(0)));
    SetImageContainer(container ? f.mapping : nullptr);
    if (container && !GetImageContainer()) state.SkipWithError("no container");
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (const std::string& n : f.names) {
                DropCached(f.dir.Path() + "/" + n);
                DropCached(f.dir.Path() + "/" + n + ".mmp");
            }
            DropCached(f.dir.Path() + "/" + kImageContainerName);
            state.ResumeTiming();
        }
        for (const std::string& n : f.names) {
            std::unique_ptr<CZRImage> image;
            if (LoadRLEImageFile(n.c_str(), &image)) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(image.get());
        }
    }
    SetImageContainer(nullptr);
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ZRImageLoadFiles(benchmark::State& state) { LoadAll(state, false); }
BENCHMARK(BM_ZRImageLoadFiles)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ZRImageLoadContainer(benchmark::State& state) { LoadAll(state, true); }
BENCHMARK(BM_ZRImageLoadContainer)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

// Waiting for the disk is the point of these two: their figure is real time, not processor time.
void BM_ZRImageLoadFilesCold(benchmark::State& state) { LoadAll(state, false, true); }
BENCHMARK(BM_ZRImageLoadFilesCold)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZRImageLoadContainerCold(benchmark::State& state) { LoadAll(state, true, true); }
BENCHMARK(BM_ZRImageLoadContainerCold)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
