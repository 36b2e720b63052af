// script_debug_file.h -- the developer's script debug file "data/scdebug.xml" and its key-bound
// scripts.
//
// The file binds scripts to keys ("key" elements) and attaches watch scripts to the information
// values of script classes ("watch" elements). It is developer material that replaces class
// values and runs code on every selected object, so it is read only while the developer switch
// ("DebugKeys" of [system] in "Config.ini", which the game passes in with SetScriptDebugKeys) is
// on; with the switch off the file is not even opened. Its "file" attributes are read through
// the global file functions, whose operating-system folders refuse absolute paths, drive letters
// and ".." components.
//
// Watches bind only to classes the registry already holds, so the game reads the file after
// loading the classes. A second reading adds to the bindings of the first.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <map>
#include <string>

extern const char kScriptDebugFile[];  // "data/scdebug.xml"
constexpr uint32_t kKeyScriptSlot = 8;

void SetScriptDebugKeys(bool on);
bool GetScriptDebugKeys();

// Reads the file when the switch is on (null without reading when it is off). The XML reader's
// error, or the generic failure for a watch element that binds nothing, which ends the reading.
ErrName LoadScriptDebugFile(const char* path);

// The virtual-key code of a key name of the file ("F1".."F12", "Pause", "Add", "Sub", "Mul",
// "Del", "Ins", "D", "Backspace", "Tab"; compared with case), or 0.
uint16_t ScriptDebugKeyCode(const char* name);

// The key table: virtual-key code -> script text.
const std::map<uint16_t, std::string>& GetKeyScriptTable();
void ClearKeyScriptTable();

// Runs the script bound to the key (nothing when none is, or the switch is off): compiled anew
// with the signature "void"; a block with latent calls runs as a thread in slot 8 of the current
// map's script host, any other block at once.
void RunKeyBoundScript(uint16_t virtualKey);
