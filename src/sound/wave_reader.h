// wave_reader.h -- reads a RIFF WAVE sound from a sound stream into a clip the mixer plays.
//
// Accepted: PCM (format 1) of 8-bit unsigned or 16-bit signed samples in one or two channels, at
// 1 Hz to 384 kHz. Chunks other than "fmt " and "data" are skipped (odd sizes padded by one
// byte). Every size is checked against the stream's size before anything is allocated.
#pragma once

#include "engine/core/errors.h"
#include "platform/audio_mixer.h"

class ISoundStream;

// Reads the whole sound from the stream's start into *out. "AUDIO_BADWAVE" for a header or
// layout this reader refuses; the stream's own error when its data cannot be read. *out is
// changed only on success.
ErrName ReadWave(ISoundStream& stream, TAudioClip* out);
