/*
 * Reads an XML file that binds script texts to key codes and watch scripts to class value slots,
 * then compiles and runs a bound text when its key arrives. While parsing, each known element
 * first has its attributes gathered into one record, which is then stored in the key table or
 * handed to the class registry. The key table belongs to the current world, while the switch that
 * both loading and running test first is shared by the whole program.
 */
#include "script/game/script_debug_file.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file_utils.h"
#include "engine/files/xml_reader.h"
#include "game/map/map.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/ports/console.h"
#include "game/world/world.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/scriptable.h"

#include <cstring>
#include <memory>

const char kScriptDebugFile[] = "data/scdebug.xml";

namespace {

// A setting of the program, the same for every game it plays.
bool g_DebugKeys = false;

// The game's key-bound scripts, read from the debug file at its start and kept in the world.
struct TKeyScripts {
    std::map<uint16_t, std::string> scripts;
};

std::map<uint16_t, std::string>& KeyScripts() {
    std::unique_ptr<TKeyScripts>& kept = GetWorld().Part<TKeyScripts>();
    // Created on first use, so looking up or clearing keys before any file was read works on an
    // empty table.
    if (!kept) kept = std::make_unique<TKeyScripts>();
    return kept->scripts;
}

struct TKeyName {
    const char* name;
    uint16_t code;
};

const TKeyName kKeyNames[] = {
    {"F1", 0x70},    {"F2", 0x71},    {"F3", 0x72},   {"F4", 0x73},  {"F5", 0x74},        {"F6", 0x75},
    {"F7", 0x76},    {"F8", 0x77},    {"F9", 0x78},   {"F10", 0x79}, {"F11", 0x7A},       {"F12", 0x7B},
    {"Pause", 0x13}, {"Add", 0x6B},   {"Sub", 0x6D},  {"Mul", 0x6A}, {"Del", 0x2E},       {"Ins", 0x2D},
    {"D", 0x44},     {"Backspace", 0x08}, {"Tab", 0x09},
};

constexpr uint32_t kWatchSlots = 4;

// The element's attributes after unescaping; "file" replaces "script" with the file's text.
struct TScriptAttrs {
    std::string id, cls, script;
    // -1 covers a missing, unreadable or out-of-range slot alike; OnWatch refuses any negative
    // value.
    int32_t slot = -1;
    bool hasSlot = false;
};

TScriptAttrs ReadAttrs(const TXMLElement* e) {
    TScriptAttrs a;
    std::string file;
    bool hasFile = false;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* name = e->attributes[i].name;
        std::string value = UnescapeXMLText(e->attributes[i].value);
        if (!StrCompareNoCase(name, "id")) a.id = value;
        else if (!StrCompareNoCase(name, "class")) a.cls = value;
        else if (!StrCompareNoCase(name, "script")) a.script = value;
        else if (!StrCompareNoCase(name, "file")) {
            file = value;
            hasFile = true;
        } else if (!StrCompareNoCase(name, "slot")) {
            char* end = nullptr;
            long v = std::strtol(value.c_str(), &end, 10);
            a.hasSlot = end != value.c_str();
            // Slots 0 to 3 pass, while "4" and "-1" both become -1. strtol stops at the first
            // character it can't use, so "2x" gives 2, and only text without a leading number
            // leaves end at the start.
            a.slot = a.hasSlot && v >= 0 && v < static_cast<long>(kWatchSlots) ? static_cast<int32_t>(v) : -1;
        }
    }
    // Done after the loop so that the file wins whatever the order of the attributes. If it can't
    // be read, the text of "script" stays, or an empty string when there was none.
    if (hasFile) {
        ErrName err = nullptr;
        std::unique_ptr<char[]> text = ReadWholeFile(file.c_str(), &err);
        if (text) a.script = text.get();
        else LogMessage("scdebug: cannot read '%s': %s\n", file.c_str(), err ? err : ERR_UNKNOWN);
    }
    return a;
}

