/*
 * Turns a text description of a sound into the bytes of a WAVE or Ogg Vorbis file. MakeSound
 * chooses the format from the output name, has the text parsed into layers, mixes them into 16-bit
 * samples and encodes those. The parser's range checks matter to the later steps, which divide by
 * rates, lengths and filter values without testing them again. Noise comes from a seeded generator
 * and the Ogg serial from the description, so neither depends on chance or the clock.
 */
#include "sound/sound_maker.h"

#include "engine/core/le.h"
#include "engine/core/text.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace sound_maker_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSemitone = 1.0594630943592953;  // 2^(1/12)
// Counts statements, not notes: a whole tune is one layer.
constexpr size_t kMaxLayers = 4096;
// In seconds. At 96000 Hz it bounds a sound to 57.6 million frames.
constexpr double kMaxLength = 600;

// sin(2 pi phase) for any phase, by folding into [-pi/2, pi/2] and a Taylor polynomial: the same
// bits on every machine, whatever its maths library.
double Sine(double phase) {
    // floor also handles negative phases: -0.25 becomes 0.75.
    phase -= std::floor(phase);
    double x = 2 * kPi * (phase - 0.5);  // sin(2 pi p) = -sin(x), x in [-pi, pi)
    // Uses sin(pi - x) = sin(x) to stay where the polynomial is accurate. Phase 0.9 gives x = 0.8
    // pi, folded to 0.2 pi, and the result is -0.588.
    if (x > kPi / 2) x = kPi - x;
    else if (x < -kPi / 2) x = -kPi - x;
    const double x2 = x * x;
    // The series up to x^11 in Horner form; at pi/2 the first omitted term is about 6e-8.
    double s = x * (1 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800))))));
    return -s;
}

// One unit of phase is one cycle, and results lie in -1 to 1. The shapes start at different
// points: at phase 0 the triangle and the square are at 1, the saw at -1 and the sine at 0.
double Wave(TSoundLayer::Wave w, double phase) {
    phase -= std::floor(phase);
    switch (w) {
    case TSoundLayer::SQUARE: return phase < 0.5 ? 1 : -1;
    case TSoundLayer::TRIANGLE: return 4 * std::fabs(phase - 0.5) - 1;
    case TSoundLayer::SAW: return 2 * phase - 1;
    default: return Sine(phase);
    }
}

// Rises from 0 to 1 during attack, falls to the sustain level during decay, then holds. With
// attack 0.1, decay 0.2 and sustain 0.5, the level at 0.2 s is 0.75 before amp. A zero attack or
// decay fails its comparison, so it is not divided by.
double Envelope(const TSoundLayer& l, double t, double length) {
    double e;
    if (t < l.attack) e = t / l.attack;
    else if (t < l.attack + l.decay) e = 1 - (1 - l.sustain) * (t - l.attack) / l.decay;
    else e = l.sustain;
    // The release scales whatever level the other stages give, so it may overlap them. A release
    // longer than the sound starts already reduced: 0.4 s on a 0.1 s note begins at a quarter.
    if (l.release > 0 && t > length - l.release) e *= std::max(0.0, (length - t) / l.release);
    return e * l.amp;
}

// Parsing removes each key it uses, so what remains at the end of a statement is an unknown key.
struct TStatement {
    std::string word;
    std::map<std::string, std::string> keys;
};

