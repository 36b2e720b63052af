// sound_errors.h -- the error names of the sound module.
#pragma once

#include "engine/core/errors.h"

// The generic failure of the sound module: a stream that cannot be made, a sound that is not on
// the channel it is removed from, an operation on a sound that holds nothing.
extern const char ERR_SOUNDFAIL[];
// No audio device could be opened.
extern const char ERR_AUDIO_NODEVICE[];
// The music system has no device (it was never initialised, or the initialisation failed).
extern const char ERR_AUDIO_NOTINIT[];
// A sound file is not a RIFF WAVE of 8- or 16-bit PCM in one or two channels.
extern const char ERR_AUDIO_BADWAVE[];
// The compressed sound data could not be decoded.
extern const char ERR_AUDIO_DECODEFAIL[];
// No free channel slot or mixer bus is left.
extern const char ERR_AUDIO_NOROOM[];
// The sound manager: a name whose ending is neither ".wav" nor ".ogg" (nor a sound entity), and
// a sound file that cannot be loaded.
extern const char ERR_UNKNOWNSOUNDFILEEXT[];
extern const char ERR_INVALIDSOUND[];

// The group in its documented order, for tools that list error names.
extern const char* const kSoundErrorNames[];
extern const int kSoundErrorCount;
