// The sound readers over arbitrary bytes: the Ogg stream's WAVE view (open, seeks and reads at
// positions taken from the input, a clone) and the WAVE reader over both the Ogg stream and the
// plain file stream. A stream that opens must present a header that describes its own size.
#include "fuzz_files.h"

#include "engine/core/le.h"
#include "sound/file_stream.h"
#include "sound/ogg_stream.h"
#include "sound/wave_reader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// libvorbisfile 1.3.7 (Debian 12) loses an 8-byte block of its own, allocated while it reads the
// headers, when ov_open_callbacks fails on some broken files (the failed open has already cleared
// everything it hands back, so there is nothing left for us to free). The decoder's own
// allocations are left out of the leak check here; ours stay checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

namespace {
// Decoded sizes are what the file claims; beyond this the input is only opened and sought.
constexpr uint64_t kDecodeLimit = 16u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MountFuzzScratch();
    WriteFuzzFile("in.ogg", data, size);
    WriteFuzzFile("in.wav", data, size);
    {
        COggIStream ogg("in.ogg", FILE_READ);
        if (ogg.IsOpen()) {
            if (LoadLE32(ogg.Header() + 40) + 44ull != ogg.Size()) std::abort();
            std::vector<uint8_t> buffer(4096);
            for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
                const uint64_t pos = LoadLE32(data + i) % (ogg.Size() + 16);
                uint32_t got = 0;
                if (ogg.Seek(static_cast<int64_t>(pos), FILE_SEEK_BEGIN, nullptr) == nullptr) {
                    ogg.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
                    if (got > buffer.size()) std::abort();
                }
            }
            ErrName err = nullptr;
            std::unique_ptr<ISoundStream> copy = ogg.Clone(&err);
            if (ogg.Size() <= kDecodeLimit) {
                TAudioClip clip;
                if (ReadWave(ogg, &clip) == nullptr && clip.channels != LoadLE16(ogg.Header() + 22)) std::abort();
            }
        }
    }
    CFileIStream wav("in.wav", FILE_READ);
    TAudioClip clip;
    if (ReadWave(wav, &clip) == nullptr && (clip.channels < 1 || clip.channels > 2 || clip.rate == 0)) std::abort();
    return 0;
}
