// The editor's readers of files a map maker hands it, over arbitrary bytes. The first byte picks
// the reader (its value modulo 6), the rest is the file:
//   0  a map's "sequences.xml" as the sequences dialog reads it; a list that reads is written
//      back and must read again to the same records;
//   1  a ".conv.xml" of the game folder, exported as a translators' table;
//   2  the game's "Notes.xml", exported as a table;
//   3  the custom items file, exported as a table;
//   4  a map's "map.obj.xml", whose display names become the map's "names.xml";
//   5  a scenario pack whose maps are imported into the edited game.
// Every failure must be an error name; what the export writes stays inside its target folder.
#include "editor/tools/pack_files.h"
#include "editor/tools/sequences_file.h"
#include "editor/tools/translation_export.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "fuzz_files.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SetDebugOutputSink([](const char*) {});
        MountFuzzScratch();
        WriteFuzzFile("game/Maps/1/map.xml", "<map/>");
        return MountOSFolder("CurrentGame/", (FuzzScratchFolder() / "game").string()) == nullptr;
    }();
    if (!ready) std::abort();
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    RemoveFuzzPath("out");
    WriteFuzzFile("out/keep", "");
    switch (data[0] % 6) {
    case 0: {
        WriteFuzzFile("seq/sequences.xml", body, n);
        TZRSequenceList list;
        if (ReadSequencesFileAt(&list, "seq/sequences.xml")) break;
        if (WriteSequencesFileAt(list, "out/sequences.xml")) std::abort();
        TZRSequenceList again;
        if (ReadSequencesFileAt(&again, "out/sequences.xml") || again.size() != list.size()) std::abort();
        for (size_t i = 0; i < list.size(); ++i)
            if (again[i].name != list[i].name || again[i].script != list[i].script ||
                again[i].prerequisites != list[i].prerequisites || again[i].autorunAllowed != list[i].autorunAllowed)
                std::abort();
        break;
    }
    case 1:
        RemoveFuzzPath("src");
        WriteFuzzFile("src/talk.conv.xml", body, n);
        ExportConversationTables("src/", "out/", "speech/");
        break;
    case 2:
        RemoveFuzzPath("src");
        WriteFuzzFile("src/Notes.xml", body, n);
        ExportNotesTable("src/", "out/");
        break;
    case 3:
        WriteFuzzFile("src/items.xml", body, n);
        ExportItemsTable("src/items.xml", "out/items.xml");
        break;
    case 4:
        WriteFuzzFile("src/map.obj.xml", body, n);
        ExportMapNames("src/", "out/");
        break;
    default:
        WriteFuzzFile("scenarios/in.bfhp", body, n);
        ImportMapsFromPack("in", false);
        // The edited game keeps its own map only.
        RemoveFuzzPath("game/Maps");
        WriteFuzzFile("game/Maps/1/map.xml", "<map/>");
        break;
    }
    return 0;
}
