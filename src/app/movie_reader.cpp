/*
 * Plays Ogg files by decoding their Theora pictures and Vorbis sound and painting the pictures
 * into 16-bit bitmaps. Open passes the file to ReadHeaders, which finds the streams, checks their
 * headers and sets up the decoders; after that NextPicture and NextSound may be called in whatever
 * mix is needed. Each takes packets from its own Ogg stream and calls ReadPage when that runs dry.
 * ReadPage files a page under the stream it belongs to, so one side's reading also feeds the
 * other. DrawPicture converts the planes of the picture decoded last.
 */
#include "app/movie_reader.h"

#include "app/theora_dynamic.h"
#include "engine/files/file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/window.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace movie_reader_detail {

// Bytes handed to the Ogg layer at a time.
constexpr uint32_t kReadChunk = 64 * 1024;
// A file whose first page does not begin within this many bytes is no Ogg file.
constexpr uint64_t kFirstPageWithin = 256 * 1024;
// Streams whose first page is looked at; the pages of any further ones are dropped.
constexpr int kMaxStreams = 16;
// Pages of one side waiting while the other side reads: beyond this the file is so badly
// interleaved that the waiting side is given up rather than held in memory.
constexpr long kMaxWaiting = 32 * 1024 * 1024;
constexpr uint32_t kMinSoundRate = 1000, kMaxSoundRate = 192000;

// Y'CbCr (studio range) to RGB in 8.8 fixed point, one table per term; the sums, shifted down by
// 8, index tables that clamp them to 0..255 and place them in a 5-5-5 or 5-6-5 pixel at once.
// Made by the compiler: a program that plays no movie neither computes nor touches them.
struct TYuvTables {
    // Added to each sum before it serves as an index, because sums go below zero. The lowest is
    // luma 0 with U 0: (-4640 - 66048) >> 8 = -277, index 107. The highest is luma 255 with U 255:
    // (71350 + 65532) >> 8 = 534, index 918. Both lie inside the 1024 entries, so the lookups need
    // no bounds test.
    static constexpr int kOffset = 384;  // the sums lie within -300..560
    int32_t y[256] = {}, rv[256] = {}, gu[256] = {}, gv[256] = {}, bu[256] = {};
    uint16_t red555[1024] = {}, green555[1024] = {}, red565[1024] = {}, green565[1024] = {}, blue[1024] = {};
    constexpr TYuvTables() {
        for (int i = 0; i < 256; ++i) {
            // The 128 is one half in 8.8, so the later shift rounds instead of cutting. Luma 16
            // gives 128 >> 8 = 0 and luma 235 gives 65390 >> 8 = 255. The chroma tables leave it
            // out, or a sum would be rounded twice.
            y[i] = 298 * (i - 16) + 128;
            rv[i] = 409 * (i - 128);
            gu[i] = -100 * (i - 128);
            gv[i] = -208 * (i - 128);
            bu[i] = 516 * (i - 128);
        }
        for (int i = 0; i < 1024; ++i) {
            const int v = i - kOffset;
            const uint32_t c = static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            // The fields do not overlap, so a pixel is the OR of three entries. A level of 200
            // becomes red 25 << 10 in 5-5-5, while green in 5-6-5 keeps one bit more: 50 << 5.
            red555[i] = static_cast<uint16_t>((c >> 3) << 10);
            green555[i] = static_cast<uint16_t>((c >> 3) << 5);
            red565[i] = static_cast<uint16_t>((c >> 3) << 11);
            green565[i] = static_cast<uint16_t>((c >> 2) << 5);
            blue[i] = static_cast<uint16_t>(c >> 3);
        }
    }
};
constexpr TYuvTables g_Yuv;

}  // namespace movie_reader_detail

using namespace movie_reader_detail;

// What the libraries hold for one movie. The flags tell which records are live: `video` and
// `sound` are not set up until videoStream or soundStream is true, `dsp` and `block` not until
// dspReady is, so test the flag before touching the record.
struct CMovieReader::TState {
    std::unique_ptr<CFile> file;
    uint64_t bytesRead = 0;
    ogg_sync_state sync;
    ogg_stream_state video, sound;
    bool videoStream = false, soundStream = false;
    long videoSerial = 0, soundSerial = 0;
    bool soundDropped = false;

    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    th_ycbcr_buffer picture;

    vorbis_info vinfo;
    vorbis_comment vcomment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    bool dspReady = false;
    // Starts true so that NextSound answers false until ReadHeaders has a working sound decoder.
    bool soundEnded = true;

