// The environment store against a bare std::map<std::string, std::string> on the same traffic:
// 10^6 mixed operations with the computer player's kind of keys ("/<map>/Player<n>/<name>"),
// 70% reads (as integers) and 30% integer writes, relative keys made absolute by the running
// script's name as the store does for every access. The store's cost over the reference is the
// key making and the decimal text of its values.
#include "script/environment.h"
#include "script/interpreter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOps = 1000000;

struct Traffic {
    std::vector<std::string> keys;  // relative keys; the script's name is "/Isle/"
    std::vector<uint32_t> picks;
    Traffic() {
        const char* names[] = {"gold", "food", "attack_wave", "settlements", "target", "stage", "army", "mood"};
        for (int p = 1; p <= 8; ++p)
            for (const char* n : names)
                for (int i = 0; i < 16; ++i) keys.push_back("Player" + std::to_string(p) + "/" + n + std::to_string(i));
        std::mt19937 rng(42);
        for (uint32_t i = 0; i < kOps; ++i) picks.push_back(rng());
    }
};

const Traffic& GetTraffic() {
    static Traffic t;
    return t;
}

void BM_Environment(benchmark::State& state) {
    const Traffic& t = GetTraffic();
    CInterpreter script;
    script.SetName("/Isle/");
    ScriptRunScope scope(&script, false, nullptr);
    int64_t sum = 0;
    for (auto _ : state) {
        CZREnvironment env;
        for (uint32_t i = 0; i < kOps; ++i) {
            const uint32_t r = t.picks[i];
            const std::string& key = t.keys[r % t.keys.size()];
            if ((r >> 24) % 10 < 3) env.WriteInt(key.c_str(), static_cast<int32_t>(r & 0xFFFF));
            else sum += env.ReadInt(key.c_str());
        }
    }
    state.counters["ops/s"] = benchmark::Counter(double(kOps) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["checksum"] = static_cast<double>(sum);
}

void BM_StdMapReference(benchmark::State& state) {
    const Traffic& t = GetTraffic();
    int64_t sum = 0;
    for (auto _ : state) {
        std::map<std::string, std::string> env;
        for (uint32_t i = 0; i < kOps; ++i) {
            const uint32_t r = t.picks[i];
            const std::string full = "/Isle/" + t.keys[r % t.keys.size()];
            if ((r >> 24) % 10 < 3) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(r & 0xFFFF));
                env[full] = text;
            } else {
                auto it = env.find(full);
                if (it != env.end()) sum += std::atoi(it->second.c_str());
            }
        }
    }
    state.counters["ops/s"] = benchmark::Counter(double(kOps) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["checksum"] = static_cast<double>(sum);
}

}  // namespace

BENCHMARK(BM_Environment)->Name("environment/store")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapReference)->Name("environment/reference:std::map<std::string,std::string>")->Unit(benchmark::kMillisecond);
