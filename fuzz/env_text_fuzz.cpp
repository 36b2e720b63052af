// The text parsing of the environment store: integers read from values (ParseEnvironmentInt),
// comma-separated lists walked item by item (GetNextListItem, which must end), and listings of
// entries by key prefix and by contained text. The input's parts (separated by lines "=====")
// are the keys and values of the store, in turn; the first part is also the text parsed.
#include "fuzz_files.h"
#include "script/environment.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = SplitFuzzParts(data, size);
    CZREnvironment env;
    for (size_t i = 0; i + 1 < parts.size() && i < 64; i += 2) env.WriteString(parts[i].c_str(), parts[i + 1].c_str());
    const std::string& text = parts[0];
    ParseEnvironmentInt(text.c_str());
    int32_t position = 0;
    size_t items = 0;
    while (position >= 0) {
        int32_t before = position;
        std::string item = GetNextListItem(text.c_str(), &position);
        ParseEnvironmentInt(item.c_str());
        // Every item moves on, so a list of n bytes has at most n + 1 items.
        if ((position >= 0 && position <= before) || ++items > text.size() + 1) std::abort();
    }
    for (const auto& [key, value] : env.Entries()) {
        env.ReadInt(key.c_str());
        ParseEnvironmentInt(value.c_str());
    }
    for (int mode = 0; mode < 2; ++mode) MakeEnvironmentListing(env, text.c_str(), mode);
    return 0;
}