    TState() {
        ogg_sync_init(&sync);
        ZR_THEORA(th_info_init)(&info);
        ZR_THEORA(th_comment_init)(&comment);
        vorbis_info_init(&vinfo);
        vorbis_comment_init(&vcomment);
        std::memset(picture, 0, sizeof picture);
    }
    // The Vorbis block goes before the dsp state, and that before vinfo, which the dsp state
    // points to. What the constructor set up is cleared in any case, the rest only when its flag
    // or pointer says it was made.
    ~TState() {
        if (dspReady) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&vcomment);
        vorbis_info_clear(&vinfo);
        if (decoder) ZR_THEORA(th_decode_free)(decoder);
        if (setup) ZR_THEORA(th_setup_free)(setup);
        ZR_THEORA(th_comment_clear)(&comment);
        ZR_THEORA(th_info_clear)(&info);
        if (videoStream) ogg_stream_clear(&video);
        if (soundStream) ogg_stream_clear(&sound);
        ogg_sync_clear(&sync);
    }
    // Frees the waiting sound pages and ends NextSound. The stream flag makes a second call
    // harmless. The Vorbis decoder state is left for the destructor, so dspReady stays as it was.
    void LoseSound() {
        if (soundStream) ogg_stream_clear(&sound);
        soundStream = false;
        soundEnded = true;
    }
};

CMovieReader::CMovieReader() : m_S(std::make_unique<TState>()) {}

CMovieReader::~CMovieReader() = default;

// The next page of the file: true when one was found (and handed to its stream), false at the
// end of the file.
bool CMovieReader::ReadPage() {
    TState& s = *m_S;
    for (;;) {
        ogg_page page;
        // Pages already buffered are used up before more is read, so one chunk can serve many
        // calls. The page only points into the sync buffer; ogg_stream_pagein copies it, which
        // must happen before the next read moves that buffer.
        const int got = ogg_sync_pageout(&s.sync, &page);
        if (got > 0) {
            const long serial = ogg_page_serialno(&page);
            // A page of neither stream is dropped but still returns true. Callers therefore ask
            // their own stream again after each page and cannot count on having got something.
            if (s.videoStream && serial == s.videoSerial) ogg_stream_pagein(&s.video, &page);
            else if (s.soundStream && serial == s.soundSerial && !s.soundDropped) ogg_stream_pagein(&s.sound, &page);
            // A side that is not read while the other one is must not hold the whole file.
            if (s.soundStream && s.sound.body_fill > kMaxWaiting) {
                m_SoundNote = "the sound lies too far from the pictures";
                s.LoseSound();
            }
            return true;
        }
        if (got < 0) continue;  // bytes skipped up to the next page
        if (m_Eof || !s.file) return false;
        char* buffer = ogg_sync_buffer(&s.sync, kReadChunk);
        uint32_t n = 0;
        if (!buffer) return false;
        // Only the byte count is looked at, so a read that leaves n at 0 counts as the end of the
        // file. An impossible count is treated the same way, because ogg_sync_wrote must not be
        // told of more bytes than the buffer was asked to hold.
        s.file->Read(buffer, kReadChunk, &n);
        if (n > kReadChunk) n = 0;
        ogg_sync_wrote(&s.sync, n);
        s.bytesRead += n;
        if (n == 0) m_Eof = true;
    }
}

