// text_encoding.h -- moving text between the engine's UTF-8 strings and the 16-bit character
// (UTF-16 code unit) strings of fonts and text controls, line-end helpers, and decimal numbers.
//
// Each 16-bit unit is encoded by itself (a surrogate becomes a three-byte sequence), and a
// decoded character is cut to 16 bits, so the two directions round-trip every 16-bit text.
// Decoding is bounded: a sequence stops at the text's terminator and at the end of the given
// length, and a lead byte whose continuation bytes are missing, or a stray continuation byte,
// becomes U+FFFD; the decoder never reads past the terminator or the length. Text from peers
// (chat lines, player names) and from files goes through here.
//
// The functions hold no state.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>

// "BUFFEROVERFLOW": the text with its new characters would not fit its buffer.
extern const char ERR_BUFFEROVERFLOW[];

constexpr char16_t kReplacementChar = 0xFFFD;
// Soft line breaks that text controls keep inside their buffers.
constexpr char16_t kSoftLineBreak = 0xFFFF;
constexpr char16_t kSoftLineBreak2 = 0xFFFE;

// Characters of a terminated UTF-8 text: the bytes that are not continuation bytes.
int32_t Utf8Length(const char* text);

// Decodes `count` characters of the terminated text into `out` (room for `outSize` units).
// count -1: every character including the terminator. count 0: nothing to do, answers 1.
// Answers 0 (nothing written) when outSize < count; otherwise 1. No terminator is added unless
// it is among the counted characters; decoding stops after the terminator even when count asks
// for more.
int Utf8ToWide(char16_t* out, int32_t outSize, const char* text, int32_t count);
// The same over exactly `textBytes` bytes (the text need not be terminated; a NUL inside still
// ends it): the end of the bytes acts as a terminator.
int Utf8ToWide(char16_t* out, int32_t outSize, const char* text, size_t textBytes, int32_t count);

// Encodes `count` 16-bit units (-1: the text's length + 1, with its terminator) into `out` of
// `outSize` bytes. Answers 0 as soon as the next character would pass the buffer (the characters
// before it are written, nothing past the buffer), 1 when all fit.
int WideToUtf8(char* out, int32_t outSize, const char16_t* text, int32_t count);

// Moves `text` over n whole characters: forward (n >= 0) a character is a lead byte and its
// continuation bytes and the walk never passes the terminator; backward (n < 0) continuation
// bytes are skipped and the walk never goes before `begin`, the start of the buffer.
const char* Utf8Advance(const char* text, int32_t n, const char* begin);

// Inserts a carriage return before every line feed, in place, working from the end. `size` is
// the longest text (bytes, without the terminator) the buffer holds. ERR_BUFFEROVERFLOW (text
// unchanged) when length + number of line feeds exceeds size.
ErrName LfToCrLf(char* text, size_t size);
// Removes every carriage return in place, copying the other characters whole.
void RemoveCr(char* text);
// The first hard (10) or soft (0xFFFF, 0xFFFE) line break, or the terminator.
const char16_t* FindLineEnd(const char16_t* text);
// Difference of the first differing bytes, taken as signed; 0 when equal.
// (The core's StrCompare answers only the sign of an unsigned comparison; this one the difference.)
int StrCompareSigned(const char* a, const char* b);

// Room for any 32-bit value in decimal with sign and terminator.
constexpr size_t kLongTextSize = 12;
// Writes the value in decimal into `out` (at least kLongTextSize bytes) and answers `out`.
char* LongToText(int32_t value, char* out);
// Leading blanks, an optional sign, then digits up to the first other character; a value beyond
// the 32-bit range is held at the nearest end of it, and a text without digits reads 0.
int32_t TextToLong(const char* text);
