// content_report.h -- mistakes in the game's content, each said on one line that names the file,
// the line (and the column where there is one) and what is wrong, the way compilers say theirs:
//
//   data/classes/Spearman.sc.xml:4: unknown attribute "maxhelth" of class Spearman (did you mean maxhealth?)
//
// Every reader of content (class files, scripts, the game constants, maps, game folders) reports
// here, so that the game, `zrdev game run` and `zrdev content check` say the same thing for the
// same mistake. Two kinds:
// - a warning: the reader goes past the mistake as it always has (an attribute nobody knows is
//   skipped, a number that is not one is read as far as it goes) and the game runs;
// - an error: the content cannot be used as written (a value outside its range is refused, a
//   script that the game needs does not compile). The run that met one ends with a failure, and
//   where the game cannot do without the thing refused it does not start.
// Each line is said once per run however often the content is read (the program reads the class
// files twice), to the sink: standard error unless a caller installs another. The reports stay
// listed until cleared (the first ten thousand; later ones are said and counted), for the exit
// status and for the checker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class EContentIssue : uint8_t { Warning, Error };

struct TContentReport {
    EContentIssue kind = EContentIssue::Warning;
    std::string file;
    uint32_t line = 0;    // 0: the file as a whole
    uint32_t column = 0;  // 0: none
    std::string text;
    // "FILE:LINE:COLUMN: TEXT", without the parts that are 0.
    std::string Line() const;
};

void ReportContent(EContentIssue kind, const std::string& file, uint32_t line, uint32_t column, const std::string& text);
void ContentWarning(const std::string& file, uint32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ContentError(const std::string& file, uint32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));

const std::vector<TContentReport>& ContentReports();
size_t ContentErrorCount();
void ClearContentReports();

// Reports name files as the user knows them: a file read through a mount the game makes for the
// running game ("CurrentGame/", "CurrentMap/") is named by the folder behind it. An empty `shown`
// removes the alias.
void SetContentPathAlias(const std::string& prefix, const std::string& shown);
std::string ShownContentPath(const std::string& file);
// The same for every path inside a text (a failure note such as "CurrentMap/map.xml: line 2 ..."):
// each mount name that starts a word becomes the folder behind it.
std::string ShownContentPaths(const std::string& text);

using ContentReportSink = void (*)(const TContentReport& report);
// Replaces where new reports are said (null: standard error); answers the previous sink.
ContentReportSink SetContentReportSink(ContentReportSink sink);

// The line (and column) of the attribute `name` in the start tag of an element of an XML file read
// through the mounts, the tag found at the element's line and column (expat gives the element's
// position only); the element's line and column 0 when it is not found there.
uint32_t FindAttributeLine(const char* file, uint32_t elementLine, uint32_t elementColumn, const char* name,
                           uint32_t* column = nullptr);

// The first line of a text file read through the mounts where `name` stands as a word before "="
// (an XML attribute or an INI key; case-blind); 0 when there is none.
uint32_t FindNameLine(const char* file, const char* name);

// The name of the list closest to `word` (case-blind edit distance), when it is close enough to
// be a misspelling of it; empty otherwise.
std::string ClosestName(const std::string& word, const std::vector<std::string>& names);
// " (did you mean NAME?)" for the closest name, or empty.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& names);

// A whole number as content writes it: optional blanks, an optional sign, decimal digits, nothing
// else, within 32 bits. False for anything else ("abc", "1e3", "99999999999", "").
bool ParseContentInt(const char* text, int32_t* out);
// A short quotation of a value for a message: the value in double quotes, cut after 40 characters.
std::string QuoteValue(const std::string& value);