// Works in two passes: the first sorts out the streams by their first pages, the second collects
// three headers per stream. False is returned only for faults that stop the pictures; faults of
// the sound set m_SoundNote and go on.
bool CMovieReader::ReadHeaders(std::string* why) {
    TState& s = *m_S;
    int videoHeaders = 0, soundHeaders = 0, streams = 0;
    bool pastFirstPages = false;
    // The first pages of every stream come first; each is tried as Theora, then as Vorbis.
    while (!pastFirstPages) {
        ogg_page page;
        int got = ogg_sync_pageout(&s.sync, &page);
        if (got < 0) continue;
        if (got == 0) {
            if (m_Eof) break;
            // With 64 KiB chunks, four full reads (262144 bytes) without a first page are enough
            // to give up. Once a stream has been seen the limit no longer applies.
            if (s.bytesRead >= kFirstPageWithin && !s.videoStream && streams == 0) break;
            char* buffer = ogg_sync_buffer(&s.sync, kReadChunk);
            uint32_t n = 0;
            if (!buffer) break;
            s.file->Read(buffer, kReadChunk, &n);
            if (n > kReadChunk) n = 0;
            ogg_sync_wrote(&s.sync, n);
            s.bytesRead += n;
            if (n == 0) m_Eof = true;
            continue;
        }
        if (!ogg_page_bos(&page)) {
            pastFirstPages = true;
            // This page has already left the sync layer and ReadPage will not see it again, so it
            // is filed here; otherwise the headers on it would be lost.
            const long serial = ogg_page_serialno(&page);
            if (s.videoStream && serial == s.videoSerial) ogg_stream_pagein(&s.video, &page);
            else if (s.soundStream && serial == s.soundSerial) ogg_stream_pagein(&s.sound, &page);
            break;
        }
        if (++streams > kMaxStreams) continue;
        // Each first page is tried in a stream of its own. Copying the structure into s.video or
        // s.sound hands over its heap buffers, and `kept` then stops the clear below from freeing
        // them.
        ogg_stream_state stream;
        if (ogg_stream_init(&stream, ogg_page_serialno(&page))) continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        bool kept = false;
        // Peeking leaves the packet in place while both decoders try it. It is taken out once one
        // accepts it, and before the copy, so the second pass begins at the second header.
        if (ogg_stream_packetpeek(&stream, &packet) == 1) {
            if (!s.videoStream && ZR_THEORA(th_decode_headerin)(&s.info, &s.comment, &s.setup, &packet) > 0) {
                ogg_stream_packetout(&stream, &packet);
                s.video = stream;
                s.videoStream = kept = true;
                s.videoSerial = ogg_page_serialno(&page);
                videoHeaders = 1;
            } else if (!s.soundStream && vorbis_synthesis_idheader(&packet)) {
                if (vorbis_synthesis_headerin(&s.vinfo, &s.vcomment, &packet) == 0) {
                    ogg_stream_packetout(&stream, &packet);
                    s.sound = stream;
                    s.soundStream = kept = true;
                    s.soundSerial = ogg_page_serialno(&page);
                    soundHeaders = 1;
                } else {
                    // A second try with a fresh record: the failed one may hold half a header.
                    vorbis_info_clear(&s.vinfo);
                    vorbis_info_init(&s.vinfo);
                    m_SoundNote = "the sound's headers are damaged";
                }
            }
        }
        if (!kept) ogg_stream_clear(&stream);
    }
    if (!s.videoStream) {
        *why = s.bytesRead == 0 ? "the file is empty" : streams == 0 ? "no Ogg file" : "no Theora picture stream";
        return false;
    }
    // The remaining headers: two more of each stream.
    for (;;) {
        ogg_packet packet;
        while (videoHeaders < 3) {
            const int got = ogg_stream_packetout(&s.video, &packet);
            if (got == 0) break;
            // Zero from th_decode_headerin means picture data instead of a header, so it fails
            // like an error.
            if (got < 0 || ZR_THEORA(th_decode_headerin)(&s.info, &s.comment, &s.setup, &packet) <= 0) {
                *why = "the picture stream's headers are damaged";
                return false;
            }
            ++videoHeaders;
        }
        while (s.soundStream && soundHeaders < 3) {
            const int got = ogg_stream_packetout(&s.sound, &packet);
            if (got == 0) break;
            if (got < 0 || vorbis_synthesis_headerin(&s.vinfo, &s.vcomment, &packet) != 0) {
                m_SoundNote = "the sound's headers are damaged";
                s.LoseSound();
                break;
            }
            ++soundHeaders;
        }
        if (videoHeaders == 3 && (!s.soundStream || soundHeaders == 3)) break;
        // ReadPage may itself give up the sound when its pages pile up; the next round then finds
        // soundStream false and needs only the picture headers.
        if (!ReadPage()) {
            if (videoHeaders < 3) {
                *why = "the file ends inside the picture stream's headers";
                return false;
            }
            m_SoundNote = "the file ends inside the sound's headers";
            s.LoseSound();
            break;
        }
    }
    const th_info& i = s.info;
    // The picture shown is a window inside the coded frame. DrawPicture adds pic_x and pic_y to
    // its plane indices without another test, so the window must be known to fit here.
    if (i.pic_width < 1 || i.pic_height < 1 || i.frame_width > static_cast<uint32_t>(kMaxSide) ||
        i.frame_height > static_cast<uint32_t>(kMaxSide) || i.pic_width > static_cast<uint32_t>(kMaxSide) ||
        i.pic_height > static_cast<uint32_t>(kMaxSide) || i.pic_x + i.pic_width > i.frame_width ||
        i.pic_y + i.pic_height > i.frame_height) {
        *why = "a picture of " + std::to_string(i.pic_width) + " x " + std::to_string(i.pic_height) + " (at most " +
               std::to_string(kMaxSide) + " on a side)";
        return false;
    }
    // Between one picture every ten seconds and 240 a second.
    if (i.fps_numerator == 0 || i.fps_denominator == 0 || uint64_t{i.fps_numerator} * 10 < i.fps_denominator ||
        uint64_t{i.fps_numerator} > uint64_t{i.fps_denominator} * 240) {
        *why = "a frame rate of " + std::to_string(i.fps_numerator) + "/" + std::to_string(i.fps_denominator);
        return false;
    }
    if (i.pixel_fmt != TH_PF_420 && i.pixel_fmt != TH_PF_422 && i.pixel_fmt != TH_PF_444) {
        *why = "an unknown pixel format";
        return false;
    }
    // Made after the tests that can refuse the file, so a decoder exists only for an accepted
    // movie. NextPicture relies on that and returns false without one.
    s.decoder = ZR_THEORA(th_decode_alloc)(&s.info, s.setup);
    if (!s.decoder) {
        *why = "the picture decoder refused the headers";
        return false;
    }
    m_Format.width = static_cast<int32_t>(i.pic_width);
    m_Format.height = static_cast<int32_t>(i.pic_height);
    m_Format.fpsNumerator = i.fps_numerator;
    m_Format.fpsDenominator = i.fps_denominator;
    // From here on nothing refuses the file: a failed test only drops the sound, and soundRate
    // stays 0.
    if (s.soundStream) {
        const vorbis_info& v = s.vinfo;
        if (v.channels < 1 || v.channels > 2) {
            m_SoundNote = "the sound has " + std::to_string(v.channels) + " channels (one or two are played)";
            s.LoseSound();
        } else if (v.rate < static_cast<long>(kMinSoundRate) || v.rate > static_cast<long>(kMaxSoundRate)) {
            m_SoundNote = "the sound's rate of " + std::to_string(v.rate) + " Hz";
            s.LoseSound();
        } else if (vorbis_synthesis_init(&s.dsp, &s.vinfo) != 0) {
            m_SoundNote = "the sound decoder refused the headers";
            s.LoseSound();
        } else {
            // The block is tied to the dsp state and so is set up after it. dspReady comes last
            // because the destructor clears both on its word.
            vorbis_block_init(&s.dsp, &s.block);
            s.dspReady = true;
            s.soundEnded = false;
            m_Format.soundRate = static_cast<uint32_t>(v.rate);
            m_Format.soundChannels = static_cast<uint16_t>(v.channels);
        }
    }
    return true;
}

