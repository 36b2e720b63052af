// A notes file ("Notes.xml") read from a real file through the file layer, by id and as a list:
// the list numbers its notes in order, the by-id notes are those of the list's last note of each
// id. Both forms written back read back alike.
#include "fuzz_files.h"
#include "scenario/notes.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        MountFuzzScratch();
        std::filesystem::create_directories(FuzzScratchFolder() / "out");
        return true;
    }();
    (void)ready;
    WriteFuzzFile("n/Notes.xml", data, size);

    CZRNoteRegistry registry;
    const ErrName byId = registry.Load("n/Notes.xml", false, true);
    const ErrName asList = registry.Load("n/Notes.xml", true, true);
    if (byId != asList) std::abort();
    std::map<std::string, const CZRNote*> last;
    int32_t number = 0;
    for (const auto& [note, id] : registry.List()) {
        if (note->number != ++number) std::abort();
        last[id] = note.get();
    }
    if (!byId) {
        if (last.size() != registry.ById().size()) std::abort();
        for (const auto& [id, note] : registry.ById()) {
            auto it = last.find(id);
            if (it == last.end() || it->second->text != note->text || it->second->location.x != note->location.x ||
                it->second->location.y != note->location.y)
                std::abort();
        }
    }
    for (const bool list : {true, false}) {
        if (registry.Save("out/Notes.xml", list) != nullptr) continue;
        CZRNoteRegistry again;
        if (again.Load("out/Notes.xml", list, true) != nullptr) std::abort();
        if (list ? again.List().size() != registry.List().size() : again.ById().size() != registry.ById().size())
            std::abort();
    }
    return 0;
}
