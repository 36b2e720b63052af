/*
 * Walks the chunks of a RIFF WAVE stream and turns its samples into signed 16-bit ones. ReadWave
 * checks the twelve-byte RIFF header, then loops over the chunks while keeping its own absolute
 * position, and a valid "fmt " chunk must come before "data". The first "data" chunk ends the
 * walk: its frames are read through ReadExactly in pieces of at most 64 KiB and gathered in a
 * local clip, which is moved to the caller at the very end.
 */
#include "sound/wave_reader.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "sound/sound_errors.h"
#include "sound/sound_stream.h"

#include <algorithm>
#include <cstring>

namespace wave_reader_detail {

constexpr uint32_t kMaxRate = 384000;
constexpr uint32_t kReadChunk = 1u << 16;
constexpr uint64_t kReserveLimit = 1u << 24;  // samples

// The byte count decides: a short read fails even when the stream reports no error (ERR_EOF then),
// and a full read succeeds whatever the stream returned.
ErrName ReadExactly(ISoundStream& s, void* buffer, uint32_t count) {
    uint32_t got = 0;
    ErrName err = s.Read(buffer, count, &got);
    if (got != count) return err ? err : ERR_EOF;
    return nullptr;
}

}  // namespace wave_reader_detail

using namespace wave_reader_detail;

ErrName ReadWave(ISoundStream& stream, TAudioClip* out) {
    if (!stream.IsOpen()) return ERR_SOUNDFAIL;
    if (ErrName err = stream.Seek(0, FILE_SEEK_BEGIN, nullptr)) return err;
    const uint64_t size = stream.Size();
    uint8_t riff[12];
    if (size < 12 || ReadExactly(stream, riff, 12)) return ERR_AUDIO_BADWAVE;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return ERR_AUDIO_BADWAVE;

    uint16_t channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    uint64_t pos = 12;
    for (;;) {
        uint8_t head[8];
        if (pos + 8 > size || ReadExactly(stream, head, 8)) return ERR_AUDIO_BADWAVE;
        pos += 8;
        const uint32_t chunkSize = LoadLE32(head + 4);
        // size - pos cannot wrap, because the check above keeps pos at or below size.
        if (chunkSize > size - pos) return ERR_AUDIO_BADWAVE;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            if (chunkSize < 16 || ReadExactly(stream, fmt, 16)) return ERR_AUDIO_BADWAVE;
            const uint16_t format = LoadLE16(fmt);
            channels = LoadLE16(fmt + 2);
            rate = LoadLE32(fmt + 4);
            blockAlign = LoadLE16(fmt + 12);
            bits = LoadLE16(fmt + 14);
            if (format != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 ||
                rate > kMaxRate || blockAlign != channels * bits / 8)
                return ERR_AUDIO_BADWAVE;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) return ERR_AUDIO_BADWAVE;
            // blockAlign is at least 1 here, since the format check ties it to channels * bits /
            // 8. A trailing part of a frame is dropped: 10 bytes of 4-byte frames give 2 frames,
            // so 8 bytes are read.
            const uint64_t frames = chunkSize / blockAlign;
            TAudioClip clip;
            clip.rate = rate;
            clip.channels = channels;
            const uint64_t samples = frames * channels;
            // A decoded stream's size is only what its file claims: reserve a bounded share up front.
            clip.samples.reserve(static_cast<size_t>(std::min<uint64_t>(samples, kReserveLimit)));
            const uint64_t bytes = frames * blockAlign;
            std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(bytes, kReadChunk)));
            uint64_t left = bytes;
            while (left) {
                // The piece size is even, and so is the byte total of 16-bit sound, so no sample
                // is split between two reads.
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kReadChunk));
                if (ErrName err = ReadExactly(stream, chunk.data(), n)) return err;
                if (bits == 16) {
                    for (uint32_t i = 0; i + 1 < n; i += 2) clip.samples.push_back(static_cast<int16_t>(LoadLE16(&chunk[i])));
                } else {
                    // Unsigned 8-bit samples are centred on 128: 0 becomes -32768, 128 becomes 0
                    // and 255 becomes 32512.
                    for (uint32_t i = 0; i < n; ++i) clip.samples.push_back(static_cast<int16_t>((chunk[i] - 128) * 256));
                }
                left -= n;
            }
            *out = std::move(clip);
            return nullptr;
        }
        // Any other chunk (and the rest of a long "fmt ") is skipped, with its pad byte.
        const uint64_t next = pos + chunkSize + (chunkSize & 1);
        if (next > size) return ERR_AUDIO_BADWAVE;
        // The seek is absolute, so the 16 bytes already read from a "fmt " chunk do not matter. A
        // 3-byte chunk moves pos on by 4.
        if (ErrName err = stream.Seek(static_cast<int64_t>(next), FILE_SEEK_BEGIN, nullptr)) return err;
        pos = next;
    }
}
