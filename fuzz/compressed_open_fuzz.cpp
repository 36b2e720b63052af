// A compressed file opened transparently: the bytes are stored as a real file and opened
// through FileOpen with the compressed-file opener installed, as the game opens saved games and
// map files; whatever the file's tag says, reading it to the end and at odd positions must end
// in data or an error name. (lzss_fuzz and lzis_fuzz cover the block decoders alone.)
#include "engine/files/compressed_file.h"
#include "fuzz_files.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        InstallCompressedOpener();
        return true;
    }();
    (void)ready;
    WriteFuzzFile("input.lz", data, size);
    ErrName err = nullptr;
    if (std::unique_ptr<CFile> f = FileOpen("input.lz", FILE_READ, &err)) {
        DrainFuzzFile(*f);
        f->Seek(0, FILE_SEEK_BEGIN);
        uint8_t b[300];
        for (int i = 0; i < 4 && !f->Read(b, sizeof b); ++i) f->Seek(1000, FILE_SEEK_CURRENT);
    }
    return 0;
}
