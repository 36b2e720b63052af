/*
 * Serves a compressed Vorbis file as if it were the bytes of an uncompressed WAVE file. The
 * constructor opens file and decoder and fills in the header; Read then hands out header bytes,
 * bytes left over from a split frame, and freshly decoded samples, in that order. Seek sets the
 * byte position, the decoder and the leftover together, because Read relies on the three agreeing.
 * The decoder reaches its file through the callbacks, which keep their own position in TDecoder.
 */
#include "sound/ogg_stream.h"

#include "engine/core/crit_sect.h"
#include "engine/core/le.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "sound/sound_errors.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// The file as the decoder's data source: the decoder reads, seeks and tells through it.
struct COggIStream::TDecoder {
    std::unique_ptr<CFile> file;
    // The callbacks' own cursor: ReadAt takes an explicit offset, so nothing else remembers where
    // the decoder is.
    uint64_t position = 0;
    uint64_t size = 0;
    OggVorbis_File vf{};
    bool opened = false;  // the decoder state holds the file and must be cleared

    // ov_clear calls CloseSource, which needs the file still alive; this body runs before the
    // members are destroyed. After a failed open, libvorbisfile has already cleaned up its state,
    // and the file goes with its unique_ptr.
    ~TDecoder() {
        if (opened) ov_clear(&vf);
    }
};

namespace ogg_stream_detail {

// Follows fread: the result counts items, not bytes, and a short count is allowed.
size_t ReadSource(void* buffer, size_t size, size_t count, void* source) {
    auto* d = static_cast<COggIStream::TDecoder*>(source);
    // A zero item size would divide by zero in the return below.
    if (!d->file || size == 0) return 0;
    const uint64_t want = static_cast<uint64_t>(size) * count;
    if (d->position >= d->size) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({want, d->size - d->position, 0x7FFFFFFFu}));
    uint32_t got = 0;
    ErrName err = d->file->ReadAt(buffer, static_cast<uint32_t>(d->position), n, &got);
    d->position += got;
    // A return of 0 means both end and failure to libvorbisfile; a non-zero errno is how it tells
    // them apart.
    if (err && err != ERR_EOF) errno = EIO;
    return got / size;
}

// Follows fseek: 0 on success, -1 on refusal with the position unchanged. A position equal to the
// size is accepted, since the decoder seeks to the end to measure the file.
int SeekSource(void* source, ogg_int64_t offset, int origin) {
    auto* d = static_cast<COggIStream::TDecoder*>(source);
    int64_t base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(d->position); break;
    case SEEK_END: base = static_cast<int64_t>(d->size); break;
    default: return -1;
    }
    // Bounding the offset first keeps the signed addition below from overflowing.
    if (offset > 0xFFFFFFFFll || offset < -0xFFFFFFFFll) return -1;
    const int64_t pos = base + offset;
    if (pos < 0 || pos > static_cast<int64_t>(d->size)) return -1;
    d->position = static_cast<uint64_t>(pos);
    return 0;
}

int CloseSource(void* source) {
    static_cast<COggIStream::TDecoder*>(source)->file.reset();
    return 0;
}

long TellSource(void* source) { return static_cast<long>(static_cast<COggIStream::TDecoder*>(source)->position); }

constexpr ov_callbacks kCallbacks = {ReadSource, SeekSource, CloseSource, TellSource};

}  // namespace ogg_stream_detail