bool ParseNumber(const std::string& text, double lo, double hi, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number. The range test is written as a negation so that NaN, for
    // which every comparison is false, is refused too.
    if (*end || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

// A note name such as "C4", "F#3" or "Bb5" as a frequency.
bool NoteFrequency(const std::string& name, double* out) {
    // Semitones above the C of the same octave, indexed by letter from A.
    static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
    int semis = kSteps[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') ++semis, ++i;
    else if (name[i] == 'b') --semis, ++i;
    // Exactly one octave digit must be left; the length is checked first, so a bare "C#" fails
    // here.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') return false;
    // C4 is 60 and A4 is 69. Accidentals may cross the octave: Cb4 is 59, the same as B3.
    const int midi = 12 * (name[i] - '0' + 1) + semis;
    const int fromA = midi - 69;
    // Division rounding down, so that step stays within 0 to 11. C4 is 9 below A4: octaves is -1
    // and step 3, which gives 440 * 1.1892 / 2 = 261.63 Hz.
    const int octaves = (fromA >= 0 ? fromA : fromA - 11) / 12;
    const int step = fromA - 12 * octaves;
    double ratio = 1;
    for (int k = 0; k < step; ++k) ratio *= kSemitone;
    *out = std::ldexp(440.0 * ratio, octaves);
    return true;
}

// Reads typed values out of a statement and records why one was refused. Each method returns false
// through Fail, so a chain of && stops at the first bad key with its message in place.
class CParser {
public:
    std::string error;
    int line = 0;

    bool Fail(const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    }
    // An absent optional key leaves *out alone, so the caller's default survives.
    bool Number(TStatement& s, const char* key, double lo, double hi, double* out, bool required) {
        auto it = s.keys.find(key);
        if (it == s.keys.end()) return required ? Fail(std::string("missing ") + key + "=") : true;
        // Copied because the erase destroys the string, and the error message still needs it.
        const std::string text = it->second;
        s.keys.erase(it);
        if (!ParseNumber(text, lo, hi, out)) return Fail(std::string("bad ") + key + "=" + text);
        return true;
    }
    // Stores the index of the matching word. Callers cast it to an enum, so their word lists must
    // follow the enum's order.
    bool Word(TStatement& s, const char* key, std::initializer_list<const char*> words, int* out) {
        auto it = s.keys.find(key);
        if (it == s.keys.end()) return true;
        int k = 0;
        for (const char* w : words) {
            if (it->second == w) {
                *out = k;
                s.keys.erase(it);
                return true;
            }
            ++k;
        }
        return Fail(std::string("bad ") + key + "=" + it->second);
    }
    bool Envelope(TStatement& s, TSoundLayer* l) {
        return Number(s, "amp", 0, 1, &l->amp, false) && Number(s, "attack", 0, kMaxLength, &l->attack, false) &&
               Number(s, "decay", 0, kMaxLength, &l->decay, false) && Number(s, "sustain", 0, 1, &l->sustain, false) &&
               Number(s, "release", 0, kMaxLength, &l->release, false) && Number(s, "pan", -1, 1, &l->pan, false);
    }
    // Each item may be a number in hertz or a note name: "440" and "A4" mean the same. An empty
    // item, as in "C4++E4", is refused.
    bool Frequencies(const std::string& list, std::vector<double>* out, char separator) {
        std::stringstream in(list);
        std::string item;
        while (std::getline(in, item, separator)) {
            double f;
            if (!ParseNumber(item, 1, 20000, &f) && !NoteFrequency(item, &f)) return Fail("bad pitch " + item);
            out->push_back(f);
        }
        return !out->empty() || Fail("no pitch");
    }
    // Lays the notes end to end. With a beat of 0.5 s, "C4:2,-,E4+G4" puts C4 at 0 for 1 s, a rest
    // at 1 s and the chord at 1.5 s, for a layer length of 2 s.
    bool Tune(const std::string& play, double beat, TSoundLayer* l) {
        std::stringstream in(play);
        std::string token;
        double t = 0;
        while (std::getline(in, token, ',')) {
            double beats = 1;
            const size_t colon = token.find(':');
            if (colon != std::string::npos) {
                if (!ParseNumber(token.substr(colon + 1), 0.001, 1000, &beats)) return Fail("bad length in " + token);
                token.resize(colon);
            }
            TSoundLayer::TNote note;
            note.at = t;
            note.length = beats * beat;
            // A rest is kept as a note without frequencies, which RenderSound skips.
            if (token != "-" && !Frequencies(token, &note.freqs, '+')) return false;
            l->notes.push_back(std::move(note));
            t += beats * beat;
        }
        l->length = t;
        return !l->notes.empty() || Fail("nothing to play");
    }
};

// The pan only weakens the far side: 0 leaves both at full level, 0.5 halves the left. With one
// channel, left and right point to the same buffer, so the early return also prevents adding the
// value twice.
void Place(double v, double pan, uint16_t channels, double* left, double* right) {
    if (channels == 1) {
        *left += v;
        return;
    }
    *left += v * std::min(1.0, 1 - pan);
    *right += v * std::min(1.0, 1 + pan);
}

// Adds one tone (or chord) starting at sample `start` into the buffers.
void RenderTone(const TSoundLayer& l, const std::vector<double>& freqs, double at, double length, uint32_t rate,
                uint16_t channels, std::vector<double>& left, std::vector<double>& right) {
    const int64_t first = static_cast<int64_t>(std::llround(at * rate));
    const int64_t count = static_cast<int64_t>(std::llround(length * rate));
    // Each frequency accumulates its own phase, so a glide bends the pitch without jumps in the
    // wave.
    std::vector<double> phase(freqs.size(), 0.0);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t k = first + i;
        // The sound's length wins: whatever a layer has beyond the buffer is cut off.
        if (k < 0 || k >= static_cast<int64_t>(left.size())) continue;
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        // Scales the pitch linearly in time until the first frequency reaches the glide target;
        // the others keep their ratio to it. From 400 to 200 Hz, the factor halfway is 0.75, or
        // 300 Hz. Needs at least one frequency.
        const double slide = l.glide > 0 ? 1 + (l.glide / freqs[0] - 1) * (t / length) : 1;
        for (size_t f = 0; f < freqs.size(); ++f) {
            v += Wave(l.wave, phase[f]);
            phase[f] += freqs[f] * slide / rate;
            phase[f] -= std::floor(phase[f]);
        }
        // Dividing by the number of frequencies keeps a chord no louder at its peak than a single
        // tone.
        v *= Envelope(l, t, length) / static_cast<double>(freqs.size());
        Place(v, l.pan, channels, &left[k], &right[k]);
    }
}

void RenderNoise(const TSoundLayer& l, uint32_t rate, uint16_t channels, std::vector<double>& left,
                 std::vector<double>& right) {
    // The xorshift steps below map 0 to 0, so a zero seed would give silence.
    uint32_t x = l.seed ? l.seed : 1;
    const double w = 2 * kPi * l.cutoff / rate;
    // Smoothing factor of the one-pole filter, between 0 and 1: a 1000 Hz cutoff at 44100 Hz gives
    // about 0.125.
    const double onePole = w / (1 + w);
    // Sine counts in whole turns, so this is 2 sin(pi * cutoff / rate). The cap of a quarter turn
    // is reached at half the sample rate; past it the sine would fall again.
    const double svf = 2 * Sine(std::min(0.25, l.cutoff / (2.0 * rate)));
    const double damping = 1 / l.q;
    double low = 0, band = 0;
    const int64_t first = static_cast<int64_t>(std::llround(l.at * rate));
    const int64_t count = static_cast<int64_t>(std::llround(l.length * rate));
    for (int64_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Reading the 32 bits as signed spreads the noise over -1 up to, but not including, 1.
        const double n = static_cast<double>(static_cast<int32_t>(x)) / 2147483648.0;
        double v = n;
        switch (l.filter) {
        case TSoundLayer::LOWPASS: v = low += onePole * (n - low); break;
        // What the low-pass leaves out of the input is the high part.
        case TSoundLayer::HIGHPASS: low += onePole * (n - low); v = n - low; break;
        // A state-variable filter: low takes in the previous band, and high is then formed from
        // the new low. Changing the order of these updates changes the filter.
        case TSoundLayer::BANDPASS: {
            low += svf * band;
            const double high = n - low - damping * band;
            band += svf * high;
            v = band;
            break;
        }
        default: break;
        }
        const int64_t k = first + i;
        if (k < 0 || k >= static_cast<int64_t>(left.size())) continue;
        const double t = static_cast<double>(i) / rate;
        double level = Envelope(l, t, l.length);
        // The level swings between full and 1 - depth. The quarter-turn offset starts it at full:
        // with depth 0.6, it falls to 0.4 half a cycle later.
        if (l.lfo > 0) level *= 1 - l.depth * 0.5 * (1 - Sine(l.lfo * t + 0.25));
        Place(v * level, l.pan, channels, &left[k], &right[k]);
    }
}

// Clipping keeps a loud mix from wrapping to the opposite sign; -1 maps to -32767.
int16_t ToSample(double v) {
    v = std::clamp(v, -1.0, 1.0);
    return static_cast<int16_t>(std::lround(v * 32767));
}

}  // namespace sound_maker_detail

using namespace sound_maker_detail;

// Handles one statement per line and stops at the first error. *out is written only after the
// whole text has been accepted, so a failure leaves the caller's description as it was.
bool ParseSoundDescription(const std::string& text, TSoundDescription* out, std::string* error) {
    TSoundDescription d;
    CParser p;
    std::stringstream in(text);
    std::string raw;
    bool haveSound = false;
    auto fail = [&](const std::string& why) {
        p.Fail(why);
        if (error) *error = p.error;
        return false;
    };
    while (std::getline(in, raw)) {
        ++p.line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::stringstream words(raw);
        TStatement s;
        if (!(words >> s.word) || s.word[0] == '#') continue;
        std::string pair;
        while (words >> pair) {
            const size_t eq = pair.find('=');
            if (eq == std::string::npos || eq == 0) return fail("expected key=value, not " + pair);
            // emplace does not replace an existing key, so a repeated one is reported instead of
            // silently losing a value.
            if (!s.keys.emplace(pair.substr(0, eq), pair.substr(eq + 1)).second) return fail("twice: " + pair);
        }
        bool ok = true;
        if (s.word == "sound") {
            if (haveSound) return fail("a second sound statement");
            haveSound = true;
            // Read as doubles because Number yields only those; comparing them with the converted
            // fields below catches fractions, such as a rate of 44100.5.
            double rate = 0, channels = 0, quality = d.quality, serial = d.serial;
            ok = p.Number(s, "rate", 8000, 96000, &rate, true) && p.Number(s, "channels", 1, 2, &channels, true) &&
                 p.Number(s, "length", 0, kMaxLength, &d.length, true) && p.Number(s, "gain", 0, 16, &d.gain, false) &&
                 p.Number(s, "quality", -0.1, 1, &quality, false) &&
                 p.Number(s, "serial", -2147483648.0, 2147483647.0, &serial, false);
            d.rate = static_cast<uint32_t>(rate);
            d.channels = static_cast<uint16_t>(channels);
            d.quality = static_cast<float>(quality);
            d.serial = static_cast<int32_t>(serial);
            if (ok && (rate != d.rate || channels != d.channels || serial != d.serial)) return fail("whole numbers wanted");
            if (auto it = s.keys.find("out"); ok && it != s.keys.end()) {
                d.out = it->second;
                s.keys.erase(it);
            }
        } else if (s.word == "tone" || s.word == "noise" || s.word == "notes") {
            if (!haveSound) return fail("the sound statement comes first");
            if (d.layers.size() >= kMaxLayers) return fail("too many statements");
            TSoundLayer l;
            // Copies of the layer's defaults, which Word changes only if the key is present.
            int wave = l.wave, filter = l.filter;
            ok = p.Number(s, "at", 0, kMaxLength, &l.at, true) && p.Envelope(s, &l) &&
                 p.Word(s, "wave", {"sine", "square", "triangle", "saw"}, &wave);
            if (ok && s.word == "tone") {
                l.kind = TSoundLayer::TONE;
                auto it = s.keys.find("freq");
                // Here commas separate the tones of one chord; in a tune they separate notes, and
                // "+" joins a chord.
                ok = it != s.keys.end() ? p.Frequencies(it->second, &l.freqs, ',') : p.Fail("missing freq=");
                if (ok) s.keys.erase("freq");
                ok = ok && p.Number(s, "length", 0.0001, kMaxLength, &l.length, true) &&
                     p.Number(s, "glide", 1, 20000, &l.glide, false);
            } else if (ok && s.word == "noise") {
                l.kind = TSoundLayer::NOISE;
                double seed = 1;
                ok = p.Number(s, "length", 0.0001, kMaxLength, &l.length, true) &&
                     p.Number(s, "seed", 1, 4294967295.0, &seed, false) &&
                     p.Word(s, "filter", {"none", "lowpass", "highpass", "bandpass"}, &filter) &&
                     p.Number(s, "cutoff", 1, 20000, &l.cutoff, false) && p.Number(s, "q", 0.1, 100, &l.q, false) &&
                     p.Number(s, "lfo", 0, 100, &l.lfo, false) && p.Number(s, "depth", 0, 1, &l.depth, false);
                l.seed = static_cast<uint32_t>(seed);
            } else if (ok) {
                l.kind = TSoundLayer::NOTES;
                double beat = 0;
                // Stays valid while "beat" is erased, since erasing from a std::map leaves
                // iterators to other elements intact.
                auto it = s.keys.find("play");
                ok = p.Number(s, "beat", 0.001, 60, &beat, true) &&
                     (it != s.keys.end() ? p.Tune(it->second, beat, &l) : p.Fail("missing play="));
                if (ok) s.keys.erase("play");
            }
            l.wave = static_cast<TSoundLayer::Wave>(wave);
            l.filter = static_cast<TSoundLayer::Filter>(filter);
            // A tune is exempt because the envelope applies to each note's length, not to the
            // layer's.
            if (ok && l.attack + l.decay > l.length && l.kind != TSoundLayer::NOTES)
                return fail("attack and decay longer than the sound");
            d.layers.push_back(std::move(l));
        } else {
            return fail("unknown statement " + s.word);
        }
        if (!ok) {
            if (error) *error = p.error;
            return false;
        }
        if (!s.keys.empty()) return fail("unknown key " + s.keys.begin()->first + "=");
    }
    if (!haveSound) return fail("no sound statement");
    *out = std::move(d);
    return true;
}

// Adds all layers up in floating point and applies the gain before clipping, so overlapping layers
// that exceed 1 can still be brought back into range.
std::vector<int16_t> RenderSound(const TSoundDescription& d) {
    const size_t frames = static_cast<size_t>(std::llround(d.length * d.rate));
    std::vector<double> left(frames, 0.0), right(d.channels == 2 ? frames : 0, 0.0);
    // With one channel this refers to the left buffer, and Place then writes only once.
    std::vector<double>& r = d.channels == 2 ? right : left;
    for (const TSoundLayer& l : d.layers) {
        switch (l.kind) {
        case TSoundLayer::TONE: RenderTone(l, l.freqs, l.at, l.length, d.rate, d.channels, left, r); break;
        case TSoundLayer::NOISE: RenderNoise(l, d.rate, d.channels, left, r); break;
        case TSoundLayer::NOTES:
            // Note times count from the start of the tune, so the layer's own start is added.
            for (const TSoundLayer::TNote& n : l.notes)
                if (!n.freqs.empty()) RenderTone(l, n.freqs, l.at + n.at, n.length, d.rate, d.channels, left, r);
            break;
        }
    }
    std::vector<int16_t> pcm(frames * d.channels);
    for (size_t i = 0; i < frames; ++i) {
        pcm[i * d.channels] = ToSample(left[i] * d.gain);
        if (d.channels == 2) pcm[i * 2 + 1] = ToSample(right[i] * d.gain);
    }
    return pcm;
}

std::string EncodeWave(const std::vector<int16_t>& pcm, uint32_t rate, uint16_t channels) {
    // Fits in 32 bits for any parsed description: 600 s of stereo at 96000 Hz are 230.4 million
    // bytes.
    const uint32_t dataSize = static_cast<uint32_t>(pcm.size() * 2);
    std::string out(44 + dataSize, '\0');
    uint8_t* h = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(h, "RIFF", 4);
    StoreLE32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    StoreLE32(h + 16, 16);
    StoreLE16(h + 20, 1);
    StoreLE16(h + 22, channels);
    StoreLE32(h + 24, rate);
    StoreLE32(h + 28, rate * channels * 2);
    StoreLE16(h + 32, static_cast<uint16_t>(channels * 2));
    StoreLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    StoreLE32(h + 40, dataSize);
    for (size_t i = 0; i < pcm.size(); ++i) StoreLE16(h + 44 + 2 * i, static_cast<uint16_t>(pcm[i]));
    return out;
}

// Builds the whole Ogg stream in memory; *bytes is set only on success. pcm must be interleaved.
bool EncodeOgg(const std::vector<int16_t>& pcm, uint32_t rate, uint16_t channels, float quality, int32_t serial,
               std::string* bytes, std::string* error) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), quality) != 0) {
        // Only the info structure has been set up at this point, so it alone is cleared.
        vorbis_info_clear(&vi);
        if (error) *error = "the encoder refuses this rate, channel count or quality";
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    std::string out;
    ogg_page page;
    auto writePage = [&] {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    // Vorbis requires these three packets first and in this order. The flush that follows closes
    // their last page, so the audio starts on a new one.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &page) != 0) writePage();

    const size_t frames = pcm.size() / channels;
    constexpr size_t kBlock = 1024;
    size_t done = 0;
    bool end = false;
    while (!end) {
        const size_t n = std::min(kBlock, frames - done);
        // Writing zero frames tells the encoder that the input has ended. 2500 frames go in as
        // 1024, 1024, 452 and then 0.
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (uint16_t c = 0; c < channels; ++c) buffer[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        // Takes out every block the encoder has ready before more input is given; one round may
        // yield none or several.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // pageout gives out pages only as they fill; the flush after the loop writes what
                // is left.
                while (ogg_stream_pageout(&os, &page) != 0) {
                    writePage();
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
        // The round with no input is the last, even if no page carried the end-of-stream mark
        // inside the loop.
        if (n == 0) end = true;
    }
    while (ogg_stream_flush(&os, &page) != 0) writePage();
    // Taken down in reverse order of setup: the block and encoder state refer to the info
    // structure, which goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    *bytes = std::move(out);
    return true;
}

// The ending is compared without regard to case and checked before any parsing. It alone decides
// the format; an "out" key in the text is not consulted here.
bool MakeSound(const std::string& text, const std::string& outName, std::string* bytes, std::string* error) {
    const size_t n = outName.size();
    const bool ogg = n >= 4 && StrCompareNoCase(outName.c_str() + n - 4, ".ogg") == 0;
    const bool wav = n >= 4 && StrCompareNoCase(outName.c_str() + n - 4, ".wav") == 0;
    if (!ogg && !wav) {
        if (error) *error = "the output must end in .ogg or .wav";
        return false;
    }
    TSoundDescription d;
    if (!ParseSoundDescription(text, &d, error)) return false;
    const std::vector<int16_t> pcm = RenderSound(d);
    if (wav) {
        *bytes = EncodeWave(pcm, d.rate, d.channels);
        return true;
    }
    return EncodeOgg(pcm, d.rate, d.channels, d.quality, d.serial, bytes, error);
}
