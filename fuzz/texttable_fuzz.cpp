// Translation tables over arbitrary bytes: the table reader (with the first byte choosing the
// value attribute), the export list's reader, and the formatter with the input's tail as the
// format text (a key that misses formats itself), into a small buffer with guard bytes.
#include "engine/files/buf_file.h"
#include "engine/files/text_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* attribute = "result";
    if (size > 0) {
        if (data[0] & 1) attribute = "sound";
        ++data;
        --size;
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() > UINT32_MAX) return 0;

    CTextTable table;
    CBufFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    table.LoadStream(&file, attribute);

    CTranslationTable exported("");
    CXMLReader reader(&exported);
    reader.ParseBuffer(bytes.data(), bytes.size(), 4096);

    const std::string tail = bytes.substr(bytes.size() > 48 ? bytes.size() - 48 : 0);
    char area[40];
    std::memset(area, '#', sizeof area);
    table.Translatef(area + 4, 32, tail.c_str(), {"player %s1 %d2", 7, tail.c_str(), -1});
    for (int i = 0; i < 4; ++i)
        if (area[i] != '#' || area[sizeof area - 1 - i] != '#') std::abort();
    table.Translate(tail.c_str(), "ctx");
    table.TranslateInPlace(area + 4, 32, nullptr);
    return 0;
}
