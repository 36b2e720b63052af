/*
 * Pins the profiler's report text by running it on two fake clocks that the tests move by hand. A
 * test sets the clock globals, drives the profiler, then compares the text from AppendReport or
 * from a written file. Section figures come out in microseconds: cycles divided by the run's own
 * cycles per millisecond, times 1000. The global profiler outlives a test body, so the fixture
 * clears it before and after.
 */
#include "engine/core/profiler.h"

#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// TProfilerClocks holds plain function pointers, which carry no state, so the fake readings live
// in globals that the fixture sets again for each of its tests.
uint64_t g_FakeMs = 0;
uint64_t g_FakeCycles = 0;
uint64_t FakeMs() { return g_FakeMs; }
uint64_t FakeCycles() { return g_FakeCycles; }
const TProfilerClocks kFakeClocks = {FakeMs, FakeCycles};

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FakeMs = 1000;
        g_FakeCycles = 5000;
        CProfiler::ResetForTests();
    }
    void TearDown() override { CProfiler::ResetForTests(); }
};

const char kHead[] =
    "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"profile.xsl\"?>\n<profile>\n<global>\n";

}  // namespace

TEST_F(ProfilerTest, ReportOfAProfilerThatNeverRan) {
    CProfiler p(&kFakeClocks);
    // With no run time the section gets no line at all; after a run, even a section never started
    // gets one, as the next test shows.
    p.AddSection("never", "");
    std::string text;
    p.AppendReport(&text);
    EXPECT_EQ(text, std::string(kHead) + "<total>         0</total>\n<mhz>1</mhz>\n</global>\n</profile>\n");
}

TEST_F(ProfilerTest, GoldenReportWithSections) {
    CProfiler p(&kFakeClocks);
    int draw = p.AddSection("draw <map> & units", " level=\"1\"");
    p.AddSection("idle", "");
    p.Start();
    g_FakeCycles = 6000;
    p.StartSection(draw);
    g_FakeCycles = 9000;
    p.StopSection(draw);  // 3000 cycles
    g_FakeCycles = 10000;
    p.StartSection(draw);
    g_FakeCycles = 20000;
    p.StopSection(draw);  // 10000 cycles
    g_FakeMs = 3000;
    g_FakeCycles = 4005000;  // 4,000,000 cycles in 2000 ms: 2 MHz, 2000 cycles a millisecond
    p.Stop();

    std::string text;
    p.AppendReport(&text);
    // At 2000 cycles a millisecond, 3000 and 10000 cycles are 1500 and 5000 microseconds. The part
    // is 13000 / 4,000,000 = 0.00325. The name is escaped; the attribute text goes in as given.
    EXPECT_EQ(text, std::string(kHead) +
                        "<total>         2</total>\n"
                        "<mhz>2</mhz>\n"
                        "</global>\n"
                        "<section level=\"1\" name=\"draw &lt;map&gt; &amp; units\"  times=\"2\" min=\"1500\" "
                        "max=\"5000\" avg=\"3250\" total=\"6500\" part=\"0.00325\" part_percent=\"0.33\"/>\n"
                        "<section name=\"idle\"  times=\"0\" min=\"0\" max=\"0\" avg=\"0\" total=\"0\" "
                        "part=\"0.00000\" part_percent=\"0.00\"/>\n"
                        "</profile>\n");
}

TEST_F(ProfilerTest, StoppingAccountsRunningSectionsAndPausedTimeCountsNowhere) {
    CProfiler p(&kFakeClocks);
    int s = p.AddSection("frame", "");
    p.Start();
    p.StartSection(s);
    g_FakeCycles = 7000;  // 2000 cycles into the section
    g_FakeMs = 1001;
    p.Stop();
    g_FakeCycles = 100000;  // paused: neither the run nor the section counts this
    g_FakeMs = 2000;
    // The section is still marked as running and is stamped again at 100000, so the StopSection
    // below adds 1000 cycles without another StartSection.
    p.Start();
    g_FakeCycles = 101000;
    g_FakeMs = 2001;
    p.StopSection(s);  // another 1000 cycles
    p.Stop();
    p.StopSection(s);  // no longer running: nothing

    std::string text;
    p.AppendReport(&text);
    // 3000 cycles in 2 ms: 1500 a millisecond; the section has two parts of 2000 and 1000 cycles.
    EXPECT_NE(text.find("<mhz>1</mhz>"), std::string::npos) << text;
    // Fractions are dropped: 2000 * 1000 / 1500 gives 1333 and 1000 * 1000 / 1500 gives 666.
    EXPECT_NE(text.find("times=\"2\" min=\"666\" max=\"1333\" avg=\"1000\" total=\"2000\" part=\"1.00000\" "
                        "part_percent=\"100.00\""),
              std::string::npos)
        << text;
}

