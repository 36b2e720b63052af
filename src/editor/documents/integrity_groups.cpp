// integrity_groups.cpp -- the integrity checks of a map's named objects, groups and template
// units, and the declarations that let the map's sequence scripts use those names.
//
// Named objects and groups are both "group" elements of "map.obj.xml" (type 0 a named object,
// any other type a group), listing their members by handle in "obj" elements. Both readers go
// over the file twice: the first pass learns every object by handle, the second walks the
// groups, so a group may list an object written after it. Group names are remembered across the
// maps of one run (UsedGroupNames) so that a name used on two maps is caught.
#include "editor/documents/integrity_checks.h"

#include "engine/files/xml_reader.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/map/sequence_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include <strings.h>

namespace integrity_groups_detail {

using integrity_detail::TCheckReport;

const char kMapObjectsFile[] = "CurrentMap/map.obj.xml";
constexpr size_t kReadSize = 2048;
constexpr uint32_t kTemplateFlag = 0x8000000;

// The values index m_Members, so they have to stay 0 to 2 without gaps.
enum EObjectKind : int32_t { kKindTemplate = 0, kKindUnit = 1, kKindOther = 2 };

// Maps a group name to the map that used it last. It lives on between calls, so whoever starts a
// run has to clear it. Names are compared with their case, unlike element and attribute names.
std::map<std::string, std::string>& UsedGroupNames() {
    static std::map<std::string, std::string> names;
    return names;
}

// Ignores case. A null a matches nothing; b must not be null.
bool NameIs(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

// The loop does not stop at a match, so the last attribute of that name wins. Null means that the
// element has none.
const char* Attr(const TXMLElement* e, const char* name) {
    const char* found = nullptr;
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (NameIs(e->attributes[i].name, name)) found = e->attributes[i].value;
    return found;
}

// The absent value stands in only for an attribute that isn't there. Text without leading digits
// reads as 0, so num="abc" gives 0 and not -1.
int32_t IntAttr(const TXMLElement* e, const char* name, int32_t absent) {
    const char* v = Attr(e, name);
    return v ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : absent;
}

// Object flags are written as "0x" and hex digits; a plain number is read as decimal.
uint32_t FlagsAttr(const TXMLElement* e) {
    const char* v = Attr(e, "flags");
    if (!v) return 0;
    // The prefix is skipped by hand: "0x8000000" is read as "8000000" in base 16, giving
    // 134217728, the same value as the decimal text "134217728" and equal to kTemplateFlag.
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) return static_cast<uint32_t>(std::strtoul(v + 2, nullptr, 16));
    return static_cast<uint32_t>(std::strtol(v, nullptr, 10));
}

std::string TextAttr(const TXMLElement* e, const char* name) {
    const char* v = Attr(e, name);
    return v ? UnescapeXMLText(v) : std::string();
}

// The flag is tested first, so a template of a unit class counts as a template and not as a unit.
// Without a registry, or with a class it doesn't know, the object falls under the other kind.
EObjectKind KindOf(uint32_t flags, const std::string& className) {
    if (flags & kTemplateFlag) return kKindTemplate;
    if (CZRSCRegistry* classes = GetSCRegistry())
        if (CZRScriptClass* cls = classes->FindClass(className.c_str()); cls && cls->IsHeirOf("Unit")) return kKindUnit;
    return kKindOther;
}

// One handler serves both passes: m_Kinds is filled while secondPass is false and looked up once
// it is true. The map name and the report are held by reference and the lists by pointer, so all
// of them have to outlive the handler.
class CGroupTestReader : public CXMLElementHandler {
public:
    CGroupTestReader(const std::string& mapName, TCheckReport& report, std::vector<std::string>* named,
                     std::vector<std::string>* groups)
        : m_MapName(mapName), m_Report(report), m_Named(named), m_Groups(groups) {}

    bool secondPass = false;