class ScriptDebugHandler : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader* reader, TXMLElement* e) override {
        // After a failed watch nothing more is bound, even if further elements still arrive.
        if (m_Error) return;
        if (!StrCompareNoCase(e->name, "key")) OnKey(e);
        else if (!StrCompareNoCase(e->name, "watch")) {
            m_Error = OnWatch(e);
            if (m_Error && reader) reader->SetHandler(nullptr);
        }
    }
    void EndElement(CXMLReader*, TXMLElement*) override {}
    ErrName Error() const { return m_Error; }

private:
    static void OnKey(const TXMLElement* e) {
        TScriptAttrs a = ReadAttrs(e);
        // Code 0 means an unknown or missing name and binds nothing. The text is stored
        // uncompiled, so a syntax error shows up only when the key is used.
        if (uint16_t code = ScriptDebugKeyCode(a.id.c_str())) KeyScripts()[code] = a.script;
    }
    static ErrName OnWatch(const TXMLElement* e) {
        TScriptAttrs a = ReadAttrs(e);
        CZRSCRegistry* registry = GetSCRegistry();
        CZRScriptClass* cls = registry ? registry->FindClass(a.cls.c_str()) : nullptr;
        IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
        TCompiledScript* script = compiler ? compiler->CompileValueScript(a.script.c_str()) : nullptr;
        // Class, slot and script must all be good. The script is compiled before this test, so a
        // refused watch has to free it here; a script that exists implies a compiler to free it
        // with.
        if (!cls || a.slot < 0 || !script) {
            if (script) compiler->FreeValueScript(script);
            LogMessage("scdebug: watch of class '%s' slot %d not bound\n", a.cls.c_str(), a.slot);
            return ERR_UNKNOWN;
        }
        // The class value takes over the script, so it isn't freed on this path.
        registry->SetDebugWatch(cls, a.slot, script);
        return nullptr;
    }

    ErrName m_Error = nullptr;
};

}  // namespace

void SetScriptDebugKeys(bool on) { g_DebugKeys = on; }
bool GetScriptDebugKeys() { return g_DebugKeys; }

uint16_t ScriptDebugKeyCode(const char* name) {
    if (!name) return 0;
    for (const TKeyName& k : kKeyNames)
        if (!std::strcmp(k.name, name)) return k.code;
    return 0;
}

ErrName LoadScriptDebugFile(const char* path) {
    if (!g_DebugKeys) return nullptr;
    ScriptDebugHandler handler;
    CXMLReader reader(&handler);
    ErrName err = reader.ParseFile(path, 2048);
    // The handler's error comes first, so a watch that failed to bind is reported whatever the
    // parser itself returned.
    return handler.Error() ? handler.Error() : err;
}

const std::map<uint16_t, std::string>& GetKeyScriptTable() { return KeyScripts(); }
void ClearKeyScriptTable() { KeyScripts().clear(); }

void RunKeyBoundScript(uint16_t virtualKey) {
    if (!g_DebugKeys) return;
    const std::map<uint16_t, std::string>& scripts = KeyScripts();
    auto it = scripts.find(virtualKey);
    if (it == scripts.end()) return;
    const std::string text = it->second;  // the script may change the table
    uint32_t size = 0;
    uint8_t* block = CompileScript(text.c_str(), "void", &size);
    if (!block) {
        GetWorld().Ports().console->Printf("error in key-bound script: '%s'", text.c_str());
        return;
    }
    // A latent call such as Sleep suspends the script, so it needs a thread that outlives this
    // function.
    if (ReadCodeBlockHeader(block).callsLatent) {
        CZRMap* map = GetCurrentMap();
        CZRScriptable* host = map ? map->GetScriptHost() : nullptr;
        // Once started, the thread owns the block. Having no map or no script host counts as a
        // failed start.
        ErrName err = host ? host->RunCode(kKeyScriptSlot, block, true, 0, 100, nullptr, 0) : ERR_NOTFOUND;
        if (err) {
            // Not started: the block is still ours.
            LogMessage("key-bound script not started: %s\n", err);
            FreeCodeBlock(block);
        }
        return;
    }
    RunScriptCodeArgs(block, nullptr, 0);
    FreeCodeBlock(block);
}
