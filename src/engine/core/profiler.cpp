/*
 * Measures how many clock cycles named sections take while the profiler runs, and writes the
 * totals as an XML report. Sections are added first and then started and stopped by index; each
 * measured stretch is folded into the section's minimum, maximum, total and count. Time counts
 * only between `Start` and `Stop`, and stopping closes the stretches of running sections so that
 * the totals are complete for a report. One global profiler is created on request and destroyed
 * after its final report.
 */
#include "engine/core/profiler.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "platform/clock.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t kReservedSections = 16;

std::unique_ptr<CProfiler>& GlobalProfiler() {
    static std::unique_ptr<CProfiler> s_Profiler;
    return s_Profiler;
}

void AppendF(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer first. A result of up to 511 characters fits with its terminator; a
// longer one is formatted again into a string of the exact size that the first pass returned.
void AppendF(std::string& text, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buffer) {
        text.append(buffer, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started afresh.
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    text += big;
}

void AppendEscaped(std::string& text, const std::string& name) {
    for (char c : name) {
        switch (c) {
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '&': text += "&amp;"; break;
        default: text += c; break;
        }
    }
}

// Cycles to microseconds at `perMs` cycles a millisecond, without overflowing for long runs.
int64_t CyclesToUs(uint64_t cycles, uint64_t perMs) {
    // Whole milliseconds and the remainder are converted apart, so the full cycle count is never
    // multiplied by 1000. With 1,000,000 cycles a millisecond, 2,500,500 cycles give 2 * 1000 +
    // 500 = 2500 microseconds. `perMs` must not be 0.
    return static_cast<int64_t>(cycles / perMs * 1000 + cycles % perMs * 1000 / perMs);
}

}  // namespace

CProfiler::CProfiler(const TProfilerClocks* clocks) {
    if (clocks) {
        m_Clocks = *clocks;
    } else {
        m_Clocks.milliseconds = PlatformMonotonicMs;
        m_Clocks.cycles = PlatformCycleCount;
    }
    m_Sections.reserve(kReservedSections);
}

// Sections left running across a stop begin a new stretch at the start reading, so the time in
// between is not charged to them.
void CProfiler::Start() {
    if (m_Running) return;
    m_StartMs = m_Clocks.milliseconds();
    m_Running = true;
    m_StartCycles = m_Clocks.cycles();
    for (TSection& s : m_Sections) {
        if (s.running) s.startCycles = m_StartCycles;
    }
}

void CProfiler::Stop() {
    if (!m_Running) return;
    // One reading closes every running section and the total, so they all end at the same moment.
    // The sections stay marked as running, which lets `Start` resume them.
    uint64_t now = m_Clocks.cycles();
    for (TSection& s : m_Sections) {
        if (s.running) AccountSection(s, now);
    }
    m_TotalCycles += now - m_StartCycles;
    m_TotalMs += m_Clocks.milliseconds() - m_StartMs;
    m_Running = false;
}

int CProfiler::AddSection(const char* name, const char* attributes) {
    TSection s;
    s.name = name ? name : "";
    s.attributes = attributes ? attributes : "";
    m_Sections.push_back(std::move(s));
    // Sections are only ever appended, so an index stays valid for the profiler's lifetime.
    return static_cast<int>(m_Sections.size()) - 1;
}

// May be called while the profiler is stopped: the section is marked as running and `Start`
// replaces its start reading.
void CProfiler::StartSection(int index) {
    if (index < 0 || index >= SectionCount()) return;
    TSection& s = m_Sections[static_cast<size_t>(index)];
    s.running = true;
    s.startCycles = m_Clocks.cycles();
}

void CProfiler::StopSection(int index) {
    if (index < 0 || index >= SectionCount()) return;
    TSection& s = m_Sections[static_cast<size_t>(index)];
    if (!s.running) return;
    // While the profiler is stopped the section's time so far is already accounted.
    if (m_Running) AccountSection(s, m_Clocks.cycles());
    s.running = false;
}

// Closes the current stretch and opens the next at the same reading. Stretches of 30 and 50 cycles
// give minimum 30, maximum 50, total 80 and count 2, from which the report gets an average of 40.
void CProfiler::AccountSection(TSection& s, uint64_t now) {
    uint64_t d = now - s.startCycles;
    if (d < s.minCycles) s.minCycles = d;
    if (d > s.maxCycles) s.maxCycles = d;
    s.totalCycles += d;
    ++s.count;
    s.startCycles = now;
}

void CProfiler::BuildReport(std::string& text) const {
    text += "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"profile.xsl\"?>\n";
    text += "<profile>\n";
    text += "<global>\n";
    AppendF(text, "<total>%10.2g</total>\n", static_cast<double>(m_TotalMs) * 0.001);
    if (m_TotalMs != 0) {
        // Cycles divided by microseconds is the rate in MHz: 3,000,000,000 cycles in 1000 ms give
        // 3000.
        AppendF(text, "<mhz>%" PRId64 "</mhz>\n", static_cast<int64_t>(m_TotalCycles / (m_TotalMs * 1000)));
    } else {
        text += "<mhz>1</mhz>\n";
    }
    text += "</global>\n";
    // Without a measured millisecond there is no rate to convert cycles with, so the section lines
    // are left out.
    if (m_TotalMs != 0) {
        // A cycle counter slower than the millisecond clock would give 0 cycles a millisecond.
        uint64_t perMs = m_TotalCycles / m_TotalMs;
        if (perMs == 0) perMs = 1;
        for (const TSection& s : m_Sections) {
            uint64_t minCycles = s.count ? s.minCycles : 0;
            uint64_t avgCycles = s.count ? s.totalCycles / static_cast<uint64_t>(s.count) : 0;
            // Sections may run at the same time, so these shares can add up to more than 1.
            double part = m_TotalCycles ? static_cast<double>(s.totalCycles) / static_cast<double>(m_TotalCycles) : 0.0;
            text += "<section";
            // The attributes go in as they are, straight after the tag name, so they must bring
            // their own leading space.
            text += s.attributes;
            text += " name=\"";
            AppendEscaped(text, s.name);
            AppendF(text,
                    "\"  times=\"%d\" min=\"%" PRId64 "\" max=\"%" PRId64 "\" avg=\"%" PRId64 "\" total=\"%" PRId64
                    "\" part=\"%1.5f\" part_percent=\"%2.2f\"/>\n",
                    s.count, CyclesToUs(minCycles, perMs), CyclesToUs(s.maxCycles, perMs),
                    CyclesToUs(avgCycles, perMs), CyclesToUs(s.totalCycles, perMs), part, part * 100.0);
        }
    }
    text += "</profile>\n";
}

// The totals are brought up to date only by `Stop`, so a running profiler is paused for the report
// and then resumed. Building the text is therefore not measured, and a section running across the
// pause counts one stretch more.
void CProfiler::AppendReport(std::string* text) {
    if (!text) return;
    bool wasRunning = m_Running;
    Stop();
    BuildReport(*text);
    if (wasRunning) Start();
}

ErrName CProfiler::WriteReport(CFile* file) {
    if (!file) return nullptr;
    std::string text;
    AppendReport(&text);
    return file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

CProfiler* CProfiler::Get() { return GlobalProfiler().get(); }

// Answers null when there is no profiler or no file name, otherwise the result of opening or
// writing the file. The profiler is destroyed even when that fails, so pointers from `Get` are
// invalid afterwards.
ErrName CProfiler::WriteReportAndDestroy(const char* fileName) {
    std::unique_ptr<CProfiler>& g = GlobalProfiler();
    if (!g) return nullptr;
    // Stopping first keeps the opening of the file out of the measured time, and `AppendReport`
    // will not start a stopped profiler again.
    g->Stop();
    ErrName err = nullptr;
    if (fileName) {
        std::unique_ptr<CFile> file = FileOpen(fileName, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (file) err = g->WriteReport(file.get());
    }
    g.reset();
    return err;
}

void CProfiler::ResetForTests() { GlobalProfiler().reset(); }

// An existing profiler is kept with its sections and clocks, and the `clocks` argument is then
// ignored. A new one is not running until `Start` is called.
void CreateProfiler(const TProfilerClocks* clocks) {
    std::unique_ptr<CProfiler>& g = GlobalProfiler();
    if (!g) g = std::make_unique<CProfiler>(clocks);
}
