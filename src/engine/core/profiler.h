// profiler.h -- the global profiler: running time in milliseconds and processor cycles, and
// named sections with call counts and minimum, maximum and total cycles, written as an XML
// report for the "profile.xsl" stylesheet.
//
// The profiler runs between Start and Stop; stopping it accounts every running section so far,
// and starting it again restarts their stamps, so time while it is stopped counts nowhere.
// Main thread only.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <string>
#include <vector>

class CFile;

// The two clocks the profiler reads. Tests pass fixed clocks to pin the report's bytes.
struct TProfilerClocks {
    uint64_t (*milliseconds)();
    uint64_t (*cycles)();
};

class CProfiler {
public:
    // Null clocks: the monotonic millisecond clock and the processor's cycle counter.
    explicit CProfiler(const TProfilerClocks* clocks = nullptr);

    void Start();
    void Stop();
    bool IsRunning() const { return m_Running; }

    // Adds a named section and answers its index. The attribute text is written right behind
    // "<section" in the report, so it starts with a blank when not empty.
    int AddSection(const char* name, const char* attributes);
    int SectionCount() const { return static_cast<int>(m_Sections.size()); }
    // Marks a section as running from now. An index out of range does nothing.
    void StartSection(int index);
    // Adds the cycles since the section's start to its figures and marks it as stopped. A
    // section that is not running, or an index out of range, does nothing.
    void StopSection(int index);

    // Writes the report into the open file in one piece and answers the write's error name; a
    // null file writes nothing. The profiler stops for the report and starts again when it was
    // running.
    ErrName WriteReport(CFile* file);
    // The same report appended to *text (null: nothing).
    void AppendReport(std::string* text);

    // The global profiler: made by CreateProfiler (later calls do nothing), null before.
    static CProfiler* Get();
    // Stops the global profiler; with a file name writes its report into that file (created or
    // emptied) through the global file functions; then destroys it and clears the global.
    // Answers the error name of opening or writing (null on success or without a name). Does
    // nothing when there is no profiler.
    static ErrName WriteReportAndDestroy(const char* fileName);
    // Destroys the global profiler without a report, for tests.
    static void ResetForTests();

private:
    struct TSection {
        std::string name;
        std::string attributes;
        bool running = false;
        int32_t count = 0;
        uint64_t minCycles = UINT64_MAX;
        uint64_t maxCycles = 0;
        uint64_t totalCycles = 0;
        uint64_t startCycles = 0;
    };

    void AccountSection(TSection& s, uint64_t now);
    void BuildReport(std::string& text) const;

    TProfilerClocks m_Clocks;
    bool m_Running = false;
    uint64_t m_StartMs = 0;
    uint64_t m_StartCycles = 0;
    uint64_t m_TotalMs = 0;
    uint64_t m_TotalCycles = 0;
    std::vector<TSection> m_Sections;
};

// Makes the global profiler once; later calls do nothing. Null clocks as for CProfiler.
void CreateProfiler(const TProfilerClocks* clocks = nullptr);
