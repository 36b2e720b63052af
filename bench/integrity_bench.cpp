// The adventure integrity test over a made-up adventure of 20 maps (each object file with 600
// units, 12 adventure areas linking the maps in a ring and 30 groups), run through the headless
// host as `zrdev adv check` runs it. Beside it the outside reference: every XML file the test
// opened, read from disk and parsed by bare expat with empty handlers, as many times as the test
// opened it (counted through the file opener on a first run). The goal: within 3x of it.
#include "editor/documents/integrity_driver.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace integrity_bench {

namespace fs = std::filesystem;

constexpr int kMaps = 20;
constexpr int kUnitsPerMap = 600;
constexpr int kAreasPerMap = 12;
constexpr int kGroupsPerMap = 30;

std::string MapFolder(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "map%02d", i);
    return name;
}

std::string ObjectFile(int map) {
    std::string s = "\t<mapobject>\n";
    char buf[512];
    for (int u = 0; u < kUnitsPerMap; ++u) {
        std::snprintf(buf, sizeof buf,
                      "\t\t<scriptobj\n\t\t\tclass=\"%s\"\n\t\t\tnum=\"%d\"\n\tLevel=\"0\"\n\tplayer=\"%d\"\n"
                      "\thealthperc=\"100\"\n\tinventorysize=\"2\"\n\tx=\"%d\"\n\ty=\"%d\"\n\tflags=\"0x80400001\"\n"
                      "\tdir.x=\"0\"\n\tdir.y=\"1\"/>\n",
                      u % 3 ? "Soldier" : "Archer", u, 1 + u % 4, 64 + (u * 37) % 8000, 64 + (u * 91) % 8000);
        s += buf;
    }
    // Each area leads to an area of the next map.
    for (int a = 0; a < kAreasPerMap; ++a) {
        std::snprintf(buf, sizeof buf,
                      "\t\t<scriptobj\n\t\t\tclass=\"AdvArea\"\n\t\t\tnum=\"%d\"\n\tnextmap=\"%s\"\n"
                      "\ttargetarea=\"Gate%02d\"\n\tx=\"%d\"\n\ty=\"%d\"\n\tflags=\"0x80000001\"/>\n",
                      kUnitsPerMap + a, MapFolder((map + 1) % kMaps).c_str(), a, 100 + a * 300, 200);
        s += buf;
    }
    for (int a = 0; a < kAreasPerMap; ++a) {
        std::snprintf(buf, sizeof buf, "\t\t<group\n\t\t\tname=\"Gate%02d\"\n\t\t\ttype=\"0\">\n\t\t\t<obj\n\t\t\t\tnum=\"%d\"/>\n\t\t</group>\n",
                      a, kUnitsPerMap + a);
        s += buf;
    }
    for (int g = 0; g < kGroupsPerMap; ++g) {
        std::snprintf(buf, sizeof buf, "\t\t<group\n\t\t\tname=\"Squad%02d\"\n\t\t\ttype=\"1\">\n", g);
        s += buf;
        for (int m = 0; m < 10; ++m) {
            std::snprintf(buf, sizeof buf, "\t\t\t<obj\n\t\t\t\tnum=\"%d\"/>\n", (g * 10 + m) % kUnitsPerMap);
            s += buf;
        }
        s += "\t\t</group>\n";
    }
    return s + "\t</mapobject>\n";
}

// The files the test opened, by their names below the game's folder (a map's files on
// "CurrentMap/" under the folder of the map mounted there), with how often.
std::map<std::string, int> g_Opened;
FileOpenerFn g_Previous = nullptr;
std::unique_ptr<CFile> CountingOpen(const char* path, uint16_t mode, ErrName* outErr) {
    std::unique_ptr<CFile> file = g_Previous(path, mode, outErr);
    if (!file || !path) return file;
    const std::string name = path;
    if (name.starts_with("CurrentGame/")) ++g_Opened[name.substr(sizeof "CurrentGame/" - 1)];
    else if (name.starts_with("CurrentMap/") && GetIntegrityHost())
        ++g_Opened["Maps/" + GetIntegrityHost()->CurrentMapFolder() + "/" + name.substr(sizeof "CurrentMap/" - 1)];
    return file;
}

struct Adventure {
    Adventure() {
        folder = fs::temp_directory_path() / "zr_integrity_bench";
        fs::remove_all(folder);
        for (int i = 0; i < kMaps; ++i) {
            const fs::path map = folder / "Maps" / MapFolder(i);
            fs::create_directories(map);
            std::ofstream(map / "map.xml") << "\t<map\n\t\tname=\"Map " << i << "\"\n\t\tdisplayname=\"Map " << i
                                           << "\">\n\t\t<size\n\t\t\tx=\"8192\"\n\t\t\ty=\"8192\"/>\n\t</map>\n";
            std::ofstream(map / "map.obj.xml") << ObjectFile(i);
        }
        ResetMountsForTests();
        InitMounts(8);
        if (MountOSFolder("CurrentGame/", folder.string()) || host.Load() || host.MapList().size() != kMaps) return;
        SetIntegrityHost(&host);
        // One run with the opener counting tells what the reference reads.
        g_Opened.clear();
        g_Previous = SetFileOpener(CountingOpen);
        int32_t count = 0;
        TestAdventureIntegrity(&count, nullptr);
        SetFileOpener(g_Previous);
        for (const auto& [path, times] : g_Opened) {
            if (!path.ends_with(".xml")) continue;
            reads.push_back({(folder / path).string(), times});
            parses += times;
        }
        ready = count == 0 && !reads.empty();
    }
    ~Adventure() {
        SetIntegrityHost(nullptr);
        ResetMountsForTests();
        fs::remove_all(folder);
    }
    fs::path folder;
    CZRFolderIntegrityHost host;
    std::vector<std::pair<std::string, int>> reads;
    int parses = 0;
    bool ready = false;
};

void BM_IntegrityTest(benchmark::State& state) {
    Adventure adv;
    if (!adv.ready) return state.SkipWithError("the made-up adventure did not pass its own test");
    for (auto _ : state) {
        int32_t count = 0;
        benchmark::DoNotOptimize(TestAdventureIntegrity(&count, nullptr));
    }
    state.counters["parses"] = adv.parses;
}
BENCHMARK(BM_IntegrityTest)->Unit(benchmark::kMillisecond);

void Start(void*, const XML_Char*, const XML_Char**) {}
void End(void*, const XML_Char*) {}

void BM_IntegrityTestReference_BareExpat(benchmark::State& state) {
    Adventure adv;
    if (!adv.ready) return state.SkipWithError("the made-up adventure did not pass its own test");
    for (auto _ : state) {
        for (const auto& [path, times] : adv.reads) {
            for (int i = 0; i < times; ++i) {
                std::ifstream in(path, std::ios::binary | std::ios::ate);
                std::string text(static_cast<size_t>(in.tellg()), '\0');
                in.seekg(0);
                in.read(text.data(), static_cast<std::streamsize>(text.size()));
                XML_Parser p = XML_ParserCreate(nullptr);
                XML_SetElementHandler(p, Start, End);
                const XML_Status s = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1);
                XML_ParserFree(p);
                if (s != XML_STATUS_OK) return state.SkipWithError("expat refused a file of the adventure");
            }
        }
    }
    state.counters["parses"] = adv.parses;
}
BENCHMARK(BM_IntegrityTestReference_BareExpat)->Unit(benchmark::kMillisecond);

}  // namespace integrity_bench
