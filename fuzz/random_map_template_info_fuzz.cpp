// The set-up's random-map template reader over arbitrary bytes: a parse either fails, or gives a
// name that is not empty; the limits of the sizes stay readable whatever the file held, and a
// second parse of the same bytes answers the same.
#include "engine/core/log.h"
#include "menus/setup_catalogues.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SetDebugOutputSink([](const char*) {}), true);
    (void)ready;
    CZRRandomMapTemplateInfo info;
    const char* text = reinterpret_cast<const char*>(data);
    const ErrName first = info.LoadText("t.rm.xml", text, size);
    if (!first && info.Name().empty()) std::abort();
    const std::string name = info.Name();
    int32_t limits[kMapSizeIndexCount];
    for (int32_t s = 0; s < kMapSizeIndexCount; ++s) limits[s] = info.Limit("t.rm.xml", MapSizeName(s));
    CZRRandomMapTemplateInfo again;
    const ErrName second = again.LoadText("t.rm.xml", text, size);
    if ((first == nullptr) != (second == nullptr) || again.Name() != name) std::abort();
    for (int32_t s = 0; s < kMapSizeIndexCount; ++s)
        if (again.Limit("t.rm.xml", MapSizeName(s)) != limits[s]) std::abort();
    if (info.Limit("t.rm.xml", MapSizeName(3)) != 0) std::abort();
    return 0;
}