TEST_F(ProfilerTest, WritingTheReportRestartsARunningProfiler) {
    CProfiler p(&kFakeClocks);
    p.Start();
    g_FakeMs = 1500;
    g_FakeCycles = 5000 + 500000;
    std::string first;
    p.AppendReport(&first);
    EXPECT_TRUE(p.IsRunning());
    EXPECT_NE(first.find("<total>       0.5</total>"), std::string::npos) << first;
    g_FakeMs = 2000;
    g_FakeCycles += 500000;
    p.Stop();
    std::string second;
    // Reporting does not clear the totals, so this report covers both halves: 1000 ms and
    // 1,000,000 cycles, which is 1 MHz.
    p.AppendReport(&second);
    EXPECT_FALSE(p.IsRunning());
    EXPECT_NE(second.find("<total>         1</total>\n<mhz>1</mhz>"), std::string::npos) << second;
    p.AppendReport(nullptr);  // no target: nothing happens
    EXPECT_EQ(p.WriteReport(nullptr), nullptr);
}

TEST_F(ProfilerTest, CyclesSlowerThanMillisecondsDoNotDivideByZero) {
    CProfiler p(&kFakeClocks);
    int s = p.AddSection("slow", "");
    p.Start();
    p.StartSection(s);
    g_FakeCycles += 10;
    g_FakeMs += 1000;
    p.StopSection(s);
    p.Stop();
    std::string text;
    p.AppendReport(&text);
    // 10 cycles in 1000 ms are 0 whole cycles a millisecond. The expected 10000 is 10 * 1000 / 1,
    // so the divisor is taken as at least 1.
    EXPECT_NE(text.find("<mhz>0</mhz>"), std::string::npos) << text;
    EXPECT_NE(text.find("times=\"1\" min=\"10000\""), std::string::npos) << text;
}

TEST_F(ProfilerTest, GlobalProfilerIsCreatedOnceAndDestroyedWithItsReport) {
    EXPECT_EQ(CProfiler::Get(), nullptr);
    CreateProfiler(&kFakeClocks);
    CProfiler* first = CProfiler::Get();
    ASSERT_NE(first, nullptr);
    CreateProfiler(&kFakeClocks);
    EXPECT_EQ(CProfiler::Get(), first);
    first->Start();
    // Only the millisecond clock moves, hence 0.25 seconds and 0 MHz in the report.
    g_FakeMs += 250;
    CScratchFolder scratch;
    // The old content is longer than the report, so leftover bytes would show in the comparison
    // below.
    ASSERT_TRUE(scratch.WriteFile("logs/profile.xml", std::string(5000, 'x')));  // emptied first
    EXPECT_EQ(CProfiler::WriteReportAndDestroy("logs/profile.xml"), nullptr);
    EXPECT_EQ(CProfiler::Get(), nullptr);
    EXPECT_EQ(scratch.ReadFile("logs/profile.xml"),
              std::string(kHead) + "<total>      0.25</total>\n<mhz>0</mhz>\n</global>\n</profile>\n");
    EXPECT_EQ(CProfiler::WriteReportAndDestroy("logs/again.xml"), nullptr);  // no profiler: nothing
    EXPECT_FALSE(scratch.ReadFile("logs/again.xml").size());
}

TEST_F(ProfilerTest, DestroyingWithoutAFileNameWritesNothingAndOpenFailuresAreAnswered) {
    CScratchFolder scratch;
    CreateProfiler(&kFakeClocks);
    EXPECT_EQ(CProfiler::WriteReportAndDestroy(nullptr), nullptr);
    EXPECT_EQ(CProfiler::Get(), nullptr);
    CreateProfiler(&kFakeClocks);
    // A failed open still destroys the profiler.
    EXPECT_NE(CProfiler::WriteReportAndDestroy("no/such/folder/profile.xml"), nullptr);
    EXPECT_EQ(CProfiler::Get(), nullptr);
}

TEST(CProfilerClock, RealClocksRun) {
    CProfiler p;
    p.Start();
    p.Stop();
    std::string text;
    p.AppendReport(&text);
    // Real readings vary, so only the ending is checked: the closing tag and its newline are 11
    // characters.
    EXPECT_EQ(text.rfind("</profile>\n"), text.size() - 11);
}
