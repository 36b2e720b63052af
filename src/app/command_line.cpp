/*
 * Turns the argument array into one text and that text into the start-up record. ParseCommandLine
 * walks the text from left to right, with helpers that answer the position after what they
 * matched, or null. Outside the host list it returns at the first thing that does not fit. The
 * multiplayer mode and the given name are stored only after a complete match, so an early return
 * still leaves a usable front-end record.
 */
#include "app/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace command_line_detail {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

// The switch at p, followed by the end or white space; answers the text after it or null.
const char* Switch(const char* p, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0) return nullptr;
    // p[n] is read only after n characters matched, so it is at worst the ending zero. The test
    // keeps "-editor" from passing as "-edit".
    if (p[n] != 0 && !IsSpace(p[n])) return nullptr;
    return p + n;
}

// One "%d.%d.%d.%d" address with each part 0..255; answers the text after it or null.
const char* Address(const char* p, uint32_t* out) {
    int a, b, c, d, used = 0;
    // %n stores how many characters were read and does not count in sscanf's result, hence 4. What
    // follows the address is for the caller to judge.
    if (std::sscanf(p, "%d.%d.%d.%d%n", &a, &b, &c, &d, &used) != 4) return nullptr;
    for (int v : {a, b, c, d}) {
        if (v < 0 || v > 255) return nullptr;
    }
    *out = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
    return p + used;
}

}  // namespace command_line_detail

TCommandLine ParseCommandLine(const char* text, const char* defaultName) {
    using namespace command_line_detail;
    TCommandLine cl;
    cl.playerName = defaultName ? defaultName : "";
    if (!text) return cl;
    const char* p = SkipSpace(text);
    if (Switch(p, "-edit")) {
        cl.mode = 0;
        return cl;
    }
    const char* q = Switch(p, "-name");
    if (!q) return cl;
    q = SkipSpace(q);
    if (*q != '"') return cl;
    const char* nameEnd = std::strchr(q + 1, '"');
    if (!nameEnd) return cl;
    const std::string name(q + 1, nameEnd);
    q = nameEnd + 1;
    if (*q && !IsSpace(*q)) return cl;
    q = SkipSpace(q);
    if (const char* r = Switch(q, "-join")) {
        // The role is set before the address is checked, so a last part of 300 ends as mode 2 with
        // role 1.
        cl.role = 1;
        uint32_t address = 0;
        const char* after = Address(SkipSpace(r), &address);
        if (!after || (*after && !IsSpace(*after))) return cl;
        cl.addresses[0] = address;
        cl.addressCount = 1;
        cl.mode = 1;
        cl.playerName = name;
        return cl;
    }
    if (const char* r = Switch(q, "-host")) {
        cl.role = 0;
        r = SkipSpace(r);
        if (*r != '"') return cl;
        const char* listEnd = std::strchr(r + 1, '"');
        if (!listEnd) return cl;
        const std::string list(r + 1, listEnd);
        const char* a = list.c_str();
        int32_t read = 0;
        while (read < kCommandLineMaxAddresses) {
            a = SkipSpace(a);
            if (!*a) break;
            uint32_t address = 0;
            const char* after = Address(a, &address);
            if (!after) break;
            cl.addresses[read++] = address;
            // No separator is demanded here: an address followed directly by "x" is stored, then
            // the next pass fails at the x and ends the list.
            a = after;
        }
        cl.addressCount = read + 1;
        cl.mode = 1;
        cl.playerName = name;
        return cl;
    }
    return cl;
}

// The loop starts at index 0, so argv must begin with the first real argument; a program path in
// front would keep ParseCommandLine from finding a switch.
std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string text;
    bool quoteNext = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (!text.empty()) text += ' ';
        if (quoteNext) text += '"';
        text += arg;
        if (quoteNext) text += '"';
        quoteNext = !std::strcmp(arg, "-name") || !std::strcmp(arg, "-host");
    }
    // "-host" as the last word hosts without a list of addresses.
    if (argc > 0 && argv[argc - 1] && !std::strcmp(argv[argc - 1], "-host")) text += " \"\"";
    return text;
}

// Reverses the four bytes: 0xC0A80102 becomes 0x0201A8C0, and a second call would turn it back.
uint32_t CommandLineAddressToSettings(uint32_t address) {
    return (address >> 24) | ((address >> 8) & 0xFF00u) | ((address << 8) & 0xFF0000u) | (address << 24);
}
