// A conversation's condition scripts, compiled at every evaluation against compiled once and
// kept: 200 clicks through a conversation of 40 phrases, each with a condition that reads the
// environment store. Every phrase follows up with all 40 in "cycle" mode, so each click
// evaluates 40 conditions (8000 a pass). The two sides run the same run state, differing only in
// SetConditionCache; the phrases said are the same (checked by the checksum counter).
#include "engine/files/scratch_folder.h"
#include "object/handle_table.h"
#include "game/world/conv_registry.h"
#include "scenario/conv_run.h"
#include "script/environment.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kConvBenchPhrases = 40;
constexpr int kConvBenchClicks = 200;

class CConvBenchFixture {
public:
    CConvBenchFixture() {
        if (SetupScriptEngine(nullptr)) std::abort();
        CreateEnvironment();
        std::string xml = "<conversation name=\"Bench\" startup_phrases=\"p\"><actor name=\"A\"/><actor name=\"B\"/>";
        for (int i = 0; i < kConvBenchPhrases; ++i) {
            xml += "<phrase label=\"p\" actor=\"" + std::string(i % 2 ? "B" : "A") + "\" text=\"Phrase " +
                   std::to_string(i) + "\" condition=\"EnvReadInt(\\'gold\\') + " + std::to_string(i) +
                   " &gt;= 0 &amp;&amp; EnvReadInt(\\'/Bench/Phrase -1\\') &lt; 1000000\""
                   " followup=\"cycle\" followup_phrases=\"p\"/>";
        }
        xml += "</conversation>";
        if (!m_Dir.WriteFile("convs/bench.conv.xml", xml) || m_Registry.Load("convs")) std::abort();
    }
    ~CConvBenchFixture() {
        DeleteEnvironment();
        ResetScriptEngine();
        ResetScriptStrings();
        ResetHandleTable();
    }
    const CZRConvRegistry& Registry() const { return m_Registry; }

private:
    CScratchFolder m_Dir;
    CZRConvRegistry m_Registry;
};

void RunConvClicks(benchmark::State& state, bool cache) {
    CConvBenchFixture fixture;
    int64_t said = 0;
    for (auto _ : state) {
        GetEnvironment()->Clear();
        CZRConvRun run;
        run.SetConditionCache(cache);
        run.Init("Bench", &fixture.Registry(), nullptr);
        for (int click = 0; click < kConvBenchClicks; ++click) {
            if (!run.Advance()) std::abort();
            said += run.GetCurrent();
        }
    }
    state.counters["clicks/s"] =
        benchmark::Counter(double(kConvBenchClicks) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["checksum"] = static_cast<double>(said / state.iterations());
}

void BM_ConvClicksCompileEachTime(benchmark::State& state) { RunConvClicks(state, false); }
void BM_ConvClicksCompileCache(benchmark::State& state) { RunConvClicks(state, true); }

}  // namespace

BENCHMARK(BM_ConvClicksCompileEachTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvClicksCompileCache)->Unit(benchmark::kMillisecond);