// Takes over the file. A null `why` is pointed at a local string, so ReadHeaders can write its
// reason without a test. Nothing is reset here, so a reader serves one file.
bool CMovieReader::Open(std::unique_ptr<CFile> file, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    if (!file) {
        *why = "the file cannot be opened";
        return false;
    }
    m_S->file = std::move(file);
    return ReadHeaders(why);
}

// Loops until a packet yields a picture. Refused packets are counted but take no frame number, so
// the numbers run 0, 1, 2 without gaps.
bool CMovieReader::NextPicture(int64_t* frame) {
    TState& s = *m_S;
    if (!s.decoder) return false;
    for (;;) {
        ogg_packet packet;
        const int got = ogg_stream_packetout(&s.video, &packet);
        if (got < 0) {
            ++m_BadPackets;  // a gap in the stream
            continue;
        }
        if (got == 0) {
            if (!ReadPage()) return false;
            continue;
        }
        // Headers of a stream that starts again are no pictures.
        if (ZR_THEORA(th_packet_isheader)(&packet)) continue;
        ogg_int64_t position = -1;
        const int r = ZR_THEORA(th_decode_packetin)(s.decoder, &packet, &position);
        // TH_DUPFRAME is a success: the packet repeats the picture before it, and gets a frame
        // number of its own so that the repeat takes up its time.
        if (r != 0 && r != TH_DUPFRAME) {
            ++m_BadPackets;
            continue;
        }
        // The planes are pointers into the decoder's own buffers, not copies, so the next packet
        // decoded may change what DrawPicture sees.
        if (ZR_THEORA(th_decode_ycbcr_out)(s.decoder, s.picture) != 0) {
            ++m_BadPackets;
            continue;
        }
        m_HavePicture = true;
        *frame = ++m_Frame;
        return true;
    }
}

