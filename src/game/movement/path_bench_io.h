// path_bench_io.h -- readers of the octile grid benchmark files: a grid map (".map") and its
// list of queries (".map.scen").
//
// Map: the lines "type octile", "height H" and "width W" (in any order, each once), then "map",
// then H rows of W cells. "." and "G" are passable; "@", "O", "T", "S" and "W" are not. Blank
// lines after the last row are allowed; anything else after it is an error.
//
// Queries: "version 1" (or "version 1.0"), then one line per query with nine fields separated by
// blanks or tabs: bucket, map name, map width, map height, start x, start y, goal x, goal y and
// the optimal length (diagonal steps cost sqrt 2 and may not cut a blocked corner). Blank lines
// are skipped.
//
// Both readers take outside data: sizes are bounded, every number is checked (digits only, in
// range, coordinates inside the map the line names), and a failure names the 1-based line and
// the problem. Lines end in "\n" or "\r\n".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace path_bench_io {

// The largest map side the readers accept: a game map holds at most 2048 tiles a side and the
// bench keeps a two-tile blocked border around the grid.
constexpr int32_t kMaxSide = 2044;
// The most queries one file may hold.
constexpr size_t kMaxQueries = 1u << 20;
// The longest optimal length accepted (no path on a kMaxSide map comes close).
constexpr double kMaxOptimal = 1.0e7;

struct TParseError {
    int32_t line = 0;  // 1-based; 0 when the problem is the file as a whole (e.g. empty)
    std::string message;
};

struct TOctileMap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> blocked;  // row by row, 1 = blocked
    bool Blocked(int32_t x, int32_t y) const {
        return x < 0 || y < 0 || x >= width || y >= height || blocked[static_cast<size_t>(y) * width + x] != 0;
    }
};

struct TScenQuery {
    int32_t line = 0;  // where the query stands in its file
    int32_t bucket = 0;
    std::string map;
    int32_t width = 0, height = 0;
    int32_t sx = 0, sy = 0, gx = 0, gy = 0;
    double optimal = 0;
};

// False with *error filled when the text is not a well-formed map.
bool ParseOctileMap(std::string_view text, TOctileMap* out, TParseError* error);
// False with *error filled when the text is not a well-formed query list.
bool ParseScenario(std::string_view text, std::vector<TScenQuery>* out, TParseError* error);

}  // namespace path_bench_io
