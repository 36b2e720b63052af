// The help document ("help.xml") parsed from memory: every topic and entry link stays inside the
// document, each level's chain ends within the count, the paths of the topic names find topics
// and every text reference lies inside the pool.
#include "menus/help_doc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CZRHelpDoc doc;
    doc.Parse(reinterpret_cast<const char*>(data), size);
    const uint32_t topics = doc.TopicCount(), entries = doc.EntryCount();
    auto text = [&](uint32_t reference) {
        if (reference > doc.PoolSize()) std::abort();
        (void)std::strlen(doc.Text(reference));
    };
    for (uint32_t t = 1; t <= topics; ++t) {
        const THelpTopic* topic = doc.GetTopic(t);
        if (topic->parent >= t || topic->next > topics || topic->firstChild > topics || topic->firstEntry > entries) std::abort();
        text(topic->name);
        uint32_t steps = 0;
        for (uint32_t c = topic->firstChild; c; c = doc.GetTopic(c)->next) {
            if (doc.GetTopic(c)->parent != t || ++steps > topics) std::abort();
        }
        steps = 0;
        for (uint32_t e = topic->firstEntry; e; e = doc.GetEntry(e)->next) {
            if (++steps > entries) std::abort();
        }
        // A top-level name found from the first level finds a topic with that name.
        if (!topic->parent && *doc.Text(topic->name)) {
            const std::string path = std::string("/") + doc.Text(topic->name);
            if (path.find('/', 1) == std::string::npos) {
                const uint32_t found = doc.FindTopic(t, path.c_str());
                if (!found || std::strcmp(doc.Text(doc.GetTopic(found)->name), doc.Text(topic->name)) != 0) std::abort();
            }
        }
    }
    for (uint32_t e = 1; e <= entries; ++e) {
        const THelpEntry* entry = doc.GetEntry(e);
        if (entry->next > entries) std::abort();
        text(entry->text);
        text(entry->image);
        text(entry->link);
    }
    return 0;
}
