// integrity_notes.cpp -- the integrity checks of notes, item types and inns.
//
// A note id may be used once in the whole adventure: the ids seen so far in a run stay in
// UsedNoteKeys from the game's notes through every map's until the driver clears them. Item
// types are checked in the standard registry (without the types a custom one replaces) and in
// the custom registry; inns within one map folder must have names, and different ones.
#include "editor/documents/integrity_checks.h"

#include "game/buildings/inn.h"
#include "game/objects/item_type.h"
#include "scenario/notes.h"

#include <set>
#include <unordered_set>

namespace integrity_notes_detail {

using integrity_detail::TCheckReport;

std::set<std::string>& UsedNoteKeys() {
    static std::set<std::string> keys;
    return keys;
}

// The map name of a map folder: from the game's map list while a host runs the test, else from
// the table the game installed for its inns.
std::string InnMapDisplayName(const std::string& innPath) {
    if (!GetIntegrityHost()) return GetInnMapDisplayName(innPath);
    const auto& maps = integrity_detail::MapList();
    auto it = maps.find(GetInnMapFolder(innPath));
    return it == maps.end() ? std::string() : it->second;
}

void CheckItemRegistry(TCheckReport& r, const CZRItemRegistry& registry, const char* word,
                       const CZRItemRegistry* replacing) {
    std::unordered_set<std::string> ids;
    for (int32_t i = 0; i < registry.GetTypeCount(); ++i) {
        const CZRItemType* t = registry.GetType(i);
        if (!t) continue;
        // A custom type of the same id takes the standard one's place in the game.
        if (replacing && replacing->FindType(t->id.c_str()) >= 0) continue;
        if (!ids.insert(t->id).second)
            r.Error("[IType] item type id '" + t->id + "' used more than once in " + word + " registry",
                    "ITEM_TYPE_NAME_REUSED");
        if (t->usecount < 0) {
            r.Error("[IType] item type '" + t->id + "' located in " + word + " registry has negative use count",
                    "ITEM_TYPE_BAD_USECOUNT");
        } else if (t->usecount > 0) {
            int32_t line = 0, column = 0;
            std::string message;
            if (!TestCompileScript(t->usescript, GetItemScriptSignature(t->scripttarget), &line, &column, &message))
                r.Error("[IType] unable to compile script for item type '" + t->id + "' located in " + word +
                            " registry: (" + std::to_string(line) + ", " + std::to_string(column) + ") " + message,
                        "ITEM_TYPE_BAD_SCRIPT");
        }
    }
}

}  // namespace integrity_notes_detail

void ClearUsedNoteKeys() { integrity_notes_detail::UsedNoteKeys().clear(); }

bool TestNotes(int32_t level, int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_notes_detail;
    CZRNoteRegistry notes;
    if (notes.Load(level == 0 ? kGameNotesFile : kMapNotesFile, true, level == 0)) return true;
    TCheckReport r(count, sink);
    for (const auto& [note, id] : notes.List()) {
        if (!UsedNoteKeys().insert(id).second)
            r.Error("[Note] note key text '" + id + "' already used", "NOTE_KEY_REUSED");
        if (note && !note->map.empty() && !integrity_detail::IsMapName(note->map))
            r.Error("[Note] note '" + id + "' refered to not existing map '" + note->map + "'",
                    "NOTE_UNKNOWN_MAP_NAME");
    }
    return r.passed;
}

bool TestItemTypes(int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_notes_detail;
    CZRItemRegistry standard, custom;
    // Standard first, as the game reads them: the custom types' scripts are the ones the script
    // library keeps under a shared id afterwards.
    const ErrName standardErr = standard.Load(kStandardItemsFile);
    const ErrName customErr = custom.Load(kCustomItemsFile);
    if (standardErr && customErr) return true;
    TCheckReport r(count, sink);
    CheckItemRegistry(r, standard, "standart", &custom);
    CheckItemRegistry(r, custom, "custom", nullptr);
    return r.passed;
}

bool TestInns(int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_notes_detail;
    TCheckReport r(count, sink);
    const int32_t n = GetInnCount();
    for (int32_t i = 0; i < n; ++i) {
        const std::string p = GetInnPath(i);
        if (p.empty()) continue;
        const std::string name = GetInnName(p);
        if (name.empty()) {
            r.Error("Map '" + InnMapDisplayName(p) + "' contains an inn with empty name", "BAD_NAME");
            continue;
        }
        const std::string folder = GetInnMapFolder(p);
        for (int32_t j = i + 1; j < n; ++j) {
            const std::string q = GetInnPath(j);
            if (q.empty() || GetInnMapFolder(q) != folder || GetInnName(q) != name) continue;
            r.Error("Map '" + InnMapDisplayName(p) + "' contains two inns with the same name (" + name + ").",
                    "BAD_NAME");
        }
    }
    return r.passed;
}
