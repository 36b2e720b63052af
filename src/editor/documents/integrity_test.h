// integrity_test.h -- the adventure integrity test: the driver that walks the game's documents and
// every map, the checks it runs, the report sinks and the routines the checks share.
//
// Every check reports each problem as one line through a sink, with an error name and a severity
// (0 error, 1 warning, 2 information: progress lines and the summary, no name), adds 1 to the
// caller's count for the reports that count, and answers true when it found nothing wrong. The
// checks only read files: the game's folder under "CurrentGame/", the current map under
// "CurrentMap/". The test needs a host (the edit game, or a headless tool) for the game's map list
// and the map mounts.
//
// Main thread only; one run at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A report sink: the line, its error name (null for information lines), the severity.
using IntegrityReportFn = void (*)(const char* line, const char* name, int32_t severity);

constexpr int32_t kIntegrityError = 0;
constexpr int32_t kIntegrityWarning = 1;
constexpr int32_t kIntegrityInfo = 2;

// What the test needs of the program that runs it.
class IZRIntegrityHost {
public:
    virtual ~IZRIntegrityHost() = default;
    // The game's maps: map folder (below "CurrentGame/Maps/") to map name, in folder order.
    virtual const std::map<std::string, std::string>& MapList() = 0;
    // The folder of the map mounted on "CurrentMap/" (empty when none).
    virtual std::string CurrentMapFolder() = 0;
    // Mounts "CurrentGame/Maps/" + folder + "/" on "CurrentMap/"; false on failure.
    virtual bool MountCurrentMap(const std::string& folder) = 0;
    // Takes "CurrentMap/" away; false on failure.
    virtual bool UnmountCurrentMap() = 0;
    // Whether the editor is editing (not playing a map test): only then are the open pages
    // applied and the custom item types written before the game checks read them.
    virtual bool Editing() { return false; }
    virtual void ApplyPendingEdits() {}
};
// The host of the running program (null: the test cannot run).
IZRIntegrityHost* GetIntegrityHost();
void SetIntegrityHost(IZRIntegrityHost* host);

// ---- Driver and sinks ----
bool TestAdventureIntegrity(int32_t* count, IntegrityReportFn sink);
bool TestAdventureGame(int32_t* count, IntegrityReportFn sink);
bool TestAdventureMap(const std::string& folder, const std::string& mapName, bool leaveUnmounted, int32_t* count,
                      IntegrityReportFn sink);
void ReportToConsole(const char* line, const char* name, int32_t severity);
void ReportToDebugTrace(const char* line, const char* name, int32_t severity);
void ReportToTestWindow(const char* line, const char* name, int32_t severity);
// The test into its report window: 1 when the window stays open, else 0.
int32_t RunIntegrityTestWindow();

// ---- Shared routines ----
// Empty, or spaces (0x20) only.
bool IsBlankName(const std::string& text);
// The text from pos up to the next ';' (or the end); pos moves past that ';' (or to the end).
std::string NextListToken(const std::string& list, size_t& pos);
// Compiles the source against the signature and throws the code away; on failure the line and
// column where the compiler stopped and its message after the first ':'.
bool TestCompileScript(const std::string& source, const std::string& signature, int32_t* line, int32_t* column,
                       std::string* message);

// ---- Checks ----
// Conversations: level 0 game ("CurrentGame/Conversations"), 1 map ("CurrentMap/Conversations").
bool TestConversations(int32_t level, int32_t* count, IntegrityReportFn sink);
// Sequences: level 1 game ("CurrentGame/sequences/sequences.xml"), 0 map; the declaration text
// goes before every map sequence script.
bool TestSequences(int32_t level, int32_t* count, IntegrityReportFn sink, const std::string& declarations);
// Notes: level 0 game ("CurrentGame/Notes.xml"), 1 map ("CurrentMap/Notes.xml").
bool TestNotes(int32_t level, int32_t* count, IntegrityReportFn sink);
void ClearUsedNoteKeys();
bool TestItemTypes(int32_t* count, IntegrityReportFn sink);
bool TestInns(int32_t* count, IntegrityReportFn sink);
// Areas of every map's "map.obj.xml"; false at the first unreadable file.
bool TestAreas(int32_t* count, IntegrityReportFn sink);
// Named objects and groups of "CurrentMap/map.obj.xml": fills both name lists in file order.
bool TestMapGroups(const std::string& mapName, int32_t* count, IntegrityReportFn sink, std::vector<std::string>* named,
                   std::vector<std::string>* groups);
void ClearUsedGroupNames();
// The identifier checks over the two lists (sorted and made unique here) and the declaration text
// the map's sequence scripts are compiled after (ends with "{").
std::string MakeMapDeclarations(std::vector<std::string>* named, std::vector<std::string>* groups, int32_t* count,
                                IntegrityReportFn sink);
bool TestTemplateUnits(int32_t* count, IntegrityReportFn sink);
// Units of "CurrentMap/map.obj.xml" standing on exactly the point of another: one error for each
// unit after the first at a point, in position order.
bool TestStackedUnits(int32_t* count, IntegrityReportFn sink);