    void BeginElement(CXMLReader*, TXMLElement* e) override {
        if (!secondPass) {
            if (!NameIs(e->name, "scriptobj")) return;
            const int32_t num = IntAttr(e, "num", -1);
            // Negative handles are left out, which keeps -1 free to mean a missing number in the
            // lookup of the second pass.
            if (num >= 0) m_Kinds[num] = KindOf(FlagsAttr(e), TextAttr(e, "class"));
            return;
        }
        if (NameIs(e->name, "group")) {
            BeginGroup(e);
        } else if (NameIs(e->name, "obj") && m_InGroup) {
            const int32_t num = IntAttr(e, "num", -1);
            // An obj without a number looks up -1, which is never stored, and so is reported as a
            // bad handle. Printed unsigned, it appears as 4294967295.
            auto it = m_Kinds.find(num);
            if (it != m_Kinds.end()) {
                ++m_Members[it->second];
            } else {
                m_Report.Error("[Group] group '" + m_Group + "' refered to non-existing map object (handle: " +
                                   std::to_string(static_cast<uint32_t>(num)) + ")",
                               "GROUP_REF_TO_BAD_HANDLE");
            }
        }
    }

    // The members can be judged only here, once all obj elements of the group have been seen. The
    // two tests are independent: one template, one unit and one other object give both warnings.
    void EndElement(CXMLReader*, TXMLElement* e) override {
        if (!secondPass || !NameIs(e->name, "group")) return;
        const int32_t templates = m_Members[kKindTemplate], units = m_Members[kKindUnit],
                      others = m_Members[kKindOther];
        if (templates > 0 && units + others > 0)
            Uncounted("[Group] group '" + m_Group + "' contains template and non-template objects",
                      "GROUP_CONTENTS_MISMATCH");
        if (units > 0 && others > 0)
            Uncounted("[Group] group '" + m_Group + "' contains units and non-unit script objects",
                      "GROUP_CONTENTS_MISMATCH");
        m_InGroup = false;
    }

private:
    void BeginGroup(const TXMLElement* e) {
        m_InGroup = true;
        // The counts belong to one group; left standing, they would mix the members of the group
        // before into this one.
        m_Members[0] = m_Members[1] = m_Members[2] = 0;
        m_Group = TextAttr(e, "name");
        (IntAttr(e, "type", -1) == 0 ? m_Named : m_Groups)->push_back(m_Group);
        if (IsBlankName(m_Group)) Uncounted("[Group] there is group with empty name", "GROUP_BAD_NAME");
        auto& used = UsedGroupNames();
        auto it = used.find(m_Group);
        // The same name twice on one map is caught as well, and the message then names that map
        // itself.
        if (it != used.end()) {
            Uncounted("[Group] group name '" + m_Group + "' already used in map '" + it->second + "'",
                      "GROUP_NAME_REUSED");
            // The newest map takes over the entry. With "Guards" on Ford, Hill and Dale, in that
            // order, the report for Hill names Ford and the report for Dale names Hill.
            it->second = m_MapName;
        } else {
            used.emplace(m_Group, m_MapName);
        }
    }
    // These warnings do not count but still fail the check.
    void Uncounted(const std::string& line, const char* name) {
        m_Report.Report(line, name, kIntegrityWarning, false);
    }

    const std::string& m_MapName;
    TCheckReport& m_Report;
    std::vector<std::string>* m_Named;
    std::vector<std::string>* m_Groups;
    std::map<int32_t, EObjectKind> m_Kinds;
    std::string m_Group;
    bool m_InGroup = false;
    int32_t m_Members[3] = {0, 0, 0};
};

struct TTemplateRecord {
    std::string className;
    int32_t x = -1, y = -1;
    bool grouped = false;
};

// Needs only the templates from the first pass. The second marks those that any group lists and
// passes over other handles without a report, as CGroupTestReader already reports the bad ones.
class CTemplateTestReader : public CXMLElementHandler {
public:
    bool secondPass = false;
    // By handle, so the reports come in handle order.
    std::map<int32_t, TTemplateRecord> templates;

