/*
 * Collects warnings and errors about content files, shows them to a sink and helps word them.
 * ContentWarning and ContentError format their text and pass it to ReportContent, which rewrites
 * the path through the aliases, drops repeats, keeps and counts the report and hands it on. The
 * report list, the set of lines already said, the error count, the aliases and the sink are shared
 * by the whole program and have no lock. Aliases and sink therefore have to be set before the
 * reports they should affect. The remaining functions find the line of a name in a file, suggest
 * close names, and parse or quote values.
 */
#include "engine/files/content_report.h"

#include "engine/files/file_utils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <strings.h>

namespace content_report_detail {

// A static inside a function is built on first use, so a report made while other globals are still
// being constructed finds a working list.
std::vector<TContentReport>& Reports() {
    static std::vector<TContentReport> reports;
    return reports;
}

ContentReportSink g_Sink = nullptr;
// Counted separately from the list, because the list stops growing at kMaxKept while errors go on
// being counted.
size_t g_Errors = 0;
constexpr size_t kMaxKept = 10000;

std::unordered_set<std::string>& Said() {
    static std::unordered_set<std::string> said;
    return said;
}

std::vector<std::pair<std::string, std::string>>& Aliases() {
    static std::vector<std::pair<std::string, std::string>> aliases;
    return aliases;
}

void ToStderr(const TContentReport& report) {
    // Flushing stdout first keeps the report behind earlier normal output when both streams go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", report.Line().c_str());
    std::fflush(stderr);
}

std::string Format(const char* format, va_list args) {
    char text[1024];
    // Longer text is cut to 1023 characters and still ends in a zero.
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Optimal string alignment distance (a swap of two neighbours counts once), case-blind.
size_t Distance(const std::string& a, const std::string& b) {
    const size_t n = a.size(), m = b.size();
    // d[i][j] is the number of edits that turn the first i characters of a into the first j of b.
    // The extra row and column stand for the empty prefix, where the cost is simply the other
    // length.
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = Fold(a[i - 1]) == Fold(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The last two characters match crosswise, so one swap on top of the result before
            // both pairs is enough: "colro" to "color" costs 1 and not 2.
            if (i > 1 && j > 1 && Fold(a[i - 1]) == Fold(b[j - 2]) && Fold(a[i - 2]) == Fold(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

}  // namespace content_report_detail

using namespace content_report_detail;

std::string TContentReport::Line() const {
    std::string out = file;
    if (line) out += ":" + std::to_string(line);
    // A column means nothing without a line, so it is left out when the line is 0. With both the
    // result looks like "a.txt:12:5: text".
    if (line && column) out += ":" + std::to_string(column);
    return out + ": " + text;
}

void SetContentPathAlias(const std::string& prefix, const std::string& shown) {
    auto& all = Aliases();
    // Removing the old entry first makes a second call replace the alias, and an empty shown text
    // just removes it. The prefix must match exactly here, case included, although paths are
    // matched case-blind.
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& a) { return a.first == prefix; }), all.end());
    if (!shown.empty()) all.emplace_back(prefix, shown);
}

std::string ShownContentPath(const std::string& file) {
    std::string shown = file;
    // An alias may lead into another ("CurrentMap/" into "CurrentGame/Maps/NAME/").
    for (int round = 0; round < 4; ++round) {
        bool changed = false;
        // The first alias that fits wins, in the order they were set, and the next round starts
        // again at the first one. Four rounds at most, so aliases that lead into each other in a
        // circle still come to an end.
        for (const auto& [prefix, target] : Aliases())
            if (shown.size() >= prefix.size() && strncasecmp(shown.c_str(), prefix.c_str(), prefix.size()) == 0) {
                shown = target + shown.substr(prefix.size());
                changed = true;
                break;
            }
        if (!changed) break;
    }
    return shown;
}

std::string ShownContentPaths(const std::string& text) {
    std::string out;
    size_t word = 0;
    while (word < text.size()) {
        // Separators are copied unchanged and the words between them are treated as paths, so a
        // path in quotes or after a bracket is found as well.
        size_t end = text.find_first_of(" \t\n\"'(", word);
        if (end == std::string::npos) end = text.size();
        if (end > word) out += ShownContentPath(text.substr(word, end - word));
        if (end < text.size()) out += text[end];
        // After the last word this is one past the size, which ends the loop.
        word = end + 1;
    }
    return out;
}

void ReportContent(EContentIssue kind, const std::string& file, uint32_t line, uint32_t column, const std::string& text) {
    TContentReport report{kind, ShownContentPath(file), line, column, text};
    // The letter in front keeps a warning and an error with the same line text apart.
    const std::string said = (kind == EContentIssue::Error ? "E" : "W") + report.Line();
    // A reader fed endless input (a fuzzer) keeps a bounded list: past it, reports are said and
    // counted, not kept.
    if (Said().size() < kMaxKept) {
        // A repeat ends here, before it is counted or shown. Once the set is full this check is
        // skipped, so repeats are then counted and shown again.
        if (!Said().insert(said).second) return;
        Reports().push_back(report);
    }
    if (kind == EContentIssue::Error) ++g_Errors;
    (g_Sink ? g_Sink : ToStderr)(report);
}

void ContentWarning(const std::string& file, uint32_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The finished text goes on as plain data, so a percent sign that came in through an argument
    // is not read as a format again.
    const std::string text = Format(format, args);
    va_end(args);
    ReportContent(EContentIssue::Warning, file, line, 0, text);
}

void ContentError(const std::string& file, uint32_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    ReportContent(EContentIssue::Error, file, line, 0, text);
}

// This is the live list: a later report or ClearContentReports can invalidate references to its
// elements.
const std::vector<TContentReport>& ContentReports() { return Reports(); }

size_t ContentErrorCount() { return g_Errors; }

void ClearContentReports() {
    Reports().clear();
    // The set must be emptied with the list, or a report said before would stay silent and missing
    // from the new list. Aliases and sink are kept.
    Said().clear();
    g_Errors = 0;
}

ContentReportSink SetContentReportSink(ContentReportSink sink) {
    // The caller gets the former sink to put back later; null stands for the output to stderr.
    ContentReportSink old = g_Sink;
    g_Sink = sink;
    return old;
}

// Reads the file again and scans from the element's position for the attribute. If the file cannot
// be read or the name is not found, the answer is elementLine with column 0.
uint32_t FindAttributeLine(const char* file, uint32_t elementLine, uint32_t elementColumn, const char* name,
                           uint32_t* column) {
    if (column) *column = 0;
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> text = file && name && *name ? ReadWholeFile(file, &err, &size) : nullptr;
    if (!text) return elementLine;
    const size_t length = std::strlen(name);
    const char* p = text.get();
    const char* end = p + size;
    // To the element's start tag.
    uint32_t line = 1;
    const char* lineStart = p;
    for (; p < end && line < elementLine; ++p)
        if (*p == '\n') {
            ++line;
            lineStart = p + 1;
        }
    // Columns count from 1, so column 5 is four characters behind the line start; the limit keeps
    // p inside the text.
    if (elementColumn > 1) p = std::min(end, lineStart + (elementColumn - 1));
    // Within the tag (up to its ">", quoted values skipped): the name as a word before "=".
    char quote = 0;
    for (; p < end; ++p) {
        // Tested before the quote state, so line breaks inside a quoted value are counted too.
        if (*p == '\n') {
            ++line;
            lineStart = p + 1;
            continue;
        }
        if (quote) {
            // Only the kind of quote that opened the value closes it, so the apostrophe in "it's"
            // does not.
            if (*p == quote) quote = 0;
            continue;
        }
        if (*p == '"' || *p == '\'') {
            quote = *p;
            continue;
        }
        if (*p == '>') break;
        // The space required in front keeps "name" from matching inside "filename", and the first
        // test keeps p[-1] from reading before the text.
        if (p == text.get() || static_cast<size_t>(end - p) < length || !std::isspace(static_cast<unsigned char>(p[-1]))) continue;
        if (strncasecmp(p, name, length) != 0) continue;
        const char* q = p + length;
        while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')) ++q;
        // Requiring "=" right after the name and optional blanks rejects longer names: for "name"
        // in "name2=" the next character is 2.
        if (q < end && *q == '=') {
            if (column) *column = static_cast<uint32_t>(p - lineStart) + 1;
            return line;
        }
    }
    return elementLine;
}

// Answers the first line where the name stands as a word followed by "=" on the same line, or 0
// when there is none or the file cannot be read.
uint32_t FindNameLine(const char* file, const char* name) {
    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> text = file && name && *name ? ReadWholeFile(file, &err, &size) : nullptr;
    if (!text) return 0;
    const size_t length = std::strlen(name);
    uint32_t line = 1;
    const char* begin = text.get();
    const char* end = begin + size;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '\n') {
            ++line;
            continue;
        }
        const bool wordStart = p == begin || !(std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_');
        if (!wordStart || static_cast<size_t>(end - p) < length || strncasecmp(p, name, length) != 0) continue;
        const char* q = p + length;
        while (q < end && (*q == ' ' || *q == '\t')) ++q;
        if (q < end && *q == '=') return line;
    }
    return 0;
}

std::string ClosestName(const std::string& word, const std::vector<std::string>& names) {
    // Otherwise an empty word would be one edit away from any one-letter name and would suggest
    // it.
    if (word.empty()) return std::string();
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const std::string& n : names) {
        const size_t d = Distance(word, n);
        // With equal distances the earlier name stays, so the order of the list decides.
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    // A third of the word may be wrong, at least one letter, at most three.
    const size_t allowed = std::clamp<size_t>(word.size() / 3, 1, 3);
    // A word of 6 letters allows 2 edits, one of 2 letters allows 1, and one of 12 allows 3. With
    // no names the distance stays at SIZE_MAX and the answer is empty.
    return bestDistance <= allowed ? best : std::string();
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& names) {
    const std::string best = ClosestName(word, names);
    // The leading space lets a caller append the result to a message whether or not there is a
    // suggestion.
    return best.empty() ? std::string() : " (did you mean " + best + "?)";
}

bool ParseContentInt(const char* text, int32_t* out) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A digit must follow the sign directly, so "-", "+-5" and "- 5" are refused.
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // One more than INT32_MAX is let through here because "-2147483648" needs it; the range
        // check after the sign refuses it for a positive number. Stopping early also keeps v from
        // overflowing on long input.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return false;
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    // The target is written only on success, so a default stored there survives bad text. A null
    // pointer just checks the text.
    if (out) *out = static_cast<int32_t>(v);
    return true;
}

std::string QuoteValue(const std::string& value) {
    constexpr size_t kShown = 40;
    return "\"" + (value.size() > kShown ? value.substr(0, kShown) + "..." : value) + "\"";
}
