// movie_reader.h -- the movie files: an Ogg file with one Theora picture stream and, when it has
// one, one Vorbis sound stream, decoded by Debian's libtheora and libvorbis.
//
// Open reads the streams' headers and nothing more; the pictures and the sound are then taken
// one by one, each side reading the pages it needs (the other side's pages wait in its own
// stream). Frame numbers are the decoder's own count from 0, whatever the file's positions say,
// so a damaged position can neither hold a picture for hours nor skip the movie's end.
//
// Outside data is checked before it is used: a file that is no Ogg file, has no Theora stream,
// whose headers are damaged or end early, whose picture is larger than kMaxSide on a side, or
// whose frame rate lies outside 1/10 to 240 pictures a second is refused with a reason. A sound
// stream that cannot be used (damaged headers, more than two channels, a rate outside 1 kHz to
// 192 kHz) is left out with a note, and the pictures play silent. A damaged packet is skipped and
// counted; a damaged page is skipped by the Ogg layer; the end of the file ends both streams.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CFile;

struct TMovieFormat {
    int32_t width = 0, height = 0;  // the picture shown
    uint32_t fpsNumerator = 0, fpsDenominator = 0;
    uint32_t soundRate = 0;         // 0: no sound
    uint16_t soundChannels = 0;
};

class CMovieReader {
public:
    static constexpr int32_t kMaxSide = 4096;

    CMovieReader();
    CMovieReader(const CMovieReader&) = delete;
    CMovieReader& operator=(const CMovieReader&) = delete;
    ~CMovieReader();

    // Reads the headers from `file`, which the reader keeps. False with the reason in *why.
    bool Open(std::unique_ptr<CFile> file, std::string* why);
    const TMovieFormat& Format() const { return m_Format; }
    // Why the sound was left out (empty when it plays or there was none).
    const std::string& SoundNote() const { return m_SoundNote; }

    // Decodes the next picture: true with its frame number, false once the pictures have ended.
    // The picture stays available to DrawPicture until the next call.
    bool NextPicture(int64_t* frame);
    // Draws the last decoded picture scaled (nearest pixel) into `dest` of `target`, a 555 or 565
    // bitmap; nothing before the first picture or outside the bitmap.
    void DrawPicture(CBitmap* target, const TRect16& dest) const;
    // Where frame `frame` begins, in milliseconds from the first.
    int64_t FrameTimeMs(int64_t frame) const;

    // Appends up to `maxFrames` frames of interleaved 16-bit sound; false once the sound has ended
    // (or without sound), nothing appended then.
    bool NextSound(std::vector<int16_t>* out, size_t maxFrames);
    // From now on the sound stream's pages are dropped unread (a movie played without sound).
    void DropSound();

    // Packets the decoders refused, skipped.
    uint32_t BadPackets() const { return m_BadPackets; }

private:
    struct TState;
    bool ReadPage();
    bool ReadHeaders(std::string* why);

    std::unique_ptr<TState> m_S;
    TMovieFormat m_Format;
    std::string m_SoundNote;
    uint32_t m_BadPackets = 0;
    int64_t m_Frame = -1;
    bool m_HavePicture = false;
    bool m_Eof = false;
};
