// The octile grid benchmark readers (maps and query lists) on arbitrary text. The first byte picks
// the reader; whatever a reader accepts must hold together: the map's cells match its size, every
// query's coordinates lie inside the size it names and its length is finite and not negative.
#include "game/movement/path_bench_io.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    path_bench_io::TParseError error;
    if (data[0] & 1) {
        std::vector<path_bench_io::TScenQuery> queries;
        if (!path_bench_io::ParseScenario(text, &queries, &error)) {
            if (error.message.empty()) std::abort();
            return 0;
        }
        for (const auto& q : queries)
            if (q.width < 1 || q.height < 1 || q.sx < 0 || q.sx >= q.width || q.gx < 0 || q.gx >= q.width || q.sy < 0 || q.sy >= q.height ||
                q.gy < 0 || q.gy >= q.height || !std::isfinite(q.optimal) || q.optimal < 0 || q.line < 2)
                std::abort();
    } else {
        path_bench_io::TOctileMap map;
        if (!path_bench_io::ParseOctileMap(text, &map, &error)) {
            if (error.message.empty()) std::abort();
            return 0;
        }
        if (map.width < 1 || map.height < 1 || map.blocked.size() != static_cast<size_t>(map.width) * map.height) std::abort();
        for (uint8_t b : map.blocked)
            if (b > 1) std::abort();
    }
    return 0;
}
