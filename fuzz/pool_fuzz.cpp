// Pool files ("POOL"): the header, the free-extent table, size words, the handle-table pool's
// index table and the folder data over it are opened, walked, changed and compacted without a
// crash or an endless loop.
#include "engine/files/file_handle_pool.h"
#include "engine/files/hpfs.h"
#include "engine/files/mem_file.h"

#include "hp_fuzz_walk.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file = std::make_unique<CGrowableMemFile>(std::string(reinterpret_cast<const char*>(data), size));
    file->SetLimit(size + (1u << 20));
    auto pool = std::make_unique<CFileHandlePool>();
    if (pool->Open(std::move(file))) return 0;
    CFileHandlePool* raw = pool.get();
    auto table = std::make_unique<CHandleTablePool>(std::move(pool));
    if (table->GetLastError()) return 0;
    CHandleTablePool* tp = table.get();
    CHPFS fs(std::move(table));
    if (!fs.GetInitError()) FuzzFileSystem(&fs);
    for (int i = 0; i < 64 && tp->Compact() == nullptr; ++i) {
    }
    (void)raw;
    return 0;
}