    void BeginElement(CXMLReader*, TXMLElement* e) override {
        if (!secondPass) {
            if (!NameIs(e->name, "scriptobj") || !(FlagsAttr(e) & kTemplateFlag)) return;
            // A coordinate the file doesn't give stays -1 and is printed that way in the report.
            templates[IntAttr(e, "num", -1)] =
                TTemplateRecord{TextAttr(e, "class"), IntAttr(e, "x", -1), IntAttr(e, "y", -1), false};
            return;
        }
        if (NameIs(e->name, "group")) {
            m_InGroup = true;
        } else if (NameIs(e->name, "obj") && m_InGroup) {
            auto it = templates.find(IntAttr(e, "num", -1));
            if (it != templates.end()) it->second.grouped = true;
        }
    }
    void EndElement(CXMLReader*, TXMLElement* e) override {
        // Ends the group, so that an obj element outside any group doesn't mark a template as
        // grouped.
        if (secondPass && NameIs(e->name, "group")) m_InGroup = false;
    }

private:
    bool m_InGroup = false;
};

// The units of the map by position: two that stand on exactly one point are one placed on top
// of the other by mistake, and the game would push them apart at its start.
class CStackedUnitsReader : public CXMLElementHandler {
public:
    struct TUnit {
        std::string className;
        int32_t num = -1;
    };
    // Units at one point keep the order of the file, so the first in each list is the one written
    // first.
    std::map<std::pair<int32_t, int32_t>, std::vector<TUnit>> units;

    void BeginElement(CXMLReader*, TXMLElement* e) override {
        if (!NameIs(e->name, "scriptobj")) return;
        const std::string className = TextAttr(e, "class");
        // Templates are left out through KindOf. A unit lacking a coordinate is skipped, because a
        // default of 0 would make several such units look stacked.
        if (KindOf(FlagsAttr(e), className) != kKindUnit || !Attr(e, "x") || !Attr(e, "y")) return;
        units[{IntAttr(e, "x", 0), IntAttr(e, "y", 0)}].push_back(TUnit{className, IntAttr(e, "num", -1)});
    }
    void EndElement(CXMLReader*, TXMLElement*) override {}
};

// Sorted, each entry once.
void SortUnique(std::vector<std::string>* names) {
    // Sorting has to come first: std::unique drops only equal neighbours.
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
}

}  // namespace integrity_groups_detail

void ClearUsedGroupNames() { integrity_groups_detail::UsedGroupNames().clear(); }

// Adds the names to both lists in file order with duplicates kept; MakeMapDeclarations sorts them
// later. A null list is replaced by a local one, so the handler need not test for it.
bool TestMapGroups(const std::string& mapName, int32_t* count, IntegrityReportFn sink, std::vector<std::string>* named,
                   std::vector<std::string>* groups) {
    using namespace integrity_groups_detail;
    TCheckReport r(count, sink);
    std::vector<std::string> scratchNamed, scratchGroups;
    CGroupTestReader handler(mapName, r, named ? named : &scratchNamed, groups ? groups : &scratchGroups);
    {
        CXMLReader reader(&handler);
        // The first pass reports nothing, so an unreadable file ends here as passed. The map still
        // fails, because TestTemplateUnits and TestStackedUnits return false for the same file.
        if (reader.ParseFile(kMapObjectsFile, kReadSize)) return r.passed;
    }
    // The handler is kept for the second pass, as it holds the handles learned in the first.
    handler.secondPass = true;
    CXMLReader reader(&handler);
    reader.ParseFile(kMapObjectsFile, kReadSize);
    return r.passed;
}

