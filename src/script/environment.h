// environment.h -- the scripts' environment store: named values saved with the game.
//
// An ordered map from key text to value text (keys ordered by their bytes, a key before every
// longer key it begins). Keys look like paths: a key that begins with "/" is absolute; any other
// key is relative to the running script, whose name (CInterpreter::SetName) is put in front of it.
// Sequences name their scripts "/", conversations "/<conversation>/", the computer player its
// player number; other scripts have no name, and their keys stand as given. Integers are stored
// as decimal text.
//
// The binary form (the store's Persist in a binary stream, and the map file "env.42"):
//   u32 count, then per entry in key order: u32 key length, key bytes, u32 value length, value
//   bytes.
// Loading empties the store first, so a loaded store replaces the old one completely.
//
// One store per game, made by the game's initialisation and reached through GetEnvironment (the
// current game's: a game that runs beside another takes its store out with TakeEnvironment when
// it stops being current, and puts it back with PutEnvironment). Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "object/persistent.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct ScriptStringBlock;

class CZREnvironment : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    CZREnvironment() = default;
    ~CZREnvironment() override = default;

    void WriteString(const char* key, const char* value);
    void WriteInt(const char* key, int32_t value);
    // "" when the full key has no entry; reading never creates one.
    std::string ReadString(const char* key) const;
    // The value read as a decimal integer (ParseEnvironmentInt); 0 without an entry.
    int32_t ReadInt(const char* key) const;

    // The same with the key in a script string block (null: the empty key).
    void WriteStringKey(const ScriptStringBlock* key, const char* value);
    void WriteIntKey(const ScriptStringBlock* key, int32_t value);
    std::string ReadStringKey(const ScriptStringBlock* key) const;
    int32_t ReadIntKey(const ScriptStringBlock* key) const;

    // Section "environment": "count" and, per entry, "key" and "value" (texts under "env-item").
    void Persist(CZRPersistStream& stream) override;
    // Appends the heading and the listing of every entry to the crash report, without allocating.
    void Dump() const;

    void Clear() { m_Entries.clear(); }
    // Removes the entry of the full key, if there is one.
    void Remove(const char* key) { m_Entries.erase(key ? key : ""); }
    const std::map<std::string, std::string>& Entries() const { return m_Entries; }

private:
    std::map<std::string, std::string> m_Entries;
};

// The full key: the running script's name in front of a key without a leading "/", when the
// running script has a name; otherwise the key itself.
std::string MakeEnvironmentKey(const char* key);
std::string MakeEnvironmentKeyV(const char* format, va_list args);
std::string MakeEnvironmentKeyF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Leading blanks, an optional sign, digits up to the first other character; 0 without digits.
// Values beyond 32 bits wrap as the old store's 32-bit arithmetic did.
int32_t ParseEnvironmentInt(const char* text);

// The entries, in key order, as lines `key = "value"` CR LF. Mode 0: keys that begin with
// `text` (empty: every entry); mode 1: entries whose key or value contains `text`.
std::string MakeEnvironmentListing(const CZREnvironment& env, const char* text, int mode);

// The next item of a comma-separated text from `*position` on, without leading and trailing
// blanks. `*position` becomes the index after the item's comma, or -1 when the item ran to the
// end of the text or no item was left (the answer is then empty), so that a reader of items
// stops right after the last one.
std::string GetNextListItem(const char* text, int32_t* position);

// The one store: null before CreateEnvironment.
CZREnvironment* GetEnvironment();
// Makes a new empty store (a previous one is deleted first) and answers it.
CZREnvironment* CreateEnvironment();
// Deletes the store. For shut-down and tests.
void DeleteEnvironment();
// Hands the current store to the caller (none is current afterwards), and makes one current
// (deleting the one there was). For switching between games that run side by side.
std::unique_ptr<CZREnvironment> TakeEnvironment();
void PutEnvironment(std::unique_ptr<CZREnvironment> env);

// Writes the store alone with a save stream (an LZIS file); the save stream's error or null.
ErrName SaveEnvironmentFile(const CZREnvironment& env, const char* path);
// Empties the store and reads it from a file written by SaveEnvironmentFile; on failure the
// store is left empty and the load stream's error is answered.
ErrName LoadEnvironmentFile(CZREnvironment& env, const char* path);
// Where a new game from a map finds the map's initial store.
extern const char kMapEnvironmentFile[];  // "CurrentGame/env.42"
