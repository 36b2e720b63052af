// The XML reader over arbitrary bytes, in chunks whose size the first byte chooses; every
// element's attributes go through the unescaper and the colour reader.
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <string>

namespace {

class CTouchAll : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader*, TXMLElement* e) override {
        for (uint32_t i = 0; i < e->attributeCount; ++i) {
            sum += UnescapeXMLText(e->attributes[i].value).size();
            int32_t v = 0;
            XMLAttrToInt(e->attributes[i].value, &v);
        }
        uint8_t color[4];
        if (e->attributeCount >= 3 && e->name[0] == 'c') ReadXMLColor(nullptr, e, color);
    }
    void EndElement(CXMLReader*, TXMLElement* e) override {
        for (uint32_t i = 0; i < e->textLength; ++i) sum += static_cast<uint8_t>(e->text[i]);
    }
    size_t sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t chunk = 2048;
    if (size > 0) {
        chunk = 1 + data[0] * 16u;
        ++data;
        --size;
    }
    CTouchAll handler;
    CXMLReader reader(&handler);
    reader.ParseBuffer(reinterpret_cast<const char*>(data), size, chunk);
    return 0;
}
