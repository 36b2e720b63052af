/*
 * Turns the text of grid maps and query lists into plain structures, stopping at the first
 * problem. Both parsers pull numbered lines from TLines and split them with Fields; rows of map
 * cells are the exception and are read character by character. Numbers pass through ParseInt or
 * ParseLength, which write their result only when the whole field is valid. Each failure goes
 * through Fail, which records the line and message and returns false. The output may already be
 * partly filled by then, so callers must use it only after a true result.
 */
#include "game/movement/path_bench_io.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace path_bench_io {

namespace path_bench_io_detail {

// Cuts the text into lines; a trailing "\r" is dropped.
class TLines {
public:
    explicit TLines(std::string_view text) : m_Text(text) {}
    // The next line and its number; false at the end of the text.
    bool Next(std::string_view* line, int32_t* number) {
        // At the end neither output is touched, so the caller's number still names the last line
        // read, or 0 for empty text. A final "\n" adds no extra empty line: after "a\n" m_Pos is
        // 2, the size of the text.
        if (m_Pos >= m_Text.size()) return false;
        size_t end = m_Text.find('\n', m_Pos);
        if (end == std::string_view::npos) end = m_Text.size();
        std::string_view l = m_Text.substr(m_Pos, end - m_Pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // When the last line has no "\n" this goes one past the size, which is why the test above
        // is >= and not ==.
        m_Pos = end + 1;
        *line = l;
        *number = ++m_Line;
        return true;
    }

private:
    // A view, not a copy: the text must outlive this object and the lines it hands out.
    std::string_view m_Text;
    size_t m_Pos = 0;
    int32_t m_Line = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits on runs of blanks and tabs; at most `limit` + 1 fields are kept (the count tells).
size_t Fields(std::string_view s, std::string_view* out, size_t limit) {
    // Here n counts each field, even those not stored. With limit 2, "a b c d" returns 4 and
    // leaves a, b and c in out.
    size_t n = 0;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        // Only blanks were left, so trailing blanks do not count as an empty field.
        if (i == s.size()) break;
        const size_t start = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        // The highest index written is limit, so out must have room for limit + 1 views.
        if (n <= limit) out[n < limit ? n : limit] = s.substr(start, i - start);
        ++n;
    }
    return n;
}

// A decimal integer of digits only (no sign, no blanks) within lo .. hi.
bool ParseInt(std::string_view s, int32_t lo, int32_t hi, int32_t* out) {
    // Ten digits give at most 9999999999, which fits int64_t, so the sum below cannot overflow
    // before the range test. Leading zeros count towards the ten.
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    if (v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A finite decimal number (digits, one optional point, an optional exponent) within 0 .. hi.
bool ParseLength(std::string_view s, double hi, double* out) {
    if (s.empty() || s.size() > 64) return false;
    // Letters other than e and E are refused here, so from_chars never sees spellings such as
    // "inf" or "nan".
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
    // The first character must be a digit, which refuses a sign as well as ".5".
    if (s.front() < '0' || s.front() > '9') return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must use up the whole field: "5..1" stops at the second point and fails. "1e999"
    // fails through ec, as it is out of range for a double.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > hi) return false;
    *out = v;
    return true;
}

// Returns false in every case, so a parser can record the problem and leave in one return
// statement.
bool Fail(TParseError* error, int32_t line, std::string message) {
    error->line = line;
    error->message = std::move(message);
    return false;
}

std::string Quote(std::string_view s) {
    // Shown in messages: cut long fields and replace control bytes.
    std::string out = "'";
    // A field of 41 characters shows its first 40 and then "...". Tabs and bytes from 0x7F up
    // become "?", which keeps a message on one line of plain ASCII.
    for (size_t i = 0; i < s.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        out += c < 0x20 || c >= 0x7F ? '?' : static_cast<char>(c);
    }
    if (s.size() > 40) out += "...";
    return out + "'";
}

}  // namespace path_bench_io_detail

// Reads the header in any order up to "map", then exactly height rows, then blank lines only. *out
// is not touched until the header is complete; a bad row after that leaves it partly filled.
bool ParseOctileMap(std::string_view text, TOctileMap* out, TParseError* error) {
    using namespace path_bench_io_detail;
    TLines lines(text);
    std::string_view line;
    int32_t no = 0;
    bool type = false, haveH = false, haveW = false;
    int32_t width = 0, height = 0;
    for (;;) {
        if (!lines.Next(&line, &no)) return Fail(error, no, "the file ends before the \"map\" line");
        // Two fields are the most a header line may have; the third slot lets Fields report a
        // longer line without writing past the array.
        std::string_view f[3];
        const size_t n = Fields(line, f, 2);
        if (n == 0) continue;
        if (n == 1 && f[0] == "map") break;
        if (n != 2) return Fail(error, no, "expected \"type octile\", \"height H\", \"width W\" or \"map\", found " + Quote(line));
        if (f[0] == "type") {
            if (type) return Fail(error, no, "a second \"type\" line");
            if (f[1] != "octile") return Fail(error, no, "the map type is " + Quote(f[1]) + ", not octile");
            type = true;
        } else if (f[0] == "height" || f[0] == "width") {
            const bool h = f[0] == "height";
            // The flags and not the values tell whether a line was seen, so a repeat is refused
            // even if it gives the same number.
            if (h ? haveH : haveW) return Fail(error, no, std::string("a second \"") + (h ? "height" : "width") + "\" line");
            int32_t v = 0;
            if (!ParseInt(f[1], 1, kMaxSide, &v))
                return Fail(error, no, std::string(h ? "height " : "width ") + Quote(f[1]) + " is not a number from 1 to " +
                                           std::to_string(kMaxSide));
            (h ? height : width) = v;
            (h ? haveH : haveW) = true;
        } else {
            return Fail(error, no, "unknown header line " + Quote(line));
        }
    }
    // Names the first one missing in the order type, height, width.
    if (!type || !haveH || !haveW)
        return Fail(error, no, std::string("the header before \"map\" lacks the ") + (!type ? "type" : !haveH ? "height" : "width") + " line");
    out->width = width;
    out->height = height;
    // Also drops cells left from an earlier parse. With both sides at most 2044 this is no more
    // than 4177936 bytes.
    out->blocked.assign(static_cast<size_t>(width) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        if (!lines.Next(&line, &no))
            return Fail(error, no, "the file ends after " + std::to_string(y) + " of " + std::to_string(height) + " rows");
        // Rows are compared untrimmed, so a trailing blank counts as a cell. The exact length also
        // keeps the index into line below in range.
        if (line.size() != static_cast<size_t>(width))
            return Fail(error, no, "row " + std::to_string(y) + " has " + std::to_string(line.size()) + " cells, expected " + std::to_string(width));
        for (int32_t x = 0; x < width; ++x) {
            const char c = line[static_cast<size_t>(x)];
            uint8_t b = 0;
            switch (c) {
                case '.': case 'G': b = 0; break;
                case '@': case 'O': case 'T': case 'S': case 'W': b = 1; break;
                default:
                    return Fail(error, no, "unknown terrain " + Quote(std::string_view(&line[static_cast<size_t>(x)], 1)) + " at column " +
                                               std::to_string(x));
            }
            // Row-major order, the same index TOctileMap::Blocked uses: with width 6, cell (1, 1)
            // is entry 7.
            out->blocked[static_cast<size_t>(y) * width + x] = b;
        }
    }
    while (lines.Next(&line, &no))
        if (!Trim(line).empty()) return Fail(error, no, "text after the last of " + std::to_string(height) + " rows");
    return true;
}

// Handles one query per line after the version line. *out is emptied first and grows query by
// query, so after a failure it still holds the queries before the bad line.
bool ParseScenario(std::string_view text, std::vector<TScenQuery>* out, TParseError* error) {
    using namespace path_bench_io_detail;
    out->clear();
    TLines lines(text);
    std::string_view line;
    int32_t no = 0;
    bool version = false;
    while (lines.Next(&line, &no)) {
        // One slot more than the nine fields of a query, so that a tenth field is counted and
        // refused instead of ignored.
        std::string_view f[10];
        const size_t n = Fields(line, f, 9);
        if (n == 0) continue;
        // The first line that is not blank must be the version; queries are accepted only after
        // it.
        if (!version) {
            if (n != 2 || f[0] != "version") return Fail(error, no, "expected \"version 1\", found " + Quote(line));
            if (f[1] != "1" && f[1] != "1.0") return Fail(error, no, "unsupported version " + Quote(f[1]));
            version = true;
            continue;
        }
        if (n != 9) return Fail(error, no, "expected 9 fields, found " + std::to_string(n));
        // Tested before the push, so exactly kMaxQueries queries fit and the next one fails.
        if (out->size() >= kMaxQueries) return Fail(error, no, "more than " + std::to_string(kMaxQueries) + " queries");
        TScenQuery q;
        q.line = no;
        if (!ParseInt(f[0], 0, 1 << 30, &q.bucket)) return Fail(error, no, "bucket " + Quote(f[0]) + " is not a number");
        if (f[1].size() > 1024) return Fail(error, no, "map name longer than 1024 characters");
        q.map = std::string(f[1]);
        // Width and height must be read before the coordinates, whose upper limits come from them.
        if (!ParseInt(f[2], 1, kMaxSide, &q.width)) return Fail(error, no, "map width " + Quote(f[2]) + " is not a number from 1 to " + std::to_string(kMaxSide));
        if (!ParseInt(f[3], 1, kMaxSide, &q.height)) return Fail(error, no, "map height " + Quote(f[3]) + " is not a number from 1 to " + std::to_string(kMaxSide));
        static const char* const kNames[4] = {"start x", "start y", "goal x", "goal y"};
        int32_t* const coords[4] = {&q.sx, &q.sy, &q.gx, &q.gy};
        for (int k = 0; k < 4; ++k) {
            // Odd k are the y fields. On a 10 x 4 map x may go up to 9 and y up to 3.
            const int32_t limit = (k & 1) ? q.height - 1 : q.width - 1;
            if (!ParseInt(f[4 + k], 0, limit, coords[k]))
                return Fail(error, no, std::string(kNames[k]) + " " + Quote(f[4 + k]) + " is not a number from 0 to " + std::to_string(limit));
        }
        if (!ParseLength(f[8], kMaxOptimal, &q.optimal)) return Fail(error, no, "optimal length " + Quote(f[8]) + " is not a number from 0 to 1e7");
        out->push_back(std::move(q));
    }
    if (!version) return Fail(error, 0, "empty file: no \"version 1\" line");
    return true;
}

}  // namespace path_bench_io
