/*
 * Keeps the notes given to the player and offers them to scripts. The two registries and the log
 * live together in one part of the world; the accessors answer null while it is absent, and the
 * loaders and log natives then do nothing. GiveNote looks up a definition, copies it into the log
 * and presents it. Loading a saved game replays the saved ids through the same GiveNote, so the
 * registries have to be filled before it.
 */
#include "scenario/note_log.h"

#include "game/map/exploration.h"
#include "game/objects/obj_script_types.h"
#include "game/world/player.h"
#include "game/world/ports/console.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"

namespace note_log_detail {

struct TGameNotes {
    CZRNoteRegistry game;
    CZRNoteRegistry map;
    CZRNoteLog log;
};

std::unique_ptr<TGameNotes>& Notes() { return GetWorld().Part<TGameNotes>(); }

// Kept outside TGameNotes, so deleting and recreating the notes does not reset it.
bool g_MapTest = false;
constexpr int32_t kNoteExploreRadius = 300;

// The exploration bits of the human players, the same on every computer.
uint32_t HumanPlayerMask() {
    uint32_t mask = 0;
    // Player i gives bit i: humans in places 0 and 2 make 1 | 4 = 5. An empty place adds nothing.
    for (int32_t i = 0; i < 8; ++i)
        if (const CZRPlayer* p = GetWorld().State().GetPlayer(i); p && p->kind == kPlayerHuman) mask |= 1u << i;
    return mask;
}

}  // namespace note_log_detail

// A second call replaces the former set, so the log and both registries start empty.
void CreateGameNotes() { note_log_detail::Notes() = std::make_unique<note_log_detail::TGameNotes>(); }
void DeleteGameNotes() { note_log_detail::Notes().reset(); }
// The pointer leads into the world part and dies with it; fetch it anew rather than keep it across
// DeleteGameNotes or CreateGameNotes.
CZRNoteLog* GetNoteLog() { return note_log_detail::Notes() ? &note_log_detail::Notes()->log : nullptr; }
CZRNoteRegistry* GetGameNoteRegistry() { return note_log_detail::Notes() ? &note_log_detail::Notes()->game : nullptr; }
CZRNoteRegistry* GetMapNoteRegistry() { return note_log_detail::Notes() ? &note_log_detail::Notes()->map : nullptr; }
void SetNoteMapTest(bool on) { note_log_detail::g_MapTest = on; }

void LoadGameNotes() {
    if (CZRNoteRegistry* r = GetGameNoteRegistry()) {
        r->Load(kGameNotesFile, false, true);
        r->SetTranslationTable(kGameNotesTable);
    }
}

void LoadMapNotes() {
    if (CZRNoteRegistry* r = GetMapNoteRegistry()) {
        r->Load(kMapNotesFile, false, false);
        r->SetTranslationTable(kMapNotesTable);
    }
}

const CZRNote* FindNoteDefinition(const std::string& id) {
    // A map note hides a game note of the same id. The game's registry is asked when the map's is
    // absent or lacks the id.
    if (const CZRNoteRegistry* m = GetMapNoteRegistry())
        if (const CZRNote* n = m->Find(id)) return n;
    if (const CZRNoteRegistry* g = GetGameNoteRegistry()) return g->Find(id);
    return nullptr;
}

void CZRNoteLog::ShowOnMap(const std::string& id, const CZRNote& note, bool explore) {
    // A note without a place, or with one on another map, gets neither marker nor exploration.
    if (!note.HasLocation() || note.map != GetWorld().State().mapName) return;
    GetWorld().Ports().ui->AddNoteMarker(id.c_str(), note.icon.c_str(), note.location.x, note.location.y);
    if (explore)
        MarkCircle(note.location.x, note.location.y, note_log_detail::kNoteExploreRadius,
                   note_log_detail::HumanPlayerMask());
}

void CZRNoteLog::GiveNote(const std::string& id, bool quiet, bool explore) {
    const CZRNote* def = FindNoteDefinition(id);
    if (!def) {
        // The id comes from a script and may be long, so at most 200 characters of it are printed.
        if (note_log_detail::g_MapTest) GetWorld().Ports().console->Printf("'GiveNote': Note named '%.200s' not found!", id.c_str());
        return;
    }
    // Checked before the entry is touched, so giving an active note again neither replaces its
    // copy nor announces it twice.
    if (IsNoteActive(id)) return;
    // The log holds its own copy, so reloading a registry does not change notes already given.
    CZRNote& note = m_Active[id];
    note.text = def->text;
    note.icon = def->icon;
    note.location = def->location;
    note.map = def->map;
    note.original = def->original;
    // Stands outside the quiet test: a note given quietly still gets its marker, and only
    // `explore` decides about the exploration.
    ShowOnMap(id, note, explore);
    if (!quiet) {
        ShowNotification("note added", "", -1, -1);
        GetWorld().Ports().console->Print(note.text.c_str());
    }
    GetWorld().Ports().ui->RefreshNotesWindow();
}

