// integrity_test_support.h -- a report sink for the integrity test's tests: every line with its
// name and severity, in report order.
#pragma once

#include "editor/documents/integrity_test.h"

#include <ostream>
#include <string>
#include <vector>

namespace integrity_test {

struct TLine {
    std::string text;
    std::string name;  // "" for none
    int32_t severity;
    bool operator==(const TLine& o) const { return text == o.text && name == o.name && severity == o.severity; }
};
inline std::ostream& operator<<(std::ostream& os, const TLine& l) {
    return os << "{\"" << l.text << "\", " << (l.name.empty() ? "-" : l.name) << ", " << l.severity << "}";
}

inline std::vector<TLine> g_Lines;
inline void Collect(const char* line, const char* name, int32_t severity) {
    g_Lines.push_back({line ? line : "", name ? name : "", severity});
}

}  // namespace integrity_test