// m_Decoder is set last, so every early return leaves a stream that reports itself as not open.
// The local decoder is declared after the lock and is therefore destroyed while the lock is still
// held.
COggIStream::COggIStream(const char* fileName, uint16_t openMode)
    : m_Name(fileName ? fileName : ""), m_OpenMode(openMode) {
    CCritSectLock lock(GetMemoryLock());
    if (!fileName) return;
    auto d = std::make_unique<TDecoder>();
    d->file = FileOpen(fileName, openMode);
    if (!d->file) return;
    d->size = d->file->GetSize();
    if (ov_open_callbacks(d.get(), &d->vf, nullptr, 0, ogg_stream_detail::kCallbacks) != 0) return;
    d->opened = true;
    const vorbis_info* info = ov_info(&d->vf, -1);
    // Sums the frames of all chained parts; it is negative for a source that cannot seek, which is
    // refused below.
    const ogg_int64_t total = ov_pcm_total(&d->vf, -1);
    if (!info || total < 0 || info->channels < 1 || info->rate < 1) return;
    // Two bytes per sample. Stereo at 44100 Hz gives 4-byte frames and 176400 bytes per second;
    // ten seconds are 1764000 data bytes and a total size of 1764044.
    const uint64_t frameSize = static_cast<uint64_t>(info->channels) * 2;
    // This product could wrap for an absurd total, but the 2^40 limit tested below rejects such a
    // total anyway.
    const uint64_t dataSize = static_cast<uint64_t>(total) * frameSize;
    const uint64_t byteRate = frameSize * static_cast<uint64_t>(info->rate);
    // The header's fields are 32-bit: a sound they cannot describe is not presented.
    if (static_cast<uint64_t>(total) > (1ull << 40) || dataSize + 36 > 0xFFFFFFFFull || byteRate > 0xFFFFFFFFull ||
        info->channels > 0xFFFF)
        return;

    m_Channels = static_cast<uint16_t>(info->channels);
    m_FrameSize = static_cast<uint32_t>(frameSize);
    m_Carry.resize(m_FrameSize);
    m_FrameCount = static_cast<uint64_t>(total);
    m_TotalSize = kHeaderSize + dataSize;
    uint8_t* h = m_Header;
    std::memcpy(h, "RIFF", 4);
    StoreLE32(h + 4, static_cast<uint32_t>(dataSize + 36));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    StoreLE32(h + 16, 16);
    StoreLE16(h + 20, 1);
    StoreLE16(h + 22, m_Channels);
    StoreLE32(h + 24, static_cast<uint32_t>(info->rate));
    StoreLE32(h + 28, static_cast<uint32_t>(byteRate));
    StoreLE16(h + 32, static_cast<uint16_t>(m_FrameSize));
    StoreLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    StoreLE32(h + 40, static_cast<uint32_t>(dataSize));
    m_Decoder = std::move(d);
}

COggIStream::~COggIStream() {
    // The explicit reset releases the decoder under the lock; left to the member's own
    // destruction, it would happen after the unlock.
    CCritSectLock lock(GetMemoryLock());
    m_Decoder.reset();
}

bool COggIStream::IsOpen() const { return m_Decoder != nullptr; }