// Works from the frame number each time, so rounding never adds up. At 30000/1001, frame 100
// begins at 100 * 1000 * 1001 / 30000 = 3336 ms, rounded down. An unset rate or a frame of 0 or
// less gives 0; a result too large is held at INT64_MAX.
int64_t CMovieReader::FrameTimeMs(int64_t frame) const {
    if (!m_Format.fpsNumerator || frame <= 0) return 0;
    // In 128 bits: a long movie at an odd rate overflows 64.
    const unsigned __int128 ms = static_cast<unsigned __int128>(frame) * 1000u * m_Format.fpsDenominator / m_Format.fpsNumerator;
    return ms > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ms);
}

void CMovieReader::DrawPicture(CBitmap* target, const TRect16& dest) const {
    if (!m_HavePicture || !target) return;
    const int16_t type = target->Type();
    if (type != PIXEL_555 && type != PIXEL_565) return;
    const TRect16 r = IntersectRect16(dest, target->GetBounds());
    if (r.right < r.left || r.bottom < r.top) return;
    // The scale comes from the whole of `dest`, not from the clipped `r`, so a picture partly off
    // the bitmap is cut, not squeezed. Right and bottom edges belong to the rectangle, hence the +
    // 1.
    const int32_t dw = dest.right - dest.left + 1, dh = dest.bottom - dest.top + 1;
    const TState& s = *m_S;
    const th_info& i = s.info;
    // 4:2:0 halves the chroma planes both ways, 4:2:2 only across, 4:4:4 not at all. Of the
    // formats ReadHeaders admits, only 4:4:4 has the low bit set.
    const int xdec = !(i.pixel_fmt & 1), ydec = i.pixel_fmt == TH_PF_420;
    const th_img_plane& py = s.picture[0];
    const th_img_plane& pu = s.picture[1];
    const th_img_plane& pv = s.picture[2];
    if (!py.data || !pu.data || !pv.data) return;
    const uint16_t* red = type == PIXEL_565 ? g_Yuv.red565 : g_Yuv.red555;
    const uint16_t* green = type == PIXEL_565 ? g_Yuv.green565 : g_Yuv.green555;
    const uint16_t* blue = g_Yuv.blue;
    const size_t n = static_cast<size_t>(r.right - r.left + 1);
    // Which source column each target column shows, in the luma plane and in the chroma planes;
    // per chroma row, each chroma column's three terms.
    std::vector<int32_t> lumaX(n), chromaX(n);
    for (int32_t x = r.left; x <= r.right; ++x) {
        // A picture 640 wide drawn 320 wide shows source column 100 * 640 / 320 = 200 at column
        // 100, plus pic_x. The chroma column is taken after pic_x is added: with pic_x 3, the
        // first pixel uses luma column 3 and, when halved, chroma column 1.
        const int32_t sx = static_cast<int32_t>(i.pic_x) + static_cast<int32_t>(int64_t{x - dest.left} * m_Format.width / dw);
        lumaX[x - r.left] = sx;
        chromaX[x - r.left] = sx >> xdec;
    }
    // At equal width the source column rises by one per pixel, so the inner loop can count instead
    // of looking it up. Height does not matter here, as rows are mapped singly either way.
    const bool unscaled = dw == m_Format.width;
    const int32_t chromaW = pu.width;
    std::vector<int32_t> termR(static_cast<size_t>(chromaW)), termG(termR.size()), termB(termR.size());
    // No real row is -1, so the first pass fills the terms. Rows sharing a chroma row, such as
    // luma rows 0 and 1 in 4:2:0, then reuse them.
    int32_t chromaRow = -1;
    // Past a successful Lock the only way out is through the Unlock at the end; a return added
    // inside the loop would skip it.
    uint8_t* base = target->Lock();
    if (!base) return;
    constexpr int32_t kOffset = TYuvTables::kOffset;
    for (int32_t y = r.top; y <= r.bottom; ++y) {
        const int32_t sy = static_cast<int32_t>(i.pic_y) + static_cast<int32_t>(int64_t{y - dest.top} * m_Format.height / dh);
        if ((sy >> ydec) != chromaRow) {
            chromaRow = sy >> ydec;
            const uint8_t* rowU = pu.data + static_cast<ptrdiff_t>(chromaRow) * pu.stride;
            const uint8_t* rowV = pv.data + static_cast<ptrdiff_t>(chromaRow) * pv.stride;
            for (int32_t c = 0; c < chromaW; ++c) {
                termR[c] = g_Yuv.rv[rowV[c]];
                termG[c] = g_Yuv.gu[rowU[c]] + g_Yuv.gv[rowV[c]];
                termB[c] = g_Yuv.bu[rowU[c]];
            }
        }
        const uint8_t* rowY = py.data + static_cast<ptrdiff_t>(sy) * py.stride;
        auto* out = reinterpret_cast<uint16_t*>(target->AddressIn(base, r.left, y));
        // Plain pointers: the build lets any store alias any load, so members would be read
        // again for every pixel.
        const int32_t* yt = g_Yuv.y;
        const int32_t *tr = termR.data(), *tg = termG.data(), *tb = termB.data();
        // Luma 235 with both chroma values at 128 has zero terms, so each index is 255 + 384 =
        // 639. In 5-6-5 the fields 31, 63 and 31 then join to 0xFFFF, white.
        auto pixel = [&](int32_t luma, int32_t c) {
            const int32_t l = yt[luma];
            return static_cast<uint16_t>(red[((l + tr[c]) >> 8) + kOffset] | green[((l + tg[c]) >> 8) + kOffset] |
                                         blue[((l + tb[c]) >> 8) + kOffset]);
        };
        if (unscaled) {
            // Already counts the columns cut off on the left by clipping.
            const int32_t x0 = lumaX[0];
            for (size_t k = 0; k < n; ++k) {
                const int32_t sx = x0 + static_cast<int32_t>(k);
                out[k] = pixel(rowY[sx], sx >> xdec);
            }
        } else {
            const int32_t *lx = lumaX.data(), *cx = chromaX.data();
            for (size_t k = 0; k < n; ++k) out[k] = pixel(rowY[lx[k]], cx[k]);
        }
    }
    target->Unlock();
}

