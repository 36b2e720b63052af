// class_registry.h -- class id to factory, class-name string to class id.
//
// Saving an object by pointer writes its class id, found by the address of its class-name
// string (never by the text); loading makes a new object with the id's factory before its
// Persist fills it. An object of a class without an identity of its own is saved under its
// nearest base's id.
//
// The registry is built once at start-up by RegisterPersistentClasses, which calls each
// subsystem's own registration function in a fixed order; nothing registers from a static
// initialiser. Ids are frozen in class_ids.h; a registration must match that table.
// Game thread only; no locks.
#pragma once

#include "object/class_ids.h"

#include "engine/core/errors.h"

#include <map>
#include <vector>

class CZRPersistent;

// Makes one default object of its class (no handle, no threads, in no registry) and answers its
// CZRPersistent part, or null when it cannot. The caller owns the object.
using PersistentFactory = CZRPersistent* (*)();

class CZRClassRegistry {
public:
    virtual ~CZRClassRegistry();

    // Enters the class under its frozen id, replacing an earlier entry. An id that class_ids.h
    // does not assign, or a name whose text differs from the frozen one, is refused with
    // ERR_BADPARAMS and changes nothing. Ids from kFirstTestClassId to 0xFFFD take any name.
    ErrName Register(uint16_t id, const char* className, PersistentFactory factory);
    // The id stored under the class-name string's address, or kNoClassId.
    uint16_t FindClassId(const char* className) const;
    // The factory stored under the id, or null.
    PersistentFactory FindFactory(uint16_t id) const;
    // Frozen ids that have no factory yet, in ascending order.
    std::vector<uint16_t> MissingClassIds() const;

private:
    struct Entry {
        const char* name;
        PersistentFactory factory;
    };
    std::map<const char*, uint16_t> m_Names;
    std::map<uint16_t, Entry> m_Classes;
};

// The one registry, or null before RegisterPersistentClasses and after DestroyPersistentClasses.
CZRClassRegistry* GetClassRegistry();
// Creates the registry and calls every subsystem's registration function in the fixed order.
// Answers ERR_ALLOCFAIL when the registry cannot be made. Calling it again rebuilds it.
ErrName RegisterPersistentClasses();
void DestroyPersistentClasses();
// Logs "Class id %d (%s) has no factory" for every frozen id still missing and answers how many.
int ReportMissingClassIds();

// Creates an empty registry without any subsystem's classes (tests register their own).
CZRClassRegistry* CreateEmptyClassRegistry();

// Subsystem 2's registration function: the object model's own classes.
void RegisterObjectModelClasses(CZRClassRegistry& registry);
// The registration functions of the game subsystems, called after it in subsystem order:
// game objects (4), movement (6), units (7), buildings (8), scenario content (15), then the
// game session (13).
void RegisterGameObjectClasses(CZRClassRegistry& registry);
void RegisterMovementClasses(CZRClassRegistry& registry);
void RegisterUnitClasses(CZRClassRegistry& registry);
void RegisterBuildingClasses(CZRClassRegistry& registry);
// The queries (9): the map-area queries.
void RegisterQueryClasses(CZRClassRegistry& registry);
void RegisterScenarioClasses(CZRClassRegistry& registry);
// The game session's classes (13): the settings.
void RegisterSessionClasses(CZRClassRegistry& registry);
