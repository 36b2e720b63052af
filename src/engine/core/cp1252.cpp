/*
 * Converts text between Windows-1252 and UTF-8, with one 32-entry table serving both directions.
 * From UTF-8, ASCII runs are copied whole and each longer sequence is decoded to a code point,
 * then searched for in the table. The way back indexes the table by byte and writes one to three
 * UTF-8 bytes. No state is kept between calls.
 */
#include "engine/core/cp1252.h"

#include <cstdint>
#include <cstring>

namespace {

// The code points behind Windows-1252 bytes 0x80..0x9F; 0 where the byte is unassigned.
const uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char ToCp1252(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

void Utf8ToCp1252(const char* text, size_t size, std::string& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < size) {
        // Runs of plain ASCII go over as they are, in one piece.
        size_t run = i;
        // Eight bytes at a time while none has its high bit set.
        while (size - run >= 8) {
            // The copy through memcpy allows any alignment, and the mask tests all eight high bits
            // whatever the byte order.
            uint64_t word;
            std::memcpy(&word, p + run, 8);
            if (word & 0x8080808080808080ull) break;
            run += 8;
        }
        while (run < size && p[run] < 0x80) ++run;
        if (run > i) {
            out.append(text + i, run - i);
            i = run;
            // Text that ends in ASCII must stop here, or the read of p[i] below would pass the
            // end.
            if (i == size) break;
        }
        uint8_t b = p[i];
        int extra;
        uint32_t cp, min;
        if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; min = 0x10000; }
        else { out.push_back('?'); ++i; continue; }
        // The lead byte counts too: with 2 bytes left and extra = 2, the sequence is cut short.
        if (size - i <= static_cast<size_t>(extra)) { out.push_back('?'); ++i; continue; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            // E2 82 AC goes 0x02, 0x82, 0x20AC, which ToCp1252 turns into byte 0x80.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Only the lead byte
        // is skipped, so the next byte is examined afresh.
        if (!ok || cp < min) { out.push_back('?'); ++i; continue; }
        out.push_back(ToCp1252(cp));
        i += static_cast<size_t>(extra) + 1;
    }
}

uint32_t Cp1252ToCodePoint(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
    return c;
}

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        uint32_t cp = Cp1252ToCodePoint(c);
        if (cp == 0) cp = '?';
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes are enough, since the table's largest code point is 0x2122.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