// Each stage adds to done and m_Position, so a request may span header, leftover and samples: from
// position 40, 10 bytes are 4 of header and 6 of sound.
ErrName COggIStream::Read(void* buffer, uint32_t count, uint32_t* outRead) {
    CCritSectLock lock(GetMemoryLock());
    *outRead = 0;
    if (!m_Decoder) {
        DebugOutput("Bug\n");
        return ERR_SOUNDFAIL;
    }
    if (m_Position >= m_TotalSize) return ERR_EOF;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (m_Position < kHeaderSize) {
        const uint32_t inHeader = kHeaderSize - static_cast<uint32_t>(m_Position);
        const uint32_t n = std::min(inHeader, count);
        std::memcpy(out, m_Header + m_Position, n);
        m_Position += n;
        done = n;
    }
    // The rest of a frame that an earlier request ended inside.
    if (done < count && m_CarryCount) {
        const uint32_t n = std::min(count - done, m_CarryCount);
        std::memcpy(out + done, m_Carry.data() + m_CarryStart, n);
        m_CarryStart += n;
        m_CarryCount -= n;
        done += n;
        m_Position += n;
    }
    ErrName err = nullptr;
    while (done < count) {
        int link = 0;
        // The decoder delivers whole frames only: a request that ends inside one gets that frame
        // decoded aside, and the rest of it waits for the next read.
        const uint32_t missing = count - done;
        // With 4-byte frames, a 10-byte request gets 8 bytes decoded straight into the buffer. The
        // missing 2 are less than a frame, so one frame goes to m_Carry, 2 bytes are copied and 2
        // wait.
        const bool partial = missing < m_FrameSize;
        uint8_t* target = partial ? m_Carry.data() : out + done;
        const int want = static_cast<int>(partial ? m_FrameSize : std::min<uint32_t>(missing, 1u << 30));
        // Asks for little-endian, 2-byte, signed samples. It may return far less than wanted,
        // hence the loop.
        const long got = ov_read(&m_Decoder->vf, reinterpret_cast<char*>(target), want, 0, 2, 1, &link);
        if (got < 0) {
            err = ERR_AUDIO_DECODEFAIL;
            break;
        }
        if (got == 0) break;
        // A chained file whose later part has another layout would be read as the first one.
        const vorbis_info* info = ov_info(&m_Decoder->vf, link);
        // m_FrameSize and the header hold only for the first channel count.
        if (!info || info->channels != m_Channels) {
            err = ERR_AUDIO_DECODEFAIL;
            break;
        }
        uint32_t n = static_cast<uint32_t>(got);
        if (partial) {
            const uint32_t used = std::min(n, missing);
            std::memcpy(out + done, m_Carry.data(), used);
            m_CarryStart = used;
            m_CarryCount = n - used;
            n = used;
        }
        done += n;
        m_Position += n;
    }
    *outRead = done;
    if (done < count) {
        DebugOutput("BUg\n");
        return err ? err : ERR_EOF;
    }
    return nullptr;
}

ErrName COggIStream::Seek(int64_t offset, uint16_t origin, uint64_t* outPos) {
    CCritSectLock lock(GetMemoryLock());
    if (!m_Decoder) {
        DebugOutput("Bug\n");
        return ERR_SOUNDFAIL;
    }
    uint64_t p = 0;
    if (!ResolveSoundSeek(offset, origin, m_Position, m_TotalSize, &p)) return ERR_SEEKFAIL;
    if (p < kHeaderSize) {
        // Inside the header the decoder still has to go back to frame 0, where the samples begin
        // once the header is read.
        if (ov_pcm_seek(&m_Decoder->vf, 0) != 0) return ERR_SEEKFAIL;
    } else {
        // With 4-byte frames, position 54 is data byte 10 and lies in frame 2.
        const uint64_t frame = (p - kHeaderSize) / m_FrameSize;
        if (frame > m_FrameCount) return ERR_SEEKFAIL;
        // The frame just past the last one needs no decoder move: nothing is left to read.
        if (frame < m_FrameCount && ov_pcm_seek(&m_Decoder->vf, static_cast<ogg_int64_t>(frame)) != 0)
            return ERR_SEEKFAIL;
    }
    m_Position = p;
    // The leftover belongs to the old position and would be delivered in the wrong place.
    m_CarryCount = 0;
    if (outPos) *outPos = p;
    return nullptr;
}

// Opens the same file again by name with its own decoder, then seeks it to this stream's position.
// The constructor and Seek take the lock again while it is held here, so it must be re-entrant.
std::unique_ptr<ISoundStream> COggIStream::Clone(ErrName* outErr) {
    CCritSectLock lock(GetMemoryLock());
    ErrName err = ERR_SOUNDFAIL;
    std::unique_ptr<COggIStream> copy;
    if (m_Decoder) {
        copy = std::make_unique<COggIStream>(m_Name.c_str(), m_OpenMode);
        err = copy->IsOpen() ? copy->Seek(static_cast<int64_t>(m_Position), FILE_SEEK_BEGIN, nullptr) : ERR_SOUNDFAIL;
    }
    if (outErr) *outErr = err;
    if (err) return nullptr;
    return copy;
}
