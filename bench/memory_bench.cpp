// Fixed-size pool against the C library heap for the scheduler's 24-byte entries, and the
// locked memory manager against the bare heap. Figures are alloc/free pairs per second;
// the reference rows (glibc malloc) run the same pattern.
//
// The "threaded" rows first start and join a thread, as the game's sound and network threads
// do: from then on the process counts as multi-threaded for good (the memory manager and the C
// library both take their locks), so every row that runs after them in the same process is
// measured that way too. Run them on their own: --benchmark_filter=threaded.
#include "engine/core/memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

namespace {

constexpr int kMemBatch = 256;
constexpr size_t kEntryBytes = 24;

// Allocates a batch, then frees it in an interleaved order, as a scheduler does with entries
// that expire at different times.
template <class AllocFn, class FreeFn> void RunPairs(benchmark::State& state, AllocFn alloc, FreeFn free) {
    void* blocks[kMemBatch];
    for (auto _ : state) {
        for (int i = 0; i < kMemBatch; ++i) {
            blocks[i] = alloc();
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = 0; i < kMemBatch; i += 2) free(blocks[i]);
        for (int i = 1; i < kMemBatch; i += 2) free(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMemBatch);
}

void BM_FSPtrPool_Entry24(benchmark::State& state) {
    FSPtrPool pool;
    pool.SetBlockSize(kEntryBytes, 256);
    RunPairs(state, [&] { return pool.Alloc(kEntryBytes); }, [&](void* b) { pool.Free(b); });
}
BENCHMARK(BM_FSPtrPool_Entry24);

void BM_Reference_GlibcMalloc_Entry24(benchmark::State& state) {
    RunPairs(state, [] { return std::malloc(kEntryBytes); }, [](void* b) { std::free(b); });
}
BENCHMARK(BM_Reference_GlibcMalloc_Entry24);

void BM_CMemManager_Entry24(benchmark::State& state) {
    CMemManager* mm = GetMemoryManager();
    RunPairs(state, [&] { return mm->Alloc(kEntryBytes); }, [&](void* b) { mm->Free(b); });
}
BENCHMARK(BM_CMemManager_Entry24);

void MakeProcessThreaded() {
    static const bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
}

void BM_Reference_GlibcMalloc_Entry24_threaded(benchmark::State& state) {
    MakeProcessThreaded();
    RunPairs(state, [] { return std::malloc(kEntryBytes); }, [](void* b) { std::free(b); });
}
BENCHMARK(BM_Reference_GlibcMalloc_Entry24_threaded);

void BM_CMemManager_Entry24_threaded(benchmark::State& state) {
    MakeProcessThreaded();
    CMemManager* mm = GetMemoryManager();
    RunPairs(state, [&] { return mm->Alloc(kEntryBytes); }, [&](void* b) { mm->Free(b); });
}
BENCHMARK(BM_CMemManager_Entry24_threaded);

} // namespace
