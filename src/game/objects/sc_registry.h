// sc_registry.h -- the registry of every script class of a game, and object creation by class.
//
// LoadAll reads every ".sc.xml" file of a folder once per run (in the order of the folder
// listing, which the file layer sorts), links each class to its parent, rejects parent loops,
// and completes the derived classes. The class map is ordered by name (bytes, case matters) and
// lists each class under its name and, when it has one, its `altid`; of two classes entered under
// the same name the later wins. The registry owns the classes.
//
// Objects are made by the class's `cpp_class`, one of 23 fixed names. A name whose built-in class
// does not exist in this build yet answers "Not implemented yet" and makes nothing; a name that
// is none of the 23 answers "BADPARAMS".
#pragma once

#include "engine/core/errors.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CZRScriptClass;
class CZRMapObj;
struct TCompiledScript;

class CZRSCRegistry {
public:
    CZRSCRegistry() = default;
    ~CZRSCRegistry();
    CZRSCRegistry(const CZRSCRegistry&) = delete;
    CZRSCRegistry& operator=(const CZRSCRegistry&) = delete;

    // The whole loading sequence; a second call does nothing and answers null. An error leaves
    // the classes read so far in the registry.
    ErrName LoadAll(const char* folder);
    // Reads every ".sc.xml" file of the folder (suffix compared without case).
    ErrName Load(const char* folder);
    ErrName AddClass(const char* path);
    ErrName ResolveParents();

    // Exact look-up of a name or an altid; null when none.
    CZRScriptClass* FindClass(const char* name) const;
    // Gives the class's information value `index` (0..3) the compiled watch script (owned) with
    // the visibility of every player and the debug mark 2; the class's `interface` becomes 16 when
    // it was 0. The value's old script stays with the heirs that share it.
    void SetDebugWatch(CZRScriptClass* cls, int index, TCompiledScript* script);
    // Makes an object of the named class; out is null on failure.
    ErrName CreateInstance(const char* className, CZRMapObj** out);
    ErrName CreateCppObject(CZRScriptClass* cls, CZRMapObj** out);

    // Forgets every class's cached entity and the season they were loaded for.
    void ResetEntityCache();
    int GetEntitySeason() const { return m_EntitySeason; }
    void SetEntitySeason(int season) { m_EntitySeason = season; }

    bool IsLoaded() const { return m_Loaded != 0; }
    const std::map<std::string, CZRScriptClass*>& GetClassMap() const { return m_Classes; }

private:
    void Enter(const std::string& name, CZRScriptClass* cls);

    std::map<std::string, CZRScriptClass*> m_Classes;
    // Every class read, also those a later file displaced from the map: objects may still
    // point at them, and each is destroyed exactly once.
    std::vector<std::unique_ptr<CZRScriptClass>> m_Owned;
    int m_Loaded = 0;
    int m_EntitySeason = 0;
};

// The game's registry, or null before CreateSCRegistry.
CZRSCRegistry* GetSCRegistry();
// The classes of the game's registry named in a text, cut at every comma, in order; each piece
// is looked up as it stands, and pieces that name no class are skipped (all of them without a
// registry).
std::vector<CZRScriptClass*> FindClassList(const std::string& text);
// Makes the one registry (a previous one is deleted first) and answers it.
CZRSCRegistry* CreateSCRegistry();
// Deletes the registry and its classes; also for tests.
void DeleteSCRegistry();

// The 23 built-in object class names in the order creation matches them.
int GetBuiltInClassCount();
const char* GetBuiltInClassName(int index);
// Whether this build can construct that built-in class yet.
bool IsBuiltInClassAvailable(int index);