// Empties the decoder first, then feeds it packets, and reads pages last. True may come with fewer
// than maxFrames appended, so a short result is no sign of the end; only false is.
bool CMovieReader::NextSound(std::vector<int16_t>* out, size_t maxFrames) {
    TState& s = *m_S;
    if (s.soundEnded || !s.soundStream || !s.dspReady || maxFrames == 0) return false;
    const int channels = m_Format.soundChannels;
    size_t taken = 0;
    for (;;) {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&s.dsp, &pcm);
        if (ready > 0) {
            // What is not taken stays in the decoder: with 1024 frames ready and 1000 wanted, 1000
            // are consumed and the next call starts with the other 24.
            const size_t n = std::min<size_t>(static_cast<size_t>(ready), maxFrames - taken);
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c) {
                    // Decoded samples can overshoot 1.0, so the limits are tested before the cast:
                    // 1.2 becomes about 39320 and is held at 32767, while 0.5 becomes 16383.5 and
                    // rounds to 16384.
                    const float v = pcm[c][f] * 32767.0f;
                    out->push_back(static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : std::lrint(v)));
                }
            vorbis_synthesis_read(&s.dsp, static_cast<int>(n));
            taken += n;
            if (taken == maxFrames) return true;
            continue;
        }
        ogg_packet packet;
        const int got = ogg_stream_packetout(&s.sound, &packet);
        if (got > 0) {
            // Blocks overlap, so the first packet yields no samples yet and the loop simply
            // fetches another. An identification header met again here is passed over without
            // being counted as bad.
            if (vorbis_synthesis(&s.block, &packet) == 0) vorbis_synthesis_blockin(&s.dsp, &s.block);
            else if (!vorbis_synthesis_idheader(&packet)) ++m_BadPackets;
            continue;
        }
        if (got < 0) {
            ++m_BadPackets;
            continue;
        }
        if (taken) return true;
        // The pictures' pages wait while the sound reads ahead; a file that puts its sound far
        // behind its pictures plays silent rather than holding them all.
        if (s.videoStream && s.video.body_fill > kMaxWaiting) {
            m_SoundNote = "the sound lies too far from the pictures";
            s.LoseSound();
        }
        // ReadPage can drop the sound and still return true, hence the second test: a cleared
        // stream must not be asked for packets.
        if (!s.soundStream || !ReadPage() || !s.soundStream) {
            s.soundEnded = true;
            return false;
        }
    }
}

// Also frees the sound pages already waiting. Format still reports the sound's rate and channels
// afterwards, and no note is set.
void CMovieReader::DropSound() {
    m_S->soundDropped = true;
    m_S->LoseSound();
}
