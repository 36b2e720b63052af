/*
 * Turns "zbin" elements into two parallel lists, start depths and sort flags. The XML reader calls
 * the handler for each element, ReadZBinElement filters and converts it, and Insert keeps the
 * starts ascending whatever the order in the file.
 */
#include "view/zbins.h"

#include "engine/files/xml_reader.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

void TZBinDef::Insert(int32_t start, int32_t sort) {
    const auto at = std::lower_bound(starts.begin(), starts.end(), start);
    // The index is taken before the first insert, which may move the storage and leave `at`
    // invalid; the flag must land at the same index as its start.
    const auto index = at - starts.begin();
    starts.insert(at, start);
    sorts.insert(sorts.begin() + index, sort ? 1 : 0);
}

void ReadZBinElement(TZBinDef* def, const TXMLElement* element) {
    if (strcasecmp(element->name, "zbin") != 0) return;
    const char* startText = nullptr;
    const char* sortText = nullptr;
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
        const TXMLAttribute& a = element->attributes[i];
        if (std::strcmp(a.name, "startz") == 0) startText = a.value;
        else if (std::strcmp(a.name, "sort") == 0) sortText = a.value;
    }
    int32_t start = -1, sort = 0;
    if (!startText || !sortText) return;
    // A nonzero result is a conversion error. The value -1 is refused even when it is written out.
    if (XMLAttrToInt(startText, &start) || start == -1) return;
    if (XMLAttrToInt(sortText, &sort)) return;
    def->Insert(start, sort);
}

namespace {

class CZBinReader : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader*, TXMLElement* element) override { ReadZBinElement(&def, element); }
    void EndElement(CXMLReader*, TXMLElement*) override {}
    TZBinDef def;
};

TZBinDef DefaultZBins() {
    TZBinDef def;
    def.Insert(0, 1);
    return def;
}

constexpr size_t kReadBuffer = 2048;

}  // namespace

TZBinDef LoadZBins(const char* path) {
    CZBinReader handler;
    CXMLReader reader(&handler);
    // A parse error drops the elements gathered so far.
    if (reader.ParseFile(path, kReadBuffer)) return DefaultZBins();
    return std::move(handler.def);
}

TZBinDef LoadZBinsFromBuffer(const char* data, size_t size) {
    CZBinReader handler;
    CXMLReader reader(&handler);
    if (reader.ParseBuffer(data, size, kReadBuffer)) return DefaultZBins();
    return std::move(handler.def);
}
