// cp1252.h -- Windows-1252, the engine's 8-bit text encoding, against Unicode.
// The XML parser delivers UTF-8; 8-bit consumers get Windows-1252, and a character that has no
// Windows-1252 code (including the C1 controls U+0080..U+009F) becomes "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the Windows-1252 form of `size` bytes of UTF-8 to `out`. Malformed UTF-8 bytes become
// "?" one byte at a time, so the conversion never reads past `size`.
void Utf8ToCp1252(const char* text, size_t size, std::string& out);

// The Unicode code point of a Windows-1252 byte, or 0 for the five unassigned bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D). Writers use it to spell high bytes as character references.
uint32_t Cp1252ToCodePoint(unsigned char c);

// The UTF-8 form of Windows-1252 text; the five unassigned bytes become "?".
std::string Cp1252ToUtf8(const std::string& text);
