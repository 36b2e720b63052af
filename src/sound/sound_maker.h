// sound_maker.h -- synthesised sounds from a small text description, written as RIFF WAVE or as
// Ogg Vorbis (libvorbisenc). The demo's sounds and music are made with it, and the tests make
// their fixtures with it.
//
// The same description always gives the same bytes: the synthesis uses only the arithmetic
// below (its own sine, no library maths), the noise comes from a seeded generator, and the Ogg
// stream's serial number is part of the description.
//
// Description: one statement per line; '#' starts a comment line. A statement is a word followed
// by key=value pairs (no blanks inside a value). Times are seconds; amplitudes are 0..1 of full
// scale; pan runs from -1 (left) to 1 (right).
//
//   sound rate=HZ channels=1|2 length=S [gain=G] [quality=Q] [serial=N] [out=PATH]
//       first statement: the output's rate (8000..96000), channels and length (0..600 s), the
//       gain over the mix (1), the encoder's quality (-0.1..1, default 0.3), the Ogg serial
//       number (1) and, for `zrdev art make`, where the file goes below the content root.
//   tone wave=sine|square|triangle|saw freq=HZ[,HZ...] [glide=HZ] at=S length=S ENVELOPE
//       one pitch or a chord; glide slides every pitch by the ratio glide/first over the length.
//   noise [seed=N] [filter=none|lowpass|highpass|bandpass] [cutoff=HZ] [q=Q] [lfo=HZ] [depth=D]
//         at=S length=S ENVELOPE
//       white noise from a seeded generator, filtered; lfo and depth swing its level slowly.
//   notes wave=... at=S beat=S play=TOKEN,TOKEN,... ENVELOPE
//       a tune: a token is a note ("C4", "F#3", "Bb5"), notes joined by '+' (a chord) or '-'
//       (a rest), followed by ":BEATS" when it lasts other than one beat; each note gets the
//       envelope.
//   ENVELOPE: [amp=A] [attack=S] [decay=S] [sustain=L] [release=S] [pan=P]
//       attack rises to amp, decay falls to sustain x amp, release falls to 0 at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSoundLayer {
    enum Kind : uint8_t { TONE, NOISE, NOTES };
    enum Wave : uint8_t { SINE, SQUARE, TRIANGLE, SAW };
    enum Filter : uint8_t { NONE, LOWPASS, HIGHPASS, BANDPASS };
    struct TNote {
        double at = 0, length = 0;
        std::vector<double> freqs;  // empty: a rest
    };

    Kind kind = TONE;
    Wave wave = SINE;
    Filter filter = NONE;
    std::vector<double> freqs;
    double glide = 0;  // 0: none
    double at = 0, length = 0;
    double amp = 0.5, attack = 0.005, decay = 0, sustain = 1, release = 0.01, pan = 0;
    uint32_t seed = 1;
    double cutoff = 1000, q = 1, lfo = 0, depth = 0;
    std::vector<TNote> notes;  // NOTES: times relative to `at`
};

struct TSoundDescription {
    uint32_t rate = 44100;
    uint16_t channels = 1;
    double length = 0;
    double gain = 1;
    float quality = 0.3f;
    int32_t serial = 1;
    std::string out;
    std::vector<TSoundLayer> layers;
};

// Parses a description; false with "line N: why" in *error.
bool ParseSoundDescription(const std::string& text, TSoundDescription* out, std::string* error);
// The interleaved 16-bit samples of the whole sound.
std::vector<int16_t> RenderSound(const TSoundDescription& sound);
// A RIFF WAVE file of 16-bit PCM.
std::string EncodeWave(const std::vector<int16_t>& pcm, uint32_t rate, uint16_t channels);
// An Ogg Vorbis file; false with the reason in *error.
bool EncodeOgg(const std::vector<int16_t>& pcm, uint32_t rate, uint16_t channels, float quality, int32_t serial,
               std::string* bytes, std::string* error);
// The description rendered and written in the form `outName` ends with (".ogg" or ".wav", any
// case); false with the reason in *error.
bool MakeSound(const std::string& text, const std::string& outName, std::string* bytes, std::string* error);
