/*
 * Turns shortcut elements into a map from modifier word and key to action id, and looks key
 * releases up in it. A load clears the map, lets the XML reader hand elements to BeginElement, and
 * ends in Finish, which marks the table loaded or empties it again. The first bad entry waits in
 * m_Error until Finish takes it. Parsing and lookup must build the modifier word and key in the
 * same way, or an entry is stored but not found.
 */
#include "ingame/action_table.h"

#include "engine/core/cp1252.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"

#include <cstring>
#include <memory>

#include <strings.h>

const char ERR_ACT_UNKNOWN_ACTION[] = "ACT_UNKNOWN_ACTION";
const char ERR_ACT_UNKNOWN_KEY[] = "ACT_UNKNOWN_KEY";
const char ERR_ACT_ALREADY_USED_SHORTCUT[] = "ACT_ALREADY_USED_SHORTCUT";

namespace action_table_detail {

// The names of ids 1 to 27, in id order.
const char* const kActionNames[kActionCount] = {
    "undo",    "redo",    "brushminus", "brushplus",   "toolprev",   "toolnext",  "toolup",
    "tooldown", "tool1",  "tool2",      "tool3",       "tool4",      "tool5",     "tool6",
    "tool7",   "tool8",   "tool9",      "tool10",      "tooldefault", "delobjects", "objprops",
    "togglewnd", "nextwnd", "prevwnd",  "compilescript", "yes",      "no",
};

struct TKeyName {
    const char* name;
    uint16_t key;
};
const TKeyName kKeyNames[] = {
    {"f1", 0x70},     {"f2", 0x71},    {"f3", 0x72},   {"f4", 0x73},     {"f5", 0x74},
    {"f6", 0x75},     {"f7", 0x76},    {"f8", 0x77},   {"f9", 0x78},     {"f10", 0x79},
    {"space", 0x20},  {"esc", 0x1B},   {"del", 0x2E},  {"insert", 0x2D}, {"back", 0x08},
    {"tab", 0x09},    {"enter", 0x0D}, {"up", 0x26},   {"down", 0x28},   {"left", 0x25},
    {"right", 0x27},  {"end", 0x23},   {"home", 0x24}, {"pageup", 0x21}, {"pagedown", 0x22},
};

// Virtual keys of the modifiers.
constexpr uint32_t kVkShift = 16, kVkCtrl = 17, kVkAlt = 18;

bool IsTrue(const char* value) {
    return value && (!strcasecmp(value, "yes") || !strcasecmp(value, "on") || !strcasecmp(value, "1"));
}

bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace action_table_detail

using namespace action_table_detail;

int32_t ParseActionName(const char* name) {
    if (!name) return ACT_NONE;
    // Ids start at 1 and the array at 0: "tool3" sits at index 10 and gives id 11.
    for (int32_t i = 0; i < kActionCount; ++i)
        if (!strcasecmp(name, kActionNames[i])) return i + 1;
    return ACT_NONE;
}

const char* ActionName(int32_t id) { return id >= 1 && id <= kActionCount ? kActionNames[id - 1] : nullptr; }

uint16_t ParseKeyName(const char* name) {
    if (!name) return 0;
    for (const TKeyName& k : kKeyNames)
        if (!strcasecmp(name, k.name)) return k.key;
    return 0;
}

const char* KeyNameOf(uint16_t virtualKey) {
    for (const TKeyName& k : kKeyNames)
        if (k.key == virtualKey) return k.name;
    return nullptr;
}

ErrName CZRActionTable::ParseShortcut(const TXMLElement* element) {
    uint32_t modifiers = 0;
    if (IsTrue(FindXMLAttribute(element, "ctrl"))) modifiers |= kActModCtrl;
    if (IsTrue(FindXMLAttribute(element, "alt"))) modifiers |= kActModAlt;
    if (IsTrue(FindXMLAttribute(element, "shift"))) modifiers |= kActModShift;
    const char* key = FindXMLAttribute(element, "key");
    if (!key) key = "";
    const int32_t action = ParseActionName(FindXMLAttribute(element, "action"));
    if (action == ACT_NONE) return ERR_ACT_UNKNOWN_ACTION;

    uint16_t code = 0;
    const size_t length = std::strlen(key);
    // The length test keeps a single digit out of this branch: "65" is virtual key 0x41, while "5"
    // is the character 5.
    if (length >= 2 && AllDigits(key)) {
        // A virtual-key code fits 16 bits; a longer number names no key.
        uint32_t n = 0;
        for (const char* c = key; *c; ++c) {
            n = n * 10 + static_cast<uint32_t>(*c - '0');
            // Tested after each digit, so n is at most 65535 before the next step and 65535 * 10 +
            // 9 still fits 32 bits, however long the number is.
            if (n > 0xFFFF) return ERR_ACT_UNKNOWN_KEY;
        }
        code = static_cast<uint16_t>(n);
    } else if (length == 1) {
        // Key events carry the character as a UTF-16 unit; the reader hands Windows-1252.
        const unsigned char c = static_cast<unsigned char>(key[0]);
        const uint32_t unicode = Cp1252ToCodePoint(c);
        // The Windows-1252 byte 0x80 becomes 0x20AC, the euro sign. A byte for which the
        // conversion gives 0 is kept as it is.
        code = static_cast<uint16_t>(unicode ? unicode : c);
        // Keeps characters and virtual keys apart where their numbers meet: "1" and "49" both give
        // code 49.
        modifiers |= kActCharEntry;
    } else {
        // A missing or empty key also comes here, matches no name and is refused as unknown.
        code = ParseKeyName(key);
        if (!code) return ERR_ACT_UNKNOWN_KEY;
    }
    // emplace doesn't overwrite, so a combination already in the map is reported even when both
    // entries name the same action.
    if (!m_Keys.emplace(std::make_pair(modifiers, code), action).second) return ERR_ACT_ALREADY_USED_SHORTCUT;
    return nullptr;
}

void CZRActionTable::BeginElement(CXMLReader*, TXMLElement* element) {
    // After the first error later entries are skipped, so that error is the one reported. Elements
    // with another name, such as the root, are passed over without one.
    if (m_Error || !element->name || strcasecmp(element->name, "shortcut")) return;
    m_Error = ParseShortcut(element);
}

ErrName CZRActionTable::Finish(ErrName parseError) {
    const ErrName err = parseError ? parseError : m_Error;
    // Clear doesn't touch m_Error, so it is taken out here; left set, it would make BeginElement
    // skip the next load's entries.
    m_Error = nullptr;
    if (err) {
        Clear();
        return err;
    }
    m_Loaded = 1;
    return nullptr;
}

ErrName CZRActionTable::Load(const char* fileName) {
    Clear();
    CXMLReader reader(this);
    return Finish(reader.ParseFile(fileName));
}

ErrName CZRActionTable::LoadBuffer(const char* data, size_t size) {
    Clear();
    CXMLReader reader(this);
    return Finish(reader.ParseBuffer(data, size));
}

void CZRActionTable::Clear() {
    m_Keys.clear();
    m_Loaded = 0;
}

int32_t CZRActionTable::LookupKey(int32_t code, int32_t virtualKey, int32_t keyInfo, uint32_t modifiers) const {
    if (code != static_cast<int32_t>(EV_KEYUP)) return ACT_NONE;
    // Drops other bits, so a caller's kActCharEntry can't turn the virtual-key search below into a
    // character search.
    modifiers &= kActModCtrl | kActModAlt | kActModShift;
    const uint16_t character = static_cast<uint16_t>(keyInfo & 0xFFFF);
    // Character 0 means the event carries none, and only the virtual key is tried.
    if (character) {
        auto it = m_Keys.find({modifiers | kActCharEntry, character});
        if (it != m_Keys.end()) return it->second;
    }
    auto it = m_Keys.find({modifiers, static_cast<uint16_t>(virtualKey)});
    return it != m_Keys.end() ? it->second : ACT_NONE;
}

int32_t CZRActionTable::LookupKey(int32_t code, int32_t virtualKey, int32_t keyInfo, CWindowSystem* keys) const {
    uint32_t modifiers = 0;
    if (keys) {
        if (keys->IsKeyDown(kVkCtrl)) modifiers |= kActModCtrl;
        if (keys->IsKeyDown(kVkAlt)) modifiers |= kActModAlt;
        if (keys->IsKeyDown(kVkShift)) modifiers |= kActModShift;
    }
    return LookupKey(code, virtualKey, keyInfo, modifiers);
}

std::vector<CZRActionTable::TEntry> CZRActionTable::Entries() const {
    std::vector<TEntry> out;
    out.reserve(m_Keys.size());
    // The map's order puts character entries last, since kActCharEntry is the highest bit of the
    // modifier word.
    for (const auto& [combo, action] : m_Keys) out.push_back(TEntry{combo.first, combo.second, action});
    return out;
}

namespace action_table_detail {
std::unique_ptr<CZRActionTable> g_Table;
}

// Creates the table at the first call. ResetActionTable deletes it, so a reference taken before
// the reset must not be used after it.
CZRActionTable& GetActionTable() {
    if (!g_Table) g_Table = std::make_unique<CZRActionTable>();
    return *g_Table;
}

void ResetActionTable() { g_Table.reset(); }