// Sorts and thins out the caller's own lists, and empties the entries that can't be used. For the
// object Gate and the group Guards it returns NamedObj Gate;Query
// Guards;Gate=GetNamedObj("Gate");Guards=Group("Guards");{ with the brace left open. All
// declarations come before the first assignment.
std::string MakeMapDeclarations(std::vector<std::string>* named, std::vector<std::string>* groups, int32_t* count,
                                IntegrityReportFn sink) {
    using namespace integrity_groups_detail;
    // None of these reports counts or changes a result: only the declarations change.
    TCheckReport r(count, sink);
    auto warn = [&r](const std::string& line, const char* name) {
        r.Report(line, name, kIntegrityWarning, false, false);
    };
    std::vector<std::string> scratchNamed, scratchGroups;
    std::vector<std::string>& objs = named ? *named : scratchNamed;
    std::vector<std::string>& grps = groups ? *groups : scratchGroups;
    SortUnique(&objs);
    SortUnique(&grps);

    for (const std::string& n : objs) {
        // The search stays valid although entries are emptied on the way: objs is walked in
        // ascending order, so an emptied entry lies before the place of any later name, and an
        // empty string still compares as smaller than that name.
        auto it = std::lower_bound(grps.begin(), grps.end(), n);
        if (it == grps.end() || *it != n) continue;
        warn("Name " + n + " used for both a group and a named object. You will not be able to access the group " + n +
                 " from your sequence scripts.",
             "NAMEDOBJ_OVERRIDES_GROUP");
        // Emptied rather than erased; the loops over the groups below skip empty entries. The
        // object thus keeps the name, and the script text declares it once.
        it->clear();
    }

    // Only identifiers enter the script text.
    std::string text;
    for (std::string& n : objs) {
        if (IsValidIdentifier(n)) {
            text += "NamedObj " + n + ";";
        } else {
            warn("Object name " + n + " is not a valid identifier." +
                     " You will not be able to access this named object from your sequence scripts.",
                 "NAME_NOT_IDENTIFIER");
            // Keeps the name out of the assignments below, which would otherwise use a variable
            // that was never declared.
            n.clear();
        }
    }
    for (std::string& g : grps) {
        // Passes over groups that lost their name to an object, which have had their warning
        // already.
        if (g.empty()) continue;
        if (IsValidIdentifier(g)) {
            text += "Query " + g + ";";
        } else {
            warn("Group name " + g + " is not a valid identifier." +
                     " You will not be able to access this group from your sequence scripts.",
                 "NAME_NOT_IDENTIFIER");
            g.clear();
        }
    }
    for (const std::string& n : objs)
        if (!n.empty()) text += n + "=GetNamedObj(\"" + n + "\");";
    for (const std::string& g : grps)
        if (!g.empty()) text += g + "=Group(\"" + g + "\");";
    return text + "{";
}

// Returns false only when the file can't be read. A template without a group is counted as a
// warning but leaves the result true.
bool TestTemplateUnits(int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_groups_detail;
    CTemplateTestReader handler;
    {
        CXMLReader reader(&handler);
        if (reader.ParseFile(kMapObjectsFile, kReadSize)) return false;
    }
    handler.secondPass = true;
    {
        CXMLReader reader(&handler);
        if (reader.ParseFile(kMapObjectsFile, kReadSize)) return false;
    }
    // The reports wait until both passes are over, since a group that lists the template may stand
    // anywhere in the file.
    TCheckReport r(count, sink);
    for (const auto& [num, t] : handler.templates)
        if (!t.grouped)
            r.Report("[Tmpl] Template unit '" + t.className + "' at " + std::to_string(t.x) + "," + std::to_string(t.y) +
                         " has no group",
                     "TEMPLATE_UNIT_WITHOUT_GROUP", kIntegrityWarning, true, false);
    return true;
}

// One pass is enough, since positions are compared only after the whole file has been read.
bool TestStackedUnits(int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_groups_detail;
    CStackedUnitsReader handler;
    {
        CXMLReader reader(&handler);
        if (reader.ParseFile(kMapObjectsFile, kReadSize)) return false;
    }
    TCheckReport r(count, sink);
    // Each further unit is reported against the first one at its point, not against every other:
    // three units at 10,20 give two errors, where three maps of one name give three.
    for (const auto& [at, list] : handler.units)
        for (size_t i = 1; i < list.size(); ++i)
            r.Error("[Objects] unit '" + list[i].className + "' (handle " + std::to_string(list[i].num) +
                        ") stands exactly on unit '" + list[0].className + "' (handle " + std::to_string(list[0].num) +
                        ") at " + std::to_string(at.first) + "," + std::to_string(at.second),
                    "STACKED_UNITS");
    return r.passed;
}
