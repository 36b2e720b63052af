// ogg_stream.h -- an Ogg Vorbis file seen as a RIFF WAVE file of 16-bit PCM.
//
// The stream presents a 44-byte WAVE header built from the first logical stream's information
// (all numbers little-endian), followed by the signed 16-bit little-endian samples, channels
// interleaved, decoded on demand:
//
//   0 "RIFF"   4 data size + 36   8 "WAVE"   12 "fmt "   16 16   20 1 (PCM)   22 channels
//   24 rate    28 channels * 2 * rate        32 channels * 2     34 16        36 "data"
//   40 data size = frames * channels * 2
//
// Nothing is decoded until a read reaches the samples; a seek moves the decoder by frame
// number. A seek inside a sample frame keeps that position, and the next read delivers the data
// from the frame's start. A read may end inside a frame: the rest of that frame is kept for the
// next read. Positions are 64-bit; the header's fields stay 32-bit, so a sound whose
// data size would not fit them does not open.
//
// Every operation runs under the memory manager's lock, which is taken after the music lock and
// never before it.
#pragma once

#include "sound/sound_stream.h"

#include <cstdint>
#include <memory>
#include <vector>

class COggIStream : public ISoundStream {
public:
    static constexpr uint32_t kHeaderSize = 44;

    // Opens the file and its decoder and builds the header; on any failure the stream is not open.
    COggIStream(const char* fileName, uint16_t openMode);
    ~COggIStream() override;

    bool IsOpen() const override;
    const std::string& Name() const override { return m_Name; }
    // At or past the end: 0 bytes and "EOF". A request the data cannot fill delivers what there
    // is and answers "EOF" (or "AUDIO_DECODEFAIL" when the decoder failed).
    ErrName Read(void* buffer, uint32_t count, uint32_t* outRead) override;
    // "SEEKFAIL" for a position before the start or beyond the end, or a decoder that cannot seek.
    ErrName Seek(int64_t offset, uint16_t origin, uint64_t* outPos) override;
    uint64_t Position() const override { return m_Position; }
    // The header and the data: 44 + data size.
    uint64_t Size() override { return m_TotalSize; }
    std::unique_ptr<ISoundStream> Clone(ErrName* outErr) override;

    const uint8_t* Header() const { return m_Header; }
    uint64_t FrameCount() const { return m_FrameCount; }

    // The decoder and its file (defined in the source file).
    struct TDecoder;

private:

    std::string m_Name;
    uint16_t m_OpenMode;
    std::unique_ptr<TDecoder> m_Decoder;  // null when the stream did not open
    uint8_t m_Header[kHeaderSize] = {};
    uint64_t m_Position = 0;
    uint32_t m_FrameSize = 0;
    uint16_t m_Channels = 0;
    uint64_t m_FrameCount = 0;
    uint64_t m_TotalSize = 0;
    std::vector<uint8_t> m_Carry;  // one frame
    uint32_t m_CarryStart = 0;
    uint32_t m_CarryCount = 0;
};
