// Block files (".bfhp", "HPFS"): the header, descriptors, index blocks, free lists and folder
// data of any input are opened, walked, read and written through without a crash.
#include "engine/files/bfhp.h"
#include "engine/files/hpfs.h"
#include "engine/files/mem_file.h"

#include "hp_fuzz_walk.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file = std::make_unique<CGrowableMemFile>(std::string(reinterpret_cast<const char*>(data), size));
    // A header may claim gigabytes of blocks; writes past this answer "DISKFULL".
    file->SetLimit(size + (1u << 20));
    auto pool = std::make_unique<CBFHP>();
    if (pool->Open(std::move(file))) return 0;
    CHPFS fs(std::move(pool));
    if (fs.GetInitError()) return 0;
    FuzzFileSystem(&fs);
    return 0;
}
