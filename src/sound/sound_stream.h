// sound_stream.h -- the reader through which sound files are loaded: read, seek, size, clone.
//
// Positions and sizes are 64-bit. A stream that could not open exists but answers IsOpen false,
// and the music system refuses it. Two streams made on one file (Clone) move independently.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <memory>
#include <string>

class ISoundStream {
public:
    virtual ~ISoundStream() = default;

    virtual bool IsOpen() const = 0;
    virtual const std::string& Name() const = 0;
    // Reads up to `count` bytes at the position and moves past them; *outRead gets how many.
    // Null when the whole request was read; otherwise an error name, the bytes read still valid.
    virtual ErrName Read(void* buffer, uint32_t count, uint32_t* outRead) = 0;
    // Moves to `offset` from origin FILE_SEEK_BEGIN, FILE_SEEK_CURRENT or FILE_SEEK_END; *outPos
    // (when given) gets the new position. On failure the position stays.
    virtual ErrName Seek(int64_t offset, uint16_t origin, uint64_t* outPos) = 0;
    virtual uint64_t Position() const = 0;
    virtual uint64_t Size() = 0;
    // A new stream on the same file and open mode at this stream's position, or null with the
    // reason in *outErr.
    virtual std::unique_ptr<ISoundStream> Clone(ErrName* outErr) = 0;
};

// The position `offset` from `origin` names, from the current position and the size: false
// for an unknown origin, a position before the start or one that overflows.
bool ResolveSoundSeek(int64_t offset, uint16_t origin, uint64_t current, uint64_t size, uint64_t* out);
