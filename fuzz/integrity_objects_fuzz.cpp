// A map's object file ("map.obj.xml") as the adventure integrity test reads it: the area check
// (two passes over every map of the game), the named objects and groups with the declaration
// text they make for the map's sequences, and the template units. Whatever the file holds, the
// checks end, count no less than nothing, and the declaration text ends with the opening brace.
#include "editor/documents/integrity_test.h"
#include "fuzz_files.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace integrity_objects_fuzz {

class CFuzzHost : public IZRIntegrityHost {
public:
    const std::map<std::string, std::string>& MapList() override { return m_Maps; }
    std::string CurrentMapFolder() override { return "a"; }
    bool MountCurrentMap(const std::string&) override { return true; }
    bool UnmountCurrentMap() override { return true; }

private:
    std::map<std::string, std::string> m_Maps{{"a", "Fuzz"}};
};

}  // namespace integrity_objects_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static integrity_objects_fuzz::CFuzzHost host;
    static const bool ready = [] {
        MountFuzzScratch();
        WriteFuzzFile("g/Maps/a/map.xml", std::string("<map name=\"Fuzz\" displayname=\"Fuzz\"/>"));
        MountOSFolder("CurrentGame/", (FuzzScratchFolder() / "g").string());
        MountOSFolder("CurrentMap/", (FuzzScratchFolder() / "g" / "Maps" / "a").string());
        SetIntegrityHost(&host);
        return true;
    }();
    (void)ready;
    WriteFuzzFile("g/Maps/a/map.obj.xml", data, size);

    int32_t count = 0;
    TestAreas(&count, nullptr);
    std::vector<std::string> named, groups;
    TestMapGroups("Fuzz", &count, nullptr, &named, &groups);
    const std::string declarations = MakeMapDeclarations(&named, &groups, &count, nullptr);
    if (declarations.empty() || declarations.back() != '{') std::abort();
    TestTemplateUnits(&count, nullptr);
    if (count < 0) std::abort();
    ClearUsedGroupNames();
    return 0;
}
