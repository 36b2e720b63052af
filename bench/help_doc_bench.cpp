// The help document: a generated help.xml of about 1 MB (topics three levels deep, entries with
// pictures, links and paragraphs over several lines) parsed into its topics, entries and text
// pool, beside the outside reference: expat's raw parse of the same text with empty handlers
// (the goal: within 2x of it). Items are entries.
#include "engine/files/xml_reader.h"
#include "menus/help_doc.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

namespace help_doc_bench {

struct Document {
    Document() {
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<help language=\"english\" vspacing=\"8\">\n";
        int n = 0;
        for (int a = 0; text.size() < (1u << 20); ++a) {
            text += "  <topic id=\"Topic" + std::to_string(a) + "\">\n";
            for (int b = 0; b < 4; ++b) {
                text += "    <topic id=\"Sub" + std::to_string(b) + "\" vcenter=\"1\">\n";
                for (int e = 0; e < 6; ++e, ++n) {
                    text += "      <entry" + std::string(e == 0 ? " font=\"large\" hcenter=\"1\"" : "") +
                            (e % 3 == 1 ? " image=\"gameini/Help/shield.bmp\"" : "") +
                            (e % 4 == 2 ? " link=\"/Topic0/Sub1\"" : "") + ">\n";
                    text += "        Entry " + std::to_string(n) +
                            " of the generated help: a town grows while it has food, and its people\n"
                            "        build houses, farms and workshops.\n\n"
                            "        A second paragraph   with   runs of spaces &amp; an escaped character.\n";
                    text += "      </entry>\n";
                }
                text += "    </topic>\n";
            }
            text += "  </topic>\n";
        }
        text += "</help>\n";
        entries = n;
    }
    std::string text;
    int entries = 0;
};

const Document& TheDocument() {
    static const Document d;
    return d;
}

void BM_HelpDocParse(benchmark::State& state) {
    const Document& d = TheDocument();
    for (auto _ : state) {
        CZRHelpDoc doc;
        if (doc.Parse(d.text.data(), d.text.size()) || doc.EntryCount() != static_cast<uint32_t>(d.entries))
            return state.SkipWithError("the generated help did not parse whole");
        benchmark::DoNotOptimize(doc.PoolSize());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * d.entries);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}
BENCHMARK(BM_HelpDocParse)->Unit(benchmark::kMillisecond);

// The engine's XML reader alone, every element delivered to a handler that does nothing: the
// share of the reader in the document's parse.
class CNoHandler : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader*, TXMLElement*) override {}
    void EndElement(CXMLReader*, TXMLElement*) override {}
};

void BM_HelpXMLReaderOnly(benchmark::State& state) {
    const Document& d = TheDocument();
    for (auto _ : state) {
        CNoHandler handler;
        CXMLReader reader(&handler);
        if (reader.ParseBuffer(d.text.data(), d.text.size(), 2048)) return state.SkipWithError("the reader refused the help");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * d.entries);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}
BENCHMARK(BM_HelpXMLReaderOnly)->Unit(benchmark::kMillisecond);

void Start(void*, const XML_Char*, const XML_Char**) {}
void End(void*, const XML_Char*) {}

void BM_HelpExpatRaw(benchmark::State& state) {
    const Document& d = TheDocument();
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, Start, End);
        const XML_Status s = XML_Parse(p, d.text.data(), static_cast<int>(d.text.size()), 1);
        XML_ParserFree(p);
        if (s != XML_STATUS_OK) return state.SkipWithError("expat refused the generated help");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * d.entries);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}
BENCHMARK(BM_HelpExpatRaw)->Unit(benchmark::kMillisecond);

// Expat as a reader of the help's texts would use it: the same, with a character-data handler
// that keeps each element's text (what any reader of this document must at least do).
void CollectText(void* user, const XML_Char* text, int length) {
    static_cast<std::string*>(user)->append(text, static_cast<size_t>(length));
}

void BM_HelpExpatWithText(benchmark::State& state) {
    const Document& d = TheDocument();
    for (auto _ : state) {
        std::string text;
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &text);
        XML_SetElementHandler(p, Start, End);
        XML_SetCharacterDataHandler(p, CollectText);
        const XML_Status s = XML_Parse(p, d.text.data(), static_cast<int>(d.text.size()), 1);
        XML_ParserFree(p);
        if (s != XML_STATUS_OK) return state.SkipWithError("expat refused the generated help");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * d.entries);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}
BENCHMARK(BM_HelpExpatWithText)->Unit(benchmark::kMillisecond);

}  // namespace help_doc_bench