void CZRNoteLog::RemoveNote(const std::string& id) {
    // Erasing answers 0 for an inactive id, so nothing is announced for a note the player did not
    // have.
    if (m_Active.erase(id)) {
        ShowNotification("note removed", "", -1, -1);
        GetWorld().Ports().ui->RefreshNotesWindow();
    } else if (note_log_detail::g_MapTest) {
        GetWorld().Ports().console->Printf("'RemoveNote': Note named '%.200s' not found!", id.c_str());
    }
}

void CZRNoteLog::RestoreNoteMarkers() {
    // Explores the places again, unlike the replay in Persist, which passes false.
    for (const auto& [id, note] : m_Active) ShowOnMap(id, note, true);
}

void CZRNoteLog::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "notes");
    // When saving this is the number written; when loading the stream overwrites it with the saved
    // one.
    uint32_t count = static_cast<uint32_t>(m_Active.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (!stream.IsLoading) {
        for (const auto& entry : m_Active) {
            CZRPersistXMLSection note(stream, "note");
            // A map key is constant, while the stream takes a string it can also read into, so a
            // copy is handed over.
            std::string id = entry.first;
            stream.PersistString(id, "id");
        }
        return;
    }
    // Both registries must be filled before the loop below, as GiveNote drops an id it finds in
    // neither.
    LoadGameNotes();
    LoadMapNotes();
    // Every id takes at least its length word: a count the bytes left cannot hold is refused.
    if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 4 > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    // The old notes go only after the count has passed the check; a count of 3 needs at least 12
    // bytes left. The product is taken in 64 bits because 0x40000000 * 4 would wrap to 0 in 32.
    m_Active.clear();
    for (uint32_t i = 0; i < count; ++i) {
        CZRPersistXMLSection note(stream, "note");
        std::string id;
        stream.PersistString(id, "id");
        // An id whose note no longer exists is dropped.
        GiveNote(id, true, false);
    }
}

namespace note_log_detail {

std::string TextOf(const ScriptStrArg& arg) {
    // A null text becomes the empty string, as a std::string must not be built from null.
    const char* t = arg.Text();
    return t ? t : "";
}

int GiveNoteNative(CScriptStack& st, const ScriptOperand&) {
    // The argument is read before the log is looked for, so the script stack is handled alike with
    // or without a log.
    const ScriptStrArg id(st);
    if (CZRNoteLog* log = GetNoteLog()) log->GiveNote(TextOf(id), false);
    return kNativeDone;
}

int RemoveNoteNative(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg id(st);
    if (CZRNoteLog* log = GetNoteLog()) log->RemoveNote(TextOf(id));
    return kNativeDone;
}

int ShowNotesNative(CScriptStack&, const ScriptOperand&) {
    GetWorld().Ports().ui->ShowNotesWindow("");
    return kNativeDone;
}

int ClearNotesNative(CScriptStack&, const ScriptOperand&) {
    if (CZRNoteLog* log = GetNoteLog()) log->ClearNotes();
    return kNativeDone;
}

int IsNoteActiveNative(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg id(st);
    const CZRNoteLog* log = GetNoteLog();
    // A result is pushed in either case, since the table declares a bool; without a log it is
    // false.
    PushScriptBool(st, log && log->IsNoteActive(TextOf(id)));
    return kNativeDone;
}

const uint16_t kStr[] = {kTypeStr};

// Registration order, frozen. ShowNotes opens a window on this computer only.
const TModuleNative kNatives[] = {
    {GiveNoteNative, "GiveNote", 0, 1, kStr},
    {RemoveNoteNative, "RemoveNote", 0, 1, kStr},
    {ShowNotesNative, "ShowNotes", 0, 0, nullptr, false, 0, nullptr, kNativeLocal},
    {ClearNotesNative, "ClearNotes", 0, 0, nullptr},
    {IsNoteActiveNative, "IsNoteActive", kTypeBool, 1, kStr},
};

}  // namespace note_log_detail

uint32_t RegisterNoteFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterNoteFunctions", note_log_detail::kNatives);
    return 0;
}
