// integrity_areas.h -- the integrity test's area check: the adventure areas (class "AdvArea") of
// every map, read from "CurrentGame/Maps/<folder>/map.obj.xml" without mounting the map.
//
// Each object file is read twice: the first pass collects the areas (handle, target map folder,
// target area), the second names each area after the group that holds it (the last such group in
// the file). Then every area needs a name, and every target it gives must exist: the target map
// by folder name, the target area by name among that map's areas. A file that cannot be read
// ends the check before any area is tested.
#pragma once

#include "editor/documents/integrity_test.h"
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TAreaTestArea {
    std::string name;        // the group holding it; empty when none does
    std::string targetMap;   // "nextmap": a map folder
    std::string targetArea;  // "targetarea": an area name on the target map
    int32_t handle = -1;     // "num"; -1 when absent
};

struct TAreaTestMap {
    std::string folder;
    std::string name;
    std::vector<TAreaTestArea> areas;  // in file order
};

class CAreaTestReader : public CXMLElementHandler {
public:
    // `index` maps a handle to its first area of `map`; the first pass fills it, the second
    // reads it.
    CAreaTestReader(bool firstPass, TAreaTestMap* map, std::unordered_map<int32_t, size_t>* index)
        : m_FirstPass(firstPass), m_Map(map), m_Index(index) {}

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    bool m_FirstPass;
    TAreaTestMap* m_Map;
    std::unordered_map<int32_t, size_t>* m_Index;
    std::string m_Group;
    int32_t m_Handle = -1;
};
