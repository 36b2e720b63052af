/*
 * Tests the links between areas in two stages. TestAreas first gathers the areas of all the maps
 * into one list and only then looks up their targets, so an area may point at a map that is listed
 * later. While gathering, a new CAreaTestReader is made for each pass over a file. The two passes
 * share nothing but the map's entry and the handle index, which the first fills and the second
 * needs in order to attach names. A read error ends the run with one report, while faults found in
 * the second stage add up and the loop goes on.
 */
#include "editor/documents/integrity_areas.h"

#include "engine/core/text.h"

#include <cstdio>

namespace integrity_areas_detail {

// The object files of the maps are read in pieces of this size.
constexpr size_t kAreaReadChunk = 2048;

// StrCompareNoCase answers 0 for equal names, hence the negation. A null element or one without a
// name matches nothing.
bool IsElement(const TXMLElement* e, const char* name) { return e && e->name && !StrCompareNoCase(e->name, name); }

// Attribute values are written with the program's backslash escapes.
std::string TextAttr(const TXMLElement* e, const char* name) {
    // An absent attribute and an empty one both give "", so a later empty() test covers both
    // cases.
    const char* v = FindXMLAttribute(e, name);
    return v ? UnescapeXMLText(v) : std::string();
}

// An absent handle, or one that is no number, is -1.
int32_t HandleAttr(const TXMLElement* e) {
    const char* v = FindXMLAttribute(e, "num");
    int32_t out = -1;
    // XMLAttrToInt answers non-zero on failure; -1 is returned outright there, so the result does
    // not depend on what was left in `out`.
    if (!v || XMLAttrToInt(v, &out)) return -1;
    return out;
}

// The count rises even when there is no sink, so a caller can ask for the number alone.
void Report(IntegrityReportFn sink, int32_t* count, const std::string& line, const char* name, int32_t severity) {
    if (sink) sink(line.c_str(), name, severity);
    if (count) ++*count;
}

}  // namespace integrity_areas_detail

void CAreaTestReader::BeginElement(CXMLReader*, TXMLElement* e) {
    using namespace integrity_areas_detail;
    if (m_FirstPass) {
        if (!IsElement(e, "scriptobj")) return;
        const char* cls = FindXMLAttribute(e, "class");
        // The class value is compared by exact case after unescaping, unlike element names, whose
        // case is ignored.
        if (!cls || UnescapeXMLText(cls) != "AdvArea") return;
        TAreaTestArea area;
        area.handle = HandleAttr(e);
        area.targetMap = TextAttr(e, "nextmap");
        area.targetArea = TextAttr(e, "targetarea");
        // Must run before the push_back: the size at this moment is the position the new area will
        // take. Positions are kept instead of pointers because the vector moves its elements as it
        // grows. emplace leaves an existing entry alone, so with a repeated handle only the first
        // area can be named.
        m_Index->emplace(area.handle, m_Map->areas.size());
        m_Map->areas.push_back(std::move(area));
        return;
    }
    if (IsElement(e, "group")) {
        m_Group = TextAttr(e, "name");
        m_Handle = -1;
    } else if (IsElement(e, "obj")) {
        m_Handle = HandleAttr(e);
        // An object outside a group, or in a group without a name, must not wipe a name that an
        // earlier group gave.
        if (m_Group.empty()) return;
        if (auto it = m_Index->find(m_Handle); it != m_Index->end()) m_Map->areas[it->second].name = m_Group;
    }
}

void CAreaTestReader::EndElement(CXMLReader*, TXMLElement* e) {
    if (!m_FirstPass && integrity_areas_detail::IsElement(e, "group")) m_Group.clear();
}

bool TestAreas(int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_areas_detail;
    IZRIntegrityHost* host = GetIntegrityHost();
    if (!host) return true;
    std::vector<TAreaTestMap> maps;
    for (const auto& [folder, name] : host->MapList()) {
        maps.push_back(TAreaTestMap{folder, name, {}});
        // The reference holds for this round only; the next push_back may move the entries.
        TAreaTestMap& map = maps.back();
        const std::string path = "CurrentGame/Maps/" + folder + "/map.obj.xml";
        std::unordered_map<int32_t, size_t> index;
        ErrName err = nullptr;
        for (bool first : {true, false}) {
            CAreaTestReader handler(first, &map, &index);
            CXMLReader reader(&handler);
            if ((err = reader.ParseFile(path.c_str(), kAreaReadChunk))) break;
        }
        if (err) {
            // The reader's error takes the place of the report's name.
            const std::string line = "[Area] unable to parse areas in map '" + name + "': " + err;
            if (sink) sink(line.c_str(), err, kIntegrityWarning);
            if (count) ++*count;
            return false;
        }
    }

    bool result = true;
    for (const TAreaTestMap& m : maps) {
        // Begins with the quote that closes the area's name, as in "area 'Orphan" + "' at map
        // 'North'".
        const std::string at = "' at map '" + m.name + "'";
        for (const TAreaTestArea& a : m.areas) {
            if (IsBlankName(a.name)) {
                Report(sink, count, "[Area] area at map '" + m.name + "' has bad name", "BAD_AREA_NAME", kIntegrityWarning);
                result = false;
            }
            // Only a truly empty target counts as none; a target of blanks goes on and is reported
            // as a bad name.
            if (a.targetMap.empty()) {
                if (!a.targetArea.empty()) {
                    Report(sink, count, "[Area] area '" + a.name + at + " has no target map but target area is present",
                           "BAD_AREA", kIntegrityError);
                    result = false;
                }
                continue;
            }
            const bool badMap = IsBlankName(a.targetMap);
            if (badMap) {
                Report(sink, count, "[Area] area '" + a.name + at + " has bad target map name", "BAD_AREA_TARGETMAP_NAME",
                       kIntegrityError);
                result = false;
            }
            const bool badArea = IsBlankName(a.targetArea);
            if (badArea) {
                Report(sink, count, "[Area] area '" + a.name + at + " has bad target area name",
                       "BAD_AREA_TARGETAREA_NAME", kIntegrityError);
                result = false;
            }
            const TAreaTestMap* target = nullptr;
            for (const TAreaTestMap& t : maps)
                if (t.folder == a.targetMap) target = &t;
            if (!target) {
                // A blank map name was reported above, so the failed lookup adds no second line.
                // The area test below does the same with badArea.
                if (!badMap) {
                    Report(sink, count, "[Area] target map '" + a.targetMap + "' for area '" + a.name + at + " not found",
                           "UNKNOWN_AREA_TARGETMAP_NAME", kIntegrityError);
                    result = false;
                }
                continue;
            }
            bool found = false;
            for (const TAreaTestArea& t : target->areas) found = found || t.name == a.targetArea;
            if (!found && !badArea) {
                Report(sink, count, "[Area] target area '" + a.targetArea + "' for area '" + a.name + at + " not found",
                       "UNKNOWN_AREA_TARGETAREA_NAME", kIntegrityError);
                result = false;
            }
        }
    }
    return result;
}
