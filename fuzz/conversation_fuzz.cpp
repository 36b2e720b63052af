// A ".conv.xml" file read from a real file through the file layer: as a conversation document
// (actors, phrases, modes, escapes, the startup error into a short buffer), as one file of a
// conversation registry's folder scan, and written back as a translation table that must read
// back with one entry a phrase at most.
#include "fuzz_files.h"
#include "engine/files/text_table.h"
#include "game/world/conv_registry.h"
#include "scenario/conversation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        return true;
    }();
    (void)ready;
    WriteFuzzFile("convs/talk.conv.xml", data, size);

    CZRConversation doc;
    char error[10];
    std::memset(error, 'x', sizeof error);
    const ErrName err = doc.Load("convs/talk.conv.xml", 0, error, sizeof error);
    // Only a bad startup mode writes the message (a malformed file fails in the XML reader with the
    // same error name and leaves the buffer alone); what is written always ends in a NUL.
    const bool written = error[0] != 'x';
    if (err == ERR_UNKNOWN && written && std::memchr(error, 0, sizeof error) == nullptr) std::abort();
    for (const CZRConvPhrase& p : doc.phrases) {
        if (p.actor < -1 || p.actor >= static_cast<int32_t>(doc.actors.size())) std::abort();
        if (p.followup < 0 || p.followup > 6) std::abort();
    }

    CZRConvRegistry registry;
    if (registry.Load("convs") != nullptr) std::abort();  // file problems are only logged
    for (const auto& entry : registry.GetEntries())
        if (entry.first.empty() || entry.second != "convs/talk.conv.xml") std::abort();

    if (doc.ExportTranslationTable("out/talk.conv.xml", "LocalMapData/conversations/") == nullptr) {
        CTextTable table;
        // Repeated texts make the table refuse the file; a table read has one entry a phrase at most.
        if (!table.LoadFileWithAttribute("out/talk.conv.xml", "sound") && table.GetEntryCount() > doc.phrases.size())
            std::abort();
    }
    return 0;
}
