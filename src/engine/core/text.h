// text.h -- the engine's own text, memory and hash routines.
//
// They differ from the standard ones where callers rely on it: comparisons answer exactly -1, 0
// or 1; case folding touches the letters A to Z only (texts are 8-bit Windows-1252, and accented
// letters must not fold differently from computer to computer); hashes take text bytes as signed
// values whatever the compiler's char is.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Compact formatter of the scope trace and the debug trace. Conversions: %d %u (32-bit
// integers), %x as exactly eight upper-case hex digits, %p a pointer as sixteen upper-case hex
// digits, %s, %f and %g (six significant digits). No flags, widths or precisions: any other
// character after '%' is swallowed and takes no argument, so "%%" writes nothing and "%5d"
// writes "d". Writes at most outSize - 1 characters and always a terminator (when outSize > 0).
// Answers the number of characters written.
size_t FormatCompact(char* out, size_t outSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t FormatCompactV(char* out, size_t outSize, const char* format, va_list args);

void MemFill(void* dest, uint8_t value, size_t n);
void MemCopy(void* dest, const void* src, size_t n);
void MemMove(void* dest, const void* src, size_t n);
int MemCompare(const void* a, const void* b, size_t n);
int MemCompareNoCase(const void* a, const void* b, size_t n);

// A to Z onto a to z; nothing else.
inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
inline char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

size_t StrLength(const char* text);
char* StrCopy(char* dest, const char* src);
char* StrAppend(char* dest, const char* src);
// Copies at most n characters; writes a terminator only when fewer than n were copied.
// Answers the position behind the last copied character.
char* StrCopyN(char* dest, const char* src, size_t n);
int StrCompare(const char* a, const char* b);
int StrCompareNoCase(const char* a, const char* b);
const char* StrFindChar(const char* text, char c);
const char* StrFindLastChar(const char* text, char c);
// Upper-cases in place; letters of the basic Latin alphabet only.
char* StrUpper(char* text);
size_t WideTextLength(const char16_t* text);
const char16_t* WideStrFindChar(const char16_t* text, char16_t c);

// Text hashes answer a bucket index in 0..n-1 (n > 0); mod n is taken of the unsigned 32-bit sum.
uint32_t StrHashSum(const char* text, uint32_t n);
uint32_t StrHashSumUpper(const char* text, uint32_t n);
uint32_t StrHash(const char* text, uint32_t n);
uint32_t MemHash(const void* block, size_t length, uint32_t n);
uint16_t StrHash16(const char* text, uint16_t seed);
