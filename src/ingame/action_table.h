// action_table.h -- the editor's keyboard shortcuts: key combinations mapped to numbered actions.
//
// The table is read from "data/zrAction.xml": a root element (any name, attributes ignored) of
// "shortcut" elements, each with "ctrl", "alt" and "shift" ("yes", "on" or "1", any case, for
// true), "key" and "action". A key of two or more digits is a decimal virtual-key code, a single
// character is that character (a character entry, kept as the UTF-16 unit that key events
// carry), anything else a key name ("f1" to "f10",
// "space", "esc", ...). Names of attributes, keys and actions are compared without case (A-Z).
//
// A bad entry ends the load with its error name and leaves the table empty: no shortcut works
// then. A lookup answers only key releases, and the modifiers must match exactly: an entry
// without "shift" does not fire while Shift is held. The character entry of a key is tried
// before its virtual-key entry.
//
// The table is local interface state (the editor's windows read it); nothing of it reaches the
// game's synchronised state.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CWindowSystem;

extern const char ERR_ACT_UNKNOWN_ACTION[];         // "ACT_UNKNOWN_ACTION"
extern const char ERR_ACT_UNKNOWN_KEY[];            // "ACT_UNKNOWN_KEY"
extern const char ERR_ACT_ALREADY_USED_SHORTCUT[];  // "ACT_ALREADY_USED_SHORTCUT"

// The action ids; the editor's windows turn them into operations. Frozen: the ids are the
// editor's contract with the table.
enum EZRAction : int32_t {
    ACT_NONE = 0,
    ACT_UNDO = 1,
    ACT_REDO = 2,
    ACT_BRUSHMINUS = 3,
    ACT_BRUSHPLUS = 4,
    ACT_TOOLPREV = 5,
    ACT_TOOLNEXT = 6,
    ACT_TOOLUP = 7,
    ACT_TOOLDOWN = 8,
    ACT_TOOL1 = 9,  // "tool1" to "tool9": 9 to 17
    ACT_TOOL10 = 18,
    ACT_TOOLDEFAULT = 19,
    ACT_DELOBJECTS = 20,
    ACT_OBJPROPS = 21,
    ACT_TOGGLEWND = 22,
    ACT_NEXTWND = 23,
    ACT_PREVWND = 24,
    ACT_COMPILESCRIPT = 25,
    ACT_YES = 26,
    ACT_NO = 27,
};
constexpr int32_t kActionCount = 27;

// Modifier word of a key combination.
constexpr uint32_t kActModCtrl = 1u << 0;
constexpr uint32_t kActModAlt = 1u << 1;
constexpr uint32_t kActModShift = 1u << 2;
constexpr uint32_t kActCharEntry = 1u << 31;  // the key is a character, not a virtual-key code

// The action id of a name, 0 when unknown.
int32_t ParseActionName(const char* name);
// The file's name of an action id ("undo", "tool3"), null outside 1 .. 27.
const char* ActionName(int32_t id);
// The virtual-key code of a key name ("f1" .. "f10", "space", "esc", ...), 0 when unknown.
uint16_t ParseKeyName(const char* name);
// The key name of a virtual-key code that has one, else null.
const char* KeyNameOf(uint16_t virtualKey);

class CZRActionTable : public CXMLElementHandler {
public:
    struct TEntry {
        uint32_t modifiers;  // kActMod* bits and kActCharEntry
        uint16_t key;
        int32_t action;
    };

    // Empties the table and reads the file through the mounts; null on success. On any error
    // (the file, the XML, a bad entry) the table is empty and not loaded.
    ErrName Load(const char* fileName);
    // The same for a document in memory.
    ErrName LoadBuffer(const char* data, size_t size);
    void Clear();
    bool IsLoaded() const { return m_Loaded != 0; }

    // The action of a key event: `code` the event code (only EV_KEYUP is looked up), the virtual
    // key, `keyInfo` whose low 16 bits hold the key's character, and the modifiers held (kActMod*
    // bits). 0 when nothing matches.
    int32_t LookupKey(int32_t code, int32_t virtualKey, int32_t keyInfo, uint32_t modifiers) const;
    // The same with the modifiers read from the window system's key states (Ctrl, Alt, Shift);
    // none without a window system.
    int32_t LookupKey(int32_t code, int32_t virtualKey, int32_t keyInfo, CWindowSystem* keys) const;

    // The entries ordered by modifier word, then key.
    std::vector<TEntry> Entries() const;
    size_t Count() const { return m_Keys.size(); }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader*, TXMLElement*) override {}

private:
    ErrName ParseShortcut(const TXMLElement* element);
    ErrName Finish(ErrName parseError);

    int32_t m_Loaded = 0;
    std::map<std::pair<uint32_t, uint16_t>, int32_t> m_Keys;
    ErrName m_Error = nullptr;  // the first bad entry of the parse under way
};

// The process's one table (empty until loaded) and its reset for tests.
CZRActionTable& GetActionTable();
void ResetActionTable();

// The shortcuts' file.
constexpr const char kActionTableFile[] = "data/zrAction.xml";
