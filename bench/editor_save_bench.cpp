// Saving an edited pack under a new name: a pack of 50 MB (one 50 MB file and an empty map
// folder) opened by the editor over its copy-on-write shadow, one file changed, then
// CZREditGame::SaveAs under alternating new names. SaveAs writes the adventure's small documents
// into the pack, copies the whole pack as edited (the shadow's view: unchanged stretches from the
// pack's file, changed ones from the shadow's store, inside the kernel, the disk writes started as
// it goes) into a file beside the target, syncs it to the disk and renames it into place.
//
// Figures: the median wall time of one save-as and, beside it, the outside reference: copying the
// same pack file with std::filesystem::copy_file (which does not sync; goal: within 1.5x), and the
// same copy followed by an fsync of the copy, as durable as the save's own.
#include "bench_timing.h"
#include "editor/tools/edit_game.h"
#include "engine/files/bfhp.h"
#include "engine/files/compressed_file.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace editor_save_bench_detail {

namespace fs = std::filesystem;

constexpr uint32_t kPackBytes = 50u * 1000u * 1000u;

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

ErrName MakeBigPack(const char* path) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!file) return err;
    auto pool = std::make_unique<CBFHP>();
    if ((err = pool->Create(std::move(file), 4096))) return err;
    if ((err = MountFileService("Make/", std::make_unique<CHPFS>(std::move(pool))))) return err;
    FileMkDir("Make/", "Maps");
    std::unique_ptr<CFile> data = FileOpen("Make/data.bin", FILE_READ | FILE_WRITE | FILE_CREATE, &err);
    if (data) {
        std::vector<uint8_t> chunk(1 << 20);
        uint32_t x = 12345;
        for (uint32_t done = 0; done < kPackBytes && !err; done += static_cast<uint32_t>(chunk.size())) {
            for (uint8_t& b : chunk) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
            err = data->Write(chunk.data(), static_cast<uint32_t>(std::min<size_t>(chunk.size(), kPackBytes - done)));
        }
        data.reset();
    }
    UnmountFileService("Make/");
    return err;
}

void SaveAsBesideCopyFile(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("zr_editor_save_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    InitMounts(kDefaultMountCapacity);
    InstallCompressedOpener();
    ErrName err = MountOSFolder("", root.string());
    if (!err) err = MakeBigPack("big.BFHP");
    auto game = std::make_unique<CZREditGame>();
    if (!err) err = game->MountGameFolder("big");
    if (!err) {
        // An edit waiting in the shadow, as after a session of work.
        std::unique_ptr<CFile> f = FileOpen("CurrentGame/data.bin", FILE_READ | FILE_WRITE, &err);
        if (f) err = f->WriteAt("edited", 1000, 6);
    }
    std::vector<double> saves, copies, syncedCopies;
    uint64_t bytes = 0;
    int round = 0;
    for (auto _ : state) {
        if (err) {
            state.SkipWithError(err);
            break;
        }
        const std::string name = round++ % 2 ? "copyA" : "copyB";
        auto start = std::chrono::steady_clock::now();
        err = game->SaveAs(name.c_str());
        const double save = MsSince(start);
        if (err) continue;
        bytes = fs::file_size(root / (name + ".BFHP"));
        start = std::chrono::steady_clock::now();
        fs::copy_file(root / (name + ".BFHP"), root / "plain.bin", fs::copy_options::overwrite_existing);
        copies.push_back(MsSince(start));
        // The same copy made durable as the save makes its copy: synced before it counts.
        start = std::chrono::steady_clock::now();
        fs::copy_file(root / (name + ".BFHP"), root / "synced.bin", fs::copy_options::overwrite_existing);
        if (FILE* f = std::fopen((root / "synced.bin").c_str(), "rb+")) {
            fsync(fileno(f));
            std::fclose(f);
        }
        syncedCopies.push_back(MsSince(start));
        saves.push_back(save);
        state.SetIterationTime(save / 1000);
    }
    if (!saves.empty()) {
        const double s = Median(saves), c = Median(copies);
        state.counters["pack_MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["save_as_ms"] = s;
        state.counters["copy_file_ms"] = c;
        state.counters["ratio"] = c > 0 ? s / c : 0;
        const double sc = Median(syncedCopies);
        state.counters["copy_file_fsync_ms"] = sc;
        state.counters["ratio_synced"] = sc > 0 ? s / sc : 0;
    }
    game->UnmountGameFolder();
    game.reset();
    RemoveCompressedOpener();
    FreeMounts();
    fs::remove_all(root);
}

}  // namespace editor_save_bench_detail

BENCHMARK(editor_save_bench_detail::SaveAsBesideCopyFile)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
